/*
 * Fills the calibration panel from a calibration record and takes the user's choices back into
 * CalSensor, the working copy. A table keyed by sensor type supplies the labels, the unit ring and
 * whether shunt controls apply. SetupCalPanelForCalibration copies the stored record into
 * CalSensor and LoadCalPanel draws it; the sensor type, unit and rated load callbacks then change
 * CalSensor as the user edits. SetCalPanelSensorType has to build the calibration type list before
 * LoadCalPanel selects in it. Closing with OK is refused while Calibrating is 1; otherwise
 * ResetCalPanel redraws the panel from the active sensor's record in Cell.
 */
#include "calibration/CalibrationCallbacks.h"

#include <cstdio>
#include <cstring>

#include "Strandline.h"
#include "measure/MainPanelFunctions.h"
#include "platform/CriticalSection.h"
#include "platform/Utility.h"
#include "records/Globals.h"
#include "setup/Help.h"

namespace {

// Box p shows Points[p].Mass and is labelled p + 1, so the order here must follow the order of the
// points.
const int POINT_BOXES[MAX_CAL_POINTS] = {CALPANEL_POINT1, CALPANEL_POINT2, CALPANEL_POINT3,
                                         CALPANEL_POINT4, CALPANEL_POINT5, CALPANEL_POINT6};
// ShowOnlyUnitRing hides and VisibleUnitRing searches just these rings. A ring missing from the
// list would neither be hidden nor found.
const int UNIT_RINGS[] = {CALPANEL_LOADUNIT, CALPANEL_EXTNUNIT, CALPANEL_PRESSUREUNIT,
                          CALPANEL_TORQUEUNIT};

// Texts of one sensor type on the panel. The Calibration Type Switch and its labels come in two
// wordings: the one a sensor type change sets, and the one filling the panel from a record sets.
struct SensorTypeTexts {
  // The key TextsOf searches for; the first matching row wins.
  int sensorType;
  // Two sensor types may share a ring, as extensometer and LVDT do.
  int unitRing;
  const char* word;          // in messages: "Select ..., and Rated <word>, then click Ready"
  const char* typeItems[2];  // two-point and six-point items, sensor type change
  const char* ratedLabel;
  const char* valueLabel;
  const char* caption;
  // The wordings can differ: torque has "2 Pt Torq" after a type change and "2 Pt Torque" from a
  // record, while load uses the same text for both.
  const char* recordItems[2];  // the same items when filled from a record
  const char* recordRatedLabel;
  const char* recordValueLabel;
  const char* recordCaption;
  const char* pointLabel;  // "Mass" gives "Mass1".."Mass6"; "Pt " gives "Pt 1".."Pt 6"
  // With 0, the calibration type list gets no "Shunt" item and the shunt and check controls are
  // dimmed.
  int hasShunt;
};

// The rows are filled by position, so their values must follow the field order of SensorTypeTexts.
const SensorTypeTexts SENSOR_TYPE_TEXTS[] = {
    {SENSOR_LOAD,
     CALPANEL_LOADUNIT,
     "Load",
     {"2 Pt Mass", "6 Pt Mass"},
     "Rated Load",
     "Mass",
     "Mass Cal Points",
     {"2 Pt Mass", "6 Pt Mass"},
     "Rated Load",
     "Mass",
     "Mass Cal Points",
     "Mass",
     1},
    {SENSOR_EXTENSOMETER,
     CALPANEL_EXTNUNIT,
     "Extn",
     {"2 Pt Extn", "6 Pt Extn"},
     "Rated Extn",
     "Extn",
     "Extn Cal Points",
     {"2 Pt Extn", "6 Pt Extn"},
     "Rated Extn",
     "Extn",
     "Extn Cal Points",
     "Extn",
     1},
    {SENSOR_PRESSURE,
     CALPANEL_PRESSUREUNIT,
     "Pressure",
     {"2 Pt Pressure", "6 Pt Pressure"},
     "Rated Pressure",
     "Pres",
     "Pressure Cal Points",
     {"2 Pt Pressure", "6 Pt Pressure"},
     "Rated Pressure",
     "Pressure",
     "Pressure Cal Points",
     "Pt ",
     1},
    {SENSOR_LVDT,
     CALPANEL_EXTNUNIT,
     "Extn",
     {"2 Pt Extn", "6 Pt Extn"},
     "Rated Extn",
     "Extn",
     "Extn Cal Points",
     {"2 Pt Extn", "6 Pt Extn"},
     "Rated Extn",
     "Extn",
     "Extn Cal Points",
     "Extn",
     0},
    {SENSOR_TORQUE,
     CALPANEL_TORQUEUNIT,
     "Torque",
     {"2 Pt Torq", "6 Pt Torq"},
     "Rated Torq",
     "Torq",
     "Torq Cal Points",
     {"2 Pt Torque", "6 Pt Torque"},
     "Rated Torque",
     "Torque",
     "Torque Cal Points",
     "Pt ",
     1},
};

// The texts of a sensor type offered on the panel, or null (general purpose, unknown codes).
const SensorTypeTexts* TextsOf(int sensorType) {
  for (const SensorTypeTexts& t : SENSOR_TYPE_TEXTS)
    if (t.sensorType == sensorType) return &t;
  // Callers treat null differently: SetCalPanelSensorType leaves the panel as it is, while
  // LoadCalPanel and ResetCalPanel fall back to the load texts.
  return nullptr;
}

// Whether a calibration unit code belongs to a sensor type's ring.
bool UnitFitsType(int unit, int sensorType) {
  // mV/V passes for each sensor type listed here, because the rings contain it;
  // CalUnitValidForSensorType excludes it afterwards. The range tests depend on the numeric order
  // of the unit codes, so a code inserted between UNIT_MVV and UNIT_KG would count as a load unit.
  switch (sensorType) {
    case SENSOR_LOAD:
      return unit >= UNIT_MVV && unit <= UNIT_KG;
    case SENSOR_EXTENSOMETER:
    case SENSOR_LVDT:
      return unit == UNIT_MVV || (unit >= UNIT_IN && unit <= UNIT_MM);
    case SENSOR_PRESSURE:
      return unit == UNIT_MVV || unit == UNIT_PSI;
    case SENSOR_TORQUE:
      return unit == UNIT_MVV || unit == UNIT_NM;
    default:
      return false;
  }
}

// The unit ring shown now, or 0 when none is.
int VisibleUnitRing(void) {
  // ShowOnlyUnitRing leaves one ring visible, so the first hit is the answer. A ring whose
  // attribute cannot be read counts as hidden.
  for (int ring : UNIT_RINGS) {
    int visible = 0;
    if (GetCtrlAttribute(cal, ring, ATTR_VISIBLE, &visible) >= 0 && visible) return ring;
  }
  return 0;
}

// Selects the ring item with `value`, or the first item when the ring holds no such value.
void SelectValueOrFirst(int control, int value) {
  // Starting at -1 lets one test cover both a failed call and a value that is not in the ring.
  int index = -1;
  if (GetIndexFromValue(cal, control, &index, value) < 0 || index < 0) index = 0;
  SetCtrlIndex(cal, control, index);
}

// The value of the selected ring item; `fallback` when there is none.
int RingValue(int control, int fallback) {
  // The fallback is returned when the control cannot be read, so callers can pass the value they
  // already hold and keep it.
  int value = fallback;
  if (GetCtrlVal(cal, control, &value) < 0) return fallback;
  return value;
}

// Selects `unit` in a unit ring when a sensor of `sensorType` is calibrated in it, else the
// ring's first entry that is.
void SelectCalUnit(int ring, int sensorType, int unit) {
  if (CalUnitValidForSensorType(unit, sensorType)) {
    SelectValueOrFirst(ring, unit);
    return;
  }
  int items = 0;
  GetNumListItems(cal, ring, &items);
  // Takes the first item that is a true calibration unit for the type. After a change from kg to
  // pressure, kg does not fit, mV/V is passed over and psi is selected if the ring holds it.
  for (int i = 0; i < items; i++) {
    int value = 0;
    if (GetValueFromIndex(cal, ring, i, &value) >= 0 &&
        CalUnitValidForSensorType(value, sensorType)) {
      SetCtrlIndex(cal, ring, i);
      return;
    }
  }
  // Reached when no item fits, so that the ring still has a defined selection.
  SetCtrlIndex(cal, ring, 0);
}

void SetDimmed(int control, int dimmed) {
  SetCtrlAttribute(cal, control, ATTR_DIMMED, dimmed);
}
void SetEditable(int control, int editable) {
  SetCtrlAttribute(cal, control, ATTR_CTRL_MODE, editable ? VAL_NORMAL : VAL_INDICATOR);
}

// Shows only the unit ring `ring`, undimmed; the other three are hidden and dimmed.
void ShowOnlyUnitRing(int ring) {
  // Both attributes are set on all four rings, so the result does not depend on which ring was
  // shown before.
  for (int r : UNIT_RINGS) {
    SetCtrlAttribute(cal, r, ATTR_VISIBLE, r == ring ? 1 : 0);
    SetDimmed(r, r == ring ? 0 : 1);
  }
}

void SetPointLabels(const char* stem) {
  for (int p = 0; p < MAX_CAL_POINTS; p++) {
    char label[16];
    std::snprintf(label, sizeof label, "%s%d", stem, p + 1);
    SetCtrlAttribute(cal, POINT_BOXES[p], ATTR_LABEL_TEXT, label);
  }
}

// The serial box a firmware uses: the text box from 7.005 on, the numeric box before.
bool UsesSerialText(double firmwareVersion) {
  return firmwareVersion >= 7.005;
}

void ShowSerial(double firmwareVersion, const char* serialText, int serialNumber) {
  const bool text = UsesSerialText(firmwareVersion);
  // At most eight characters are copied into nine zeroed bytes, so the text is terminated even
  // when strncpy fills its limit. A null pointer gives an empty text.
  char serial[9] = {0};
  if (serialText) std::strncpy(serial, serialText, sizeof serial - 1);
  SetCtrlAttribute(cal, CALPANEL_SERIALTEXT, ATTR_VISIBLE, text ? 1 : 0);
  SetCtrlAttribute(cal, CALPANEL_SERIALNUMBER, ATTR_VISIBLE, text ? 0 : 1);
  if (text)
    SetCtrlVal(cal, CALPANEL_SERIALTEXT, serial);
  else
    SetCtrlVal(cal, CALPANEL_SERIALNUMBER, serialNumber);
}

int VisibleSerialBox(double firmwareVersion) {
  return UsesSerialText(firmwareVersion) ? CALPANEL_SERIALTEXT : CALPANEL_SERIALNUMBER;
}

// The value boxes from a record: the mV/V and value boxes for a one-point calibration, the
// point boxes for two and six points.
void ShowPointValues(const CalibrationRecord& c, double mvv) {
  // The mV/V value is a separate argument because the callers differ: LoadCalPanel passes the
  // stored value for any calibration type, ResetCalPanel passes 0.0 unless the type is one-point.
  DisplayFloatValue(cal, CALPANEL_MVV, mvv);
  DisplayFloatValue(cal, CALPANEL_MASS, c.CalType == CAL_ONE_POINT_MVV ? c.Points[0].Mass : 0.0);
  // Boxes outside the calibration type are set to 0.0, so no value of a previously shown sensor
  // remains. A two-point record fills boxes 1 and 2 and puts 0.0 into 3 to 6.
  for (int p = 0; p < MAX_CAL_POINTS; p++) {
    bool shown = false;
    if (c.CalType == CAL_TWO_POINT) shown = p < 2;
    if (c.CalType == CAL_SIX_POINT) shown = true;
    DisplayFloatValue(cal, POINT_BOXES[p], shown ? c.Points[p].Mass : 0.0);
  }
}

int HelpOnRightClick(int panel, int control, int event) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  return 0;
}

