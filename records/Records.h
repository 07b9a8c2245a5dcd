// Application records: the unit, its sensors, calibrations, relay rules, the test and the
// user preferences. Records stored whole in files keep this exact field order, widths and
// natural alignment; the compile-time checks at the end pin their byte images.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// Describes the application's state as plain structs nested by value, and fixes at compile time
// the byte positions of those that go into files. A unit record contains its sensor records, and
// each of these contains a setup, a calibration and its relay rules, so a field resized deep
// inside moves whatever follows it in the outer records. The checks at the end turn such a shift
// into a compile error. The relay event, automatic test, sample and test structs have no such
// check, and no format in RecordFiles.h contains them.
static_assert(std::endian::native == std::endian::little, "file images are little-endian");

// Number of rows of the test store; the recorder stops at MAX_TEST_SAMPLES - 1.
constexpr int MAX_TEST_SAMPLES = 110000;
// Columns of the test store, in recording order.
enum TestColumn {
  SAMPLE_CURRENT = 0,
  SAMPLE_PEAK,
  SAMPLE_VALLEY,
  SAMPLE_USER_VALUE,
  SAMPLE_USER_PEAK,
  SAMPLE_USER_VALLEY,
  SAMPLE_TIME,
  // Stays last so that it equals the number of columns, 7. It sizes the first dimension of
  // TestRecord.Samples, so a new column goes above it and adds 110000 doubles, 880000 bytes.
  NUM_SAMPLE_COLUMNS
};

// Part of the configuration file's layout: three records of 584 bytes from offset 72 end at 1824,
// where CellRecord.Setup must start.
constexpr int NUM_SENSORS = 3;      // sensor slots of a unit, index 0..2
constexpr int NUM_RELAYS = 2;       // relays of a unit
constexpr int MAX_CAL_POINTS = 6;   // calibration points of a CalibrationRecord
// Element i multiplies x^(5-i), so the constant term is at index 5. The count also fixes
// UserUnitsBase at offset 312 (264 + 6 * 8).
constexpr int NUM_POLY_COEFFS = 6;  // user-defined unit polynomial, x^5 first

// Sensor type codes (CalibrationRecord.SensorType).
enum SensorTypeCode {
  SENSOR_LOAD = 0,
  SENSOR_EXTENSOMETER = 1,
  SENSOR_PRESSURE = 2,
  SENSOR_LVDT = 3,
  SENSOR_GENERAL = 4,
  SENSOR_TORQUE = 5,
  NUM_SENSOR_TYPES = 6
};

// Calibration type codes (CalibrationRecord.CalType).
enum CalTypeCode {
  CAL_NONE = 0,
  CAL_ONE_POINT_MVV = 1,
  CAL_TWO_POINT = 2,
  // The code is not the number of points: six-point is code 3 with 6 points, and shunt is code 4
  // with 2.
  CAL_SIX_POINT = 3,
  CAL_SHUNT = 4,
  NUM_CAL_TYPES = 5
};

// Unit codes: 0..8 the unit streams in; 100..103 are computed on the PC.
enum UnitCode {
  UNIT_MVV = 0,
  UNIT_LBS = 1,
  UNIT_KG = 2,
  UNIT_IN = 3,
  UNIT_CM = 4,
  UNIT_MM = 5,
  UNIT_PERCENT = 6,
  UNIT_PSI = 7,
  UNIT_NM = 8,
  // One past the last streamed code, and the exclusive limit in IsValidUnitCode. A new streamed
  // unit takes the value 9 and moves this up by one.
  NUM_DEVICE_UNITS = 9,
  UNIT_PSI_STAR = 100,
  UNIT_MPA_STAR = 101,
  UNIT_MPA = 102,
  UNIT_USER = 103
};

// True for a code that has a label: 0..8 and 100..103.
constexpr bool IsValidUnitCode(int code) {
  // Two separate ranges, because the codes between them have no label: 8 and 100 pass, while -1,
  // 9, 99 and 104 fail. A computed unit added after UNIT_USER needs the upper limit moved.
  return (code >= 0 && code < NUM_DEVICE_UNITS) || (code >= UNIT_PSI_STAR && code <= UNIT_USER);
}

// Cell.Status values.
enum CellStatusCode {
  STATUS_NO_UNIT = -1,
  STATUS_FACTORY_ADDRESS = 0,
  STATUS_READING = 1,
  // The values 2 to 4 have no name here, so lying between two named codes does not make a status
  // valid.
  STATUS_IDLE = 5,
  STATUS_READY = 6,
  STATUS_RUNNING = 7,
  STATUS_STOPPED = 8,
  STATUS_SETUP = 9,
  STATUS_EDIT_COMMS = 10
};

