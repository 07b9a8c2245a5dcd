// The frame every device service is built on: send one command, then wait until the data
// receive timer has taken the unit's reply and published its code in PLMAckCommand.
//
// A service counts its waits in CommsTimer, one count per 1 ms wait. While it waits, the window
// may repaint (ProcessDrawEvents) but takes no input and runs no callbacks, so no second
// service can start from the user-interface thread until this one returns.
//
// Results: 0 confirmed; -2 the expected reply did not come within the limit (or a command
// function refused its argument); -501 .. -507 the send failed (SerialLink.h).
#pragma once

#include "app/Globals.h"

// Wait limits, in 1 ms waits.
enum {
  SERVICE_WAIT_LIMIT = 4100,        // most exchanges
  SERVICE_LONG_WAIT_LIMIT = 8200,   // automatic identification mode, tare, stopping a stream
  SERVICE_ADDRESS_WAIT_LIMIT = 125, // address queries
  SERVICE_COUNT_BLOCK_WAIT_LIMIT = 492000,  // a block of 120 streamed counts
};

// Result of a service whose expected reply did not come.
enum { SERVICE_NO_REPLY = -2 };

// One wait of 1 ms; lets the window repaint every 40th call (about 25 times a second).
void ServiceWaitStep(void);
// Waits `milliseconds` in steps of 1 ms, repainting as ServiceWaitStep does.
void ServicePause(int milliseconds);

// Steps of one exchange, for services that must do something between sending and waiting:
// ServiceBeginExchange clears CommsTimer and PLMAckCommand (before the command is sent);
// ServiceConfirmExchange returns a non-zero sendResult at once, otherwise waits up to `limit`
// waits for PLMAckCommand to equal expectedCode: 0 after a 5 ms pause, or -2. CommsTimer is 0
// again either way; PLMAckCommand is cleared when it matched.
void ServiceBeginExchange(void);
int ServiceConfirmExchange(int sendResult, int expectedCode, int limit);

// Send-and-confirm: clears the counters, calls send() (a command function call returning its
// code) and confirms it as ServiceConfirmExchange does.
template <class Send>
int ServiceSendAndConfirm(int expectedCode, int limit, Send send) {
  ServiceBeginExchange();
  return ServiceConfirmExchange(send(), expectedCode, limit);
}

// Waits, counting in CommsTimer (which the caller has cleared), until done() is true or
// CommsTimer has reached `limit`; done() is checked once more after the last wait. Returns 1
// when done() was true, else 0. CommsTimer is left at its count.
template <class Done>
int ServiceWaitUntil(int limit, Done done) {
  for (;;) {
    if (done()) return 1;
    if (CommsTimer >= limit) return 0;
    CommsTimer++;
    ServiceWaitStep();
  }
}
