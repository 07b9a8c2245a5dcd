// The calibration transfer services against simulated units of every firmware: the header's
// forms and order as the unit's packet log shows them, the points, saving, the refusals, and the
// board and analog-output calibration services.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/Headless.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "services/CalibrationTransfer.h"
#include "services/ReadConfiguration.h"
#include "tests/services_config/ConfigFixture.h"
#include "tests/support/ServiceWaits.h"

namespace config_test {
namespace {

using Strings = std::vector<std::string>;

// Base fixture of every test here. The services work on the program's globals (Cell, CalSensor,
// ActiveCalSensor), which outlive a single test, so StartRead sets them anew; a test then changes
// just the fields it is about, and must do so after StartRead or its changes are overwritten.
class CalTransfer : public ConfigServicesTest {
 protected:
  // A unit read into Cell, then a two-point calibration of load sensor 1 prepared in CalSensor.
  void StartRead(double firmware, sim::UnitKind kind = sim::UnitKind::StrainGauge) {
    StartWith({ThreeSensorUnit(1, firmware, kind)});
    ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_ReadCellInfo(), 0);
    // As connecting does: no calibration mode is left over (an earlier test's header may have
    // left the program expecting one).
    ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_CancelCalibration(), 0);
    Cell.Setup.ActiveSensor = 0;
    ActiveCalSensor = 0;
    // Both forms of the serial number are filled because the firmware decides which one the header
    // sends: the number below 7.005, the text from there on.
    Cell.Sensor[0].SerialNumber = 77001;
    std::strcpy(Cell.Sensor[0].SerialText, "SN-77001");
    // Comes before the assignments below, which lay the test's values over a freshly initialised
    // record.
    InitCalData(CalSensor);
    CalSensor.SensorType = kind == sim::UnitKind::Lvdt ? SENSOR_LVDT : SENSOR_LOAD;
    CalSensor.CalType = CAL_TWO_POINT;
    CalSensor.NumCalPoints = 2;
    CalSensor.CalMonth = 3;
    CalSensor.CalDay = 7;
    CalSensor.CalYear = 2009;
    std::strcpy(CalSensor.CalDateText, "03/07/09");
    CalSensor.CalUnit = UNIT_KG;
    CalSensor.RatedLoad = 250;
    CalSensor.LVDTGain = 4;
    // Slope, intercept, counts and mass of the first point. The line fits both points: 100 kg over
    // 501000 - 1000 counts gives 0.0002, and 0.0002 * 1000 - 0.2 is 0. Two points make one line,
    // so the second entry's slope and intercept stay 0.
    CalSensor.Points[0] = {0.0002, -0.2, 1000, 0.0, 0.0};
    CalSensor.Points[1] = {0.0, 0.0, 501000, 100.0, 0.0};
    // Cleared last, so that the packets of the read and of the cancel above do not show up in the
    // request lists the tests compare.
    sim_->log().clear();
    rudu::headless::ClearPopupLog();
  }
};

// The requests are command codes in hex in the order sent. A selector other than 0 follows after a
// dot: "C3.2" is code C3 with selector 2, plain "C3" has selector 0.
struct HeaderCase {
  const char* name;
  double firmware;
  sim::UnitKind kind;
  Strings requests;
};
// GoogleTest finds this overload by argument type and prints the case name in failure messages;
// without it the struct would appear as raw bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) {
  *os << c.name;
}

