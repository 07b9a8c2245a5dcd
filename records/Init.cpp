/*
 * Puts records into their default state. Where nothing has to survive, a function zeroes the whole
 * record and then sets the fields whose default is not zero; otherwise it saves and restores the
 * kept values or clears field by field. The two cell initialisers are built from the sensor,
 * calibration, setup and board functions, and their order counts because the limit items follow
 * from the sensor type. InitTestData also resets the global live values and is the one function
 * here that takes a lock.
 */
#include "records/Init.h"

#include <cstring>

#include "records/Globals.h"

namespace {

// Zeroing the whole record first also zeroes its padding, so file images of freshly
// initialised records are deterministic.
template <typename T>
void ZeroRecord(T& record) {
  // Overwrites raw bytes, so a record passed here must hold plain data only; a member that manages
  // memory or has virtual functions would be destroyed.
  std::memset(static_cast<void*>(&record), 0, sizeof record);
}

// Gives the change side and the reset side of each rule the same item and unit, so that both
// compare the same quantity. For SENSOR_TORQUE, each rule ends with item 3 and UNIT_NM on both
// sides.
void SetLimitItemsBySensorType(SensorRecord& sensor) {
  int item;
  int unit;
  switch (sensor.Calibration.SensorType) {
    case SENSOR_LOAD:
      item = 0;
      unit = UNIT_LBS;
      break;
    case SENSOR_EXTENSOMETER:
    case SENSOR_LVDT:
      item = 1;
      unit = UNIT_IN;
      break;
    case SENSOR_PRESSURE:
      item = 2;
      unit = UNIT_PSI;
      break;
    case SENSOR_TORQUE:
      item = 3;
      unit = UNIT_NM;
      break;
    default:
      return;  // general purpose and unknown types keep what they have
  }
  for (LimitRecord& rule : sensor.Limits) {
    rule.ChangeItem = item;
    rule.ResetItem = item;
    rule.ChangeUnit = unit;
    rule.ResetUnit = unit;
  }
}

// The limits come last because InitLimitsData reads the sensor type, which InitCalData has just
// set to 0; the rules therefore get the items of type code 0, not those of the former sensor. With
// resetLimits false they stay untouched.
void InitSensorRecord(SensorRecord& sensor, bool resetLimits) {
  sensor.SerialNumber = 0;
  std::memset(sensor.SerialText, 0, sizeof sensor.SerialText);
  sensor.SetupLevel = 0;
  InitCalData(sensor.Calibration);
  InitSensorSetupData(sensor.Setup);
  if (resetLimits) InitLimitsData(sensor);
}

// Clears what the event recorded but carries its two factors across the wipe, so they still apply
// to the next test.
void ResetRelayEvent(RelayEventRecord& event) {
  const double changeFactor = event.ChangeFactor;
  const double resetFactor = event.ResetFactor;
  ZeroRecord(event);
  event.ChangeFactor = changeFactor;
  event.ResetFactor = resetFactor;
}

}  // namespace

// Leaves BoardCalibrated and BoardCalTemperature alone, so both cell initialisers preserve them.
int InitBoardCalData(CellRecord& cell) {
  cell.FullScaleMVV = 0.0;
  cell.AnalogGain = 0;
  cell.UnitSampleRate = 0;
  for (int i = 0; i < 3; i++) {
    cell.OffsetRegisters[i] = 0;
    cell.GainRegisters[i] = 0;
  }
  return 0;
}

int InitCalData(CalibrationRecord& cal) {
  ZeroRecord(cal);
  // Zero is no valid month or day, so an uncalibrated record still carries a real date.
  cal.CalMonth = 1;
  cal.CalDay = 1;
  cal.CalYear = 2004;
  cal.CalUnit = UNIT_LBS;
  cal.LVDTGain = 2;
  std::memcpy(cal.AutoIDTag, ZeroString, sizeof cal.AutoIDTag);
  return 0;
}

int InitCellSetupData(CellSetup& setup) {
  ZeroRecord(setup);
  setup.TempCompPeriod = 3600;
  return 0;
}

int InitSensorSetupData(SensorSetup& setup) {
  ZeroRecord(setup);
  setup.AOutPosGain = 1.0f;
  setup.AOutNegGain = 1.0f;
  setup.AOutPosFullScale = 5.0f;
  setup.AOutNegFullScale = -5.0f;
  setup.Units = UNIT_LBS;
  setup.PerCentBase = 1.0;
  return 0;
}

// Needs a valid Calibration.SensorType beforehand. RelayState is deliberately absent from the
// list: a relay's present state outlives a reset of its rule.
int InitLimitsData(SensorRecord& sensor) {
  for (LimitRecord& rule : sensor.Limits) {
    rule.RelayEnabled = 0;
    rule.NormalSetting = 0;
    rule.ChangeCondition = 0;
    rule.ChangeValue = 0.0;
    rule.ChangeValueMVV = 0.0;
    rule.ChangeTime = 0.0;
    rule.AutoReset = 0;
    rule.ResetValue = 0.0;
    rule.ResetValueMVV = 0.0;
    rule.ResetTime = 0.0;
    rule.ResetCondition = 0;
  }
  SetLimitItemsBySensorType(sensor);
  return 0;
}