// CalSensor takes the unit the visible ring shows, as a choice in the ring itself does.
void TakeShownCalUnit(void) {
  // Selecting a ring item from code does not raise a commit event, so UnitRingCallback does not
  // run after SetCalPanelSensorType. Without this step CalSensor could keep a unit other than the
  // one on screen.
  const int ring = VisibleUnitRing();
  if (ring != 0) CalSensor.CalUnit = static_cast<unsigned char>(RingValue(ring, CalSensor.CalUnit));
}

}  // namespace

// ---------------------------------------------------------------------------------------------

int CalUnitValidForSensorType(int unit, int sensorType) {
  // Stricter than UnitFitsType: UNIT_MVV with SENSOR_LOAD fits the ring but gives 0 here.
  return unit != UNIT_MVV && UnitFitsType(unit, sensorType) ? 1 : 0;
}

void SetDefaultDigits(float ratedLoad, unsigned char* digits) {
  // Null is accepted and nothing is written. Otherwise each tenfold increase of the rated load
  // costs one decimal, from 5 below 10 down to 0 from 100000 on. The limits belong to the next
  // step: 9.9 gives 5, 10 gives 4 and 2500 gives 2.
  if (digits == nullptr) return;
  if (ratedLoad < 10.0f)
    *digits = 5;
  else if (ratedLoad < 100.0f)
    *digits = 4;
  else if (ratedLoad < 1000.0f)
    *digits = 3;
  else if (ratedLoad < 10000.0f)
    *digits = 2;
  else if (ratedLoad < 100000.0f)
    *digits = 1;
  else
    *digits = 0;
}

