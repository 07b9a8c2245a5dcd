// The calibration panel on the headless front end: its looks for each sensor type and firmware,
// the setup callbacks, decimal places, the date, closing and resetting.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "Strandline.h"
#include "app/Connect.h"
#include "calibration/CalibrationCallbacks.h"
#include "platform/Headless.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "tests/mainpanel/MainPanelFixture.h"

namespace {

using rudu::test::CtrlAttr;
using rudu::test::CtrlDouble;
using rudu::test::CtrlInt;
using Strings = std::vector<std::string>;

// Reads a text control into a fixed buffer. GetCtrlVal is given no size, so a panel text must stay
// under 512 characters. The buffer starts empty, so a read that writes nothing compares as an
// empty string.
std::string Text(int control) {
  char text[512] = "";
  GetCtrlVal(cal, control, text);
  return text;
}

std::string Label(int control) {
  char text[512] = "";
  GetCtrlAttribute(cal, control, ATTR_LABEL_TEXT, text);
  return text;
}

// Collects the entries in index order, so a comparison with an expected list checks the order as
// well as the wording. When the ring reports no items the list is empty.
Strings RingLabels(int control) {
  int count = 0;
  GetNumListItems(cal, control, &count);
  Strings labels;
  for (int i = 0; i < count; i++) {
    char label[MAX_PATHNAME_LEN] = "";
    GetLabelFromIndex(cal, control, i, label);
    labels.push_back(label);
  }
  return labels;
}

// Gives the position of the selected entry, not its value. It starts at -1, so a call that writes
// nothing cannot pass for the first entry, 0.
int Index(int control) {
  int index = -1;
  GetCtrlIndex(cal, control, &index);
  return index;
}

bool Visible(int control) {
  return CtrlAttr(cal, control, ATTR_VISIBLE) == 1;
}
bool Dimmed(int control) {
  return CtrlAttr(cal, control, ATTR_DIMMED) == 1;
}
// Looks at the control mode only. Dimming is a separate attribute, so a test that needs a box to
// be usable has to check both.
bool Editable(int control) {
  return CtrlAttr(cal, control, ATTR_CTRL_MODE) == VAL_NORMAL;
}

// The unit ring that is visible, or 0 when none or several are.
int VisibleUnitRing() {
  int shown = 0, count = 0;
  for (int ring :
       {CALPANEL_LOADUNIT, CALPANEL_EXTNUNIT, CALPANEL_PRESSUREUNIT, CALPANEL_TORQUEUNIT}) {
    if (Visible(ring)) {
      shown = ring;
      count++;
    }
  }
  // Two rings shown at once give 0 as well, so comparing the result with one ring's ID also proves
  // that the other three are hidden.
  return count == 1 ? shown : 0;
}

// Loads the program's panels afresh for each test and puts the global records they work on back to
// a known state. Cell and CalSensor are globals, so what one test stores would otherwise reach the
// next.
class CalPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // A failed load ends SetUp here; GoogleTest then skips the test body but still runs TearDown.
    ASSERT_TRUE(rudu::test::LoadProgramPanels(&error)) << error;
    InitQuorvelCell(Cell);
    InitCalData(CalSensor);
    Calibrating = 0;
    ViewingSensor = 0;
    // A value that is neither the idle step 0 nor left by chance: tests can tell a setup that
    // resets the step to 0 from a refused one that leaves the 5 in place.
    calstep = 5;
    DisplayPanel(cal);  // a hidden panel takes no user actions
  }
  void TearDown() override { rudu::test::DiscardProgramPanels(); }

  // A unit of the given firmware and kind whose sensor 0 holds `c`.
  void UnitWith(double firmware, unsigned char kind, const CalibrationRecord& c) {
    // The looks test expects this address in the panel's address box.
    Cell.Address = 4;
    Cell.FirmwareVersion = firmware;
    Cell.UnitKind = kind;
    // The unit kind is held in the record and also handed to SetTambletType. Both must agree, or
    // the panel would be prepared for a different kind than Cell describes.
    SetTambletType(kind);
    Cell.Sensor[0].Calibration = c;
    // Both forms of the serial number are filled, with different contents, so a test can see which
    // one the panel took for the given firmware.
    Cell.Sensor[0].SerialNumber = 4711;
    // Nine bytes: the eight characters and the terminating zero.
    std::memcpy(Cell.Sensor[0].SerialText, "AB12CD34", 9);
  }
};

