// The data receive timer: replies are put into the receive handler's one-slot buffer, as the
// handler does, and one tick of the timer takes them.
#include <gtest/gtest.h>

#include <cstring>

#include "Strandline.h"
#include "measure/DisplayTimer.h"
#include "measure/Timers.h"
#include "measure/UnitFunctions.h"
#include "platform/CriticalSection.h"
#include "platform/Headless.h"
#include "platform/UiConstants.h"
#include "platform/UserInterface.h"
#include "protocol/ReceiveHandler.h"
#include "protocol/SerialLink.h"
#include "records/Globals.h"
#include "records/Init.h"

namespace {

// Value-initialising the struct zeroes the fields a test does not set, so a reply carries just its
// command, its selector and what the test fills in afterwards.
IncomingData Reply(int command, int selector = 0) {
  IncomingData in{};
  in.PacketCommand = static_cast<unsigned char>(command);
  in.PacketSelector = static_cast<unsigned char>(selector);
  return in;
}

// The value travels as a float, so the tests use small whole numbers, which a float holds exactly
// and EXPECT_EQ can compare.
IncomingData Reading(float value) {
  IncomingData in = Reply(0x82);
  in.StreamValue = value;
  return in;
}

// One tick of the data receive timer with `in` waiting in the incoming queue.
void Tick(const IncomingData& in) {
  // The slot is emptied first so that a reply left over from an earlier tick cannot be the one the
  // timer takes.
  VXMultiChanClearIncoming();
  VXMultiChanOfferIncoming(&in);
  QuorvelDataReceiveTimer(0, 0, EVENT_TIMER_TICK, nullptr, 0, 0);
}

class DataReceiveTimerTest : public ::testing::Test {
 protected:
  // The timer works on global records and flags, so each of them has to be put back here or one
  // test would see what another left. The sample rate must be set before SetTimerSampleRate, which
  // derives the time between readings from it: 60 gives 1/60 second. The status starts at ready,
  // and the tests that want rows stored switch it to running themselves.
  void SetUp() override {
    InitQuorvelCell(Cell);
    InitUserPreferences(UserPrefs);
    Cell.Sensor[0].Setup.Units = UNIT_LBS;
    InitTestData(::Test, 1, 1, 1, 1, 1);
    SetUserConversionFactors(0);
    QuorvelOpMode = OPMODE_STREAMING;
    Cell.Status = STATUS_READY;
    Cell.UnitSampleRate = 60;
    SetTimerSampleRate();
    PLMAckCommand = 0;
    DataReceived = 0;
    NoRoomForMoreData = 0;
    AutoTestStatusChanged = 0;
    SlopeNumber = 0;
    InterceptNumber = 0;
    MassNumber = 0;
    CountArrayIndex = 0;
  }
};

// The starred units take the area into account and the plain one does not. A reading of 100 with a
// factor of 0.25 gives 25 PSI*, then 25 * 0.006894757 in MPa*, while plain MPa is 100 *
// 0.006894757 with the area left out.
TEST_F(DataReceiveTimerTest, AreaUnitsAreScaledOnThePc) {
  ::Test.SampleInfo.SampleArea = 4;
  ::Test.SampleInfo.PSIFactor = 0.25;

  ::Test.Units = UNIT_PSI_STAR;
  Tick(Reading(100));
  EXPECT_EQ(CurrentValue, 25);

  ::Test.Units = UNIT_MPA_STAR;
  Tick(Reading(100));
  EXPECT_EQ(CurrentValue, 25 * 0.006894757);

  ::Test.Units = UNIT_MPA;
  Tick(Reading(100));
  EXPECT_EQ(CurrentValue, 100 * 0.006894757);

  // The user-defined unit on an MPa* base scales the same way.
  ::Test.Units = UNIT_USER;
  UserPrefs.UserUnitsBase = UNIT_MPA_STAR;
  Tick(Reading(100));
  EXPECT_EQ(CurrentValue, 25 * 0.006894757);
  // Four ticks have gone by and the value is still 1, so this is a flag and not a count of
  // readings.
  EXPECT_EQ(DataReceived, 1);
}

// The user-defined unit keeps a peak and valley apart from those of the test unit. With 2x + 1 the
// readings 10 and -3 become 21 and -5, which move the user pair and leave Peak and Valley at 0.
// After the switch to Lbs, 12 moves Peak and the user peak stays at 21.
TEST_F(DataReceiveTimerTest, UserDefinedUnitMovesOnlyItsOwnPeakAndValley) {
  UserPrefs.UserUnitsBase = UNIT_LBS;
  const double coeff[6] = {0, 0, 0, 0, 2, 1};  // 2x + 1
  std::memcpy(UserPrefs.UserCoeff, coeff, sizeof coeff);
  ::Test.Units = UNIT_USER;
  // This call comes after the coefficients and the test unit are set, because it copies the former
  // into ::Test and works out the conversion factor from the latter.
  SetUserConversionFactors(1);

  Tick(Reading(10));
  Tick(Reading(-3));
  EXPECT_EQ(ConvertedTestVal, -5);
  EXPECT_EQ(UserDefinedUnitPeak, 21);
  EXPECT_EQ(UserDefinedUnitValley, -5);
  EXPECT_EQ(Peak, 0);
  EXPECT_EQ(Valley, 0);

  ::Test.Units = UNIT_LBS;
  // The factor depends on the test unit, so it has to be worked out again after the unit changes.
  SetUserConversionFactors(1);
  Tick(Reading(12));
  EXPECT_EQ(Peak, 12);
  EXPECT_EQ(UserDefinedUnitPeak, 21);
}

// Per cent has no pure factor to Lbs, so the factor is 0. The reading of 40 becomes 0 before the
// polynomial, and the stored user value is the constant term, 7.
TEST_F(DataReceiveTimerTest, PerCentTestWithLbsBasedUserUnitRecordsF) {
  UserPrefs.UserUnitsBase = UNIT_LBS;
  const double coeff[6] = {0, 0, 0, 0, 2, 7};
  std::memcpy(UserPrefs.UserCoeff, coeff, sizeof coeff);
  ::Test.Units = UNIT_PERCENT;
  SetUserConversionFactors(1);
  Cell.Status = STATUS_RUNNING;
  Tick(Reading(40));
  EXPECT_EQ(::Test.Samples[SAMPLE_USER_VALUE][0], 7);
}

// Times are multiples of 1/60 held as a float and then widened to double, which is why row 1
// expects 0.01666666753590107 and not the closer double 0.016666666666666666. Computing the
// interval in double would break these exact comparisons.
TEST_F(DataReceiveTimerTest, TimeColumnAtSixtyReadingsASecond) {
  Cell.Status = STATUS_RUNNING;
  for (int i = 0; i < 4; i++) Tick(Reading(1.0f + i));
  ASSERT_EQ(::Test.SampleCount, 4);
  EXPECT_EQ(::Test.Samples[SAMPLE_TIME][0], 0);
  EXPECT_EQ(::Test.Samples[SAMPLE_TIME][1], 0.01666666753590107);
  EXPECT_EQ(::Test.Samples[SAMPLE_TIME][2], 0.03333333507180214);
  EXPECT_EQ(::Test.Samples[SAMPLE_CURRENT][3], 4);
  EXPECT_EQ(::Test.Samples[SAMPLE_PEAK][3], 4);
  EXPECT_EQ(::Test.RelayEvents[1].ResetClock, ::Test.Samples[SAMPLE_TIME][3]);
  // LastTime runs one interval ahead of the newest row, here row 3.
  EXPECT_EQ(LastTime, ::Test.Samples[SAMPLE_TIME][3] + static_cast<double>(1.0f / 60.0f));
}

// The sample count is set close to the limit by hand, so two ticks are enough to reach it. It goes
// from 109997 to 109998, where the test still runs, and then to 109999, where the test stops and
// the store is flagged as full.
TEST_F(DataReceiveTimerTest, StoreFullStopsTheTestOneRowShort) {
  Cell.Status = STATUS_RUNNING;
  ::Test.AutoTestState = 1;
  ::Test.SampleCount = MAX_TEST_SAMPLES - 3;
  Tick(Reading(5));
  EXPECT_EQ(Cell.Status, STATUS_RUNNING);
  Tick(Reading(6));  // the 109999th sample
  EXPECT_EQ(::Test.SampleCount, MAX_TEST_SAMPLES - 1);
  EXPECT_EQ(Cell.Status, STATUS_STOPPED);
  EXPECT_EQ(::Test.AutoTestState, 2);
  EXPECT_EQ(NoRoomForMoreData, 1);

  // Even a status forced back to running never writes the last row.
  Cell.Status = STATUS_RUNNING;
  Tick(Reading(7));
  EXPECT_EQ(::Test.SampleCount, MAX_TEST_SAMPLES - 1);
  // The row at index 109999 has to be zero in every column, which shows that the extra tick wrote
  // nothing there.
  for (int col = 0; col < NUM_SAMPLE_COLUMNS; col++)
    EXPECT_EQ(::Test.Samples[col][MAX_TEST_SAMPLES - 1], 0) << col;
}

// Sensor numbers count from 1 in the reply and from 0 in the record, so 3 is stored as 2. While
// streaming, the reply is published through PLMAckCommand but the active sensor does not change.
TEST_F(DataReceiveTimerTest, ActiveSensorReplyByMode) {
  QuorvelOpMode = OPMODE_CONNECTED;
  IncomingData in = Reply(0x32);
  in.DataByte = 3;
  Tick(in);
  EXPECT_EQ(Cell.Setup.ActiveSensor, 2);
  EXPECT_EQ(PLMAckCommand, 0x32);

  QuorvelOpMode = OPMODE_STREAMING;
  // Cleared so that the check below sees the second reply and not the value left by the first.
  PLMAckCommand = 0;
  in.DataByte = 1;
  Tick(in);
  EXPECT_EQ(Cell.Setup.ActiveSensor, 2);
  EXPECT_EQ(PLMAckCommand, 0x32);
}

// The firmware version is the reported one plus 4: the float 3.01 widens to about 3.00999999,
// giving 7.00999999. The reported number is also kept unchanged in ReportedVersion.
TEST_F(DataReceiveTimerTest, VersionOfAnLvdtUnit) {
  QuorvelOpMode = OPMODE_OFFLINE;  // decoded in every mode
  IncomingData in = Reply(0x70, 1);
  in.DataValue = 3.01f;
  Tick(in);
  EXPECT_EQ(Cell.FirmwareVersion, 7.009999990463257);
  EXPECT_EQ(Cell.UnitKind, 1);
  EXPECT_EQ(Cell.ReportedVersion, static_cast<double>(3.01f));
}

// The setup mode matters here: in streaming mode a sensor number is not stored anyway, so a
// refusal would prove nothing. Numbers 0 and 4 lie just outside the accepted range, and 255 is the
// largest a byte can hold.
TEST_F(DataReceiveTimerTest, OutOfRangeIndicesAreNotStoredButPublished) {
  QuorvelOpMode = OPMODE_CONFIG;
  Cell.Setup.ActiveSensor = 1;
  for (int number : {0, 4, 255}) {
    IncomingData in = Reply(0x32);
    in.DataByte = static_cast<unsigned char>(number);
    PLMAckCommand = 0;
    Tick(in);
    EXPECT_EQ(Cell.Setup.ActiveSensor, 1) << number;
    EXPECT_EQ(PLMAckCommand, 0x32);
  }

  // Sensor 1 is the active one, so its calibration is where these replies would land. The byte
  // comparison below covers the whole record, not just the points.
  const CalibrationRecord before = Cell.Sensor[1].Calibration;
  // These globals choose the point a reply is stored in. Slope index 6 is refused here and 5 is
  // accepted further down, so the two mark the upper edge of the range.
  SlopeNumber = 6;
  InterceptNumber = -1;
  MassNumber = 1000;
  for (int command : {0xCC, 0xCE, 0xD2}) {
    IncomingData in = Reply(command);
    in.DataValue = 99.5f;
    PLMAckCommand = 0;
    Tick(in);
    EXPECT_EQ(PLMAckCommand, command);
  }
  EXPECT_EQ(std::memcmp(&before, &Cell.Sensor[1].Calibration, sizeof before), 0);

  // In range, the same replies land in their points.
  SlopeNumber = 5;
  IncomingData in = Reply(0xCC);
  in.DataValue = 1.5f;
  Tick(in);
  EXPECT_EQ(Cell.Sensor[1].Calibration.Points[5].Slope, 1.5);
}

// Codes the rest of the program takes as table indexes, ring values or file fields: unknown
// ones are not stored (the reply is still published), relay states are kept to 0 and 1.
TEST_F(DataReceiveTimerTest, UnknownUnitAndSensorTypeCodesAreNotStored) {
  struct Case {
    const char* name;
    int command, selector;
    unsigned char dataByte;
    double firmware;
  };
  // Where the sensor type sits depends on the firmware. The 7.01 form has selector 2 and the type
  // in the data byte, while the 6.01 form has it in the low digit of the selector, so 0x17 means
  // type 7 and the data byte is left at 0.
  const Case refused[] = {
      {"output unit 9", 0x92, 0, 9, 7.03},
      {"output unit 15", 0x92, 0, 15, 7.03},
      {"calibration unit 12", 0xC8, 0, 12, 7.03},
      {"sensor type 6 (7.01 form)", 0xC2, 2, 6, 7.03},
      {"sensor type 200 (7.01 form)", 0xC2, 2, 200, 7.03},
      {"sensor type 7 (6.01 selector)", 0xC2, 0x17, 0, 6.01},
  };
  QuorvelOpMode = OPMODE_CONFIG;
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    Cell.FirmwareVersion = c.firmware;
    // Taken afresh for each case, so a refusal is judged against what was stored just before the
    // tick.
    const SensorRecord before = Cell.Sensor[0];
    IncomingData in = Reply(c.command, c.selector);
    in.DataByte = c.dataByte;
    PLMAckCommand = 0;
    Tick(in);
    EXPECT_EQ(PLMAckCommand, c.command);
    EXPECT_EQ(Cell.Sensor[0].Setup.Units, before.Setup.Units);
    EXPECT_EQ(Cell.Sensor[0].Calibration.CalUnit, before.Calibration.CalUnit);
    EXPECT_EQ(Cell.Sensor[0].Calibration.SensorType, before.Calibration.SensorType);
  }

