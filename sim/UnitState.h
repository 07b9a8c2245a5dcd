// What a unit stores: its identity, unit-wide settings, board calibration, and three sensor
// slots with calibration, output setup and identification tag. Plain data, guarded by
// whoever owns the Unit (in a Simulator, its mutex). Unit codes are those of UnitCodes.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace sim {

enum class UnitKind : std::uint8_t { StrainGauge = 0, Lvdt = 1 };

// Firmware feature thresholds, half a hundredth below the versions they name.
inline constexpr double kFirmware601 = 6.005;
inline constexpr double kFirmware700 = 6.995;
inline constexpr double kFirmware701 = 7.005;
inline constexpr double kFirmware703 = 7.025;

// Operation modes reported by command 0xC0.
inline constexpr std::uint8_t kModeBoardCalibration = 0xCE;

// Calibration types; the calibration-mode byte of command 0xC1 selects one of them.
enum CalType : std::uint8_t {
  kCalNone = 0,
  kCalMvv = 1,
  kCalTwoPoint = 2,
  kCalSixPoint = 3,
  kCalShunt = 4
};

// One calibration point, with the line of the segment that starts at it:
// value = slope * counts + intercept (two-point, mV/V and shunt use point 0's line).
struct CalPoint {
  float slope = 0;
  float intercept = 0;
  std::int32_t counts = 0;
  float mass = 0;  // the load at the point
};

struct SensorCalibration {
  std::uint8_t calType = kCalNone;
  std::uint8_t sensorType = 0;  // 0 load, 1 extension, 2 pressure, 3 LVDT, 4 general, 5 torque
  std::uint8_t calUnit = 1;     // unit code the calibration is made in
  float ratedLoad = 0;
  float shuntValue = 0;
  float mvv = 0;  // sensor output at the calibration value, one-point mV/V calibration
  std::uint8_t month = 1;
  std::uint8_t day = 1;
  std::uint16_t year = 2004;
  std::array<CalPoint, 6> points{};
  std::uint8_t channelByte = 0x45;  // as written with 0xDB
  std::uint8_t lvdtGain = 2;
  std::uint32_t serialNumber = 0;    // firmware below 7.01
  std::array<char, 8> serialText{};  // firmware 7.01 and later
};

struct SensorSetup {
  std::uint8_t units = 1;   // output unit code
  std::uint8_t digits = 0;  // digits after the point
  std::uint8_t filter = 0;  // readings averaged, 0..128 (0 and 1: none)
  float perCentBase = 1;    // the value that reads 100 %
  float aoutPosGain = 1;
  float aoutNegGain = 1;
  std::uint16_t aoutOffset = 0;
  std::uint8_t defaultLabelFlag = 0;
  std::array<char, 4> displayLabel{};
};

// The physical sensor behind a slot: raw counts = zeroCounts + load * countsPerUnit.
struct SensorModel {
  double zeroCounts = 0;
  double countsPerUnit = 100;
  double shuntLoad = 0;  // load the shunt resistor simulates
};

struct SensorSlot {
  SensorCalibration calibration;
  SensorSetup setup;
  std::array<std::uint8_t, 8> tag{};  // identification tag: half 1 in 0..3, half 2 in 4..7
  SensorModel model;
};

// Unit-wide settings (what the unit backs up as "unit setup").
struct UnitSettings {
  std::uint32_t serialNumber = 0;
  std::array<char, 5> name{};  // not terminated when all 5 are used
  std::uint8_t aoutMode = 0;
  float aoutVolts = 0;
  std::uint8_t tempCompMode = 0;
  std::uint16_t tempCompPeriod = 3600;
  std::uint8_t autoIdMode = 0;
  std::uint8_t activeSensor = 0;  // 0..2
};

struct BoardCalibration {
  float temperature = 23.5f;  // exactly 90.0: never calibrated
  float fullScaleMvv = 3.0f;
  std::uint8_t analogGain = 0;
  std::uint8_t sampleRate = 120;  // samples per second: 30, 60, 120
  std::array<std::uint8_t, 3> offsetRegisters{0x80, 0x00, 0x00};
  std::array<std::uint8_t, 3> gainRegisters{0x55, 0x55, 0x50};
};

inline constexpr float kNeverCalibratedTemperature = 90.0f;

// Analog-output calibration (commands 0x58..0x5D) and maintenance values.
struct FactoryData {
  // Analog-output calibration in effect: what drives the output and what 0x58/0x5A/0x5C read.
  float dacPosGain = 1;
  float dacNegGain = 1;
  std::uint16_t dacOffset = 0;
  // The analog-output calibration the unit keeps: a write with a non-zero selector (the save
  // flag) stores it here as well; a power cycle brings it back into effect.
  float savedDacPosGain = 1;
  float savedDacNegGain = 1;
  std::uint16_t savedDacOffset = 0;
  float calTemperature = 23.5f;
  float tempCompSlope = 0;
  float tempCompIntercept = 0;
  std::uint8_t tempCompAveDuration = 10;
  std::uint8_t tambletMode = 0;
  float displayValue = 0;
  std::array<std::uint8_t, 2> led{};
  std::uint32_t aclkRegister = 0;
  std::uint32_t adconRegisters = 0;
};

struct UnitState {
  std::uint8_t address = 1;
  double firmware = 7.03;  // effective version; LVDT units report it minus 4.0
  UnitKind kind = UnitKind::StrainGauge;
  UnitSettings settings;
  BoardCalibration board;
  FactoryData factory;
  std::array<SensorSlot, 3> sensors{};
  std::array<std::uint8_t, 2> relays{};  // relays 1 and 2, 0 off
  std::uint8_t tareMode = 0;
  bool tempCompSuspended = false;  // true: no reading is left out for compensation (0xBD)
  bool shuntClosed = false;
  std::uint8_t autoIdState = 0;               // 1 when automatic identification matched a slot
  std::array<std::uint8_t, 8> attachedTag{};  // tag of the sensor plugged in; zero: none

  // Modes: calibration mode 0xC1..0xC4 (0 when not calibrating), board-calibration mode.
  std::uint8_t calibrationMode = 0;
  bool boardCalibrationMode = false;
  SensorCalibration pendingCalibration;  // edited while in calibration mode

  // Backup store (commands 0xF1 / 0xF3).
  std::array<std::optional<SensorSlot>, 3> backupSensors{};
  std::optional<UnitSettings> backupSettings;

  // The slot of settings.activeSensor (taken modulo 3, so never out of range).
  SensorSlot& activeSlot() { return sensors[settings.activeSensor % 3]; }
  const SensorSlot& activeSlot() const { return sensors[settings.activeSensor % 3]; }
};

}  // namespace sim
