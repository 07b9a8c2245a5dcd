// The sensor calibration on the calibration panel against the unit simulator at 120 readings a
// second: every calibration type from Ready to Save or Quit, judged by what the unit stores and
// by what a reading at a known load gives afterwards; failed readings, the shunt switch, and a
// unit that stops answering after it stored a calibration.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "Strandline.h"
#include "app/Connect.h"
#include "archive/AuditTrail.h"
#include "calibration/CalibrationCallbacks.h"
#include "calibration/CalibrationProcedure.h"
#include "measure/MainPanelFunctions.h"
#include "measure/TestArchive.h"
#include "platform/Headless.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "services/CalibrationTransfer.h"
#include "services/ReadConfiguration.h"
#include "sim/Scenario.h"
#include "tests/mainpanel/MainPanelFixture.h"
#include "tests/support/SimFixture.h"

namespace {

namespace hl = rudu::headless;
using Strings = std::vector<std::string>;

// These texts are compared whole, so a changed word or space on the panel fails the tests that use
// them.
const char kReadingsFinished[] =
    "Calibration readings finished. Click Save to finish the calibration.";
const char kCalculationError[] = "Error in calculations. Cancel calibration.";
const char kNotResponding[] =
    "Communications: The unit is not responding.  Please check all connections and try again.";

// A load cell in slot 1 whose counts are 1200 + 1400 per unit of load; the shunt simulates 500.
const char kScenario[] = R"({"units": [{
  "address": 1, "firmware": 7.03, "sampleRate": 120, "activeSensor": 1,
  "board": {"fullScaleMVV": 3.0},
  "sensors": [{
    "slot": 1, "type": "load", "serial": "LC000001",
    "calibration": {"type": "two-point", "unit": "Lbs", "ratedLoad": 1000, "shuntValue": 500,
                    "points": [{"load": 0, "counts": 1200}, {"load": 1000, "counts": 1401200}]},
    "setup": {"units": "Lbs", "digits": 1, "filter": 0, "perCentBase": 1000},
    "model": {"zeroCounts": 1200, "countsPerUnit": 1400, "shuntLoad": 500}
  }]
}]})";

// Starts each test where a user would: connected to a simulated unit, with the calibration panel
// open and the overwrite question answered. The tests then press the panel's buttons and compare
// three places that can disagree: the panel, the program's Cell and CalSensor, and the state
// inside the unit.
class CalProcedure : public rudu::test::SimFixture {
 protected:
  // Chooses the simulated unit. The answer depends on lvdt_, so a derived fixture has to set that
  // flag in its constructor, before SetUp runs.
  rudu::test::SimStackOptions Options() override {
    rudu::test::SimStackOptions o;
    if (lvdt_) {
      o.scenario.units = {sim::defaultUnit(1, 7.03, sim::UnitKind::Lvdt)};
    } else {
      o.scenario = sim::parseScenario(kScenario);
    }
    return o;
  }

  void SetUp() override {
    SimFixture::SetUp();
    // An ASSERT in the base SetUp only returns from that function, so its failure has to be asked
    // for here before the simulator is used.
    if (HasFatalFailure()) return;
    std::string error;
    ASSERT_TRUE(rudu::test::LoadProgramPanels(&error)) << error;
    QuorvelOpMode = OPMODE_CONFIG;
    // Fills Cell from the simulated unit, so the program's copy and the unit agree at the start of
    // the test.
    ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_ReadCellInfo(), 0);
    // As connecting does: no calibration mode is left over from an earlier test.
    ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_CancelCalibration(), 0);
    rudu::test::UnderDataLock([] {
      Cell.Status = STATUS_IDLE;
      // Relay rules the new calibration must start over.
      for (LimitRecord& rule : ActiveSensorRecord().Limits) {
        // Values a fresh rule does not have: enabled, 123 and Lbs. The save test can then see them
        // replaced by 0 and the new unit, and the quit test can see them kept.
        rule.RelayEnabled = 1;
        rule.ChangeValue = 123.0;
        rule.ChangeUnit = UNIT_LBS;
      }
    });
    QuorvelOpMode = OPMODE_CONNECTED;
    SetupCellStatus = STATUS_IDLE;
    Calibrating = 0;
    CheckingCalibration = 0;
    ViewingSensor = 0;
    SetTambletType(Cell.UnitKind);
    OpeningASetupPanel();  // as the options panel does
    ResetCalPanel();
    // Queued before the setup, because the scenario's sensor is calibrated and the question is
    // asked inside the call.
    hl::QueueAnswer(1);  // overwrite the stored calibration
    ASSERT_EQ(SetupCalPanelForCalibration(Cell, Cell.Setup.ActiveSensor), 0);
    DisplayPanel(cal);
    // Drops the overwrite question, so the popups a test sees are its own.
    hl::ClearPopupLog();
  }

  void TearDown() override {
    SimFixture::TearDown();
    rudu::test::DiscardProgramPanels();
    // Both are globals that a test may leave set when it stops in the middle of a calibration.
    Calibrating = 0;
    calstep = 0;
  }

  // The setup controls of a new calibration.
  void Choose(int calType, int unit, double ratedLoad, const char* serial) {
    // The controls are set without running their callbacks, so Ready has to take the type, unit,
    // rated load and serial from the panel itself.
    SetCtrlVal(cal, CALPANEL_CALTYPE, calType);
    // The unit box depends on the unit's kind: an LVDT unit uses the extension ring, the others
    // the load ring.
    SetCtrlVal(cal, Cell.UnitKind == 1 ? CALPANEL_EXTNUNIT : CALPANEL_LOADUNIT, unit);
    SetCtrlVal(cal, CALPANEL_RATEDLOAD, ratedLoad);
    SetCtrlVal(cal, CALPANEL_SERIALTEXT, serial);
  }

  int Press(int control) {
    // Cleared first, so Popups() afterwards lists what this one press brought up. The result is
    // that of the button's callback, such as 0, -1 or -507.
    hl::ClearPopupLog();
    return hl::Commit(cal, control);
  }
  // Ready with `value` typed into `box` and `load` on the sensor.
  int ReadyAt(int box, double value, double load) {
    // The typed value and the load are separate on purpose: the six-point test types values that
    // differ from the load on the sensor.
    SetCtrlVal(cal, box, value);
    Sim().setLoad(1, load);
    return Press(CALPANEL_READY);
  }
  // A press during which the unit sends no counts: the send that starts them gives up (-507).
  int PressWithoutCounts(int control) {
    // The fault lasts until it is cleared, so repeated sends within the press fail too. It is
    // removed right after the press so that the next one can succeed.
    Sim().addFault(sim::Fault::parse("no-answer,cmd=0x80,always"));
    const int result = Press(control);
    Sim().clearFaults();
    return result;
  }

  std::string Message() {
    char text[512] = "";
    GetCtrlVal(cal, CALPANEL_MESSAGE, text);
    return text;
  }
  static bool Dimmed(int control) { return rudu::test::CtrlAttr(cal, control, ATTR_DIMMED) == 1; }
  static Strings Popups() {
    Strings out;
    // Title and text are joined with a colon, so one comparison covers both, and the length of the
    // list covers the number of popups.
    for (const hl::Popup& p : hl::PopupLog()) out.push_back(p.title + ": " + p.text);
    return out;
  }
  sim::UnitState Unit() {
    // Returns a copy of the unit's state at this moment. It does not follow later changes, so call
    // it again after each step that should alter the unit.
    return Sim().withUnit(1, [](sim::Unit& u) { return u.state(); });
  }
  // The unit's reading, in its output unit, with `load` on the sensor.
  float UnitReadingAt(double load) {
    // Checks a calibration from end to end: the unit turns the simulated counts into its output
    // unit with the constants it has stored, independently of the program's own arithmetic.
    Sim().setLoad(1, load);
    return Sim().withUnit(1, [](sim::Unit& u) { return u.sample(sim::Clock::now()).output; });
  }
  // Requests the unit received, as "CC" or "CC.S" (command code, selector when not 0).
  Strings Requests() {
    Strings out;
    for (const auto& p : rudu::test::ReceivedPackets(Sim())) {
      char text[8];
      // Byte 2 is the command and byte 3 the selector: command D1 with selector 1 becomes "D1.1",
      // with selector 0 just "D1". In the short format the extra argument is ignored.
      std::snprintf(text, sizeof text, p[3] != 0 ? "%02X.%X" : "%02X", p[2], p[3]);
      out.push_back(text);
    }
    return out;
  }
  std::vector<int> ShuntSwitchRequests() {
    std::vector<int> out;
    // The byte after the selector is the switch position: 1 closes the shunt and 0 opens it, so
    // {1, 0} is one complete shunt reading.
    for (const auto& p : rudu::test::ReceivedPackets(Sim(), 0x61)) out.push_back(p[4]);
    return out;
  }

  bool lvdt_ = false;
};

