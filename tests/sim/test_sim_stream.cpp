// Streams of readings and raw counts, and the load profiles behind them.
#include "SerialPeer.h"
#include "protocol/Bcd.h"
#include "sim/Simulator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace {

using simtest::hex;
using simtest::SerialPeer;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Both units share one calibration, 1000 counts at no load and 500 more per Lb, and differ only in
// address and sample rate.
const char* kBus = R"({
  "units": [
    {"address": 1, "sampleRate": 120,
     "sensors": [{"type": "load", "calibration": {"type": "two-point", "unit": "Lbs", "ratedLoad": 1000,
                  "points": [{"load": 0, "counts": 1000}, {"load": 1000, "counts": 501000}]}}]},
    {"address": 2, "sampleRate": 30,
     "sensors": [{"type": "load", "calibration": {"type": "two-point", "unit": "Lbs", "ratedLoad": 1000,
                  "points": [{"load": 0, "counts": 1000}, {"load": 1000, "counts": 501000}]}}]}
  ]
})";

// Puts the four data bytes together, high byte first, and decodes them as a decimal number. Each
// byte is widened to 32 bits unsigned before the shift, as a byte of 80 or more moved up by 24
// would not fit a signed int.
float valueOf(const simtest::Bytes& packet) {
  const std::uint32_t word = std::uint32_t{packet[4]} << 24 | std::uint32_t{packet[5]} << 16 |
                             std::uint32_t{packet[6]} << 8 | packet[7];
  float value = 0;
  BCDtoFloat(word, &value);
  return value;
}

// The same byte order as in valueOf(), but read as a signed integer, so FF FF FF FF is -1.
std::int32_t countsOf(const simtest::Bytes& packet) {
  return static_cast<std::int32_t>(std::uint32_t{packet[4]} << 24 | std::uint32_t{packet[5]} << 16 |
                                   std::uint32_t{packet[6]} << 8 | packet[7]);
}

class Stream : public testing::Test {
 protected:
  void SetUp() override {
    sim_ = std::make_unique<sim::Simulator>(sim::parseScenario(kBus, "stream test"));
    sim_->start();
    peer_ = std::make_unique<SerialPeer>(sim_->slavePath());
  }

