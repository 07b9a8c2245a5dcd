// Relay rules end to end: the simulator streams a load, the data receive timer evaluates the
// rules, the limit monitor switches the simulated unit's relays on its thread pool, and the
// main panel's relay controls act by hand. The unit's relay state and its packet log decide.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Strandline.h"
#include "limits/LimitCallbacks.h"
#include "limits/LimitFunctions.h"
#include "measure/MainPanelFunctions.h"
#include "measure/Timers.h"
#include "measure/UnitFunctions.h"
#include "platform/CriticalSection.h"
#include "platform/Headless.h"
#include "platform/ThreadPool.h"
#include "platform/UserInterface.h"
#include "protocol/SerialLink.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "services/StreamingServices.h"
#include "tests/support/ServiceWaits.h"
#include "tests/support/SimFixture.h"

namespace hl = rudu::headless;
using namespace std::chrono_literals;
using Relays = std::array<std::uint8_t, 2>;

namespace {

enum { CMD_SET_RELAYS = 0x4F, CMD_SET_OUTPUT_UNIT = 0x93, CMD_TARE = 0xB1 };

using rudu::test::Locked;

LimitRecord LevelRule(int condition, double level, int autoReset = 0, int resetCondition = 0,
                      double resetLevel = 0) {
  LimitRecord r{};
  r.RelayEnabled = 1;
  r.ChangeItem = 0;
  r.ChangeUnit = UNIT_LBS;
  r.ChangeCondition = condition;
  r.ChangeValue = level;
  r.AutoReset = autoReset;
  r.ResetItem = 0;
  r.ResetUnit = UNIT_LBS;
  r.ResetCondition = resetCondition;
  r.ResetValue = resetLevel;
  return r;
}

class RelaysTest : public rudu::test::SimFixture {
 protected:
  rudu::test::SimStackOptions Options() override {
    rudu::test::SimStackOptions o;
    o.scenario.units[0].state().board.sampleRate = 60;
    return o;
  }

  void SetUp() override {
    hl::Reset();
    RegisterStrandlineCallbacks();
    Quitting = 0;
    SimFixture::SetUp();
    if (HasFatalFailure()) return;
    mainpanel = LoadPanel(0, "Strandline.uir", MAINPANEL);
    ASSERT_GT(mainpanel, 0) << GetUILoadError();
    menubar = LoadMenuBar(mainpanel, "Strandline.uir", MENUBAR);
    DisplayPanel(mainpanel);
    autotest = LoadPanel(0, "Strandline.uir", AUTOTESTPANEL);
    limitpanel = LoadPanel(0, "Strandline.uir", AUTORELAYPANEL);
    ASSERT_GT(limitpanel, 0) << GetUILoadError();
    ASSERT_EQ(CmtNewThreadPool(4, &LimitThreadPoolHandle), 0);
    LimitMonitorStatus = 0;
    LimitMonitorID = 0;

    rudu::test::UnderDataLock([] {
      Cell.UnitSampleRate = 60;
      Cell.Setup.ActiveSensor = 0;
      SensorRecord& s = Cell.Sensor[0];
      s.SetupLevel = 2;
      s.Calibration.SensorType = SENSOR_LOAD;
      s.Calibration.CalType = CAL_TWO_POINT;
      s.Calibration.RatedLoad = 1000.0;
      s.Calibration.CalUnit = UNIT_LBS;
      s.Setup.Units = UNIT_LBS;
      ::Test.Units = UNIT_LBS;
      Cell.Status = STATUS_IDLE;
    });
    SetTimerSampleRate();
    SetMainPanelUnitMenus(SENSOR_LOAD);
    SetUnitLabels(&UserPrefs, &Cell);
    SetMainPanelAndMenus(STATUS_IDLE);
  }

  void TearDown() override {
    if (LimitThreadPoolHandle > 0) {
      Quitting = 1;
      CmtDiscardThreadPool(LimitThreadPoolHandle);  // lets a run in progress end
      LimitThreadPoolHandle = 0;
      Quitting = 0;
    }
    SimFixture::TearDown();
    TaringData = 0;
    hl::Reset();
  }