  // The highest known codes are stored.
  IncomingData unit = Reply(0x92);
  unit.DataByte = UNIT_NM;
  Tick(unit);
  EXPECT_EQ(Cell.Sensor[0].Setup.Units, UNIT_NM);
  IncomingData type = Reply(0xC2, 2);
  type.DataByte = SENSOR_TORQUE;
  // The last refused case left 6.01 here, under which the type would be looked for in the selector
  // and not in the data byte.
  Cell.FirmwareVersion = 7.03;
  Tick(type);
  EXPECT_EQ(Cell.Sensor[0].Calibration.SensorType, SENSOR_TORQUE);

  // The data byte drives the first limit and the data word the second. Nonzero values are reduced
  // to 1: 0x80 and 0x03 both store 1, and 0x0100 stores 0 because its low byte is 0.
  IncomingData relays = Reply(0x4E);
  relays.DataByte = 0x80;
  relays.DataWord = 0x0100;  // only the low byte counts: open
  Tick(relays);
  EXPECT_EQ(Cell.Sensor[0].Limits[0].RelayState, 1);
  EXPECT_EQ(Cell.Sensor[0].Limits[1].RelayState, 0);
  relays.DataByte = 0;
  relays.DataWord = 0x03;
  Tick(relays);
  EXPECT_EQ(Cell.Sensor[0].Limits[0].RelayState, 0);
  EXPECT_EQ(Cell.Sensor[0].Limits[1].RelayState, 1);
}

