// Every kind of injected fault, observed from the serial side.
#include "SerialPeer.h"
#include "sim/Simulator.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

using simtest::hex;
using simtest::SerialPeer;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char* kVersion1 = "0A 01 70 00 00 00 00 00";
const char* kReply1 = "0A 01 70 00 70 30 00 41";

class Faults : public testing::Test {
 protected:
  void SetUp() override {
    sim::Scenario scenario;
    scenario.units.push_back(sim::defaultUnit(1));
    scenario.units.push_back(sim::defaultUnit(2, 6.01));
    sim_ = std::make_unique<sim::Simulator>(std::move(scenario));
    sim_->start();
    peer_ = std::make_unique<SerialPeer>(sim_->slavePath());
  }

  void arm(const char* spec) { sim_->addFault(sim::Fault::parse(spec)); }

  std::unique_ptr<sim::Simulator> sim_;
  std::unique_ptr<SerialPeer> peer_;
};

TEST_F(Faults, NoAnswerDropsOnlyTheMatchingReplies) {
  arm("no-answer,cmd=0x70,addr=1,count=2");
  EXPECT_EQ(peer_->exchange(kVersion1, 150ms), "");
  EXPECT_EQ(peer_->exchange("0A 02 70 00 00 00 00 00"), "0A 02 70 00 60 10 00 41");  // other unit
  EXPECT_EQ(peer_->exchange("0A 01 C0 00 00 00 00 00"),
            "0A 01 C0 00 02 00 00 00");  // other command
  EXPECT_EQ(peer_->exchange(kVersion1, 150ms), "");
  EXPECT_EQ(peer_->exchange(kVersion1), kReply1);  // used up
  EXPECT_TRUE(sim_->faults().empty());
}

TEST_F(Faults, ASelectorRestrictsAFaultToTheRepliesThatCarryIt) {
  arm("no-answer,cmd=0xC2,sel=1");
  EXPECT_EQ(sim::Fault::parse("no-answer,cmd=0xC2,sel=1").describe(),
            "no-answer,cmd=0xC2,sel=1,count=1");
  EXPECT_NE(peer_->exchange("0A 01 C2 00 00 00 00 00"), "");  // selector 0
  EXPECT_EQ(peer_->exchange("0A 01 C2 01 00 00 00 00", 150ms), "");
  EXPECT_NE(peer_->exchange("0A 01 C2 01 00 00 00 00"), "");  // used up
  EXPECT_TRUE(sim_->faults().empty());
}

TEST_F(Faults, LateAnswerArrivesAfterTheDelay) {
  arm("late:300");
  const auto sent = Clock::now();
  EXPECT_EQ(peer_->exchange(kVersion1, 200ms), "");
  EXPECT_EQ(hex(peer_->read(8, 1000ms)), kReply1);
  EXPECT_GE(Clock::now() - sent, 290ms);

  // The packet log holds the request and the late reply with their times and the fault. The
  // reply is logged just after it was written, so the reader may be a moment ahead of it.
  auto log = sim_->log().snapshot();
  for (const auto until = Clock::now() + 5s; log.size() < 2 && Clock::now() < until;
       log = sim_->log().snapshot())
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].direction, sim::Direction::Received);
  EXPECT_EQ(hex(log[0].bytes), kVersion1);
  EXPECT_EQ(log[1].direction, sim::Direction::Sent);
  EXPECT_EQ(hex(log[1].bytes), kReply1);
  EXPECT_EQ(log[1].note, "late");
  EXPECT_GE(log[1].time - log[0].time, 300ms);
}

TEST_F(Faults, WrongAddressGarbageAndErrorReport) {
  arm("wrong-address:7");
  EXPECT_EQ(peer_->exchange(kVersion1), "0A 07 70 00 70 30 00 41");
  arm("garbage:55AA00");
  peer_->write(hex(kVersion1));
  EXPECT_EQ(hex(peer_->read(11)), "55 AA 00 0A 01 70 00 70 30 00 41");
  arm("error:9,cmd=0x70");
  EXPECT_EQ(peer_->exchange(kVersion1), "0A 01 EE 00 70 00 00 09");
  EXPECT_EQ(peer_->exchange(kVersion1), kReply1);
  arm("set-byte:4:0x0C,cmd=0x70");
  EXPECT_EQ(peer_->exchange(kVersion1), "0A 01 70 00 0C 30 00 41");
  EXPECT_EQ(peer_->exchange(kVersion1), kReply1);
}

TEST_F(Faults, SplitPacketArrivesInTwoWrites) {
  // The pause is long against the first read, so a slow machine cannot merge the two writes.
  arm("split:3:1500");
  peer_->write(hex(kVersion1));
  EXPECT_EQ(hex(peer_->read(8, 750ms)), "0A 01 70");
  EXPECT_EQ(hex(peer_->read(5, 3000ms)), "00 70 30 00 41");
}

TEST_F(Faults, SilenceAfterNPacketsUntilCleared) {
  arm("silence-after:3");
  peer_->write(hex("0A 01 82 00 00 00 00 00"));
  int received = 0;
  while (peer_->read(8, 200ms).size() == 8) ++received;
  EXPECT_EQ(received, 3);
  EXPECT_EQ(peer_->exchange("0A 01 83 00 00 00 00 00", 150ms), "");
  sim_->clearFaults();
  EXPECT_EQ(peer_->exchange(kVersion1), kReply1);
}

TEST_F(Faults, PacingKeepsToTheLineSpeed) {
  sim_->setPacing(true);
  // Timed from the request, so a late wake-up of this reader cannot shorten the measurement.
  const auto start = Clock::now();
  peer_->write(hex("0A FF 10 00 00 00 00 00"));  // both units answer: 16 bytes
  EXPECT_EQ(peer_->read(16).size(), 16u);
  // The first byte may leave at once; the other 15 follow at 260 microseconds each.
  EXPECT_GE(Clock::now() - start, 3800us);
}

TEST(FaultSpec, ParsesAndRefuses) {
  EXPECT_EQ(sim::Fault::parse("late:250,cmd=0x82,count=always").describe(),
            "late:250,cmd=0x82,count=always");
  EXPECT_EQ(sim::Fault::parse("split").describe(), "split:3:20,count=1");
  EXPECT_EQ(sim::Fault::parse("set-byte:4:12,cmd=0x92").describe(),
            "set-byte:4:0xC,cmd=0x92,count=1");
  for (const char* bad :
       {"sometimes", "late:x", "split:9", "garbage:5", "no-answer,colour=red", "silence-after",
        "set-byte", "set-byte:4", "set-byte:8:1", "set-byte:4:256"})
    EXPECT_THROW(sim::Fault::parse(bad), std::invalid_argument) << bad;
}

}  // namespace