// WithParamInterface instead of TestWithParam, because the fixture already brings in the
// GoogleTest base class and must not inherit it twice.
class CalibrationHeader : public CalTransfer, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(CalibrationHeader, GoesOutInTheFirmwaresFormAndOrder) {
  const HeaderCase& c = GetParam();
  StartRead(c.firmware, c.kind);
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_SendCalibrationInfo(), 0);
  EXPECT_EQ(Requests(*sim_, 1), c.requests);
  EXPECT_TRUE(PopupTitles().empty());

  // A snapshot taken after the header. The header's values sit in pendingCalibration; a sensor's
  // own calibration changes only on saving, as the two-point test below shows.
  const sim::UnitState u = UnitState(1);
  EXPECT_EQ(u.calibrationMode, 0xC2);  // two-point
  EXPECT_EQ(u.settings.activeSensor, 0);
  const sim::SensorCalibration& p = u.pendingCalibration;
  EXPECT_EQ(p.calUnit, UNIT_KG);
  EXPECT_EQ(p.month, 3);
  EXPECT_EQ(p.day, 7);
  EXPECT_EQ(p.year, 2009);
  EXPECT_EQ(p.ratedLoad, 250.0f);
  // The limit lies between the versions 7.00 and 7.01, so the comparison does not depend on how
  // exactly a double holds either of them.
  if (c.firmware < 7.005) {
    EXPECT_EQ(p.serialNumber, 77001u);
  } else {
    // The length is given explicitly, so the comparison does not rely on a terminator: "SN-77001"
    // is exactly 8 characters, two packets of four.
    EXPECT_EQ(std::string(p.serialText.data(), 8), "SN-77001");
  }
  // Below 6.005 the identity packet carries the bare number, so there is no sensor type to check
  // in the unit.
  if (c.firmware >= 6.005) {
    EXPECT_EQ(p.sensorType, CalSensor.SensorType);
  }
  if (c.kind == sim::UnitKind::Lvdt) {
    EXPECT_EQ(p.lvdtGain, 4);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Firmware, CalibrationHeader,
    ::testing::Values(
        HeaderCase{
            "Fw540", 5.40, sim::UnitKind::StrainGauge, {"C1", "33", "DB", "C5", "C9", "C3", "C7"}},
        HeaderCase{
            "Fw601", 6.01, sim::UnitKind::StrainGauge, {"C1", "33", "DB", "C5", "C9", "C3", "C7"}},
        HeaderCase{
            "Fw700", 7.00, sim::UnitKind::StrainGauge, {"C1", "33", "DB", "C5", "C9", "C3", "C7"}},
        HeaderCase{"Fw701",
                   7.01,
                   sim::UnitKind::StrainGauge,
                   {"C1", "33", "DB", "C5", "C9", "C3.2", "C3", "C3.1", "C7"}},
        HeaderCase{"Fw703Lvdt",
                   7.03,
                   sim::UnitKind::Lvdt,
                   {"C1", "33", "DB", "C5", "C9", "C3.2", "C3", "C3.1", "C7", "DF"}},
        HeaderCase{"Fw601Lvdt",
                   6.01,
                   sim::UnitKind::Lvdt,
                   {"C1", "33", "DB", "C5", "C9", "C3.3", "C7", "DF"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The identity packets byte for byte: below 6.005 the bare number, then the number with the
// sensor type as selector; the LVDT gain in byte 4.
TEST_F(CalTransfer, IdentityAndGainPacketsByteForByte) {
  // In the packets below, byte 1 is the unit's address, byte 2 the command code, byte 3 the
  // selector and bytes 4 to 7 the data.
  StartRead(5.40);
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_SendCalibrationInfo(), 0);
  // 77001 = 0x00012CC9, high byte first.
  EXPECT_EQ(RequestsWithCode(*sim_, 1, 0xC3),
            (std::vector<std::vector<std::uint8_t>>{{0x0A, 1, 0xC3, 0, 0x00, 0x01, 0x2C, 0xC9}}));
  // The first unit's stack goes before StartRead sets up the second, so one test can compare two
  // firmwares.
  stack_.reset();

  StartRead(6.01, sim::UnitKind::Lvdt);
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_SendCalibrationInfo(), 0);
  EXPECT_EQ(RequestsWithCode(*sim_, 1, 0xC3),
            (std::vector<std::vector<std::uint8_t>>{{0x0A, 1, 0xC3, 3, 0x00, 0x01, 0x2C, 0xC9}}));
  EXPECT_EQ(RequestsWithCode(*sim_, 1, 0xDF),
            (std::vector<std::vector<std::uint8_t>>{{0x0A, 1, 0xDF, 0, 4, 0, 0, 0}}));
}

// Values the command functions will not send are the entry's fault: the popup names the value,
// never the line; a unit already put into calibration mode is taken out of it.
TEST_F(CalTransfer, CalibrationTypeFiveIsNamedAndNothingIsSent) {
  StartRead(7.03);
  // The type is checked before the first packet. The unit never enters calibration mode, which is
  // why no cancel (D8) is expected either.
  CalSensor.CalType = 5;
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SendCalibrationInfo(), -2);
  EXPECT_TRUE(Requests(*sim_, 1).empty());
  EXPECT_EQ(PopupTitles(), (Strings{"Calibration: The calibration type is not valid.\n"
                                    "Please choose another calibration type."}));
  EXPECT_EQ(UnitState(1).calibrationMode, 0);
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_UnitInCalibrationMode(), 0);
}