// Builds a calibrated sensor record on top of the InitCalData defaults. The expectations below
// rest on its fixed numbers: rated load 500 gives 3 decimal places, the shunt box shows 321.5, and
// point 1 holds 2.125 mV/V at mass 100.
CalibrationRecord Calibration(int sensorType, int calType, int unit) {
  CalibrationRecord c;
  InitCalData(c);
  c.SensorType = static_cast<unsigned char>(sensorType);
  c.CalType = static_cast<unsigned char>(calType);
  c.CalUnit = static_cast<unsigned char>(unit);
  c.RatedLoad = 500;
  c.ShuntValue = 321.5;
  c.CheckShuntValue = 320.25;
  std::strcpy(c.CalDateText, "09/18/25");
  c.Points[0].MVV = 2.125;
  // The masses are 100, 200, 300 and so on, so a box filled from the wrong point shows a wrong
  // value.
  for (int p = 0; p < MAX_CAL_POINTS; p++) c.Points[p].Mass = 100.0 * (p + 1);
  return c;
}

// One row of the table: what the unit holds, then what the panel must show. The rows are filled by
// position, so a new field has to be added at the same place in every row.
struct LooksCase {
  const char* name;
  double firmware;
  unsigned char kind;
  int sensorType, calType, unit;
  // expected
  int shownSensorType;  // value of the Sensor Type ring
  // Control ID of the serial box that must be visible; the test requires the other one to be
  // hidden.
  int serialBox;
  int unitRing;
  int unitValue;
  Strings calTypes;
  int calTypeValue;
  const char *ratedLabel, *valueLabel, *caption, *point1;
  // Also decides the expected shunt value: 0 when the shunt controls are dimmed, otherwise the
  // 321.5 of the stored record.
  bool shuntDimmed;
  bool shuntEditable;
  const char* message;
};
// GoogleTest finds this by the argument's type and prints the case name; without it a failure
// would show the struct as raw bytes.
void PrintTo(const LooksCase& c, std::ostream* os) {
  *os << c.name;
}

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class CalPanelLooks : public CalPanel, public ::testing::WithParamInterface<LooksCase> {};