// QuorvelOpMode values.
enum OpModeCode {
  OPMODE_OFFLINE = 0,
  OPMODE_CONNECTING = 1,
  OPMODE_CONNECTED = 2,
  OPMODE_CONFIG = 3,
  OPMODE_STREAMING = 4
};

// Alignment leaves gaps after AOutOffset (2 bytes), after Units (5) and at the end (7). These gaps
// are part of the 56-byte image.
struct SensorSetup {
  float AOutPosGain;
  float AOutNegGain;
  int16_t AOutOffset;
  float AOutOffsetVolts;
  float AOutPosFullScale;
  float AOutNegFullScale;
  unsigned char Filter;
  unsigned char Digits;
  unsigned char Units;
  double PerCentBase;
  int DefaultLabelFlag;
  // All five bytes may be text, so bound any read by the array's size; a string function looking
  // for a terminator would run past the field.
  char DisplayLabel[5];
};

// Four padding bytes after Counts bring Mass to offset 24, so consecutive points lie 40 bytes
// apart.
struct CalPoint {
  double Slope;
  double Intercept;
  int Counts;
  double Mass;
  double MVV;
};

// Points takes its full 240 bytes however few points are in use, which keeps AutoIDTag at offset
// 304 for every calibration type.
struct CalibrationRecord {
  unsigned char SensorType;
  unsigned char InputChannel;
  unsigned char CalType;
  unsigned char NumCalPoints;
  char CalDateText[11];
  unsigned char CalMonth;
  unsigned char CalDay;
  uint16_t CalYear;
  unsigned char CalUnit;
  double RatedLoad;
  double ShuntValue;
  int ShuntCounts;
  double CheckShuntValue;
  int CheckShuntCounts;
  int LVDTGain;
  CalPoint Points[MAX_CAL_POINTS];
  unsigned char AutoIDTag[8];
};

// The reset fields do not mirror the order of the change fields: ChangeUnit and ChangeCondition
// precede their values, while ResetCondition and ResetUnit follow ResetTime. Copy one half to the
// other by field, not as a block.
struct LimitRecord {
  int RelayEnabled;
  int NormalSetting;
  int ChangeItem;
  int ChangeUnit;
  int ChangeCondition;
  double ChangeValue;
  double ChangeValueMVV;
  double ChangeTime;
  int AutoReset;
  int ResetItem;
  double ResetValue;
  double ResetValueMVV;
  double ResetTime;
  int ResetCondition;
  int ResetUnit;
  int RelayState;
};

struct SensorRecord {
  int SerialNumber;
  char SerialText[9];
  int SetupLevel;
  SensorSetup Setup;
  CalibrationRecord Calibration;
  LimitRecord Limits[NUM_RELAYS];
};

// With no double inside, this struct aligns to 4 and its 34 used bytes round up to 36. In
// CellRecord it ends at 1860, and 4 padding bytes follow before DACOffsetVolts.
struct CellSetup {
  uint32_t UnitSerialNumber;
  char UnitName[6];
  int AOutMode;
  float AOutVolts;
  int TempCompMode;
  uint16_t TempCompPeriod;
  int AutoIDMode;
  unsigned char AutoIDState;
  unsigned char ActiveSensor;
};

struct CellRecord {
  unsigned char Address;
  unsigned char UnitKind;
  double ReportedVersion;
  double FirmwareVersion;
  int Status;
  unsigned char OperationMode;
  int UnitSampleRate;
  // Fills bytes 36 to 39. Without it BoardCalibrated and BoardCalTemperature would move down by
  // four, while alignment would still put FullScaleMVV at 48.
  int ReservedAfterSampleRate;  // unused; keeps the file image's offsets
  int BoardCalibrated;
  float BoardCalTemperature;
  double FullScaleMVV;
  int AnalogGain;
  unsigned char OffsetRegisters[3];
  unsigned char GainRegisters[3];
  SensorRecord Sensor[NUM_SENSORS];
  CellSetup Setup;
  double DACOffsetVolts;
  double DACPosGainVolts;
  double DACNegGainVolts;
  int16_t DACOffset;
  double DACPosGain;
  double DACNegGain;
};

struct UserPrefsRecord {
  char DefaultPath[260];
  int UserUnitsEnabled;
  double UserCoeff[NUM_POLY_COEFFS];
  unsigned char UserUnitsBase;
  char UserUnitsName[7];
};

