/*
 * Takes the program on line with a unit and off line again, and keeps the panels in step.
 * ConnectToUnit asks for the address, lets the answer choose between a unit without one, a newly
 * addressed unit and the known one, reads the unit and redraws the panels through SetTambletType
 * and ChangeActiveSensor, which SelectSensorCallback also uses for a change of sensor. A timer
 * callback then watches the link and goes off line through TakeOffline. QuorvelOpMode tells the
 * watch which check applies, and Cell.Status is changed here only while holding
 * Varnox_GUI_COMMS_Datalock.
 */
#include "app/Connect.h"

#include "Strandline.h"
#include "limits/LimitCallbacks.h"
#include "limits/LimitFunctions.h"
#include "measure/AutoStartStop.h"
#include "measure/MainPanelFunctions.h"
#include "measure/TestControl.h"
#include "measure/Timers.h"
#include "measure/UnitFunctions.h"
#include "platform/CriticalSection.h"
#include "platform/UserInterface.h"
#include "platform/Utility.h"
#include "protocol/Commands.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "services/CalibrationTransfer.h"
#include "services/ConnectionServices.h"
#include "services/ReadConfiguration.h"
#include "services/StreamingServices.h"
#include "services/WriteConfiguration.h"
#include "setup/Help.h"

namespace {

// Operation modes a unit reports: calibration modes of the four calibration types, and the
// board-calibration mode.
constexpr unsigned char OPMODE_UNIT_CAL_FIRST = 0xC1;
constexpr unsigned char OPMODE_UNIT_CAL_LAST = 0xC4;
constexpr unsigned char OPMODE_UNIT_BOARD_CAL = 0xCE;

// Failed address checks in a row that the watch tolerates while idle.
constexpr int MAX_FAILED_ADDRESS_CHECKS = 3;

void ShowMessage(const char* text) {
  SetCtrlVal(mainpanel, MAINPANEL_MESSAGE, text);
}

// An indicator cannot be operated by the user, but the program can still move it, so SelectByValue
// works while the switch is locked.
void SetSwitchOperable(int operable) {
  SetCtrlAttribute(mainpanel, MAINPANEL_MODESWITCH, ATTR_CTRL_MODE,
                   operable ? VAL_NORMAL : VAL_INDICATOR);
}

// Selects the ring or switch entry that carries `value`; nothing when none does.
void SelectByValue(int panel, int control, int value) {
  int index = 0;
  if (GetIndexFromValue(panel, control, &index, value) >= 0) SetCtrlIndex(panel, control, index);
}

// A test recorded before the unit was lost stays in memory to be saved: a running test ends
// with the last reading that arrived, as if stopped, and a start or stop the display had not yet
// carried out is taken as done. Call holding the data lock; true when a test is kept.
bool KeepRecordedTest(void) {
  // AutoTestStatusChanged at 1 means something else in each branch: with a running test it is a
  // start not yet carried out, with an unsaved test a stop. A running test with the flag set thus
  // ends as started automatically and stopped by hand.
  if (Test.AutoTestState == TEST_RUNNING) {
    Test.AutoTestState = TEST_UNSAVED;
    if (AutoTestStatusChanged == 1) Test.StartSource = TEST_AUTOMATICALLY;
    Test.StopSource = TEST_BY_HAND;
  } else if (Test.AutoTestState == TEST_UNSAVED) {
    // A full store is tested first, so it is named as the reason even if AutoTestStatusChanged is
    // also 1.
    if (NoRoomForMoreData == 1)
      Test.StopSource = TEST_STORE_FULL;
    else if (AutoTestStatusChanged == 1)
      Test.StopSource = TEST_AUTOMATICALLY;
  }
  AutoTestStatusChanged = 0;
  NoRoomForMoreData = 0;
  return Test.AutoTestState == TEST_UNSAVED;
}

// The program off line after a lost connection; the unit's status becomes `status`. A recorded
// test is kept for saving, and the message says so.
void TakeOffline(int status) {
  SelectByValue(mainpanel, MAINPANEL_MODESWITCH, 0);
  // No reading is processed off line: the test's last row is the last reading taken.
  QuorvelOpMode = OPMODE_OFFLINE;
  bool kept = false;
  {
    // One hold covers the status and the test, so a thread that takes this lock cannot find the
    // one changed without the other.
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    Cell.Status = status;
    kept = KeepRecordedTest();
  }
  SetMainPanelAndMenus(STATUS_NO_UNIT);
  ShowMessage(kept ? "Lost connection to Morvane Unit.  The recorded test can still be saved."
                   : "Lost connection to Morvane Unit.");
}

// Steps of ConnectToUnit once the unit answered with an address of its own: leave a
// calibration mode, then read the unit. Returns 0 to go on, or the code ConnectToUnit returns.
int BringOutOfCalibrationAndRead(void) {
  if (VXGUI_COMMSLIB_INTERFACE_GetOperationMode() != 0) {
    ShowMessage("Could not get the Morvane's operation mode.");
    return 0;
  }
  const unsigned char mode = Cell.OperationMode;
  if (mode >= OPMODE_UNIT_CAL_FIRST && mode <= OPMODE_UNIT_CAL_LAST) {
    ShowMessage("Morvane is in calibration mode.  Cancelling calibration in Morvane.");
    Delay(0.005);
    if (VXGUI_COMMSLIB_INTERFACE_CancelCalibration() != 0) {
      ShowMessage("Morvane is in calibration mode.  Could not cancel.  Call tech support.");
      SetSwitchOperable(1);
      return -2;
    }
  } else if (mode == OPMODE_UNIT_BOARD_CAL) {
    ShowMessage("Morvane is in board calibration mode.  Call tech support.");
    SetSwitchOperable(1);
    return -3;
  }
  Delay(0.005);

  // The two setup-panel calls enclose the read. ClosingASetupPanel runs before the result is
  // looked at, so the pair stays matched on the -100 path too.
  OpeningASetupPanel();
  ShowMessage("Please wait. Reading Morvane information...");
  const int read = VXGUI_COMMSLIB_INTERFACE_ReadCellInfo();
  ClosingASetupPanel();
  // The unit counts as connected here, but the nonzero result makes ConnectToUnit return before it
  // refreshes the sensor and the panels. ConnectToUnitOrGoOffline leaves this code on line.
  if (read == -100) {
    ShowMessage("Morvane has not been Board Calibrated.");
    QuorvelOpMode = OPMODE_CONNECTED;
    SelectByValue(mainpanel, MAINPANEL_MODESWITCH, OPMODE_CONNECTED);
    return -100;
  }
  return 0;
}

void ResumeTemperatureCompensation(void) {
  if (VXGUI_COMMSLIB_INTERFACE_GetTempCompensationStatus(Cell.Address) != 0) {
    ShowMessage("Could not get the Morvane's temperature compensation status.");
    return;
  }
  if (TempCompStatus == 1 && VXGUI_COMMSLIB_INTERFACE_ResumeTempCompReadings(Cell.Address) != 0) {
    ShowMessage("Unable to resume temperature compensation readings.  Call tech support.");
    {
      CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
      Cell.Status = STATUS_NO_UNIT;
    }
  }
}

// Auto ID LED, and the calibration-options Load button that a recognised tag replaces.
void ShowAutoIDState(void) {
  // With AutoIDMode off the lamp is dark and Load is usable, whatever AutoIDState still holds:
  // mode 0 with state 1 gives led 0 and dimLoad 0, mode 1 with state 1 gives 1 and 1.
  int led = 0;
  int dimLoad = 0;
  if (Cell.Setup.AutoIDMode == 1) {
    led = Cell.Setup.AutoIDState;
    dimLoad = Cell.Setup.AutoIDState == 1 ? 1 : 0;
  }
  SetCtrlVal(mainpanel, MAINPANEL_AUTOIDLED, led);
  SetCtrlAttribute(caloptions, CALOPTIONSPANEL_LOAD, ATTR_DIMMED, dimLoad);
}

// The sensor-type ring of the calibration panel for the unit's kind and firmware.
void FillCalSensorTypes(unsigned char kind) {
  const double firmware = Cell.FirmwareVersion;
  const bool from601 = firmware >= VXMultiChanFirmware601;
  const bool from703 = firmware >= VXMultiChanFirmware703;
  ClearListCtrl(cal, CALPANEL_SENSORTYPE);
  // Index -1 appends, so the order of these calls is the order shown. Positions depend on kind and
  // firmware, so entries have to be found by value: with both firmware limits met, Torque is the
  // fourth entry for kind 0 and the fifth for kind 1.
  InsertListItem(cal, CALPANEL_SENSORTYPE, -1, "Load Cell", static_cast<int>(SENSOR_LOAD));
  InsertListItem(cal, CALPANEL_SENSORTYPE, -1, "Extensometer",
                 static_cast<int>(SENSOR_EXTENSOMETER));
  if (from601)
    InsertListItem(cal, CALPANEL_SENSORTYPE, -1, "Pressure", static_cast<int>(SENSOR_PRESSURE));
  if (kind == 1)
    InsertListItem(cal, CALPANEL_SENSORTYPE, -1, "LVDT", static_cast<int>(SENSOR_LVDT));
  if (from703)
    InsertListItem(cal, CALPANEL_SENSORTYPE, -1, "Torque", static_cast<int>(SENSOR_TORQUE));
}

}  // namespace

