/*
 * Runs the calibration of the unit's analog output from a password panel and a calibration panel.
 * The password OK enters setup mode and puts the unit in voltage output before the calibration
 * panel is filled and shown; the calibration panel's OK gives back the stored output mode and
 * leaves setup mode. In between, each button reads its box, stores the value in Cell and passes it
 * to a service whose result decides the message shown. Send and Save share the same helpers and
 * differ in the flag they pass. Cell is touched only under Varnox_GUI_COMMS_Datalock, which is
 * released before a service is called.
 */
#include "calibration/DACCalibrationCallbacks.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>

#include "Strandline.h"
#include "app/AccessPassword.h"
#include "measure/MainPanelFunctions.h"
#include "platform/CriticalSection.h"
#include "records/Globals.h"
#include "services/CalibrationTransfer.h"
#include "services/WriteConfiguration.h"
#include "setup/Help.h"

namespace {

// Save flag of the analog-output calibration services: 0 in effect only, 1 kept by the unit.
constexpr unsigned char kInEffect = 0;
constexpr unsigned char kKeep = 1;
// Analog-output mode of the unit while it is calibrated.
constexpr int kVoltageOutput = 1;

// Callbacks return this directly for events they do not act on, so the result is 0 whether or not
// help was shown.
int HelpOnly(int panel, int control, int event) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  return 0;
}

void Message(const char* text) {
  SetCtrlVal(daccalpanel, DACCALPANEL_MESSAGE, text);
}

// The unit takes single-precision values; a value a float cannot hold is refused rather than
// converted.
bool NarrowToFloat(double value, float* out) {
  // NaN needs the isfinite test, since it compares false with FLT_MAX and would pass the size test
  // alone. A finite 1e39 fails the second test, FLT_MAX being about 3.4e38; converting it would be
  // undefined behaviour. On refusal out is not written.
  if (!std::isfinite(value) || std::fabs(value) > FLT_MAX) return false;
  *out = static_cast<float>(value);
  return true;
}

// A gain of the panel: its box, its Cell field, its service and its messages.
struct DacValue {
  int box;
  // A pointer to member, so one SendValue can serve either gain; it is applied to the global Cell
  // while the lock is held.
  double CellRecord::*field;
  int (*send)(float value, unsigned char flag);
  const char* sending;
  const char* failure;
  const char* sent;
};

// Reads the box into its Cell field and sends it with the flag. Returns the service result, or
// -2 without sending when the box holds a value the unit cannot take.
int SendValue(const DacValue& v, unsigned char flag) {
  double value = 0.0;
  GetCtrlVal(daccalpanel, v.box, &value);
  {
    // The inner block ends the lock before the send, which blocks while the service waits. Cell
    // keeps the double as read from the box; only the copy sent is narrowed.
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    Cell.*(v.field) = value;
  }
  float narrowed = 0.0f;
  if (!NarrowToFloat(value, &narrowed)) return -2;
  return v.send(narrowed, flag);
}

// The offset box holds a signed 16-bit value; anything else is refused without sending.
int SendOffsetValue(unsigned char flag) {
  int value = 0;
  GetCtrlVal(daccalpanel, DACCALPANEL_OFFSET, &value);
  // The test is made on the int, before the cast: 40000 cast to 16 bits would become -25536 and
  // look like a valid offset. Returning here also leaves Cell.DACOffset as it was.
  if (value < INT16_MIN || value > INT16_MAX) return -2;
  const auto offset = static_cast<int16_t>(value);
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    Cell.DACOffset = offset;
  }
  return VXGUI_COMMSLIB_INTERFACE_SetDACCalAOutOffset(offset, flag);
}

// Gives the service the signature that DacValue::send points to.
int SendPositiveGain(float gain, unsigned char flag) {
  return VXGUI_COMMSLIB_INTERFACE_SetDACCalAOutPosGain(gain, flag);
}

int SendNegativeGain(float gain, unsigned char flag) {
  return VXGUI_COMMSLIB_INTERFACE_SetDACCalAOutNegGain(gain, flag);
}

