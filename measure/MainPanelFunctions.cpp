// The main panel's modes: the Operation Mode switch, setup mode while a configuration panel is
// open, the unit menus and displays for a sensor type, peak and valley resets. The looks of each
// state (dimming, modes, LEDs) are in MainPanelLooks.cpp.
#include "measure/MainPanelFunctions.h"

#include <cmath>

#include "Strandline.h"
#include "app/ConfigFile.h"
#include "app/Connect.h"
#include "app/Main.h"
#include "measure/AutoStartStop.h"
#include "measure/TestArchive.h"
#include "measure/TestControl.h"
#include "measure/UnitFunctions.h"
#include "platform/CriticalSection.h"
#include "platform/UserInterface.h"
#include "platform/Utility.h"
#include "records/Error.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "services/CommsLibrary.h"
#include "services/StreamingServices.h"
#include "setup/CellSetupCallbacks.h"
#include "setup/SensorSetupCallbacks.h"

namespace {

void ShowMessage(const char* text) {
  SetCtrlVal(mainpanel, MAINPANEL_MESSAGE, text);
}

// Selects the ring entry that carries value; nothing when none does.
void SelectByValue(int panel, int control, int value) {
  int index = 0;
  if (GetIndexFromValue(panel, control, &index, value) >= 0) SetCtrlIndex(panel, control, index);
}

// The main panel's unit ring for a sensor type; 0 for a type without one.
int UnitRingOfType(int sensorType) {
  switch (sensorType) {
    case SENSOR_LOAD:
      return MAINPANEL_LOADUNITS;
    case SENSOR_EXTENSOMETER:
    case SENSOR_LVDT:
      return MAINPANEL_EXTNUNITS;
    case SENSOR_PRESSURE:
      return MAINPANEL_PRESSUREUNITS;
    case SENSOR_TORQUE:
      return MAINPANEL_TORQUEUNITS;
    default:
      return 0;
  }
}

// Cell.Status is also written by the data receive timer (automatic start and stop).
void SetCellStatus(int status) {
  CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
  Cell.Status = status;
}

}  // namespace

void SetMainPanelUnitMenus(int sensorType) {
  struct Look {
    int type;
    const char *resetPeak, *resetValley, *tare, *peak, *valley;
    int sampleAreaDimmed;
  };
  static const Look looks[] = {
      {SENSOR_LOAD, "Reset Peak", "Reset Valley", "Tare Load", "Peak", "Valley", 0},
      {SENSOR_EXTENSOMETER, "Reset Max", "Reset Min", "Tare Extn", "Max", "Min", 1},
      {SENSOR_LVDT, "Reset Max", "Reset Min", "Tare Extn", "Max", "Min", 1},
      {SENSOR_PRESSURE, "Reset Max", "Reset Min", "Tare Pressure", "Max", "Min", 1},
      {SENSOR_TORQUE, "Reset Max", "Reset Min", "Tare Torque", "Max", "Min", 1},
  };
  for (const Look& look : looks) {
    if (look.type != sensorType) continue;
    const int shown = UnitRingOfType(sensorType);
    for (int ring :
         {MAINPANEL_LOADUNITS, MAINPANEL_EXTNUNITS, MAINPANEL_PRESSUREUNITS, MAINPANEL_TORQUEUNITS})
      SetCtrlAttribute(mainpanel, ring, ATTR_VISIBLE, ring == shown ? 1 : 0);
    SetCtrlAttribute(mainpanel, MAINPANEL_RESETPEAK, ATTR_LABEL_TEXT, look.resetPeak);
    SetCtrlAttribute(mainpanel, MAINPANEL_RESETVALLEY, ATTR_LABEL_TEXT, look.resetValley);
    SetCtrlAttribute(mainpanel, MAINPANEL_TARE, ATTR_LABEL_TEXT, look.tare);
    SetCtrlAttribute(mainpanel, MAINPANEL_PEAK, ATTR_LABEL_TEXT, look.peak);
    SetCtrlAttribute(mainpanel, MAINPANEL_VALLEY, ATTR_LABEL_TEXT, look.valley);
    SetMenuBarAttribute(menubar, MENUBAR_TEST_SAMPLEAREA, ATTR_DIMMED, look.sampleAreaDimmed);
    return;
  }
}