// Returns 0 when connected, which includes a unit that still lacks an address, and -1 when the
// address query failed. The other codes come from BringOutOfCalibrationAndRead: -2 calibration
// could not be cancelled, -3 board calibration mode, -100 not board calibrated.
int ConnectToUnit(void) {
  SetSwitchOperable(0);
  // The timer callback acts only in the connected and streaming modes, so it sends no address
  // check while this exchange runs.
  QuorvelOpMode = OPMODE_CONNECTING;
  SetCtrlVal(mainpanel, MAINPANEL_TRACK, 0.0);
  SetCtrlVal(mainpanel, MAINPANEL_PEAK, 0.0);
  SetCtrlVal(mainpanel, MAINPANEL_VALLEY, 0.0);
  ShowMessage("Please wait while program connects to unit...");

  // A connection lost while streaming leaves this flag at 1, and the unit may still be sending, so
  // streaming is cancelled before the address is asked for.
  if (GUILostConnection == 1) {
    VXGUI_COMMSLIB_INTERFACE_CancelDataStreaming();
    {
      CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
      GUILostConnection = 0;
    }
    Delay(0.005);
  }

  // Only the answer to this query may decide the branch below.
  AdddaCell = 0;
  NewAddressedCell = 0;
  AddressConfirmed = 0;
  if (VXGUI_COMMSLIB_INTERFACE_GetAddress() != 0) {
    {
      CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
      Cell.Status = STATUS_NO_UNIT;
    }
    SetSwitchOperable(1);
    ShowMessage("Unable to connect to unit.");
    QuorvelOpMode = OPMODE_OFFLINE;
    SelectByValue(mainpanel, MAINPANEL_MODESWITCH, 0);
    SetMainPanelAndMenus(STATUS_NO_UNIT);
    return -1;
  }

  bool readUnit = true;
  if (AdddaCell == 1) {
    AdddaCell = 0;
    {
      CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
      InitQuorvelCell(Cell);
      Cell.Status = STATUS_FACTORY_ADDRESS;
    }
    ShowMessage("Morvane connected but has no address.  You must Add the Morvane.");
    // Without an address there is nothing to read yet; the steps after the read still run and the
    // function returns 0.
    readUnit = false;
  } else if (NewAddressedCell == 1) {
    NewAddressedCell = 0;
    const unsigned char address = IncomingAddress;
    {
      CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
      // Cell described another unit until now, so it is initialised again. The address and the
      // status are set after that, so that they outlast it.
      InitQuorvelCell(Cell);
      Cell.Address = address;
      Cell.Status = STATUS_READING;
    }
  } else {
    AddressConfirmed = 0;
    {
      CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
      Cell.Status = STATUS_READING;
    }
  }

  if (readUnit) {
    const int result = BringOutOfCalibrationAndRead();
    if (result != 0) return result;
  }

  ResumeTemperatureCompensation();

  // Has to come before ChangeActiveSensor, which uses SensorTypeChanged and then clears it.
  if (OldSensor == 1)
    SensorTypeChanged = OldSensorType != ActiveSensorRecord().Calibration.SensorType ? 1 : 0;

  SetTambletType(Cell.UnitKind);
  ChangeActiveSensor(UserPrefs, Test, Cell);

  // Set only after the read, since the watch starts checking the address once this mode is on.
  QuorvelOpMode = OPMODE_CONNECTED;
  SelectByValue(mainpanel, MAINPANEL_MODESWITCH, OPMODE_CONNECTED);
  SelectByValue(mainpanel, MAINPANEL_SENSOR, Cell.Setup.ActiveSensor);
  ShowAutoIDState();

  ShowMessage("Strandline RUDU is successfully connected to unit.");
  SetMainPanelAndMenus(Cell.Status);
  SetSwitchOperable(1);
  return 0;
}