TEST_F(CalTransfer, AnUnknownCalibrationUnitIsNamedAndTheCalibrationModeCancelled) {
  StartRead(7.03);
  // The type is valid, so C1 has already put the unit into calibration mode when the bad unit is
  // found. The header stops where C9 would follow C5, and D8 takes the unit out again.
  CalSensor.CalUnit = UNIT_PERCENT;
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SendCalibrationInfo(), -2);
  EXPECT_EQ(Requests(*sim_, 1), (Strings{"C1", "33", "DB", "C5", "D8"}));
  EXPECT_EQ(PopupTitles(), (Strings{"Calibration: The calibration unit is not valid for this "
                                    "sensor.\nPlease choose another unit."}));
  EXPECT_EQ(UnitState(1).calibrationMode, 0);
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_UnitInCalibrationMode(), 0);
  EXPECT_EQ(CalSensor.CalType, CAL_TWO_POINT);  // kept for another try
}

TEST_F(CalTransfer, AnUnconfirmedHeaderStepStopsWithTheAcknowledgePopup) {
  StartRead(7.03);
  SetDataTimerEnabled(false);  // the unit answers, nothing takes the reply
  // The check on jumped() below proves that the service was really waiting for a confirmation, so
  // the -2 comes from that wait and not from an early refusal.
  rudu::test::ServiceWaitWatcher watcher(rudu::test::AfterWaits(50), 4090);
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SendCalibrationInfo(), -2);
  EXPECT_TRUE(watcher.jumped());
  // The unit answered the calibration type on the line: it is in calibration mode, so the
  // header cancels it; that cancel goes unconfirmed as well.
  EXPECT_EQ(Requests(*sim_, 1), (Strings{"C1", "D8"}));
  EXPECT_EQ(UnitState(1).calibrationMode, 0);
  // The two sides disagree here: the unit obeyed the cancel and is at 0, but the program never saw
  // the confirmation and still counts the unit as in calibration mode. StartRead's cancel clears
  // up such a leftover.
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_UnitInCalibrationMode(), 1);
  // One popup for two unconfirmed steps: the failed cancel adds none of its own. rfind with
  // position 0 tests how the text begins.
  ASSERT_EQ(rudu::headless::PopupLog().size(), 1u);
  EXPECT_EQ(rudu::headless::PopupLog()[0].text.rfind("The unit did not respond", 0), 0u);
}

// A step after the first that the unit does not answer: the unit leaves calibration mode before
// the one popup of the failure comes up.
struct FailingStep {
  const char* name;
  const char* fault;
  Strings requests;
};
void PrintTo(const FailingStep& c, std::ostream* os) {
  *os << c.name;
}

class HeaderFailingAfterItsFirstStep : public CalTransfer,
                                       public ::testing::WithParamInterface<FailingStep> {};

