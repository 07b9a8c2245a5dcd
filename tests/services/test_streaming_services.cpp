// Streaming, tare and the 120-count block against the unit simulator, through the serial link,
// the receive handler and the data receive timer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>
#include <vector>

#include "protocol/SerialLink.h"
#include "records/Globals.h"
#include "services/ServiceFrame.h"
#include "services/StreamingServices.h"
#include "tests/support/ServiceWaits.h"
#include "tests/support/SimFixture.h"

namespace {

using namespace std::chrono_literals;
using rudu::test::AfterWaits;
using rudu::test::EndedAtLimit;
using rudu::test::ReceivedPackets;
using rudu::test::SentPackets;
using rudu::test::ServiceWaitWatcher;
using rudu::test::SimStackOptions;
using rudu::test::UnderDataLock;
using rudu::test::WaitFor;

sim::StreamKind StreamOf(sim::Simulator& simulator, std::uint8_t address) {
  return simulator.withUnit(address, [](sim::Unit& u) { return u.streamKind(); });
}

class StreamingServices : public rudu::test::SimFixture {
 protected:
  SimStackOptions Options() override {
    SimStackOptions options;
    options.scenario.units.push_back(sim::defaultUnit(2));  // a second unit for the broadcast
    return options;
  }
};

TEST_F(StreamingServices, StreamStartsOnTheFirstProcessedReadingAndStopsWhenAsked) {
  QuorvelOpMode = OPMODE_STREAMING;
  Sim().setLoad(1, 250);
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_StreamData(), 0);
  EXPECT_EQ(CommsTimer, 0);
  EXPECT_EQ(StreamOf(Sim(), 1), sim::StreamKind::Floats);
  EXPECT_TRUE(WaitFor(
      [] {
        double value = 0;
        UnderDataLock([&value] { value = CurrentValue; });
        return value > 200;
      },
      2s));

  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_CancelDataStreaming(), 0);
  EXPECT_EQ(StreamOf(Sim(), 1), sim::StreamKind::None);
  EXPECT_EQ(VXMultiChanStreamingData, 0);
}

// Readings the data receive timer does not process (it is not streaming mode) never confirm
// the start, although the unit streams.
TEST_F(StreamingServices, ReadingsOutsideStreamingModeLeaveStreamDataFailing) {
  QuorvelOpMode = OPMODE_CONNECTED;
  int result = 0;
  {
    // A third of a second of readings, then the rest of the 4100 waits fast-forwarded.
    ServiceWaitWatcher watch(AfterWaits(330), SERVICE_WAIT_LIMIT - 30);
    result = VXGUI_COMMSLIB_INTERFACE_StreamData();
    EXPECT_PRED2(EndedAtLimit, watch.highest(), SERVICE_WAIT_LIMIT);
  }
  EXPECT_EQ(result, SERVICE_NO_REPLY);
  EXPECT_EQ(DataReceived, 0);
  EXPECT_GE(SentPackets(Sim(), 0x82).size(), 20u);
  EXPECT_EQ(StreamOf(Sim(), 1), sim::StreamKind::Floats);  // still streaming

  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_CancelDataStreaming(), 0);
  EXPECT_EQ(StreamOf(Sim(), 1), sim::StreamKind::None);
}

TEST_F(StreamingServices, BroadcastStopsEveryUnit) {
  const auto now = sim::Clock::now();
  for (std::uint8_t address : {1, 2})
    Sim().withUnit(address,
                   [now](sim::Unit& u) { u.startStream(sim::StreamKind::Floats, 0, 0, now); });
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_BroadcastCancelDataStreaming(), 0);
  // A broadcast is not answered: the send ends when the bytes have left, maybe before the
  // simulator has read them.
  EXPECT_TRUE(WaitFor([this] { return !ReceivedPackets(Sim(), 0x83).empty(); }, 5000ms));
  const auto sent = ReceivedPackets(Sim(), 0x83);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][1], 0xFF);
  EXPECT_TRUE(WaitFor(
      [this] {
        return StreamOf(Sim(), 1) == sim::StreamKind::None &&
               StreamOf(Sim(), 2) == sim::StreamKind::None;
      },
      1s));
}