  // The active sensor's rules in force, as activating them does.
  void UseRules(const LimitRecord& relay1, const LimitRecord& relay2 = LimitRecord{}) {
    rudu::test::UnderDataLock([&] {
      Cell.Sensor[0].Limits[0] = relay1;
      Cell.Sensor[0].Limits[1] = relay2;
    });
    SetLimitScaleFactors(&Cell, &::Test, &UserPrefs);
    SetMainPanelRelayAutoState(relay1.RelayEnabled, relay2.RelayEnabled);
  }

  void StartStreaming(int status = STATUS_READY) {
    QuorvelOpMode = OPMODE_STREAMING;
    ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_StreamData(), 0);
    rudu::test::UnderDataLock([status] { Cell.Status = status; });
    SetMainPanelAndMenus(status);
  }

  Relays UnitRelays() {
    return Sim().withUnit(1, [](sim::Unit& u) { return u.state().relays; });
  }
  size_t RelayCommands() { return rudu::test::ReceivedPackets(Sim(), CMD_SET_RELAYS).size(); }
  bool WaitForRelays(Relays want) {
    return rudu::test::WaitFor([&] { return UnitRelays() == want; }, 5s);
  }
  // Waits until a reading of `load` has been taken through the relay steps and no monitor
  // run is in progress.
  bool WaitForReading(double load) {
    return rudu::test::WaitFor(
        [&] {
          return std::fabs(Locked(::Test.RelayEvents[0].ChangeReading) - load) < 1e-4 &&
                 LimitMonitorStatus == 0;
        },
        5s);
  }
  int Switch(int control) {
    int value = -1;
    GetCtrlVal(mainpanel, control, &value);
    return value;
  }
  int Attribute(int control, int attribute) {
    int value = -1;
    GetCtrlAttribute(mainpanel, control, attribute, &value);
    return value;
  }
  std::string Message() {
    char text[512] = "";
    GetCtrlVal(mainpanel, MAINPANEL_MESSAGE, text);
    return text;
  }
  std::string Popups() {
    std::string text;
    for (const auto& p : hl::PopupLog()) text += p.title + ": " + p.text + "\n";
    return text;
  }
};

TEST_F(RelaysTest, AboveFiftyDoesNotFireAtFiftyAndFiresOnceJustAbove) {
  Sim().setLoad(1, 50.0);
  UseRules(LevelRule(1, 50.0));
  EXPECT_EQ(Attribute(MAINPANEL_RELAY1AUTO, ATTR_VISIBLE), 1);
  EXPECT_EQ(Attribute(MAINPANEL_RELAY2AUTO, ATTR_VISIBLE), 0);
  EXPECT_EQ(Attribute(MAINPANEL_RELAYRESET, ATTR_DIMMED), 0);
  StartStreaming();

  ASSERT_TRUE(WaitForReading(50.0));
  EXPECT_EQ(Locked(::Test.RelayEvents[0].Changed), 0);
  EXPECT_EQ(RelayCommands(), 0u);

  Sim().setLoad(1, 50.001);
  ASSERT_TRUE(WaitForRelays({1, 0}));
  ASSERT_TRUE(rudu::test::WaitFor([&] { return Switch(MAINPANEL_RELAY1) == 1; }, 5s));
  EXPECT_EQ(Locked(Cell.Sensor[0].Limits[0].RelayState), 1);
  // Further readings above the level do not switch again.
  const double later = 50.002;
  Sim().setLoad(1, later);
  ASSERT_TRUE(rudu::test::WaitFor(
      [&] { return Locked(::Test.RelayEvents[0].ChangeReading) > 50.0015; }, 5s));
  EXPECT_EQ(RelayCommands(), 1u);
  const auto sent = rudu::test::ReceivedPackets(Sim(), CMD_SET_RELAYS);
  EXPECT_EQ(sent[0][3], 1);  // selector
  EXPECT_EQ(sent[0][4], 1);
  EXPECT_EQ(sent[0][5], 0);
}

