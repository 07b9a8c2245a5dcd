// The Calibration Options panel against simulated units: View Mode, the calibration check with the
// shunt, Load Mode and Activate Cal of a file the unit's own calibration was saved to.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "Strandline.h"
#include "app/Connect.h"
#include "calibration/CalFiles.h"
#include "calibration/CalOptionsCallbacks.h"
#include "platform/Headless.h"
#include "records/Globals.h"
#include "services/ReadConfiguration.h"
#include "tests/mainpanel/MainPanelFixture.h"
#include "tests/services_config/ConfigFixture.h"
#include "tests/support/ServiceWaits.h"

namespace config_test {
namespace {

namespace hl = rudu::headless;
using rudu::test::CtrlAttr;
using rudu::test::CtrlDouble;

// The control must belong to the calibration panel, because the handle is fixed to cal. The same
// holds for Indicator and Message.
bool Dimmed(int control) {
  return CtrlAttr(cal, control, ATTR_DIMMED) == 1;
}
// An indicator shows its value but takes no input from the operator, which is a separate state
// from being dimmed.
bool Indicator(int control) {
  return CtrlAttr(cal, control, ATTR_CTRL_MODE) == VAL_INDICATOR;
}
// The panel is a parameter because the tests follow the switch between caloptions and cal. The
// variable starts at 0, so a query that writes nothing counts as hidden.
bool Shown(int panel) {
  int visible = 0;
  GetPanelAttribute(panel, ATTR_VISIBLE, &visible);
  return visible == 1;
}
std::string Message() {
  char text[512] = "";
  GetCtrlVal(cal, CALPANEL_MESSAGE, text);
  return text;
}

// Tests call StartRead first, queue any popup answer or file name, and then commit a control,
// which runs its callback. The results are read from the panels, from Cell and from the simulated
// unit, because a step can reach one of them and not the others.
class CalOptions : public ConfigServicesTest {
 protected:
  // A unit read into Cell with the program's panels loaded and the options panel up.
  void StartRead(double firmware, sim::UnitKind kind = sim::UnitKind::StrainGauge,
                 int activeSensor = 1) {
    sim::Unit unit = ThreeSensorUnit(1, firmware, kind);
    // Sensor indexes count from 0 while the comments and panels count from 1, so the default of 1
    // selects sensor 2. The state is completed before StartWith receives the unit.
    unit.state().settings.activeSensor = static_cast<std::uint8_t>(activeSensor);
    StartWith({unit});
    std::string error;
    ASSERT_TRUE(rudu::test::LoadProgramPanels(&error)) << error;
    ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_ReadCellInfo(), 0);
    SetTambletType(Cell.UnitKind);  // the sensor types the unit offers, as connecting does
    // These globals outlive a single test, so they are set here to a known state, whatever an
    // earlier test left in them.
    Cell.Status = STATUS_SETUP;
    Calibrating = 0;
    CheckingCalibration = 0;
    ViewingSensor = 0;
    DisplayPanel(caloptions);
    // Both logs are emptied last, so that popups and traffic of the setup do not enter the counts
    // that the tests check.
    hl::ClearPopupLog();
    sim_->log().clear();
  }
  void TearDown() override {
    // The panels go before the base class tears down its part, the reverse of the order in
    // StartRead.
    rudu::test::DiscardProgramPanels();
    ConfigServicesTest::TearDown();
  }
  // Load Mode with a file of sensor 2's calibration under the serial number OTHER-1.
  void LoadOtherSensorsFile() {
    const std::string path = stack_->home() + "/MorvaneSensorCals/other.cal";
    std::filesystem::create_directories(stack_->home() + "/MorvaneSensorCals");
    // The record is taken from Cell, so StartRead must have filled it before this helper runs. The
    // serial number differs from the sensor's own, which lets a test see whether the file's value
    // has reached Cell or the unit.
    ASSERT_EQ(WriteSensorCalibrationToFile(path.c_str(), Cell.Sensor[1].Calibration, "OTHER-1", 1),
              0);
    hl::Commit(caloptions, CALOPTIONSPANEL_LOAD);
    // The file choice is queued before the commit, because the callback asks for it while the
    // commit runs.
    hl::QueueFile(path);
    hl::Commit(cal, CALPANEL_LOADFROMFILE);
    // This is the other half of the rule that Activate stays dimmed until a file is loaded, and
    // the callers need the button enabled.
    ASSERT_FALSE(Dimmed(CALPANEL_ACTIVATE));
  }
  void Silence() {
    // The fault names no command, unlike the ones for 0xD9 and 0x70 further down, so it is not
    // tied to one request. It has to be added after StartRead, which needs a unit that answers.
    sim::Fault silent;
    silent.kind = sim::FaultKind::NoAnswer;
    silent.count = -1;
    sim_->addFault(silent);
  }
};

TEST_F(CalOptions, ViewOnAnUncalibratedSensorOnlySaysSo) {
  StartRead(7.03, sim::UnitKind::StrainGauge, 2);
  // The marker text shows that View leaves the calibration panel alone when there is nothing to
  // view, beyond merely keeping it hidden.
  SetCtrlVal(cal, CALPANEL_MESSAGE, "untouched");
  hl::Commit(caloptions, CALOPTIONSPANEL_VIEW);
  const auto popups = hl::PopupLog();
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_EQ(popups[0].title, "View Calibration");
  EXPECT_EQ(popups[0].text, "This sensor is not yet calibrated.");
  EXPECT_TRUE(Shown(caloptions));
  EXPECT_FALSE(Shown(cal));
  EXPECT_EQ(Message(), "untouched");
  EXPECT_EQ(ViewingSensor, 0);
}

TEST_F(CalOptions, ViewOfATwoPointCalibration) {
  StartRead(7.03);  // sensor 2: two-point extensometer in mm
  hl::Commit(caloptions, CALOPTIONSPANEL_VIEW);
  EXPECT_FALSE(Shown(caloptions));
  EXPECT_TRUE(Shown(cal));
  EXPECT_EQ(ViewingSensor, 1);
  EXPECT_EQ(Message(),
            "Viewing Cal Data. For Cal Check, click Calibration Check. Click OK when finished.");
  // The two points in use are enabled but are indicators, so the operator can read them and not
  // edit them. The points beyond the second and the mV/V fields stay dimmed.
  EXPECT_FALSE(Dimmed(CALPANEL_POINT1));
  EXPECT_FALSE(Dimmed(CALPANEL_POINT2));
  EXPECT_TRUE(Indicator(CALPANEL_POINT1));
  for (int control : {CALPANEL_MVV, CALPANEL_MASS, CALPANEL_POINT3, CALPANEL_POINT6})
    EXPECT_TRUE(Dimmed(control)) << control;
  EXPECT_DOUBLE_EQ(CtrlDouble(cal, CALPANEL_POINT2), 25.0);
  EXPECT_FALSE(Dimmed(CALPANEL_CHECK));
  EXPECT_FALSE(Dimmed(CALPANEL_CHECKVALUE));
  EXPECT_FALSE(Dimmed(CALPANEL_SAVETOFILE));
  EXPECT_TRUE(Indicator(CALPANEL_EXTNUNIT));
  EXPECT_TRUE(Dimmed(CALPANEL_READY));
  char date[32] = "";
  GetCtrlVal(cal, CALPANEL_CALDATE, date);
  EXPECT_STREQ(date, Cell.Sensor[1].Calibration.CalDateText);  // the stored date
  // The expected status depends on the sensor's setup level: level 2 gives 5 and any other level
  // gives 4.
  EXPECT_EQ(SetupCellStatus, Cell.Sensor[1].SetupLevel == 2 ? 5 : 4);
}

TEST_F(CalOptions, ViewOfAnLvdtSensorOffersNoCheck) {
  StartRead(7.03, sim::UnitKind::Lvdt, 0);  // sensor 1: six-point LVDT
  hl::Commit(caloptions, CALOPTIONSPANEL_VIEW);
  ASSERT_TRUE(Shown(cal));
  // The sensor does have a calibration, as its enabled points 1 and 6 show, so the check controls
  // are dimmed because of the kind of sensor and not for lack of data.
  EXPECT_TRUE(Dimmed(CALPANEL_CHECK));
  EXPECT_TRUE(Dimmed(CALPANEL_CHECKVALUE));
  EXPECT_TRUE(Dimmed(CALPANEL_SHUNTVALUE));
  for (int control : {CALPANEL_POINT1, CALPANEL_POINT6}) EXPECT_FALSE(Dimmed(control));
}

TEST_F(CalOptions, CalibrateAsksBeforeOverwritingAndCancelClosesThePanel) {
  StartRead(7.03);  // sensor 2 holds a calibration
  const CalibrationRecord stored = Cell.Sensor[1].Calibration;
  // Answer 0 declines the overwrite. The options panel must stay up, and the stored record must
  // match the earlier copy byte for byte.
  hl::QueueAnswer(0);
  hl::Commit(caloptions, CALOPTIONSPANEL_CALIBRATE);
  ASSERT_EQ(hl::PopupLog().size(), 1u);
  EXPECT_EQ(hl::PopupLog()[0].title, "Overwrite Calibration");
  EXPECT_TRUE(Shown(caloptions));
  EXPECT_FALSE(Shown(cal));
  EXPECT_EQ(std::memcmp(&Cell.Sensor[1].Calibration, &stored, sizeof stored), 0);

  // Declining left the options panel open, so the same button can be pressed again, this time with
  // the answer that accepts.
  hl::QueueAnswer(1);
  hl::Commit(caloptions, CALOPTIONSPANEL_CALIBRATE);
  EXPECT_FALSE(Shown(caloptions));
  EXPECT_TRUE(Shown(cal));
  EXPECT_EQ(ActiveCalSensor, 1);

  // The accepted run ended on the calibration panel, so the options panel is brought back by hand
  // before Cancel is tried.
  HidePanel(cal);
  DisplayPanel(caloptions);
  hl::Commit(caloptions, CALOPTIONSPANEL_CANCEL);
  EXPECT_FALSE(Shown(caloptions));
}

TEST_F(CalOptions, LoadModeBeforeAFileActivateIsDimmed) {
  StartRead(7.03);
  hl::Commit(caloptions, CALOPTIONSPANEL_LOAD);
  ASSERT_TRUE(Shown(cal));
  EXPECT_EQ(ActiveCalSensor, 1);
  // Visible and dimmed are checked apart: Load Mode shows the Activate button at once but enables
  // it only when a file has been read.
  EXPECT_EQ(CtrlAttr(cal, CALPANEL_ACTIVATE, ATTR_VISIBLE), 1);
  EXPECT_EQ(CtrlAttr(cal, CALPANEL_LOADFROMFILE, ATTR_VISIBLE), 1);
  EXPECT_TRUE(Dimmed(CALPANEL_ACTIVATE));
  EXPECT_EQ(Message(), "To Load Cal Data, click Load From File. Click OK if finished.");
}

TEST_F(CalOptions, CalibrationCheckStoresTheShuntReadingOfTheActiveSensor) {
  StartRead(7.03, sim::UnitKind::StrainGauge, 0);  // six-point load cell
  sim_->withUnit(1, [](sim::Unit& u) { u.state().sensors[0].model.shuntLoad = 250; });
  hl::Commit(caloptions, CALOPTIONSPANEL_VIEW);
  hl::Commit(cal, CALPANEL_CHECK);
  EXPECT_EQ(Message(), "Calibration check finished.");
  const CalibrationRecord& c = Cell.Sensor[0].Calibration;
  EXPECT_NE(c.CheckShuntCounts, 0);
  // This repeats the choice of segment on its own. The first segment whose upper point lies above
  // the reading wins, and a reading at or past Points[4] falls to the last one, 4. With counts 0,
  // 1000, 2000, 3000 and so on, a reading of 2500 fails against 1000 and 2000, passes against 3000
  // and gives segment 2.
  int segment = 4;
  for (int k = 0; k < 4; k++) {
    if (c.CheckShuntCounts < c.Points[k + 1].Counts) {
      segment = k;
      break;
    }
  }
  // Each segment keeps its slope and intercept in its lower point, so the segment number indexes
  // Points directly.
  EXPECT_DOUBLE_EQ(c.CheckShuntValue,
                   c.Points[segment].Slope * c.CheckShuntCounts + c.Points[segment].Intercept);
  EXPECT_DOUBLE_EQ(CtrlDouble(cal, CALPANEL_CHECKVALUE), c.CheckShuntValue);
  EXPECT_EQ(CtrlAttr(cal, CALPANEL_CHECKVALUE, ATTR_PRECISION), CalDigits);
  EXPECT_FALSE(Dimmed(CALPANEL_CHECK));
  EXPECT_EQ(CheckingCalibration, 0);
  // The check closes the shunt in the unit to take its reading and must leave it open again, or
  // later readings would include it.
  EXPECT_FALSE(UnitState(1).shuntClosed);
  EXPECT_TRUE(hl::PopupLog().empty());
}

TEST_F(CalOptions, AFailedCheckStoresNothing) {
  StartRead(7.03, sim::UnitKind::StrainGauge, 0);
  hl::Commit(caloptions, CALOPTIONSPANEL_VIEW);
  // Known values are planted after View and before the failure, so that both a cleared and an
  // overwritten result would show.
  Cell.Sensor[0].Calibration.CheckShuntCounts = 1234;
  Cell.Sensor[0].Calibration.CheckShuntValue = 5.5;
  Silence();
  hl::Commit(cal, CALPANEL_CHECK);
  EXPECT_EQ(Message(), "Could not read shunt value. Cancel calibration or try again.");
  EXPECT_EQ(Cell.Sensor[0].Calibration.CheckShuntCounts, 1234);
  EXPECT_EQ(Cell.Sensor[0].Calibration.CheckShuntValue, 5.5);
  // After a failure the button is enabled and the checking flag is down, so the operator can try
  // again as the message suggests.
  EXPECT_FALSE(Dimmed(CALPANEL_CHECK));
  EXPECT_EQ(CheckingCalibration, 0);
}

// The active sensor's calibration is saved to a file, the unit loses it, and Activate Cal puts
// it back from the file.
TEST_F(CalOptions, ActivateCalWritesAFileTheUnitsCalibrationWasSavedTo) {
  StartRead(7.03);
  // The unit's own calibration and Cell's copy are both kept, because the test later compares each
  // side with its own earlier state.
  const sim::SensorCalibration original = UnitState(1).sensors[1].calibration;
  const CalibrationRecord stored = Cell.Sensor[1].Calibration;
  const std::string path = stack_->home() + "/MorvaneSensorCals/sensor2.cal";

  hl::Commit(caloptions, CALOPTIONSPANEL_VIEW);
  hl::QueueFile(path);
  hl::Commit(cal, CALPANEL_SAVETOFILE);
  ASSERT_EQ(Message(), "Calibration is saved.");
  ASSERT_TRUE(std::filesystem::exists(path));
  hl::Commit(cal, CALPANEL_OK);
  // What the file holds is what goes back: the configuration read brings no point counts into
  // Cell, so the file has none either.
  CalibrationRecord saved{};
  // The buffer takes its size from the record's serial field, so it follows any change of that
  // field.
  char savedSerial[sizeof(SensorRecord::SerialText)] = "";
  int savedNumber = 0;
  ASSERT_EQ(ReadSensorCalibrationFromFile(path.c_str(), saved, savedSerial, &savedNumber), 0);

  // The calibration is wiped in the unit and then read again, so Cell loses it too. Without this,
  // the comparisons at the end could pass on data that had never left the unit.
  sim_->withUnit(1, [](sim::Unit& u) { u.state().sensors[1].calibration = {}; });
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_ReadCellInfo(), 0);
  ASSERT_EQ(Cell.Sensor[1].Calibration.CalType, CAL_NONE);
  Cell.Status = STATUS_SETUP;