// Run-time state of one relay rule during a test.
struct RelayEventRecord {
  double ChangeReading;
  double ResetReading;
  double ChangeUserReading;
  double ResetUserReading;
  double ChangeFactor;
  double ResetFactor;
  unsigned char Changed;
  unsigned char TimeChanged;
  unsigned char TimeReset;
  double ChangedAt;
  double ValueAtChange;
  double UserValueAtChange;
  double ResetAt;
  double ValueAtReset;
  double UserValueAtReset;
  double ChangeClock;
  double ResetClock;
};

struct AutoTestSettings {
  int AutoStartEnabled;
  int StartItem;
  int AutoStartCondition;
  double AutoStartValue;
  double AutoStartTime;
  double AutoStartReserved;
  int AutoStopEnabled;
  int StopItem;
  int AutoStopCondition;
  double AutoStopValue;
  double AutoStopTime;
  double AutoStopReserved;
};

struct SampleInfoRecord {
  int SampleShape;
  double Width;          // width or outer diameter as entered
  double Thickness;      // thickness or inner diameter as entered
  double Area;           // area as shown, in AreaUnit
  double WidthBase;      // inches
  double ThicknessBase;  // inches
  double SampleArea;     // square inches
  // Goes stale when SampleArea changes, so update both together. An area of 0.5 gives 2, which
  // turns 100 lbs into 200 psi; a zero area has no finite factor.
  double PSIFactor;      // 1 / SampleArea
  int WidthUnit;
  int ThicknessUnit;
  int AreaUnit;
  double WidthToBase;
  double ThicknessToBase;
  double AreaToBase;
  double BaseToWidth;
  double BaseToThickness;
  double BaseToArea;
  int SampleReserved;
};

// Takes more than 6 MB, nearly all of it Samples, so keep it off the stack and pass it by
// reference.
struct TestRecord {
  int SensorTypeCode;
  int AutoTestState;
  int StartSource;
  int StopSource;
  char TestDate[12];
  char TestTime[10];
  unsigned char Units;
  double TestPeak;
  double TestUserPeak;
  double TestValley;
  double TestUserValley;
  int SampleCount;
  RelayEventRecord RelayEvents[NUM_RELAYS];
  AutoTestSettings AutoTest;
  // Column first, then row: one column is contiguous, and a single sample is spread over seven
  // places with the same second index.
  double Samples[NUM_SAMPLE_COLUMNS][MAX_TEST_SAMPLES];
  double Coeff[NUM_POLY_COEFFS];
  double YUnitConvertFactor;
  SampleInfoRecord SampleInfo;
  char TestTitle[260];
};

// ---- file images -----------------------------------------------------------------------------
#define RUDU_AT(T, f, off) static_assert(offsetof(T, f) == (off), #T "." #f " offset")

// The size check catches what offsets miss, such as a field added after the last one.
static_assert(sizeof(SensorSetup) == 56);
RUDU_AT(SensorSetup, AOutPosGain, 0);
RUDU_AT(SensorSetup, AOutNegGain, 4);
RUDU_AT(SensorSetup, AOutOffset, 8);
RUDU_AT(SensorSetup, AOutOffsetVolts, 12);
RUDU_AT(SensorSetup, AOutPosFullScale, 16);
RUDU_AT(SensorSetup, AOutNegFullScale, 20);
RUDU_AT(SensorSetup, Filter, 24);
RUDU_AT(SensorSetup, Digits, 25);
RUDU_AT(SensorSetup, Units, 26);
RUDU_AT(SensorSetup, PerCentBase, 32);
RUDU_AT(SensorSetup, DefaultLabelFlag, 40);
RUDU_AT(SensorSetup, DisplayLabel, 44);

static_assert(sizeof(CalPoint) == 40);
RUDU_AT(CalPoint, Slope, 0);
RUDU_AT(CalPoint, Intercept, 8);
RUDU_AT(CalPoint, Counts, 16);
RUDU_AT(CalPoint, Mass, 24);
RUDU_AT(CalPoint, MVV, 32);

static_assert(sizeof(CalibrationRecord) == 312);
RUDU_AT(CalibrationRecord, SensorType, 0);
RUDU_AT(CalibrationRecord, InputChannel, 1);
RUDU_AT(CalibrationRecord, CalType, 2);
RUDU_AT(CalibrationRecord, NumCalPoints, 3);
RUDU_AT(CalibrationRecord, CalDateText, 4);
RUDU_AT(CalibrationRecord, CalMonth, 15);
RUDU_AT(CalibrationRecord, CalDay, 16);
RUDU_AT(CalibrationRecord, CalYear, 18);
RUDU_AT(CalibrationRecord, CalUnit, 20);
RUDU_AT(CalibrationRecord, RatedLoad, 24);
RUDU_AT(CalibrationRecord, ShuntValue, 32);
RUDU_AT(CalibrationRecord, ShuntCounts, 40);
RUDU_AT(CalibrationRecord, CheckShuntValue, 48);
RUDU_AT(CalibrationRecord, CheckShuntCounts, 56);
RUDU_AT(CalibrationRecord, LVDTGain, 60);
RUDU_AT(CalibrationRecord, Points, 64);
RUDU_AT(CalibrationRecord, AutoIDTag, 304);