TEST_F(RelaysTest, LevelResetSwitchesBackAndReArms) {
  Sim().setLoad(1, 40.0);
  Sim().withUnit(1, [](sim::Unit& u) { u.state().relays = {0, 1}; });
  // Relay 2 rests closed: its change opens it, its reset closes it again.
  LimitRecord relay2 = LevelRule(0, 20.0, 1, 1, 35.0);
  relay2.NormalSetting = 1;
  relay2.RelayState = 1;
  UseRules(LevelRule(1, 50.0, 1, 0, 30.0), relay2);
  StartStreaming();
  ASSERT_TRUE(WaitForReading(40.0));
  EXPECT_EQ(RelayCommands(), 0u);

  Sim().setLoad(1, 60.0);
  ASSERT_TRUE(WaitForRelays({1, 1})) << "relay 1 changes, relay 2 keeps its state";
  ASSERT_TRUE(WaitForReading(60.0));
  Sim().setLoad(1, 10.0);  // relay 1 resets and relay 2 changes on the same reading
  ASSERT_TRUE(WaitForRelays({0, 0}));
  ASSERT_TRUE(WaitForReading(10.0));
  Sim().setLoad(1, 60.0);
  ASSERT_TRUE(WaitForRelays({1, 1}));
  ASSERT_TRUE(WaitForReading(60.0));
  EXPECT_EQ(RelayCommands(), 3u);
  EXPECT_EQ(Switch(MAINPANEL_RELAY1), 1);
  EXPECT_EQ(Switch(MAINPANEL_RELAY2), 1);
}

// Time parts run on the recorded samples' clock: a level change, then a reset 1 s later, once.
TEST_F(RelaysTest, TimeResetAfterALevelChange) {
  Sim().setLoad(1, 10.0);
  LimitRecord rule = LevelRule(1, 50.0, 1);
  rule.ResetItem = 4;
  rule.ResetUnit = 1;
  rule.ResetCondition = 1;
  rule.ResetTime = 1.0;
  UseRules(rule);
  StartStreaming(STATUS_RUNNING);
  ASSERT_TRUE(WaitForReading(10.0));

  Sim().setLoad(1, 60.0);
  ASSERT_TRUE(WaitForRelays({1, 0}));
  const double changedAt = Locked(::Test.RelayEvents[0].ChangedAt);
  ASSERT_TRUE(WaitForRelays({0, 0}));
  EXPECT_GT(Locked(::Test.RelayEvents[0].ResetAt) - changedAt, 1.0);
  // The load stays above the level: the rule has acted for this test.
  const int samples = Locked(::Test.SampleCount);
  ASSERT_TRUE(rudu::test::WaitFor([&] { return Locked(::Test.SampleCount) > samples + 30; }, 5s));
  EXPECT_EQ(RelayCommands(), 2u);
}

TEST_F(RelaysTest, TimeChangeFiresOnlyWhileRecording) {
  Sim().setLoad(1, 10.0);
  LimitRecord rule = LevelRule(1, 0.0);
  rule.ChangeItem = 4;
  rule.ChangeUnit = 1;
  rule.ChangeTime = 0.5;
  UseRules(rule);
  StartStreaming(STATUS_READY);
  // Half a second of readings before the test starts: the clock stands still.
  const size_t streamed = rudu::test::SentPackets(Sim(), 0x82).size();
  ASSERT_TRUE(rudu::test::WaitFor(
      [&] { return rudu::test::SentPackets(Sim(), 0x82).size() > streamed + 40; }, 5s));
  EXPECT_EQ(RelayCommands(), 0u);

  rudu::test::UnderDataLock([] { Cell.Status = STATUS_RUNNING; });
  ASSERT_TRUE(WaitForRelays({1, 0}));
  EXPECT_GT(Locked(::Test.RelayEvents[0].ChangedAt), 0.5);
}