// Prepares the panel from a calibrated sensor and checks the outcome against the row. The stored
// record counts as a calibration, so the setup asks before overwriting and needs a queued answer.
TEST_P(CalPanelLooks, PreparedForCalibration) {
  const LooksCase& c = GetParam();
  UnitWith(c.firmware, c.kind, Calibration(c.sensorType, c.calType, c.unit));
  // A marker text, so the message check at the end proves that the setup wrote its own message.
  SetCtrlVal(cal, CALPANEL_MESSAGE, "before");
  rudu::headless::QueueAnswer(1);  // overwrite
  ASSERT_EQ(SetupCalPanelForCalibration(Cell, 0), 0);

  EXPECT_EQ(CtrlInt(cal, CALPANEL_SENSORTYPE), c.shownSensorType);
  EXPECT_TRUE(Visible(c.serialBox));
  // The two serial boxes exclude each other, so the one not named in the row must be hidden.
  EXPECT_FALSE(
      Visible(c.serialBox == CALPANEL_SERIALTEXT ? CALPANEL_SERIALNUMBER : CALPANEL_SERIALTEXT));
  if (c.serialBox == CALPANEL_SERIALTEXT) {
    EXPECT_EQ(Text(CALPANEL_SERIALTEXT), "AB12CD34");
  } else {
    EXPECT_EQ(CtrlInt(cal, CALPANEL_SERIALNUMBER), 4711);
  }
  EXPECT_EQ(VisibleUnitRing(), c.unitRing);
  EXPECT_FALSE(Dimmed(c.unitRing));
  EXPECT_TRUE(Editable(c.unitRing));
  EXPECT_EQ(CtrlInt(cal, c.unitRing), c.unitValue);
  EXPECT_EQ(RingLabels(CALPANEL_CALTYPE), c.calTypes);
  EXPECT_EQ(CtrlInt(cal, CALPANEL_CALTYPE), c.calTypeValue);
  EXPECT_EQ(Label(CALPANEL_RATEDLOAD), c.ratedLabel);
  EXPECT_EQ(Label(CALPANEL_MASS), c.valueLabel);
  EXPECT_EQ(Text(CALPANEL_POINTSCAPTION), c.caption);
  EXPECT_EQ(Label(CALPANEL_POINT1), c.point1);
  for (int control : {CALPANEL_SHUNTVALUE, CALPANEL_CHECK, CALPANEL_CHECKVALUE})
    EXPECT_EQ(Dimmed(control), c.shuntDimmed) << control;
  EXPECT_EQ(Editable(CALPANEL_SHUNTVALUE), c.shuntEditable);
  // An LVDT has no shunt, so its stored 321.5 must not appear: the dimmed box shows 0.
  EXPECT_DOUBLE_EQ(CtrlDouble(cal, CALPANEL_SHUNTVALUE), c.shuntDimmed ? 0.0 : 321.5);
  EXPECT_EQ(Text(CALPANEL_MESSAGE), c.message);

  // Common to every case: files and activation are not offered, the sensor and address shown.
  EXPECT_TRUE(Dimmed(CALPANEL_SAVETOFILE));
  EXPECT_FALSE(Visible(CALPANEL_ACTIVATE));
  EXPECT_FALSE(Visible(CALPANEL_LOADFROMFILE));
  // The panel counts sensors from 1 while the program's index counts from 0: index 0 is shown as
  // 1, and ActiveCalSensor stays 0.
  EXPECT_EQ(CtrlInt(cal, CALPANEL_ACTIVESENSOR), 1);
  EXPECT_EQ(CtrlInt(cal, CALPANEL_ADDRESS), 4);
  EXPECT_EQ(ActiveCalSensor, 0);
  EXPECT_EQ(CtrlAttr(cal, CALPANEL_RATEDLOAD, ATTR_PRECISION), 3);  // rated load 500
  // SetUp left 5 here, so 0 shows that preparing the panel restarts the procedure.
  EXPECT_EQ(calstep, 0);
}

const char* const kLoadMessage =
    "Select the Sensor and Cal Type, Serial Number, Unit, and Rated Load, then click Ready";
const char* const kExtnMessage =
    "Select the Sensor and Cal Type, Serial Number, Unit, and Rated Extn, then click Ready";
// The order is that of the ring, with Shunt last, so a sensor type without a shunt simply has a
// list one entry shorter.
const Strings kMassTypes = {"mV/V", "2 Pt Mass", "6 Pt Mass", "Shunt"};

