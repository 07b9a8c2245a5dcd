/*
 * Handles the options panel's buttons and runs the calibration panel when it shows a stored
 * calibration or loads one from a file. The calibrate, view and load handlers copy Cell and the
 * active sensor's index under the data lock, fill the calibration panel from that copy and then
 * swap the two panels. The shunt check reads counts first and touches the sensor's record only
 * after a good reading. Activating copies LoadedCalibration into CalSensor, sends it to the unit
 * step by step and has the unit save it. Only after that do Cell's serial number, the audit note
 * and the display precision follow.
 */
#include "calibration/CalOptionsCallbacks.h"

#include <cstdio>
#include <cstring>

#include "Strandline.h"
#include "app/Connect.h"
#include "calibration/CalibrationCallbacks.h"
#include "calibration/CalibrationProcedure.h"
#include "measure/Audit.h"
#include "measure/MainPanelFunctions.h"
#include "platform/CriticalSection.h"
#include "records/Error.h"
#include "records/Globals.h"
#include "services/CalibrationTransfer.h"
#include "services/ReadConfiguration.h"
#include "services/WriteConfiguration.h"
#include "setup/Help.h"

namespace {

// Box p belongs to calibration point p + 1. ViewCalPanel relies on this order when it undims the
// first shownPoints boxes.
const int POINT_BOXES[MAX_CAL_POINTS] = {CALPANEL_POINT1, CALPANEL_POINT2, CALPANEL_POINT3,
                                         CALPANEL_POINT4, CALPANEL_POINT5, CALPANEL_POINT6};

void SetDimmed(int control, int dimmed) {
  SetCtrlAttribute(cal, control, ATTR_DIMMED, dimmed);
}
void SetIndicator(int control) {
  SetCtrlAttribute(cal, control, ATTR_CTRL_MODE, VAL_INDICATOR);
}

// Events other than a right click pass through without effect, so a callback can end with this
// call whatever event it handled.
int HelpOnRightClick(int panel, int control, int event) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  return 0;
}

// Code -2 is reported as a missing acknowledgement and other nonzero codes as no response. The
// code is handed back unchanged, so a caller can report and test it in one expression.
int ShowCommsFailure(int result) {
  if (result == -2)
    UnitDidNotAcknowledge();
  else if (result != 0)
    UnitNotResponding();
  return result;
}

// The Auto ID lamp of the main panel and the options panel's Load button, as on closing the panel.
void ShowAutoIdState(void) {
  int mode = 0, state = 0;
  {
    // Mode and state are read under one lock so that they belong together. The block ends before
    // the panel calls, which therefore run without the lock.
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    mode = Cell.Setup.AutoIDMode;
    state = Cell.Setup.AutoIDState;
  }
  // State counts only in mode 1: mode 0 with state 1 gives a dark lamp and an enabled Load button,
  // while mode 1 with state 1 lights the lamp and dims Load.
  SetCtrlVal(mainpanel, MAINPANEL_AUTOIDLED, mode == 1 ? state : 0);
  SetCtrlAttribute(caloptions, CALOPTIONSPANEL_LOAD, ATTR_DIMMED, mode == 1 && state == 1 ? 1 : 0);
}

// A copy of Cell and its active sensor's index (0..2), taken under the data lock.
int CellAndActiveSensor(CellRecord* cell) {
  // Callers work on the copy, so the lock is not held while they fill panels or wait for an answer
  // to a popup.
  CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
  *cell = Cell;
  // An index of NUM_SENSORS or more becomes 0, so it cannot reach past the last entry of
  // cell.Sensor.
  return cell->Setup.ActiveSensor < NUM_SENSORS ? cell->Setup.ActiveSensor : 0;
}