void SetCalPanelDigits(void) {
  // The boxes whose precision follows CalDigits, which must be set beforehand. The mV/V box is not
  // among them and keeps its own precision.
  const int boxes[] = {CALPANEL_RATEDLOAD,  CALPANEL_MASS,      CALPANEL_POINT1, CALPANEL_POINT2,
                       CALPANEL_POINT3,     CALPANEL_POINT4,    CALPANEL_POINT5, CALPANEL_POINT6,
                       CALPANEL_SHUNTVALUE, CALPANEL_CHECKVALUE};
  for (int box : boxes) SetCtrlAttribute(cal, box, ATTR_PRECISION, static_cast<int>(CalDigits));
}

void GetCalDate(void) {
  CalDateFromText(DateStr());
}

// Besides CalDate this changes the date fields of CalSensor, so callers must not use it while
// CalSensor's old date is still needed.
void CalDateFromText(const char* today) {
  std::snprintf(CalDate, sizeof CalDate, "%s", today ? today : "");
  // "MM-DD-YYYY"
  if (std::strlen(CalDate) < 10) return;
  // Reads decimal digits from fixed positions: "17" gives 1, then 1 * 10 + 7 = 17. The characters
  // are taken to be digits.
  auto number = [](const char* text, int count) {
    int n = 0;
    for (int i = 0; i < count; i++) n = n * 10 + (text[i] - '0');
    return n;
  };
  // Month, day and year start at positions 0, 3 and 6. "03-17-2024" gives 3, 17 and 2024.
  CalSensor.CalMonth = static_cast<unsigned char>(number(CalDate, 2));
  CalSensor.CalDay = static_cast<unsigned char>(number(CalDate + 3, 2));
  CalSensor.CalYear = static_cast<uint16_t>(number(CalDate + 6, 4));
  // The short form drops the century by taking characters 8 and 9: "03-17-2024" becomes
  // "03/17/24", eight characters and the terminator.
  const char text[9] = {CalDate[0], CalDate[1], '/',        CalDate[3], CalDate[4],
                        '/',        CalDate[8], CalDate[9], '\0'};
  std::memcpy(CalSensor.CalDateText, text, sizeof text);
}

