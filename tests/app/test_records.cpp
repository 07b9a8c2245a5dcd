// Defaults of the application records and what the partial resets keep.
#include <gtest/gtest.h>

#include <cstring>

#include "records/Globals.h"
#include "records/Init.h"

// Inside a TEST body the bare name Test is gtest's fixture class: the global is ::Test.

TEST(InitQuorvelCell, SetsTheDocumentedDefaults) {
  // The pattern exposes fields that the reset skips. An int left alone reads 0x5A5A5A5A
  // afterwards, which the last two checks rely on, while a default that was never written fails
  // its own check instead of passing on a zero left from program start.
  std::memset(static_cast<void*>(&Cell), 0x5A, sizeof Cell);
  InitQuorvelCell(Cell);
  EXPECT_EQ(Cell.Address, 0);
  EXPECT_EQ(Cell.OperationMode, 255);
  EXPECT_EQ(Cell.Setup.TempCompPeriod, 3600);
  EXPECT_EQ(Cell.Setup.ActiveSensor, 0);
  EXPECT_EQ(Cell.DACPosGainVolts, 5.0);
  EXPECT_EQ(Cell.DACNegGainVolts, -5.0);
  EXPECT_EQ(Cell.FullScaleMVV, 0.0);
  EXPECT_EQ(Cell.OffsetRegisters[2], 0);
  for (const SensorRecord& s : Cell.Sensor) {
    EXPECT_EQ(s.Setup.Units, 1);
    EXPECT_EQ(s.Setup.PerCentBase, 1.0);
    EXPECT_EQ(s.Setup.AOutPosFullScale, 5.0f);
    EXPECT_EQ(s.Setup.AOutNegFullScale, -5.0f);
    EXPECT_EQ(s.Calibration.CalYear, 2004);
    EXPECT_EQ(s.Calibration.CalMonth, 1);
    EXPECT_EQ(s.Calibration.CalDay, 1);
    EXPECT_EQ(s.Calibration.CalUnit, 1);
    EXPECT_EQ(s.Calibration.LVDTGain, 2);
    // Eight raw bytes are compared, so bytes behind a terminator count too, which a string
    // comparison would miss.
    EXPECT_EQ(std::memcmp(s.Calibration.AutoIDTag, ZeroString, 8), 0);
    EXPECT_STREQ(s.SerialText, "");
    // load cell by default: relay rules watch load in Lbs
    EXPECT_EQ(s.Limits[0].ChangeItem, 0);
    EXPECT_EQ(s.Limits[1].ResetUnit, 1);
    EXPECT_EQ(s.Limits[0].ChangeValue, 0.0);
  }
  // the board calibration state and the relay states survive a reset
  EXPECT_EQ(Cell.BoardCalibrated, 0x5A5A5A5A);
  EXPECT_EQ(Cell.Sensor[2].Limits[1].RelayState, 0x5A5A5A5A);
}

// The reset before a read is narrower than the full one: the address and the relay rules stay,
// while the sensor type, setup level and firmware version go back to their defaults. The full
// reset comes first because Cell is global and may hold values of another test.
TEST(InitQuorvelCellForRead, KeepsAddressAndRelayRules) {
  InitQuorvelCell(Cell);
  Cell.Address = 7;
  Cell.Sensor[1].Limits[0].RelayEnabled = 1;
  Cell.Sensor[1].Limits[0].ChangeValue = 12.5;
  // Pressure differs from the load default expected below, so the check shows that the type was
  // really reset while the relay rule beside it was kept.
  Cell.Sensor[1].Calibration.SensorType = SENSOR_PRESSURE;
  Cell.Sensor[1].SetupLevel = 2;
  Cell.FirmwareVersion = 7.03;
  InitQuorvelCellForRead(Cell);
  EXPECT_EQ(Cell.Address, 7);
  EXPECT_EQ(Cell.Sensor[1].Limits[0].RelayEnabled, 1);
  EXPECT_EQ(Cell.Sensor[1].Limits[0].ChangeValue, 12.5);
  EXPECT_EQ(Cell.Sensor[1].Calibration.SensorType, SENSOR_LOAD);
  EXPECT_EQ(Cell.Sensor[1].SetupLevel, 0);
  EXPECT_EQ(Cell.FirmwareVersion, 0.0);
  EXPECT_EQ(Cell.OperationMode, 255);
}

TEST(InitLimitsData, ItemsAndUnitsFollowTheSensorType) {
  struct Case {
    int type;
    int item;
    int unit;
  };
  // Each row gives a sensor type, then the item and the unit that both relays must get.
  // Extensometer and LVDT share the pair 1 and 3.
  const Case cases[] = {{SENSOR_LOAD, 0, 1}, {SENSOR_EXTENSOMETER, 1, 3}, {SENSOR_PRESSURE, 2, 7},
                        {SENSOR_LVDT, 1, 3}, {SENSOR_TORQUE, 3, 8},       {SENSOR_GENERAL, 4, 2}};
  for (const Case& c : cases) {
    SensorRecord s{};
    // The preset 4 and 2 match only the row of the general sensor. For the other types they differ
    // from the expected item and unit, so a field that InitLimitsData fails to set is caught.
    for (LimitRecord& r : s.Limits) {  // what a general sensor must keep
      r.ChangeItem = r.ResetItem = 4;
      r.ChangeUnit = r.ResetUnit = 2;
      // The threshold must be cleared for all six types, whereas the relay state set next must
      // stay 1.
      r.ChangeValue = 3.0;
      r.RelayState = 1;
    }
    s.Calibration.SensorType = static_cast<unsigned char>(c.type);
    InitLimitsData(s);
    for (const LimitRecord& r : s.Limits) {
      EXPECT_EQ(r.ChangeItem, c.item) << "type " << c.type;
      EXPECT_EQ(r.ResetItem, c.item) << "type " << c.type;
      EXPECT_EQ(r.ChangeUnit, c.unit) << "type " << c.type;
      EXPECT_EQ(r.ResetUnit, c.unit) << "type " << c.type;
      EXPECT_EQ(r.ChangeValue, 0.0);
      EXPECT_EQ(r.RelayState, 1);
    }
  }
}

