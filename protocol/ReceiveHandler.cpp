// The receive timer's handler: one packet per tick from the serial input queue, decoded into
// VXMultiChanDataIn by its reply form (ReplyForms.h) and offered to the application through the
// incoming queue.
//
// Every byte here comes from the line: indices are fixed (0..7 of a local packet), a read that
// brings fewer bytes than asked drops the packet, and no value from a packet is used as an index.
#include "protocol/ReceiveHandler.h"

#include <cstring>

#include "platform/Rs232.h"
#include "protocol/ReplyForms.h"
#include "protocol/SerialLink.h"

IncomingData VXMultiChanDataIn;
std::atomic<unsigned> VXMultiChanExchangeTag{0};
std::atomic<int> VXMultiChanGetSensorSNFlag{0};

// The incoming queue: a ring of decoded packets with their exchange tags, under
// VXMultiChanDataLock. Fixed storage: nothing is allocated while data streams.
struct QueuedPacket {
  IncomingData data;
  unsigned exchange;
};
static QueuedPacket IncomingQueue[VXMULTICHAN_INCOMING_CAPACITY];
static int IncomingHead = 0;   // index of the oldest packet
static int IncomingCount = 0;  // packets queued

// Appends a packet; when the queue is full the oldest gives way. Called with the lock held.
static void QueuePacket(const IncomingData& data, unsigned exchange) {
  if (IncomingCount == VXMULTICHAN_INCOMING_CAPACITY) {
    IncomingHead = (IncomingHead + 1) % VXMULTICHAN_INCOMING_CAPACITY;
    IncomingCount--;
  }
  QueuedPacket& slot =
      IncomingQueue[(IncomingHead + IncomingCount) % VXMULTICHAN_INCOMING_CAPACITY];
  slot.data = data;
  slot.exchange = exchange;
  IncomingCount++;
}

static const int PACKET_SIZE = 8;
static const unsigned char START_BYTE = 0x0A;
static const int PORT_ERROR_BITS = 0xF3;

// Address replies are answered by units that may carry another address than the one asked.
static int IsAddressReply(unsigned char command) {
  return command == 0x10 || command == 0x11 || command == 0x13;
}

static void SetReplyStatusUnderLock(unsigned char status) {
  CriticalSectionGuard hold(&VXMultiChanDataLock);
  VXMultiChanDataIn.ReplyStatus = status;
}

// Reads one packet from the input queue into `packet`, re-synchronising on the start byte.
// Returns 1 for a packet that belongs to the exchange in progress, 0 for anything else.
static int TakePacket(int port, unsigned char* packet) {
  unsigned char raw[PACKET_SIZE] = {0};
  if (ComRd(port, (char*)raw, PACKET_SIZE) != PACKET_SIZE) return 0;

  const int sentAddress = VXMultiChanSentAddress;
  if (raw[0] == START_BYTE) {
    memcpy(packet, raw, PACKET_SIZE);
    if (IsAddressReply(packet[2]) || packet[1] == sentAddress) return 1;
    SetReplyStatusUnderLock(REPLY_OTHER_EXCHANGE);
    return 0;
  }

  // Out of step: keep the bytes from the next start byte on and read the rest of the packet.
  int start = 1;
  while (start < PACKET_SIZE && raw[start] != START_BYTE) start++;
  if (start == PACKET_SIZE) return 0;
  const int kept = PACKET_SIZE - start;
  memcpy(packet, raw + start, kept);
  if (ComRd(port, (char*)packet + kept, start) != start) return 0;
  if ((IsAddressReply(packet[2]) || packet[1] == sentAddress) &&
      packet[3] == VXMultiChanSentSelector)
    return 1;
  SetReplyStatusUnderLock(REPLY_OTHER_EXCHANGE);
  return 0;
}

int VXMultiChanDataHandler(void) {
  const int port = VXMultiChanComport;

  const int status = GetComStat(port);
  if (status > 0 && (status & PORT_ERROR_BITS) != 0) {
    FlushInQ(port);
    VXMultiChanFlushedQ = 1;
  }
  if (GetInQLen(port) < PACKET_SIZE) return 0;

  unsigned char packet[PACKET_SIZE] = {0};
  if (!TakePacket(port, packet)) return 0;

  {
    CriticalSectionGuard hold(&VXMultiChanDataLock);
    VXMultiChanDataIn.PacketAddress = packet[1];
    VXMultiChanDataIn.PacketCommand = packet[2];
    VXMultiChanDataIn.PacketSelector = packet[3];
    VXMultiChanDataIn.SelectorHigh = packet[3] / 16;
    VXMultiChanDataIn.SelectorLow = packet[3] % 16;
    VXMultiChanDecodeReply(packet, VXMultiChanDataIn);
    QueuePacket(VXMultiChanDataIn, VXMultiChanExchangeTag);
    memcpy(VXMultiChanCombufin, packet, PACKET_SIZE);
  }
  return 0;
}

int VXMultiChanReadIncomingTagged(IncomingData* data, unsigned* exchange) {
  CriticalSectionGuard hold(&VXMultiChanDataLock);
  if (IncomingCount == 0) {
    VXMultiChanInitData(data);
    if (exchange != nullptr) *exchange = 0;
    return 0;
  }
  const QueuedPacket& oldest = IncomingQueue[IncomingHead];
  if (data != nullptr) *data = oldest.data;
  if (exchange != nullptr) *exchange = oldest.exchange;
  IncomingHead = (IncomingHead + 1) % VXMULTICHAN_INCOMING_CAPACITY;
  IncomingCount--;
  return 0;
}

int VXMultiChanReadIncoming_ALLVERSIONS(IncomingData* data) {
  return VXMultiChanReadIncomingTagged(data, nullptr);
}

int VXMultiChanOfferIncoming(const IncomingData* data) {
  if (data == nullptr) return 0;
  CriticalSectionGuard hold(&VXMultiChanDataLock);
  QueuePacket(*data, VXMultiChanExchangeTag);
  return 0;
}

void VXMultiChanClearIncoming(void) {
  CriticalSectionGuard hold(&VXMultiChanDataLock);
  IncomingHead = 0;
  IncomingCount = 0;
}

int VXMultiChanIncomingCount(void) {
  CriticalSectionGuard hold(&VXMultiChanDataLock);
  return IncomingCount;
}

int VXMultiChanInitData(IncomingData* data) {
  if (data != nullptr) memset(data, 0, sizeof *data);
  return 0;
}

int VXMultiChanInitData_ALLVERSIONS(IncomingData* data) {
  return VXMultiChanInitData(data);
}
