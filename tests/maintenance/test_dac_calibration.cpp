// Maintenance > Analog Output Calibration against the unit simulator: the password panel and the
// switch to voltage output, test voltages, values sent (in effect) and saved (kept by the unit),
// and OK giving the unit back its own output mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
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

const char kPassword[] = "Dac:Bench-42";
const char kNoVoltageMode[] =
    "Unable to set unit DAC mode to voltage.  Cannot calibrate.  Please check connections.";

// Each test starts with a known password and known calibration values in Cell. OpenPanel empties
// the simulator's log, so what Requests() lists afterwards comes from the buttons pressed, not
// from opening the panel.
class DacCalibration : public rudu::test::MaintenanceFixture {
 protected:
  void SetUp() override {
    MaintenanceFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(RuduSetPassword("dac", kPassword), 0);
    // Offset -120 and positive gain 1.02 differ from the 0 and 1.0 the simulated unit has saved,
    // so a test can tell the program's values from the unit's. Output mode 0 is what OK has to
    // bring back, since the open panel puts the unit in mode 1.
    rudu::test::UnderDataLock([] {
      Cell.Setup.AOutMode = 0;
      Cell.DACOffset = -120;
      Cell.DACPosGain = 1.02;
      Cell.DACNegGain = 0.98;
    });
  }

  // Returns the commit's result: -1 for a wrong password, 0 for a right one. A right password
  // gives 0 even when the unit cannot switch to voltage, so callers also check which panel is
  // visible.
  int EnterPassword(const char* text) {
    hl::ClearPopupLog();
    EXPECT_EQ(hl::ChooseMenuItem(menubar, MENUBAR_MAINTENANCE_DACCAL), 0);
    Type(daccalpassword, pwdID3, text);
    return hl::Commit(daccalpassword, DACPWDPANEL_OK);
  }
  void OpenPanel() {
    ASSERT_EQ(EnterPassword(kPassword), 0);
    ASSERT_EQ(Visible(daccalpanel), 1);
    Sim().log().clear();
  }
  // The popup log is emptied first, so a later look at it shows what this press raised.
  int Press(int control) {
    hl::ClearPopupLog();
    return hl::Commit(daccalpanel, control);
  }
  // The fault that keeps the unit silent is cleared afterwards.
  int PressUnanswered(int control) {
    int result = 0;
    {
      // The inner block ends the watcher's life right after the press. The fault stays in force
      // for the whole press and is cleared after it, so the next request is answered again.
      ServiceWaitWatcher skip(AfterWaits(300), SERVICE_WAIT_LIMIT - 30);
      result = Press(control);
    }
    Sim().clearFaults();
    return result;
  }
  std::string Message() { return Text(daccalpanel, DACCALPANEL_MESSAGE); }
  // Returns a copy taken at the time of the call. Read it again after a press or a power cycle,
  // because an earlier copy does not follow the unit.
  sim::FactoryData Dac() {
    return Sim().withUnit(1, [](sim::Unit& u) { return u.state().factory; });
  }
  int AoutMode() {
    return Sim().withUnit(1, [](sim::Unit& u) { return int{u.state().settings.aoutMode}; });
  }
};

TEST_F(DacCalibration, WrongPasswordKeepsThePasswordPanel) {
  // Differs from kPassword in the case of two letters, so this also shows that the comparison is
  // case-sensitive.
  EXPECT_EQ(EnterPassword("dac:bench-42"), -1);
  EXPECT_EQ(PopupTexts(), Strings{"DAC Cal Password: Invalid DAC Calibration password."});
  EXPECT_EQ(Typed(daccalpassword, pwdID3), "dac:bench-42");
  EXPECT_EQ(Visible(daccalpassword), 1);
  EXPECT_EQ(Visible(daccalpanel), 0);
  EXPECT_EQ(Cell.Status, STATUS_IDLE);
  EXPECT_TRUE(Requests().empty());  // nothing asked of the unit
}

TEST_F(DacCalibration, AUnitThatCannotSwitchToVoltageKeepsThePanelClosed) {
  // Silence on 0x4B is what makes the switch of output mode fail, here when opening and in the OK
  // test when closing.
  Sim().addFault(sim::Fault::parse("no-answer,cmd=0x4B,always"));
  {
    ServiceWaitWatcher skip(AfterWaits(300), SERVICE_WAIT_LIMIT - 30);
    // The password itself is right, hence 0 and an emptied password box, although the calibration
    // panel does not open.
    EXPECT_EQ(EnterPassword(kPassword), 0);
  }
  Sim().clearFaults();
  EXPECT_EQ(rudu::test::MainPanelMessage(), kNoVoltageMode);
  EXPECT_EQ(Visible(daccalpanel), 0);
  EXPECT_EQ(Visible(daccalpassword), 0);
  EXPECT_EQ(Typed(daccalpassword, pwdID3), "");
  EXPECT_EQ(Cell.Status, STATUS_IDLE);  // setup mode left again
  EXPECT_EQ(QuorvelOpMode, OPMODE_CONNECTED);
}

