// The link, the receive timer and the handler against the unit simulator: plain requests,
// the address query, a stream, and the line faults the handler must ride out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/Rs232.h"
#include "protocol/ReceiveHandler.h"
#include "protocol/SerialLink.h"
#include "sim/Simulator.h"

namespace {

using namespace std::chrono_literals;

constexpr int kPort = 8;
constexpr unsigned char kAddress = 1;

void SetPacket(unsigned char address, unsigned char command, unsigned char selector = 0,
               unsigned char b4 = 0, unsigned char b5 = 0) {
  const unsigned char packet[8] = {0x0A, address, command, selector, b4, b5, 0, 0};
  std::memcpy(VXMultiChanCombufout, packet, sizeof packet);
}

// Waits for the next packet in the slot (the data receive timer's part, done by hand here).
IncomingData NextReply() {
  IncomingData in{};
  for (int i = 0; i < 1000 && in.PacketCommand == 0; ++i) {
    VXMultiChanReadIncoming_ALLVERSIONS(&in);
    if (in.PacketCommand == 0) std::this_thread::sleep_for(1ms);
  }
  return in;
}

class LinkWithSimulator : public testing::Test {
 protected:
  void SetUp() override {
    sim::Scenario scenario;
    scenario.units.push_back(sim::defaultUnit(kAddress, 7.03));
    sim_ = std::make_unique<sim::Simulator>(std::move(scenario));
    sim_->start();
    setenv(("STRANDLINE_COM" + std::to_string(kPort)).c_str(), sim_->slavePath().c_str(), 1);
    VXMultiChanComReady = 0;
    VXMultiChanAddressCheckReady = 0;
    VXMultiChanStreamingData = 0;
    ASSERT_EQ(VXMultiChanInitCommunications_ALLVERSIONS(kPort, 38400), 0) << Rs232LastErrorText();
    VXMultiChanClearIncoming();
  }
  void TearDown() override {
    VXMultiChanDiscardTimer_QRTONLY();
    CloseCom(kPort);
    sim_->stop();
  }

  // Asks for the firmware version and checks the decoded reply.
  void ExpectVersion() {
    SetPacket(kAddress, 0x70);
    ASSERT_EQ(VXMultiChanSendSC(), 0);
    const IncomingData in = NextReply();
    EXPECT_EQ(in.PacketCommand, 0x70);
    EXPECT_EQ(in.PacketAddress, kAddress);
    EXPECT_NEAR(in.DataValue, 7.03f, 1e-4f);
  }

  std::unique_ptr<sim::Simulator> sim_;
};

TEST_F(LinkWithSimulator, RequestsAddressQueryAndStream) {
  ExpectVersion();

  SetPacket(0xFF, 0x10);  // every unit answers the broadcast address query
  ASSERT_EQ(VXMultiChanSendAddressCheck(), 0);
  EXPECT_EQ(NextReply().DataByte, kAddress);

  SetPacket(kAddress, 0x82);  // stream readings until told to stop
  ASSERT_EQ(VXMultiChanSendStreamingCommand(), 0);
  EXPECT_EQ(VXMultiChanStreamingData, 1);
  SetPacket(kAddress, 0x83);
  ASSERT_EQ(VXMultiChanSendSC(), 0);
  std::this_thread::sleep_for(100ms);  // readings already on the line are taken meanwhile
  VXMultiChanStreamingData = 0;
  VXMultiChanClearIncoming();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(VXMultiChanStreamingData, 0);  // the stream has stopped
}

TEST_F(LinkWithSimulator, HandlerRidesOutGarbageAndSplitPackets) {
  sim_->addFault(sim::Fault::parse("garbage:55AA00"));
  ExpectVersion();
  EXPECT_TRUE(sim_->faults().empty());  // the fault was used on that reply

  sim_->addFault(sim::Fault::parse("split:5:12"));  // the rest comes a few ticks later
  ExpectVersion();
  EXPECT_TRUE(sim_->faults().empty());
}

TEST_F(LinkWithSimulator, ErrorReportCompletesTheSendWithStatus3) {
  sim_->addFault(sim::Fault::parse("error:9"));
  SetPacket(kAddress, 0x70);
  ASSERT_EQ(VXMultiChanSendSC(), 0);
  const IncomingData in = NextReply();
  EXPECT_EQ(in.PacketCommand, 0xEE);
  EXPECT_EQ(in.ReplyStatus, REPLY_ERROR_REPORT);
  EXPECT_EQ(in.DataByte, 0x70);  // the command in error
  EXPECT_EQ(in.DataWord, 9u);
}

}  // namespace
