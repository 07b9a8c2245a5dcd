#include "measure/TestControl.h"

#include <cstring>
#include <string>

#include "Strandline.h"
#include "limits/LimitFunctions.h"
#include "measure/Audit.h"
#include "measure/AutoStartStop.h"
#include "measure/ExportFunctions.h"
#include "measure/MainPanelFunctions.h"
#include "measure/Specimen.h"
#include "measure/TestArchive.h"
#include "measure/TestPlotFeed.h"
#include "measure/UnitFunctions.h"
#include "platform/CriticalSection.h"
#include "platform/UserInterface.h"
#include "platform/Utility.h"
#include "records/Error.h"
#include "records/Init.h"
#include "services/StreamingServices.h"
#include "services/WriteConfiguration.h"
#include "setup/Help.h"

namespace {

const char UNSAVED_TEST_QUESTION[] =
    "A Test was run and not saved.  Continuing will lose the data.  Do you want to continue?";
const double SETTLE_SECONDS = 0.005;

void MainMessage(const char* text) {
  SetCtrlVal(mainpanel, MAINPANEL_MESSAGE, text);
}

void SetOperable(int control, int operable) {
  SetCtrlAttribute(mainpanel, control, ATTR_DIMMED, operable ? 0 : 1);
}

// Cell.Status is what makes the data receive timer record rows: change it under its lock.
void SetCellStatus(int status) {
  CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
  Cell.Status = status;
}

void SetTestState(int state) {
  CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
  Test.AutoTestState = state;
}

// Copies a text of the run-time into a fixed record field, cut to fit.
template <size_t N>
void CopyText(char (&field)[N], const char* text) {
  size_t n = strnlen(text, N - 1);
  memcpy(field, text, n);
  field[n] = '\0';
}

// 1 when an enabled relay rule of the active sensor has its relay off its normal setting
// (a popup says which), else 0.
int RelayOffNormalSetting(void) {
  LimitRecord rules[NUM_RELAYS];
  {
    // The limit monitor stores RelayState from its own thread.
    CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
    for (int relay = 0; relay < NUM_RELAYS; relay++)
      rules[relay] = ActiveSensorRecord().Limits[relay];
  }
  for (int relay = 0; relay < NUM_RELAYS; relay++) {
    const LimitRecord& r = rules[relay];
    if (r.RelayEnabled == 1 && r.RelayState != r.NormalSetting) {
      MessagePopup("Auto Relay Settings",
                   relay == 0
                       ? "Auto Relay control for Relay 1 is enabled and Relay 1 is not at its "
                         "normal setting. You must either set\nRelay 1 to its normal setting or "
                         "reset the Auto Relay settings before beginning another test."
                       : "Auto Relay control for Relay 2 is enabled and Relay 2 is not at its "
                         "normal setting. You must either set\nRelay 2 to its normal setting or "
                         "reset the Auto Relay settings before beginning another test.");
      return 1;
    }
  }
  return 0;
}

// The data receive timer converts every reading with the factors in Test: change them under
// its lock.
void SetConversionFactors(int enabled) {
  CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
  SetUserConversionFactors(enabled);
}

void ReportUnitFailure(int result) {
  if (result == -2)
    UnitDidNotAcknowledge();
  else
    UnitNotResponding();
}

// The common path of the four unit rings.
void ChangeTestUnit(int ring) {
  const int u = StartUnitChange(ring);
  const int d = DeviceStreamUnit(ring, u, &UserPrefs);
  {
    CriticalSectionGuard hold(
        &Varnox_GUI_COMMS_Datalock);  // the timer stores the unit's unit replies
    ActiveSensorRecord().Setup.Units = static_cast<unsigned char>(d);
  }

  int result = VXGUI_COMMSLIB_INTERFACE_SetTestUnits(static_cast<unsigned char>(d));
  if (result < 0) {
    if (result == -2)
      UnitDidNotAcknowledge();
    else
      MessagePopup("Test Unit",
                   "Unable to set the test units.\nPlease check all connections "
                   "and try again.");
    SetOperable(MAINPANEL_MODESWITCH, 1);
    SetOperable(ring, 1);
    SettingUnits = 0;
    return;
  }
  FinishUnitChange(u, ring, &Test, &Cell, &UserPrefs);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Start and stop

int StartTest(int source) {
  // A test still journaled is kept before its rows are cleared; one the archive cannot keep is
  // cleared only when the user says so.
  if (ArchiveTestEndedBeforeClearing("Start Test") != 0) return -1;
  if (VXGUI_COMMSLIB_INTERFACE_SuspendTempCompReadings(Cell.Address) != 0) {
    MessagePopup("Start Test",
                 "Unable to suspend temperature compensation readings for test.  "
                 "Please check all connections and try again.");
    return -1;
  }

  ShowMainPanelState();
  // One section of the data lock: no reading lands between clearing the current value and
  // resetting peak and valley to it, so both start at 0.
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    SetUserConversionFactors(UserPrefs.UserUnitsEnabled);
    InitTestData(Test, 0, 0, 0, 0, 1);
    ResetPeakAndValley();
    Test.AutoTestState = TEST_RUNNING;
    Test.StartSource = source == TEST_BY_HAND ? TEST_BY_HAND : TEST_AUTOMATICALLY;
  }

  const AutoTestSettings& at = Test.AutoTest;
  if (at.AutoStartEnabled == 1 && at.StartItem == 3) {
    {
      CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
      Test.StartSource = TEST_AUTOMATICALLY;
    }
    MainMessage("Test will start automatically.");
    SetMainPanelAndMenus(STATUS_RUNNING);
    if (at.AutoStartTime > 0.0) Delay(at.AutoStartTime);
  }

  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    CopyText(Test.TestDate, DateStr());
    CopyText(Test.TestTime, TimeStr());
    LastTime = 0.0;
    Test.SampleCount = 0;
    PlotNewTest(Test.StartSource == TEST_AUTOMATICALLY);
  }