// View and Load Modes share everything but the file buttons and the message.
void SetupCalPanelForViewOrLoad(const CellRecord& cell, int sensor, bool loading) {
  if (sensor < 0 || sensor >= NUM_SENSORS) sensor = 0;
  const SensorRecord& s = cell.Sensor[sensor];
  // This must come before LoadCalPanel: it builds the calibration type list in which LoadCalPanel
  // then selects an item and rewords two others.
  SetCalPanelSensorType(s.Calibration.SensorType, s.Calibration.CalType);
  SetCtrlAttribute(cal, CALPANEL_LOADFROMFILE, ATTR_VISIBLE, loading ? 1 : 0);
  SetCtrlAttribute(cal, CALPANEL_ACTIVATE, ATTR_VISIBLE, loading ? 1 : 0);
  if (loading) SetDimmed(CALPANEL_ACTIVATE, 1);
  SetDimmed(CALPANEL_SAVETOFILE, 0);
  for (int ring :
       {CALPANEL_LOADUNIT, CALPANEL_EXTNUNIT, CALPANEL_PRESSUREUNIT, CALPANEL_TORQUEUNIT})
    SetIndicator(ring);
  // Must be 1 before LoadCalPanel runs. For a calibrated sensor it keeps LoadCalPanel from calling
  // GetCalDate, which would write today's date into CalSensor.
  ViewingSensor = 1;
  ViewCalPanel(s.Calibration.CalType);
  SetCtrlVal(cal, CALPANEL_MESSAGE,
             loading ? "To Load Cal Data, click Load From File. Click OK if finished."
                     : "Viewing Cal Data. For Cal Check, click Calibration Check. Click OK "
                       "when finished.");
  // Level 2 gives 5 and level 1 gives 4; with another level SetupCellStatus keeps its value.
  if (s.SetupLevel == 2)
    SetupCellStatus = 5;
  else if (s.SetupLevel == 1)
    SetupCellStatus = 4;
  SetMainPanelAndMenus(cell.Status);
  LoadCalPanel(cell, s.Calibration, sensor, s.SerialText, s.SerialNumber);
}

}  // namespace

// Turns the input boxes into indicators and leaves OK as the one button made operable here; Ready,
// Save and Quit become dimmed indicators. ResetCalPanel later reverses these modes.
void ViewCalPanel(unsigned char calType) {
  SetIndicator(CALPANEL_SENSORTYPE);
  SetIndicator(CALPANEL_ACTIVESENSOR);
  SetIndicator(CALPANEL_CALTYPE);
  SetDimmed(CALPANEL_SENSORTYPE, 0);
  // The two serial boxes exclude each other. The one chosen here is also the one undimmed further
  // down.
  const bool text = Cell.FirmwareVersion >= 7.005;
  const int serialBox = text ? CALPANEL_SERIALTEXT : CALPANEL_SERIALNUMBER;
  SetCtrlAttribute(cal, CALPANEL_SERIALTEXT, ATTR_VISIBLE, text ? 1 : 0);
  SetCtrlAttribute(cal, CALPANEL_SERIALNUMBER, ATTR_VISIBLE, text ? 0 : 1);
  SetIndicator(serialBox);
  for (int control : {CALPANEL_RATEDLOAD, CALPANEL_MVV, CALPANEL_MASS, CALPANEL_READY,
                      CALPANEL_SAVE, CALPANEL_QUIT})
    SetIndicator(control);
  for (int box : POINT_BOXES) SetIndicator(box);
  SetCtrlAttribute(cal, CALPANEL_OK, ATTR_CTRL_MODE, VAL_NORMAL);
  for (int control :
       {CALPANEL_ACTIVESENSOR, CALPANEL_CALTYPE, serialBox, CALPANEL_RATEDLOAD, CALPANEL_CALDATE})
    SetDimmed(control, 0);
  // Boxes of the calibration type undimmed, the others dimmed.
  if (calType >= CAL_ONE_POINT_MVV && calType <= CAL_SHUNT) {
    // One-point uses the mV/V and mass boxes, two-point and six-point use the point boxes, and
    // shunt uses neither. For CAL_TWO_POINT, shownPoints is 2, so p = 0 and 1 are undimmed and the
    // later boxes dimmed. A type outside the range leaves these boxes as they were.
    const int oneValue = calType == CAL_ONE_POINT_MVV ? 0 : 1;
    SetDimmed(CALPANEL_MVV, oneValue);
    SetDimmed(CALPANEL_MASS, oneValue);
    const int shownPoints = calType == CAL_TWO_POINT   ? 2
                            : calType == CAL_SIX_POINT ? MAX_CAL_POINTS
                                                       : 0;
    for (int p = 0; p < MAX_CAL_POINTS; p++) SetDimmed(POINT_BOXES[p], p < shownPoints ? 0 : 1);
  }
  SetDimmed(CALPANEL_READY, 1);
  SetDimmed(CALPANEL_SAVE, 1);
  SetDimmed(CALPANEL_QUIT, 1);
  SetDimmed(CALPANEL_OK, 0);
}

void SetupCalPanelForViewing(const CellRecord& cell, int sensor) {
  SetupCalPanelForViewOrLoad(cell, sensor, false);
}

void SetupCalPanelForLoading(const CellRecord& cell, int sensor) {
  // ActivateCalCallback later writes to the sensor recorded here. An index out of range becomes 0,
  // the same fallback the shared setup uses, so the sensor shown and the sensor written agree.
  ActiveCalSensor = static_cast<unsigned char>(sensor >= 0 && sensor < NUM_SENSORS ? sensor : 0);
  SetupCalPanelForViewOrLoad(cell, sensor, true);
}

// ---- options panel ------------------------------------------------------------------------------