// Follows a two-point calibration through its steps: 100 and 101 for the two points, 150 for the
// shunt reading and 0 when the readings are done. Nothing is stored until Save, so the first half
// checks CalSensor and the second half the unit and Cell.
TEST_F(CalProcedure, TwoPointWithShuntReadingIsStoredInTheUnitAndInCell) {
  Choose(CAL_TWO_POINT, UNIT_KG, 500, "NEWSN001");
  ASSERT_EQ(Press(CALPANEL_READY), 0);
  EXPECT_EQ(calstep, 100);
  EXPECT_EQ(Calibrating, 1);
  EXPECT_EQ(Message(), "Enter Mass 1, place the load on the sensor and click Ready.");
  EXPECT_TRUE(Dimmed(CALPANEL_OK));
  EXPECT_FALSE(Dimmed(CALPANEL_QUIT));
  EXPECT_EQ(rudu::test::CtrlAttr(cal, CALPANEL_SERIALTEXT, ATTR_CTRL_MODE), VAL_INDICATOR);
  // The unit has the typed serial for the calibration under way; Cell not yet.
  EXPECT_EQ(std::string(Unit().pendingCalibration.serialText.data(), 8), "NEWSN001");
  EXPECT_STREQ(Cell.Sensor[0].SerialText, "LC000001");

  ASSERT_EQ(ReadyAt(CALPANEL_POINT1, 0.0, 0.0), 0);
  EXPECT_EQ(calstep, 101);
  EXPECT_EQ(Message(), "Enter Mass 2, place the load on the sensor and click Ready.");
  ASSERT_EQ(ReadyAt(CALPANEL_POINT2, 400.0, 400.0), 0);
  EXPECT_EQ(calstep, 150);
  EXPECT_EQ(Message(), "Remove any load from sensor and click Ready.");
  // The counts follow from the scenario: 1200 without load and 1200 + 400 * 1400 = 561200 at 400.
  EXPECT_EQ(CalSensor.Points[0].Counts, 1200);
  EXPECT_EQ(CalSensor.Points[1].Counts, 1200 + 400 * 1400);

  Sim().setLoad(1, 0);
  ASSERT_EQ(Press(CALPANEL_READY), 0);  // the shunt reading
  EXPECT_EQ(calstep, 0);
  EXPECT_EQ(Message(), kReadingsFinished);
  EXPECT_TRUE(Dimmed(CALPANEL_READY));
  EXPECT_FALSE(Dimmed(CALPANEL_SAVE));
  // The switch must be opened again after the reading, or the unit would go on showing the
  // simulated load.
  EXPECT_EQ(ShuntSwitchRequests(), (std::vector<int>{1, 0}));
  EXPECT_FALSE(Unit().shuntClosed);
  EXPECT_EQ(CalSensor.ShuntCounts, 1200 + 500 * 1400);
  // The two points give 400 / 560000 = 1/1400 per count. The shunt reads 701200 counts, so (701200
  // - 1200) / 1400 = 500.
  EXPECT_NEAR(CalSensor.ShuntValue, 500.0, 1e-6);
  EXPECT_NEAR(rudu::test::CtrlDouble(cal, CALPANEL_SHUNTVALUE), 500.0, 1e-6);

  // Emptied so that the list below starts with the first request of Save.
  Sim().log().clear();
  ASSERT_EQ(Press(CALPANEL_SAVE), 0);
  EXPECT_EQ(Message(), "Calibration finished.");
  EXPECT_TRUE(Popups().empty()) << Popups()[0];
  // The constants, the save, then the reads that follow it.
  const Strings requests = Requests();
  // Must stop the test here: with fewer than seven requests the range built in the next check
  // would run past the end.
  ASSERT_GE(requests.size(), 7u);
  // Only the first seven requests are fixed, the ones that store the calibration; the reads that
  // follow may change without breaking this test.
  EXPECT_EQ(Strings(requests.begin(), requests.begin() + 7),
            (Strings{"CD", "CF", "D1.1", "D3", "D3.1", "CB", "D9"}));
  EXPECT_EQ(Calibrating, 0);
  EXPECT_FALSE(Dimmed(CALPANEL_OK));
  EXPECT_FALSE(Dimmed(CALPANEL_SAVETOFILE));
  EXPECT_GE(SetupCellStatus, 4);

  const sim::UnitState u = Unit();
  EXPECT_EQ(u.calibrationMode, 0);
  const sim::SensorCalibration& stored = u.sensors[0].calibration;
  const CalibrationRecord& c = Cell.Sensor[0].Calibration;
  EXPECT_EQ(stored.calType, sim::kCalTwoPoint);
  EXPECT_EQ(c.CalType, CAL_TWO_POINT);
  EXPECT_EQ(stored.calUnit, UNIT_KG);
  EXPECT_EQ(c.CalUnit, UNIT_KG);
  // The unit and Cell keep separate copies of the calibration. They are compared field by field,
  // with tolerances where both hold calculated values.
  EXPECT_EQ(stored.points[1].counts, c.Points[1].Counts);
  EXPECT_FLOAT_EQ(stored.points[1].mass, 400.0f);
  EXPECT_NEAR(stored.points[0].slope, c.Points[0].Slope, 1e-9);
  EXPECT_NEAR(stored.points[0].intercept, c.Points[0].Intercept, 1e-4);
  EXPECT_NEAR(stored.shuntValue, 500.0, 1e-3);
  EXPECT_NEAR(c.ShuntValue, 500.0, 1e-6);
  EXPECT_EQ(std::string(stored.serialText.data(), 8), "NEWSN001");
  EXPECT_STREQ(Cell.Sensor[0].SerialText, "NEWSN001");
  // 250 was not a calibration point: it gives 351200 counts, and the stored slope and intercept
  // must turn that back into 250.
  EXPECT_NEAR(UnitReadingAt(250.0), 250.0, 0.01);

  // The unit's output unit and the program's follow the calibration; the relay rules start over.
  EXPECT_EQ(u.sensors[0].setup.units, UNIT_KG);
  EXPECT_EQ(Cell.Sensor[0].Setup.Units, UNIT_KG);
  for (const LimitRecord& rule : Cell.Sensor[0].Limits) {
    EXPECT_EQ(rule.RelayEnabled, 0);
    EXPECT_EQ(rule.ChangeValue, 0.0);
    EXPECT_EQ(rule.ChangeUnit, UNIT_KG);
    EXPECT_EQ(rule.ResetUnit, UNIT_KG);
  }
  // The scenario starts with 1 decimal place; the rated load of 500 gives 3, and the new number
  // must reach the unit as well as Cell.
  EXPECT_EQ(Cell.Sensor[0].Setup.Digits, 3);  // rated 500
  EXPECT_EQ(u.sensors[0].setup.digits, 3);

  // With the calibration saved, OK closes the panel without the refusal shown during a
  // calibration.
  EXPECT_EQ(Press(CALPANEL_OK), 0);
  EXPECT_TRUE(Popups().empty());
}