// The rows cover both sides of the firmware limits: 6.01 and 7.00 show the numeric serial box,
// 7.01 and 7.03 the text box, and torque is offered at 7.03 but not at 7.01. The case names become
// part of the test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    SensorTypesAndFirmware, CalPanelLooks,
    ::testing::Values(
        LooksCase{"LoadCellFw700NumericSerial", 7.00, 0, SENSOR_LOAD, CAL_SIX_POINT, UNIT_KG,
                  SENSOR_LOAD, CALPANEL_SERIALNUMBER, CALPANEL_LOADUNIT, UNIT_KG, kMassTypes,
                  CAL_SIX_POINT, "Rated Load", "Mass", "Mass Cal Points", "Mass1", false, false,
                  kLoadMessage},
        LooksCase{"ExtensometerFw701TextSerial", 7.01, 0, SENSOR_EXTENSOMETER, CAL_TWO_POINT,
                  UNIT_MM, SENSOR_EXTENSOMETER, CALPANEL_SERIALTEXT, CALPANEL_EXTNUNIT, UNIT_MM,
                  Strings{"mV/V", "2 Pt Extn", "6 Pt Extn", "Shunt"}, CAL_TWO_POINT, "Rated Extn",
                  "Extn", "Extn Cal Points", "Extn1", false, false, kExtnMessage},
        LooksCase{"LvdtHasNoShunt", 7.03, 1, SENSOR_LVDT, CAL_ONE_POINT_MVV, UNIT_IN, SENSOR_LVDT,
                  CALPANEL_SERIALTEXT, CALPANEL_EXTNUNIT, UNIT_IN,
                  Strings{"mV/V", "2 Pt Extn", "6 Pt Extn"}, CAL_ONE_POINT_MVV, "Rated Extn",
                  "Extn", "Extn Cal Points", "Extn1", true, false, kExtnMessage},
        LooksCase{"PressureShunt", 7.03, 0, SENSOR_PRESSURE, CAL_SHUNT, UNIT_PSI, SENSOR_PRESSURE,
                  CALPANEL_SERIALTEXT, CALPANEL_PRESSUREUNIT, UNIT_PSI,
                  Strings{"mV/V", "2 Pt Pressure", "6 Pt Pressure", "Shunt"}, CAL_SHUNT,
                  "Rated Pressure", "Pressure", "Pressure Cal Points", "Pt 1", false, true,
                  "Select the Sensor and Cal Type, Serial Number, Unit, and Rated Pressure, then "
                  "click Ready"},
        LooksCase{"TorqueFw703", 7.03, 0, SENSOR_TORQUE, CAL_SIX_POINT, UNIT_NM, SENSOR_TORQUE,
                  CALPANEL_SERIALTEXT, CALPANEL_TORQUEUNIT, UNIT_NM,
                  Strings{"mV/V", "2 Pt Torque", "6 Pt Torque", "Shunt"}, CAL_SIX_POINT,
                  "Rated Torque", "Torque", "Torque Cal Points", "Pt 1", false, false,
                  "Select the Sensor and Cal Type, Serial Number, Unit, and Rated Torque, then "
                  "click Ready"},
        // A 7.01 unit offers no torque sensor: the panel falls back to its first sensor type.
        LooksCase{"TorqueOnFw701FallsBackToTheFirstType", 7.01, 0, SENSOR_TORQUE, CAL_TWO_POINT,
                  UNIT_NM, SENSOR_LOAD, CALPANEL_SERIALTEXT, CALPANEL_LOADUNIT, UNIT_MVV,
                  kMassTypes, CAL_TWO_POINT, "Rated Load", "Mass", "Mass Cal Points", "Mass1",
                  false, false,
                  "Select the Sensor and Cal Type, Serial Number, Unit, and Rated Torque, then "
                  "click Ready"},
        // A unit code of another sensor type selects the ring's first entry.
        LooksCase{"ForeignUnitSelectsTheFirstEntry", 6.01, 0, SENSOR_PRESSURE, CAL_TWO_POINT,
                  UNIT_KG, SENSOR_PRESSURE, CALPANEL_SERIALNUMBER, CALPANEL_PRESSUREUNIT, UNIT_MVV,
                  Strings{"mV/V", "2 Pt Pressure", "6 Pt Pressure", "Shunt"}, CAL_TWO_POINT,
                  "Rated Pressure", "Pressure", "Pressure Cal Points", "Pt 1", false, false,
                  "Select the Sensor and Cal Type, Serial Number, Unit, and Rated Pressure, then "
                  "click Ready"}),
    [](const auto& info) { return std::string(info.param.name); });

// A record straight from InitCalData counts as no calibration, so there is nothing to overwrite:
// no question appears, no answer is queued, and the message box keeps its text.
TEST_F(CalPanel, UncalibratedSensorOpensWithoutAskingAndShowsTodaysDate) {
  CalibrationRecord none;
  InitCalData(none);
  UnitWith(7.03, 0, none);
  SetCtrlVal(cal, CALPANEL_MESSAGE, "kept");
  ASSERT_EQ(SetupCalPanelForCalibration(Cell, 0), 0);
  EXPECT_TRUE(rudu::headless::PopupLog().empty());
  EXPECT_EQ(Text(CALPANEL_MESSAGE), "kept");
  EXPECT_EQ(Index(CALPANEL_CALTYPE), 0);
  EXPECT_EQ(CtrlInt(cal, CALPANEL_CALTYPE), CAL_ONE_POINT_MVV);
  // CalSensor got today's date, and the panel shows it.
  EXPECT_EQ(Text(CALPANEL_CALDATE), std::string(CalSensor.CalDateText));
  // The text has the form MM/DD/YY, eight characters. It is compared with the record's own year
  // instead of the clock, so a change of day during the test does no harm.
  EXPECT_EQ(std::strlen(CalSensor.CalDateText), 8u);
  // Skips the six characters "MM/DD/": for "09/18/25" the rest is 25, which must equal 2025 % 100.
  EXPECT_EQ(CalSensor.CalYear % 100, std::stoi(std::string(CalSensor.CalDateText + 6)));
}