TEST_F(DacCalibration, OpensInVoltageModeAndSetsTestVoltages) {
  OpenPanel();
  EXPECT_EQ(AoutMode(), 1);
  EXPECT_EQ(Cell.Status, STATUS_SETUP);
  EXPECT_EQ(Typed(daccalpassword, pwdID3), "");
  EXPECT_EQ(Int(daccalpanel, DACCALPANEL_ADDRESS), 1);
  EXPECT_EQ(Int(daccalpanel, DACCALPANEL_OFFSET), -120);
  EXPECT_DOUBLE_EQ(Double(daccalpanel, DACCALPANEL_PGAIN), 1.02);
  EXPECT_DOUBLE_EQ(Double(daccalpanel, DACCALPANEL_NGAIN), 0.98);
  // The test voltages start at plus and minus 5 without having been set by the fixture.
  EXPECT_DOUBLE_EQ(Double(daccalpanel, DACCALPANEL_PGAINVOLTS), 5.0);
  EXPECT_DOUBLE_EQ(Double(daccalpanel, DACCALPANEL_NGAINVOLTS), -5.0);

  ASSERT_EQ(hl::CommitValue(daccalpanel, DACCALPANEL_PGAINVOLTS, 5.0), 0);
  EXPECT_EQ(Press(DACCALPANEL_SETPGAIN), 0);
  EXPECT_EQ(Message(), "Voltage set.");
  // 5.0 has an exact float form, so comparing for equality is sound here.
  EXPECT_EQ(Sim().withUnit(1, [](sim::Unit& u) { return u.state().settings.aoutVolts; }), 5.0f);

  ASSERT_EQ(hl::CommitValue(daccalpanel, DACCALPANEL_NGAINVOLTS, -4.5), 0);
  // With 0x4D unanswered the voltage cannot be set, while the panel and its other commands stay
  // usable.
  Sim().addFault(sim::Fault::parse("no-answer,cmd=0x4D,always"));
  EXPECT_EQ(PressUnanswered(DACCALPANEL_SETNGAIN), 0);
  EXPECT_EQ(Message(), "Unable to set volts.  Please check connections and try again.");
  // The typed voltage stays in Cell even though the unit did not confirm it.
  EXPECT_EQ(Cell.DACNegGainVolts, -4.5);
  EXPECT_TRUE(hl::PopupLog().empty());  // failures show in the panel's message only
  EXPECT_EQ(Visible(daccalpanel), 1);
}

TEST_F(DacCalibration, SentValuesTakeEffectAndSavedOnesAreKept) {
  OpenPanel();

  // -120 goes out as a signed 16-bit value, in effect only.
  EXPECT_EQ(Press(DACCALPANEL_SENDOFFSET), 0);
  EXPECT_EQ(Message(), "Offset set.");
  // The offset travels high byte first in two's complement: 65536 - 120 = 65416 = 0xFF88, so the
  // bytes are 0xFF and 0x88.
  EXPECT_EQ(rudu::test::ReceivedPackets(Sim(), 0x59),
            (std::vector<std::vector<std::uint8_t>>{{0x0A, 1, 0x59, 0, 0xFF, 0x88, 0, 0}}));
  // 1.25 and, below, 0.75 are exact in both double and float, so the values read from the unit can
  // be compared for equality.
  ASSERT_EQ(hl::CommitValue(daccalpanel, DACCALPANEL_PGAIN, 1.25), 0);
  EXPECT_EQ(Press(DACCALPANEL_SENDPGAIN), 0);
  EXPECT_EQ(Message(), "Positive gain set.");
  ASSERT_EQ(hl::CommitValue(daccalpanel, DACCALPANEL_NGAIN, 0.75), 0);
  EXPECT_EQ(Press(DACCALPANEL_SENDNGAIN), 0);
  EXPECT_EQ(Message(), "Negative gain set.");
  // One request for each Send button. The same commands carry the suffix .1 when Save issues them,
  // which is how the two kinds are told apart.
  EXPECT_EQ(Requests(), (Strings{"59", "5B", "5D"}));
  EXPECT_EQ(Cell.DACPosGain, 1.25);
  sim::FactoryData dac = Dac();
  // The cast reads the 16 bits as signed, turning 0xFF88 back into -120.
  EXPECT_EQ(static_cast<std::int16_t>(dac.dacOffset), -120);
  EXPECT_EQ(dac.dacPosGain, 1.25f);
  EXPECT_EQ(dac.dacNegGain, 0.75f);
  EXPECT_EQ(dac.savedDacOffset, 0);  // not kept yet
  EXPECT_EQ(dac.savedDacPosGain, 1.0f);

  // A power cycle before Save brings back what the unit kept.
  Sim().withUnit(1, [](sim::Unit& u) { u.powerCycle(); });
  EXPECT_EQ(Dac().dacPosGain, 1.0f);

  Sim().log().clear();
  // The unit has just lost the sent values, so Save must take them from the program's side: 1.25
  // goes out again although the unit is back at 1.0.
  EXPECT_EQ(Press(DACCALPANEL_SAVE), 0);
  EXPECT_EQ(Message(), "DAC Calibration Data Saved.");
  EXPECT_EQ(Requests(), (Strings{"59.1", "5B.1", "5D.1"}));
  EXPECT_EQ(rudu::test::ReceivedPackets(Sim(), 0x59)[0][4], 0xFF);
  EXPECT_EQ(rudu::test::ReceivedPackets(Sim(), 0x59)[0][5], 0x88);
  Sim().withUnit(1, [](sim::Unit& u) { u.powerCycle(); });
  // This second power cycle comes after Save, so the values that survive it are the saved ones.
  dac = Dac();
  EXPECT_EQ(static_cast<std::int16_t>(dac.dacOffset), -120);
  EXPECT_EQ(dac.dacPosGain, 1.25f);
  EXPECT_EQ(dac.dacNegGain, 0.75f);
}

