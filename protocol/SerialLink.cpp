// The serial link: port set-up, the send functions with their waits, start and end.
#include "protocol/SerialLink.h"

#include <cstring>

#include "platform/AsyncTimer.h"
#include "platform/Rs232.h"
#include "platform/UiConstants.h"
#include "platform/Utility.h"

// Carries one command at a time over the serial port and waits for its reply. The caller fills
// VXMultiChanCombufout, a send function writes it and polls a reply flag, and the receive timer's
// handler raises that flag from its own thread once it has decoded the answer. The output buffer
// and the flags are shared by all commands, so exchanges must not overlap.
// VXMultiChanInitCommunications_ALLVERSIONS has to run first, as it opens the port and creates the
// lock and the timer; VXMultiChanExit_ALLVERSIONS ends the waits and closes the port.
std::atomic<int> VXMultiChanComport{0};
unsigned char VXMultiChanCombufout[8];
unsigned char VXMultiChanCombufin[8];
std::atomic<int> VXMultiChanComReady{0};
std::atomic<int> VXMultiChanAddressCheckReady{0};
std::atomic<int> VXMultiChanRelaysReady{0};
std::atomic<int> VXMultiChanStreamingData{0};
std::atomic<int> VXMultiChanQuitting{0};
std::atomic<int> VXMultiChanFlushedQ{0};
int VXMultiChanDataTimer = 0;
int VXMultiChannelTimerState = 0;
CRITICAL_SECTION VXMultiChanDataLock;
// The receive handler compares these with bytes 1 and 3 of a packet to drop replies to another
// exchange; the selector counts only after it had to re-synchronise.
std::atomic<int> VXMultiChanSentAddress{0};
std::atomic<int> VXMultiChanSentSelector{0};

static const int PACKET_SIZE = 8;
static const double ONE_MS = 0.001;
static const int QUEUE_WAIT_LIMIT = 10000;

static void RealWaitStep(void) {
  Delay(ONE_MS);
}
// Replaces the pause in SendAndWait only; the other waits call Delay directly. Null restores the
// real 1 ms step.
static std::atomic<VXMultiChanWaitStepFunction> waitStepFunction{RealWaitStep};

void VXMultiChanSetWaitStepFunction(VXMultiChanWaitStepFunction step) {
  waitStepFunction = step != nullptr ? step : RealWaitStep;
}

static int VXMultiChanReceiveTimerCallback(int reserved, int timerId, int event, void* callbackData,
                                           int eventData1, int eventData2) {
  (void)reserved;
  (void)timerId;
  (void)callbackData;
  (void)eventData1;
  (void)eventData2;
  if (event == EVENT_TIMER_TICK) VXMultiChanDataHandler();
  return 0;
}

static void ClearCombufin(void) {
  CriticalSectionGuard hold(&VXMultiChanDataLock);
  memset(VXMultiChanCombufin, 0, sizeof VXMultiChanCombufin);
}

// Writes the 8 bytes of VXMultiChanCombufout one at a time; returns the sum of the results
// (8 when every byte went out). `pauseAfterByte` is the pause in seconds after each byte.
static int WriteCombufout(double pauseAfterByte) {
  int port = VXMultiChanComport;
  int sum = 0;
  // Recorded before the first byte leaves, so that even a fast reply is matched against this
  // request and not the previous one.
  VXMultiChanSentAddress = VXMultiChanCombufout[1];
  VXMultiChanSentSelector = VXMultiChanCombufout[3];
  for (int i = 0; i < PACKET_SIZE; i++) {
    sum += ComWrtByte(port, VXMultiChanCombufout[i]);
    if (pauseAfterByte > 0.0) Delay(pauseAfterByte);
  }
  return sum;
}

// Waits for an empty output queue, writes VXMultiChanCombufout and waits until it has left.
// Returns 0 or -501 .. -505.
static int SendPacket(double pauseAfterByte, int clearReceived) {
  int result =
      VXMultiChanCheckComPort(VXMULTICHAN_ERR_QUEUE_BEFORE_SEND, VXMULTICHAN_ERR_QUIT_BEFORE_SEND);
  if (result != 0) return result;
  if (clearReceived) ClearCombufin();
  if (WriteCombufout(pauseAfterByte) != PACKET_SIZE) return VXMULTICHAN_ERR_SHORT_WRITE;
  return VXMultiChanCheckComPort(VXMULTICHAN_ERR_QUEUE_AFTER_SEND, VXMULTICHAN_ERR_QUIT_AFTER_SEND);
}