TEST_F(CalPanel, UnknownStoredTypesSelectTheFirstItems) {
  // 7 is no calibration type the ring offers and 42 no unit it offers. Values from a unit may
  // match no ring entry, and the panel must then select the first one instead of failing.
  UnitWith(7.03, 0, Calibration(SENSOR_LOAD, 7, 42));
  rudu::headless::QueueAnswer(1);
  ASSERT_EQ(SetupCalPanelForCalibration(Cell, 0), 0);
  EXPECT_EQ(Index(CALPANEL_CALTYPE), 0);
  EXPECT_EQ(Index(CALPANEL_LOADUNIT), 0);
  // Changed directly in Cell after the setup, because ResetCalPanel reads the stored record again.
  // An unknown sensor type must bring up the first type together with its load unit ring.
  Cell.Sensor[0].Calibration.SensorType = 200;
  ResetCalPanel();
  EXPECT_EQ(Index(CALPANEL_SENSORTYPE), 0);
  EXPECT_EQ(Index(CALPANEL_CALTYPE), 0);
  EXPECT_EQ(VisibleUnitRing(), CALPANEL_LOADUNIT);
}

// A refused overwrite must have no side effects, so the message, the step and the stored record
// are each given a known state first and compared afterwards.
TEST_F(CalPanel, DecliningToOverwriteLeavesEverythingAsItWas) {
  const CalibrationRecord stored = Calibration(SENSOR_LOAD, CAL_TWO_POINT, UNIT_LBS);
  UnitWith(7.03, 0, stored);
  SetCtrlVal(cal, CALPANEL_MESSAGE, "before");
  rudu::headless::QueueAnswer(0);
  EXPECT_EQ(SetupCalPanelForCalibration(Cell, 0), -1);
  // Taken as a copy, so the later setup call cannot change what is checked here.
  const auto popups = rudu::headless::PopupLog();
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_EQ(popups[0].title, "Overwrite Calibration");
  EXPECT_EQ(popups[0].text,
            "The sensor is already Calibrated.\nDo you wish to overwrite the calibration?");
  EXPECT_EQ(Text(CALPANEL_MESSAGE), "before");
  EXPECT_EQ(calstep, 5);
  // Compares the whole record byte for byte, so a change to any field is noticed, not just to
  // those with a control on the panel.
  EXPECT_EQ(std::memcmp(&Cell.Sensor[0].Calibration, &stored, sizeof stored), 0);
  EXPECT_EQ(SetupCalPanelForCalibration(Cell, 3), -1);  // no such sensor
}