void SetCalPanelSensorType(int sensorType, int calType) {
  const SensorTypeTexts* t = TextsOf(sensorType);
  // For a type without a table row the list, rings and labels all stay as they are.
  if (t == nullptr) return;

  // The list is rebuilt because its wording and length depend on the sensor type. Items carry the
  // calibration type code as their value, and LoadCalPanel relies on two-point and six-point
  // standing at positions 1 and 2.
  ClearListCtrl(cal, CALPANEL_CALTYPE);
  InsertListItem(cal, CALPANEL_CALTYPE, -1, "mV/V", static_cast<int>(CAL_ONE_POINT_MVV));
  InsertListItem(cal, CALPANEL_CALTYPE, -1, t->typeItems[0], static_cast<int>(CAL_TWO_POINT));
  InsertListItem(cal, CALPANEL_CALTYPE, -1, t->typeItems[1], static_cast<int>(CAL_SIX_POINT));
  if (t->hasShunt) InsertListItem(cal, CALPANEL_CALTYPE, -1, "Shunt", static_cast<int>(CAL_SHUNT));
  // If the earlier choice is missing from the new list, the first item is selected: shunt followed
  // by a change to LVDT ends at "mV/V".
  SelectValueOrFirst(CALPANEL_CALTYPE, calType);

  // The unit chosen so far stays when the new type is calibrated in it; mV/V, the rings' first
  // entry, is never a calibration unit and the unit would refuse it.
  const int shownRing = VisibleUnitRing();
  const int chosen = shownRing != 0 ? RingValue(shownRing, CalSensor.CalUnit) : CalSensor.CalUnit;
  // The old ring has to be read before this call, because afterwards the ring of the new type is
  // the visible one.
  ShowOnlyUnitRing(t->unitRing);
  SelectCalUnit(t->unitRing, sensorType, chosen);

  SetCtrlAttribute(cal, CALPANEL_RATEDLOAD, ATTR_LABEL_TEXT, t->ratedLabel);
  SetCtrlAttribute(cal, CALPANEL_MASS, ATTR_LABEL_TEXT, t->valueLabel);
  SetCtrlVal(cal, CALPANEL_POINTSCAPTION, t->caption);
  SetPointLabels(t->pointLabel);

  const int dimShunt = t->hasShunt ? 0 : 1;
  SetDimmed(CALPANEL_CHECK, dimShunt);
  SetDimmed(CALPANEL_CHECKVALUE, dimShunt);
  SetDimmed(CALPANEL_SHUNTVALUE, dimShunt);
}

