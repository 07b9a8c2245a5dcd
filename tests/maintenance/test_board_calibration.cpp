// Maintenance > Board Calibration against the unit simulator: the password panel, the start,
// offset and gain steps with the unit in board-calibration mode, the rule that a started
// calibration cannot be abandoned, and what a failed step leaves enabled.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/Settings.h"
#include "records/Globals.h"
#include "services/ServiceFrame.h"
#include "sim/Faults.h"
#include "sim/Scenario.h"
#include "tests/maintenance/MaintenanceFixture.h"
#include "tests/support/ServiceWaits.h"

namespace hl = rudu::headless;
using rudu::test::AfterWaits;
using rudu::test::ServiceWaitWatcher;
using Strings = std::vector<std::string>;

namespace {

const char kPassword[] = "Board-Bench 7";

const char kRefusedMidway[] =
    "Board Calibration: The Morvane is in Board Calibration Mode.  You must complete the "
    "board\ncalibration before closing the calibration panel.";

class BoardCalibration : public rudu::test::MaintenanceFixture {
 protected:
  rudu::test::SimStackOptions Options() override {
    rudu::test::SimStackOptions o;  // the default unit at address 1, its board never calibrated
    o.scenario.units.at(0).state().board.temperature = sim::kNeverCalibratedTemperature;
    return o;
  }