// Walks one panel through two changes of sensor type, starting from a shunt calibration, which an
// LVDT cannot have. The second change depends on what the first left in CalSensor.
TEST_F(CalPanel, ChoosingLvdtDropsTheShuntAndTorqueShowsItsRing) {
  UnitWith(7.03, 1, Calibration(SENSOR_LOAD, CAL_SHUNT, UNIT_LBS));
  rudu::headless::QueueAnswer(1);
  ASSERT_EQ(SetupCalPanelForCalibration(Cell, 0), 0);
  ASSERT_EQ(CtrlInt(cal, CALPANEL_CALTYPE), CAL_SHUNT);

  // CommitValue enters the value as a user would and runs the control's callback; setting the
  // control alone would leave CalSensor unchanged.
  rudu::headless::CommitValue(cal, CALPANEL_SENSORTYPE, SENSOR_LVDT);
  EXPECT_EQ(CalSensor.SensorType, SENSOR_LVDT);
  EXPECT_EQ(CalSensor.LVDTGain, 0);
  EXPECT_EQ(RingLabels(CALPANEL_CALTYPE), (Strings{"mV/V", "2 Pt Extn", "6 Pt Extn"}));
  EXPECT_EQ(Index(CALPANEL_CALTYPE), 0);  // shunt is gone: the first item
  for (int control : {CALPANEL_SHUNTVALUE, CALPANEL_CHECK, CALPANEL_CHECKVALUE})
    EXPECT_TRUE(Dimmed(control)) << control;
  EXPECT_EQ(VisibleUnitRing(), CALPANEL_EXTNUNIT);

  rudu::headless::CommitValue(cal, CALPANEL_SENSORTYPE, SENSOR_TORQUE);
  // The gain follows the sensor type: 0 for the LVDT above, 2 after the change to torque.
  EXPECT_EQ(CalSensor.LVDTGain, 2);
  EXPECT_EQ(VisibleUnitRing(), CALPANEL_TORQUEUNIT);
  // Nm, the ring's first calibration unit (its first entry, mV/V, is none).
  EXPECT_EQ(CtrlInt(cal, CALPANEL_TORQUEUNIT), UNIT_NM);
  EXPECT_EQ(CalSensor.CalUnit, UNIT_NM);
  EXPECT_TRUE(Dimmed(CALPANEL_LOADUNIT));
  // A change of sensor type uses the short wording "Torq", while SetupCalPanelForCalibration
  // writes "Torque". The two paths have their own label texts, and tests must expect the one that
  // ran last.
  EXPECT_EQ(RingLabels(CALPANEL_CALTYPE), (Strings{"mV/V", "2 Pt Torq", "6 Pt Torq", "Shunt"}));
  EXPECT_EQ(CtrlInt(cal, CALPANEL_CALTYPE), CAL_SHUNT);  // CalSensor still holds a shunt type
  EXPECT_EQ(Label(CALPANEL_RATEDLOAD), "Rated Torq");
  EXPECT_EQ(Label(CALPANEL_MASS), "Torq");
  EXPECT_EQ(Text(CALPANEL_POINTSCAPTION), "Torq Cal Points");
  EXPECT_EQ(Label(CALPANEL_POINT6), "Pt 6");
  EXPECT_FALSE(Dimmed(CALPANEL_CHECK));

  // Committing the unit already shown must leave the record as it is.
  rudu::headless::CommitValue(cal, CALPANEL_TORQUEUNIT, UNIT_NM);
  EXPECT_EQ(CalSensor.CalUnit, UNIT_NM);
}

// The shunt value is typed in by the user only for a shunt calibration; for the other types it is
// a result and the box is read-only. Both directions of the switch are checked.
TEST_F(CalPanel, CalibrationTypeSwitchMakesShuntValueAnInput) {
  UnitWith(7.03, 0, Calibration(SENSOR_PRESSURE, CAL_TWO_POINT, UNIT_PSI));
  rudu::headless::QueueAnswer(1);
  ASSERT_EQ(SetupCalPanelForCalibration(Cell, 0), 0);
  rudu::headless::CommitValue(cal, CALPANEL_CALTYPE, CAL_SHUNT);
  EXPECT_TRUE(Editable(CALPANEL_SHUNTVALUE));
  EXPECT_EQ(CtrlInt(cal, CALPANEL_CALTYPE), CAL_SHUNT);
  EXPECT_EQ(Label(CALPANEL_MASS), "Pres");  // the sensor-type wording
  rudu::headless::CommitValue(cal, CALPANEL_CALTYPE, CAL_SIX_POINT);
  EXPECT_FALSE(Editable(CALPANEL_SHUNTVALUE));
  EXPECT_EQ(CtrlInt(cal, CALPANEL_CALTYPE), CAL_SIX_POINT);
}

// Below 10 there are 5 decimal places, and each further power of ten takes one away until none are
// left at 100000. A limit belongs to the upper range: 99.99 gives 4, 100 gives 3. Zero and
// negative ratings are treated like small ones and give 5.
TEST(CalDigits, ByRatedCapacity) {
  const struct {
    float rated;
    int digits;
  } cases[] = {{9.5f, 5},    {10.0f, 4},   {99.99f, 4},   {100.0f, 3},   {999.0f, 3},
               {1000.0f, 2}, {9999.0f, 2}, {10000.0f, 1}, {99999.0f, 1}, {100000.0f, 0},
               {1.0e9f, 0},  {-3.0f, 5},   {0.0f, 5}};
  for (const auto& c : cases) {
    // 99 is no possible result, so a call that does not write its output fails the check.
    unsigned char digits = 99;
    SetDefaultDigits(c.rated, &digits);
    EXPECT_EQ(digits, c.digits) << c.rated;
  }
}