TEST_P(HeaderFailingAfterItsFirstStep, LeavesTheUnitOutOfCalibrationMode) {
  const FailingStep& c = GetParam();
  StartRead(7.03);
  // The fault silences one command only. The D8 that follows is still answered, so unit and
  // program agree on mode 0 afterwards.
  sim_->addFault(sim::Fault::parse(c.fault));
  // A unit that stays silent gives -507; an answer that does not confirm the step gives -2, as in
  // the tests before and after this one.
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SendCalibrationInfo(), -507);
  sim_->clearFaults();
  EXPECT_EQ(Requests(*sim_, 1), c.requests);
  EXPECT_EQ(UnitState(1).calibrationMode, 0);
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_UnitInCalibrationMode(), 0);
  EXPECT_EQ(PopupTitles(), (Strings{"Communications: The unit is not responding.  Please check "
                                    "all connections and try again."}));
}

// The silent request is listed twice because it is sent once more before the header gives up. With
// sel=1 the fault hits C3.1 alone, so C3.2 and C3 go through first.
INSTANTIATE_TEST_SUITE_P(
    Steps, HeaderFailingAfterItsFirstStep,
    ::testing::Values(
        FailingStep{"ActiveSensor", "no-answer,cmd=0x33,always", {"C1", "33", "33", "D8"}},
        FailingStep{"SecondSerialHalf",
                    "no-answer,cmd=0xC3,sel=1,always",
                    {"C1", "33", "DB", "C5", "C9", "C3.2", "C3", "C3.1", "C3.1", "D8"}},
        FailingStep{"RatedLoad",
                    "no-answer,cmd=0xC7,always",
                    {"C1", "33", "DB", "C5", "C9", "C3.2", "C3", "C3.1", "C7", "C7", "D8"}}),
    [](const auto& info) { return std::string(info.param.name); });

// From 7.005 the serial text goes in two packets, each with its own confirmation: a unit that
// refuses the second half (an error report, which ends the line's wait like any reply) fails
// the header.
TEST_F(CalTransfer, TheSecondSerialHalfNeedsItsOwnConfirmation) {
  StartRead(7.03);
  sim_->addFault(sim::Fault::parse("error:3,cmd=0xC3,sel=1"));
  rudu::test::ServiceWaitWatcher watcher(rudu::test::AfterWaits(50), 4090);
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SendCalibrationInfo(), -2);
  EXPECT_TRUE(watcher.jumped());
  // C3.1 appears once here, unlike in the silent case above: the error report counts as an answer
  // on the line, so nothing is repeated.
  EXPECT_EQ(Requests(*sim_, 1),
            (Strings{"C1", "33", "DB", "C5", "C9", "C3.2", "C3", "C3.1", "D8"}));
  EXPECT_EQ(UnitState(1).calibrationMode, 0);
  ASSERT_EQ(rudu::headless::PopupLog().size(), 1u);
  EXPECT_EQ(rudu::headless::PopupLog()[0].text.rfind("The unit did not respond", 0), 0u);
}

