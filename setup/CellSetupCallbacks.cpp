/*
 * Connects the unit setup panel to the shared unit record and to setup files. The menu entry fills
 * the panel from a copy of Cell.Setup; Activate reads the panel back, stores the edited fields in
 * Cell.Setup, sends them and then brings the main panel and the audit note up to date. Save and
 * Load move settings between the panel and a file, so loaded settings reach the unit only through
 * a later Activate. Cell.Setup is copied and written here under Varnox_GUI_COMMS_Datalock, which
 * is released before anything is sent or shown.
 */
#include "setup/CellSetupCallbacks.h"

#include <cstring>

#include "Strandline.h"
#include "app/Connect.h"
#include "measure/Audit.h"
#include "measure/MainPanelFunctions.h"
#include "platform/CriticalSection.h"
#include "records/Error.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "services/WriteConfiguration.h"
#include "setup/Help.h"
#include "setup/TambletSetupFile.h"

namespace {

// Controls locked while the unit is written; the analog-output mode switch stays editable.
const int kLockedControls[] = {UNITSETUPPANEL_NAME, UNITSETUPPANEL_AOUTVOLTS,
                               UNITSETUPPANEL_TEMPCOMP, UNITSETUPPANEL_TEMPCOMPPERIOD,
                               UNITSETUPPANEL_AUTOID};
// Dimmed by LockPanel and undimmed by ResetCellSetupPanel. A button added here is covered by both;
// one left out stays clickable during a write.
const int kButtons[] = {UNITSETUPPANEL_ACTIVATE, UNITSETUPPANEL_LOAD, UNITSETUPPANEL_SAVE,
                        UNITSETUPPANEL_OK};

// Characters of the unit name the unit keeps.
constexpr int kNameChars = 5;

void Message(const char* text) {
  SetCtrlVal(cellsetup, UNITSETUPPANEL_MESSAGE, text);
}

// Ring controls are set by index, so the value is looked up first. A value that is not in the list
// leaves the selection unchanged.
void SelectByValue(int panel, int control, int value) {
  int index = 0;
  if (GetIndexFromValue(panel, control, &index, value) >= 0) SetCtrlIndex(panel, control, index);
}

// Each path out of Activate after this call must reach ResetCellSetupPanel, or the panel stays
// locked.
void LockPanel() {
  for (int control : kLockedControls)
    SetCtrlAttribute(cellsetup, control, ATTR_CTRL_MODE, VAL_INDICATOR);
  for (int button : kButtons) SetCtrlAttribute(cellsetup, button, ATTR_DIMMED, 1);
}

// The main panel's lamps and sensor selector after the unit took its new setup. A sensor
// recognised by its tag brings its own calibration, so loading one from a file is not offered.
void ShowUnitSetupOnMainPanel(const CellSetup& setup) {
  SetCtrlVal(mainpanel, MAINPANEL_TEMPCOMPLED, setup.TempCompMode ? 1 : 0);
  SelectByValue(mainpanel, MAINPANEL_SENSOR, setup.ActiveSensor);
  int led = 0;
  int dimLoad = 0;
  // With Auto ID off, the lamp is dark and loading stays offered whatever AutoIDState holds. With
  // it on, any nonzero state lights the lamp, but only state 1 dims Load: a state of 2 gives lamp
  // on, Load available.
  if (setup.AutoIDMode == 1) {
    led = setup.AutoIDState ? 1 : 0;
    dimLoad = setup.AutoIDState == 1 ? 1 : 0;
  }
  SetCtrlVal(mainpanel, MAINPANEL_AUTOIDLED, led);
  SetCtrlAttribute(caloptions, CALOPTIONSPANEL_LOAD, ATTR_DIMMED, dimLoad);
}

// Returns a whole copy. The return value is built before the guard is destroyed, so the copy is
// complete while the lock is still held, and callers can work on it without the lock.
CellSetup CurrentUnitSetup() {
  CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
  return Cell.Setup;
}

}  // namespace