// Outside setup mode a configuration reply is still published but the record keeps its old
// contents, so the serial number stays 0 until the mode changes.
TEST_F(DataReceiveTimerTest, ConfigurationRepliesOnlyInSetupMode) {
  IncomingData serial = Reply(0x30);
  serial.DataLong = 123456;
  QuorvelOpMode = OPMODE_CONNECTED;
  Tick(serial);
  EXPECT_EQ(Cell.Setup.UnitSerialNumber, 0u);
  EXPECT_EQ(PLMAckCommand, 0x30);

  QuorvelOpMode = OPMODE_CONFIG;
  Tick(serial);
  EXPECT_EQ(Cell.Setup.UnitSerialNumber, 123456u);

  // Month, day and year come in the data byte, the data word and the data long.
  IncomingData date = Reply(0xC4);
  date.DataByte = 12;
  date.DataWord = 31;
  date.DataLong = 2008;
  Tick(date);
  EXPECT_STREQ(Cell.Sensor[0].Calibration.CalDateText, "12/31/2008");
  EXPECT_EQ(Cell.Sensor[0].Calibration.CalYear, 2008);

  // Numbers out of any calendar still fit the text field.
  date.DataByte = 255;
  date.DataWord = 255;
  date.DataLong = 65535;
  Tick(date);
  // The text is cut at ten characters, the length of "12/31/2008", so only the first two digits of
  // the year 65535 remain.
  EXPECT_STREQ(Cell.Sensor[0].Calibration.CalDateText, "255/255/65");

  IncomingData text = Reply(0xC2, 1);
  // Text arrives four characters at a time in reverse order, so DCBA is stored as ABCD. The
  // selector picks the group: 1 starts at offset 4 and 0 at the beginning.
  const unsigned char chars[5] = {'D', 'C', 'B', 'A', 0};
  std::memcpy(text.DataText, chars, 5);
  Cell.FirmwareVersion = 7.01;
  Tick(text);
  EXPECT_STREQ(Cell.Sensor[0].SerialText + 4, "ABCD");

  IncomingData tag = Reply(0xDC, 0);
  std::memcpy(tag.DataText, chars, 5);
  Tick(tag);
  EXPECT_EQ(std::memcmp(Cell.Sensor[0].Calibration.AutoIDTag, "ABCD", 4), 0);

  // In the 6.01 form one reply brings both items: the low digit of selector 0x13 is the type, 3,
  // and the data long is the serial number.
  IncomingData type = Reply(0xC2, 0x13);
  type.DataLong = 77;
  Cell.FirmwareVersion = 6.01;
  Tick(type);
  EXPECT_EQ(Cell.Sensor[0].SerialNumber, 77);
  EXPECT_EQ(Cell.Sensor[0].Calibration.SensorType, 3);
}