// Tries the limit below which an entry counts as zero: 0.0000004 is refused, 0.0000005 accepted. A
// refusal must come before any request to the unit and leave the step at 1, so the user can
// correct the entry and press Ready again.
TEST_F(CalProcedure, OnePointRefusesAZeroMvvAndReadsNothing) {
  Choose(CAL_ONE_POINT_MVV, UNIT_LBS, 1000, "LC000001");
  ASSERT_EQ(Press(CALPANEL_READY), 0);
  EXPECT_EQ(calstep, 1);
  EXPECT_EQ(Message(),
            "Enter the mV/V and corresponding Mass, remove any load from the sensor, click Ready");
  Sim().log().clear();

  SetCtrlVal(cal, CALPANEL_MASS, 1000.0);
  ASSERT_EQ(ReadyAt(CALPANEL_MVV, 0.0000004, 0.0), 0);
  EXPECT_EQ(Popups(), (Strings{"Calibration: The user cannot enter 0 for Mass or MVV.\nPlease "
                               "enter non-zero Mass and MVV values and click Ready."}));
  EXPECT_EQ(Message(), "Please re-enter MVV and Mass.");
  EXPECT_EQ(calstep, 1);
  EXPECT_FALSE(Dimmed(CALPANEL_READY));
  EXPECT_FALSE(Dimmed(CALPANEL_QUIT));
  EXPECT_TRUE(rudu::test::ReceivedPackets(Sim()).empty());

  // Now the mV/V is valid and the mass is zero; either zero alone is enough for a refusal.
  SetCtrlVal(cal, CALPANEL_MVV, 2.0);
  ASSERT_EQ(ReadyAt(CALPANEL_MASS, 0.0, 0.0), 0);
  EXPECT_EQ(Message(), "Please re-enter MVV and Mass.");
  EXPECT_EQ(calstep, 1);

  // 5e-07 is no longer zero: the zero reading is taken.
  SetCtrlVal(cal, CALPANEL_MASS, 1000.0);
  ASSERT_EQ(ReadyAt(CALPANEL_MVV, 0.0000005, 0.0), 0);
  EXPECT_TRUE(Popups().empty());
  // The zero reading is the only one a one-point calibration takes from the unit. The other end of
  // the line comes from the typed mV/V, and the procedure goes straight to the shunt step, 150.
  EXPECT_EQ(CalSensor.Points[0].Counts, 1200);
  EXPECT_EQ(calstep, 150);
  EXPECT_EQ(rudu::test::CtrlAttr(cal, CALPANEL_MVV, ATTR_CTRL_MODE), VAL_INDICATOR);
}