void LoadMainPanel(UserPrefsRecord*, TestRecord* test, CellRecord* cell) {
  if (!test || !cell) return;
  int s = cell->Setup.ActiveSensor;
  if (s >= NUM_SENSORS) s = 0;
  const SensorRecord& sensor = cell->Sensor[s];

  SetCtrlVal(mainpanel, MAINPANEL_CONNECTEDADDRESS, static_cast<int>(cell->Address));
  SetCtrlVal(mainpanel, MAINPANEL_CONNECTEDSENSOR, s + 1);
  SelectByValue(mainpanel, MAINPANEL_SENSOR, s);

  // The last recorded row; none when nothing was recorded.
  const int last = test->SampleCount - 1;
  const bool haveRow = last >= 0 && last < MAX_TEST_SAMPLES;
  if (test->Units == UNIT_USER) {
    DisplayFloatValue(mainpanel, MAINPANEL_PEAK, test->TestUserPeak);
    DisplayFloatValue(mainpanel, MAINPANEL_VALLEY, test->TestUserValley);
    DisplayFloatValue(mainpanel, MAINPANEL_TRACK,
                      haveRow ? test->Samples[SAMPLE_USER_VALUE][last] : 0.0);
  } else {
    DisplayFloatValue(mainpanel, MAINPANEL_PEAK, test->TestPeak);
    DisplayFloatValue(mainpanel, MAINPANEL_VALLEY, test->TestValley);
    DisplayFloatValue(mainpanel, MAINPANEL_TRACK,
                      haveRow ? test->Samples[SAMPLE_CURRENT][last] : 0.0);
  }

  const int ring = UnitRingOfType(sensor.Calibration.SensorType);
  if (ring) SelectByValue(mainpanel, ring, test->Units);

  int relayState[NUM_RELAYS];
  {
    // The limit monitor stores RelayState from its own thread.
    CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
    for (int r = 0; r < NUM_RELAYS; r++) relayState[r] = sensor.Limits[r].RelayState;
  }
  SetCtrlVal(mainpanel, MAINPANEL_RELAY1, relayState[0] ? 1 : 0);
  SetCtrlVal(mainpanel, MAINPANEL_RELAY2, relayState[1] ? 1 : 0);
  SetCtrlVal(mainpanel, MAINPANEL_TEMPCOMPLED, cell->Setup.TempCompMode ? 1 : 0);

  // A sensor recognised by its tag brings its own calibration: loading one from a file is
  // then not offered.
  int led = 0;
  int dimLoad = 0;
  if (cell->Setup.AutoIDMode == 1) {
    led = cell->Setup.AutoIDState ? 1 : 0;
    dimLoad = cell->Setup.AutoIDState == 1 ? 1 : 0;
  }
  SetCtrlVal(mainpanel, MAINPANEL_AUTOIDLED, led);
  SetCtrlAttribute(caloptions, CALOPTIONSPANEL_LOAD, ATTR_DIMMED, dimLoad);
}

void OpeningASetupPanel(void) {
  if (QuorvelOpMode < OPMODE_CONNECTING) return;
  // A panel opened from another setup panel keeps the status to return to: the status in
  // force is already the setup status then.
  if (QuorvelOpMode != OPMODE_CONFIG) SetupCellStatus = Cell.Status;
  QuorvelOpMode = OPMODE_CONFIG;
  SetCellStatus(STATUS_SETUP);
  SetMainPanelAndMenus(STATUS_SETUP);
  ShowMessage("System is in Setup Mode.");
}

void ClosingASetupPanel(void) {
  const int panels[] = {addcell,    removecell,   cellsetup,   sensorsetup, cal,        boardcal,
                        caloptions, restorepanel, backuppanel, limitpanel,  daccalpanel};
  int open = 0;
  for (int panel : panels) {
    int visible = 0;
    if (panel > 0 && GetPanelAttribute(panel, ATTR_VISIBLE, &visible) >= 0 && visible) open++;
  }

  if (QuorvelOpMode >= OPMODE_CONNECTING && open == 0) {
    SetCellStatus(SetupCellStatus);
    SetMainPanelAndMenus(Cell.Status);
    QuorvelOpMode = OPMODE_CONNECTED;
    ShowMessage("System is in Connected Mode.");
  } else if (QuorvelOpMode == OPMODE_OFFLINE) {
    ShowMessage("System is in offline mode.");
  } else {
    ShowMessage("Setup panels are open. System is in Setup Mode.");
  }
}