void LoadCellSetupPanel(const CellSetup* setup, unsigned char address) {
  if (setup == nullptr) return;
  SetCtrlVal(cellsetup, UNITSETUPPANEL_ADDRESS, static_cast<int>(address));
  SetCtrlVal(cellsetup, UNITSETUPPANEL_SERIALNUMBER, static_cast<int>(setup->UnitSerialNumber));
  // One byte more than is ever copied, and zeroed, so the text is terminated even when UnitName
  // fills all five characters without a terminator.
  char name[kNameChars + 1] = "";
  std::memcpy(name, setup->UnitName, strnlen(setup->UnitName, kNameChars));
  SetCtrlVal(cellsetup, UNITSETUPPANEL_NAME, name);
  SetCtrlVal(cellsetup, UNITSETUPPANEL_AOUTMODE, setup->AOutMode == 1 ? 1 : 0);
  DisplayFloatValue(cellsetup, UNITSETUPPANEL_AOUTVOLTS, setup->AOutVolts);
  SetCtrlVal(cellsetup, UNITSETUPPANEL_TEMPCOMP, setup->TempCompMode == 1 ? 1 : 0);
  SetCtrlVal(cellsetup, UNITSETUPPANEL_TEMPCOMPPERIOD, static_cast<int>(setup->TempCompPeriod));
  SetCtrlVal(cellsetup, UNITSETUPPANEL_AUTOID, setup->AutoIDMode == 1 ? 1 : 0);
  // Must agree with AnalogOutControlCB, which applies the same rule when the user flips the
  // switch. The period below pairs with TempCompSelectCB in the same way.
  SetCtrlAttribute(cellsetup, UNITSETUPPANEL_AOUTVOLTS, ATTR_DIMMED, setup->AOutMode == 1 ? 0 : 1);
  SetCtrlAttribute(cellsetup, UNITSETUPPANEL_TEMPCOMPPERIOD, ATTR_DIMMED,
                   setup->TempCompMode == 1 ? 0 : 1);
}

// Overwrites only the fields the panel can edit, so the caller must pass a record whose other
// fields are already filled in.
void GetCellSetupPanel(CellSetup* setup) {
  if (setup == nullptr) return;
  char typed[64] = "";
  GetCtrlVal(cellsetup, UNITSETUPPANEL_NAME, typed);
  // Clears the old name first: without this, typing "XY" over "ABCDE" would leave "XYCDE".
  std::memset(setup->UnitName, 0, sizeof setup->UnitName);
  std::memcpy(setup->UnitName, typed, strnlen(typed, kNameChars));

  int value = 0;
  GetCtrlVal(cellsetup, UNITSETUPPANEL_AOUTMODE, &value);
  setup->AOutMode = value ? 1 : 0;
  double volts = 0.0;
  GetCtrlVal(cellsetup, UNITSETUPPANEL_AOUTVOLTS, &volts);
  setup->AOutVolts = static_cast<float>(volts);
  GetCtrlVal(cellsetup, UNITSETUPPANEL_TEMPCOMP, &value);
  setup->TempCompMode = value ? 1 : 0;
  value = 0;
  GetCtrlVal(cellsetup, UNITSETUPPANEL_TEMPCOMPPERIOD, &value);
  // Clamped before narrowing to 16 bits: -5 becomes 0 and 70000 becomes 65535, where a bare cast
  // would turn 70000 into 4464.
  setup->TempCompPeriod = static_cast<uint16_t>(value < 0 ? 0 : (value > 65535 ? 65535 : value));
  GetCtrlVal(cellsetup, UNITSETUPPANEL_AUTOID, &value);
  setup->AutoIDMode = value ? 1 : 0;
}

// Returns at once while the panel has no valid handle. It leaves the dimming of the voltage and
// period fields alone, since that depends on the two mode switches.
void ResetCellSetupPanel(void) {
  if (cellsetup <= 0) return;
  SetCtrlAttribute(cellsetup, UNITSETUPPANEL_MESSAGE, ATTR_DIMMED, 0);
  for (int button : kButtons) SetCtrlAttribute(cellsetup, button, ATTR_DIMMED, 0);
  for (int control : kLockedControls)
    SetCtrlAttribute(cellsetup, control, ATTR_CTRL_MODE, VAL_NORMAL);
}

void CVICALLBACK MenuLoadCellSetupCB(int, int, void*, int) {
  if (Cell.Status == STATUS_FACTORY_ADDRESS) {
    MessagePopup("Cell Setup",
                 "The Morvane has not been added.\nPlease add and board calibrate the Morvane "
                 "before setup.");
    return;
  }
  // Entered before the copy is taken, so the panel shows the record as it stands once setup mode
  // has begun.
  OpeningASetupPanel();
  const CellSetup setup = CurrentUnitSetup();
  LoadCellSetupPanel(&setup, Cell.Address);
  Message("To overwrite Morvane setup, change and select Activate.");
  DisplayPanel(cellsetup);
}

