/*
 * Runs a sensor calibration from the first Ready click to the constants stored in the unit. Each
 * Ready goes through ReadyStep, which uses calstep to choose one step. The step reads its panel
 * box into CalSensor, takes averaged counts, fits a line and either opens the next box or enables
 * Save. Save sends the constants by calibration type, has the unit store them, and only then
 * updates Cell and the main panel; Quit cancels in the unit and resets the panel. Buttons are
 * dimmed before the slow calls and released by the outcome, and the Cell lock is held just for
 * short copies, not across the exchanges with the unit made here.
 */
#include "calibration/CalibrationProcedure.h"

#include <cstdio>
#include <cstring>

#include "Strandline.h"
#include "app/Connect.h"
#include "calibration/CalibrationCallbacks.h"
#include "calibration/VXCalibration100b.h"
#include "limits/LimitCallbacks.h"
#include "limits/LimitFunctions.h"
#include "measure/Audit.h"
#include "measure/MainPanelFunctions.h"
#include "platform/CriticalSection.h"
#include "platform/Utility.h"
#include "records/Error.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "services/CalibrationTransfer.h"
#include "services/ConnectionServices.h"
#include "services/ReadConfiguration.h"
#include "services/StreamingServices.h"
#include "services/WriteConfiguration.h"
#include "setup/Help.h"