TEST_F(CalProcedure, OnePointMvvIsSavedWithItsShuntValue) {
  Choose(CAL_ONE_POINT_MVV, UNIT_LBS, 1000, "LC000001");
  ASSERT_EQ(Press(CALPANEL_READY), 0);
  SetCtrlVal(cal, CALPANEL_MASS, 1000.0);
  ASSERT_EQ(ReadyAt(CALPANEL_MVV, 1.5, 0.0), 0);  // 1.5 of 3.0 mV/V: 4194303 counts
  Sim().setLoad(1, 0);
  ASSERT_EQ(Press(CALPANEL_READY), 0);
  // About 0.000238 per count. The shunt adds 700000 counts to the zero reading, which makes its
  // value about 166.9.
  const double slope = 1000.0 / 4194303;
  EXPECT_NEAR(CalSensor.ShuntValue, slope * 700000, 1e-6);
  ASSERT_EQ(Press(CALPANEL_SAVE), 0);
  EXPECT_EQ(Message(), "Calibration finished.");
  const sim::SensorCalibration stored = Unit().sensors[0].calibration;
  EXPECT_EQ(stored.calType, sim::kCalMvv);
  EXPECT_FLOAT_EQ(stored.mvv, 1.5f);
  EXPECT_NEAR(stored.points[0].slope, slope, 1e-9);
  // The intercept cancels the zero reading: 1200 counts times the slope is about 0.286, so the
  // unloaded sensor reads 0.
  EXPECT_NEAR(stored.points[0].intercept, -slope * 1200, 1e-4);
}

// A calibration sent to the unit writes one entry in the audit trail: its type and constants
// before and after.
TEST_F(CalProcedure, ASavedCalibrationWritesOneAuditEntryWithTheCalibrationBeforeAndAfter) {
  std::string error;
  ASSERT_EQ(OpenTestArchive(&error), 0) << error;
  // Closes the archive when the test ends, including when an ASSERT returns early.
  struct Closer {
    ~Closer() { CloseTestArchive(); }
  } closer;
  Choose(CAL_ONE_POINT_MVV, UNIT_LBS, 1000, "LC000001");
  ASSERT_EQ(Press(CALPANEL_READY), 0);
  SetCtrlVal(cal, CALPANEL_MASS, 1000.0);
  ASSERT_EQ(ReadyAt(CALPANEL_MVV, 1.5, 0.0), 0);
  Sim().setLoad(1, 0);
  ASSERT_EQ(Press(CALPANEL_READY), 0);
  ASSERT_EQ(Press(CALPANEL_SAVE), 0);
  ASSERT_EQ(Message(), "Calibration finished.");
  std::vector<rudu::archive::AuditEntry> trail;
  ASSERT_TRUE(TestArchive()->auditTrail()->entries({}, trail));
  // Saving sends many requests but is one event in the trail. Exactly one entry also shows that
  // the earlier Ready presses wrote none.
  ASSERT_EQ(trail.size(), 1u);
  EXPECT_EQ(trail[0].action, "calibration sent");
  EXPECT_EQ(trail[0].object.rfind("sensor 1 of unit ", 0), 0u) << trail[0].object;
  char slope[64];
  // Nine significant digits, the precision the trail writes; a different format here would not
  // find the text.
  std::snprintf(slope, sizeof slope, "slope 1 %.9g", 1000.0 / 4194303);
  EXPECT_EQ(trail[0].newValue.rfind("1 Pt MVV, ", 0), 0u) << trail[0].newValue;
  EXPECT_NE(trail[0].newValue.find(slope), std::string::npos) << trail[0].newValue;
  EXPECT_NE(trail[0].oldValue, trail[0].newValue);
}

// Runs the same fixture against an LVDT unit. The flag is set in the constructor because Options()
// reads it while the simulator is being set up.
class LvdtCalProcedure : public CalProcedure {
 protected:
  LvdtCalProcedure() { lvdt_ = true; }
};

// An LVDT has no shunt, so the readings are finished after the second point, where a load cell
// would go on to step 150.
TEST_F(LvdtCalProcedure, TwoPointEndsWithoutAShuntStep) {
  Choose(CAL_TWO_POINT, UNIT_MM, 25, "LV000002");
  ASSERT_EQ(Press(CALPANEL_READY), 0);
  EXPECT_EQ(Message(), "Enter Extn 1, place the extension on the sensor and click Ready.");
  EXPECT_EQ(Unit().pendingCalibration.lvdtGain, 0);
  ASSERT_EQ(ReadyAt(CALPANEL_POINT1, 0.0, 0.0), 0);
  ASSERT_EQ(ReadyAt(CALPANEL_POINT2, 20.0, 20.0), 0);
  EXPECT_EQ(Message(), kReadingsFinished);
  EXPECT_EQ(calstep, 0);
  EXPECT_TRUE(Dimmed(CALPANEL_READY));
  EXPECT_FALSE(Dimmed(CALPANEL_SAVE));
  EXPECT_FALSE(Dimmed(CALPANEL_QUIT));

  ASSERT_EQ(Press(CALPANEL_SAVE), 0);
  EXPECT_EQ(Message(), "Calibration finished.");
  // Covers the log of the whole procedure, so the shunt switch was not used during the readings or
  // during Save.
  EXPECT_TRUE(ShuntSwitchRequests().empty());
  EXPECT_TRUE(Dimmed(CALPANEL_CHECK));
  const sim::SensorCalibration stored = Unit().sensors[0].calibration;
  EXPECT_EQ(stored.calType, sim::kCalTwoPoint);
  EXPECT_EQ(stored.calUnit, UNIT_MM);
  EXPECT_EQ(Cell.Sensor[0].Calibration.SensorType, SENSOR_LVDT);
  EXPECT_NEAR(UnitReadingAt(10.0), 10.0, 0.001);
}