// The index keeps rising to 125 while only the first 120 counts are stored. Their mean, 1059.5,
// comes out as 1059 in whole numbers. An average over 0 counts gives 0 with no division by zero,
// and a request for 500 is limited to the 120 held.
TEST_F(DataReceiveTimerTest, CountsBeyondTheArrayAreCountedNotStored) {
  QuorvelOpMode = OPMODE_STREAMING;
  for (int i = 0; i < 125; i++) {
    IncomingData in = Reply(0x80);
    in.StreamCounts = static_cast<uint32_t>(1000 + i);
    Tick(in);
  }
  EXPECT_EQ(CountArrayIndex, 125);
  EXPECT_EQ(CountDataArray[119], 1119);
  EXPECT_EQ(CalculateAverageCounts(120), (1000 + 1119) / 2);
  EXPECT_EQ(CalculateAverageCounts(0), 0);
  EXPECT_EQ(CalculateAverageCounts(500), CalculateAverageCounts(120));
}

// Command 0 stands for an empty slot, so the last published command, 0x55, has to survive the
// tick.
TEST_F(DataReceiveTimerTest, EmptyTickChangesNothing) {
  PLMAckCommand = 0x55;
  Tick(Reply(0));
  EXPECT_EQ(PLMAckCommand, 0x55);
  EXPECT_EQ(DataReceived, 0);
}

