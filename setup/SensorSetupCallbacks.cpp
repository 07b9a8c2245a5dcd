/*
 * Moves the output settings between the panel's controls, a scratch record and the active sensor's
 * record in Cell. Activate and Save both read the controls into a scratch record; Activate then
 * copies it into Cell under Varnox_GUI_COMMS_Datalock and sends it, while Save hands it to the
 * file dialog. Load only refills the controls, so a loaded file reaches Cell and the unit through
 * a later Activate. The default-label box is the exception: it writes its flag to Cell at once.
 * Activate locks the controls while it works, and each of its exits after that goes through
 * ResetSensorSetupPanel.
 */
#include "setup/SensorSetupCallbacks.h"

#include <cmath>
#include <cstring>

#include "Strandline.h"
#include "app/Connect.h"
#include "measure/Audit.h"
#include "measure/MainPanelFunctions.h"
#include "platform/CriticalSection.h"
#include "protocol/Commands.h"
#include "records/Error.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "services/WriteConfiguration.h"
#include "setup/Help.h"
#include "setup/SensorSetupFiles.h"

namespace {

// Controls the user edits; the LCD label's two are handled apart (firmware 7.00 and later).
const int kEditControls[] = {SENSORSETUPPANEL_FILTER,    SENSORSETUPPANEL_DIGITS,
                             SENSORSETUPPANEL_ZEROVOLTS, SENSORSETUPPANEL_MAXVOLTS,
                             SENSORSETUPPANEL_MINVOLTS,  SENSORSETUPPANEL_PERCENTBASE};
const int kLabelControls[] = {SENSORSETUPPANEL_DEFAULTLABEL, SENSORSETUPPANEL_LCDLABEL};
const int kButtons[] = {SENSORSETUPPANEL_ACTIVATE, SENSORSETUPPANEL_LOAD, SENSORSETUPPANEL_SAVE,
                        SENSORSETUPPANEL_OK};

// A per-cent base closer to zero than this is taken as zero.
constexpr double kSmallestPerCentBase = 5e-10;
// Characters of the LCD label; the stored field has one more, always a blank.
constexpr int kLabelChars = 4;
constexpr int kLabelField = 5;

bool HasLcdLabel() {
  return Cell.FirmwareVersion >= VXMultiChanFirmware700;
}

// An active sensor number past the last sensor falls back to sensor 0, so the result can index
// Cell.Sensor.
int ActiveIndex() {
  return Cell.Setup.ActiveSensor < NUM_SENSORS ? Cell.Setup.ActiveSensor : 0;
}

void Message(const char* text) {
  SetCtrlVal(sensorsetup, SENSORSETUPPANEL_MESSAGE, text);
}

// A value that is not among the control's items leaves the selection as it was.
void SelectByValue(int panel, int control, int value) {
  int index = 0;
  if (GetIndexFromValue(panel, control, &index, value) >= 0) SetCtrlIndex(panel, control, index);
}

// The editing controls as indicators and the buttons dimmed while the unit is written.
void LockPanel() {
  for (int control : kEditControls)
    SetCtrlAttribute(sensorsetup, control, ATTR_CTRL_MODE, VAL_INDICATOR);
  // On older firmware LoadSensorSetupPanel has already made the label controls indicators, so they
  // need no change here.
  if (HasLcdLabel())
    for (int control : kLabelControls)
      SetCtrlAttribute(sensorsetup, control, ATTR_CTRL_MODE, VAL_INDICATOR);
  for (int button : kButtons) SetCtrlAttribute(sensorsetup, button, ATTR_DIMMED, 1);
}

// The label the base value carries for a sensor type; null keeps the label it has.
const char* BaseValueLabel(int sensorType) {
  switch (sensorType) {
    case SENSOR_LOAD:
      return "Base Load";
    case SENSOR_EXTENSOMETER:
    case SENSOR_LVDT:
      return "Base Length";
    case SENSOR_PRESSURE:
      return "Base Pressure";
    case SENSOR_TORQUE:
      return "Base Torque";
    default:
      return nullptr;
  }
}

// A fresh record for the panel to fill; the streaming unit is not edited here.
SensorSetup ScratchSetup() {
  SensorSetup scratch;
  // Gives the fields that no control fills a defined start value.
  InitSensorSetupData(scratch);
  // The panel has no control for the units and GetSensorSetupPanel leaves them alone. Without this
  // line Activate would replace the sensor's units with the initial ones.
  scratch.Units = ActiveSensorRecord().Setup.Units;
  return scratch;
}

// Volts to the analog output's 16-bit offset (full scale 10 V), in single precision, truncated
// toward zero and kept inside the 16-bit range (+10 V would be one past its top).
int16_t OffsetCounts(float volts) {
  // For example 5 V gives 16384 counts and -2.5 V gives -8192.
  const float counts = volts * 32768.0f / 10.0f;
  // Written as a negated comparison so that a NaN also ends here; the cast below then only sees
  // values that fit.
  if (!(counts > -32768.0f)) return -32768;
  if (counts >= 32767.0f) return 32767;
  return static_cast<int16_t>(counts);
}

}  // namespace