int ConnectToUnitOrGoOffline(void) {
  const int result = ConnectToUnit();
  // Covers -1, -2 and -3. After -2 and -3 ConnectToUnit leaves QuorvelOpMode at connecting, so the
  // mode is put right here; -100 stays connected.
  if (result < 0 && result != -100) {
    ShowMessage("Unable to connect to unit.");
    QuorvelOpMode = OPMODE_OFFLINE;
    SetMainPanelAndMenus(STATUS_NO_UNIT);
    SelectByValue(mainpanel, MAINPANEL_MODESWITCH, 0);
  }
  return result;
}

void ShowConnectedUnit(void) {
  InitTestData(Test, 1, 1, 1, 1, 1);
  SetTimerSampleRate();
  SetUserConversionFactors(UserPrefs.UserUnitsEnabled);
  SetCtrlVal(mainpanel, MAINPANEL_CONNECTEDADDRESS, static_cast<int>(Cell.Address));
  SetCtrlVal(mainpanel, MAINPANEL_CONNECTEDSENSOR, Cell.Setup.ActiveSensor + 1);
}

void SetTambletType(unsigned char kind) {
  // A kind other than 0 or 1 leaves both panels as they were.
  if (kind > 1) return;
  const bool lvdt = kind == 1;
  const int mainRings[] = {MAINPANEL_TORQUEUNITS, MAINPANEL_LOADUNITS, MAINPANEL_PRESSUREUNITS,
                           MAINPANEL_EXTNUNITS};
  const int mainShown = lvdt ? MAINPANEL_EXTNUNITS : MAINPANEL_LOADUNITS;
  for (int ring : mainRings)
    SetCtrlAttribute(mainpanel, ring, ATTR_VISIBLE, ring == mainShown ? 1 : 0);

  SetCtrlAttribute(mainpanel, MAINPANEL_RESETPEAK, ATTR_LABEL_TEXT,
                   lvdt ? "Reset Max" : "Reset Peak");
  SetCtrlAttribute(mainpanel, MAINPANEL_RESETVALLEY, ATTR_LABEL_TEXT,
                   lvdt ? "Reset Min" : "Reset Valley");
  SetCtrlAttribute(mainpanel, MAINPANEL_TARE, ATTR_LABEL_TEXT, lvdt ? "Tare Extn" : "Tare Load");
  SetCtrlAttribute(mainpanel, MAINPANEL_PEAK, ATTR_LABEL_TEXT, lvdt ? "Max" : "Peak");
  SetCtrlAttribute(mainpanel, MAINPANEL_VALLEY, ATTR_LABEL_TEXT, lvdt ? "Min" : "Valley");

  const int calRings[] = {CALPANEL_PRESSUREUNIT, CALPANEL_EXTNUNIT, CALPANEL_TORQUEUNIT,
                          CALPANEL_LOADUNIT};
  const int calShown = lvdt ? CALPANEL_EXTNUNIT : CALPANEL_LOADUNIT;
  for (int ring : calRings) SetCtrlAttribute(cal, ring, ATTR_VISIBLE, ring == calShown ? 1 : 0);
  SetCtrlIndex(cal, calShown, 0);

  FillCalSensorTypes(kind);
}