// Points entered from the largest value down; the typed values follow a curve, so a reading
// picks the right segment only when the unit's boundaries match its segments.
TEST_F(CalProcedure, SixPointEnteredInDescendingOrderGivesTheUnitMatchingSegments) {
  // The loads put on the sensor, largest first, and below them the values typed for them. They
  // differ, so each pair of neighbouring points gets its own slope; with equal values a wrong
  // segment would go unnoticed.
  const double loads[6] = {500, 400, 300, 200, 100, 0};
  const double masses[6] = {600, 460, 330, 210, 100, 0};
  // Moves the simulated shunt to 150, midway between two points, so its value depends on picking
  // the right segment.
  Sim().withUnit(1, [](sim::Unit& u) { u.state().sensors[0].model.shuntLoad = 150; });
  Choose(CAL_SIX_POINT, UNIT_KG, 1000, "SIX00006");
  ASSERT_EQ(Press(CALPANEL_READY), 0);
  const int boxes[6] = {CALPANEL_POINT1, CALPANEL_POINT2, CALPANEL_POINT3,
                        CALPANEL_POINT4, CALPANEL_POINT5, CALPANEL_POINT6};
  for (int i = 0; i < 6; i++) {
    ASSERT_EQ(ReadyAt(boxes[i], masses[i], loads[i]), 0) << i;
    ASSERT_TRUE(Popups().empty()) << Popups()[0];
  }
  EXPECT_EQ(calstep, 150);
  // The points were entered from the top down but must be held in ascending order: index 0 is the
  // last entry, mass 0 at 1200 counts, and index 5 the first, mass 600 at 701200.
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(CalSensor.Points[i].Mass, masses[5 - i]);
    EXPECT_EQ(CalSensor.Points[i].Counts, 1200 + static_cast<int>(loads[5 - i]) * 1400);
  }
  Sim().setLoad(1, 0);
  ASSERT_EQ(Press(CALPANEL_READY), 0);
  // The shunt reads like a load of 150, halfway between the loads 100 and 200 with their values
  // 100 and 210: 100 + 110 / 2 = 155.
  EXPECT_NEAR(CalSensor.ShuntValue, 155.0, 1e-6);  // between the points of 100 and 210

  Sim().log().clear();
  ASSERT_EQ(Press(CALPANEL_SAVE), 0);
  EXPECT_EQ(Message(), "Calibration finished.");
  const Strings requests = Requests();
  ASSERT_GE(requests.size(), 23u);
  // Six points make five segments: CD, CF and D1 are sent once for each segment, then D3 once for
  // each point, then CB and D9, 15 + 6 + 2 = 23 requests.
  EXPECT_EQ(Strings(requests.begin(), requests.begin() + 23),
            (Strings{"CD",   "CF",   "D1.1", "CD.1", "CF.1", "D1.2", "CD.2", "CF.2",
                     "D1.3", "CD.3", "CF.3", "D1.4", "CD.4", "CF.4", "D1.5", "D3",
                     "D3.1", "D3.2", "D3.3", "D3.4", "D3.5", "CB",   "D9"}));
  const sim::SensorCalibration stored = Unit().sensors[0].calibration;
  EXPECT_EQ(stored.calType, sim::kCalSixPoint);
  for (int k = 0; k < 5; k++) {
    // The points the unit holds must rise strictly, since it finds the segment of a reading by
    // comparing counts with them.
    EXPECT_LT(stored.points[k].counts, stored.points[k + 1].counts);
    // Segment k runs through points k and k + 1.
    for (int end : {k, k + 1})
      EXPECT_NEAR(stored.points[k].slope * stored.points[end].counts + stored.points[k].intercept,
                  stored.points[end].mass, 0.01);
  }
  // Three loads in three segments: 250 lies between 200 (210) and 300 (330) and gives 270, 50
  // gives 50, and 450 lies between 400 (460) and 500 (600) and gives 530.
  EXPECT_NEAR(UnitReadingAt(250.0), 270.0, 0.01);
  EXPECT_NEAR(UnitReadingAt(50.0), 50.0, 0.01);
  EXPECT_NEAR(UnitReadingAt(450.0), 530.0, 0.01);
  EXPECT_NEAR(stored.shuntValue, 155.0, 1e-3);
}

// With a shunt that simulates no load, both readings are 1200 counts and there is no slope to
// calculate. The error cannot be cured by another reading, so Ready and Save are dimmed and Quit
// is the way out.
TEST_F(CalProcedure, ShuntCalibrationWithEqualReadingsLeavesOnlyQuit) {
  Sim().withUnit(1, [](sim::Unit& u) { u.state().sensors[0].model.shuntLoad = 0; });
  Choose(CAL_SHUNT, UNIT_LBS, 1000, "LC000001");
  ASSERT_EQ(Press(CALPANEL_READY), 0);
  EXPECT_EQ(Message(), "Enter Shunt Rating, remove any load from the sensor and click Ready.");
  EXPECT_EQ(calstep, 200);
  ASSERT_EQ(ReadyAt(CALPANEL_SHUNTVALUE, 500.0, 0.0), -1);
  EXPECT_EQ(Message(), kCalculationError);
  EXPECT_TRUE(Dimmed(CALPANEL_READY));
  EXPECT_TRUE(Dimmed(CALPANEL_SAVE));
  EXPECT_FALSE(Dimmed(CALPANEL_QUIT));
  // The switch must be open again although the calculation failed.
  EXPECT_FALSE(Unit().shuntClosed);

  ASSERT_EQ(Press(CALPANEL_QUIT), 0);
  EXPECT_EQ(Unit().calibrationMode, 0);
}

// A shunt calibration takes the zero reading and the shunt reading in a single Ready. The typed
// 500 over 700000 counts gives 1/1400 per count, so a load of 300 reads 300.
TEST_F(CalProcedure, ShuntCalibrationIsSaved) {
  Choose(CAL_SHUNT, UNIT_LBS, 1000, "LC000001");
  ASSERT_EQ(Press(CALPANEL_READY), 0);
  ASSERT_EQ(ReadyAt(CALPANEL_SHUNTVALUE, 500.0, 0.0), 0);
  EXPECT_EQ(Message(), "Calibration calculations finished. Click Save to finish the calibration.");
  ASSERT_EQ(Press(CALPANEL_SAVE), 0);
  EXPECT_EQ(Unit().sensors[0].calibration.calType, sim::kCalShunt);
  EXPECT_NEAR(UnitReadingAt(300.0), 300.0, 0.01);
}

// A failed reading must not cost the points already taken: the step stays at 102, the calibration
// goes on, and a second Ready repeats the reading of point 3 with the value still in its box.
TEST_F(CalProcedure, AFailedReadingAtPointThreeIsRepeatedByTheNextReady) {
  Choose(CAL_SIX_POINT, UNIT_LBS, 1000, "LC000001");
  ASSERT_EQ(Press(CALPANEL_READY), 0);
  ASSERT_EQ(ReadyAt(CALPANEL_POINT1, 0.0, 0.0), 0);
  ASSERT_EQ(ReadyAt(CALPANEL_POINT2, 100.0, 100.0), 0);
  SetCtrlVal(cal, CALPANEL_POINT3, 200.0);
  Sim().setLoad(1, 200);
  EXPECT_EQ(PressWithoutCounts(CALPANEL_READY), -507);
  EXPECT_EQ(Popups(), Strings{kNotResponding});
  EXPECT_EQ(calstep, 102);
  EXPECT_FALSE(Dimmed(CALPANEL_READY));
  EXPECT_FALSE(Dimmed(CALPANEL_QUIT));
  EXPECT_FALSE(Unit().shuntClosed);
  EXPECT_EQ(Calibrating, 1);

  ASSERT_EQ(Press(CALPANEL_READY), 0);
  EXPECT_EQ(calstep, 103);
  // 1200 + 200 * 1400 = 281200: the repeated reading went to the third point and not to the one
  // after it.
  EXPECT_EQ(CalSensor.Points[2].Counts, 1200 + 200 * 1400);
  EXPECT_EQ(Message(), "Enter Mass 4, place the load on the sensor and click Ready.");
}