namespace {

// The point steps must stay consecutive: ReadyStep subtracts STEP_FIRST_POINT to find the point,
// so calstep 102 reads point 3, and PointStep adds the point just read to reach the next step.
enum {
  STEP_IDLE = 0,
  STEP_ONE_POINT = 1,
  STEP_FIRST_POINT = 100,  // point k is read at step 99 + k
  STEP_LAST_POINT = 105,
  STEP_SHUNT_READING = 150,
  STEP_SHUNT_CALIBRATION = 200,
};

// Indexed from 0 while points are numbered from 1: the box of point k is entry k - 1, so entry k
// is the box of the point after it.
const int POINT_BOXES[MAX_CAL_POINTS] = {CALPANEL_POINT1, CALPANEL_POINT2, CALPANEL_POINT3,
                                         CALPANEL_POINT4, CALPANEL_POINT5, CALPANEL_POINT6};
const int UNIT_RINGS[] = {CALPANEL_LOADUNIT, CALPANEL_EXTNUNIT, CALPANEL_PRESSUREUNIT,
                          CALPANEL_TORQUEUNIT};

const char SENDING[] = "Please Wait. Sending data to unit.";
const char READINGS_FINISHED[] =
    "Calibration readings finished. Click Save to finish the calibration.";
const char CALCULATION_ERROR[] = "Error in calculations. Cancel calibration.";
const char SHUNT_READING_FAILED[] = "Could not read shunt value. Cancel calibration or try again.";
const char SAVE_FAILED[] =
    "Unable to save calibration. Check connections and try again or quit calibration.";

// The words of a sensor type in the step messages.
struct StepWords {
  const char* word;         // "Enter Mass 1, ..."
  const char* placed;       // "... place the load on the sensor ..."
  const char* removed;      // "Enter Shunt Rating, remove any load from ..."
  const char* onePoint;     // the one-point start message
  const char* unloadShunt;  // before the shunt reading
};

const StepWords LOAD_WORDS = {
    "Mass", "load", "load",
    "Enter the mV/V and corresponding Mass, remove any load from the sensor, click Ready",
    "Remove any load from sensor and click Ready."};
const StepWords EXTENSION_WORDS = {
    "Extn", "extension", "extn",
    "Enter the mV/V and corresponding Extn, set the extension on the sensor to zero, click Ready",
    "Set the extension on the sensor to zero and click Ready."};
const StepWords PRESSURE_WORDS = {
    "Pressure", "pressure", "pressure",
    "Enter the mV/V and corresponding Pressure, set the pressure on the sensor to zero, click "
    "Ready",
    "Set the pressure on the sensor to zero and click Ready."};
const StepWords TORQUE_WORDS = {
    "Torque", "torque", "torque",
    "Enter the mV/V and corresponding Torque, set the torque on the sensor to zero, click Ready",
    "Set the torque on the sensor to zero and click Ready."};

// The extensometer and the LVDT share the extension wording; a sensor type without a case of its
// own gets the load wording, so a message can always be built.
const StepWords& WordsOf(int sensorType) {
  switch (sensorType) {
    case SENSOR_EXTENSOMETER:
    case SENSOR_LVDT:
      return EXTENSION_WORDS;
    case SENSOR_PRESSURE:
      return PRESSURE_WORDS;
    case SENSOR_TORQUE:
      return TORQUE_WORDS;
    default:
      return LOAD_WORDS;
  }
}

// The serial number typed for the calibration under way: the header sends it, and Cell takes
// it only once the unit has stored the calibration.
char PendingSerialText[sizeof(SensorRecord::SerialText)];
int PendingSerialNumber;

void Message(const char* text) {
  SetCtrlVal(cal, CALPANEL_MESSAGE, text);
}
void SetDimmed(int control, int dimmed) {
  SetCtrlAttribute(cal, control, ATTR_DIMMED, dimmed);
}
// Indicator mode keeps the value on show but takes no typing, unlike dimming, which is handled
// separately.
void SetEditable(int control, int editable) {
  SetCtrlAttribute(cal, control, ATTR_CTRL_MODE, editable ? VAL_NORMAL : VAL_INDICATOR);
}
void SetReadyAndQuitDimmed(int dimmed) {
  SetDimmed(CALPANEL_READY, dimmed);
  SetDimmed(CALPANEL_QUIT, dimmed);
}

// The variable starts as the fallback, and the result of GetCtrlVal is not examined, so the
// fallback is what remains if the control delivers no value.
double BoxValue(int control, double fallback) {
  double value = fallback;
  GetCtrlVal(cal, control, &value);
  return value;
}

// A typed value counts as zero strictly within 5e-07 of it.
bool IsZero(double value) {
  return value > -5e-07 && value < 5e-07;
}

bool IsLvdt(void) {
  return CalSensor.SensorType == SENSOR_LVDT;
}

// Decides which form of the serial number is used throughout: the box that is read and locked, and
// the field of the sensor record that a successful save updates.
bool UsesSerialText(void) {
  return Cell.FirmwareVersion >= 7.005;
}

int SerialBox(void) {
  return UsesSerialText() ? CALPANEL_SERIALTEXT : CALPANEL_SERIALNUMBER;
}

// The unit ring of the sensor type, the one the panel shows.
int VisibleUnitRing(void) {
  // Returns the first ring that reports itself visible; a ring whose attribute cannot be read is
  // passed over, and the load ring stands in when none qualifies.
  for (int ring : UNIT_RINGS) {
    int visible = 0;
    if (GetCtrlAttribute(cal, ring, ATTR_VISIBLE, &visible) >= 0 && visible) return ring;
  }
  return CALPANEL_LOADUNIT;
}

// The setup controls the user sets before a calibration starts.
void SetSetupControlsEditable(int editable) {
  // The serial box and unit ring are looked up on each call, so locking and unlocking reach the
  // same controls only while the firmware version and the visible ring stay the same in between.
  const int controls[] = {CALPANEL_SENSORTYPE, CALPANEL_CALTYPE, SerialBox(), VisibleUnitRing(),
                          CALPANEL_RATEDLOAD};
  for (int control : controls) SetEditable(control, editable);
}

// The communication popup of a failed service: -2 the unit did not answer, else not responding.
void ShowCommsFailure(int result) {
  if (result == -2)
    UnitDidNotAcknowledge();
  else
    UnitNotResponding();
}

// A reading of 120 averaged counts into *counts, announced on the message line.
int ReadCounts(int* counts) {
  // The popup for a failed reading is shown here, so callers only have to restore their buttons
  // and pass the code on.
  Message("Reading...");
  const int result = VXGUI_COMMSLIB_INTERFACE_Read120Counts(counts);
  if (result != 0) ShowCommsFailure(result);
  return result;
}

// For a load cell and point 2 this gives "Enter Mass 2, place the load on the sensor and click
// Ready."
void ShowPointMessage(int point) {
  const StepWords& w = WordsOf(CalSensor.SensorType);
  char text[128];
  std::snprintf(text, sizeof text, "Enter %s %d, place the %s on the sensor and click Ready.",
                w.word, point, w.placed);
  Message(text);
}

// After the last reading of a one-, two- or six-point calibration: LVDT sensors have no shunt,
// the others take the shunt reading next.
void ReadingsDone(void) {
  // An LVDT calibration is complete here and can be saved at once. For the other sensors Save
  // stays dimmed until ShuntReadingStep has its value, and Ready is released so that the user can
  // start that reading.
  if (IsLvdt()) {
    Message(READINGS_FINISHED);
    SetDimmed(CALPANEL_SAVE, 0);
    SetDimmed(CALPANEL_QUIT, 0);
    calstep = STEP_IDLE;
    return;
  }
  Message(WordsOf(CalSensor.SensorType).unloadShunt);
  SetReadyAndQuitDimmed(0);
  calstep = STEP_SHUNT_READING;
}

// A calculation that cannot be made: only Quit is left.
int CalculationFailed(void) {
  // The calling step has already dimmed Ready and Quit. Releasing Quit alone prevents the same
  // step from being run again on readings that gave no line.
  Message(CALCULATION_ERROR);
  SetDimmed(CALPANEL_QUIT, 0);
  return -1;
}

// The default covers the two-point calibration and also the shunt calibration, whose line likewise
// rests on two readings: shunt open and shunt closed.
int NumCalPointsOf(int calType) {
  switch (calType) {
    case CAL_ONE_POINT_MVV:
      return 1;
    case CAL_SIX_POINT:
      return MAX_CAL_POINTS;
    default:
      return 2;
  }
}

// ---- the steps -------------------------------------------------------------------------------

int StartCalibration(void) {
  // Moves the panel's settings into CalSensor, checks the unit, sends the header and opens the
  // first entry box. calstep leaves STEP_IDLE only after the header was accepted, so the next
  // Ready after a refused unit or a failed send comes back here and reads the settings afresh.
  Message(SENDING);
  int sensorType = CalSensor.SensorType;
  GetCtrlVal(cal, CALPANEL_SENSORTYPE, &sensorType);
  CalSensor.SensorType = static_cast<unsigned char>(sensorType);
  SetSetupControlsEditable(0);
  SetDimmed(CALPANEL_CHECK, 1);
  SetDimmed(CALPANEL_CHECKVALUE, 1);
  SetDimmed(CALPANEL_READY, 1);

  int calType = CAL_ONE_POINT_MVV;
  GetCtrlVal(cal, CALPANEL_CALTYPE, &calType);
  CalSensor.CalType = static_cast<unsigned char>(calType);
  CalSensor.NumCalPoints = static_cast<unsigned char>(NumCalPointsOf(calType));
  // IsLvdt looks at CalSensor.SensorType, so the type chosen on the panel must have been stored
  // before this line.
  CalSensor.LVDTGain = IsLvdt() ? 0 : 2;

  std::memset(PendingSerialText, 0, sizeof PendingSerialText);
  {
    // Both stored serial forms are taken first, so the form this firmware does not use still goes
    // out with the value Cell holds. The copy stops one byte short of the buffer to keep the final
    // zero, and the lock is released before the panel is read.
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    const int sensor = ActiveCalSensor;
    const SensorRecord& record = Cell.Sensor[sensor < NUM_SENSORS ? sensor : 0];
    std::memcpy(PendingSerialText, record.SerialText, sizeof PendingSerialText - 1);
    PendingSerialNumber = record.SerialNumber;
  }
  if (UsesSerialText()) {
    char typed[64] = "";
    GetCtrlVal(cal, CALPANEL_SERIALTEXT, typed);
    // Cleared again because SaveStep copies the whole array into Cell. With "AB123456" stored and
    // "AB1" typed, the characters "3456" would otherwise remain behind the terminator.
    std::memset(PendingSerialText, 0, sizeof PendingSerialText);
    std::snprintf(PendingSerialText, sizeof PendingSerialText, "%.8s", typed);
  } else {
    GetCtrlVal(cal, CALPANEL_SERIALNUMBER, &PendingSerialNumber);
  }

  int unit = CalSensor.CalUnit;
  GetCtrlVal(cal, VisibleUnitRing(), &unit);
  CalSensor.CalUnit = static_cast<unsigned char>(unit);
  CalSensor.RatedLoad = BoxValue(CALPANEL_RATEDLOAD, CalSensor.RatedLoad);
  // Every calibration is dated the day it starts: a Quit or Save before it reset the record.
  GetCalDate();
  SetCtrlVal(cal, CALPANEL_CALDATE, CalSensor.CalDateText);

  // A calibration unit the device would refuse is the entry's fault, not the line's: say so
  // and send nothing.
  if (!CalUnitValidForSensorType(CalSensor.CalUnit, CalSensor.SensorType)) {
    MessagePopup("Calibration", CalSensor.CalUnit == UNIT_MVV
                                    ? "mV/V cannot be the unit of a calibration.\nPlease choose "
                                      "the unit of the calibration values and click Ready."
                                    : "The calibration unit does not suit the sensor type.\n"
                                      "Please choose another unit and click Ready.");
    Message("Please choose the calibration unit and click Ready.");
    // Nothing has gone to the unit and calstep is still idle, so unlocking the controls and
    // releasing Ready is enough for a new attempt.
    SetSetupControlsEditable(1);
    SetDimmed(CALPANEL_READY, 0);
    return 0;
  }

  const int result = VXGUI_COMMSLIB_INTERFACE_SendCalibrationInfoWithSerial(PendingSerialText,
                                                                            PendingSerialNumber);
  if (result != 0) {
    Message("Unable to send data. Check connections and try again or cancel calibration.");
    SetSetupControlsEditable(1);
    SetDimmed(CALPANEL_READY, 0);
    // The header cancels the calibration mode it started; when even that went unanswered the
    // unit may still be in it, and only Quit (or a new start) settles it.
    const int modeOn = VXGUI_COMMSLIB_INTERFACE_UnitInCalibrationMode();
    Calibrating = modeOn;
    // Quit and OK are set as opposites: while the unit may still be calibrating, Quit is offered
    // and OK is blocked; otherwise it is the other way round.
    SetDimmed(CALPANEL_QUIT, modeOn ? 0 : 1);
    SetDimmed(CALPANEL_OK, modeOn ? 1 : 0);
    return result;
  }

  Calibrating = 1;
  SetDimmed(CALPANEL_QUIT, 0);
  SetDimmed(CALPANEL_OK, 1);
  const StepWords& w = WordsOf(CalSensor.SensorType);
  // Opens only the box the first step needs and sets calstep to the step that will read it. Ready
  // was dimmed during the exchange and is released after the switch, once box, message and step
  // agree.
  switch (CalSensor.CalType) {
    case CAL_ONE_POINT_MVV:
      SetDimmed(CALPANEL_MVV, 0);
      SetDimmed(CALPANEL_MASS, 0);
      Message(w.onePoint);
      calstep = STEP_ONE_POINT;
      break;
    case CAL_TWO_POINT:
    case CAL_SIX_POINT:
      SetDimmed(CALPANEL_POINT1, 0);
      ShowPointMessage(1);
      calstep = STEP_FIRST_POINT;
      break;
    case CAL_SHUNT: {
      SetDimmed(CALPANEL_SHUNTVALUE, 0);
      SetActiveCtrl(cal, CALPANEL_SHUNTVALUE);
      char text[128];
      std::snprintf(text, sizeof text,
                    "Enter Shunt Rating, remove any %s from the sensor and click Ready.",
                    w.removed);
      Message(text);
      calstep = STEP_SHUNT_CALIBRATION;
      break;
    }
    default:
      break;
  }
  SetDimmed(CALPANEL_READY, 0);
  return 0;
}

// Takes one known mV/V and mass pair plus a single counts reading, and leaves the line in point 0.
// A zero entry returns 0 because nothing failed in the unit; calstep is unchanged, so Ready checks
// the corrected values.
int OnePointStep(void) {
  Message(SENDING);
  SetReadyAndQuitDimmed(1);
  CalPoint& p = CalSensor.Points[0];
  p.MVV = BoxValue(CALPANEL_MVV, 0.0);
  p.Mass = BoxValue(CALPANEL_MASS, 0.0);
  if (IsZero(p.MVV) || IsZero(p.Mass)) {
    const char* word = WordsOf(CalSensor.SensorType).word;
    char text[160];
    std::snprintf(text, sizeof text,
                  "The user cannot enter 0 for %s or MVV.\nPlease enter non-zero %s and MVV "
                  "values and click Ready.",
                  word, word);
    MessagePopup("Calibration", text);
    std::snprintf(text, sizeof text, "Please re-enter MVV and %s.", word);
    Message(text);
    SetReadyAndQuitDimmed(0);
    return 0;
  }

  // The entries are locked before the reading so that the counts belong to the values shown. They
  // stay locked after a failed reading, and the repeated step reads the same values from them.
  SetEditable(CALPANEL_MVV, 0);
  SetEditable(CALPANEL_MASS, 0);
  const int result = ReadCounts(&p.Counts);
  if (result != 0) {
    SetReadyAndQuitDimmed(0);
    return result;
  }
  if (OnePointMVVCal(Cell.FullScaleMVV, p.MVV, p.Mass, p.Counts, &p.Slope, &p.Intercept) < 0)
    return CalculationFailed();
  ReadingsDone();
  return 0;
}

// The six points in ascending order of mass, each count beside its own mass, with the five
// segments between them: the unit picks a segment by comparing with the counts of points 1 to 4
// in the order they are stored, so the stored order must be the order of the segments.
void StoreSixPoints(void) {
  double masses[MAX_CAL_POINTS];
  int counts[MAX_CAL_POINTS];
  double slopes[MAX_CAL_POINTS - 1];
  double intercepts[MAX_CAL_POINTS - 1];
  for (int i = 0; i < MAX_CAL_POINTS; i++) {
    masses[i] = CalSensor.Points[i].Mass;
    counts[i] = CalSensor.Points[i].Counts;
  }
  // The calculation gets working copies and may reorder masses and counts; the loop below writes
  // all four arrays back so that each point again holds values that belong together.
  SixPointMassCal(masses, counts, slopes, intercepts);
  for (int i = 0; i < MAX_CAL_POINTS; i++) {
    CalPoint& p = CalSensor.Points[i];
    p.Mass = masses[i];
    p.Counts = counts[i];
    // Six points bound five segments. Entry i holds the line from point i to point i + 1, counted
    // from 0, so the last point has no line of its own and gets zeros.
    p.Slope = i < MAX_CAL_POINTS - 1 ? slopes[i] : 0.0;
    p.Intercept = i < MAX_CAL_POINTS - 1 ? intercepts[i] : 0.0;
  }
}

// Reads one point, numbered from 1, for both the two-point and the six-point calibration. The mass
// is taken and its box locked before the counts are averaged. After that the step either
// calculates, when this was the last point, or moves on to the next one.
int PointStep(int point) {
  SetReadyAndQuitDimmed(1);
  CalPoint& p = CalSensor.Points[point - 1];
  const int box = POINT_BOXES[point - 1];
  p.Mass = BoxValue(box, 0.0);
  SetEditable(box, 0);
  const int result = ReadCounts(&p.Counts);
  if (result != 0) {
    SetReadyAndQuitDimmed(0);
    return result;
  }

  // The type must be tested together with the point, since a six-point calibration passes point 2
  // as well. The line goes into point 0, where CalculateShuntValue and SendCalibrationData look
  // for it.
  if (CalSensor.CalType == CAL_TWO_POINT && point == 2) {
    CalPoint& first = CalSensor.Points[0];
    if (TwoPointMassCal(first.Mass, p.Mass, first.Counts, p.Counts, &first.Slope,
                        &first.Intercept) < 0)
      return CalculationFailed();
    ReadingsDone();
    return 0;
  }
  if (point == MAX_CAL_POINTS) {
    StoreSixPoints();
    ReadingsDone();
    return 0;
  }
  // After point 2 this opens entry 2, the box of point 3, and calstep becomes 102, which ReadyStep
  // turns back into point 3.
  SetDimmed(POINT_BOXES[point], 0);
  ShowPointMessage(point + 1);
  calstep = STEP_FIRST_POINT + point;
  SetReadyAndQuitDimmed(0);
  return 0;
}

// Reached only after ReadingsDone, so the slopes and intercepts already exist. They convert the
// shunt counts into the equivalent value shown in the box, which the user can read but not edit.
int ShuntReadingStep(void) {
  SetReadyAndQuitDimmed(1);
  const int result = ShuntReading(&CalSensor.ShuntCounts);
  if (result != 0) {
    Message(SHUNT_READING_FAILED);
    SetReadyAndQuitDimmed(0);
    return result;
  }
  CalculateShuntValue(&CalSensor);
  DisplayFloatValue(cal, CALPANEL_SHUNTVALUE, CalSensor.ShuntValue);
  SetEditable(CALPANEL_SHUNTVALUE, 0);
  SetDimmed(CALPANEL_SHUNTVALUE, 0);
  SetDimmed(CALPANEL_SAVE, 0);
  SetDimmed(CALPANEL_QUIT, 0);
  Message(READINGS_FINISHED);
  calstep = STEP_IDLE;
  return 0;
}

// Here the user supplies the shunt rating and the line is derived from it, the reverse of
// ShuntReadingStep. The unloaded counts are read with the switch open and kept in point 0, then
// the counts with the shunt closed; the two readings and the rating define the line.
int ShuntCalibrationStep(void) {
  SetReadyAndQuitDimmed(1);
  CalSensor.ShuntValue = BoxValue(CALPANEL_SHUNTVALUE, 0.0);
  SetEditable(CALPANEL_SHUNTVALUE, 0);
  CalPoint& zero = CalSensor.Points[0];
  int result = ReadCounts(&zero.Counts);
  // The shunt is switched only after a good zero reading. If either reading fails the rating
  // becomes editable again, and the next Ready repeats both readings.
  if (result == 0) {
    result = ShuntReading(&CalSensor.ShuntCounts);
    if (result != 0) Message(SHUNT_READING_FAILED);
  }
  if (result != 0) {
    SetReadyAndQuitDimmed(0);
    SetEditable(CALPANEL_SHUNTVALUE, 1);
    return result;
  }
  if (TwoPointShuntCal(CalSensor.ShuntValue, CalSensor.ShuntCounts, zero.Counts, &zero.Slope,
                       &zero.Intercept) < 0)
    return CalculationFailed();
  SetDimmed(CALPANEL_SAVE, 0);
  SetDimmed(CALPANEL_QUIT, 0);
  Message("Calibration calculations finished. Click Save to finish the calibration.");
  calstep = STEP_IDLE;
  return 0;
}

// Any calstep outside the known steps does nothing and returns 0. After the last reading calstep
// is idle again, but Ready is still dimmed by the step that finished, leaving Save and Quit.
int ReadyStep(void) {
  if (calstep == STEP_IDLE) return StartCalibration();
  if (calstep == STEP_ONE_POINT) return OnePointStep();
  if (calstep >= STEP_FIRST_POINT && calstep <= STEP_LAST_POINT)
    return PointStep(calstep - STEP_FIRST_POINT + 1);
  if (calstep == STEP_SHUNT_READING) return ShuntReadingStep();
  if (calstep == STEP_SHUNT_CALIBRATION) return ShuntCalibrationStep();
  return 0;
}

// ---- saving ----------------------------------------------------------------------------------

// The unit's identification and active sensor read back after it stored a calibration. A
// failure shows its popup and message and returns its code.
int FollowUpReads(void) {
  // One row for each exchange, run in order until the first failure. Setting the Auto ID needs an
  // argument from Cell, so a lambda without captures wraps it to fit the plain function pointer.
  struct FollowUp {
    int (*read)(void);
    const char* failure;
    int offersSaveToFile;
  };
  static const FollowUp reads[] = {
      {VXGUI_COMMSLIB_INTERFACE_GetAutoIDTag,
       "Unable to get Auto ID Tag. Check connections and try again from the Cell Setup panel.", 1},
      {[] {
         return VXGUI_COMMSLIB_INTERFACE_SetAutoID(
             static_cast<unsigned char>(Cell.Setup.AutoIDMode));
       },
       "Unable to set Auto ID. Check connections and try again from the Cell Setup panel.", 1},
      {VXGUI_COMMSLIB_INTERFACE_GetAutoID,
       "Unable to get Auto ID. Check connections and try again from the Cell Setup panel.", 1},
      {VXGUI_COMMSLIB_INTERFACE_GetActiveSensor,
       "Unable to get Active Sensor. Check connections and try again from the Main panel.", 1},
      {VXGUI_COMMSLIB_INTERFACE_GetActiveSensorDisplayLabel,
       "Unable to get Active Sensor.  Check connections and try again from the Main panel.", 0},
  };
  for (const FollowUp& f : reads) {
    const int result = f.read();
    if (result == 0) continue;
    ShowCommsFailure(result);
    Message(f.failure);
    if (f.offersSaveToFile) SetDimmed(CALPANEL_SAVETOFILE, 0);
    return result;
  }
  return 0;
}

// The program's side of a stored calibration: the calibration ends, the active sensor's unit
// becomes the calibration's, and its relay rules start over in that unit.
void TakeStoredCalibration(void) {
  Calibrating = 0;
  calstep = STEP_IDLE;
  SetDimmed(CALPANEL_OK, 0);

  // A private copy lets the sensor type and unit be used below without holding the lock during
  // panel calls.
  CalibrationRecord stored;
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    stored = ActiveSensorRecord().Calibration;
  }
  // The check controls are dimmed for an LVDT, which has no shunt to check against.
  const int lvdt = stored.SensorType == SENSOR_LVDT ? 1 : 0;
  SetDimmed(CALPANEL_CHECK, lvdt);
  SetDimmed(CALPANEL_CHECKVALUE, lvdt);
  // Raises the status to 4 without ever lowering it, even if another thread changes it meanwhile:
  // a failed exchange reloads the current value and the test runs again. A status of 2 becomes 4,
  // while 5 is left alone.
  int status = SetupCellStatus.load();
  while (status < 4 && !SetupCellStatus.compare_exchange_weak(status, 4)) {
  }