// The texts here belong to the Send button; Save uses the same box, field and service but shows
// its own messages.
const DacValue kPositiveGain = {
    DACCALPANEL_PGAIN,
    &CellRecord::DACPosGain,
    SendPositiveGain,
    "Sending positive gain...",
    "Unable to set Positive Gain.  Please check connections and try again.",
    "Positive gain set."};
const DacValue kNegativeGain = {
    DACCALPANEL_NGAIN,
    &CellRecord::DACNegGain,
    SendNegativeGain,
    "Sending negative gain...",
    "Unable to set Negative Gain.  Please check connections and try again.",
    "Negative gain set."};

// Reads a Cal Volts box into its Cell field and has the unit output that voltage.
int SetTestVoltage(int box, double CellRecord::*field, const char* sending) {
  double volts = 0.0;
  GetCtrlVal(daccalpanel, box, &volts);
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    Cell.*field = volts;
  }
  Message(sending);
  float narrowed = 0.0f;
  // A voltage that does not fit a float never reaches the service; -2 puts it on the same failure
  // message as a negative service result.
  const int result =
      NarrowToFloat(volts, &narrowed) ? VXGUI_COMMSLIB_INTERFACE_SetAnalogOutVoltage(narrowed) : -2;
  Message(result < 0 ? "Unable to set volts.  Please check connections and try again."
                     : "Voltage set.");
  return 0;
}

}  // namespace

int CVICALLBACK DACCalPasswordOKCB(int panel, int control, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return HelpOnly(panel, control, event);
  // The check clears the box when the password is right and shows why when it is not.
  if (CheckAccessPassword(ACCESS_DAC_CAL, daccalpassword, pwdID3) != ACCESS_GRANTED) return -1;
  // Setup mode is entered before the unit is asked to change mode, so the failure path below has
  // to leave it again.
  OpeningASetupPanel();
  if (VXGUI_COMMSLIB_INTERFACE_SetAnalogOutMode(kVoltageOutput) < 0) {
    ClosingASetupPanel();
    HidePanel(daccalpassword);
    // Leaving setup mode writes its own text to the main panel's message box; this one must stay.
    SetCtrlVal(mainpanel, MAINPANEL_MESSAGE,
               "Unable to set unit DAC mode to voltage.  Cannot calibrate.  Please check "
               "connections.");
    return 0;
  }
  // The boxes are filled while the panel is still hidden, so it appears with the current values of
  // Cell.
  LoadDACCalPanel();
  HidePanel(daccalpassword);
  DisplayPanel(daccalpanel);
  return 0;
}

int CVICALLBACK CancelDACCalPasswordCB(int panel, int control, int event, void*, int, int) {
  // Both events end in the HelpOnly call below, which does nothing for them and supplies the 0
  // returned.
  if (event == EVENT_COMMIT || event == EVENT_CLOSE) CancelAccessPassword(daccalpassword, pwdID3);
  return HelpOnly(panel, control, event);
}

int CVICALLBACK DACCalPasswordCB(int panel, int control, int event, void*, int, int) {
  return HelpOnly(panel, control, event);
}

void LoadDACCalPanel(void) {
  // A local copy lets the lock be held for the reads from Cell only, not for the panel calls that
  // follow, and the values shown all come from one locked read.
  CellRecord values{};
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    values.Address = Cell.Address;
    values.DACOffsetVolts = Cell.DACOffsetVolts;
    values.DACPosGainVolts = Cell.DACPosGainVolts;
    values.DACNegGainVolts = Cell.DACNegGainVolts;
    values.DACOffset = Cell.DACOffset;
    values.DACPosGain = Cell.DACPosGain;
    values.DACNegGain = Cell.DACNegGain;
  }
  SetCtrlVal(daccalpanel, DACCALPANEL_ADDRESS, static_cast<int>(values.Address));
  DisplayFloatValue(daccalpanel, DACCALPANEL_OFFSETVOLTS, values.DACOffsetVolts);
  DisplayFloatValue(daccalpanel, DACCALPANEL_PGAINVOLTS, values.DACPosGainVolts);
  DisplayFloatValue(daccalpanel, DACCALPANEL_NGAINVOLTS, values.DACNegGainVolts);
  // SendOffsetValue reads this box back as an int, so the offset is written as one.
  SetCtrlVal(daccalpanel, DACCALPANEL_OFFSET, static_cast<int>(values.DACOffset));
  DisplayFloatValue(daccalpanel, DACCALPANEL_PGAIN, values.DACPosGain);
  DisplayFloatValue(daccalpanel, DACCALPANEL_NGAIN, values.DACNegGain);
}