TEST_F(RelaysTest, ManualSwitchOverridesAndDisablesTheRule) {
  Sim().setLoad(1, 10.0);
  UseRules(LevelRule(1, 50.0, 1, 0, 30.0));
  StartStreaming();
  ASSERT_TRUE(WaitForReading(10.0));

  EXPECT_EQ(hl::CommitValue(mainpanel, MAINPANEL_RELAY1, 1), 0);
  EXPECT_EQ(Message(),
            "Auto Relay 1 manually overriden. Auto Relay 1 disabled. Relay 1 is closed.");
  EXPECT_EQ(UnitRelays(), (Relays{1, 0}));
  EXPECT_EQ(Locked(Cell.Sensor[0].Limits[0].RelayEnabled), 0);
  EXPECT_EQ(Locked(Cell.Sensor[0].Limits[0].AutoReset), 0);
  EXPECT_EQ(Attribute(MAINPANEL_RELAY1AUTO, ATTR_VISIBLE), 0);
  EXPECT_EQ(Attribute(MAINPANEL_RELAYRESET, ATTR_DIMMED), 1);

  // The rule no longer acts: neither the change nor its reset.
  Sim().setLoad(1, 60.0);
  ASSERT_TRUE(WaitForReading(60.0));
  Sim().setLoad(1, 5.0);
  ASSERT_TRUE(WaitForReading(5.0));
  EXPECT_EQ(UnitRelays(), (Relays{1, 0}));

  EXPECT_EQ(hl::CommitValue(mainpanel, MAINPANEL_RELAY2, 1), 0);
  EXPECT_EQ(Message(), "Relay 2 is closed.");
  EXPECT_EQ(hl::CommitValue(mainpanel, MAINPANEL_RELAY1, 0), 0);
  EXPECT_EQ(Message(), "Relay 1 is open.");
  EXPECT_EQ(UnitRelays(), (Relays{0, 1}));
  const auto sent = rudu::test::ReceivedPackets(Sim(), CMD_SET_RELAYS);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2][4], 0);
  EXPECT_EQ(sent[2][5], 1);  // relay 2's state travels along
}

TEST_F(RelaysTest, ResetRelaysBringsLevelRulesBack) {
  Sim().setLoad(1, 60.0);
  LimitRecord timeRule = LevelRule(1, 0.0);
  timeRule.ChangeItem = 4;
  timeRule.ChangeTime = 1000;
  UseRules(LevelRule(1, 50.0), timeRule);
  StartStreaming();
  ASSERT_TRUE(WaitForRelays({1, 0}));
  ASSERT_TRUE(WaitForReading(60.0));

  Sim().setLoad(1, 40.0);
  ASSERT_TRUE(WaitForReading(40.0));
  EXPECT_EQ(hl::Commit(mainpanel, MAINPANEL_RELAYRESET), 0);
  EXPECT_EQ(UnitRelays(), (Relays{0, 0}));
  EXPECT_EQ(Switch(MAINPANEL_RELAY1), 0);
  EXPECT_EQ(Locked(::Test.RelayEvents[0].Changed), 0);
  // Re-armed: the next reading above the level changes it again.
  Sim().setLoad(1, 70.0);
  ASSERT_TRUE(WaitForRelays({1, 0}));

  // Only a time rule enabled: the button does nothing.
  UseRules(LimitRecord{}, timeRule);
  const size_t before = RelayCommands();
  EXPECT_EQ(hl::Commit(mainpanel, MAINPANEL_RELAYRESET), 0);
  EXPECT_EQ(RelayCommands(), before);
}