TEST_F(StreamingServices, TareIsConfirmedAndClearsTaringData) {
  Sim().setLoad(1, 300);
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_TareData(), 0);
  EXPECT_EQ(TaringData, 0);
  EXPECT_EQ(ReceivedPackets(Sim(), 0xB1).size(), 1u);
}

// The load steps through the given levels, one per sample (the unit's samples fall on a fixed
// grid of 1/120 s), so any 120 consecutive counts hold each level equally often.
void StepLoadPerSample(sim::Simulator& simulator, const std::vector<double>& levels) {
  const double period = 1.0 / 120.0;
  sim::LoadProfile::Table rows;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    rows.emplace_back(period * static_cast<double>(i), levels[i]);
    rows.emplace_back(period * static_cast<double>(i + 1), levels[i]);
  }
  simulator.withUnit(1, [](sim::Unit& u) {
    u.state().board.sampleRate = 120;
    u.state().activeSlot().model = sim::SensorModel{0, 1, 0};  // counts = load
  });
  simulator.setProfile(1, sim::LoadProfile::table(rows, true));
}

TEST_F(StreamingServices, Read120CountsGivesTheTruncatedMean) {
  struct Row {
    std::vector<double> levels;
    int average;
  };
  const Row rows[] = {
      {{10, 11, 12}, 11}, {{-5, -6}, -5},  // mean -5.5 truncates toward zero
  };
  QuorvelOpMode = OPMODE_CONNECTED;  // counts are stored in every mode
  for (const Row& row : rows) {
    SCOPED_TRACE(row.average);
    StepLoadPerSample(Sim(), row.levels);
    int average = 12345;
    ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_Read120Counts(&average), 0);
    EXPECT_EQ(average, row.average);
    EXPECT_GE(CountArrayIndex, 120);
    std::map<int, int> seen;
    for (int count : CountDataArray) seen[count]++;
    const int each = 120 / static_cast<int>(row.levels.size());
    for (double level : row.levels) EXPECT_EQ(seen[static_cast<int>(level)], each) << level;
    EXPECT_EQ(StreamOf(Sim(), 1), sim::StreamKind::None);
  }
}

TEST_F(StreamingServices, Read120CountsReportsAShortBlockOnceTheStopIsConfirmed) {
  Sim().addFault(sim::Fault::parse("silence-after:100,cmd=0x80"));
  int average = 12345;
  int result = 0;
  {
    // Two seconds without the 101st count, then the rest of the 492000 waits fast-forwarded.
    ServiceWaitWatcher watch(AfterWaits(2000), SERVICE_COUNT_BLOCK_WAIT_LIMIT - 30);
    result = VXGUI_COMMSLIB_INTERFACE_Read120Counts(&average);
    EXPECT_TRUE(watch.jumped());
  }
  EXPECT_EQ(result, -3);
  EXPECT_EQ(CountArrayIndex, 100);
  EXPECT_EQ(average, 12345);
  EXPECT_EQ(ReceivedPackets(Sim(), 0x83).size(), 1u);
  EXPECT_EQ(StreamOf(Sim(), 1), sim::StreamKind::None);
}

// A stop the unit never answers fails at the send (two attempts, no reply): that code comes back,
// not -2, so the caller reports a unit that does not respond.
TEST_F(StreamingServices, Read120CountsPassesAFailedStopSendThrough) {
  Sim().addFault(sim::Fault::parse("no-answer,cmd=0x83,count=always"));
  int average = 12345;
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_Read120Counts(&average), VXMULTICHAN_ERR_NO_REPLY);
  EXPECT_EQ(average, 12345);
  EXPECT_EQ(ReceivedPackets(Sim(), 0x83).size(), 2u);
}

}  // namespace
