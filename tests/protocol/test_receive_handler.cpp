// The receive handler, one call at a time, on bytes written into a pseudo-terminal: acceptance,
// re-synchronisation, the decoding table, the incoming queue and random line noise.
#include "protocol/ReceiveHandler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "PtyPeer.h"
#include "platform/Rs232.h"
#include "protocol/SerialLink.h"

namespace {

using namespace std::chrono_literals;

constexpr int kPort = 5;
constexpr std::uint8_t kAddress = 5;

// Fixture that opens the port on a pseudo-terminal and leaves every handler call to the test. A
// test feeds bytes through pty_, calls the handler, then looks at three places: the ready flags,
// the working record VXMultiChanDataIn and the incoming queue.
class ReceiveHandlerTest : public testing::Test {
 protected:
  void SetUp() override {
    // Maps COM5 to the slave path, so it has to be set before VXMultiChanComInit opens the port.
    setenv(("STRANDLINE_COM" + std::to_string(kPort)).c_str(), pty_.slavePath().c_str(), 1);
    VXMultiChanComport = kPort;
    ASSERT_EQ(VXMultiChanComInit(38400), 0) << Rs232LastErrorText();
    VXMultiChanInitData(&VXMultiChanDataIn);
    VXMultiChanClearIncoming();
    // The flags are globals that outlive a test, so a 1 left by an earlier one would pass for a
    // new reply.
    VXMultiChanComReady = 0;
    VXMultiChanAddressCheckReady = 0;
    VXMultiChanRelaysReady = 0;
    VXMultiChanStreamingData = 0;
    VXMultiChanGetSensorSNFlag = 0;
    // Unless a test sends its own request, replies are matched against address 5, command 0x70 and
    // selector 0.
    Request(kAddress, 0x70);
  }
  void TearDown() override { CloseCom(kPort); }

  // Sends a request the way a command function does, so that replies are matched against it.
  void Request(std::uint8_t address, std::uint8_t command, std::uint8_t selector = 0) {
    const Bytes packet = Packet(address, command, selector);
    std::memcpy(VXMultiChanCombufout, packet.data(), 8);
    // The broadcast send is used because it returns without waiting for a reply, which nobody
    // would give here.
    ASSERT_EQ(VXMultiChanSendBroadcast(), 0);
    // Reading the request back also takes it off the master, so the next Request reads only its
    // own 8 bytes.
    ASSERT_EQ(pty_.read(8, 1s), packet);
  }