// The unit does not answer the relay command: the records and the switches keep the state the
// unit really has.
TEST_F(RelaysTest, UnansweredRelaySendsLeaveTheTrueState) {
  Sim().setLoad(1, 60.0);
  UseRules(LevelRule(1, 50.0));
  StartStreaming();
  ASSERT_TRUE(WaitForRelays({1, 0}));
  ASSERT_TRUE(WaitForReading(60.0));

  sim::Fault silent;
  silent.kind = sim::FaultKind::NoAnswer;
  silent.command = CMD_SET_RELAYS;
  silent.count = -1;
  Sim().addFault(silent);

  {
    // Reset Relays: relay 1 should go back to open, but the unit never confirms.
    rudu::test::ServiceWaitWatcher watcher(rudu::test::AfterWaits(100), 4090);
    EXPECT_EQ(hl::Commit(mainpanel, MAINPANEL_RELAYRESET), -1);
  }
  EXPECT_EQ(Popups(),
            "Communications Error: Unable to set Relay Switch 1. Please check connections and try "
            "again.\n");
  EXPECT_EQ(Locked(Cell.Sensor[0].Limits[0].RelayState), 1);
  EXPECT_EQ(Switch(MAINPANEL_RELAY1), 1);
  EXPECT_EQ(Locked(::Test.RelayEvents[0].Changed), 1);

  {
    // A manual switch that gets no answer goes back to the state the unit has.
    rudu::test::ServiceWaitWatcher watcher(rudu::test::AfterWaits(100), 4090);
    EXPECT_EQ(hl::CommitValue(mainpanel, MAINPANEL_RELAY2, 1), -1);
  }
  EXPECT_EQ(Switch(MAINPANEL_RELAY2), 0);
  EXPECT_EQ(Message(), "Unable to set Relay 2. Check communications.");

  // The monitor's send fails the same way: the message line says so, nothing pops up. Relay 1
  // now rests closed, as the unit has it; "below 50" wants it open.
  hl::ClearPopupLog();
  LimitRecord opens = LevelRule(0, 50.0);
  opens.NormalSetting = 1;
  opens.RelayState = 1;
  UseRules(opens);
  rudu::test::UnderDataLock([] { ::Test.RelayEvents[0].Changed = 0; });
  {
    rudu::test::ServiceWaitWatcher watcher(rudu::test::AfterWaits(100), 4090);
    Sim().setLoad(1, 40.0);
    ASSERT_TRUE(rudu::test::WaitFor(
        [&] {
          return Message() == "Auto Relay could not switch the relays. Check communications.";
        },
        10s));
  }
  EXPECT_EQ(Locked(Cell.Sensor[0].Limits[0].RelayState), 1);
  EXPECT_EQ(Switch(MAINPANEL_RELAY1), 1);
  EXPECT_TRUE(hl::PopupLog().empty()) << Popups();
  const auto sent = rudu::test::ReceivedPackets(Sim(), CMD_SET_RELAYS);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back()[4], 0);  // the monitor asked for relay 1 open
}

// A rule fires while the unit is slow to confirm the relay command; a tare or a change of the
// test unit started meanwhile waits for that exchange, and both succeed.
class RelaysDuringOtherExchanges : public RelaysTest {
 protected:
  void FireSlowRelayCommand() {
    sim::Fault late;
    late.kind = sim::FaultKind::Late;
    late.command = CMD_SET_RELAYS;
    late.delayMs = 25;  // well inside the wait of the relay send for its reply
    Sim().addFault(late);
    Sim().setLoad(1, 10.0);
    UseRules(LevelRule(1, 50.0));
    StartStreaming();
    ASSERT_TRUE(WaitForReading(10.0));
    Sim().setLoad(1, 60.0);
    // The command has reached the unit; its confirmation is on its way.
    ASSERT_TRUE(rudu::test::WaitFor([&] { return RelayCommands() == 1; }, 5s));
    ASSERT_EQ(LimitMonitorStatus, 1);
  }
  void ExpectRelayChanged() {
    ASSERT_TRUE(rudu::test::WaitFor([&] { return LimitMonitorStatus == 0; }, 5s));
    EXPECT_EQ(UnitRelays(), (Relays{1, 0}));
    EXPECT_EQ(Locked(Cell.Sensor[0].Limits[0].RelayState), 1);
    EXPECT_EQ(Switch(MAINPANEL_RELAY1), 1);
    EXPECT_EQ(RelayCommands(), 1u);
    EXPECT_TRUE(hl::PopupLog().empty()) << Popups();
  }
};

TEST_F(RelaysDuringOtherExchanges, Tare) {
  FireSlowRelayCommand();
  EXPECT_EQ(hl::Commit(mainpanel, MAINPANEL_TARE), 0);
  EXPECT_EQ(Message(), "Data tared.");
  EXPECT_EQ(rudu::test::ReceivedPackets(Sim(), CMD_TARE).size(), 1u);
  ExpectRelayChanged();
}

