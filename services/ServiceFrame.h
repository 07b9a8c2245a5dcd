// The frame every device service is built on: one exchange at a time with the unit, across all
// threads; send a command, then wait until the data receive timer has taken the unit's reply.
//
// One exchange at a time. Every exchange - the request sent, the wait for its confirmation and
// the 5 ms pause after it - runs inside a ServiceExchange, which holds the exchange lock for its
// lifetime. The services of the user-interface thread and the limit monitor's relay switching on
// its pool thread therefore never interleave their packets on the line. The lock:
//   - is handed out in the order it was asked for, and is re-entrant on the thread that holds it;
//   - is waited for in 1 ms steps that let the window repaint (ServiceWaitStep);
//   - must never be asked for while holding Varnox_GUI_COMMS_Datalock or VXMultiChanDataLock:
//     the data receive timer needs both to confirm the exchange that holds it.
// Waits that are not exchanges (the relay service's wait for a tare to finish) stay outside it.
//
//   int SwitchRelays(unsigned char r1, unsigned char r2) {       // any thread
//     ServiceExchange exchange;                                   // waits for the lock
//     return exchange.SendAndConfirm(0x4F, SERVICE_WAIT_LIMIT, [&] {
//       return VXMultiChanSetRelays_ALLVERSIONS(Cell.Address, r1, r2, 1);
//     });
//   }                                                             // lock released here
//
// ServiceSendAndConfirm(code, limit, send) is that for an exchange of one request.
//
// Confirmation. Before sending, an exchange records the reply code it waits for under a new
// exchange tag (VXMultiChanExchangeTag, stamped on every packet decoded from then on). When the
// data receive timer stores a reply with that code and tag it calls ServiceReplyTaken, which
// raises the exchange's latch; the exchange waits on the latch, not on PLMAckCommand, so a
// reading that overwrites PLMAckCommand right after the reply cannot make it time out, and a late
// reply to an exchange that already gave up cannot confirm the next one. PLMAckCommand is still
// cleared before each request and after its confirmation (when it still holds the code), as
// everything else that reads it expects.
//
// A service counts its exchange waits in CommsTimer, one count per 1 ms wait, and only while it
// holds the exchange lock. Every service wait gives up at once when the program is quitting
// (Quitting or VXMultiChanQuitting).
//
// Results: 0 confirmed; -2 the expected reply did not come within the limit, or the wait gave
// up because the program is quitting (or a command function refused its argument); -501 .. -507
// the send failed (SerialLink.h).
#pragma once

#include "records/Globals.h"

// Wait limits, in 1 ms waits.
enum {
  SERVICE_WAIT_LIMIT = 4100,         // most exchanges
  SERVICE_LONG_WAIT_LIMIT = 8200,    // automatic identification mode, tare, stopping a stream
  SERVICE_ADDRESS_WAIT_LIMIT = 125,  // address queries
  SERVICE_COUNT_BLOCK_WAIT_LIMIT = 492000,  // a block of 120 streamed counts
};

// Result of a service whose expected reply did not come.
enum { SERVICE_NO_REPLY = -2 };

// 1 once the program is quitting: every service wait gives up when it sees it.
int ServiceQuitting(void);

// One wait of 1 ms; lets the window repaint every 40th call on the user-interface thread.
void ServiceWaitStep(void);
// Waits `milliseconds` in steps of 1 ms, repainting as ServiceWaitStep does; ends early when the
// program is quitting.
void ServicePause(int milliseconds);

// Time seam: every 1 ms wait of the service layer sleeps through this function. nullptr
// restores the real 1 ms sleep. A test that must run a long wait to its limit installs a step
// that returns at once.
using ServiceSleepFunction = void (*)(void);
void SetServiceSleepFunction(ServiceSleepFunction sleep);

// Called by the data receive timer, under Varnox_GUI_COMMS_Datalock, for every reply it has
// stored: `command` is the reply's code, `exchange` the tag it was decoded under
// (VXMultiChanReadIncomingTagged). Raises the latch of the exchange waiting for that reply.
void ServiceReplyTaken(int command, unsigned exchange);

// Holds the exchange lock from construction to destruction; see the top of this file.
class ServiceExchange {
 public:
  ServiceExchange();
  ~ServiceExchange();
  ServiceExchange(const ServiceExchange&) = delete;
  ServiceExchange& operator=(const ServiceExchange&) = delete;

  // Records expectedCode (and an alternative code, when the unit may answer with either) under
  // a new exchange tag and clears CommsTimer and PLMAckCommand: call right before sending.
  void Expect(int expectedCode, int alternativeCode = 0);
  // Returns a non-zero sendResult at once; otherwise waits up to `limit` waits for a reply
  // Expect named: 0 after a pause of pauseMilliseconds (5 unless the caller must move on at
  // once), or -2. CommsTimer is 0 again either way.
  int Confirm(int sendResult, int limit, int pauseMilliseconds = 5);

  // Expect, send() (a command function call returning its code), Confirm.
  template <class Send>
  int SendAndConfirm(int expectedCode, int limit, Send send) {
    Expect(expectedCode);
    return Confirm(send(), limit);
  }

 private:
  unsigned tag_ = 0;         // tag of the request Expect named
  int code_ = 0;             // its expected reply code
  int alternativeCode_ = 0;  // another reply code that confirms it, or 0
};

// Threads waiting for the exchange lock at this moment (for diagnostics and tests).
int ServiceExchangeWaiters(void);

// One exchange of one request: ServiceExchange().SendAndConfirm(expectedCode, limit, send).
template <class Send>
int ServiceSendAndConfirm(int expectedCode, int limit, Send send) {
  ServiceExchange exchange;
  return exchange.SendAndConfirm(expectedCode, limit, send);
}

// Waits, counting in CommsTimer (which the caller has cleared, holding the exchange lock), until
// done() is true or CommsTimer has reached `limit`; done() is checked once more after the last
// wait. Gives up at once when the program is quitting. Returns 1 when done() was true, else 0.
// CommsTimer is left at its count.
template <class Done>
int ServiceWaitUntil(int limit, Done done) {
  for (;;) {
    if (done()) return 1;
    if (CommsTimer >= limit || ServiceQuitting()) return 0;
    CommsTimer++;
    ServiceWaitStep();
  }
}

// Waits while flag() is true, counting on a local counter (never CommsTimer) and outside the
// exchange lock: 0 once it is false, 1 after `checks` waits of 1 ms or when the program is
// quitting.
template <class Flag>
int ServiceWaitWhileFlag(int checks, Flag flag) {
  for (int waited = 0;; waited++) {
    if (!flag()) return 0;
    if (waited >= checks || ServiceQuitting()) return 1;
    ServiceWaitStep();
  }
}