static_assert(sizeof(LimitRecord) == 96);
RUDU_AT(LimitRecord, RelayEnabled, 0);
RUDU_AT(LimitRecord, NormalSetting, 4);
RUDU_AT(LimitRecord, ChangeItem, 8);
RUDU_AT(LimitRecord, ChangeUnit, 12);
RUDU_AT(LimitRecord, ChangeCondition, 16);
RUDU_AT(LimitRecord, ChangeValue, 24);
RUDU_AT(LimitRecord, ChangeValueMVV, 32);
RUDU_AT(LimitRecord, ChangeTime, 40);
RUDU_AT(LimitRecord, AutoReset, 48);
RUDU_AT(LimitRecord, ResetItem, 52);
RUDU_AT(LimitRecord, ResetValue, 56);
RUDU_AT(LimitRecord, ResetValueMVV, 64);
RUDU_AT(LimitRecord, ResetTime, 72);
RUDU_AT(LimitRecord, ResetCondition, 80);
RUDU_AT(LimitRecord, ResetUnit, 84);
RUDU_AT(LimitRecord, RelayState, 88);

static_assert(sizeof(SensorRecord) == 584);
RUDU_AT(SensorRecord, SerialNumber, 0);
RUDU_AT(SensorRecord, SerialText, 4);
RUDU_AT(SensorRecord, SetupLevel, 16);
RUDU_AT(SensorRecord, Setup, 24);
RUDU_AT(SensorRecord, Calibration, 80);
RUDU_AT(SensorRecord, Limits, 392);
// The second relay rule starts here: 392 + 96.
static_assert(offsetof(SensorRecord, Limits) + sizeof(LimitRecord) == 488);

static_assert(sizeof(CellSetup) == 36);
RUDU_AT(CellSetup, UnitSerialNumber, 0);
RUDU_AT(CellSetup, UnitName, 4);
RUDU_AT(CellSetup, AOutMode, 12);
RUDU_AT(CellSetup, AOutVolts, 16);
RUDU_AT(CellSetup, TempCompMode, 20);
RUDU_AT(CellSetup, TempCompPeriod, 24);
RUDU_AT(CellSetup, AutoIDMode, 28);
RUDU_AT(CellSetup, AutoIDState, 32);
RUDU_AT(CellSetup, ActiveSensor, 33);

static_assert(sizeof(CellRecord) == 1912);
RUDU_AT(CellRecord, Address, 0);
RUDU_AT(CellRecord, UnitKind, 1);
RUDU_AT(CellRecord, ReportedVersion, 8);
RUDU_AT(CellRecord, FirmwareVersion, 16);
RUDU_AT(CellRecord, Status, 24);
RUDU_AT(CellRecord, OperationMode, 28);
RUDU_AT(CellRecord, UnitSampleRate, 32);
RUDU_AT(CellRecord, BoardCalibrated, 40);
RUDU_AT(CellRecord, BoardCalTemperature, 44);
RUDU_AT(CellRecord, FullScaleMVV, 48);
RUDU_AT(CellRecord, AnalogGain, 56);
RUDU_AT(CellRecord, OffsetRegisters, 60);
RUDU_AT(CellRecord, GainRegisters, 63);
RUDU_AT(CellRecord, Sensor, 72);
// The third sensor starts here: 72 + 2 * 584.
static_assert(offsetof(CellRecord, Sensor) + 2 * sizeof(SensorRecord) == 1240);
RUDU_AT(CellRecord, Setup, 1824);
RUDU_AT(CellRecord, DACOffsetVolts, 1864);
RUDU_AT(CellRecord, DACPosGainVolts, 1872);
RUDU_AT(CellRecord, DACNegGainVolts, 1880);
RUDU_AT(CellRecord, DACOffset, 1888);
RUDU_AT(CellRecord, DACPosGain, 1896);
RUDU_AT(CellRecord, DACNegGain, 1904);

static_assert(sizeof(UserPrefsRecord) == 320);
RUDU_AT(UserPrefsRecord, DefaultPath, 0);
RUDU_AT(UserPrefsRecord, UserUnitsEnabled, 260);
RUDU_AT(UserPrefsRecord, UserCoeff, 264);
RUDU_AT(UserPrefsRecord, UserUnitsBase, 312);
RUDU_AT(UserPrefsRecord, UserUnitsName, 313);

#undef RUDU_AT