// The reading fails after the switch was closed, so the error path has to open it again; otherwise
// later readings would include the shunt.
TEST_F(CalProcedure, AFailedShuntReadingOpensTheSwitchAndKeepsTheStep) {
  Choose(CAL_TWO_POINT, UNIT_LBS, 1000, "LC000001");
  ASSERT_EQ(Press(CALPANEL_READY), 0);
  ASSERT_EQ(ReadyAt(CALPANEL_POINT1, 0.0, 0.0), 0);
  ASSERT_EQ(ReadyAt(CALPANEL_POINT2, 400.0, 400.0), 0);
  Sim().setLoad(1, 0);
  // Leaves just the requests of the failed press, so the switch list shows that press alone.
  Sim().log().clear();
  EXPECT_EQ(PressWithoutCounts(CALPANEL_READY), -507);
  EXPECT_EQ(Popups(), Strings{kNotResponding});
  EXPECT_EQ(Message(), "Could not read shunt value. Cancel calibration or try again.");
  EXPECT_EQ(ShuntSwitchRequests(), (std::vector<int>{1, 0}));
  EXPECT_FALSE(Unit().shuntClosed);
  EXPECT_EQ(calstep, 150);
  EXPECT_FALSE(Dimmed(CALPANEL_READY));

  ASSERT_EQ(Press(CALPANEL_READY), 0);
  EXPECT_EQ(Message(), kReadingsFinished);
  EXPECT_NEAR(CalSensor.ShuntValue, 500.0, 1e-6);
}

// Stops after the first point, when the unit is in calibration mode and has the new serial
// pending. Quit has to undo that on both sides: the unit leaves the mode and keeps its old
// calibration, and Cell was not touched.
TEST_F(CalProcedure, QuitTakesTheUnitOutOfCalibrationAndKeepsCell) {
  const CalibrationRecord before = Cell.Sensor[0].Calibration;
  Choose(CAL_TWO_POINT, UNIT_KG, 500, "QUIT0001");
  ASSERT_EQ(Press(CALPANEL_READY), 0);
  ASSERT_EQ(ReadyAt(CALPANEL_POINT1, 0.0, 0.0), 0);
  EXPECT_NE(Unit().calibrationMode, 0);

  ASSERT_EQ(Press(CALPANEL_QUIT), 0);
  EXPECT_EQ(Unit().calibrationMode, 0);
  EXPECT_EQ(Calibrating, 0);
  EXPECT_EQ(calstep, 0);
  // CalSensor is the working copy of the calibration under way, and Quit empties it.
  EXPECT_EQ(CalSensor.CalType, CAL_NONE);
  EXPECT_STREQ(Cell.Sensor[0].SerialText, "LC000001");
  EXPECT_EQ(std::memcmp(&Cell.Sensor[0].Calibration, &before, sizeof before), 0);
  EXPECT_EQ(Cell.Sensor[0].Limits[0].RelayEnabled, 1);
  EXPECT_EQ(Unit().sensors[0].calibration.calUnit, UNIT_LBS);
  EXPECT_FALSE(Dimmed(CALPANEL_READY));
  EXPECT_TRUE(Dimmed(CALPANEL_QUIT));
  EXPECT_FALSE(Dimmed(CALPANEL_OK));
  char serial[16] = "";
  GetCtrlVal(cal, CALPANEL_SERIALTEXT, serial);
  // The box goes back from the typed QUIT0001 to the serial of the stored sensor.
  EXPECT_STREQ(serial, "LC000001");
}

// The unit stored the calibration, then stops answering one of the reads that follow.
TEST_F(CalProcedure, AFailedReadAfterTheUnitStoredTheCalibrationEndsTheCalibration) {
  Choose(CAL_TWO_POINT, UNIT_KG, 500, "NEWSN002");
  ASSERT_EQ(Press(CALPANEL_READY), 0);
  ASSERT_EQ(ReadyAt(CALPANEL_POINT1, 0.0, 0.0), 0);
  ASSERT_EQ(ReadyAt(CALPANEL_POINT2, 400.0, 400.0), 0);
  Sim().setLoad(1, 0);
  ASSERT_EQ(Press(CALPANEL_READY), 0);

  // Silences the read of the active sensor, which follows the storing; added after the readings so
  // that it affects Save alone.
  Sim().addFault(sim::Fault::parse("no-answer,cmd=0x32,always"));
  // The error code is that of the later read. The unit already has the calibration, so the program
  // must end the calibration and not offer Save or Quit again.
  EXPECT_EQ(Press(CALPANEL_SAVE), -507);
  Sim().clearFaults();
  EXPECT_EQ(Popups(), Strings{kNotResponding});
  EXPECT_EQ(Message(),
            "Unable to get Active Sensor. Check connections and try again from the Main panel.");
  EXPECT_EQ(Unit().sensors[0].calibration.calUnit, UNIT_KG);
  EXPECT_EQ(Calibrating, 0);
  EXPECT_EQ(calstep, 0);
  EXPECT_FALSE(Dimmed(CALPANEL_OK));
  EXPECT_TRUE(Dimmed(CALPANEL_SAVE));
  EXPECT_TRUE(Dimmed(CALPANEL_QUIT));
  EXPECT_FALSE(Dimmed(CALPANEL_SAVETOFILE));
  // Serial, unit and relay rules were taken over into Cell before the read failed, so the program
  // still matches what the unit stored.
  EXPECT_STREQ(Cell.Sensor[0].SerialText, "NEWSN002");
  EXPECT_EQ(Cell.Sensor[0].Setup.Units, UNIT_KG);
  EXPECT_EQ(Cell.Sensor[0].Limits[0].RelayEnabled, 0);
  // The new decimal places were never sent: Cell keeps the unit's.
  EXPECT_EQ(Cell.Sensor[0].Setup.Digits, Unit().sensors[0].setup.digits);

  EXPECT_EQ(Press(CALPANEL_OK), 0);
  EXPECT_TRUE(Popups().empty());  // not refused as calibrating
}