void LoadCalPanel(const CellRecord& cell, const CalibrationRecord& calRecord, int sensor,
                  const char* serialText, int serialNumber) {
  // The record is separate from the cell because view and load modes pass the sensor's stored
  // calibration while calibration mode passes CalSensor. The calibration type list must already
  // have been built by SetCalPanelSensorType.
  SelectValueOrFirst(CALPANEL_SENSORTYPE, calRecord.SensorType);
  SetDimmed(CALPANEL_SENSORTYPE, 0);
  // The type the panel shows: the record's, or the first item's when the ring lacks it.
  const int shownType = RingValue(CALPANEL_SENSORTYPE, SENSOR_LOAD);
  const SensorTypeTexts* t = TextsOf(shownType);
  // From here on t is used without a null test, so the load row stands in for a type without
  // texts.
  if (t == nullptr) t = TextsOf(SENSOR_LOAD);

  // The decimals are worked out anew from this record: a rated load of 2500 gives 2.
  SetDefaultDigits(static_cast<float>(calRecord.RatedLoad), &CalDigits);
  SetCalPanelDigits();

  SetCtrlVal(cal, CALPANEL_ADDRESS, static_cast<int>(cell.Address));
  SetCtrlVal(cal, CALPANEL_ACTIVESENSOR, sensor + 1);

  // Type 0 has no item in the list, so the first item, mV/V, is shown instead.
  if (calRecord.CalType > 0)
    SelectValueOrFirst(CALPANEL_CALTYPE, calRecord.CalType);
  else
    SetCtrlIndex(cal, CALPANEL_CALTYPE, 0);

  ShowSerial(cell.FirmwareVersion, serialText, serialNumber);
  DisplayFloatValue(cal, CALPANEL_RATEDLOAD, calRecord.RatedLoad);

  // In Calibration Mode the record is CalSensor: GetCalDate puts today's date into it first.
  if (!(ViewingSensor == 1 && calRecord.CalType > 0)) GetCalDate();
  // The extra zero byte terminates the text even if the record's field is filled to its last
  // character.
  char dateText[sizeof calRecord.CalDateText + 1] = {0};
  std::memcpy(dateText, calRecord.CalDateText, sizeof calRecord.CalDateText);
  SetCtrlVal(cal, CALPANEL_CALDATE, dateText);

  ShowOnlyUnitRing(t->unitRing);
  // The record is shown as it is, so mV/V is accepted here, unlike in SelectCalUnit. A unit that
  // does not belong to the shown type selects the ring's first item.
  if (UnitFitsType(calRecord.CalUnit, shownType))
    SelectValueOrFirst(t->unitRing, calRecord.CalUnit);
  else
    SetCtrlIndex(cal, t->unitRing, 0);

  ShowPointValues(calRecord, calRecord.Points[0].MVV);
  // The shunt value is an input only for a shunt calibration; for other types the box merely
  // displays it.
  SetEditable(CALPANEL_SHUNTVALUE, calRecord.CalType == CAL_SHUNT);

  SetDimmed(CALPANEL_CALTYPE, 0);
  SetDimmed(CALPANEL_CALDATE, 0);
  SetDimmed(CALPANEL_RATEDLOAD, 0);
  SetDimmed(VisibleSerialBox(cell.FirmwareVersion), 0);

  if (t->hasShunt) {
    SetDimmed(CALPANEL_SHUNTVALUE, 0);
    SetDimmed(CALPANEL_CHECK, 0);
    SetDimmed(CALPANEL_CHECKVALUE, 0);
    DisplayFloatValue(cal, CALPANEL_SHUNTVALUE, calRecord.ShuntValue);
    DisplayFloatValue(cal, CALPANEL_CHECKVALUE, calRecord.CheckShuntValue);
  } else {
    SetDimmed(CALPANEL_SHUNTVALUE, 1);
    SetDimmed(CALPANEL_CHECK, 1);
    SetDimmed(CALPANEL_CHECKVALUE, 1);
    // Zeros replace whatever a previously shown sensor left in the two boxes, which do not apply
    // to this type.
    DisplayFloatValue(cal, CALPANEL_SHUNTVALUE, 0.0);
    DisplayFloatValue(cal, CALPANEL_CHECKVALUE, 0.0);
  }

  SetDimmed(t->unitRing, 0);
  int items = 0;
  GetNumListItems(cal, CALPANEL_CALTYPE, &items);
  // Positions 1 and 2 exist only once mV/V, two-point and six-point are in the list. The
  // replacement changes the wording, for torque from "2 Pt Torq" to "2 Pt Torque", and keeps the
  // calibration type codes as values.
  if (items >= 3) {
    ReplaceListItem(cal, CALPANEL_CALTYPE, 1, t->recordItems[0], static_cast<int>(CAL_TWO_POINT));
    ReplaceListItem(cal, CALPANEL_CALTYPE, 2, t->recordItems[1], static_cast<int>(CAL_SIX_POINT));
  }
  SetCtrlAttribute(cal, CALPANEL_RATEDLOAD, ATTR_LABEL_TEXT, t->recordRatedLabel);
  SetCtrlAttribute(cal, CALPANEL_MASS, ATTR_LABEL_TEXT, t->recordValueLabel);
  SetCtrlVal(cal, CALPANEL_POINTSCAPTION, t->recordCaption);
  SetPointLabels(t->pointLabel);
}