  {
    // The unit is written before ChangeActiveSensor is called with Cell, and the lock is dropped
    // around that call and taken again for the limits.
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    ActiveSensorRecord().Setup.Units = stored.CalUnit;
  }
  ChangeActiveSensor(UserPrefs, Test, Cell);
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    InitLimitsData(ActiveSensorRecord());
  }
  SetAllLimitUnits(&Cell, stored.CalUnit);
  SetMainPanelRelayAutoState(0, 0);
}

// The sensor's decimal places for its new rated capacity, into Cell, then to the unit.
int SendStoredDigits(void) {
  {
    // The places follow from the stored rated capacity: 5000 gives 2, 50 gives 4. The lock ends
    // with this block, before the command that waits for the unit.
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    SensorRecord& record = ActiveSensorRecord();
    unsigned char digits = record.Setup.Digits;
    SetDefaultDigits(static_cast<float>(record.Calibration.RatedLoad), &digits);
    record.Setup.Digits = digits;
  }
  return VXGUI_COMMSLIB_INTERFACE_SetSensorDigits();
}

// The order matters: audit texts first, then the constants, then the unit's save command, and Cell
// only after that succeeded. A failure up to the save releases Save and Quit with CalSensor still
// to be sent, so another click repeats the whole transfer.
int SaveStep(void) {
  SetDimmed(CALPANEL_SAVE, 1);
  SetDimmed(CALPANEL_QUIT, 1);
  Message("Writing to unit...");
  // What is sent, taken now: the unit's save clears the calibration buffer.
  const std::string after = AuditCalibrationText(CalSensor);
  std::string before, object;
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    // The old calibration is captured before anything is sent, while Cell still describes it.
    // Sensors count from 0 internally and from 1 in the audit text, so index 0 is written as
    // "sensor 1".
    before = AuditCalibrationText(Cell.Sensor[ActiveCalSensor].Calibration);
    object = "sensor " + std::to_string(ActiveCalSensor + 1) + " of unit " +
             std::to_string(Cell.Setup.UnitSerialNumber);
  }
  if (SendCalibrationData() != 0) {
    Message(SAVE_FAILED);
    SetDimmed(CALPANEL_SAVE, 0);
    SetDimmed(CALPANEL_QUIT, 0);
    return -1;
  }
  // Kept from before the save so that the serial number below goes to the sensor whose constants
  // were sent.
  const int sensor = ActiveCalSensor;
  int result = VXGUI_COMMSLIB_INTERFACE_SaveCalibration();
  if (result != 0) {
    ShowCommsFailure(result);
    Message(SAVE_FAILED);
    SetDimmed(CALPANEL_SAVE, 0);
    SetDimmed(CALPANEL_QUIT, 0);
    SetDimmed(CALPANEL_SAVETOFILE, 0);
    return result;
  }

  // Written only once the unit has confirmed the save; a failed transfer or save leaves no such
  // note.
  AuditNote("calibration sent", object, before, after);

  // The unit holds the calibration now, with the serial number the header named.
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    SensorRecord& record = Cell.Sensor[sensor];
    if (UsesSerialText())
      std::memcpy(record.SerialText, PendingSerialText, sizeof record.SerialText);
    else
      record.SerialNumber = PendingSerialNumber;
  }

  // Whatever the reads that follow do, the calibration is over: the panel must not stay stuck.
  // After a failed read the decimal places are not sent, and Cell keeps the unit's.
  const int followUp = FollowUpReads();
  TakeStoredCalibration();
  if (followUp != 0) return followUp;

  result = SendStoredDigits();
  if (result != 0) {
    ShowCommsFailure(result);
    Message("Unable to set Sensor Precision. Check connections and try again from the Main panel.");
    SetDimmed(CALPANEL_SAVETOFILE, 0);
    return result;
  }
  SetPanelDigits();
  Message("Calibration finished.");
  SetDimmed(CALPANEL_SAVETOFILE, 0);
  return 0;
}