// A whole two-point calibration: header, points, line, save; the unit and Cell hold it after.
TEST_F(CalTransfer, TwoPointCalibrationIsStoredInTheUnitAndInCell) {
  StartRead(7.03);
  // Starts at 0 so that the rise to 1 on saving can be seen.
  Cell.Sensor[0].SetupLevel = 0;
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_SendCalibrationInfo(), 0);
  for (int p = 0; p < 2; p++) {
    ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_SendCalibrationCounts(p), 0);
    ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_SendCalibrationMass(p), 0);
  }
  // Index 0 is the only segment, since two points span one line.
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_SendCalibrationSlope(0), 0);
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_SendCalibrationIntercept(0), 0);
  // Copied before saving, because SaveCalibration resets CalSensor and would leave nothing to
  // compare Cell with.
  const CalibrationRecord sent = CalSensor;
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_SaveCalibration(), 0);

  const sim::UnitState u = UnitState(1);
  EXPECT_EQ(u.calibrationMode, 0);
  const sim::SensorCalibration& c = u.sensors[0].calibration;
  EXPECT_EQ(c.calType, sim::kCalTwoPoint);
  EXPECT_EQ(c.points[0].counts, 1000);
  EXPECT_EQ(c.points[1].counts, 501000);
  EXPECT_EQ(c.points[1].mass, 100.0f);
  // The expected value goes through the same wire rounding as the sent one; comparing with 0.0002
  // directly could fail on the lost digits.
  EXPECT_FLOAT_EQ(c.points[0].slope, static_cast<float>(OnWire(0.0002f)));  // six BCD digits
  EXPECT_FLOAT_EQ(c.points[0].intercept, static_cast<float>(OnWire(-0.2f)));

  // Compares the whole record at once, so fields not checked one by one above are covered too.
  EXPECT_EQ(std::memcmp(&Cell.Sensor[0].Calibration, &sent, sizeof sent), 0);
  EXPECT_EQ(Cell.Sensor[0].SetupLevel, 1);
  EXPECT_EQ(Cell.Setup.ActiveSensor, 0);
  EXPECT_EQ(CalSensor.CalType, CAL_NONE);  // reset for the next calibration
  EXPECT_EQ(CalSensor.CalYear, 2004);
  EXPECT_TRUE(PopupTitles().empty());
}

TEST_F(CalTransfer, SavingKeepsASetupLevelOfTwoAndMakesTheSensorActive) {
  StartRead(7.03);
  // The calibrated sensor is moved to index 2 on both sides, so a service that wrongly used index
  // 0 would show.
  ActiveCalSensor = 2;
  Cell.Setup.ActiveSensor = 2;
  Cell.Sensor[2].SetupLevel = 2;
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_SendCalibrationInfo(), 0);
  Cell.Setup.ActiveSensor = 1;  // as if the user had looked at another sensor meanwhile
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_SaveCalibration(), 0);
  EXPECT_EQ(Cell.Sensor[2].SetupLevel, 2);
  // Saving goes by ActiveCalSensor, not by the sensor on view: the record lands in sensor 2, which
  // becomes active again. The setup level is raised from 0 to 1 in the earlier test but not
  // lowered from 2 here.
  EXPECT_EQ(Cell.Setup.ActiveSensor, 2);
  EXPECT_EQ(Cell.Sensor[2].Calibration.CalType, CAL_TWO_POINT);
}

TEST_F(CalTransfer, OneMvvAndShuntValuesReachTheUnit) {
  StartRead(7.03);
  // Set before the header goes out, because the header's first packet carries the calibration
  // type.
  CalSensor.CalType = CAL_SHUNT;
  CalSensor.Points[0].MVV = 2.0;
  CalSensor.ShuntValue = 512.5;
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_SendCalibrationInfo(), 0);
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_SendCalibrationMVV(), 0);
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_SendCalibrationShuntVal(), 0);
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_CloseShuntSwitch(), 0);
  EXPECT_TRUE(UnitState(1).shuntClosed);
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_OpenShuntSwitch(), 0);
  EXPECT_FALSE(UnitState(1).shuntClosed);
  // Read from the pending values, as this test never saves. 2.0 and 512.5 are exact in binary and
  // short in decimal, so they can be compared for equality.
  const sim::SensorCalibration p = UnitState(1).pendingCalibration;
  EXPECT_EQ(p.mvv, 2.0f);
  EXPECT_EQ(p.shuntValue, 512.5f);
  // One command does both: data byte 4 is 1 to close the switch and 0 to open it.
  EXPECT_EQ(RequestsWithCode(*sim_, 1, 0x61),
            (std::vector<std::vector<std::uint8_t>>{{0x0A, 1, 0x61, 0, 1, 0, 0, 0},
                                                    {0x0A, 1, 0x61, 0, 0, 0, 0, 0}}));
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_CancelCalibration(), 0);
  EXPECT_EQ(UnitState(1).calibrationMode, 0);
}