// Wipes the cell except for the two board calibration marks and the relay states, which are copied
// out first because ZeroRecord clears them too.
int InitQuorvelCell(CellRecord& cell) {
  const int boardCalibrated = cell.BoardCalibrated;
  const float boardCalTemperature = cell.BoardCalTemperature;
  int relayState[NUM_SENSORS][NUM_RELAYS];
  for (int s = 0; s < NUM_SENSORS; s++)
    for (int r = 0; r < NUM_RELAYS; r++) relayState[s][r] = cell.Sensor[s].Limits[r].RelayState;

  ZeroRecord(cell);
  cell.BoardCalibrated = boardCalibrated;
  cell.BoardCalTemperature = boardCalTemperature;
  cell.OperationMode = 255;
  for (int s = 0; s < NUM_SENSORS; s++) {
    // May precede InitSensorRecord because nothing called there writes RelayState.
    for (int r = 0; r < NUM_RELAYS; r++) cell.Sensor[s].Limits[r].RelayState = relayState[s][r];
    InitSensorRecord(cell.Sensor[s], true);
  }
  // Zeroes ActiveSensor as well, so sensor 0 is active afterwards.
  InitCellSetupData(cell.Setup);
  InitBoardCalData(cell);
  cell.DACPosGainVolts = 5.0;
  cell.DACNegGainVolts = -5.0;
  return 0;
}

// Unlike InitQuorvelCell, this never wipes the whole record. Fields not named here or in the
// functions it calls keep their values, and so do the limit rules, because false is passed for
// them. A new CellRecord field needs its own line here if it must start from a default.
int InitQuorvelCellForRead(CellRecord& cell) {
  cell.UnitKind = 0;
  cell.ReportedVersion = 0.0;
  cell.FirmwareVersion = 0.0;
  cell.Status = 0;
  cell.OperationMode = 255;
  for (SensorRecord& sensor : cell.Sensor) InitSensorRecord(sensor, false);
  InitCellSetupData(cell.Setup);
  InitBoardCalData(cell);
  cell.DACOffsetVolts = 0.0;
  cell.DACPosGainVolts = 5.0;
  cell.DACNegGainVolts = -5.0;
  cell.DACOffset = 0;
  cell.DACPosGain = 0.0;
  cell.DACNegGain = 0.0;
  return 0;
}

int InitTestSampleInfo(SampleInfoRecord& info) {
  ZeroRecord(info);
  info.Width = 1.0;
  info.Thickness = 1.0;
  info.Area = 1.0;
  info.WidthBase = 1.0;
  info.ThicknessBase = 1.0;
  info.SampleArea = 1.0;
  info.PSIFactor = 1.0;
  info.WidthToBase = 1.0;
  info.ThicknessToBase = 1.0;
  info.AreaToBase = 1.0;
  info.BaseToWidth = 1.0;
  info.BaseToThickness = 1.0;
  info.BaseToArea = 1.0;
  return 0;
}

int InitUserPreferences(UserPrefsRecord& prefs) {
  ZeroRecord(prefs);
  // The other coefficients stay 0; InitTestData gives test.Coeff the same start.
  prefs.UserCoeff[4] = 1.0;
  prefs.UserUnitsBase = UNIT_LBS;
  return 0;
}

int InitAutoTestSettings(AutoTestSettings& settings) {
  ZeroRecord(settings);
  settings.AutoStartValue = 50.0;
  settings.AutoStartReserved = 50.0;
  settings.AutoStopValue = 100.0;
  settings.AutoStopTime = 10.0;
  settings.AutoStopReserved = 100.0;
  return 0;
}

// Each switch works only when it is exactly 1; any other value keeps that part of the test.
// InitTestData(test, 0, 1, 0, 0, 1) takes the active sensor's units and clears the relay events,
// but keeps the auto test settings, coefficients and sample dimensions. The live globals and the
// samples are reset in every case, whichever record is passed.
int InitTestData(TestRecord& test, int autotest, int units, int polynomial, int sample, int relay) {
  const SensorRecord& active = ActiveSensorRecord();

  // The data receive timer records into the test and writes the live values on its own thread,
  // so the whole reset happens under its lock (a recursive lock: callers may already hold it).
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    CurrentValue = 0.0;
    Peak = 0.0;
    Valley = 0.0;
    ConvertedTestVal = 0.0;
    LastTime = 0.0;
    UserDefinedUnitPeak = 0.0;
    UserDefinedUnitValley = 0.0;

    test.SensorTypeCode = active.Calibration.SensorType;
    test.AutoTestState = 0;
    test.StartSource = 0;
    test.StopSource = 0;
    std::memset(test.TestDate, 0, sizeof test.TestDate);
    std::memset(test.TestTime, 0, sizeof test.TestTime);
    if (units == 1) test.Units = active.Setup.Units;
    test.TestPeak = 0.0;
    test.TestUserPeak = 0.0;
    test.TestValley = 0.0;
    test.TestUserValley = 0.0;
    test.SampleCount = 0;
    std::memset(test.TestTitle, 0, sizeof test.TestTitle);
    // Clears the whole array, not just the entries that SampleCount covered. The lock is held
    // meanwhile, so the receive timer cannot add a sample to a half-cleared test.
    std::memset(test.Samples, 0, sizeof test.Samples);

    if (autotest == 1) InitAutoTestSettings(test.AutoTest);
    if (polynomial == 1) {
      for (double& c : test.Coeff) c = 0.0;
      test.Coeff[4] = 1.0;
    }
    if (sample == 1) InitTestSampleInfo(test.SampleInfo);
    if (relay == 1)
      for (RelayEventRecord& event : test.RelayEvents) ResetRelayEvent(event);
  }
  return 0;
}