TEST_F(RelaysDuringOtherExchanges, TestUnitChange) {
  FireSlowRelayCommand();
  // The user leaves Test mode (the stream is stopped) and picks another unit at once.
  EXPECT_EQ(hl::CommitValue(mainpanel, MAINPANEL_MODESWITCH, 2), 0);
  EXPECT_EQ(Locked(Cell.Status), STATUS_IDLE) << Popups();
  EXPECT_EQ(hl::CommitValue(mainpanel, MAINPANEL_LOADUNITS, UNIT_KG), 0);
  EXPECT_EQ(Message(), "Units set.");
  EXPECT_EQ(Locked(::Test.Units), UNIT_KG);
  EXPECT_EQ(Sim().withUnit(1, [](sim::Unit& u) { return u.state().sensors[0].setup.units; }),
            UNIT_KG);
  ExpectRelayChanged();
}

// A level typed on the panel, then the item sent to Time (in minutes or seconds) and back to
// Load before Activate: the relay fires just above the typed level in the typed unit, never at
// the level read in another unit (time code 2 is also the code of Kg). Readings are in Lbs.
class RelayLevelAfterTimeTest : public RelaysTest,
                                public ::testing::WithParamInterface<std::array<double, 4>> {};

TEST_P(RelayLevelAfterTimeTest, FiresJustAboveTheTypedLevel) {
  const auto [unit, timeUnit, below, above] = GetParam();
  const auto set = [](int control, const rudu::ui::Value& value) {
    EXPECT_EQ(hl::CommitValue(limitpanel, control, value), 0) << control;
  };
  hl::ChooseMenuItem(menubar, MENUBAR_TEST_AUTORELAY);
  set(AUTORELAYPANEL_RELAY1ENABLE, 1);
  set(AUTORELAYPANEL_RELAY1CHANGECONDITION, 1);
  set(AUTORELAYPANEL_RELAY1CHANGEUNITLOAD, static_cast<int>(unit));
  set(AUTORELAYPANEL_RELAY1CHANGEVALUE, 50.0);
  set(AUTORELAYPANEL_RELAY1CHANGEITEM, ITEM_TIME);
  set(AUTORELAYPANEL_RELAY1CHANGEUNITTIME, static_cast<int>(timeUnit));
  set(AUTORELAYPANEL_RELAY1CHANGEITEM, ITEM_LOAD);
  ASSERT_EQ(hl::Commit(limitpanel, AUTORELAYPANEL_ACTIVATE), 0) << Popups();
  ASSERT_EQ(hl::Commit(limitpanel, AUTORELAYPANEL_OK), 0);
  const LimitRecord stored = Locked(Cell.Sensor[0].Limits[0]);
  EXPECT_EQ(stored.ChangeItem, ITEM_LOAD);
  EXPECT_EQ(stored.ChangeUnit, static_cast<int>(unit));
  EXPECT_EQ(stored.ChangeValue, 50.0);
  const size_t sent = RelayCommands();  // Activate put the normal settings on the unit

  Sim().setLoad(1, below);
  StartStreaming();
  // The rule's steps see the reading in the rule's unit.
  const double toRuleUnit = static_cast<int>(unit) == UNIT_KG ? 0.45359237 : 1.0;
  ASSERT_TRUE(WaitForReading(below * toRuleUnit));
  EXPECT_EQ(Locked(::Test.RelayEvents[0].Changed), 0);
  EXPECT_EQ(RelayCommands(), sent);
  Sim().setLoad(1, above);
  EXPECT_TRUE(WaitForRelays({1, 0}));
}

// {unit typed, time unit picked in between, a reading at or below the level, one just above}
INSTANTIATE_TEST_SUITE_P(Units, RelayLevelAfterTimeTest,
                         ::testing::Values(std::array<double, 4>{UNIT_LBS, 2, 50.0, 50.001},
                                           std::array<double, 4>{UNIT_KG, 1, 110.2, 110.3}));