int SetupCalPanelForCalibration(const CellRecord& cell, int sensor) {
  // Returning -1, here or after a declined popup, tells CalCalibrateCallback not to show the
  // calibration panel.
  if (sensor < 0 || sensor >= NUM_SENSORS) return -1;
  const SensorRecord& record = cell.Sensor[sensor];
  ActiveCalSensor = static_cast<unsigned char>(sensor);
  SetCalPanelSensorType(record.Calibration.SensorType, record.Calibration.CalType);

  // Takes back what view and load modes set up: the two file loading buttons disappear, saving to
  // a file is dimmed and the unit rings accept input again.
  SetDimmed(CALPANEL_SAVETOFILE, 1);
  SetCtrlAttribute(cal, CALPANEL_ACTIVATE, ATTR_VISIBLE, 0);
  SetCtrlAttribute(cal, CALPANEL_LOADFROMFILE, ATTR_VISIBLE, 0);
  for (int ring : UNIT_RINGS) SetEditable(ring, 1);

  // From here on the panel's callbacks edit this copy, and the record in the caller's cell is not
  // altered.
  CalSensor = record.Calibration;

  // For a sensor without a calibration the whole block is skipped, so no question is asked, and
  // the message and calstep stay as they were. LoadCalPanel sets the date in that case.
  if (CalSensor.CalType != CAL_NONE) {
    if (ConfirmPopup("Overwrite Calibration",
                     "The sensor is already Calibrated.\nDo you wish to overwrite the "
                     "calibration?") != 1)
      return -1;
    GetCalDate();
    const SensorTypeTexts* t = TextsOf(CalSensor.SensorType);
    char message[128];
    std::snprintf(message, sizeof message,
                  "Select the Sensor and Cal Type, Serial Number, Unit, and Rated %s, then click "
                  "Ready",
                  t ? t->word : "Load");
    SetCtrlVal(cal, CALPANEL_MESSAGE, message);
    calstep = 0;
  }

  LoadCalPanel(cell, CalSensor, sensor, record.SerialText, record.SerialNumber);
  return 0;
}