  void OpenPanel() {
    ASSERT_EQ(RuduSetPassword("board", kPassword), 0);
    ASSERT_EQ(hl::ChooseMenuItem(menubar, MENUBAR_MAINTENANCE_BOARDCAL), 0);
    Type(bcalpassword, pwdID, kPassword);
    ASSERT_EQ(hl::Commit(bcalpassword, BOARDPWDPANEL_OK), 0);
    ASSERT_EQ(Visible(boardcal), 1);
  }
  int Press(int control) {
    hl::ClearPopupLog();
    return hl::Commit(boardcal, control);
  }
  // Runs a step whose unit does not answer, without waiting the whole 4.1 s for it.
  // The fault that keeps the unit silent is cleared afterwards.
  int PressUnanswered(int control) {
    int result = 0;
    {
      ServiceWaitWatcher skip(AfterWaits(300), SERVICE_WAIT_LIMIT - 30);
      result = Press(control);
    }
    Sim().clearFaults();
    return result;
  }
  std::string Message() { return Text(boardcal, BOARDCALPANEL_MESSAGE); }
  // A silent unit shows one of the two communication popups: "did not respond" when the reply
  // never came, "not responding" when the line already gave up on the request.
  static bool OneCommunicationsPopup() {
    const auto popups = hl::PopupLog();
    return popups.size() == 1 && popups[0].title == "Communications";
  }
  sim::UnitState UnitNow() {
    return Sim().withUnit(1, [](sim::Unit& u) { return u.state(); });
  }
  // The controls of the panel the user can work, by constant (not dimmed, not an indicator).
  Strings Enabled() {
    const std::pair<int, const char*> controls[] = {{BOARDCALPANEL_START, "START"},
                                                    {BOARDCALPANEL_ANALOGGAIN, "ANALOGGAIN"},
                                                    {BOARDCALPANEL_SAMPLERATE, "SAMPLERATE"},
                                                    {BOARDCALPANEL_OFFSET, "OFFSET"},
                                                    {BOARDCALPANEL_FULLMVV, "FULLMVV"},
                                                    {BOARDCALPANEL_GAIN, "GAIN"},
                                                    {BOARDCALPANEL_CLOSE, "CLOSE"}};
    Strings on;
    for (const auto& [control, name] : controls)
      if (Dimmed(boardcal, control) == 0 &&
          Attr(boardcal, control, ATTR_CTRL_MODE) != VAL_INDICATOR)
        on.push_back(name);
    return on;
  }
};

TEST_F(BoardCalibration, PasswordUnsetWrongAndRight) {
  ASSERT_EQ(hl::ChooseMenuItem(menubar, MENUBAR_MAINTENANCE_BOARDCAL), 0);
  EXPECT_EQ(Visible(bcalpassword), 1);

  // No password set for the installation: the popup names the command that sets one.
  Type(bcalpassword, pwdID, "anything");
  EXPECT_EQ(hl::Commit(bcalpassword, BOARDPWDPANEL_OK), -1);
  ASSERT_EQ(hl::PopupLog().size(), 1u);
  EXPECT_EQ(hl::PopupLog()[0].title, "Board Cal Password");
  EXPECT_NE(hl::PopupLog()[0].text.find("--set-password board"), std::string::npos);
  EXPECT_EQ(Visible(boardcal), 0);

  ASSERT_EQ(RuduSetPassword("board", kPassword), 0);
  hl::ClearPopupLog();
  Type(bcalpassword, pwdID, "board-bench 7");  // the check is case-sensitive
  EXPECT_EQ(hl::Commit(bcalpassword, BOARDPWDPANEL_OK), -1);
  EXPECT_EQ(PopupTexts(), Strings{"Board Cal Password: Invalid board calibration password."});
  EXPECT_EQ(Typed(bcalpassword, pwdID), "board-bench 7");
  EXPECT_EQ(Visible(bcalpassword), 1);
  EXPECT_EQ(Visible(boardcal), 0);
  EXPECT_EQ(Cell.Status, STATUS_IDLE);

  hl::ClearPopupLog();
  Type(bcalpassword, pwdID, kPassword);
  EXPECT_EQ(hl::Commit(bcalpassword, BOARDPWDPANEL_OK), 0);
  EXPECT_TRUE(hl::PopupLog().empty());
  EXPECT_EQ(Typed(bcalpassword, pwdID), "");
  EXPECT_EQ(Visible(bcalpassword), 0);
  EXPECT_EQ(Visible(boardcal), 1);
  EXPECT_EQ(Cell.Status, STATUS_SETUP);
  EXPECT_EQ(Int(boardcal, BOARDCALPANEL_ADDRESS), 1);
  EXPECT_EQ(Message(), "Click the Start Board Cal button to begin");
  EXPECT_EQ(Enabled(), (Strings{"START", "CLOSE"}));

  // A right click shows the control's help.
  EXPECT_EQ(hl::RightClick(boardcal, BOARDCALPANEL_START), 0);
  EXPECT_EQ(Visible(helppanel), 1);
  int lines = 0;
  GetNumTextBoxLines(helppanel, HELPPANEL_TEXT, &lines);
  EXPECT_EQ(lines, 3);
  HidePanel(helppanel);

  // Closing the idle panel leaves setup mode.
  EXPECT_EQ(Press(BOARDCALPANEL_CLOSE), 0);
  EXPECT_EQ(Visible(boardcal), 0);
  EXPECT_EQ(Cell.Status, STATUS_IDLE);
}

TEST_F(BoardCalibration, StartOffsetGainCalibrateTheBoard) {
  OpenPanel();
  ASSERT_EQ(UnitNow().board.temperature, sim::kNeverCalibratedTemperature);

  EXPECT_EQ(Press(BOARDCALPANEL_START), 0);
  EXPECT_TRUE(hl::PopupLog().empty());
  EXPECT_EQ(BoardCalibrating, 1);
  EXPECT_TRUE(UnitNow().boardCalibrationMode);
  EXPECT_EQ(Message(), "Select the Analog Gain, Sampling Rate, remove any load and click Offset.");
  EXPECT_EQ(Enabled(), (Strings{"ANALOGGAIN", "SAMPLERATE", "OFFSET"}));

  // Midway the panel refuses to close: Close is dimmed, and the close box asks and is refused.
  EXPECT_NE(Press(BOARDCALPANEL_CLOSE), 0);
  hl::ClearPopupLog();
  EXPECT_EQ(hl::ClosePanel(boardcal), -1);
  EXPECT_EQ(PopupTexts(), Strings{kRefusedMidway});
  EXPECT_EQ(Visible(boardcal), 1);

  ASSERT_EQ(hl::CommitValue(boardcal, BOARDCALPANEL_ANALOGGAIN, 1), 0);
  ASSERT_EQ(hl::CommitValue(boardcal, BOARDCALPANEL_SAMPLERATE, 60), 0);
  Sim().log().clear();
  EXPECT_EQ(Press(BOARDCALPANEL_OFFSET), 0);
  EXPECT_TRUE(hl::PopupLog().empty());
  EXPECT_EQ(Requests(), (Strings{"0B", "57", "0D"}));
  EXPECT_EQ(UnitNow().board.analogGain, 1);
  EXPECT_EQ(UnitNow().board.sampleRate, 60);
  EXPECT_FLOAT_EQ(InverseSampleRate, 1.0f / 60.0f);
  EXPECT_EQ(Message(), "Enter Full mV/V Rating, apply full mV/V to sensor and click Execute Gain.");
  EXPECT_EQ(Enabled(), (Strings{"FULLMVV", "GAIN"}));
  hl::ClearPopupLog();
  EXPECT_EQ(hl::ClosePanel(boardcal), -1);
  EXPECT_EQ(PopupTexts(), Strings{kRefusedMidway});

  ASSERT_EQ(hl::CommitValue(boardcal, BOARDCALPANEL_FULLMVV, 2.5), 0);
  EXPECT_EQ(Press(BOARDCALPANEL_GAIN), 0);
  EXPECT_TRUE(hl::PopupLog().empty());
  EXPECT_EQ(BoardCalibrating, 0);
  EXPECT_EQ(Message(), "Board Calibration Completed.");
  EXPECT_EQ(Enabled(), (Strings{"CLOSE"}));
  EXPECT_GE(SetupCellStatus, 2);
  EXPECT_EQ(Cell.FullScaleMVV, 2.5);

  const sim::UnitState unit = UnitNow();
  EXPECT_FALSE(unit.boardCalibrationMode);
  EXPECT_NE(unit.board.temperature, sim::kNeverCalibratedTemperature);  // calibrated
  EXPECT_EQ(unit.board.temperature, unit.factory.calTemperature);
  EXPECT_EQ(unit.board.fullScaleMvv, 2.5f);
  for (int i = 0; i < 3; i++) EXPECT_EQ(Cell.GainRegisters[i], unit.board.gainRegisters[i]) << i;

  // Close is the one action left; it resets the panel for the next time.
  EXPECT_EQ(Press(BOARDCALPANEL_CLOSE), 0);
  EXPECT_TRUE(hl::PopupLog().empty());
  EXPECT_EQ(Visible(boardcal), 0);
  EXPECT_EQ(Double(boardcal, BOARDCALPANEL_FULLMVV), 0.0);
  EXPECT_EQ(Message(), "Click the Start Board Cal button to begin");
  EXPECT_EQ(Enabled(), (Strings{"START", "CLOSE"}));
  EXPECT_EQ(Cell.Status, SetupCellStatus.load());
}

TEST_F(BoardCalibration, AFailedStepReenablesItsControls) {
  OpenPanel();

  Sim().addFault(sim::Fault::parse("no-answer,cmd=0x01,always"));
  EXPECT_EQ(PressUnanswered(BOARDCALPANEL_START), 0);
  EXPECT_TRUE(OneCommunicationsPopup());
  EXPECT_EQ(Message(), "Unable to set the unit in board calibration mode.");
  EXPECT_EQ(BoardCalibrating, 0);
  EXPECT_EQ(Enabled(), (Strings{"START", "CLOSE"}));

  ASSERT_EQ(Press(BOARDCALPANEL_START), 0);
  ASSERT_EQ(BoardCalibrating, 1);

  // The sample rate is not taken: gain and rate are already in Cell, the step can be repeated.
  ASSERT_EQ(hl::CommitValue(boardcal, BOARDCALPANEL_ANALOGGAIN, 1), 0);
  ASSERT_EQ(hl::CommitValue(boardcal, BOARDCALPANEL_SAMPLERATE, 30), 0);
  Sim().addFault(sim::Fault::parse("no-answer,cmd=0x57,always"));
  Sim().log().clear();
  EXPECT_EQ(PressUnanswered(BOARDCALPANEL_OFFSET), 0);
  EXPECT_EQ(Requests().front(), "0B");
  EXPECT_EQ(Requests().back(), "57");  // the offset step itself is not attempted
  EXPECT_TRUE(OneCommunicationsPopup());
  EXPECT_EQ(Message(), "Unable to set sample rate.");
  EXPECT_EQ(Enabled(), (Strings{"ANALOGGAIN", "SAMPLERATE", "OFFSET"}));
  EXPECT_EQ(Cell.AnalogGain, 1);
  EXPECT_EQ(Cell.UnitSampleRate, 30);
  EXPECT_EQ(BoardCalibrating, 1);

  ASSERT_EQ(Press(BOARDCALPANEL_OFFSET), 0);
  ASSERT_EQ(Enabled(), (Strings{"FULLMVV", "GAIN"}));

  // The gain step fails: its button and the Full mV/V box are usable again.
  ASSERT_EQ(hl::CommitValue(boardcal, BOARDCALPANEL_FULLMVV, 3.0), 0);
  Sim().addFault(sim::Fault::parse("no-answer,cmd=0x0F,always"));
  EXPECT_EQ(PressUnanswered(BOARDCALPANEL_GAIN), 0);
  EXPECT_TRUE(OneCommunicationsPopup());
  EXPECT_EQ(Message(), "Unable to execute board cal gain.");
  EXPECT_EQ(Enabled(), (Strings{"FULLMVV", "GAIN"}));
  EXPECT_EQ(Attr(boardcal, BOARDCALPANEL_FULLMVV, ATTR_CTRL_MODE), VAL_NORMAL);
  EXPECT_EQ(BoardCalibrating, 1);
  hl::ClearPopupLog();
  EXPECT_EQ(hl::ClosePanel(boardcal), -1);
  EXPECT_EQ(PopupTexts(), Strings{kRefusedMidway});

  // The unit carried out the lost step and left board-calibration mode; one that did not take it
  // is still in the mode, and the repeated step completes the calibration.
  Sim().withUnit(1, [](sim::Unit& u) { u.state().boardCalibrationMode = true; });
  EXPECT_EQ(Press(BOARDCALPANEL_GAIN), 0);
  EXPECT_EQ(Message(), "Board Calibration Completed.");
  EXPECT_EQ(UnitNow().board.fullScaleMvv, 3.0f);
  EXPECT_EQ(hl::ClosePanel(boardcal), 0);
  EXPECT_EQ(Visible(boardcal), 0);
}

}  // namespace