int CVICALLBACK CalCalibrateCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_COMMIT) {
    CellRecord cell;
    const int sensor = CellAndActiveSensor(&cell);
    // A result of -1 means the user declined to overwrite the existing calibration or the index
    // was out of range. The calibration panel is then not shown and setup is closed as on Cancel.
    if (SetupCalPanelForCalibration(cell, sensor) == -1) {
      ClosingASetupPanel();
    } else {
      HidePanel(caloptions);
      DisplayPanel(cal);
    }
  }
  return HelpOnRightClick(panel, control, event);
}

int CVICALLBACK CalViewCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_COMMIT) {
    CellRecord cell;
    const int sensor = CellAndActiveSensor(&cell);
    // Without a calibration there is nothing to view, so the options panel stays open after the
    // message.
    if (cell.Sensor[sensor].Calibration.CalType == CAL_NONE) {
      MessagePopup("View Calibration", "This sensor is not yet calibrated.");
    } else {
      SetupCalPanelForViewing(cell, sensor);
      HidePanel(caloptions);
      DisplayPanel(cal);
    }
  }
  return HelpOnRightClick(panel, control, event);
}

int CVICALLBACK CalLoadCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_COMMIT) {
    CellRecord cell;
    const int sensor = CellAndActiveSensor(&cell);
    // No calibration is required beforehand, unlike for viewing, because the data is to come from
    // a file.
    SetupCalPanelForLoading(cell, sensor);
    HidePanel(caloptions);
    DisplayPanel(cal);
  }
  return HelpOnRightClick(panel, control, event);
}

int CVICALLBACK CalCancelCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_COMMIT) {
    HidePanel(caloptions);
    ClosingASetupPanel();
  }
  return HelpOnRightClick(panel, control, event);
}

// ---- calibration check --------------------------------------------------------------------------

int CVICALLBACK CalCheckCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_COMMIT) {
    SetCtrlVal(cal, CALPANEL_MESSAGE, "Calibration check...");
    // Marks the check as running. Both ways out set it back to 0 and undim the two check controls;
    // another early return would have to do the same.
    CheckingCalibration = 1;
    SetDimmed(CALPANEL_CHECK, 1);
    SetDimmed(CALPANEL_CHECKVALUE, 1);

    // The reading lands in a local value: a failed reading leaves the sensor's record alone.
    int counts = 0;
    if (ShuntReading(&counts) != 0) {
      SetCtrlVal(cal, CALPANEL_MESSAGE,
                 "Could not read shunt value. Cancel calibration or try again.");
      SetDimmed(CALPANEL_CHECK, 0);
      SetDimmed(CALPANEL_CHECKVALUE, 0);
      CheckingCalibration = 0;
      return 0;
    }
    double value = 0;
    {
      // Counts and the value calculated from them are stored under one lock, so another holder of
      // the lock cannot see new counts with an old value. The result is copied out and displayed
      // after the lock is released.
      CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
      CalibrationRecord& c = ActiveSensorRecord().Calibration;
      c.CheckShuntCounts = counts;
      CalculateShuntValue(&c);
      value = c.CheckShuntValue;
    }
    DisplayFloatValue(cal, CALPANEL_CHECKVALUE, value);
    SetDimmed(CALPANEL_CHECK, 0);
    SetDimmed(CALPANEL_CHECKVALUE, 0);
    SetCtrlVal(cal, CALPANEL_MESSAGE, "Calibration check finished.");
    CheckingCalibration = 0;
  }
  return HelpOnRightClick(panel, control, event);
}

// ---- Activate Cal -------------------------------------------------------------------------------

namespace {

// Writes CalSensor into the unit with the given serial number forms in its header; 0 once the
// unit stored it, else the message to show (the services have shown their popups).
const char* WriteLoadedCalibration(const char* serialText, int serialNumber) {
  constexpr const char* NOT_SAVED = "Unable to save calibration. Check connections and try again.";
  // The steps run in this order and stop at the first failure, so the save request goes out only
  // after header, tag and calibration data were all sent.
  if (VXGUI_COMMSLIB_INTERFACE_SendCalibrationInfoWithSerial(serialText, serialNumber) != 0)
    return "Unable to send data. Check connections and try again.";
  if (VXGUI_COMMSLIB_INTERFACE_SendAutoIDTag(CalSensor.AutoIDTag) != 0) return NOT_SAVED;
  if (SendCalibrationData() != 0) return NOT_SAVED;
  // ShowCommsFailure shows a popup for a failed save and returns the code, which then selects the
  // message for the panel.
  if (ShowCommsFailure(VXGUI_COMMSLIB_INTERFACE_SaveLoadedCalibration()) != 0) return NOT_SAVED;
  return nullptr;
}

}  // namespace