  DisplayPanel(caloptions);
  hl::Commit(caloptions, CALOPTIONSPANEL_LOAD);
  hl::QueueFile(path);
  hl::Commit(cal, CALPANEL_LOADFROMFILE);
  ASSERT_FALSE(Dimmed(CALPANEL_ACTIVATE)) << Message();
  // The log is cleared here so that the loop below reports only popups raised by Activate, each
  // with its title and text.
  hl::ClearPopupLog();
  hl::Commit(cal, CALPANEL_ACTIVATE);

  EXPECT_EQ(Message(), "Calibration loaded to Morvane. Calibration Check is recommended.");
  EXPECT_EQ(Calibrating, 0);
  for (const auto& p : hl::PopupLog()) ADD_FAILURE() << p.title << ": " << p.text;
  const sim::SensorCalibration now = UnitState(1).sensors[1].calibration;
  EXPECT_EQ(now.calType, original.calType);
  EXPECT_EQ(now.calUnit, original.calUnit);
  EXPECT_EQ(now.ratedLoad, original.ratedLoad);
  // The unit's serial text is a fixed array that need not end in a null, so an explicit length of
  // 8 is used, which is the length of EX000042.
  EXPECT_EQ(std::string(now.serialText.data(), 8), std::string(original.serialText.data(), 8));
  // The unit keeps floats, and the values travel as packed decimals: equal to a float's
  // precision.
  const auto near = [](double expected) {
    // The tolerance is relative with a small floor: an expected 25 allows about 2.5e-4, while an
    // expected 0 still allows 1e-9 instead of demanding an exact match.
    return testing::FloatNear(expected, 1e-5 * std::abs(expected) + 1e-9);
  };
  // Counts are compared with the file and not with the original, since the file is the source of
  // what was sent. They are integers, so the match is exact.
  EXPECT_EQ(now.points[1].counts, saved.Points[1].Counts);
  for (int p = 0; p < 2; p++) {
    EXPECT_THAT(now.points[p].mass, near(saved.Points[p].Mass)) << p;
    EXPECT_THAT(now.points[p].mass, near(original.points[p].mass)) << p;
  }
  // Two points form a single segment, so only point 0 carries a slope and an intercept to compare.
  EXPECT_THAT(now.points[0].slope, near(saved.Points[0].Slope));
  EXPECT_THAT(now.points[0].slope, near(original.points[0].slope));
  EXPECT_THAT(now.points[0].intercept, near(saved.Points[0].Intercept));
  EXPECT_THAT(now.points[0].intercept, near(original.points[0].intercept));
  EXPECT_THAT(now.shuntValue, near(saved.ShuntValue));
  // Activate puts the unit in calibration mode to write to it, and a finished run must have taken
  // it out again.
  EXPECT_EQ(UnitState(1).calibrationMode, 0);
  // Read back into Cell.
  EXPECT_EQ(Cell.Sensor[1].Calibration.CalType, stored.CalType);
  EXPECT_EQ(Cell.Sensor[1].Calibration.RatedLoad, stored.RatedLoad);
  EXPECT_EQ(std::string(Cell.Sensor[1].SerialText), "EX000042");
  EXPECT_EQ(Cell.Sensor[1].Setup.Digits, CalDigits);
}