  if (Test.StartSource == TEST_AUTOMATICALLY)
    SetCtrlAttribute(mainpanel, MAINPANEL_RESETFRAME, ATTR_VISIBLE, 1);

  SetCellStatus(STATUS_RUNNING);
  ClearVerdict();
  ArchiveTestStarted();
  SetMainPanelAndMenus(STATUS_RUNNING);
  RefreshAutoTestPanel();
  MainMessage(Test.StartSource == TEST_AUTOMATICALLY ? "Test started automatically."
                                                     : "Test started manually.");
  return 0;
}

int StopTest(int source) {
  if (VXGUI_COMMSLIB_INTERFACE_ResumeTempCompReadings(Cell.Address) != 0)
    MessagePopup("Stop Test",
                 "Unable to resume temperature compensation readings for test.  "
                 "Continuing test stop, but please check connections.");

  if (Test.AutoTest.AutoStartEnabled == 1) SetOperable(MAINPANEL_RESET, 1);

  SetCellStatus(STATUS_STOPPED);
  ArchiveTestEnded();  // every stopped test is kept, saved to a file or not
  SetMainPanelAndMenus(STATUS_STOPPED);
  switch (source) {
    case TEST_AUTOMATICALLY:
      MainMessage("Test stopped automatically. Click Save to save data.");
      break;
    case TEST_STORE_FULL:
      MainMessage("Test stopped. No more space for data. Click Save to save data.");
      break;
    default:
      MainMessage("Test stopped manually. Click Save to save data.");
      break;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Test unit

int StartUnitChange(int ring) {
  SetOperable(MAINPANEL_MODESWITCH, 0);
  SetOperable(ring, 0);
  int u = 0;
  GetCtrlVal(mainpanel, ring, &u);
  SettingUnits = 1;
  MainMessage("Setting units...");
  Delay(SETTLE_SECONDS);
  return u;
}

int DeviceStreamUnit(int ring, int u, const UserPrefsRecord* prefs) {
  const int base = prefs->UserUnitsBase;
  switch (ring) {
    case MAINPANEL_LOADUNITS:
      if (u == UNIT_PSI_STAR || u == UNIT_MPA_STAR) return UNIT_LBS;
      if (u == UNIT_USER) return (base == UNIT_PSI_STAR || base == UNIT_MPA_STAR) ? UNIT_LBS : base;
      return u;
    case MAINPANEL_PRESSUREUNITS:
      if (u == UNIT_MPA) return UNIT_PSI;
      if (u == UNIT_USER) return base == UNIT_MPA ? UNIT_PSI : base;
      return u;
    default:
      return u == UNIT_USER ? base : u;
  }
}

void FinishUnitChange(int unit, int ring, TestRecord* test, CellRecord*, UserPrefsRecord* prefs) {
  SettingUnits = 0;
  MainMessage("Units set.");
  if (LimitUnitChangeCrossesMVV(test->Units, unit))
    MVVLimitUnitSwitchingFromTestUnitMenu(&Cell, unit);

  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    test->Units = static_cast<unsigned char>(unit);
  }

  if (test->AutoTest.StartItem < 3)
    SetCtrlAttribute(autotest, AUTOTESTPANEL_STARTVALUE, ATTR_LABEL_TEXT, UnitLabel(unit));
  if (test->AutoTest.StopItem < 3)
    SetCtrlAttribute(autotest, AUTOTESTPANEL_STOPVALUE, ATTR_LABEL_TEXT, UnitLabel(unit));

  SetOperable(MAINPANEL_MODESWITCH, 1);
  SetOperable(ring, 1);
  SetLimitScaleFactors(&Cell, test, prefs);
  SetConversionFactors(prefs->UserUnitsEnabled);
  ResetPeakAndValley();
}

// ---------------------------------------------------------------------------------------------
// Callbacks

int StartTestCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  if (Cell.Status < STATUS_READY) {
    MessagePopup("Start Test",
                 "Data is not streaming. Please set mode switch to Test before starting a test.");
    return 0;
  }
  if (Test.AutoTestState == TEST_UNSAVED &&
      !ConfirmPopup("Start Test", UnsavedTestQuestion("Start a new test?").c_str()))
    return 0;
  if (Test.AutoTestState > TEST_RUNNING && Test.AutoTest.AutoStartEnabled == 1) {
    MessagePopup("Start Test",
                 "Auto Start is enabled.  You must click the Reset button before "
                 "beginning another test.");
    return 0;
  }
  if (RelayOffNormalSetting()) return 0;
  StartTest(TEST_BY_HAND);
  return 0;
}

int StopTestCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    Test.AutoTestState = TEST_UNSAVED;
    Test.StopSource = TEST_BY_HAND;
  }
  StopTest(TEST_BY_HAND);
  return 0;
}

bool UnsavedTestInMemory(void) {
  CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
  return Test.AutoTestState == TEST_UNSAVED;
}

std::string UnsavedTestQuestion(const char* next) {
  // Only a test the archive did not keep is lost when the next one clears it.
  if (KeptIdOfProgramTest().empty()) return UNSAVED_TEST_QUESTION;
  return std::string("The last test was not saved to a file. It stays in the test archive. ") +
         next;
}

bool MayDiscardUnsavedTest(const char* title) {
  return !UnsavedTestInMemory() ||
         ConfirmPopup(title, UnsavedTestQuestion("Continue?").c_str()) == 1;
}

namespace {

// The panel's look for a status; off line (a test kept from a lost unit) it stays off line.
void ShowPanelForStatus(int status) {
  const bool offline = QuorvelOpMode == OPMODE_OFFLINE && status != STATUS_EDIT_COMMS;
  SetMainPanelAndMenus(offline ? STATUS_NO_UNIT : status);
}

}  // namespace

int SaveRecordedTest(void) {
  const int status = Cell.Status;
  const int state = Test.AutoTestState;
  if (status > STATUS_READY) SetCellStatus(STATUS_READY);
  SetTestState(TEST_SAVED);
  const int exported = ExportTest(&Cell, &Test, &UserPrefs);
  if (exported < 0 || exported == EXPORT_CANCELLED) {
    // Nothing was written (a failure, or the user cancelled the file popup): the test stays
    // as it was, unsaved, so Save is offered again and a new start or a reset asks before
    // the data are lost.
    SetCellStatus(status);
    SetTestState(state == TEST_SAVED ? TEST_SAVED : TEST_UNSAVED);
    ShowPanelForStatus(status);
    return -1;
  }
  const std::string kept = KeptIdOfProgramTest();
  AuditNote("test saved to a file", kept.empty() ? "test not archived" : AuditTestObject(kept), "",
            std::string(Test.TestTitle, strnlen(Test.TestTitle, sizeof Test.TestTitle)));
  ShowPanelForStatus(Cell.Status);
  return 0;
}

int SaveTestCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  if (SaveRecordedTest() == 0) ResetTimeBasedLimits(&Cell, &Test);
  return 0;
}

int AutoResetCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  if (Test.AutoTestState == TEST_UNSAVED &&
      !ConfirmPopup("Reset", UnsavedTestQuestion("Reset the test?").c_str()))
    return 0;
  if (RelayOffNormalSetting()) return 0;
  if (ArchiveTestEndedBeforeClearing("Reset") != 0) return 0;  // kept before it is cleared
  // One section of the data lock: once the test is cleared the data receive timer may start the
  // next one at its next reading, and the status must not be set back to Ready after that.
  int status;
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);  // peak and valley restart from 0
    InitTestData(Test, 0, 0, 0, 0, 0);
    ResetPeakAndValley();
    if (Cell.Status > STATUS_READY) Cell.Status = STATUS_READY;
    status = Cell.Status;
  }
  SetOperable(MAINPANEL_RESET, 0);
  SetMainPanelAndMenus(status);
  return 0;
}

int TareCellCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  SetOperable(MAINPANEL_MODESWITCH, 0);
  SetOperable(MAINPANEL_TARE, 0);
  TaringData = 1;
  MainMessage("Taring data...");
  Delay(SETTLE_SECONDS);

  int result = VXGUI_COMMSLIB_INTERFACE_TareData();
  if (result < 0) {
    ReportUnitFailure(result);
    SetOperable(MAINPANEL_MODESWITCH, 1);
    SetOperable(MAINPANEL_TARE, 1);
    TaringData = 0;
    return 0;
  }
  TaringData = 0;
  unsigned serial = 0;
  int sensor = 0;
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    serial = Cell.Setup.UnitSerialNumber;
    sensor = Cell.Setup.ActiveSensor;
  }
  AuditNote("tare", "sensor " + std::to_string(sensor + 1) + " of unit " + std::to_string(serial),
            "", "tared");
  Delay(SETTLE_SECONDS);
  MainMessage("Data tared.");
  SetOperable(MAINPANEL_MODESWITCH, 1);
  SetOperable(MAINPANEL_TARE, 1);
  return 0;
}

int ResetPeakCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event == EVENT_COMMIT) ResetPeak();
  return 0;
}

int ResetValleyCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event == EVENT_COMMIT) ResetValley();
  return 0;
}

int LoadUnitCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event == EVENT_COMMIT) ChangeTestUnit(control);
  return 0;
}

int ExtnUnitCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event == EVENT_COMMIT) ChangeTestUnit(control);
  return 0;
}

int PressureUnitCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event == EVENT_COMMIT) ChangeTestUnit(control);
  return 0;
}

int TorqueUnitCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event == EVENT_COMMIT) ChangeTestUnit(control);
  return 0;
}

int PrintMainPanelCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  // The run-time layer's print dialog carries the printer settings, so no print attributes
  // are set before printing.
  const int printed = PrintPanel(mainpanel, "", VAL_INTEGRAL_SCALE, VAL_FULL_PANEL, 1);
  if (printed >= 0) {
    MainMessage("Main panel was sent to printer.");
  } else if (printed == UIE_CANCELLED) {
    MainMessage("Main panel printing was cancelled.");
  } else {
    const std::string why =
        printed == UIE_PRINT_FAILED ? GetPrintError() : GetUIErrorString(printed);
    MainMessage(("Main panel was not printed: " + why).c_str());
  }
  return 0;
}