// A change of calibration type or sensor type keeps the unit chosen when the new type is
// calibrated in it, else shows the type's first such unit (never mV/V, which the unit refuses);
// Ready then starts the calibration in that unit.
struct TypeChange {
  const char* name;
  int sensorType;  // -1: the sensor type stays
  int calType;
  int expectedRing;
  int expectedUnit;
};
void PrintTo(const TypeChange& c, std::ostream* os) {
  *os << c.name;
}

// Takes the fixture with a running simulator and adds the table rows, so the expected unit is
// checked on the panel, in CalSensor and in the unit.
class CalTypeChange : public CalProcedure, public ::testing::WithParamInterface<TypeChange> {};

TEST_P(CalTypeChange, KeepsAValidUnitAndReadyStarts) {
  const TypeChange& c = GetParam();
  // Kg is set and then committed, so the callback puts it into CalSensor as the user's choice
  // before the types change.
  SetCtrlVal(cal, CALPANEL_LOADUNIT, static_cast<int>(UNIT_KG));
  hl::Commit(cal, CALPANEL_LOADUNIT);
  if (c.sensorType >= 0) {
    SetCtrlVal(cal, CALPANEL_SENSORTYPE, c.sensorType);
    hl::Commit(cal, CALPANEL_SENSORTYPE);
  }
  SetCtrlVal(cal, CALPANEL_CALTYPE, c.calType);
  hl::Commit(cal, CALPANEL_CALTYPE);
  EXPECT_EQ(rudu::test::CtrlAttr(cal, c.expectedRing, ATTR_VISIBLE), 1);
  // No unit has this code, so a read that writes nothing fails the check.
  int shown = -1;
  GetCtrlVal(cal, c.expectedRing, &shown);
  EXPECT_EQ(shown, c.expectedUnit);
  EXPECT_EQ(CalSensor.CalUnit, c.expectedUnit);

  SetCtrlVal(cal, CALPANEL_RATEDLOAD, 500.0);
  SetCtrlVal(cal, CALPANEL_SERIALTEXT, "TYPE0001");
  ASSERT_EQ(Press(CALPANEL_READY), 0);
  EXPECT_TRUE(Popups().empty()) << Popups()[0];
  EXPECT_EQ(Calibrating, 1);
  const sim::UnitState u = Unit();
  EXPECT_NE(u.calibrationMode, 0);
  // The unit of the calibration under way, as the simulated unit received it; the panel showing
  // the right entry would not prove that it was sent.
  EXPECT_EQ(u.pendingCalibration.calUnit, c.expectedUnit);
  EXPECT_EQ(u.pendingCalibration.sensorType,
            c.sensorType >= 0 ? c.sensorType : static_cast<int>(SENSOR_LOAD));
  // Takes the unit out of calibration mode again, and so also checks that Quit works for each
  // combination.
  ASSERT_EQ(Press(CALPANEL_QUIT), 0);
}

// Kg is a load unit, so it survives the rows that end on a load cell. The extension and torque
// rings do not offer it, so those rows expect their first calibration unit, inches and Nm.
INSTANTIATE_TEST_SUITE_P(
    Changes, CalTypeChange,
    ::testing::Values(TypeChange{"CalTypeKeepsKg", -1, CAL_SIX_POINT, CALPANEL_LOADUNIT, UNIT_KG},
                      TypeChange{"ShuntKeepsKg", -1, CAL_SHUNT, CALPANEL_LOADUNIT, UNIT_KG},
                      TypeChange{"BackToLoadCellKeepsKg", SENSOR_LOAD, CAL_TWO_POINT,
                                 CALPANEL_LOADUNIT, UNIT_KG},
                      TypeChange{"ExtensometerTakesInches", SENSOR_EXTENSOMETER, CAL_TWO_POINT,
                                 CALPANEL_EXTNUNIT, UNIT_IN},
                      TypeChange{"TorqueTakesNm", SENSOR_TORQUE, CAL_ONE_POINT_MVV,
                                 CALPANEL_TORQUEUNIT, UNIT_NM}),
    [](const auto& info) { return std::string(info.param.name); });

// mV/V chosen by hand is the entry's fault: said so, nothing sent, the setup stays editable.
TEST_F(CalProcedure, MvvAsTheCalibrationUnitIsRefusedWithoutSending) {
  Choose(CAL_TWO_POINT, UNIT_MVV, 500, "MVV00001");
  Sim().log().clear();
  // The refusal returns 0 like a successful start, so it is recognised by the popup, the message
  // and the step, not by the result.
  ASSERT_EQ(Press(CALPANEL_READY), 0);
  EXPECT_EQ(Popups(), (Strings{"Calibration: mV/V cannot be the unit of a calibration.\nPlease "
                               "choose the unit of the calibration values and click Ready."}));
  EXPECT_EQ(Message(), "Please choose the calibration unit and click Ready.");
  EXPECT_TRUE(rudu::test::ReceivedPackets(Sim()).empty());
  EXPECT_EQ(calstep, 0);
  EXPECT_EQ(Calibrating, 0);
  EXPECT_FALSE(Dimmed(CALPANEL_READY));
  EXPECT_EQ(rudu::test::CtrlAttr(cal, CALPANEL_LOADUNIT, ATTR_CTRL_MODE), VAL_NORMAL);

  // Correcting the unit and pressing Ready again is enough; the other entries are still in place.
  SetCtrlVal(cal, CALPANEL_LOADUNIT, static_cast<int>(UNIT_LBS));
  ASSERT_EQ(Press(CALPANEL_READY), 0);
  EXPECT_EQ(calstep, 100);
  EXPECT_EQ(Unit().pendingCalibration.calUnit, UNIT_LBS);
}