void ChangeActiveSensor(UserPrefsRecord& prefs, TestRecord& test, CellRecord& cell) {
  InitTestData(test, 1, 1, 1, 1, 1);

  // An index outside the table falls back to sensor 0, so that the record below is not taken from
  // beyond the array.
  const int active = cell.Setup.ActiveSensor < NUM_SENSORS ? cell.Setup.ActiveSensor : 0;
  const SensorRecord& sensor = cell.Sensor[active];
  SetMainPanelUnitMenus(sensor.Calibration.SensorType);
  SetUnitLabels(&prefs, &cell);
  LoadMainPanel(&prefs, &test, &cell);
  SetMainPanelAndMenus(cell.Status);

  // User units are switched off when the sensor type changed. This has to precede
  // SetUserConversionFactors, which is given UserUnitsEnabled; clearing the flag makes it happen
  // once per change.
  if (SensorTypeChanged == 1) {
    prefs.UserUnitsEnabled = 0;
    SensorTypeChanged = 0;
  }

  SetMainPanelRelayAutoState(sensor.Limits[0].RelayEnabled, sensor.Limits[1].RelayEnabled);
  SetLimitScaleFactors(&cell, &test, &prefs);
  SetUserConversionFactors(prefs.UserUnitsEnabled);

  {
    // Automatic start and stop are off after each sensor change, and are cleared before
    // SetAutoTestPanel is given the record.
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    test.AutoTest.AutoStartEnabled = 0;
    test.AutoTest.AutoStopEnabled = 0;
  }
  SetAutoTestPanel(&test.AutoTest, sensor.Calibration.SensorType, test.Units);

  SetCtrlAttribute(mainpanel, MAINPANEL_RESET, ATTR_DIMMED, 1);
  SetCtrlAttribute(mainpanel, MAINPANEL_STARTFRAME, ATTR_VISIBLE, 0);
  SetCtrlAttribute(mainpanel, MAINPANEL_STOPFRAME, ATTR_VISIBLE, 0);
  SetCtrlAttribute(mainpanel, MAINPANEL_RESETFRAME, ATTR_VISIBLE, 0);
  SelectByValue(sensorsetup, SENSORSETUPPANEL_BASEUNIT, sensor.Calibration.CalUnit);

  ResetPeakAndValley();
  SetPanelDigits();
}