int CVICALLBACK CellSetupActivateCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;

  LockPanel();
  Message("Writing data to Morvane...");
  // Starting from the current record keeps the serial number and the other fields that the panel
  // does not edit.
  CellSetup edited = CurrentUnitSetup();
  // Taken before the panel is read into the same variable; one line later the audit note would
  // show the new values as the old ones.
  const std::string before = AuditUnitSetupText(edited);
  GetCellSetupPanel(&edited);
  {
    // Copies field by field instead of assigning the whole record, so that Auto ID state and
    // active sensor are not put back to the values of the earlier snapshot. The block ends the
    // lock before the send.
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    std::memcpy(Cell.Setup.UnitName, edited.UnitName, sizeof Cell.Setup.UnitName);
    Cell.Setup.AOutMode = edited.AOutMode;
    Cell.Setup.AOutVolts = edited.AOutVolts;
    Cell.Setup.TempCompMode = edited.TempCompMode;
    Cell.Setup.TempCompPeriod = edited.TempCompPeriod;
    Cell.Setup.AutoIDMode = edited.AutoIDMode;
  }

  // Takes no argument, so the edited fields have to be in Cell.Setup before this call.
  const int result = VXGUI_COMMSLIB_INTERFACE_SendCellSetup();
  // Zero is success and -2 a missing acknowledgement; any other value is reported as no response.
  // Both failures unlock the panel and skip the audit note and the main panel update.
  if (result != 0) {
    if (result == -2)
      UnitDidNotAcknowledge();
    else
      UnitNotResponding();
    ResetCellSetupPanel();
    return 0;
  }

  // Reads the record afresh, because the lamps and the sensor selector depend on fields that
  // edited holds only as an older snapshot.
  ShowUnitSetupOnMainPanel(CurrentUnitSetup());
  AuditNote("unit setup activated", "unit " + std::to_string(edited.UnitSerialNumber), before,
            AuditUnitSetupText(CurrentUnitSetup()));
  Message("Morvane setup is active.");
  // Raises the status to at least 3 and never lowers it: 1 becomes 3, 4 stays 4.
  if (SetupCellStatus < 3) SetupCellStatus = 3;
  ChangeActiveSensor(UserPrefs, Test, Cell);
  ResetCellSetupPanel();
  return 0;
}

int CVICALLBACK CellSetupSaveCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;

  // Saves what the panel shows, activated or not. Fields that the panel does not edit come from
  // InitCellSetupData and not from the unit.
  CellSetup scratch;
  InitCellSetupData(scratch);
  GetCellSetupPanel(&scratch);
  const int result = SaveCellSetup(&scratch);
  if (result == SAVE_CELL_SETUP_OK)
    Message("Morvane setup is saved.");
  else if (result == SAVE_CELL_SETUP_CANCELLED)
    Message("User canceled save setup.");
  else
    Message(WithFileFailure("Unable to save Morvane setup."));
  return 0;
}

int CVICALLBACK CellSetupLoadCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;

  // Works on a local copy, so a cancelled or failed load leaves CurrentCellSetup as it was.
  CellSetup loaded = CurrentCellSetup;
  const int result = LoadCellSetup(&loaded);
  const CellSetup unit = CurrentUnitSetup();
  if (result != LOAD_CELL_SETUP_OK) {
    // Puts the unit's own settings back on the panel, which also drops edits that were not
    // activated.
    LoadCellSetupPanel(&unit, Cell.Address);
    Message(result == LOAD_CELL_SETUP_CANCELLED ? "User cancelled load setup."
                                                : WithFileFailure("Unable to load new setup."));
    return 0;
  }
  // A file never changes the unit's serial number.
  loaded.UnitSerialNumber = unit.UnitSerialNumber;
  // Kept as the starting record of the next load. Cell.Setup is not touched; Activate takes its
  // values from the panel.
  CurrentCellSetup = loaded;
  LoadCellSetupPanel(&CurrentCellSetup, Cell.Address);
  Message("Morvane setup is loaded.");
  return 0;
}

int CVICALLBACK CellSetupOKCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  HidePanel(cellsetup);
  ResetCellSetupPanel();
  // Leaves setup mode only if the unit is still in it; in any other status the panel just closes.
  if (Cell.Status == STATUS_SETUP) ClosingASetupPanel();
  return 0;
}

int CVICALLBACK AnalogOutControlCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  int mode = 0;
  GetCtrlVal(panel, control, &mode);
  SetCtrlAttribute(panel, UNITSETUPPANEL_AOUTVOLTS, ATTR_DIMMED, mode == 1 ? 0 : 1);
  return 0;
}

int CVICALLBACK TempCompSelectCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  int mode = 0;
  GetCtrlVal(panel, control, &mode);
  SetCtrlAttribute(panel, UNITSETUPPANEL_TEMPCOMPPERIOD, ATTR_DIMMED, mode == 1 ? 0 : 1);
  return 0;
}

// Controls that only show their help.
#define HELP_ONLY_CALLBACK(name)                                             \
  int CVICALLBACK name(int panel, int control, int event, void*, int, int) { \
    if (event == EVENT_RIGHT_CLICK) Help(panel, control);                    \
    return 0;                                                                \
  }
// These controls need no action on commit, because Activate and Save read their values from the
// panel when they run.
HELP_ONLY_CALLBACK(CellSetupSNCB)
HELP_ONLY_CALLBACK(AnalogOutVoltageCB)
HELP_ONLY_CALLBACK(CellSetupNameCallback)
HELP_ONLY_CALLBACK(TempCompPeriodCB)
HELP_ONLY_CALLBACK(AutoIDCallback)
#undef HELP_ONLY_CALLBACK
