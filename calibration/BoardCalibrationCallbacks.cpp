/*
 * Runs board calibration as a chain of start, offset and gain steps, using dimmed controls to keep
 * the user in order. A step blocks on its VXGUI service call, then either opens the controls of
 * the next step or gives its own back for another try. Values picked on the panel are put in Cell
 * under Varnox_GUI_COMMS_Datalock before the services, which take no arguments, are called.
 * BoardCalibrating is set when the start step succeeds and cleared when the gain step does, and
 * the close handler tests it.
 */
#include "calibration/BoardCalibrationCallbacks.h"

#include "Strandline.h"
#include "app/AccessPassword.h"
#include "measure/MainPanelFunctions.h"
#include "measure/Timers.h"
#include "platform/CriticalSection.h"
#include "platform/Utility.h"
#include "records/Error.h"
#include "records/Globals.h"
#include "services/CalibrationTransfer.h"
#include "setup/Help.h"

namespace {

// Pause between the board-calibration commands of the offset step.
constexpr double kStepPause = 0.005;

// Callbacks pass the events they do not act on through here, so a right click still shows help and
// the event is reported as 0.
int HelpOnly(int panel, int control, int event) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  return 0;
}

void Message(const char* text) {
  SetCtrlVal(boardcal, BOARDCALPANEL_MESSAGE, text);
}

void Dim(int control, int dimmed) {
  SetCtrlAttribute(boardcal, control, ATTR_DIMMED, dimmed);
}

// Indicator mode locks the box against typing but, unlike dimming, leaves the value plainly
// readable while the gain step uses it.
void SetFullMVVEditable(int editable) {
  SetCtrlAttribute(boardcal, BOARDCALPANEL_FULLMVV, ATTR_CTRL_MODE,
                   editable ? VAL_NORMAL : VAL_INDICATOR);
}

// A service result other than 0 is reported with the communication popup it calls for.
void ReportServiceFailure(int result) {
  // Callers must rule out 0 first: anything other than -2, 0 included, ends in the "not
  // responding" popup.
  if (result == -2)
    UnitDidNotAcknowledge();
  else
    UnitNotResponding();
}

// Gain and rate are read at the moment Offset is clicked, so the two rings are opened and closed
// together with that button.
void DimOffsetControls(int dimmed) {
  Dim(BOARDCALPANEL_ANALOGGAIN, dimmed);
  Dim(BOARDCALPANEL_SAMPLERATE, dimmed);
  Dim(BOARDCALPANEL_OFFSET, dimmed);
}

}  // namespace

int CVICALLBACK BoardCalPasswordCB(int panel, int control, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return HelpOnly(panel, control, event);
  // The check clears the box when the password is right and shows why when it is not.
  if (CheckAccessPassword(ACCESS_BOARD_CAL, bcalpassword, pwdID) != ACCESS_GRANTED) return -1;
  // Paired with ClosingASetupPanel in BoardCalOKCallback. The panel is filled before it is
  // displayed, so it does not appear with old values.
  OpeningASetupPanel();
  LoadBoardCalPanel();
  HidePanel(bcalpassword);
  DisplayPanel(boardcal);
  return 0;
}

int CVICALLBACK CancelBCalPasswordCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_COMMIT || event == EVENT_CLOSE) CancelAccessPassword(bcalpassword, pwdID);
  return HelpOnly(panel, control, event);
}

int CVICALLBACK BCalPasswordCallback(int panel, int control, int event, void*, int, int) {
  return HelpOnly(panel, control, event);
}

void LoadBoardCalPanel(void) {
  int address = 0, gain = 0, rate = 0;
  double fullScale = 0.0;
  {
    // Copies the fields out and releases the lock before touching controls, so drawing does not
    // hold up other users of Cell.
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    address = Cell.Address;
    gain = Cell.AnalogGain;
    rate = Cell.UnitSampleRate;
    fullScale = Cell.FullScaleMVV;
  }
  SetCtrlVal(boardcal, BOARDCALPANEL_ADDRESS, address);
  SetCtrlVal(boardcal, BOARDCALPANEL_ANALOGGAIN, gain);
  // A rate the ring does not list (a unit that has not reported one) leaves the ring as it is.
  if (rate == 30 || rate == 60 || rate == 120) SetCtrlVal(boardcal, BOARDCALPANEL_SAMPLERATE, rate);
  DisplayFloatValue(boardcal, BOARDCALPANEL_FULLMVV, fullScale);
}

// Leaves the address, gain and rate controls alone, because LoadBoardCalPanel refills them the
// next time the password is accepted.
void ResetBoardCalPanel(void) {
  SetCtrlVal(boardcal, BOARDCALPANEL_FULLMVV, 0.0);
  SetFullMVVEditable(1);
  Message("Click the Start Board Cal button to begin");
  Dim(BOARDCALPANEL_START, 0);
  DimOffsetControls(1);
  Dim(BOARDCALPANEL_GAIN, 1);
  Dim(BOARDCALPANEL_FULLMVV, 1);
  Dim(BOARDCALPANEL_CLOSE, 0);
}

