// The configuration services against the unit simulator: units built for the tests, and helpers
// that read the simulator's packet log.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/Headless.h"
#include "records/Globals.h"
#include "sim/Simulator.h"
#include "tests/support/SimFixture.h"

namespace config_test {

inline constexpr int kPort = 9;

// A strain-gauge or LVDT unit with three sensors: slot 1 six-point in Kg (load, or LVDT on an
// LVDT unit), slot 2 two-point in mm (extension), slot 3 uncalibrated. Slot 2 is active.
inline sim::Unit ThreeSensorUnit(std::uint8_t address, double firmware,
                                 sim::UnitKind kind = sim::UnitKind::StrainGauge) {
  sim::UnitState s;
  s.address = address;
  s.firmware = firmware;
  s.kind = kind;
  s.settings.serialNumber = 204800 + address;
  s.settings.name = {'B', 'E', 'N', 'C', static_cast<char>('0' + address % 10)};
  s.settings.aoutMode = 1;
  s.settings.aoutVolts = 2.5f;
  s.settings.tempCompMode = 1;
  s.settings.tempCompPeriod = 1800;
  s.settings.autoIdMode = 0;
  s.settings.activeSensor = 1;
  s.board.temperature = 24.25f;
  s.board.fullScaleMvv = 3.125f;
  s.board.analogGain = 1;
  s.board.sampleRate = 60;
  s.board.offsetRegisters = {0x81, 0x02, 0x03};
  s.board.gainRegisters = {0x54, 0x32, 0x10};
  s.factory.dacPosGain = 1.0625f;
  s.factory.dacNegGain = 0.9375f;
  s.factory.dacOffset = 37;
  s.relays = {1, 0};

  sim::SensorSlot& six = s.sensors[0];
  six.calibration.calType = sim::kCalSixPoint;
  six.calibration.sensorType = kind == sim::UnitKind::Lvdt ? 3 : 0;
  six.calibration.calUnit = 2;  // Kg
  six.calibration.ratedLoad = 500;
  six.calibration.shuntValue = 250.5f;
  six.calibration.lvdtGain = 3;
  six.calibration.month = 9;
  six.calibration.day = 18;
  six.calibration.year = 2025;
  six.calibration.channelByte = kind == sim::UnitKind::Lvdt ? 0x28 : 0x23;  // channel 1
  six.calibration.serialNumber = 1234567;
  six.calibration.serialText = {'A', 'B', '1', '2', 'C', 'D', '3', '4'};
  for (int p = 0; p < 6; ++p) {
    six.calibration.points[p].mass = 100.0f * p;
    six.calibration.points[p].counts = 1000 + 20000 * p;
  }
  for (int k = 0; k < 5; ++k) {
    six.calibration.points[k].slope = 0.0048828125f * (1 + k);  // exact in six digits
    six.calibration.points[k].intercept = -4.875f - k;
  }
  six.setup = {.units = 2,
               .digits = 2,
               .filter = 8,
               .perCentBase = 500.0f,
               .aoutPosGain = 1.5f,
               .aoutNegGain = 0.5f,
               .aoutOffset = 1000,
               .defaultLabelFlag = 0,
               .displayLabel = {'L', 'O', 'A', 'D'}};
  six.tag = {1, 2, 3, 4, 5, 6, 7, 8};

  sim::SensorSlot& two = s.sensors[1];
  two.calibration.calType = sim::kCalTwoPoint;
  two.calibration.sensorType = 1;
  two.calibration.calUnit = 5;  // mm
  two.calibration.ratedLoad = 25;
  two.calibration.shuntValue = 12.5f;
  two.calibration.month = 2;
  two.calibration.day = 29;
  two.calibration.year = 2024;
  two.calibration.channelByte = kind == sim::UnitKind::Lvdt ? 0x48 : 0x45;  // channel 0
  two.calibration.serialNumber = 42;
  two.calibration.serialText = {'E', 'X', '0', '0', '0', '0', '4', '2'};
  two.calibration.points[0] = {0.00125f, -1.25f, 500, 0.0f};
  two.calibration.points[1] = {0, 0, 20500, 25.0f};
  two.setup = {.units = 5,
               .digits = 3,
               .filter = 0,
               .perCentBase = 25.0f,
               .aoutPosGain = 1.0f,
               .aoutNegGain = 1.0f,
               .aoutOffset = 0xF800,  // -2048
               .defaultLabelFlag = 1,
               .displayLabel = {'E', 'X', 'T', 'N'}};
  two.tag = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

  sim::SensorSlot& none = s.sensors[2];
  none.calibration.calType = sim::kCalNone;
  none.setup.units = 0;
  return sim::Unit(s);
}

// The value a float has after a trip through the unit's number format.
inline double OnWire(float value) {
  return sim::fromBcd(sim::toBcd(value));
}

// Requests a unit received, in order, as "CC" or "CC.SS" (command, selector when not 0).
inline std::vector<std::string> Requests(sim::Simulator& simulator, std::uint8_t address) {
  std::vector<std::string> out;
  for (const sim::LogEntry& e : simulator.log().snapshot()) {
    if (e.direction != sim::Direction::Received || e.bytes.size() != 8 || e.bytes[1] != address)
      continue;
    char text[8];
    if (e.bytes[3] == 0)
      std::snprintf(text, sizeof text, "%02X", e.bytes[2]);
    else
      std::snprintf(text, sizeof text, "%02X.%X", e.bytes[2], e.bytes[3]);
    out.push_back(text);
  }
  return out;
}

// The request packets with a given command code a unit received.
inline std::vector<std::vector<std::uint8_t>> RequestsWithCode(sim::Simulator& simulator,
                                                               std::uint8_t address,
                                                               std::uint8_t code) {
  std::vector<std::vector<std::uint8_t>> out;
  for (const sim::LogEntry& e : simulator.log().snapshot())
    if (e.direction == sim::Direction::Received && e.bytes.size() == 8 && e.bytes[1] == address &&
        e.bytes[2] == code)
      out.push_back(e.bytes);
  return out;
}

// Replies a unit sent with a given command code.
inline std::vector<std::vector<std::uint8_t>> RepliesWithCode(sim::Simulator& simulator,
                                                              std::uint8_t code) {
  std::vector<std::vector<std::uint8_t>> out;
  for (const sim::LogEntry& e : simulator.log().snapshot())
    if (e.direction == sim::Direction::Sent && e.bytes.size() == 8 && e.bytes[2] == code)
      out.push_back(e.bytes);
  return out;
}

// The device stack (tests/support/SimFixture.h) on the given units, with the data receive
// timer in the configuration exchange; Cell addresses the first unit.
class ConfigServicesTest : public ::testing::Test {
 protected:
  void StartWith(std::vector<sim::Unit> units) {
    rudu::test::SimStackOptions options;
    options.scenario.units = std::move(units);
    options.port = kPort;
    stack_ = std::make_unique<rudu::test::SimStack>(std::move(options));
    ASSERT_EQ(stack_->error(), "");
    sim_ = &stack_->simulator();
    SetupCellStatus = 0;
    ChangingTempCompensationReadings = 0;
    ActiveCalSensor = 0;
    QuorvelOpMode = OPMODE_CONFIG;
    sim_->log().clear();
  }

  void TearDown() override { stack_.reset(); }

  // Stops (false) or restarts (true) the data receive timer: replies are still decoded by the
  // receive handler, but nothing takes them into Cell or PLMAckCommand.
  void SetDataTimerEnabled(bool enabled) { stack_->setDataTimerEnabled(enabled); }

  sim::UnitState UnitState(std::uint8_t address) {
    return sim_->withUnit(address, [](sim::Unit& u) { return u.state(); });
  }

  // Title and text of the popups shown so far.
  static std::vector<std::string> PopupTitles() {
    std::vector<std::string> titles;
    for (const auto& p : rudu::headless::PopupLog()) titles.push_back(p.title + ": " + p.text);
    return titles;
  }

  std::unique_ptr<rudu::test::SimStack> stack_;
  sim::Simulator* sim_ = nullptr;
};

}  // namespace config_test