  // Writes bytes from the unit's side and waits until the port has them all.
  void Receive(const Bytes& bytes) {
    // The target is relative to what is already queued: with 5 bytes waiting, 3 new ones are
    // complete at 8.
    const int before = GetInQLen(kPort);
    pty_.write(bytes);
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (GetInQLen(kPort) < before + static_cast<int>(bytes.size()) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(100us);
  }

  // Feeds one packet and runs the handler once.
  void Handle(const Bytes& bytes) {
    Receive(bytes);
    // The handler returns 0 for dropped packets too, so acceptance has to be checked through the
    // flags, the record or the queue.
    EXPECT_EQ(VXMultiChanDataHandler(), 0);
  }

  // Takes the oldest packet from the queue. An empty queue gives a cleared record, so
  // PacketCommand 0 means that nothing was there.
  static IncomingData TakeSlot() {
    IncomingData slot{};
    VXMultiChanReadIncoming_ALLVERSIONS(&slot);
    return slot;
  }

  Pty pty_;
};

TEST_F(ReceiveHandlerTest, ResynchronisesOnTheStartByte) {
  // One stray byte shifts the packet, so the first 8 bytes lack its last one, 0x41. All nine are
  // queued before the single handler call, which has to skip the stray byte and fetch the missing
  // one.
  Receive({0x55, 0x0A, 0x05, 0x70, 0x00, 0x71, 0x35, 0x00});
  Receive({0x41});
  EXPECT_EQ(VXMultiChanDataHandler(), 0);
  EXPECT_EQ(GetInQLen(kPort), 0);
  EXPECT_EQ(VXMultiChanComReady, 1);
  const IncomingData slot = TakeSlot();
  EXPECT_EQ(slot.PacketAddress, 5);
  EXPECT_EQ(slot.PacketCommand, 0x70);
  EXPECT_EQ(slot.ReplyStatus, REPLY_WITH_DATA);
  EXPECT_FLOAT_EQ(slot.DataValue, 7.135f);
  // The input buffer ends up holding the aligned packet, without the stray 0x55.
  EXPECT_EQ(Bytes(VXMultiChanCombufin, VXMultiChanCombufin + 8),
            Packet(5, 0x70, 0, 0x71, 0x35, 0x00, 0x41));
}

TEST_F(ReceiveHandlerTest, ResynchronisedPacketMustRepeatTheSelector) {
  Request(kAddress, 0x9C, 3);
  // Two stray bytes force a re-synchronisation. Address and command match the request, so the
  // selector alone causes the refusal.
  Handle({0x00, 0x00, 0x0A, 0x05, 0x9C, 0x04, 0x01, 0x02, 0x00, 0x00});  // selector 4, not 3
  EXPECT_EQ(VXMultiChanDataIn.ReplyStatus, REPLY_OTHER_EXCHANGE);
  EXPECT_EQ(VXMultiChanComReady, 0);
  Handle({0x00, 0x00, 0x0A, 0x05, 0x9C, 0x03, 0x01, 0x02, 0x00, 0x00});
  EXPECT_EQ(VXMultiChanComReady, 1);
  // The two data bytes form one word, high byte first: 0x01 * 256 + 0x02 = 258.
  EXPECT_EQ(TakeSlot().DataWord, 0x0102u);
}

TEST_F(ReceiveHandlerTest, BlockWithoutStartByteIsDropped) {
  Handle({1, 2, 3, 4, 5, 6, 7, 8});
  // None of the values is 0x0A, and all eight bytes must be consumed so that they do not shift the
  // next packet.
  EXPECT_EQ(GetInQLen(kPort), 0);
  EXPECT_EQ(VXMultiChanComReady, 0);
  EXPECT_EQ(TakeSlot().PacketCommand, 0);
}

TEST_F(ReceiveHandlerTest, ReplyFromAnotherAddressIsDroppedExceptAddressReplies) {
  Handle(Packet(6, 0x70, 0, 0x71, 0x35, 0x00, 0x41));
  // A refused reply leaves its status in the working record but raises no flag and never enters
  // the queue.
  EXPECT_EQ(VXMultiChanDataIn.ReplyStatus, REPLY_OTHER_EXCHANGE);
  EXPECT_EQ(VXMultiChanComReady, 0);
  EXPECT_EQ(TakeSlot().PacketCommand, 0);

  // These three codes are accepted from address 9 although the last request went to address 5.
  for (std::uint8_t command : {0x10, 0x11, 0x13}) {
    SCOPED_TRACE(static_cast<int>(command));
    Handle(Packet(9, command, 0, 9));
    const IncomingData slot = TakeSlot();
    EXPECT_EQ(slot.PacketCommand, command);
    EXPECT_EQ(slot.PacketAddress, 9);
    EXPECT_EQ(slot.ReplyStatus, REPLY_ACKNOWLEDGE);
  }
  // The loop clears neither flag, so this shows only that the three replies together raised both.
  EXPECT_EQ(VXMultiChanAddressCheckReady, 1);
  EXPECT_EQ(VXMultiChanComReady, 1);
}

// Two replies decoded before the application takes any: both arrive, in order, each with its
// own data; an empty queue gives a cleared record.
TEST_F(ReceiveHandlerTest, TwoRepliesBeforeTheReaderBothArriveInOrder) {
  Handle(Packet(kAddress, 0x32, 0, 2));
  EXPECT_EQ(VXMultiChanComReady, 1);
  // Clearing the flag by hand leaves the queue alone: the count still reaches 2 after the second
  // packet.
  VXMultiChanComReady = 0;
  Handle(Packet(kAddress, 0xC0, 0, 3));
  EXPECT_EQ(VXMultiChanComReady, 1);
  EXPECT_EQ(VXMultiChanIncomingCount(), 2);

  IncomingData first = TakeSlot();
  EXPECT_EQ(first.PacketCommand, 0x32);
  EXPECT_EQ(first.DataByte, 2);
  IncomingData second = TakeSlot();
  EXPECT_EQ(second.PacketCommand, 0xC0);
  EXPECT_EQ(second.DataByte, 3);

  IncomingData empty;
  // The filler makes the comparison prove that each byte of the record was overwritten, not just
  // the fields a test would name.
  std::memset(&empty, 0x5A, sizeof empty);
  VXMultiChanReadIncoming_ALLVERSIONS(&empty);
  const IncomingData cleared{};
  EXPECT_EQ(std::memcmp(&empty, &cleared, sizeof empty), 0);
}

// Every packet carries the exchange tag that was current when it was decoded.
TEST_F(ReceiveHandlerTest, PacketsCarryTheExchangeTheyWereDecodedUnder) {
  VXMultiChanExchangeTag = 41;
  Handle(Packet(kAddress, 0x32, 0, 1));
  // The first packet is still queued when the tag changes, so it must have stored 41 itself rather
  // than look the tag up when it is read.
  VXMultiChanExchangeTag = 42;
  Handle(Packet(kAddress, 0x32, 0, 2));
  IncomingData in{};
  unsigned exchange = 0;
  VXMultiChanReadIncomingTagged(&in, &exchange);
  EXPECT_EQ(exchange, 41u);
  EXPECT_EQ(in.DataByte, 1);
  VXMultiChanReadIncomingTagged(&in, &exchange);
  EXPECT_EQ(exchange, 42u);
  EXPECT_EQ(in.DataByte, 2);
  VXMultiChanReadIncomingTagged(&in, &exchange);
  // An empty queue gives tag 0 along with the cleared record.
  EXPECT_EQ(exchange, 0u);
  EXPECT_EQ(in.PacketCommand, 0);
  // SetUp does not reset the tag, so the test has to put it back.
  VXMultiChanExchangeTag = 0;
}

// A reader that stops for longer than the queue holds loses the oldest packets, not the newest.
TEST_F(ReceiveHandlerTest, AFullQueueDropsTheOldest) {
  const int extra = 3;
  // Each packet carries its number as data. The numbers are later compared as a single byte, so
  // the capacity plus 3 must not exceed 256.
  for (int i = 0; i < VXMULTICHAN_INCOMING_CAPACITY + extra; ++i)
    Handle(Packet(kAddress, 0x32, 0, static_cast<std::uint8_t>(i)));
  EXPECT_EQ(VXMultiChanIncomingCount(), VXMULTICHAN_INCOMING_CAPACITY);
  // Packets 0, 1 and 2 were pushed out, so the first one read is number 3.
  for (int i = extra; i < VXMULTICHAN_INCOMING_CAPACITY + extra; ++i)
    EXPECT_EQ(TakeSlot().DataByte, i);
  EXPECT_EQ(TakeSlot().PacketCommand, 0);
}

TEST_F(ReceiveHandlerTest, Reply3AWithAnUnknownValueChangesNothing) {
  Handle(Packet(kAddress, 0x3A, 0, 0x1F));
  EXPECT_EQ(VXMultiChanComReady, 1);
  EXPECT_EQ(TakeSlot().DataByte, 1);
  VXMultiChanComReady = 0;
  const unsigned char statusBefore = VXMultiChanDataIn.ReplyStatus;
  // 0x1F decoded to 1 above, while 0x20 has no meaning for this code: the flag stays down and the
  // record keeps the earlier value and status.
  Handle(Packet(kAddress, 0x3A, 0, 0x20));
  EXPECT_EQ(VXMultiChanComReady, 0);
  EXPECT_EQ(VXMultiChanDataIn.DataByte, 1);
  EXPECT_EQ(VXMultiChanDataIn.ReplyStatus, statusBefore);
}

TEST_F(ReceiveHandlerTest, ErrorReportRaisesTheFlagWithStatus3) {
  Handle(Packet(kAddress, 0xEE, 0, 0x44, 0, 0, 0x07));
  // An error report raises the same flag as a normal reply, so a waiting send ends at once instead
  // of running into its time limit.
  EXPECT_EQ(VXMultiChanComReady, 1);
  const IncomingData slot = TakeSlot();
  EXPECT_EQ(slot.ReplyStatus, REPLY_ERROR_REPORT);
  // The first data byte, the command in error, goes to DataByte; the last one, the error number,
  // goes to DataWord.
  EXPECT_EQ(slot.DataByte, 0x44);
  EXPECT_EQ(slot.DataWord, 7u);
}

TEST_F(ReceiveHandlerTest, AcknowledgementsRaiseReady) {
  const std::uint8_t acks[] = {
      0x01, 0x09, 0x0B, 0x0D, 0x0F, 0x31, 0x33, 0x35, 0x37, 0x3F, 0x41, 0x43, 0x45, 0x47, 0x4B,
      0x4D, 0x51, 0x57, 0x59, 0x5B, 0x5D, 0x5F, 0x61, 0x63, 0x71, 0x73, 0x7D, 0x7F, 0x8D, 0x91,
      0x93, 0x95, 0x97, 0x99, 0x9B, 0x9D, 0x9F, 0xB1, 0xB3, 0xB5, 0xB7, 0xBD, 0xC1, 0xC3, 0xC5,
      0xC7, 0xC9, 0xCB, 0xCD, 0xCF, 0xD1, 0xD3, 0xD5, 0xD8, 0xD9, 0xDB, 0xDD, 0xF1, 0xF3};
  for (std::uint8_t code : acks) {
    SCOPED_TRACE(static_cast<int>(code));
    // Without this, the flag raised by the previous code would hide one that raises nothing.
    VXMultiChanComReady = 0;
    // Selector 1 differs from the 0 that was sent and the packet is still accepted: an aligned
    // reply is not held to the selector, unlike a re-synchronised one.
    Handle(Packet(kAddress, code, 1, 0x99));
    EXPECT_EQ(VXMultiChanComReady, 1);
    const IncomingData slot = TakeSlot();
    EXPECT_EQ(slot.PacketCommand, code);
    EXPECT_EQ(slot.ReplyStatus, REPLY_ACKNOWLEDGE);
  }
}

// One row per decoding rule: the packet, the SN flag in force and what must come out.
struct DecodeCase {
  const char* name;
  Bytes packet;
  // Matters for the 0xC2 rows: with 540 the four data bytes are one number, with 701 the selector
  // tells a type from a text.
  int snFlag;
  std::function<void(const IncomingData&)> check;
  // The flag this reply must raise; relay and streaming rows name their own.
  std::atomic<int>* flag = &VXMultiChanComReady;
};

TEST_F(ReceiveHandlerTest, DecodesEachKindOfReply) {
  // Numbers arrive high byte first: 00 01 00 02 gives 65538, and 0x3039 in the old 0xC2 form gives
  // 12345. Data bytes within a row mostly differ, so a swapped pair shows up.
  const DecodeCase cases[] = {
      {"0x30 long", Packet(kAddress, 0x30, 0, 0x12, 0x34, 0x56, 0x78), 0,
       [](const IncomingData& d) {
         EXPECT_EQ(d.DataLong, 0x12345678u);
         EXPECT_EQ(d.ReplyStatus, 6);
       }},
      {"0x34 three bytes", Packet(kAddress, 0x34, 0, 1, 2, 3, 4), 0,
       [](const IncomingData& d) {
         // The first data byte, 1, is not checked; the other three go to three separate fields.
         EXPECT_EQ(d.DataByte, 2);
         EXPECT_EQ(d.DataWord, 3u);
         EXPECT_EQ(d.DataLong, 4u);
       }},
      {"0x3C BCD", Packet(kAddress, 0x3C, 0, 0x12, 0x50, 0x00, 0x42), 0,
       [](const IncomingData& d) { EXPECT_FLOAT_EQ(d.DataValue, 12.5f); }},
      {"0x40 word", Packet(kAddress, 0x40, 0, 0x01, 0x02), 0,
       [](const IncomingData& d) { EXPECT_EQ(d.DataWord, 258u); }},
      {"0x4E byte and word", Packet(kAddress, 0x4E, 0, 7, 9), 0,
       [](const IncomingData& d) {
         EXPECT_EQ(d.DataByte, 7);
         // The word is the second data byte alone; joined with the zero after it, it would be
         // 2304.
         EXPECT_EQ(d.DataWord, 9u);
       }},
      {"0x4F relays", Packet(kAddress, 0x4F), 0,
       [](const IncomingData& d) { EXPECT_EQ(d.ReplyStatus, 7); }, &VXMultiChanRelaysReady},
      {"0x50 text reversed", Packet(kAddress, 0x50, 'E', 'D', 'C', 'B', 'A'), 0,
       [](const IncomingData& d) {
         // The text starts in the selector byte and arrives last character first: E, D, C, B, A.
         EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.DataText), 5), "ABCDE");
       }},
      {"0x80 counts", Packet(kAddress, 0x80, 0, 0, 1, 0, 2), 0,
       [](const IncomingData& d) { EXPECT_EQ(d.StreamCounts, 65538u); }, &VXMultiChanStreamingData},
      {"0x82 reading", Packet(kAddress, 0x82, 0, 0x50, 0x00, 0x00, 0xBF), 0,
       [](const IncomingData& d) { EXPECT_FLOAT_EQ(d.StreamValue, -0.05f); },
       &VXMultiChanStreamingData},
      {"0x92 low nibble", Packet(kAddress, 0x92, 0, 0x37), 0,
       [](const IncomingData& d) { EXPECT_EQ(d.DataByte, 7); }},
      {"0x9E text in order", Packet(kAddress, 0x9E, 0, 'W', 'X', 'Y', 'Z'), 0,
       [](const IncomingData& d) {
         // Here the text fills only the four data bytes and keeps its order.
         EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.DataText), 4), "WXYZ");
       }},
      {"0xC2 old form", Packet(kAddress, 0xC2, 0, 0, 0, 0x30, 0x39), 540,
       [](const IncomingData& d) { EXPECT_EQ(d.DataLong, 12345u); }},
      {"0xC2 7.01 type", Packet(kAddress, 0xC2, 2, 4), 701,
       [](const IncomingData& d) { EXPECT_EQ(d.DataByte, 4); }},
      {"0xC2 7.01 text", Packet(kAddress, 0xC2, 1, 'S', 'N', '1', '2'), 701,
       [](const IncomingData& d) {
         // Comparing as a C string also requires a zero after the four characters.
         EXPECT_STREQ(reinterpret_cast<const char*>(d.DataText), "SN12");
       }},
      {"0xC4 date", Packet(kAddress, 0xC4, 0, 3, 7, 0x07, 0xD9), 0,
       [](const IncomingData& d) {
         EXPECT_EQ(d.DataByte, 3);
         EXPECT_EQ(d.DataWord, 7u);
         // The last two bytes form the year: 0x07 * 256 + 0xD9 = 1792 + 217 = 2009.
         EXPECT_EQ(d.DataLong, 2009u);
       }},
      {"0xDA mapped", Packet(kAddress, 0xDA, 0, 0x23), 0,
       [](const IncomingData& d) { EXPECT_EQ(d.DataByte, 1); }},
      {"0xDA 0x67", Packet(kAddress, 0xDA, 0, 0x67), 0,
       [](const IncomingData& d) { EXPECT_EQ(d.DataByte, 2); }},
      {"0xDA other", Packet(kAddress, 0xDA, 0, 0x11), 0,
       [](const IncomingData& d) { EXPECT_EQ(d.DataByte, 0x11); }},
      {"selector nibbles", Packet(kAddress, 0xDF, 0x5A), 0,
       [](const IncomingData& d) {
         // The selector 0x5A is split into its upper half, 5, and its lower half, 10.
         EXPECT_EQ(d.SelectorHigh, 5);
         EXPECT_EQ(d.SelectorLow, 10);
         EXPECT_EQ(d.ReplyStatus, 6);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VXMultiChanGetSensorSNFlag = c.snFlag;
    // Only the row's own flag is cleared; the others may still be set from earlier rows.
    c.flag->store(0);
    Handle(c.packet);
    EXPECT_EQ(c.flag->load(), 1);
    const IncomingData slot = TakeSlot();
    EXPECT_EQ(slot.PacketCommand, c.packet[2]);
    c.check(slot);
  }
}