int CVICALLBACK StartBoardCalCB(int panel, int control, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return HelpOnly(panel, control, event);
  // Dimmed before the blocking call and given back only on failure; after a success it stays
  // dimmed until ResetBoardCalPanel.
  Dim(BOARDCALPANEL_START, 1);
  Message("Please wait while unit is set to board calibration mode.");
  const int result = VXGUI_COMMSLIB_INTERFACE_BoardCalStart();
  if (result != 0) {
    ReportServiceFailure(result);
    Message("Unable to set the unit in board calibration mode.");
    Dim(BOARDCALPANEL_START, 0);
    return 0;
  }
  // Set after the service has succeeded, so a failed start leaves the panel free to close.
  BoardCalibrating = 1;
  Dim(BOARDCALPANEL_CLOSE, 1);
  DimOffsetControls(0);
  Message("Select the Analog Gain, Sampling Rate, remove any load and click Offset.");
  return 0;
}

int CVICALLBACK BoardExecuteOffsetCB(int panel, int control, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return HelpOnly(panel, control, event);
  DimOffsetControls(1);
  Message("Please wait while unit executes board offset.");

  int gain = 0, rate = 0;
  GetCtrlVal(boardcal, BOARDCALPANEL_ANALOGGAIN, &gain);
  GetCtrlVal(boardcal, BOARDCALPANEL_SAMPLERATE, &rate);
  {
    // The choices must be in Cell before the commands below run. They stay there if a command
    // fails, and a retry overwrites them with the rings' current values.
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    Cell.AnalogGain = gain;
    Cell.UnitSampleRate = rate;
  }

  // Holds the text for the command about to run, so at the check below it names the one that
  // failed. If the gain is accepted and the sample rate returns -2, the offset is skipped and the
  // message is "Unable to set sample rate."
  const char* failure = "Unable to set analog gain.";
  int result = VXGUI_COMMSLIB_INTERFACE_BoardCalSetAnalogGain();
  if (result == 0) {
    Delay(kStepPause);
    failure = "Unable to set sample rate.";
    result = VXGUI_COMMSLIB_INTERFACE_BoardCalSetSampleRate();
  }
  if (result == 0) {
    Delay(kStepPause);
    failure = "Unable to execute board cal offset.";
    result = VXGUI_COMMSLIB_INTERFACE_BoardCalOffset();
  }
  if (result != 0) {
    ReportServiceFailure(result);
    Message(failure);
    // A retry starts again from the analog gain. BoardCalibrating is still 1, so the panel cannot
    // be closed in the meantime.
    DimOffsetControls(0);
    return 0;
  }

  {
    // The data receive timer reads the sample period on every reading.
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    // Reached after all three commands succeeded, so a failed offset step leaves the timer's
    // sample period unchanged.
    SetTimerSampleRate();
  }
  Dim(BOARDCALPANEL_FULLMVV, 0);
  Dim(BOARDCALPANEL_GAIN, 0);
  Message("Enter Full mV/V Rating, apply full mV/V to sensor and click Execute Gain.");
  return 0;
}

int CVICALLBACK BoardExecuteGainCB(int panel, int control, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return HelpOnly(panel, control, event);
  Message("Please wait while unit executes board gain.");
  // Locks the button and the value while the service blocks; both are given back if it fails,
  // since the gain step is the way out of calibration mode.
  Dim(BOARDCALPANEL_GAIN, 1);
  SetFullMVVEditable(0);

  double fullScale = 0.0;
  GetCtrlVal(boardcal, BOARDCALPANEL_FULLMVV, &fullScale);
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    Cell.FullScaleMVV = fullScale;
  }

  const int result = VXGUI_COMMSLIB_INTERFACE_BoardCalGain();
  if (result != 0) {
    ReportServiceFailure(result);
    Message("Unable to execute board cal gain.");
    Dim(BOARDCALPANEL_GAIN, 0);
    SetFullMVVEditable(1);
    return 0;
  }

  BoardCalibrating = 0;
  Dim(BOARDCALPANEL_CLOSE, 0);
  Message("Board Calibration Completed.");
  // Raises the status to at least 2 without lowering a higher value. A failed exchange reloads
  // status and the loop tests it again: 0 becomes 2, but if another thread stores 3 first, the
  // loop ends and 3 stays.
  int status = SetupCellStatus.load();
  while (status < 2 && !SetupCellStatus.compare_exchange_weak(status, 2)) {
  }
  return 0;
}

int CVICALLBACK BoardCalOKCallback(int panel, int control, int event, void*, int, int) {
  if (event != EVENT_COMMIT && event != EVENT_CLOSE) return HelpOnly(panel, control, event);
  if (BoardCalibrating == 1) {
    MessagePopup("Board Calibration",
                 "The Morvane is in Board Calibration Mode.  You must complete the board\n"
                 "calibration before closing the calibration panel.");
    return -1;
  }
  // Hidden before the reset, so the user does not see the controls jump back to their starting
  // state.
  HidePanel(boardcal);
  ResetBoardCalPanel();
  ClosingASetupPanel();
  return 0;
}

int CVICALLBACK FullMVVCallback(int panel, int control, int event, void*, int, int) {
  return HelpOnly(panel, control, event);
}

int CVICALLBACK BoardCalAddressCB(int panel, int control, int event, void*, int, int) {
  return HelpOnly(panel, control, event);
}

int CVICALLBACK BoardCalAnalogGainCB(int panel, int control, int event, void*, int, int) {
  return HelpOnly(panel, control, event);
}

int CVICALLBACK BoardCalSampleRateCB(int panel, int control, int event, void*, int, int) {
  return HelpOnly(panel, control, event);
}

int CVICALLBACK BoardCalMessageCB(int panel, int control, int event, void*, int, int) {
  return HelpOnly(panel, control, event);
}