void ResetCalPanel(void) {
  SensorRecord record;
  double firmware = 0;
  unsigned char address = 0;
  {
    // Record, firmware version and address are copied together under the lock, and the panel is
    // then drawn from the copies without holding it.
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    record = ActiveSensorRecord();
    firmware = Cell.FirmwareVersion;
    address = Cell.Address;
  }
  const CalibrationRecord& s = record.Calibration;

  SelectValueOrFirst(CALPANEL_SENSORTYPE, s.SensorType);
  SetEditable(CALPANEL_SENSORTYPE, 1);
  SetEditable(CALPANEL_CALTYPE, 1);
  SetEditable(CALPANEL_RATEDLOAD, 1);
  // As in LoadCalPanel, the texts and the unit ring follow the sensor type the ring really shows,
  // with load as the fallback.
  const int shownType = RingValue(CALPANEL_SENSORTYPE, SENSOR_LOAD);
  const SensorTypeTexts* t = TextsOf(shownType);
  if (t == nullptr) t = TextsOf(SENSOR_LOAD);

  const int serialBox = VisibleSerialBox(firmware);
  ShowSerial(firmware, record.SerialText, record.SerialNumber);
  SetEditable(serialBox, 1);

  ShowOnlyUnitRing(t->unitRing);
  SetEditable(t->unitRing, 1);
  if (UnitFitsType(s.CalUnit, shownType))
    SelectValueOrFirst(t->unitRing, s.CalUnit);
  else
    SetCtrlIndex(cal, t->unitRing, 0);

  if (!t->hasShunt) {
    SetEditable(CALPANEL_SHUNTVALUE, 0);
    DisplayFloatValue(cal, CALPANEL_SHUNTVALUE, 0.0);
    SetDimmed(CALPANEL_SHUNTVALUE, 1);
    SetDimmed(CALPANEL_CHECK, 1);
    SetDimmed(CALPANEL_CHECKVALUE, 1);
  } else {
    // Dimming and edit mode are independent: the box is undimmed for each sensor type with a
    // shunt, yet accepts input only if the stored calibration is a shunt calibration.
    SetEditable(CALPANEL_SHUNTVALUE, s.CalType == CAL_SHUNT);
    DisplayFloatValue(cal, CALPANEL_SHUNTVALUE, s.ShuntValue);
    SetDimmed(CALPANEL_SHUNTVALUE, 0);
    SetDimmed(CALPANEL_CHECK, 0);
    SetDimmed(CALPANEL_CHECKVALUE, 0);
  }

  // ViewCalPanel turns these into indicators, apart from OK, so they must be made operable again.
  // Whether each one is dimmed is decided separately below.
  const int editable[] = {CALPANEL_MVV,    CALPANEL_MASS,   CALPANEL_POINT1, CALPANEL_POINT2,
                          CALPANEL_POINT3, CALPANEL_POINT4, CALPANEL_POINT5, CALPANEL_POINT6,
                          CALPANEL_READY,  CALPANEL_SAVE,   CALPANEL_QUIT,   CALPANEL_OK};
  for (int control : editable) SetEditable(control, 1);
  SetCtrlVal(cal, CALPANEL_ACTIVESENSOR, ActiveCalSensor + 1);
  SetCtrlVal(cal, CALPANEL_ADDRESS, static_cast<int>(address));
  SelectValueOrFirst(CALPANEL_CALTYPE, s.CalType);
  // Saving to a file is offered only when the sensor has a calibration to save.
  SetDimmed(CALPANEL_SAVETOFILE, s.CalType != CAL_NONE ? 0 : 1);
  DisplayFloatValue(cal, CALPANEL_RATEDLOAD, s.RatedLoad);

  // The stored mV/V value is shown only for a one-point calibration; other types show 0.0.
  ShowPointValues(s, s.CalType == CAL_ONE_POINT_MVV ? s.Points[0].MVV : 0.0);

  SetDimmed(CALPANEL_SENSORTYPE, 0);
  SetDimmed(CALPANEL_CALTYPE, 0);
  SetDimmed(CALPANEL_RATEDLOAD, 0);
  SetDimmed(serialBox, 0);
  SetDimmed(t->unitRing, 0);
  SetDimmed(CALPANEL_CALDATE, 0);
  // State before Ready is clicked: the parameters, Ready and OK are available, while the value
  // boxes, Save and Quit stay dimmed.
  SetDimmed(CALPANEL_MVV, 1);
  SetDimmed(CALPANEL_MASS, 1);
  for (int box : POINT_BOXES) SetDimmed(box, 1);
  SetDimmed(CALPANEL_READY, 0);
  SetDimmed(CALPANEL_SAVE, 1);
  SetDimmed(CALPANEL_QUIT, 1);
  SetDimmed(CALPANEL_OK, 0);
  SetDimmed(CALPANEL_CHECK, t->hasShunt ? 0 : 1);

  SetCtrlVal(cal, CALPANEL_MESSAGE,
             "To begin calibration, set the parameters and click Ready. For Cal Check, click "
             "Calibration Check.");
  calstep = 0;
}

// ---- control callbacks ------------------------------------------------------------------------

int CVICALLBACK CalOKCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_COMMIT) {
    // This test comes before anything is hidden or reset, so a running calibration keeps its panel
    // and its entries. ActivateCalCallback sets the same flag during its transfer.
    if (Calibrating == 1) {
      MessagePopup("Calibration",
                   "The Morvane is in Calibration Mode. You must either Quit\nthe calibration or "
                   "complete and Save the calibration\nbefore closing the calibration panel.");
      return 0;
    }
    HidePanel(cal);
    // Runs once the panel is hidden, so the user does not see it being redrawn. Entries still in
    // the boxes are replaced with stored values.
    ResetCalPanel();
    int activeSensor = 0, autoIdMode = 0, autoIdState = 0, status = 0;
    {
      CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
      activeSensor = Cell.Setup.ActiveSensor;
      autoIdMode = Cell.Setup.AutoIDMode;
      autoIdState = Cell.Setup.AutoIDState;
      status = Cell.Status;
    }
    SetCtrlVal(mainpanel, MAINPANEL_CONNECTEDSENSOR, activeSensor + 1);
    // Load is dimmed only in mode 1 with state 1. The else branch matters after a mode change: it
    // turns the lamp off and enables Load again.
    if (autoIdMode == 1) {
      SetCtrlVal(mainpanel, MAINPANEL_AUTOIDLED, autoIdState == 1 ? 1 : 0);
      SetCtrlAttribute(caloptions, CALOPTIONSPANEL_LOAD, ATTR_DIMMED, autoIdState == 1 ? 1 : 0);
    } else {
      SetCtrlVal(mainpanel, MAINPANEL_AUTOIDLED, 0);
      SetCtrlAttribute(caloptions, CALOPTIONSPANEL_LOAD, ATTR_DIMMED, 0);
    }
    // The closing steps run only if the unit was in setup when the status was copied above.
    if (status == STATUS_SETUP) ClosingASetupPanel();
  }
  return HelpOnRightClick(panel, control, event);
}