// The settings shown come from setup, but the serial number and calibration come from Cell, so a
// setup read from a file still appears beside the real sensor's identity. A null setup leaves the
// panel unchanged, and a sensor number out of range shows sensor 0.
void LoadSensorSetupPanel(const SensorSetup* setup, unsigned char address, unsigned char sensor) {
  if (setup == nullptr) return;
  const int index = sensor < NUM_SENSORS ? sensor : 0;
  const SensorRecord& record = Cell.Sensor[index];

  SetCtrlVal(sensorsetup, SENSORSETUPPANEL_ADDRESS, static_cast<int>(address));
  // The index counts from 0 and the display from 1: index 2 shows as 3.
  SetCtrlVal(sensorsetup, SENSORSETUPPANEL_ACTIVESENSOR, index + 1);

  // The text and the numeric serial number are two controls, and exactly one is visible: the text
  // from firmware 7.01 on, the number before.
  const bool serialText = Cell.FirmwareVersion >= VXMultiChanFirmware701;
  SetCtrlAttribute(sensorsetup, SENSORSETUPPANEL_SERIALTEXT, ATTR_VISIBLE, serialText ? 1 : 0);
  SetCtrlAttribute(sensorsetup, SENSORSETUPPANEL_SERIALNUMBER, ATTR_VISIBLE, serialText ? 0 : 1);
  if (serialText) {
    char text[sizeof record.SerialText + 1] = "";
    // The stored text may fill its whole field without a terminating zero. The bounded length and
    // the extra zeroed byte in the buffer keep the string terminated.
    std::memcpy(text, record.SerialText, strnlen(record.SerialText, sizeof record.SerialText));
    SetCtrlVal(sensorsetup, SENSORSETUPPANEL_SERIALTEXT, text);
  } else {
    SetCtrlVal(sensorsetup, SENSORSETUPPANEL_SERIALNUMBER, record.SerialNumber);
  }

  SetCtrlVal(sensorsetup, SENSORSETUPPANEL_FILTER, static_cast<int>(setup->Filter));
  SelectByValue(sensorsetup, SENSORSETUPPANEL_DIGITS, setup->Digits);
  DisplayFloatValue(sensorsetup, SENSORSETUPPANEL_ZEROVOLTS, setup->AOutOffsetVolts);
  DisplayFloatValue(sensorsetup, SENSORSETUPPANEL_MAXVOLTS, setup->AOutPosFullScale);
  DisplayFloatValue(sensorsetup, SENSORSETUPPANEL_MINVOLTS, setup->AOutNegFullScale);
  DisplayFloatValue(sensorsetup, SENSORSETUPPANEL_PERCENTBASE, setup->PerCentBase);
  SelectByValue(sensorsetup, SENSORSETUPPANEL_BASEUNIT, record.Calibration.CalUnit);
  if (const char* label = BaseValueLabel(record.Calibration.SensorType))
    SetCtrlAttribute(sensorsetup, SENSORSETUPPANEL_PERCENTBASE, ATTR_LABEL_TEXT, label);

  // Without the label feature both label controls are dimmed and read-only, and the function ends
  // here, leaving their contents as they were.
  if (!HasLcdLabel()) {
    for (int control : kLabelControls) {
      SetCtrlAttribute(sensorsetup, control, ATTR_CTRL_MODE, VAL_INDICATOR);
      SetCtrlAttribute(sensorsetup, control, ATTR_DIMMED, 1);
    }
    return;
  }
  for (int control : kLabelControls)
    SetCtrlAttribute(sensorsetup, control, ATTR_CTRL_MODE, VAL_NORMAL);
  SetCtrlVal(sensorsetup, SENSORSETUPPANEL_DEFAULTLABEL, setup->DefaultLabelFlag == 1 ? 1 : 0);
  SetCtrlAttribute(sensorsetup, SENSORSETUPPANEL_DEFAULTLABEL, ATTR_DIMMED, 0);
  // With the default label on, the text box is dimmed but still filled below, so the custom text
  // is there when the box is unticked.
  SetCtrlAttribute(sensorsetup, SENSORSETUPPANEL_LCDLABEL, ATTR_DIMMED,
                   setup->DefaultLabelFlag == 1 ? 1 : 0);
  // Only the four visible characters are copied; the blank in the fifth place of the stored field
  // is left out.
  char label[kLabelChars + 1] = "";
  std::memcpy(label, setup->DisplayLabel, strnlen(setup->DisplayLabel, kLabelChars));
  SetCtrlVal(sensorsetup, SENSORSETUPPANEL_LCDLABEL, label);
}