// If the unit does not confirm the cancel, Calibrating and CalSensor are left as they are and Quit
// can be clicked again. The buffer is cleared before ResetCalPanel, which brings back the active
// sensor's stored calibration.
int QuitStep(void) {
  Message("Cancelling calibration.");
  const int result = VXGUI_COMMSLIB_INTERFACE_CancelCalibration();
  if (result != 0) {
    ShowCommsFailure(result);
    Message(SAVE_FAILED);
    return result;
  }
  Calibrating = 0;
  InitCalData(CalSensor);
  ResetCalPanel();
  return 0;
}

int HelpOnRightClick(int panel, int control, int event) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

int ShuntReading(int* counts) {
  *counts = 0;
  int result = VXGUI_COMMSLIB_INTERFACE_CloseShuntSwitch();
  if (result != 0) {
    ShowCommsFailure(result);
    return result;
  }
  Delay(0.4);
  result = VXGUI_COMMSLIB_INTERFACE_Read120Counts(counts);
  if (result != 0) {
    // The sensor must not be left shunted: the next readings would all be off.
    VXGUI_COMMSLIB_INTERFACE_OpenShuntSwitch();
    // The popup and the return value describe the failed reading; the outcome of reopening the
    // switch is not reported.
    ShowCommsFailure(result);
    return result;
  }
  result = VXGUI_COMMSLIB_INTERFACE_OpenShuntSwitch();
  // A switch that does not open counts as failure even though *counts already holds a good
  // average, so callers must go by the return value and not by the counts.
  if (result != 0) {
    ShowCommsFailure(result);
    return result;
  }
  return 0;
}