int CVICALLBACK CalSensorTypeCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_COMMIT) {
    const int sensorType = RingValue(CALPANEL_SENSORTYPE, CalSensor.SensorType);
    CalSensor.SensorType = static_cast<unsigned char>(sensorType);
    // May exchange the unit ring and its selection, so TakeShownCalUnit has to come after it.
    SetCalPanelSensorType(CalSensor.SensorType, CalSensor.CalType);
    CalSensor.LVDTGain = CalSensor.SensorType == SENSOR_LVDT ? 0 : 2;
    TakeShownCalUnit();
  }
  return HelpOnRightClick(panel, control, event);
}

int CVICALLBACK CalTypeCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_COMMIT) {
    const int calType = RingValue(CALPANEL_CALTYPE, CAL_ONE_POINT_MVV);
    SetEditable(CALPANEL_SHUNTVALUE, calType == CAL_SHUNT);
    // The type just chosen is passed on because the list is rebuilt; passing CalSensor.CalType
    // could make the selection jump back. This callback does not store the choice in CalSensor.
    SetCalPanelSensorType(CalSensor.SensorType, calType);
    TakeShownCalUnit();
  }
  return HelpOnRightClick(panel, control, event);
}

int CVICALLBACK CalMaxLoadCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_COMMIT) {
    // Starting from the present value means that a failed read leaves the rated load unchanged.
    double ratedLoad = CalSensor.RatedLoad;
    GetCtrlVal(cal, CALPANEL_RATEDLOAD, &ratedLoad);
    CalSensor.RatedLoad = ratedLoad;
    // A new rated load may change the precision: going from 99 to 100 lowers it from 4 decimals to
    // 3. The value is displayed again after that.
    SetDefaultDigits(static_cast<float>(CalSensor.RatedLoad), &CalDigits);
    SetCalPanelDigits();
    DisplayFloatValue(cal, CALPANEL_RATEDLOAD, CalSensor.RatedLoad);
  }
  return HelpOnRightClick(panel, control, event);
}

// Shared by the four unit rings. The ring that raised the event is read directly, and a failed
// read leaves CalSensor.CalUnit alone.
static int UnitRingCallback(int panel, int control, int event) {
  if (event == EVENT_COMMIT) {
    int unit = CalSensor.CalUnit;
    if (GetCtrlVal(panel, control, &unit) >= 0)
      CalSensor.CalUnit = static_cast<unsigned char>(unit);
  }
  return HelpOnRightClick(panel, control, event);
}

int CVICALLBACK CalUnitLoadCallback(int panel, int control, int event, void*, int, int) {
  return UnitRingCallback(panel, control, event);
}
int CVICALLBACK CalUnitExtnCallback(int panel, int control, int event, void*, int, int) {
  return UnitRingCallback(panel, control, event);
}
int CVICALLBACK CalUnitPresCallback(int panel, int control, int event, void*, int, int) {
  return UnitRingCallback(panel, control, event);
}
int CVICALLBACK CalUnitTorqCallback(int panel, int control, int event, void*, int, int) {
  return UnitRingCallback(panel, control, event);
}

// Controls whose callbacks only show their help.
int CVICALLBACK CalSensorSNCallback(int panel, int control, int event, void*, int, int) {
  // A commit in these boxes stores nothing, so code that needs an entry must read the control
  // itself, as ActivateCalCallback does for the serial number.
  return HelpOnRightClick(panel, control, event);
}
int CVICALLBACK CalSNLongCallback(int panel, int control, int event, void*, int, int) {
  return HelpOnRightClick(panel, control, event);
}
int CVICALLBACK CalMVVCallback(int panel, int control, int event, void*, int, int) {
  return HelpOnRightClick(panel, control, event);
}
int CVICALLBACK CalMassCallback(int panel, int control, int event, void*, int, int) {
  return HelpOnRightClick(panel, control, event);
}
int CVICALLBACK CalPointCallback(int panel, int control, int event, void*, int, int) {
  return HelpOnRightClick(panel, control, event);
}
int CVICALLBACK CalDateCallback(int panel, int control, int event, void*, int, int) {
  return HelpOnRightClick(panel, control, event);
}
int CVICALLBACK CalShuntValCallback(int panel, int control, int event, void*, int, int) {
  return HelpOnRightClick(panel, control, event);
}
int CVICALLBACK CalActiveCellCallback(int panel, int control, int event, void*, int, int) {
  return HelpOnRightClick(panel, control, event);
}
int CVICALLBACK CalCheckValCB(int panel, int control, int event, void*, int, int) {
  return HelpOnRightClick(panel, control, event);
}
