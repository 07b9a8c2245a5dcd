// A running test fed by the simulator over a pseudo-terminal: the serial link, the receive
// handler and the data receive timer on their own asynchronous timers, as in the program. Every
// reading the simulator sent must become a row, in order, with its value.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "measure/Timers.h"
#include "measure/UnitFunctions.h"
#include "platform/AsyncTimer.h"
#include "protocol/Bcd.h"
#include "protocol/Commands.h"
#include "protocol/SerialLink.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "sim/Simulator.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char* kUnit = R"({
  "units": [
    {"address": 1, "sampleRate": 120, "profile": "ramp:0:600:10",
     "sensors": [{"type": "load", "calibration": {"type": "two-point", "unit": "Lbs",
                  "ratedLoad": 1000,
                  "points": [{"load": 0, "counts": 1000}, {"load": 1000, "counts": 501000}]}}]}
  ]
})";

// Values of the readings the simulator wrote, in order.
std::vector<float> SentReadings(sim::Simulator& simulator) {
  std::vector<float> values;
  for (const sim::LogEntry& entry : simulator.log().snapshot()) {
    const std::vector<std::uint8_t>& b = entry.bytes;
    if (entry.direction != sim::Direction::Sent || b.size() != 8 || b[0] != 0x0A || b[2] != 0x82)
      continue;
    std::uint32_t word =
        std::uint32_t{b[4]} << 24 | std::uint32_t{b[5]} << 16 | std::uint32_t{b[6]} << 8 | b[7];
    float value = 0;
    BCDtoFloat(word, &value);
    values.push_back(value);
  }
  return values;
}

class StreamToTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/rudu-stream-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    setenv("STRANDLINE_HOME", home_.c_str(), 1);

    simulator_ = std::make_unique<sim::Simulator>(sim::parseScenario(kUnit, "stream e2e"));
    simulator_->start();
    setenv("STRANDLINE_COM1", simulator_->slavePath().c_str(), 1);

    InitQuorvelCell(Cell);
    InitUserPreferences(UserPrefs);
    Cell.Address = 1;
    Cell.FirmwareVersion = 7.03;
    Cell.UnitSampleRate = 120;
    SetTimerSampleRate();
    InitTestData(::Test, 1, 1, 1, 1, 1);
    SetUserConversionFactors(0);

    ASSERT_EQ(VXMultiChanInitCommunications_ALLVERSIONS(1, 38400), 0);
    DataTimer = NewAsyncTimer(0.005, -1, 1, QuorvelDataReceiveTimer, nullptr);
    ASSERT_GT(DataTimer, 0);
  }
  void TearDown() override {
    if (DataTimer > 0) DiscardAsyncTimer(DataTimer);
    DataTimer = 0;
    VXMultiChanExit_ALLVERSIONS();
    simulator_.reset();
    QuorvelOpMode = OPMODE_OFFLINE;
    unsetenv("STRANDLINE_COM1");
    fs::remove_all(home_);
  }

  std::string home_;
  std::unique_ptr<sim::Simulator> simulator_;
};

TEST_F(StreamToTest, TenSecondsAtOneHundredTwentyAreRecordedWithoutLoss) {
  const int readings = 1200;
  QuorvelOpMode = OPMODE_STREAMING;
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    Cell.Status = STATUS_RUNNING;
  }

  ASSERT_EQ(VXMultiChanStreamDataInFloats_VER601(1, readings), 0);

  // The stream ends by itself after its count; wait until the last reading has been taken.
  const auto deadline = std::chrono::steady_clock::now() + 25s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
    int count;
    {
      CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
      count = ::Test.SampleCount;
    }
    if (count >= readings) break;
  }
  DiscardAsyncTimer(DataTimer);
  DataTimer = 0;

  const std::vector<float> sent = SentReadings(*simulator_);
  EXPECT_EQ(sent.size(), static_cast<size_t>(readings));
  ASSERT_EQ(::Test.SampleCount, static_cast<int>(sent.size()));
  for (size_t i = 0; i < sent.size(); i++)
    ASSERT_EQ(::Test.Samples[SAMPLE_CURRENT][i], static_cast<double>(sent[i])) << "row " << i;
  // A ramp: the peak column follows the reading up.
  EXPECT_EQ(::Test.Samples[SAMPLE_PEAK][sent.size() - 1], ::Test.TestPeak);
  EXPECT_GT(::Test.TestPeak, 500);
}

}  // namespace
