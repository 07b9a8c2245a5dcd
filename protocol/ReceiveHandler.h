// Incoming packets: the receive timer's handler, the decoded packet and the queue that offers
// decoded packets to the application.
//
// VXMultiChanDataHandler runs every 5 ms on the receive timer's thread. It takes at most one
// 8-byte packet from the serial input queue, re-synchronises on the start byte 0x0A, drops
// packets meant for another exchange, decodes the data bytes by command code into
// VXMultiChanDataIn, raises the reply flags the send functions wait on (SerialLink.h), and
// appends a copy to the incoming queue (first in, first out, VXMULTICHAN_INCOMING_CAPACITY
// packets). The data receive timer takes the oldest with VXMultiChanReadIncoming_ALLVERSIONS, so
// two packets decoded between two of its ticks both arrive, in order.
//
// Each queued packet carries the exchange tag (VXMultiChanExchangeTag) that was current when it
// was decoded, so the service layer can tell the reply to its own request from a late reply to
// an earlier one.
//
// VXMultiChanDataIn, the queue and VXMultiChanCombufin are written under VXMultiChanDataLock
// only.
#pragma once

#include <atomic>
#include <cstdint>

// One decoded packet (40 bytes).
struct IncomingData {
  unsigned char PacketAddress;   // packet byte 1
  unsigned char PacketCommand;   // packet byte 2; 0 means the slot is empty
  unsigned char PacketSelector;  // packet byte 3
  unsigned char SelectorLow;     // byte 3 modulo 16
  unsigned char SelectorHigh;    // byte 3 divided by 16
  unsigned char ReplyStatus;     // REPLY_* below
  float DataValue;               // BCD number of bytes 4..7
  std::uint32_t DataLong;        // a 32-bit value from the data bytes
  std::uint32_t DataWord;        // a value from one or two data bytes
  unsigned char DataByte;        // one data byte
  float StreamValue;             // streamed reading (BCD)
  std::uint32_t StreamCounts;    // streamed raw counts
  unsigned char DataText[5];     // characters from the data bytes
};
static_assert(sizeof(IncomingData) == 40, "IncomingData is a 40-byte record");

// ReplyStatus values.
enum {
  REPLY_UNKNOWN_COMMAND = 0,
  REPLY_ERROR_REPORT = 3,
  REPLY_OTHER_EXCHANGE = 4,
  REPLY_WITH_DATA = 6,
  REPLY_ACKNOWLEDGE = 7,
};

extern IncomingData VXMultiChanDataIn;  // the packet being decoded

// Decoded packets the queue holds; when it is full the oldest is dropped for the newest.
enum { VXMULTICHAN_INCOMING_CAPACITY = 64 };

// The tag stamped on every packet decoded from now on: the service layer sets a new one before
// it sends each request (0: no exchange).
extern std::atomic<unsigned> VXMultiChanExchangeTag;

// Set by the sensor-serial-number and sensor-type reads: 701 by the forms for firmware 7.01 and
// later, which changes how reply 0xC2 is decoded.
extern std::atomic<int> VXMultiChanGetSensorSNFlag;

// Reads and decodes at most one packet from the port in use. Always returns 0.
int VXMultiChanDataHandler(void);

// Under VXMultiChanDataLock: moves the oldest queued packet to *data (data may be null to drop
// it); a cleared record (PacketCommand 0) when the queue is empty. Returns 0.
int VXMultiChanReadIncoming_ALLVERSIONS(IncomingData* data);
// As VXMultiChanReadIncoming_ALLVERSIONS; *exchange (when not null) receives the packet's
// exchange tag, 0 when the queue was empty.
int VXMultiChanReadIncomingTagged(IncomingData* data, unsigned* exchange);
// Appends *data to the queue under the current exchange tag, as the handler does with a decoded
// packet (replaying decoded packets without a line). Returns 0.
int VXMultiChanOfferIncoming(const IncomingData* data);
// Empties the queue (at start, and when replies still queued belong to exchanges that are over).
void VXMultiChanClearIncoming(void);
// Packets waiting in the queue.
int VXMultiChanIncomingCount(void);

// Clear every field of *data (numbers to 0, texts empty). Return 0.
int VXMultiChanInitData(IncomingData* data);
int VXMultiChanInitData_ALLVERSIONS(IncomingData* data);