// Reads the base first because it is the only input that can be refused; nothing is stored in
// setup until it has passed. A null setup returns -1 without a popup.
int GetSensorSetupPanel(SensorSetup* setup) {
  if (setup == nullptr) return -1;
  double base = 0.0;
  GetCtrlVal(sensorsetup, SENSORSETUPPANEL_PERCENTBASE, &base);
  // A base of 4e-10 is refused and -1e-9 is accepted: negative bases are allowed, only the narrow
  // band around zero is not. The finite test also stops NaN, which would pass both comparisons.
  if (!std::isfinite(base) || (base > -kSmallestPerCentBase && base < kSmallestPerCentBase)) {
    MessagePopup("Set % Base",
                 "The base value from which to calculate per cent cannot be zero.\nPlease enter a "
                 "valid base value.");
    return -1;
  }
  setup->PerCentBase = base;

  int filter = 0;
  GetCtrlVal(sensorsetup, SENSORSETUPPANEL_FILTER, &filter);
  // Limited to 0..128 before it is narrowed to a byte: 200 is stored as 128, and -1 as 0 instead
  // of wrapping to 255.
  setup->Filter = static_cast<unsigned char>(filter < 0 ? 0 : (filter > 128 ? 128 : filter));
  int digits = 0;
  GetCtrlVal(sensorsetup, SENSORSETUPPANEL_DIGITS, &digits);
  setup->Digits = static_cast<unsigned char>(digits);

  double volts = 0.0;
  // The zero voltage has to be read before the two full-scale voltages, as both gains below are
  // measured from it.
  GetCtrlVal(sensorsetup, SENSORSETUPPANEL_ZEROVOLTS, &volts);
  setup->AOutOffsetVolts = static_cast<float>(volts);
  setup->AOutOffset = OffsetCounts(setup->AOutOffsetVolts);
  GetCtrlVal(sensorsetup, SENSORSETUPPANEL_MAXVOLTS, &volts);
  setup->AOutPosFullScale = static_cast<float>(volts);
  // The gain is the span from zero to full scale as a fraction of 10 V. With zero at 1 V and the
  // maximum at 10 V it is 0.9.
  setup->AOutPosGain = (setup->AOutPosFullScale - setup->AOutOffsetVolts) / 10.0f;
  GetCtrlVal(sensorsetup, SENSORSETUPPANEL_MINVOLTS, &volts);
  setup->AOutNegFullScale = static_cast<float>(volts);
  // Subtracted the other way round, so a minimum below the zero voltage gives a positive gain:
  // zero at 1 V and minimum at -10 V give 1.1.
  setup->AOutNegGain = (setup->AOutOffsetVolts - setup->AOutNegFullScale) / 10.0f;

  int flag = 0;
  GetCtrlVal(sensorsetup, SENSORSETUPPANEL_DEFAULTLABEL, &flag);
  setup->DefaultLabelFlag = flag ? 1 : 0;
  char typed[64] = "";
  GetCtrlVal(sensorsetup, SENSORSETUPPANEL_LCDLABEL, typed);
  // Text past the fourth character is cut off.
  const size_t length = strnlen(typed, kLabelChars);
  // Blanks go in first so that a short label is padded: "AB" is stored as A, B and three blanks.
  // The field holds no terminating zero, so readers must bound its length as LoadSensorSetupPanel
  // does.
  std::memset(setup->DisplayLabel, ' ', kLabelField);
  std::memcpy(setup->DisplayLabel, typed, length);
  return 0;
}