int CVICALLBACK ActivateCalCallback(int panel, int control, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return HelpOnRightClick(panel, control, event);

  SetCtrlVal(cal, CALPANEL_MESSAGE, "Please wait. Writing calibration data to Morvane...");
  // The index is fixed once, so the audit text, the serial number and the digits below all concern
  // the same sensor.
  const int sensor = ActiveCalSensor < NUM_SENSORS ? ActiveCalSensor.load() : 0;

  // The serial number shown goes to the unit with the header; Cell takes it only once the unit
  // has stored the calibration.
  char serialText[sizeof(SensorRecord::SerialText)] = "";
  int serialNumber = 0;
  const bool textSerial = Cell.FirmwareVersion >= 7.005;
  if (textSerial) {
    char shown[256] = "";
    GetCtrlVal(cal, CALPANEL_SERIALTEXT, shown);
    // The precision limits the copy to one character less than the field, so a longer entry is cut
    // and the terminator still fits.
    std::snprintf(serialText, sizeof serialText, "%.*s", static_cast<int>(sizeof serialText - 1),
                  shown);
  } else {
    GetCtrlVal(cal, CALPANEL_SERIALNUMBER, &serialNumber);
  }

  // Prevents a second press during the transfer. A failed write undims the button again; after a
  // successful one it stays dimmed.
  SetDimmed(CALPANEL_ACTIVATE, 1);
  std::string before, object;
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    // The old calibration is put into words now, because ReadCellInfo refreshes the configuration
    // further down. The text names sensors from 1, so index 0 becomes "sensor 1".
    before = AuditCalibrationText(Cell.Sensor[sensor].Calibration);
    object = "sensor " + std::to_string(sensor + 1) + " of unit " +
             std::to_string(Cell.Setup.UnitSerialNumber);
  }
  // LoadedCalibration itself is not changed here, so another attempt after a failure copies the
  // same data again.
  CalSensor = LoadedCalibration;
  const std::string after = AuditCalibrationText(CalSensor);
  // While this is 1, CalOKCallback refuses to close the calibration panel. It must return to 0 on
  // success and on failure.
  Calibrating = 1;

  if (const char* failure = WriteLoadedCalibration(serialText, serialNumber)) {
    SetCtrlVal(cal, CALPANEL_MESSAGE, failure);
    // The calibration is cancelled before the flag is cleared and the button enabled. This
    // function has written nothing to Cell so far, so the old serial number still stands there.
    VXGUI_COMMSLIB_INTERFACE_CancelCalibration();
    Calibrating = 0;
    SetDimmed(CALPANEL_ACTIVATE, 0);
    return 0;
  }
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    SensorRecord& stored = Cell.Sensor[sensor];
    // Only the serial form this firmware uses is replaced; the other field keeps its value.
    if (textSerial)
      std::memcpy(stored.SerialText, serialText, sizeof serialText);
    else
      stored.SerialNumber = serialNumber;
  }
  AuditNote("calibration file loaded", object, before, after);

  Calibrating = 0;
  // The unit's configuration again; a failed read is reported (a board that was never
  // calibrated is not a communication failure).
  const int read = VXGUI_COMMSLIB_INTERFACE_ReadCellInfo();
  // A failed read is shown but does not end the function; the steps below go on with what Cell
  // holds.
  if (read != -100) ShowCommsFailure(read);
  ShowAutoIdState();
  CalibrationRecord stored;
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    stored = Cell.Sensor[sensor].Calibration;
  }
  SetCtrlVal(cal, CALPANEL_MESSAGE,
             stored.SensorType == SENSOR_LVDT
                 ? "Calibration loaded to Morvane."
                 : "Calibration loaded to Morvane. Calibration Check is recommended.");
  // Precision follows from the rated load: 500 gives 3 decimals. Both CalDigits and Cell hold the
  // new precision before the call that sends it.
  SetDefaultDigits(static_cast<float>(stored.RatedLoad), &CalDigits);
  SetCalPanelDigits();
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    Cell.Sensor[sensor].Setup.Digits = CalDigits;
  }
  // The calibration is already saved at this point, so a failure concerns the precision alone.
  // Save To File is therefore still offered, but ChangeActiveSensor is skipped.
  if (ShowCommsFailure(VXGUI_COMMSLIB_INTERFACE_SetSensorDigits()) != 0) {
    SetCtrlVal(cal, CALPANEL_MESSAGE,
               "Unable to set Sensor Precision. Check connections and try again from the Main "
               "panel.");
    SetDimmed(CALPANEL_SAVETOFILE, 0);
    return 0;
  }
  ChangeActiveSensor(UserPrefs, Test, Cell);
  return 0;
}