TEST_F(CalTransfer, PointAndSegmentIndicesOutOfRangeAreRefusedWithoutSending) {
  StartRead(7.03);
  // Points run from 0 to 5 and segments from 0 to 4, so 6 and 5 are the first indices past the
  // end. Each refusal brings its own popup, five in all.
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SendCalibrationCounts(6), -2);
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SendCalibrationCounts(-1), -2);
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SendCalibrationMass(6), -2);
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SendCalibrationSlope(5), -2);
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SendCalibrationIntercept(-1), -2);
  EXPECT_TRUE(Requests(*sim_, 1).empty());
  EXPECT_EQ(PopupTitles().size(), 5u);

  // One past the last of the unit's three sensors (0 to 2); header and save both refuse it before
  // sending.
  ActiveCalSensor = 3;
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SendCalibrationInfo(), -2);
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SaveCalibration(), -2);
  EXPECT_TRUE(Requests(*sim_, 1).empty());
}

TEST_F(CalTransfer, SixPointSegmentsTravelWithTheirIndexAsSelector) {
  StartRead(7.03);
  CalSensor.CalType = CAL_SIX_POINT;
  // Every point gets its own values, so a mixed-up index shows: point 5 has 1000 + 20000 * 5 =
  // 101000 counts, segment 4 has slope 4.5 and intercept -5. Slope and intercept of point 5 are
  // filled but not sent, as six points make five segments.
  for (int p = 0; p < 6; p++) {
    CalSensor.Points[p].Counts = 1000 + 20000 * p;
    CalSensor.Points[p].Mass = 10.0 * p;
    CalSensor.Points[p].Slope = 0.5 + p;
    CalSensor.Points[p].Intercept = -1.0 - p;
  }
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_SendCalibrationInfo(), 0);
  sim_->log().clear();
  for (int p = 0; p < 6; p++) ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_SendCalibrationCounts(p), 0);
  for (int k = 0; k < 5; k++) {
    ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_SendCalibrationSlope(k), 0);
    ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_SendCalibrationIntercept(k), 0);
  }
  EXPECT_EQ(Requests(*sim_, 1),
            (Strings{"D1", "D1.1", "D1.2", "D1.3", "D1.4", "D1.5", "CD", "CF", "CD.1", "CF.1",
                     "CD.2", "CF.2", "CD.3", "CF.3", "CD.4", "CF.4"}));
  const sim::SensorCalibration p = UnitState(1).pendingCalibration;
  EXPECT_EQ(p.points[5].counts, 101000);
  EXPECT_EQ(p.points[4].slope, 4.5f);
  EXPECT_EQ(p.points[4].intercept, -5.0f);
}

TEST_F(CalTransfer, SavingALoadedCalibrationNeedsFirmware601) {
  StartRead(5.40);
  // Differs from the two-point type in CalSensor, so a copy in either direction would be noticed.
  Cell.Sensor[0].Calibration.CalType = CAL_SIX_POINT;
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SaveLoadedCalibration(), -2);
  EXPECT_TRUE(Requests(*sim_, 1).empty());
  EXPECT_EQ(Cell.Sensor[0].Calibration.CalType, CAL_SIX_POINT);  // nothing copied
  EXPECT_EQ(CalSensor.CalType, CAL_TWO_POINT);
  stack_.reset();

  StartRead(6.01);
  // The header gives the unit a pending calibration, which the save then stores; the log is
  // cleared after it so that only the save's own request remains.
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_SendCalibrationInfo(), 0);
  sim_->log().clear();
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_SaveLoadedCalibration(), 0);
  EXPECT_EQ(Requests(*sim_, 1), (Strings{"D9.1"}));
  EXPECT_EQ(Cell.Sensor[0].Calibration.CalType, CAL_TWO_POINT);
  EXPECT_EQ(UnitState(1).sensors[0].calibration.calType, sim::kCalTwoPoint);
}