TEST_F(ReceiveHandlerTest, StopAcknowledgementEndsStreamingAndUnknownCodesRaiseNothing) {
  VXMultiChanStreamingData = 1;
  Handle(Packet(kAddress, 0x83));
  // The stop acknowledgement does two things: it clears the streaming flag and raises the ordinary
  // ready flag for the waiting send.
  EXPECT_EQ(VXMultiChanStreamingData, 0);
  EXPECT_EQ(VXMultiChanComReady, 1);
  // Empties the queue, so that the next TakeSlot returns the 0x18 packet.
  TakeSlot();

  VXMultiChanComReady = 0;
  Handle(Packet(kAddress, 0x18, 0, 1, 2, 3, 4));
  EXPECT_EQ(VXMultiChanComReady, 0);
  const IncomingData slot = TakeSlot();
  EXPECT_EQ(slot.PacketCommand, 0x18);  // still offered, with status 0
  EXPECT_EQ(slot.ReplyStatus, REPLY_UNKNOWN_COMMAND);
}

TEST_F(ReceiveHandlerTest, FewerThanEightBytesWaitForTheNextTick) {
  const Bytes reply = Packet(kAddress, 0x32, 0, 1);
  Handle(Bytes(reply.begin(), reply.begin() + 5));
  // An incomplete packet stays in the port's queue untouched, so the three missing bytes complete
  // it on the next call.
  EXPECT_EQ(GetInQLen(kPort), 5);
  EXPECT_EQ(VXMultiChanComReady, 0);
  Handle(Bytes(reply.begin() + 5, reply.end()));
  EXPECT_EQ(VXMultiChanComReady, 1);
}