int CVICALLBACK SetOffsetVoltageCB(int panel, int control, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return HelpOnly(panel, control, event);
  return SetTestVoltage(DACCALPANEL_OFFSETVOLTS, &CellRecord::DACOffsetVolts, "Sending...");
}

int CVICALLBACK SetPGainVoltageCB(int panel, int control, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return HelpOnly(panel, control, event);
  return SetTestVoltage(DACCALPANEL_PGAINVOLTS, &CellRecord::DACPosGainVolts, "Sending voltage...");
}

int CVICALLBACK SetNGainVoltageCB(int panel, int control, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return HelpOnly(panel, control, event);
  return SetTestVoltage(DACCALPANEL_NGAINVOLTS, &CellRecord::DACNegGainVolts, "Sending voltage...");
}

int CVICALLBACK SendOffsetCallback(int panel, int control, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return HelpOnly(panel, control, event);
  Message("Sending offset...");
  // A negative result is either the -2 of an offset outside -32768 to 32767 or a failure reported
  // by the service; the user sees one text for both.
  Message(SendOffsetValue(kInEffect) < 0
              ? "Unable to set offset.  Please check connections and try again."
              : "Offset set.");
  return 0;
}

int CVICALLBACK SendPGainCallback(int panel, int control, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return HelpOnly(panel, control, event);
  Message(kPositiveGain.sending);
  Message(SendValue(kPositiveGain, kInEffect) < 0 ? kPositiveGain.failure : kPositiveGain.sent);
  return 0;
}

int CVICALLBACK SendNGainCallback(int panel, int control, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return HelpOnly(panel, control, event);
  Message(kNegativeGain.sending);
  Message(SendValue(kNegativeGain, kInEffect) < 0 ? kNegativeGain.failure : kNegativeGain.sent);
  return 0;
}

int CVICALLBACK DACCalSaveCallback(int panel, int control, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return HelpOnly(panel, control, event);
  // Save reads the boxes again, so it stores what they show now, even an edit that was never sent.
  // The steps are not undone on failure: if the negative gain fails, the offset and positive gain
  // have already been sent with the keep flag.
  Message("Saving offset...");
  if (SendOffsetValue(kKeep) < 0) {
    Message("Unable to save offset.  Please check connections and try again.");
    return 0;
  }
  Message("Saving positive gain...");
  if (SendValue(kPositiveGain, kKeep) < 0) {
    Message("Unable to save Positive Gain.  Please check connections and try again.");
    return 0;
  }
  Message("Saving negative gain...");
  if (SendValue(kNegativeGain, kKeep) < 0) {
    Message("Unable to save Negative Gain.  Please check connections and try again.");
    return 0;
  }
  Message("DAC Calibration Data Saved.");
  return 0;
}

int CVICALLBACK DACCalOKCallback(int panel, int control, int event, void*, int, int) {
  if (event != EVENT_COMMIT && event != EVENT_CLOSE) return HelpOnly(panel, control, event);
  int mode = 0;
  {
    // The mode is copied out so that the lock is not held during the service call below.
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    mode = Cell.Setup.AOutMode;
  }
  // The panel is hidden and setup mode left only once the unit has taken its mode back; after a
  // failure the user can correct the connection and press OK again.
  if (VXGUI_COMMSLIB_INTERFACE_SetAnalogOutMode(mode) < 0) {
    Message("Unable to set unit DAC mode.  Please check connections.");
    return 0;
  }
  HidePanel(daccalpanel);
  ClosingASetupPanel();
  return 0;
}