// The Auto Relay panel's Activate: rules whose change and reset could hold at once stop at the
// popup with nothing sent or stored; valid ones put both normal settings on the unit first and
// become the active sensor's rules. When the unit does not confirm, nothing is stored.
TEST_F(RelaysTest, ActivateOnTheRelayPanelPutsTheNormalSettingsOnTheUnit) {
  hl::ChooseMenuItem(menubar, MENUBAR_TEST_AUTORELAY);
  const auto set = [](int control, const rudu::ui::Value& value) {
    EXPECT_EQ(hl::CommitValue(limitpanel, control, value), 0) << control;
  };
  set(AUTORELAYPANEL_RELAY1ENABLE, 1);
  set(AUTORELAYPANEL_RELAY1NORMAL, 1);
  set(AUTORELAYPANEL_RELAY1CHANGECONDITION, 0);
  set(AUTORELAYPANEL_RELAY1CHANGEVALUE, 30.0);
  set(AUTORELAYPANEL_RELAY1AUTORESET, 1);
  set(AUTORELAYPANEL_RELAY1RESETCONDITION, 0);  // both "<": invalid
  set(AUTORELAYPANEL_RELAY1RESETVALUE, 50.0);
  const LimitRecord before = Locked(Cell.Sensor[0].Limits[0]);
  hl::Commit(limitpanel, AUTORELAYPANEL_ACTIVATE);
  EXPECT_EQ(Popups(),
            "Invalid Limit Settings: The current settings for limits will result in a condition "
            "where both set and reset\nare simultaneously triggered.  This is an invalid "
            "state.\n");
  const LimitRecord unchanged = Locked(Cell.Sensor[0].Limits[0]);
  EXPECT_EQ(std::memcmp(&before, &unchanged, sizeof before), 0);
  EXPECT_EQ(RelayCommands(), 0u);

  hl::ClearPopupLog();
  set(AUTORELAYPANEL_RELAY1RESETCONDITION, 1);
  EXPECT_EQ(hl::Commit(limitpanel, AUTORELAYPANEL_ACTIVATE), 0);
  EXPECT_TRUE(hl::PopupLog().empty()) << Popups();
  EXPECT_EQ(RelayCommands(), 1u);
  EXPECT_EQ(UnitRelays(), (Relays{1, 0}));
  const LimitRecord stored = Locked(Cell.Sensor[0].Limits[0]);
  EXPECT_EQ(stored.RelayEnabled, 1);
  EXPECT_EQ(stored.NormalSetting, 1);
  EXPECT_EQ(stored.RelayState, 1);
  EXPECT_EQ(stored.ChangeValue, 30.0);
  EXPECT_EQ(stored.ResetCondition, 1);
  EXPECT_EQ(stored.ResetValue, 50.0);
  EXPECT_EQ(Locked(Cell.Sensor[0].Limits[1].RelayState), 0);
  EXPECT_DOUBLE_EQ(Locked(::Test.RelayEvents[0].ChangeFactor), 1.0);
  EXPECT_EQ(Switch(MAINPANEL_RELAY1), 1);
  EXPECT_EQ(Attribute(MAINPANEL_RELAY1AUTO, ATTR_VISIBLE), 1);
  EXPECT_EQ(Attribute(MAINPANEL_RELAYRESET, ATTR_DIMMED), 0);
  char text[256] = "";
  GetCtrlVal(limitpanel, AUTORELAYPANEL_MESSAGE, text);
  EXPECT_STREQ(text, "Auto Relay controls activated.");

  // The unit stops answering: relay 1 open at rest is not stored, the switch keeps the state
  // the unit has.
  sim::Fault silent;
  silent.kind = sim::FaultKind::NoAnswer;
  silent.command = CMD_SET_RELAYS;
  silent.count = -1;
  Sim().addFault(silent);
  set(AUTORELAYPANEL_RELAY1NORMAL, 0);
  {
    rudu::test::ServiceWaitWatcher watcher(rudu::test::AfterWaits(100), 4090);
    EXPECT_EQ(hl::Commit(limitpanel, AUTORELAYPANEL_ACTIVATE), -1);
  }
  EXPECT_EQ(Popups(),
            "Communications Error: Unable to set Relay Switch 1. Please check connections and try "
            "again.\n");
  const LimitRecord kept = Locked(Cell.Sensor[0].Limits[0]);
  EXPECT_EQ(std::memcmp(&stored, &kept, sizeof kept), 0);
  EXPECT_EQ(Switch(MAINPANEL_RELAY1), 1);
}

}  // namespace