  // Reads packets until `count` arrived or the time ran out.
  std::vector<simtest::Bytes> packets(std::size_t count,
                                      std::chrono::milliseconds timeout = 2000ms) {
    std::vector<simtest::Bytes> list;
    const auto deadline = Clock::now() + timeout;
    while (list.size() < count && Clock::now() < deadline) {
      // Each read gets only the time that is left, so the whole call keeps to its time-out. A
      // short read is dropped, and the caller learns of missing packets from the size of the list.
      auto bytes = peer_->read(
          8, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
      if (bytes.size() == 8) list.push_back(bytes);
    }
    return list;
  }

  std::unique_ptr<sim::Simulator> sim_;
  std::unique_ptr<SerialPeer> peer_;
};

TEST_F(Stream, RatesHoldOverTwoSeconds) {
  peer_->write(hex("0A 01 82 00 00 00 00 00"));
  peer_->write(hex("0A 02 82 00 00 00 00 00"));
  const auto first = peer_->read(8);
  ASSERT_EQ(first.size(), 8u);
  // The clock starts at the first reading rather than at the request, which keeps the start-up
  // delay out of the measurement. That first packet is entered in the map as already counted.
  const auto start = Clock::now();
  std::map<int, int> counted{{first[1], 1}};
  while (Clock::now() - start < 2s) {
    const auto bytes = peer_->read(8, 100ms);
    // Time-outs and packets of other commands do not count. A unit that has sent nothing gets a
    // fresh entry of 0.
    if (bytes.size() == 8 && bytes[2] == 0x82) ++counted[bytes[1]];
  }
  // Two seconds at 120 and at 30 readings a second, within 4 per cent.
  EXPECT_NEAR(counted[1], 240, 10);
  EXPECT_NEAR(counted[2], 60, 3);
}

TEST_F(Stream, ReadingsFollowTheProfileInTheUnitSet) {
  EXPECT_EQ(peer_->exchange("0A 01 93 00 12 00 00 00"), "0A 01 93 00 00 00 00 00");  // Kg
  // The ramp is in Lbs, the calibration unit, while the stream was just set to Kg. At 120 a second
  // 90 readings take 0.75 s, longer than the 0.5 s ramp, so the last one shows the end value of
  // about 453.592 Kg.
  sim_->setProfile(1, sim::LoadProfile::ramp(0, 1000, 0.5));
  peer_->write(hex("0A 01 82 00 00 00 00 00"));
  const auto readings = packets(90);
  ASSERT_EQ(readings.size(), 90u);
  // Starts below the first reading of the ramp, so that reading passes the rising check as well.
  float previous = -1;
  for (const auto& packet : readings) {
    ASSERT_EQ(hex(packet).substr(0, 11), "0A 01 82 00");
    const float value = valueOf(packet);
    // The small allowance covers rounding in the decimal format.
    EXPECT_GE(value, previous - 1e-3f);
    EXPECT_LE(value, 453.6f);
    previous = value;
  }
  EXPECT_NEAR(previous, 1000 * 0.45359237f, 0.01f);  // the ramp ended at 1000 Lbs
}

TEST_F(Stream, FilterAveragesTheLastReadings) {
  EXPECT_EQ(peer_->exchange("0A 01 97 00 04 00 00 00"), "0A 01 97 00 00 00 00 00");
  peer_->write(hex("0A 01 82 00 00 00 00 00"));
  // Five readings at no load fill the filter's window of four before the step, so the averages
  // after it start from zeros.
  ASSERT_EQ(packets(5).size(), 5u);
  sim_->setLoad(1, 100);
  std::vector<float> values;
  // Some readings may still show 0 from before the step; 20 leave room for these and for the four
  // that reach the full value.
  for (const auto& packet : packets(20)) values.push_back(valueOf(packet));
  // A step from 0 to 100 Lbs passes through the averages of four readings.
  auto seen = [&](float v) {
    return std::any_of(values.begin(), values.end(),
                       [&](float x) { return std::abs(x - v) < 1e-3f; });
  };
  // With one, two and three of the four readings at 100, the averages are 25, 50 and 75.
  EXPECT_TRUE(seen(25.0f));
  EXPECT_TRUE(seen(50.0f));
  EXPECT_TRUE(seen(75.0f));
  EXPECT_NEAR(values.back(), 100.0f, 1e-3f);
}

TEST_F(Stream, StopIsAcknowledgedAndEndsTheStream) {
  peer_->write(hex("0A 01 82 00 00 00 00 00"));
  ASSERT_EQ(packets(10).size(), 10u);
  peer_->write(hex("0A 01 83 00 00 00 00 00"));
  bool acknowledged = false;
  // Readings sent before the stop took effect may arrive ahead of its acknowledgement, so up to 50
  // packets are passed over.
  for (int i = 0; i < 50 && !acknowledged; ++i) {
    const auto packet = peer_->read(8, 200ms);
    ASSERT_EQ(packet.size(), 8u);
    acknowledged = hex(packet) == "0A 01 83 00 00 00 00 00";
  }
  EXPECT_TRUE(acknowledged);
  // At 120 readings a second 200 ms would hold about 24 of them, so silence here means that the
  // stream has ended.
  EXPECT_TRUE(peer_->read(8, 200ms).empty());
}

TEST_F(Stream, CountedCountsStreamStopsByItself) {
  sim_->setLoad(1, 2);
  // The count is a two-byte number in the first data bytes: 00 05.
  peer_->write(hex("0A 01 80 00 00 05 00 00"));  // five readings
  // Asks for one packet more than expected, so a stream that runs on would be noticed. Five
  // readings take about 42 ms, well within the 400 ms.
  const auto readings = packets(6, 400ms);
  ASSERT_EQ(readings.size(), 5u);
  for (const auto& packet : readings) {
    EXPECT_EQ(hex(packet), "0A 01 80 00 00 00 07 D0");  // 1000 + 2 Lbs x 500 counts
    EXPECT_EQ(countsOf(packet), 2000);
  }
}

TEST_F(Stream, NoiseIsRepeatableForASeed) {
  // Builds a new simulator for each call, so every run starts from the same state and only the
  // seed differs. The request asks for 00 14, or 20 readings, which matches the loop below.
  auto countsWithSeed = [](std::uint64_t seed) {
    sim::Simulator sim(sim::parseScenario(kBus, "noise test"));
    sim.setNoise(1, 5.0, seed);
    sim.start();
    SerialPeer peer(sim.slavePath());
    peer.write(hex("0A 01 80 00 00 14 00 00"));
    std::vector<std::int32_t> counts;
    for (int i = 0; i < 20; ++i) counts.push_back(countsOf(peer.read(8)));
    return counts;
  };
  const auto a = countsWithSeed(42);
  EXPECT_EQ(a, countsWithSeed(42));
  EXPECT_NE(a, countsWithSeed(43));
  // Under a steady load without noise all readings would be equal and the spread 0, so this shows
  // that noise really reaches the counts.
  EXPECT_GT(*std::max_element(a.begin(), a.end()) - *std::min_element(a.begin(), a.end()), 100);
}

TEST(LoadProfile, ShapesAndSpecs) {
  struct Case {
    const char* spec;
    double t;
    double load;
  };
  // The repeating ramp at 12.5 s is 2.5 s into its second round, a quarter of the way, so 25. The
  // sine has mean 10, amplitude 5 and period 4, which puts its top of 15 at 1 s and its bottom of
  // 5 at 3 s. The break rises to 500 over 10 s, then drops to 0 or to the remaining load given as
  // a third number.
  const Case cases[] = {
      {"constant:12.5", 3, 12.5},         {"ramp:0:100:10", 2.5, 25}, {"ramp:0:100:10", 20, 100},
      {"ramp:0:100:10:repeat", 12.5, 25}, {"sine:10:5:4", 1, 15},     {"sine:10:5:4", 3, 5},
      {"break:500:10", 5, 250},           {"break:500:10", 10.5, 0},  {"break:500:10:40", 11, 40},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(sim::LoadProfile::parse(c.spec).at(c.t), c.load, 1e-9) << c.spec << " at " << c.t;
  // In turn: a missing duration, a duration of zero, a number that is not one, an unknown shape
  // and a value too many.
  for (const char* bad : {"ramp:0:100", "ramp:0:100:0", "sine:1:2:x", "wobble:3", "break:1:2:3:4"})
    EXPECT_THROW(sim::LoadProfile::parse(bad), std::invalid_argument) << bad;
}

TEST(LoadProfile, CsvTableInterpolatesAndReportsBadLines) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("sim-csv-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto good = (dir / "good.csv").string();
  // The header and the comment line must be skipped, leaving the points 0, 100 and 50 at 0, 2 and
  // 4 s.
  std::ofstream(good) << "seconds,load\n0,0\n# a comment\n2,100\n4,50\n";
  const auto profile = sim::LoadProfile::parse("csv:" + good);
  // Halfway between points gives the mean: 50 at 1 s and 75 at 3 s. Past the end the last load is
  // held; with loop, 5 s wraps round the 4 s table to 1 s and gives 50 again.
  EXPECT_DOUBLE_EQ(profile.at(1), 50);
  EXPECT_DOUBLE_EQ(profile.at(3), 75);
  EXPECT_DOUBLE_EQ(profile.at(9), 50);
  EXPECT_DOUBLE_EQ(sim::LoadProfile::parse("csv:" + good + ":loop").at(5), 50);

  const auto bad = (dir / "bad.csv").string();
  // The fault sits in the second line, and the message must name both the file and that line.
  std::ofstream(bad) << "0,0\n1,x\n";
  try {
    // Bad table contents raise a runtime_error, unlike a malformed spec, which raises
    // invalid_argument; the catch below would not take the latter.
    sim::LoadProfile::parse("csv:" + bad);
    ADD_FAILURE() << "bad CSV accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("bad.csv:2"), std::string::npos) << e.what();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