// A reading of 40 does not pass the start value of 50. The 51 that does is itself recorded as row
// 0, so the reading that starts the test is not lost.
TEST_F(DataReceiveTimerTest, AutomaticStartRecordsTheFiringReadingAsRowZero) {
  ::Test.AutoTest.AutoStartEnabled = 1;
  ::Test.AutoTest.StartItem = 1;  // peak: compares the current value outside the user unit
  ::Test.AutoTest.AutoStartCondition = 1;
  ::Test.AutoTest.AutoStartValue = 50;
  ::Test.AutoTest.AutoStopEnabled = 1;
  ::Test.AutoTest.StopItem = 3;
  ::Test.AutoTest.AutoStopTime = 0.05;

  Tick(Reading(40));
  EXPECT_EQ(Cell.Status, STATUS_READY);
  Tick(Reading(51));
  EXPECT_EQ(Cell.Status, STATUS_RUNNING);
  EXPECT_EQ(::Test.AutoTestState, 1);
  EXPECT_EQ(AutoTestStatusChanged, 1);
  EXPECT_EQ(::Test.Samples[SAMPLE_CURRENT][0], 51);

  // Stop on time: the last row is the first whose time exceeds the stop time.
  while (Cell.Status == STATUS_RUNNING && ::Test.SampleCount < 100) Tick(Reading(60));
  EXPECT_EQ(::Test.AutoTestState, 2);
  int last = ::Test.SampleCount - 1;
  // The third interval ends at about 0.0500000026, because 1/60 as a float is slightly high, so
  // row 3 already exceeds 0.05 and is kept as the last row.
  EXPECT_GT(::Test.Samples[SAMPLE_TIME][last], 0.05);
  EXPECT_LE(::Test.Samples[SAMPLE_TIME][last - 1], 0.05);
}

