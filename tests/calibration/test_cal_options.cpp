// The Calibration Options panel against simulated units: View Mode, the calibration check with the
// shunt, Load Mode and Activate Cal of a file the unit's own calibration was saved to.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "Strandline.h"
#include "app/Connect.h"
#include "app/Globals.h"
#include "calibration/CalFiles.h"
#include "calibration/CalOptionsCallbacks.h"
#include "platform/Headless.h"
#include "services/ReadConfiguration.h"
#include "tests/mainpanel/MainPanelFixture.h"
#include "tests/services_config/ConfigFixture.h"
#include "tests/support/ServiceWaits.h"

namespace config_test {
namespace {

namespace hl = rudu::headless;
using rudu::test::CtrlAttr;
using rudu::test::CtrlDouble;

bool Dimmed(int control) {
  return CtrlAttr(cal, control, ATTR_DIMMED) == 1;
}
bool Indicator(int control) {
  return CtrlAttr(cal, control, ATTR_CTRL_MODE) == VAL_INDICATOR;
}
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

class CalOptions : public ConfigServicesTest {
 protected:
  // A unit read into Cell with the program's panels loaded and the options panel up.
  void StartRead(double firmware, sim::UnitKind kind = sim::UnitKind::StrainGauge,
                 int activeSensor = 1) {
    sim::Unit unit = ThreeSensorUnit(1, firmware, kind);
    unit.state().settings.activeSensor = static_cast<std::uint8_t>(activeSensor);
    StartWith({unit});
    std::string error;
    ASSERT_TRUE(rudu::test::LoadProgramPanels(&error)) << error;
    ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_ReadCellInfo(), 0);
    SetTambletType(Cell.UnitKind);  // the sensor types the unit offers, as connecting does
    Cell.Status = STATUS_SETUP;
    Calibrating = 0;
    CheckingCalibration = 0;
    ViewingSensor = 0;
    DisplayPanel(caloptions);
    hl::ClearPopupLog();
    sim_->log().clear();
  }
  void TearDown() override {
    rudu::test::DiscardProgramPanels();
    ConfigServicesTest::TearDown();
  }
  void Silence() {
    sim::Fault silent;
    silent.kind = sim::FaultKind::NoAnswer;
    silent.count = -1;
    sim_->addFault(silent);
  }
};

TEST_F(CalOptions, ViewOnAnUncalibratedSensorOnlySaysSo) {
  StartRead(7.03, sim::UnitKind::StrainGauge, 2);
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
  EXPECT_EQ(SetupCellStatus, Cell.Sensor[1].SetupLevel == 2 ? 5 : 4);
}

TEST_F(CalOptions, ViewOfAnLvdtSensorOffersNoCheck) {
  StartRead(7.03, sim::UnitKind::Lvdt, 0);  // sensor 1: six-point LVDT
  hl::Commit(caloptions, CALOPTIONSPANEL_VIEW);
  ASSERT_TRUE(Shown(cal));
  EXPECT_TRUE(Dimmed(CALPANEL_CHECK));
  EXPECT_TRUE(Dimmed(CALPANEL_CHECKVALUE));
  EXPECT_TRUE(Dimmed(CALPANEL_SHUNTVALUE));
  for (int control : {CALPANEL_POINT1, CALPANEL_POINT6}) EXPECT_FALSE(Dimmed(control));
}

TEST_F(CalOptions, CalibrateAsksBeforeOverwritingAndCancelClosesThePanel) {
  StartRead(7.03);  // sensor 2 holds a calibration
  const CalibrationRecord stored = Cell.Sensor[1].Calibration;
  hl::QueueAnswer(0);
  hl::Commit(caloptions, CALOPTIONSPANEL_CALIBRATE);
  ASSERT_EQ(hl::PopupLog().size(), 1u);
  EXPECT_EQ(hl::PopupLog()[0].title, "Overwrite Calibration");
  EXPECT_TRUE(Shown(caloptions));
  EXPECT_FALSE(Shown(cal));
  EXPECT_EQ(std::memcmp(&Cell.Sensor[1].Calibration, &stored, sizeof stored), 0);

  hl::QueueAnswer(1);
  hl::Commit(caloptions, CALOPTIONSPANEL_CALIBRATE);
  EXPECT_FALSE(Shown(caloptions));
  EXPECT_TRUE(Shown(cal));
  EXPECT_EQ(ActiveCalSensor, 1);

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
  EXPECT_EQ(CtrlAttr(cal, CALPANEL_ACTIVATE, ATTR_VISIBLE), 1);
  EXPECT_EQ(CtrlAttr(cal, CALPANEL_LOADFROMFILE, ATTR_VISIBLE), 1);
  EXPECT_TRUE(Dimmed(CALPANEL_ACTIVATE));
  EXPECT_EQ(Message(), "To Load Cal Data, click Load From File. Click OK if finished.");
}

}  // namespace
}  // namespace config_test