// Long random streams, rich in start bytes and real command codes, never crash the handler
// or make it read outside a buffer (run under AddressSanitizer too).
TEST_F(ReceiveHandlerTest, RandomLineNoiseIsHandledSafely) {
  // The fixed seed repeats the same stream on each run, so a failure can be reproduced.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> percent(0, 99);
  const std::uint8_t kinds[] = {0x0A, 0x05, 0x10, 0x3A, 0x50, 0x70, 0x82, 0xC2, 0xEE, 0x83};
  long handled = 0;
  for (int round = 0; round < 400; ++round) {
    // The expected address and selector mostly match the noise but sometimes do not, so both
    // acceptance and refusal are exercised.
    VXMultiChanSentAddress = percent(random) < 70 ? kAddress : byte(random);
    VXMultiChanSentSelector = percent(random) < 70 ? 0 : byte(random);
    VXMultiChanGetSensorSNFlag = percent(random) < 50 ? 701 : 540;
    Bytes noise(256);
    // About 40 % of the bytes come from `kinds`; purely random bytes would seldom form a packet
    // that gets past the first checks.
    for (auto& b : noise) b = percent(random) < 40 ? kinds[byte(random) % 10] : byte(random);
    Receive(noise);
    // Up to 15 bytes remain and run into the next round, so packets also straddle two writes.
    while (GetInQLen(kPort) >= 16) {
      ASSERT_EQ(VXMultiChanDataHandler(), 0);
      ++handled;
      // Taking a packet only now and then lets the queue fill up under noise as well.
      if (percent(random) < 30) TakeSlot();
    }
  }
  // 400 rounds of 256 bytes make 102400, so this demands that a call uses about 20 bytes or fewer
  // on average.
  EXPECT_GT(handled, 5000);
  EXPECT_LE(VXMultiChanDataIn.SelectorLow, 15);
}

}  // namespace