// Sends VXMultiChanCombufout and waits for `flag` in `limit` steps of 1 ms, two attempts.
static int SendAndWait(std::atomic<int>& flag, int limit, int clearFlag) {
  for (int attempt = 1; attempt <= 2; attempt++) {
    int result = SendPacket(0.0, 1);
    if (result != 0) return result;
    for (int wait = 0; wait < limit; wait++) {
      if (flag == 1) {
        if (clearFlag) flag = 0;
        return 0;
      }
      if (VXMultiChanQuitting == 1) return VXMULTICHAN_ERR_QUIT_WAITING;
      waitStepFunction.load()();
    }
  }
  return VXMULTICHAN_ERR_NO_REPLY;
}

int VXMultiChanComInit(int baudRate) {
  int port = VXMultiChanComport;
  int result = OpenComConfig(port, "", baudRate, kParityNone, 8, 1, 512, -1);
  if (result < 0) return result;
  // Packets are binary and command codes such as 0x11 and 0x13 are also the XON and XOFF
  // characters, so software handshaking would swallow them.
  SetXMode(port, 0);
  SetCTSMode(port, 0);
  SetComTime(port, 0.11);
  FlushInQ(port);
  FlushOutQ(port);
  return 0;
}

void VXMultiChanComReset(void) {
  int port = VXMultiChanComport;
  ComBreak(port, 10);
  Delay(0.25);
  FlushOutQ(port);
  FlushInQ(port);
}

int VXMultiChanInitCommunications_ALLVERSIONS(int port, int baudRate) {
  // Set before the port is opened, because VXMultiChanComInit and VXMultiChanComReset take the
  // port from here.
  VXMultiChanComport = port;
  VXMultiChanQuitting = 0;
  if (VXMultiChanComInit(baudRate) != 0) return VXMULTICHAN_ERR_PORT;
  VXMultiChanComReset();

  InitializeCriticalSection(&VXMultiChanDataLock);
  VXMultiChanComReady = 0;
  {
    CriticalSectionGuard hold(&VXMultiChanDataLock);
    VXMultiChanInitData(&VXMultiChanDataIn);
  }
  VXMultiChanClearIncoming();
  VXMultiChanFlushedQ = 0;

  // A second start without an exit keeps the timer that runs: two handlers would race for
  // the same input queue.
  if (VXMultiChannelTimerState == 1) return 0;
  int timerId = NewAsyncTimer(0.005, -1, 1, VXMultiChanReceiveTimerCallback, nullptr);
  if (timerId < 1) return VXMULTICHAN_ERR_TIMER;
  VXMultiChanDataTimer = timerId;
  VXMultiChannelTimerState = 1;
  return 0;
}

// Polls about once a millisecond, up to 10000 times. An empty queue gives 0 even while quitting;
// the two codes let the caller tell a wait before sending from one after it.
int VXMultiChanCheckComPort(int timeoutCode, int quitCode) {
  int port = VXMultiChanComport;
  for (int waits = 0;; waits++) {
    int pending = GetOutQLen(port);
    if (pending == 0) return 0;
    if (pending < 0)  // closed or hung up: the queue will never drain
      return timeoutCode;
    if (VXMultiChanQuitting == 1) return quitCode;
    if (waits >= QUEUE_WAIT_LIMIT) return timeoutCode;
    Delay(ONE_MS);
  }
}

int VXMultiChanSendSC(void) {
  return SendAndWait(VXMultiChanComReady, 1000, 1);
}

int VXMultiChanSendAddressCheck(void) {
  return SendAndWait(VXMultiChanAddressCheckReady, 50, 1);
}

int VXMultiChanSendRelays(void) {
  return SendAndWait(VXMultiChanRelaysReady, 50, 1);
}

// The flag is left raised, since it also tells that data is streaming; the 0x83 reply lowers it.
int VXMultiChanSendStreamingCommand(void) {
  return SendAndWait(VXMultiChanStreamingData, 3000, 0);
}

// Does not wait for a reply. The flag is lowered afterwards so that a reply decoded before then is
// not taken for the answer to the next command.
int VXMultiChanSendBroadcast(void) {
  int result = SendPacket(0.0, 0);
  if (result != 0) return result;
  VXMultiChanComReady = 0;
  return 0;
}

