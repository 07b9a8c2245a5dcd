// The setup panels against the unit simulator: the program's panels on the headless front end,
// a unit with three sensors at address 1 connected as the program connects, the main panel in
// connected mode.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Strandline.h"
#include "app/Connect.h"
#include "platform/Headless.h"
#include "records/Globals.h"
#include "tests/mainpanel/MainPanelFixture.h"
#include "tests/services_config/ConfigFixture.h"
#include "tests/support/SimFixture.h"

namespace setup_test {

class SetupPanelTest : public rudu::test::SimFixture {
 protected:
  // Firmware of the simulated unit.
  virtual double Firmware() { return 7.03; }

  rudu::test::SimStackOptions Options() override {
    rudu::test::SimStackOptions o;
    o.scenario.units.clear();
    o.scenario.units.push_back(config_test::ThreeSensorUnit(1, Firmware()));
    return o;
  }
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(rudu::test::LoadProgramPanels(&error)) << error;
    SimFixture::SetUp();
    ASSERT_EQ(ConnectToUnit(), 0);
    ASSERT_EQ(Cell.Status, STATUS_IDLE);
    rudu::headless::ClearPopupLog();
  }
  void TearDown() override {
    SimFixture::TearDown();
    rudu::test::DiscardProgramPanels();
  }

  sim::UnitState Unit() {
    return Sim().withUnit(1, [](sim::Unit& u) { return u.state(); });
  }
  std::vector<std::string> PopupTexts() {
    std::vector<std::string> out;
    for (const auto& p : rudu::test::Popups())
      if (p.kind == "message") out.push_back(p.title + ": " + p.text);
    return out;
  }
  static std::string Text(int panel, int control) {
    char text[512] = "";
    GetCtrlVal(panel, control, text);
    return text;
  }
  void Open(int item) { rudu::headless::ChooseMenuItem(menubar, item); }
};

}  // namespace setup_test