// Undoes LockPanel. It returns at once when there is no panel handle, so it can be called before
// the panel is loaded.
void ResetSensorSetupPanel(void) {
  if (sensorsetup <= 0) return;
  for (int control : kEditControls)
    SetCtrlAttribute(sensorsetup, control, ATTR_CTRL_MODE, VAL_NORMAL);
  if (HasLcdLabel())
    for (int control : kLabelControls)
      SetCtrlAttribute(sensorsetup, control, ATTR_CTRL_MODE, VAL_NORMAL);
  for (int button : kButtons) SetCtrlAttribute(sensorsetup, button, ATTR_DIMMED, 0);
  SetCtrlAttribute(sensorsetup, SENSORSETUPPANEL_MESSAGE, ATTR_DIMMED, 0);
}

// Old firmware brings up a notice only; the panel still opens, with the label controls disabled by
// LoadSensorSetupPanel.
void CVICALLBACK MenuSetupSensorCB(int, int, void*, int) {
  OpeningASetupPanel();
  if (!HasLcdLabel())
    MessagePopup("Sensor Setup",
                 "LCD Display options will be unavailable.  Morvane firmware version is not "
                 "compatible with this feature.");
  const int index = ActiveIndex();
  const SensorSetup setup = Cell.Sensor[index].Setup;
  LoadSensorSetupPanel(&setup, Cell.Address, static_cast<unsigned char>(index));
  DisplayPanel(sensorsetup);
}

// Works in a fixed order: lock the controls, read them, store the record in Cell, send it, and
// only after the unit has accepted it write the audit note and set the status.
int CVICALLBACK SensorSetupActivateCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;

  SensorSetup scratch = ScratchSetup();
  LockPanel();
  // A refused base ends the work before Cell or the unit is touched; the popup has already told
  // the user why.
  if (GetSensorSetupPanel(&scratch) != 0) {
    ResetSensorSetupPanel();
    return 0;
  }
  const int index = ActiveIndex();
  std::string before;
  {
    // The old text is taken and the record replaced under one hold of the lock, so the audit's
    // "before" describes exactly what was overwritten. The lock is released before the send, which
    // takes no argument and so needs the new setup to be in Cell already.
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    before = AuditSensorSetupText(Cell.Sensor[index].Setup);
    Cell.Sensor[index].Setup = scratch;
  }

  Message("Writing data to Morvane...");
  const int result = VXGUI_COMMSLIB_INTERFACE_SendSensorSetup();
  if (result != 0) {
    // A result of -2 means the unit did not acknowledge; other failures are reported as a unit
    // that does not respond.
    if (result == -2)
      UnitDidNotAcknowledge();
    else
      UnitNotResponding();
    ResetSensorSetupPanel();
    return 0;
  }

  // Noted only after a successful send, so the audit does not list a failed write as activated.
  AuditNote("sensor setup activated", AuditActiveSensorObject(), before,
            AuditSensorSetupText(scratch));
  Message("Sensor setup is active.");
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    Cell.Sensor[index].SetupLevel = 2;
  }
  // Only moves the status up to idle; a status already above it is kept.
  if (SetupCellStatus < STATUS_IDLE) SetupCellStatus = STATUS_IDLE;
  ChangeActiveSensor(UserPrefs, Test, Cell);
  ResetSensorSetupPanel();
  return 0;
}