void SetPanelDigits(void) {
  const int digits = ActiveSensorRecord().Setup.Digits;
  struct Field {
    const int* panel;
    int control;
  };
  static const Field valueFields[] = {
      {&mainpanel, MAINPANEL_PEAK},
      {&mainpanel, MAINPANEL_TRACK},
      {&mainpanel, MAINPANEL_VALLEY},
      {&limitpanel, AUTORELAYPANEL_RELAY1CHANGEVALUE},
      {&limitpanel, AUTORELAYPANEL_RELAY1RESETVALUE},
      {&limitpanel, AUTORELAYPANEL_RELAY2CHANGEVALUE},
      {&limitpanel, AUTORELAYPANEL_RELAY2RESETVALUE},
      {&autotest, AUTOTESTPANEL_STARTVALUE},
      {&autotest, AUTOTESTPANEL_STOPVALUE},
      {&sensorsetup, SENSORSETUPPANEL_PERCENTBASE},
  };
  static const Field timeFields[] = {
      {&limitpanel, AUTORELAYPANEL_RELAY1CHANGETIME},
      {&limitpanel, AUTORELAYPANEL_RELAY1RESETTIME},
      {&limitpanel, AUTORELAYPANEL_RELAY2CHANGETIME},
      {&limitpanel, AUTORELAYPANEL_RELAY2RESETTIME},
  };
  for (const Field& field : valueFields)
    SetCtrlAttribute(*field.panel, field.control, ATTR_PRECISION, digits);
  for (const Field& field : timeFields)
    SetCtrlAttribute(*field.panel, field.control, ATTR_PRECISION, 2);
}

void DisplayFloatValue(int panel, int control, double value) {
  int precision = 0;
  GetCtrlAttribute(panel, control, ATTR_PRECISION, &precision);
  const bool plain = value == 0 || precision + std::log10(std::fabs(value)) <= 11;
  SetCtrlAttribute(panel, control, ATTR_FORMAT, plain ? VAL_DECIMAL_FORMAT : VAL_SCIENTIFIC_FORMAT);
  SetCtrlVal(panel, control, value);
}

namespace {

// Peak (peak 1) or valley (peak 0) restarts from the current reading, in the test unit.
void ResetExtreme(int peak) {
  bool user;
  double value;
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    user = Test.Units == UNIT_USER;
    value = user ? ConvertedTestVal : CurrentValue;
    (peak ? Peak : Valley) = value;
    if (user) {
      (peak ? UserDefinedUnitPeak : UserDefinedUnitValley) = value;
      (peak ? Test.TestUserPeak : Test.TestUserValley) = value;
    } else {
      (peak ? Test.TestPeak : Test.TestValley) = value;
    }
  }
  DisplayFloatValue(mainpanel, peak ? MAINPANEL_PEAK : MAINPANEL_VALLEY, value);
}

}  // namespace

void ResetPeak(void) {
  ResetExtreme(1);
}

void ResetValley(void) {
  ResetExtreme(0);
}

void ResetPeakAndValley(void) {
  ResetPeak();
  ResetValley();
}

// ---- the Operation Mode switch -------------------------------------------------------------

namespace {

const char MODE_SWITCH_TITLE[] = "Mode Switch";
const char TEST_RUNNING_TEXT[] =
    "A Test is running.  Please stop the test before turning off streaming data.";

// Shows position p on the switch, so that it shows the mode really in force. Setup mode is
// shown as Connect; connecting has no position of its own.
void BackTo(int p) {
  if (p == OPMODE_CONFIG) p = MODESWITCH_CONNECT;
  SelectByValue(mainpanel, MAINPANEL_MODESWITCH, p);
}

void EnableDisplayTimer(int enabled) {
  SetCtrlAttribute(mainpanel, MAINPANEL_DISPLAYTIMER, ATTR_ENABLED, enabled);
}

// Refusal: a popup, the switch back on the mode in force.
int Refuse(const char* text, int backTo) {
  MessagePopup(MODE_SWITCH_TITLE, text);
  BackTo(backTo);
  return MODESWITCH_REFUSED;
}

// While streaming: refuses to stop a running test, and asks before an unsaved test is lost.
// Returns 0 to go on, or MODESWITCH_REFUSED (the switch back on Test, the display running again).
int MayStopStreaming(void) {
  // Automatic start and stop change the test's state on the data receive timer's thread.
  int testState;
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    testState = Test.AutoTestState;
  }
  if (testState == 1) {
    Refuse(TEST_RUNNING_TEXT, MODESWITCH_TEST);
    EnableDisplayTimer(1);
    return MODESWITCH_REFUSED;
  }
  if (testState == 2 &&
      ConfirmPopup(MODE_SWITCH_TITLE, UnsavedTestQuestion("Continue?").c_str()) != 1) {
    BackTo(MODESWITCH_TEST);
    EnableDisplayTimer(1);
    return MODESWITCH_REFUSED;
  }
  return 0;
}