TEST_F(CalPanel, RatedLoadSetsTheDecimalPlacesOfTheValueBoxes) {
  UnitWith(7.03, 0, Calibration(SENSOR_LOAD, CAL_TWO_POINT, UNIT_LBS));
  rudu::headless::QueueAnswer(1);
  ASSERT_EQ(SetupCalPanelForCalibration(Cell, 0), 0);
  // Remembered because the mV/V box must not follow the rated load, whose unit it does not share.
  const int mvvPrecision = CtrlAttr(cal, CALPANEL_MVV, ATTR_PRECISION);
  rudu::headless::CommitValue(cal, CALPANEL_RATEDLOAD, 9.5);
  EXPECT_EQ(CalSensor.RatedLoad, 9.5);
  EXPECT_EQ(CalDigits, 5);
  for (int control : {CALPANEL_RATEDLOAD, CALPANEL_MASS, CALPANEL_POINT1, CALPANEL_POINT6,
                      CALPANEL_SHUNTVALUE, CALPANEL_CHECKVALUE})
    EXPECT_EQ(CtrlAttr(cal, control, ATTR_PRECISION), 5) << control;
  EXPECT_EQ(CtrlAttr(cal, CALPANEL_MVV, ATTR_PRECISION), mvvPrecision);
  // At 100000 no decimals are left; the far end of the scale shows that the places are lowered as
  // well as raised.
  rudu::headless::CommitValue(cal, CALPANEL_RATEDLOAD, 100000.0);
  EXPECT_EQ(CtrlAttr(cal, CALPANEL_POINT3, ATTR_PRECISION), 0);
}

// Feeds a fixed date instead of the clock. CalDate keeps the text with dashes and the four-digit
// year, while the record gets slashes, a two-digit year and the separate numbers. Day 7 and month
// 3 differ, so a swap would show.
TEST(CalDate, TodaysDateInTheCalibrationRecord) {
  InitCalData(CalSensor);
  CalDateFromText("03-07-2009");
  EXPECT_STREQ(CalDate, "03-07-2009");
  EXPECT_STREQ(CalSensor.CalDateText, "03/07/09");
  EXPECT_EQ(CalSensor.CalMonth, 3);
  EXPECT_EQ(CalSensor.CalDay, 7);
  EXPECT_EQ(CalSensor.CalYear, 2009);
}

TEST_F(CalPanel, OkIsRefusedWhileCalibrating) {
  UnitWith(7.03, 0, Calibration(SENSOR_LOAD, CAL_TWO_POINT, UNIT_LBS));
  DisplayPanel(cal);
  // The flag alone blocks closing; no procedure has to be running in this test.
  Calibrating = 1;
  rudu::headless::Commit(cal, CALPANEL_OK);
  const auto popups = rudu::headless::PopupLog();
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_EQ(popups[0].title, "Calibration");
  EXPECT_EQ(popups[0].text,
            "The Morvane is in Calibration Mode. You must either Quit\nthe calibration or "
            "complete and Save the calibration\nbefore closing the calibration panel.");
  int visible = 0;
  GetPanelAttribute(cal, ATTR_VISIBLE, &visible);
  EXPECT_EQ(visible, 1);
  // A global that outlives the discarded panels, so it is cleared before other tests run.
  Calibrating = 0;
}