// Reads the reply straight from the port, so the receive timer must be stopped: its handler takes
// packets from the same input queue.
int VXMultiChanTestSendReceive(void) {
  int port = VXMultiChanComport;
  int result = SendPacket(0.006, 1);
  if (result != 0) return result;

  for (int polls = 0;; polls++) {
    int waiting = GetInQLen(port);
    if (waiting >= PACKET_SIZE) break;
    if (waiting < 0 || polls >= QUEUE_WAIT_LIMIT)  // a port error never brings the reply
      return VXMULTICHAN_ERR_QUIT_AFTER_SEND;
    if (VXMultiChanQuitting == 1) return VXMULTICHAN_ERR_QUIT_WAITING;
    Delay(ONE_MS);
  }

  unsigned char reply[PACKET_SIZE] = {0};
  for (int i = 0; i < PACKET_SIZE; i++) {
    int value = ComRdByte(port);
    // A failed read is stored as 0; if that is the first byte, the start byte test below reports
    // no reply.
    reply[i] = value < 0 ? 0 : (unsigned char)value;
    Delay(0.006);
  }
  {
    CriticalSectionGuard hold(&VXMultiChanDataLock);
    memcpy(VXMultiChanCombufin, reply, sizeof reply);
  }
  if (reply[0] != 0x0A) return VXMULTICHAN_ERR_NO_REPLY;
  FlushInQ(port);
  FlushOutQ(port);
  return 0;
}

// Waits for VXMultiChanComReady, so codes whose replies raise another flag, such as 0x10 and 0x4F,
// end with the no-reply error.
int VXMultiChanSendTestBuffer_QRTONLY(const unsigned char* buffer) {
  if (buffer == nullptr) return -2;
  memcpy(VXMultiChanCombufout, buffer, PACKET_SIZE);
  return VXMultiChanSendSC();
}

int VXMultiChanReadTestBuffer_QRTONLY(IncomingData* data, unsigned char* buffer) {
  {
    CriticalSectionGuard hold(&VXMultiChanDataLock);
    if (data != nullptr) *data = VXMultiChanDataIn;
    if (buffer != nullptr) memcpy(buffer, VXMultiChanCombufin, PACKET_SIZE);
    if (VXMultiChanDataIn.PacketCommand == VXMultiChanCombufout[2]) VXMultiChanComReady = 1;
  }
  return 0;
}

int VXMultiChanTestConnect_QRTONLY(unsigned char address) {
  const unsigned char testCommand[PACKET_SIZE] = {0x0A, address, 0x18, 0, 0, 0, 0, 0};
  memcpy(VXMultiChanCombufout, testCommand, PACKET_SIZE);
  if (VXMultiChanSendBroadcast() != 0) {
    VXMultiChanComReset();
    Delay(1.0);
    return -1;
  }
  // Code 0x18 has no reply form and so raises no flag, but the handler queues such a packet all
  // the same. Hence the queue is polled, for about 2 s, and any queued packet counts as a
  // connection.
  IncomingData incoming;
  for (int reads = 0; reads < 2001; reads++) {
    VXMultiChanReadIncoming_ALLVERSIONS(&incoming);
    if (incoming.PacketCommand != 0) return 0;
    if (VXMultiChanQuitting == 1) break;
    Delay(ONE_MS);
  }
  return -2;
}

int VXMultiChanDisconnect_ALLVERSIONS(void) {
  const unsigned char stopStreaming[PACKET_SIZE] = {0x0A, 0xFF, 0x83, 0, 0, 0, 0, 0};
  memcpy(VXMultiChanCombufout, stopStreaming, PACKET_SIZE);
  VXMultiChanSendBroadcast();
  return 0;
}

int VXMultiChanCreateTimer_QRTONLY(void) {
  if (VXMultiChannelTimerState == 1) return -1;
  int timerId = NewAsyncTimer(0.005, -1, 1, VXMultiChanReceiveTimerCallback, nullptr);
  if (timerId < 1) return -2;
  VXMultiChanDataTimer = timerId;
  VXMultiChannelTimerState = 1;
  return 0;
}

int VXMultiChanDiscardTimer_QRTONLY(void) {
  if (VXMultiChannelTimerState == 0) return -1;
  if (DiscardAsyncTimer(VXMultiChanDataTimer) < 0) return -2;
  VXMultiChannelTimerState = 0;
  return 0;
}

// The quit flag goes first so that running waits return. The timer is discarded before the port
// closes, as its handler reads from that port.
void VXMultiChanExit_ALLVERSIONS(void) {
  VXMultiChanQuitting = 1;
  VXMultiChanComReady = 0;
  if (VXMultiChannelTimerState == 1) {
    DiscardAsyncTimer(VXMultiChanDataTimer);
    VXMultiChannelTimerState = 0;
  }
  VXMultiChanComReset();
  Delay(1.0);
  CloseCom(VXMultiChanComport);
}