// Before leaving the stream clears the test: it is kept in the test archive, or, when the
// archive cannot keep it, cleared only when the user says so. 0 to go on, or MODESWITCH_REFUSED
// as MayStopStreaming.
int KeepTestBeforeClearing(void) {
  if (ArchiveTestEndedBeforeClearing(MODE_SWITCH_TITLE) == 0) return 0;
  BackTo(MODESWITCH_TEST);
  EnableDisplayTimer(1);
  return MODESWITCH_REFUSED;
}

// Stops the unit's stream; on failure says so and keeps streaming mode.
int StopStreaming(void) {
  ShowMessage("Turning data streaming off.");
  const int result = VXGUI_COMMSLIB_INTERFACE_CancelDataStreaming();
  if (result >= 0) return 0;
  if (result == -2)
    UnitDidNotAcknowledge();
  else
    UnitNotResponding();
  BackTo(MODESWITCH_TEST);
  EnableDisplayTimer(1);
  ShowMessage("Could not turn data streaming off.");
  return MODESWITCH_UNIT_FAILED;
}

void ShowZeroReadings(void) {
  DisplayFloatValue(mainpanel, MAINPANEL_PEAK, 0.0);
  DisplayFloatValue(mainpanel, MAINPANEL_TRACK, 0.0);
  DisplayFloatValue(mainpanel, MAINPANEL_VALLEY, 0.0);
}

int ConnectFromOffline(void) {
  // Connecting clears the test data: a test kept from a lost connection goes with them.
  if (!MayDiscardUnsavedTest(MODE_SWITCH_TITLE)) {
    BackTo(MODESWITCH_OFFLINE);
    return MODESWITCH_REFUSED;
  }
  VXGUI_COMMSLIB_INTERFACE_BroadcastCancelDataStreaming();
  // The records as the configuration file has them, as at start-up (the data receive timer
  // decodes replies into Cell meanwhile, so under its lock).
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    LoadConfiguration();
  }

  const int result = ConnectToUnit();
  if (result < 0 && result != -100) {
    ShowMessage("Unable to connect to unit.");
    QuorvelOpMode = OPMODE_OFFLINE;
    SetMainPanelAndMenus(STATUS_NO_UNIT);
    BackTo(MODESWITCH_OFFLINE);
    return MODESWITCH_UNIT_FAILED;
  }
  ShowMessage("Successfully connected to unit.");
  QuorvelOpMode = OPMODE_CONNECTED;
  SetMainPanelAndMenus(Cell.Status);
  if (Cell.Address == 0) ShowMessage("Morvane must be added to system.");
  return 0;
}

int GoOffline(void) {
  EnableDisplayTimer(0);
  ShowMainPanelState();

  if (QuorvelOpMode == OPMODE_CONFIG)
    return Refuse(
        "All Morvane Add, Remove, Setup, Calibration Options and Calibration panels must\n"
        "be closed before going Offline.  Please close these panels.",
        MODESWITCH_CONNECT);

  if (QuorvelOpMode == OPMODE_STREAMING) {
    if (int refused = MayStopStreaming()) return refused;
    if (int refused = KeepTestBeforeClearing()) return refused;
    if (int failed = StopStreaming()) return failed;
    InitTestData(Test, 1, 1, 1, 1, 1);
    ShowZeroReadings();
    SetCtrlAttribute(mainpanel, MAINPANEL_RESET, ATTR_DIMMED, 1);
    SetCtrlVal(mainpanel, MAINPANEL_DATALED, 0);
    SetCellStatus(STATUS_IDLE);
    // The settings were reset with the test data: no frame may claim otherwise.
    RefreshAutoTestPanel();
    for (int frame : {MAINPANEL_STARTFRAME, MAINPANEL_STOPFRAME, MAINPANEL_RESETFRAME})
      SetCtrlAttribute(mainpanel, frame, ATTR_VISIBLE, 0);
  }

  // Stored while the mode in force is still the old one.
  WriteConfigInfoToFile(ConfigFile, Cell, UserPrefs);

  QuorvelOpMode = OPMODE_OFFLINE;
  ShowMessage("System is in offline mode.");
  SetMainPanelAndMenus(STATUS_EDIT_COMMS);
  SetCtrlVal(mainpanel, MAINPANEL_COMMSLED, 0);
  return 0;
}