// A rate of 45 is not one the function knows, so it leaves the old value alone, here the 0 set
// beforehand. Rates of 30 and 120 give their reciprocals as floats.
TEST(SampleRate, InverseSampleRate) {
  InverseSampleRate = 0;
  Cell.UnitSampleRate = 45;
  SetTimerSampleRate();
  EXPECT_EQ(InverseSampleRate, 0.0f);
  Cell.UnitSampleRate = 30;
  SetTimerSampleRate();
  EXPECT_EQ(InverseSampleRate, 0.033333335f);
  Cell.UnitSampleRate = 120;
  SetTimerSampleRate();
  EXPECT_EQ(InverseSampleRate, 0.008333334f);
}

// UpdateGUI clears DataReceived on each call and counts the calls that find it clear. Three such
// calls are tolerated, a reading sets the count back to 0, and four in a row report the connection
// as lost.
TEST(UpdateGui, FourTicksWithoutAReadingLoseTheConnection) {
  GUILostConnection = 0;
  DataReceivedCount = 0;
  TaringData = 0;
  SettingUnits = 0;
  UserSwitchingMode = 0;
  for (int i = 0; i < 3; i++) {
    DataReceived = 0;
    UpdateGUI();
  }
  EXPECT_EQ(GUILostConnection, 0);
  DataReceived = 1;
  UpdateGUI();
  EXPECT_EQ(DataReceivedCount, 0);
  EXPECT_EQ(DataReceived, 0);
  // Nothing sets DataReceived in this loop, so all four calls count as missed.
  for (int i = 0; i < 4; i++) UpdateGUI();
  EXPECT_EQ(GUILostConnection, 1);
  GUILostConnection = 0;
}

// With 3x, readings of 4 and -2 become 12 and -6. The track value follows the latest reading, so
// it equals the valley.
TEST_F(DataReceiveTimerTest, DisplayShowsTheUserUnitsValuesInTheUserUnit) {
  rudu::headless::Reset();
  // Callbacks are registered before the panel is loaded, because the resource binds them by name.
  RegisterStrandlineCallbacks();
  mainpanel = LoadPanel(0, "Strandline.uir", MAINPANEL);
  ASSERT_GT(mainpanel, 0) << GetUILoadError();

  UserPrefs.UserUnitsBase = UNIT_LBS;
  const double coeff[6] = {0, 0, 0, 0, 3, 0};  // 3x
  std::memcpy(UserPrefs.UserCoeff, coeff, sizeof coeff);
  ::Test.Units = UNIT_USER;
  SetUserConversionFactors(1);
  Tick(Reading(4));
  Tick(Reading(-2));
  UpdateGUI();

  double track = 0, peak = 0, valley = 0;
  GetCtrlVal(mainpanel, MAINPANEL_TRACK, &track);
  GetCtrlVal(mainpanel, MAINPANEL_PEAK, &peak);
  GetCtrlVal(mainpanel, MAINPANEL_VALLEY, &valley);
  EXPECT_EQ(track, -6);
  EXPECT_EQ(peak, 12);
  EXPECT_EQ(valley, -6);

  ::Test.Units = UNIT_LBS;
  // No tick comes before this call: the display picks which peak to show from the test unit at the
  // moment it is refreshed.
  UpdateGUI();
  GetCtrlVal(mainpanel, MAINPANEL_PEAK, &peak);
  EXPECT_EQ(peak, 0);  // the test unit's own peak never moved
  rudu::headless::Reset();
  // The handle is cleared with the reset so that later tests do not use a panel that is gone.
  mainpanel = 0;
}

}  // namespace