// Saves what the controls show, not what Cell holds, so edits can be saved without being
// activated. A refused base returns before the file dialog opens.
int CVICALLBACK SensorSetupSaveCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;

  SensorSetup scratch = ScratchSetup();
  if (GetSensorSetupPanel(&scratch) != 0) return 0;
  const int result = SaveSensorSetup(&scratch);
  if (result == SAVE_SENSOR_SETUP_OK)
    Message("Sensor setup is saved.");
  else if (result == SAVE_SENSOR_SETUP_CANCELLED)
    Message("User cancelled save setup.");
  else
    Message(WithFileFailure("Unable to save setup."));
  return 0;
}

// Each outcome only writes the message line, apart from success, which also refills the controls.
// After a failed or cancelled load the user's edits are still on the panel.
int CVICALLBACK SensorSetupLoadCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;

  SensorSetup scratch = ScratchSetup();
  const int result = LoadSensorSetup(&scratch);
  if (result == LOAD_SENSOR_SETUP_OK) {
    const int index = ActiveIndex();
    // The scratch record ends with this call and only the controls carry its values on. The units
    // from the file are not among them; Activate and Save take the units from the active sensor.
    LoadSensorSetupPanel(&scratch, Cell.Address, static_cast<unsigned char>(index));
    Message("Sensor setup is loaded.");
  } else if (result == LOAD_SENSOR_SETUP_CANCELLED) {
    Message("User cancelled load setup.");
  } else if (result == LOAD_SENSOR_SETUP_NO_FOLDER) {
    Message("Load sensor setup cancelled.");
  } else {
    Message(WithFileFailure("Unable to load setup."));
  }
  return 0;
}

// Reads no controls, so edits that were not activated are not stored; the menu callback fills the
// panel from Cell again at the next opening.
int CVICALLBACK SensorSetupOKCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  HidePanel(sensorsetup);
  ResetSensorSetupPanel();
  // Leaves setup mode only if the program is still in it.
  if (Cell.Status == STATUS_SETUP) ClosingASetupPanel();
  return 0;
}

// Writes the typed number back through DisplayFloatValue so that it is shown like a loaded one. A
// zero is not refused here but when the panel is read.
int CVICALLBACK BaseLoadCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  double base = 0.0;
  GetCtrlVal(panel, control, &base);
  DisplayFloatValue(panel, control, base);
  return 0;
}

// Stores the flag in the active sensor's record straight away, under the lock; nothing is sent to
// the unit here.
int CVICALLBACK SenSetupEnableDefaultLabelCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  int flag = 0;
  GetCtrlVal(panel, control, &flag);
  flag = flag ? 1 : 0;
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    ActiveSensorRecord().Setup.DefaultLabelFlag = flag;
  }
  // The flag doubles as the dimming value: 1, the default label, disables the text box.
  SetCtrlAttribute(panel, SENSORSETUPPANEL_LCDLABEL, ATTR_DIMMED, flag);
  return 0;
}

// Controls that only show their help.
#define HELP_ONLY_CALLBACK(name)                                             \
  int CVICALLBACK name(int panel, int control, int event, void*, int, int) { \
    if (event == EVENT_RIGHT_CLICK) Help(panel, control);                    \
    return 0;                                                                \
  }
// Their values are not handled on commit; GetSensorSetupPanel picks up the editable ones when
// Activate or Save runs.
HELP_ONLY_CALLBACK(SensorSetupActiveSensorCB)
HELP_ONLY_CALLBACK(SensorSetupFilterCallback)
HELP_ONLY_CALLBACK(SensorSetupDigitsCB)
HELP_ONLY_CALLBACK(SensorSNCallback)
HELP_ONLY_CALLBACK(SensorSetupAnalogOutZeroVCB)
HELP_ONLY_CALLBACK(SensorSetupAnalogOutMaxLoadVCB)
HELP_ONLY_CALLBACK(SensorSetupAnalogOutMinLoadVCB)
HELP_ONLY_CALLBACK(SenSetupLCDLableCB)
#undef HELP_ONLY_CALLBACK