TEST(CalibrationRecord, DateTextsFitWithTheirTerminator) {
  CalibrationRecord cal{};
  // Strictly less leaves room for the terminating zero: "12/31/2006" has 10 characters, so the
  // field needs at least 11 bytes.
  EXPECT_LT(std::strlen("12/31/2006"), sizeof cal.CalDateText);
  EXPECT_LT(std::strlen("12/31/06"), sizeof cal.CalDateText);
}

TEST(InitTestData, SelectorsChooseWhatIsReset) {
  InitQuorvelCell(Cell);
  // The active sensor counts from zero, so 1 selects Sensor[1], whose unit and type InitTestData
  // must carry into the test.
  Cell.Setup.ActiveSensor = 1;
  Cell.Sensor[1].Setup.Units = UNIT_KG;
  Cell.Sensor[1].Calibration.SensorType = SENSOR_TORQUE;
  // With all five selectors set, the settings too take their defaults or come from the active
  // sensor. This is the known state that the changes below start from.
  InitTestData(::Test, 1, 1, 1, 1, 1);
  EXPECT_EQ(::Test.Units, UNIT_KG);
  EXPECT_EQ(::Test.SensorTypeCode, SENSOR_TORQUE);
  EXPECT_EQ(::Test.AutoTest.AutoStopTime, 10.0);
  EXPECT_EQ(::Test.AutoTest.AutoStartValue, 50.0);
  EXPECT_EQ(::Test.Coeff[4], 1.0);
  EXPECT_EQ(::Test.SampleInfo.SampleArea, 1.0);

  // a test in progress with its own settings
  ::Test.SampleCount = 500;
  ::Test.Samples[SAMPLE_TIME][499] = 4.9;
  ::Test.Samples[SAMPLE_CURRENT][109999] = 1.0;
  ::Test.AutoTestState = 2;
  ::Test.AutoTest.AutoStartEnabled = 1;
  ::Test.Units = UNIT_USER;
  ::Test.Coeff[5] = 3.0;
  ::Test.SampleInfo.SampleArea = 4.0;
  ::Test.RelayEvents[0].Changed = 1;
  ::Test.RelayEvents[0].ChangeFactor = 2.5;
  std::strcpy(::Test.TestTitle, "/tmp/x.txt");
  // These three are globals outside the test record, yet InitTestData must clear them as well.
  CurrentValue = Peak = Valley = 9.0;

  // With no selector set, the recorded data, the title, the run state and the readings are still
  // cleared. The settings changed above must survive.
  InitTestData(::Test, 0, 0, 0, 0, 0);
  EXPECT_EQ(::Test.SampleCount, 0);
  EXPECT_EQ(::Test.AutoTestState, 0);
  EXPECT_EQ(::Test.Samples[SAMPLE_TIME][499], 0.0);
  // Index 109999 lies far beyond the 500 samples counted, so clearing only up to SampleCount would
  // fail here.
  EXPECT_EQ(::Test.Samples[SAMPLE_CURRENT][109999], 0.0);
  EXPECT_STREQ(::Test.TestTitle, "");
  EXPECT_EQ(CurrentValue, 0.0);
  EXPECT_EQ(Peak, 0.0);
  EXPECT_EQ(Valley, 0.0);
  EXPECT_EQ(::Test.AutoTest.AutoStartEnabled, 1);
  EXPECT_EQ(::Test.Units, UNIT_USER);
  EXPECT_EQ(::Test.Coeff[5], 3.0);
  EXPECT_EQ(::Test.SampleInfo.SampleArea, 4.0);
  EXPECT_EQ(::Test.RelayEvents[0].Changed, 1);

  // Only the last selector is set: the Changed flag that survived the previous call is now
  // cleared.
  InitTestData(::Test, 0, 0, 0, 0, 1);
  EXPECT_EQ(::Test.RelayEvents[0].Changed, 0);
  EXPECT_EQ(::Test.RelayEvents[0].ChangeFactor, 2.5);  // factors belong to the relay rules
}

TEST(UnitLabel, FollowsTheLabelRule) {
  // Codes 8 and 9 mark the edge of the low range: 8 still has a label, 9 gives an empty text, as
  // does a negative code. Code 103 gives five blanks, which is not the same as empty.
  EXPECT_STREQ(UnitLabel(0), "mV/V");
  EXPECT_STREQ(UnitLabel(8), "Nm");
  EXPECT_STREQ(UnitLabel(100), "PSI*");
  EXPECT_STREQ(UnitLabel(103), "     ");
  EXPECT_STREQ(UnitLabel(9), "");
  EXPECT_STREQ(UnitLabel(-1), "");
}