TEST_F(CalOptions, ActivateCalWithTheUnitSilentEndsTheCalibration) {
  StartRead(7.03);
  // A failed ASSERT inside a helper returns only from that helper. This wrapper ends the test as
  // well, so it does not go on without a loaded file.
  ASSERT_NO_FATAL_FAILURE(LoadOtherSensorsFile());
  const std::string serialBefore = Cell.Sensor[1].SerialText;

  // The unit goes silent only once the file is loaded, so the first thing to fail is the request
  // for calibration mode, as the popup text confirms.
  Silence();
  hl::Commit(cal, CALPANEL_ACTIVATE);
  EXPECT_EQ(Message(), "Unable to send data. Check connections and try again.");
  EXPECT_EQ(Calibrating, 0);
  EXPECT_FALSE(Dimmed(CALPANEL_ACTIVATE));
  EXPECT_EQ(std::string(Cell.Sensor[1].SerialText), serialBefore);
  const auto popups = hl::PopupLog();
  // The number of popups is left open here. Only the last one is checked, and back() needs a list
  // that is not empty.
  ASSERT_FALSE(popups.empty());
  EXPECT_EQ(popups.back().text,
            "Unable to set the unit in calibration mode.\nPlease check all connections and try "
            "again.");
}

// The unit does not confirm storing the calibration: the calibration is cancelled in the unit
// and Cell keeps the sensor's serial number and calibration.
TEST_F(CalOptions, AnUnconfirmedSaveOfActivateCalCancelsAndKeepsCell) {
  StartRead(7.03);
  ASSERT_NO_FATAL_FAILURE(LoadOtherSensorsFile());
  // The whole sensor record is copied because the serial number lies outside the calibration
  // record, and both must survive the failed save.
  const SensorRecord before = Cell.Sensor[1];
  hl::ClearPopupLog();
  // With the traffic log emptied here, a cancel request found later can only come from this
  // activation.
  sim_->log().clear();

  sim::Fault saveLost;
  saveLost.kind = sim::FaultKind::NoAnswer;
  // Only the request that stores the calibration goes unanswered. The steps before it succeed, so
  // the unit is already in calibration mode when the failure comes and has to be told to cancel.
  saveLost.command = 0xD9;
  sim_->addFault(saveLost);
  hl::Commit(cal, CALPANEL_ACTIVATE);

  EXPECT_EQ(Message(), "Unable to save calibration. Check connections and try again.");
  EXPECT_EQ(Calibrating, 0);
  EXPECT_FALSE(Dimmed(CALPANEL_ACTIVATE));
  EXPECT_EQ(std::string(Cell.Sensor[1].SerialText), std::string(before.SerialText));
  EXPECT_EQ(
      std::memcmp(&Cell.Sensor[1].Calibration, &before.Calibration, sizeof(CalibrationRecord)), 0);
  const auto popups = hl::PopupLog();
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_EQ(popups[0].text,
            "The unit did not respond.  Please check all connections and try again.");
  bool cancelled = false;
  // The command is the third byte of a request, so shorter entries are skipped before it is read.
  // One received 0xD8 is enough, and the or keeps that hit through the rest of the log.
  for (const auto& e : sim_->log().snapshot())
    cancelled |=
        e.direction == sim::Direction::Received && e.bytes.size() > 2 && e.bytes[2] == 0xD8;
  EXPECT_TRUE(cancelled);
}