int CVICALLBACK SelectSensorCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;

  // Keeps GUICommsCheckTimerCB from sending an address check during the switch. Each return from
  // here on has to clear it, or the watch would stay off in the connected mode.
  UserSwitchingSensor = 1;
  const int oldType = ActiveSensorRecord().Calibration.SensorType;
  ShowMessage("Changing Sensor...");
  Delay(0.005);

  int picked = 0;
  GetCtrlVal(panel, control, &picked);
  if (picked < 0 || picked >= NUM_SENSORS) {
    UserSwitchingSensor = 0;
    return -1;
  }
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    Cell.Setup.ActiveSensor = static_cast<unsigned char>(picked);
  }
  SensorTypeChanged = ActiveSensorRecord().Calibration.SensorType != oldType ? 1 : 0;

  if (VXGUI_COMMSLIB_INTERFACE_SetActiveSensor() != 0) {
    ShowMessage("Unable to set active sensor.  Check all connections and try again.");
    UserSwitchingSensor = 0;
    return -1;
  }
  ChangeActiveSensor(UserPrefs, Test, Cell);
  ShowMessage("Sensor changed.");
  UserSwitchingSensor = 0;
  return 0;
}

int CVICALLBACK GUICommsCheckTimerCB(int, int, int event, void*, int, int) {
  if (event != EVENT_TIMER_TICK) return 0;

  const int mode = QuorvelOpMode;
  if (mode == OPMODE_CONNECTED && TaringData == 0 && SettingUnits == 0 && UserSwitchingMode == 0 &&
      UserSwitchingSensor == 0) {
    if (VXGUI_COMMSLIB_INTERFACE_AddressCheck() == 0) {
      TimerCount = 0;
      return 0;
    }
    TimerCount = TimerCount + 1;
    // With a limit of 3 the fourth failure in a row goes off line: counts 1 to 3 return 0, count 4
    // does not. A single good answer sets the count back to 0.
    if (TimerCount > MAX_FAILED_ADDRESS_CHECKS) {
      TakeOffline(STATUS_IDLE);
      {
        CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
        GUILostConnection = 0;
      }
      TimerCount = 0;
      return -1;
    }
    return 0;
  }

  if (mode == OPMODE_STREAMING && UserSwitchingMode == 0 && GUILostConnection == 1) {
    // Off line nothing refreshes the display any more, so it cannot raise the flag again.
    SetCtrlAttribute(mainpanel, MAINPANEL_DISPLAYTIMER, ATTR_ENABLED, 0);
    // GUILostConnection stays at 1 here, unlike in the branch above, and ConnectToUnit cancels
    // streaming when it finds it so.
    TakeOffline(STATUS_IDLE);
    TimerCount = 0;
    return -1;
  }
  return 0;
}