// OK does three things that are checked in turn: it hides the panel, brings the main and options
// panels up to date from Cell, and resets the calibration panel to the stored record.
TEST_F(CalPanel, OkClosesResetsAndShowsTheActiveSensorAndAutoId) {
  UnitWith(7.03, 0, Calibration(SENSOR_LOAD, CAL_ONE_POINT_MVV, UNIT_KG));
  Cell.Setup.ActiveSensor = 0;
  Cell.Setup.AutoIDMode = 1;
  Cell.Setup.AutoIDState = 1;
  Cell.Status = STATUS_SETUP;
  SetupCellStatus = STATUS_IDLE;
  QuorvelOpMode = OPMODE_CONFIG;
  ActiveCalSensor = 0;
  DisplayPanel(cal);
  // Save is enabled by hand so that the reset can be seen to dim it again.
  SetCtrlAttribute(cal, CALPANEL_SAVE, ATTR_DIMMED, 0);

  rudu::headless::Commit(cal, CALPANEL_OK);
  // Starts at the opposite of the expected value, so a call that writes nothing fails the test.
  int visible = 1;
  GetPanelAttribute(cal, ATTR_VISIBLE, &visible);
  EXPECT_EQ(visible, 0);
  EXPECT_EQ(CtrlInt(mainpanel, MAINPANEL_CONNECTEDSENSOR), 1);
  EXPECT_EQ(CtrlInt(mainpanel, MAINPANEL_AUTOIDLED), 1);
  EXPECT_EQ(CtrlAttr(caloptions, CALOPTIONSPANEL_LOAD, ATTR_DIMMED), 1);
  EXPECT_EQ(Cell.Status, STATUS_IDLE);  // the last setup panel closed

  // Reset to the stored one-point calibration.
  EXPECT_DOUBLE_EQ(CtrlDouble(cal, CALPANEL_MVV), 2.125);
  EXPECT_DOUBLE_EQ(CtrlDouble(cal, CALPANEL_MASS), 100.0);
  EXPECT_DOUBLE_EQ(CtrlDouble(cal, CALPANEL_POINT1), 0.0);
  EXPECT_EQ(CtrlInt(cal, CALPANEL_CALTYPE), CAL_ONE_POINT_MVV);
  EXPECT_EQ(CtrlInt(cal, CALPANEL_LOADUNIT), UNIT_KG);
  EXPECT_TRUE(Dimmed(CALPANEL_MVV));
  EXPECT_TRUE(Dimmed(CALPANEL_POINT1));
  EXPECT_TRUE(Dimmed(CALPANEL_SAVE));
  EXPECT_TRUE(Dimmed(CALPANEL_QUIT));
  EXPECT_FALSE(Dimmed(CALPANEL_READY));
  EXPECT_FALSE(Dimmed(CALPANEL_SAVETOFILE));
  EXPECT_FALSE(Dimmed(CALPANEL_CHECK));
  EXPECT_EQ(Text(CALPANEL_MESSAGE),
            "To begin calibration, set the parameters and click Ready. For Cal Check, click "
            "Calibration Check.");
  EXPECT_EQ(calstep, 0);

  // Auto ID off: the lamp is off and Load is offered.
  Cell.Setup.AutoIDMode = 0;
  // The first OK hid the panel, and a hidden panel takes no user actions, so it has to be shown
  // again before the second OK.
  DisplayPanel(cal);
  rudu::headless::Commit(cal, CALPANEL_OK);
  EXPECT_EQ(CtrlInt(mainpanel, MAINPANEL_AUTOIDLED), 0);
  EXPECT_EQ(CtrlAttr(caloptions, CALOPTIONSPANEL_LOAD, ATTR_DIMMED), 0);
}

// Resets without a setup before it, so the serial box, unit ring and shunt controls must come from
// Cell alone. With no calibration stored there is nothing to save to a file, and that button is
// dimmed.
TEST_F(CalPanel, ResetOfAnUncalibratedLvdtSensor) {
  CalibrationRecord none;
  InitCalData(none);
  none.SensorType = SENSOR_LVDT;
  UnitWith(7.00, 1, none);
  // Set here because ResetCalPanel works on this index and SetUp does not touch it.
  ActiveCalSensor = 0;
  ResetCalPanel();
  EXPECT_TRUE(Visible(CALPANEL_SERIALNUMBER));
  EXPECT_EQ(CtrlInt(cal, CALPANEL_SERIALNUMBER), 4711);
  EXPECT_EQ(VisibleUnitRing(), CALPANEL_EXTNUNIT);
  EXPECT_TRUE(Dimmed(CALPANEL_SAVETOFILE));
  for (int control : {CALPANEL_SHUNTVALUE, CALPANEL_CHECK, CALPANEL_CHECKVALUE})
    EXPECT_TRUE(Dimmed(control)) << control;
  EXPECT_DOUBLE_EQ(CtrlDouble(cal, CALPANEL_SHUNTVALUE), 0.0);
  EXPECT_EQ(Index(CALPANEL_CALTYPE), 0);
}

}  // namespace