// The unit takes the calibration but the configuration read after it fails: the popup says so,
// and the serial number of the file has reached Cell with the stored calibration.
TEST_F(CalOptions, AFailedReadAfterActivateCalShowsThePopup) {
  StartRead(7.03);
  ASSERT_NO_FATAL_FAILURE(LoadOtherSensorsFile());
  hl::ClearPopupLog();

  // The configuration read starts with the version request (0x70), which nothing in Activate
  // Cal sends before it; the link sends each request twice before it gives up.
  sim::Fault versionLost;
  versionLost.kind = sim::FaultKind::NoAnswer;
  versionLost.command = 0x70;
  // Two lost answers use up both sendings of the request, so the link gives up and the fault is
  // spent.
  versionLost.count = 2;
  sim_->addFault(versionLost);
  hl::Commit(cal, CALPANEL_ACTIVATE);

  // A spent fault leaves the list. An empty list therefore shows that the read after the
  // activation was really tried, and that the popup below comes from its failure.
  EXPECT_TRUE(sim_->faults().empty()) << "the version request was never sent";
  const auto popups = hl::PopupLog();
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_EQ(popups[0].title, "Communications");
  EXPECT_EQ(popups[0].text,
            "The unit is not responding.  Please check all connections and try again.");
  // The message still reports success, because the unit had stored the calibration before the read
  // failed. The popup alone tells of the failed read.
  EXPECT_EQ(Message(), "Calibration loaded to Morvane. Calibration Check is recommended.");
  EXPECT_EQ(Calibrating, 0);
  EXPECT_EQ(std::string(Cell.Sensor[1].SerialText), "OTHER-1");
  // The unit is checked as well as Cell, to show that the file's serial number was stored there.
  // The length 7 is that of OTHER-1 and leaves out the rest of the array.
  EXPECT_EQ(std::string(UnitState(1).sensors[1].calibration.serialText.data(), 7), "OTHER-1");
}

}  // namespace
}  // namespace config_test