void CalculateShuntValue(CalibrationRecord* c) {
  // The same flag selects both the input and the result, so a check leaves the calibration's own
  // shunt counts and value untouched.
  const bool checking = CheckingCalibration == 1;
  const int counts = checking ? c->CheckShuntCounts : c->ShuntCounts;
  int segment = 0;
  if (c->CalType == CAL_SIX_POINT) {
    // Finds the first segment whose upper point lies above the counts, and relies on counts rising
    // from point to point. With counts 0, 100, 200, 300, 400 and 500, a shunt at 250 falls in
    // segment 2 and one at exactly 200 does too. At 400 or more no test succeeds and the last
    // segment, 4, stays; values beyond either end extend the outer line.
    segment = MAX_CAL_POINTS - 2;
    for (int k = 0; k < MAX_CAL_POINTS - 2; k++) {
      if (counts < c->Points[k + 1].Counts) {
        segment = k;
        break;
      }
    }
  }
  // With slope 0.002 and intercept -10, 25000 counts give 50 - 10 = 40 in the calibration unit.
  const double value = c->Points[segment].Slope * counts + c->Points[segment].Intercept;
  if (checking)
    c->CheckShuntValue = value;
  else
    c->ShuntValue = value;
}

// Lists the commands for the calibration type first and then sends them in one loop, so the pause
// and the failure codes are handled in one place. An unknown type sends nothing and returns 0.
int SendCalibrationData(void) {
  enum Kind { SLOPE, INTERCEPT, MASS, COUNTS, MVV, SHUNT };
  struct Command {
    Kind kind;
    int index;
  };
  // Sized for the longest list, the six-point one: 3 * 5 + 6 + 1 = 22 commands. add does not check
  // the bound, so a longer list needs a larger array.
  Command commands[3 * (MAX_CAL_POINTS - 1) + MAX_CAL_POINTS + 1];
  int n = 0;
  auto add = [&](Kind kind, int index) { commands[n++] = {kind, index}; };
  switch (CalSensor.CalType) {
    case CAL_ONE_POINT_MVV:
      // The comma operator works from left to right, so the commands go out in the order written.
      add(SLOPE, 0), add(INTERCEPT, 0), add(MASS, 0), add(MVV, 0), add(COUNTS, 0), add(SHUNT, 0);
      break;
    case CAL_TWO_POINT:
      add(SLOPE, 0), add(INTERCEPT, 0), add(COUNTS, 1), add(MASS, 0), add(MASS, 1), add(SHUNT, 0);
      break;
    case CAL_SIX_POINT:
      // Each line is followed by the counts of its upper point, so the counts of points 1 to 5,
      // numbered from 0, are sent and those of point 0 are not.
      for (int i = 0; i < MAX_CAL_POINTS - 1; i++)
        add(SLOPE, i), add(INTERCEPT, i), add(COUNTS, i + 1);
      for (int i = 0; i < MAX_CAL_POINTS; i++) add(MASS, i);
      add(SHUNT, 0);
      break;
    case CAL_SHUNT:
      add(SLOPE, 0), add(INTERCEPT, 0), add(COUNTS, 0), add(SHUNT, 0);
      break;
    default:
      return 0;
  }

  for (int i = 0; i < n; i++) {
    if (i > 0) Delay(0.005);
    const Command& c = commands[i];
    switch (c.kind) {
      case SLOPE:
        // Leaves at the first failure with the earlier constants already sent. SaveStep then skips
        // the save command, and its next attempt starts again from the first constant.
        if (VXGUI_COMMSLIB_INTERFACE_SendCalibrationSlope(c.index) != 0) return -1;
        break;
      case INTERCEPT:
        if (VXGUI_COMMSLIB_INTERFACE_SendCalibrationIntercept(c.index) != 0) return -2;
        break;
      case MASS:
        if (VXGUI_COMMSLIB_INTERFACE_SendCalibrationMass(c.index) != 0) return -3;
        break;
      case COUNTS:
        if (VXGUI_COMMSLIB_INTERFACE_SendCalibrationCounts(c.index) != 0) return -4;
        break;
      case MVV:
        if (VXGUI_COMMSLIB_INTERFACE_SendCalibrationMVV() != 0) return -5;
        break;
      case SHUNT:
        if (VXGUI_COMMSLIB_INTERFACE_SendCalibrationShuntVal() != 0) return -6;
        break;
    }
  }
  return 0;
}

// ---- control callbacks ------------------------------------------------------------------------

int CVICALLBACK CalReadyCallback(int panel, int control, int event, void*, int, int) {
  // A commit runs the step and hands its result back to the user-interface library; of the other
  // events only a right click has an effect, opening the help. Save and Quit follow the same
  // pattern.
  if (event == EVENT_COMMIT) return ReadyStep();
  return HelpOnRightClick(panel, control, event);
}

int CVICALLBACK CalSaveCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_COMMIT) return SaveStep();
  return HelpOnRightClick(panel, control, event);
}

int CVICALLBACK CalQuitCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_COMMIT) return QuitStep();
  return HelpOnRightClick(panel, control, event);
}