// The header fails at its second step: the unit is taken out of calibration mode again and the
// panel is idle, ready for another start.
TEST_F(CalProcedure, AHeaderFailingAtItsSecondStepLeavesTheUnitOutOfCalibrationMode) {
  Choose(CAL_TWO_POINT, UNIT_LBS, 1000, "LC000001");
  // Lets the first request of the start through and silences the second, so the unit is already in
  // calibration mode when the start fails.
  Sim().addFault(sim::Fault::parse("no-answer,cmd=0x33,always"));
  EXPECT_EQ(Press(CALPANEL_READY), -507);
  Sim().clearFaults();
  EXPECT_EQ(Popups(), Strings{kNotResponding});
  EXPECT_EQ(Message(),
            "Unable to send data. Check connections and try again or cancel calibration.");
  EXPECT_EQ(Unit().calibrationMode, 0);
  EXPECT_EQ(Calibrating, 0);
  EXPECT_EQ(calstep, 0);
  EXPECT_TRUE(Dimmed(CALPANEL_QUIT));
  EXPECT_FALSE(Dimmed(CALPANEL_OK));
  EXPECT_FALSE(Dimmed(CALPANEL_READY));

  // The same entries start the calibration once the unit answers, which shows that the failed
  // attempt left nothing behind on either side.
  ASSERT_EQ(Press(CALPANEL_READY), 0);
  EXPECT_EQ(calstep, 100);
  EXPECT_NE(Unit().calibrationMode, 0);
}

// When even the cancel goes unanswered the unit may still be calibrating: the panel says so by
// offering Quit and refusing OK, and Quit settles it.
TEST_F(CalProcedure, AHeaderWhoseCancelFailsTooLeavesQuitToTheUser) {
  Choose(CAL_TWO_POINT, UNIT_LBS, 1000, "LC000001");
  Sim().addFault(sim::Fault::parse("no-answer,cmd=0x33,always"));
  // Silences the cancel request too, so the program cannot know whether the unit left calibration
  // mode.
  Sim().addFault(sim::Fault::parse("no-answer,cmd=0xD8,always"));
  EXPECT_EQ(Press(CALPANEL_READY), -507);
  Sim().clearFaults();
  // The flag stays set while the step is 0: no reading is expected, but the panel must not be
  // closed before Quit has reached the unit.
  EXPECT_EQ(Calibrating, 1);
  EXPECT_EQ(calstep, 0);
  EXPECT_FALSE(Dimmed(CALPANEL_QUIT));
  EXPECT_TRUE(Dimmed(CALPANEL_OK));

  ASSERT_EQ(Press(CALPANEL_QUIT), 0);
  EXPECT_EQ(Calibrating, 0);
  EXPECT_EQ(Unit().calibrationMode, 0);
  EXPECT_TRUE(Dimmed(CALPANEL_QUIT));
  EXPECT_FALSE(Dimmed(CALPANEL_OK));
}

// Quit resets the calibration record (dated 1/1/2004); the next start on the same panel still
// goes out, and is stored, with today's date.
TEST_F(CalProcedure, ASecondStartAfterQuitStoresTodaysDate) {
  Choose(CAL_TWO_POINT, UNIT_LBS, 1000, "LC000001");
  ASSERT_EQ(Press(CALPANEL_READY), 0);
  ASSERT_EQ(Press(CALPANEL_QUIT), 0);
  // Confirms the starting point: if Quit left today's date in the record, the rest of the test
  // would prove nothing.
  ASSERT_EQ(CalSensor.CalYear, 2004);

  auto today = [] {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
  };
  // The date is taken before and after the start. Around midnight it is unclear which day the
  // program used, so the test is skipped when the two differ.
  const std::tm before = today();
  Choose(CAL_TWO_POINT, UNIT_LBS, 1000, "LC000001");
  ASSERT_EQ(Press(CALPANEL_READY), 0);
  const std::tm after = today();
  if (before.tm_mday != after.tm_mday) GTEST_SKIP() << "the day changed during the test";

  const sim::SensorCalibration pending = Unit().pendingCalibration;
  // The C library counts months from 0 and years from 1900, while the unit gets the calendar month
  // and the full year.
  EXPECT_EQ(pending.month, after.tm_mon + 1);
  EXPECT_EQ(pending.day, after.tm_mday);
  EXPECT_EQ(pending.year, after.tm_year + 1900);
  char shown[16] = "";
  GetCtrlVal(cal, CALPANEL_CALDATE, shown);
  char expected[16];
  std::strftime(expected, sizeof expected, "%m/%d/%y", &after);
  EXPECT_STREQ(shown, expected);
}

// After the unit stored the calibration a read of the automatic identification fails: the
// message names the operation that failed, and Cell keeps the decimal places the unit has (the
// new ones were never sent).
struct FollowUpCase {
  // One row: the command the unit leaves unanswered, written as the simulator's fault text, and
  // the message that must name that operation.
  const char* name;
  const char* fault;
  const char* message;
};
void PrintTo(const FollowUpCase& c, std::ostream* os) {
  *os << c.name;
}

class CalFollowUp : public CalProcedure, public ::testing::WithParamInterface<FollowUpCase> {};

// Uses the shunt calibration because it needs the fewest steps: one press to start, one for both
// readings and then Save.
TEST_P(CalFollowUp, NamesTheFailedOperationAndKeepsTheUnitsDigits) {
  const FollowUpCase& c = GetParam();
  Choose(CAL_SHUNT, UNIT_LBS, 500, "LC000001");  // 500 would give 3 decimal places
  ASSERT_EQ(Press(CALPANEL_READY), 0);
  ASSERT_EQ(ReadyAt(CALPANEL_SHUNTVALUE, 500.0, 0.0), 0);
  // Added after the readings, so the calibration itself is stored and only the follow-up fails.
  Sim().addFault(sim::Fault::parse(c.fault));
  EXPECT_EQ(Press(CALPANEL_SAVE), -507);
  Sim().clearFaults();
  EXPECT_EQ(Popups(), Strings{kNotResponding});
  EXPECT_EQ(Message(), c.message);
  EXPECT_EQ(Unit().sensors[0].calibration.calType, sim::kCalShunt);
  // 1 is the number the scenario gave the unit. Cell must show the same, or the program would
  // display more places than the unit uses.
  EXPECT_EQ(Unit().sensors[0].setup.digits, 1);
  EXPECT_EQ(Cell.Sensor[0].Setup.Digits, 1);
}

// Setting the automatic identification and reading it back are separate requests, so each gets a
// row of its own; the messages differ in one word.
INSTANTIATE_TEST_SUITE_P(
    Reads, CalFollowUp,
    ::testing::Values(
        FollowUpCase{"SetAutoId", "no-answer,cmd=0x5F,always",
                     "Unable to set Auto ID. Check connections and try again from the Cell Setup "
                     "panel."},
        FollowUpCase{"GetAutoId", "no-answer,cmd=0x5E,always",
                     "Unable to get Auto ID. Check connections and try again from the Cell Setup "
                     "panel."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