TEST_F(DacCalibration, SaveStopsAtTheFirstFailure) {
  OpenPanel();
  ASSERT_EQ(hl::CommitValue(daccalpanel, DACCALPANEL_PGAIN, 1.5), 0);
  // Save works in the order offset, positive gain, negative gain. Silence on 0x5B therefore hits
  // its second step, after the offset has been stored.
  Sim().addFault(sim::Fault::parse("no-answer,cmd=0x5B,always"));
  EXPECT_EQ(PressUnanswered(DACCALPANEL_SAVE), 0);
  EXPECT_EQ(Message(), "Unable to save Positive Gain.  Please check connections and try again.");
  // The two ends of the list are checked and not its length, so the test does not depend on how
  // often the unanswered request is sent.
  const Strings requests = Requests();
  EXPECT_EQ(requests.front(), "59.1");
  EXPECT_EQ(requests.back(), "5B.1");  // the negative gain is not attempted
  // Nothing is rolled back: the offset saved before the failure stays saved in the unit.
  EXPECT_EQ(static_cast<std::int16_t>(Dac().savedDacOffset), -120);
  EXPECT_EQ(Visible(daccalpanel), 1);
}

TEST_F(DacCalibration, TheOffsetNeverLeavesTheSigned16BitRange) {
  OpenPanel();
  // Typed: the box holds the range of a signed 16-bit value.
  ASSERT_EQ(hl::CommitValue(daccalpanel, DACCALPANEL_OFFSET, 40000), 0);
  EXPECT_EQ(Int(daccalpanel, DACCALPANEL_OFFSET), 32767);
  ASSERT_EQ(hl::CommitValue(daccalpanel, DACCALPANEL_OFFSET, -40000), 0);
  EXPECT_EQ(Int(daccalpanel, DACCALPANEL_OFFSET), -32768);
  EXPECT_EQ(Press(DACCALPANEL_SENDOFFSET), 0);
  // The lower limit makes the trip too: -32768 is 0x8000 in 16 bits and reads back unchanged.
  EXPECT_EQ(static_cast<std::int16_t>(Dac().dacOffset), -32768);

  // Put there another way, an out-of-range value is refused without being sent.
  SetCtrlVal(daccalpanel, DACCALPANEL_OFFSET, 70000);
  Sim().log().clear();
  EXPECT_EQ(Press(DACCALPANEL_SENDOFFSET), 0);
  // Cut to 16 bits, 70000 would become 70000 - 65536 = 4464, a plausible but wrong offset. The
  // refusal comes before sending and leaves the last good value in Cell.
  EXPECT_EQ(Message(), "Unable to set offset.  Please check connections and try again.");
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(Cell.DACOffset, -32768);
}

TEST_F(DacCalibration, OkRestoresTheOutputModeOrStaysOpen) {
  OpenPanel();
  ASSERT_EQ(AoutMode(), 1);

  Sim().addFault(sim::Fault::parse("no-answer,cmd=0x4B,always"));
  // A failed restore keeps the panel open and the program in setup mode, so OK can be pressed
  // again, as happens next with the fault cleared.
  EXPECT_EQ(PressUnanswered(DACCALPANEL_OK), 0);
  EXPECT_EQ(Message(), "Unable to set unit DAC mode.  Please check connections.");
  EXPECT_EQ(Visible(daccalpanel), 1);
  EXPECT_EQ(Cell.Status, STATUS_SETUP);

  EXPECT_EQ(Press(DACCALPANEL_OK), 0);
  EXPECT_EQ(AoutMode(), 0);
  EXPECT_EQ(Visible(daccalpanel), 0);
  EXPECT_EQ(Cell.Status, STATUS_IDLE);
}

}  // namespace