struct BoardCase {
  const char* name;
  double firmware;
  Strings requests;
};
void PrintTo(const BoardCase& c, std::ostream* os) {
  *os << c.name;
}

class BoardCalibrationServices : public CalTransfer,
                                 public ::testing::WithParamInterface<BoardCase> {};

TEST_P(BoardCalibrationServices, RunTheBoardCalibrationAndReadTheRegistersBack) {
  const BoardCase& c = GetParam();
  StartRead(c.firmware);
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_BoardCalStart(), 0);
  EXPECT_EQ(Cell.FullScaleMVV, 0.0);  // board fields reset
  EXPECT_EQ(Cell.GainRegisters[0], 0);
  // Entered only after BoardCalStart, which resets board fields in Cell; a full scale set earlier
  // would be lost.
  Cell.AnalogGain = 1;
  Cell.UnitSampleRate = 30;
  Cell.FullScaleMVV = 2.5;
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_BoardCalSetAnalogGain(), 0);
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_BoardCalSetSampleRate(), 0);
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_BoardCalOffset(), 0);
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_BoardCalGain(), 0);
  EXPECT_EQ(Requests(*sim_, 1), c.requests);

  const sim::UnitState u = UnitState(1);
  EXPECT_EQ(u.board.analogGain, 1);
  EXPECT_EQ(u.board.sampleRate, 30);
  // No call above is named for the full scale, yet the unit holds it: it travels within one of the
  // other steps.
  EXPECT_EQ(u.board.fullScaleMvv, 2.5f);
  // The unit has left board calibration mode without a separate call to end it.
  EXPECT_FALSE(u.boardCalibrationMode);
  // Only agreement with the unit is checked; the register values themselves are the simulator's.
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(Cell.GainRegisters[i], u.board.gainRegisters[i]) << i;
    EXPECT_EQ(Cell.OffsetRegisters[i], u.board.offsetRegisters[i]) << i;
  }
}

// The two firmwares differ in one packet: 7.03 gets a DB right after the start, 5.40 does not.
INSTANTIATE_TEST_SUITE_P(
    Firmware, BoardCalibrationServices,
    ::testing::Values(BoardCase{"Fw540", 5.40, {"01", "0B", "57", "0D", "0F", "36", "34"}},
                      BoardCase{"Fw703", 7.03, {"01", "DB", "0B", "57", "0D", "0F", "36", "34"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CalTransfer, AnalogOutputCalibrationValuesGoOutWithTheirSelector) {
  StartRead(7.03);
  // These go out straight after a read, with no calibration header before them. The second
  // argument becomes the selector, so 1, 2 and 3 tell the three calls apart in the log.
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_SetDACCalAOutPosGain(1.25f, 1), 0);
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_SetDACCalAOutNegGain(0.75f, 2), 0);
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_SetDACCalAOutOffset(-300, 3), 0);
  EXPECT_EQ(Requests(*sim_, 1), (Strings{"5B.1", "5D.2", "59.3"}));
  // -300 travels as 16-bit two's complement, high byte first: 65536 - 300 = 65236 = 0xFED4. The
  // remaining two data bytes stay 0.
  EXPECT_EQ(RequestsWithCode(*sim_, 1, 0x59),
            (std::vector<std::vector<std::uint8_t>>{{0x0A, 1, 0x59, 3, 0xFE, 0xD4, 0, 0}}));
  const sim::UnitState u = UnitState(1);
  EXPECT_EQ(u.factory.dacPosGain, 1.25f);
  EXPECT_EQ(u.factory.dacNegGain, 0.75f);
  // The cast brings the sign back before comparing, whatever wider or unsigned type the field has.
  EXPECT_EQ(static_cast<std::int16_t>(u.factory.dacOffset), -300);
}

}  // namespace
}  // namespace config_test
