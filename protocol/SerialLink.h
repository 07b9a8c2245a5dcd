// The serial link to the units: opening the port, the 8-byte packet exchange, the reply flags and
// the start and end of the protocol.
//
// Every packet in both directions is 8 bytes: 0x0A, address, command, selector, 4 data bytes.
// Command functions fill VXMultiChanCombufout and call one of the send functions, which write it
// and wait for the flag that the receive timer (ReceiveHandler.h) raises for the reply. Only one
// request is in flight at a time; callers serialise them.
//
// Threads: the send functions run on the caller's thread (the user-interface thread); the flags are
// raised by the receive timer's thread and may be polled from any thread. VXMultiChanQuitting may
// be set from any thread: every wait gives up within a millisecond of seeing it.
#pragma once

#include <atomic>

#include "platform/CriticalSection.h"
#include "protocol/ReceiveHandler.h"

// Result codes of the link.
enum {
  VXMULTICHAN_ERR_QUEUE_BEFORE_SEND = -501,  // output queue did not drain before sending
  VXMULTICHAN_ERR_QUIT_BEFORE_SEND = -502,   // shutdown began while waiting to send
  VXMULTICHAN_ERR_SHORT_WRITE = -503,        // fewer than 8 bytes were written
  VXMULTICHAN_ERR_QUEUE_AFTER_SEND = -504,   // output queue did not drain after sending
  VXMULTICHAN_ERR_QUIT_AFTER_SEND =
      -505,                             // shutdown began while draining; polled exchange: no reply
  VXMULTICHAN_ERR_QUIT_WAITING = -506,  // shutdown began while waiting for the reply
  VXMULTICHAN_ERR_NO_REPLY = -507,      // no reply after two attempts; polled: reply without 0x0A
  VXMULTICHAN_ERR_PORT = -6,            // the port could not be opened
  VXMULTICHAN_ERR_TIMER = -7,           // the receive timer could not be created
};

extern std::atomic<int> VXMultiChanComport;  // COM port number in use
extern unsigned char
    VXMultiChanCombufout[8];  // the packet being sent (filled by command functions)
extern unsigned char
    VXMultiChanCombufin[8];  // the last packet received (under VXMultiChanDataLock)

// Reply flags: 0 -> 1 on the receive side, 1 -> 0 on the sending side.
extern std::atomic<int> VXMultiChanComReady;           // a reply or acknowledgement arrived
extern std::atomic<int> VXMultiChanAddressCheckReady;  // an address reply (0x10) arrived
extern std::atomic<int> VXMultiChanRelaysReady;        // the relay acknowledgement (0x4F) arrived
extern std::atomic<int> VXMultiChanStreamingData;      // 1 while the unit streams
extern std::atomic<int> VXMultiChanQuitting;           // 1 from the moment the protocol shuts down
extern std::atomic<int> VXMultiChanFlushedQ;  // set when the receive side discarded its input

extern int VXMultiChanDataTimer;              // id of the receive timer
extern int VXMultiChannelTimerState;          // 1 while the receive timer exists
extern CRITICAL_SECTION VXMultiChanDataLock;  // guards VXMultiChanDataIn, ..DataBuffer, ..Combufin

// Bytes 1 (address) and 3 (selector) of the last packet written, which the receive side matches
// replies against. Kept apart from VXMultiChanCombufout so the receive thread never reads the
// buffer while a command function fills the next packet.
extern std::atomic<int> VXMultiChanSentAddress;
extern std::atomic<int> VXMultiChanSentSelector;

// Opens the port, resets it and starts the 5 ms receive timer. Returns 0, -6 or -7.
int VXMultiChanInitCommunications_ALLVERSIONS(int port, int baudRate);
// Opens VXMultiChanComport: 8N1, no XON/XOFF, no RTS/CTS, 0.11 s time-out, queues flushed.
// Returns 0 or the RS-232 error (negative).
int VXMultiChanComInit(int baudRate);
// Break of 10 ms, 0.25 s pause, both queues flushed.
void VXMultiChanComReset(void);
// Waits in 1 ms steps until the output queue is empty: 0; timeoutCode after 10000 waits or when
// the port reports an error (it can never drain); quitCode as soon as VXMultiChanQuitting is 1.
int VXMultiChanCheckComPort(int timeoutCode, int quitCode);
// Stops the protocol: raises VXMultiChanQuitting, discards the receive timer, resets and closes
// the port (about 1.25 s).
void VXMultiChanExit_ALLVERSIONS(void);
// Broadcasts the stop-streaming command. Returns 0.
int VXMultiChanDisconnect_ALLVERSIONS(void);
// Factory-build helpers. Create: 0, -1 when the timer exists, -2 when it cannot be created.
// Discard: 0, -1 when there is no timer, -2 when discarding failed.
int VXMultiChanCreateTimer_QRTONLY(void);
int VXMultiChanDiscardTimer_QRTONLY(void);

// Send VXMultiChanCombufout and wait for the reply flag, two attempts:
//   SendSC            VXMultiChanComReady           1000 x 1 ms, flag cleared
//   SendAddressCheck  VXMultiChanAddressCheckReady    50 x 1 ms, flag cleared
//   SendRelays        VXMultiChanRelaysReady          50 x 1 ms, flag cleared
//   SendStreamingCmd  VXMultiChanStreamingData      3000 x 1 ms, flag left set
// Return 0, or -501 .. -507. A flag already 1 satisfies the wait at once.
// Each step of these waits calls the wait-step function (Delay of 1 ms unless a test installs
// another; nullptr restores it), so a test can count the steps or tie them to the receive timer
// instead of the wall clock.
using VXMultiChanWaitStepFunction = void (*)(void);
void VXMultiChanSetWaitStepFunction(VXMultiChanWaitStepFunction step);
int VXMultiChanSendSC(void);
int VXMultiChanSendAddressCheck(void);
int VXMultiChanSendRelays(void);
int VXMultiChanSendStreamingCommand(void);
// Sends without waiting for a reply (units do not answer broadcasts); clears VXMultiChanComReady.
// Returns 0 once the bytes have left the output queue, or -501 .. -505.
int VXMultiChanSendBroadcast(void);

// Polled exchange without the receive timer: sends with 6 ms between bytes, waits up to 10000 x
// 1 ms for 8 bytes and reads them into VXMultiChanCombufin. 0 when the reply starts with 0x0A;
// -501 .. -507.
int VXMultiChanTestSendReceive(void);
// Copies 8 bytes into VXMultiChanCombufout and sends them with VXMultiChanSendSC.
int VXMultiChanSendTestBuffer_QRTONLY(const unsigned char* buffer);
// Copies VXMultiChanDataIn and VXMultiChanCombufin (8 bytes) out; raises VXMultiChanComReady
// when the received command equals the sent one. Returns 0.
int VXMultiChanReadTestBuffer_QRTONLY(IncomingData* data, unsigned char* buffer);
// Sends test command 0x18 to `address` and reads the slot up to 2001 times, 1 ms apart, until a
// packet arrives: 0; -2 when none came; -1 (after a port reset and 1 s) when sending failed.
int VXMultiChanTestConnect_QRTONLY(unsigned char address);