int GoConnected(void) {
  EnableDisplayTimer(0);
  ShowMainPanelState();

  if (QuorvelOpMode == OPMODE_STREAMING) {
    if (int refused = MayStopStreaming()) return refused;
    if (int refused = KeepTestBeforeClearing()) return refused;
    if (int failed = StopStreaming()) return failed;
    InitTestData(Test, 0, 0, 0, 0, 1);
    ShowZeroReadings();
    SetCtrlVal(mainpanel, MAINPANEL_DATALED, 0);
    SetCtrlAttribute(mainpanel, MAINPANEL_START, ATTR_DIMMED, 1);
    SetCtrlAttribute(mainpanel, MAINPANEL_RESET, ATTR_DIMMED, 1);
    QuorvelOpMode = OPMODE_CONNECTED;
    SetCellStatus(STATUS_IDLE);
    RefreshAutoTestPanel();
    ShowMessage("Morvane is connected. Data Streaming is off.");
    SetMainPanelAndMenus(Cell.Status);
    return 0;
  }

  if (QuorvelOpMode == OPMODE_OFFLINE) return ConnectFromOffline();

  return 0;  // connecting, connected or in setup: already there
}

int GoStreaming(void) {
  EnableDisplayTimer(0);

  const int mode = QuorvelOpMode;
  if (mode == OPMODE_STREAMING) {  // already streaming; a running test goes on
    EnableDisplayTimer(1);
    return 0;
  }
  if (mode == OPMODE_OFFLINE)
    return Refuse(
        "Program is in Offline mode. Please set mode switch to Connect before attempting to stream "
        "data.",
        mode);
  if (Cell.Status == STATUS_FACTORY_ADDRESS) {
    ShowMessage("Morvane must be added to system.");
    return Refuse(
        "The sensor has not been added to the system. Please add the Morvane, calibrate and setup "
        "the "
        "sensor before streaming data.",
        mode);
  }
  const int level = ActiveSensorRecord().SetupLevel;
  if (level < 1)
    return Refuse(
        "The sensor has not been calibrated and setup. Please calibrate and setup the sensor "
        "before "
        "streaming data.",
        mode);
  if (level < 2)
    return Refuse("The sensor has not been setup. Please setup the sensor before streaming data.",
                  mode);
  if (mode == OPMODE_CONFIG)
    return Refuse(
        "All Morvane Add, Remove, Setup, and Calibration panels must be closed before streaming "
        "data.  "
        "Please close these panels before streaming data.",
        MODESWITCH_CONNECT);

  QuorvelOpMode = OPMODE_STREAMING;
  Delay(0.005);
  ShowMessage("Turning data streaming on.");
  const int result = VXGUI_COMMSLIB_INTERFACE_StreamData();
  if (result < 0) {
    if (result == -2)
      UnitDidNotAcknowledge();
    else
      UnitNotResponding();
    QuorvelOpMode = OPMODE_OFFLINE;
    BackTo(MODESWITCH_OFFLINE);
    ShowMessage("Unable to turn data streaming on.");
    return MODESWITCH_UNIT_FAILED;
  }

  // Readings are already being converted on the data receive timer's thread.
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    SetUserConversionFactors(UserPrefs.UserUnitsEnabled);
  }
  ResetPeakAndValley();
  EnableDisplayTimer(1);
  SetCtrlVal(mainpanel, MAINPANEL_DATALED, 1);
  SetCellStatus(STATUS_READY);
  RefreshAutoTestPanel();
  ShowMessage("Data Streaming is on. To begin test, click Start.");
  SetMainPanelAndMenus(STATUS_READY);
  return 0;
}

}  // namespace

int SetModeSwitch(int position) {
  UserSwitchingMode = 1;
  int result = MODESWITCH_BAD_POSITION;
  switch (position) {
    case MODESWITCH_OFFLINE:
      result = GoOffline();
      break;
    case MODESWITCH_CONNECT:
      result = GoConnected();
      break;
    case MODESWITCH_TEST:
      result = GoStreaming();
      break;
    default:
      break;
  }
  UserSwitchingMode = 0;
  return result;
}
