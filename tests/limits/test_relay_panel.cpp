// The Auto Relay Control panel on the headless front end, without a unit: filling and reading
// the panel, item and unit changes, validation, and relay setup files through the panel.
// Activation that reaches the unit is tested against the simulator in test_relays_e2e.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "Strandline.h"
#include "limits/LimitCallbacks.h"
#include "measure/MainPanelFunctions.h"
#include "measure/UnitFunctions.h"
#include "platform/Headless.h"
#include "platform/UserInterface.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "tests/mainpanel/MainPanelFixture.h"
#include "tests/support/FileBytes.h"
#include "tests/support/SpecialFiles.h"

namespace fs = std::filesystem;
namespace hl = rudu::headless;
using rudu::test::Bytes;
using rudu::test::Get;
using rudu::test::Put;
using rudu::test::ReadBytes;
using rudu::test::WriteBytes;

namespace {

// Drives the relay setup panel through a headless user interface and follows the rules through
// three places: the controls, the edit buffer TempSensor and the stored rules in Cell. Opening the
// panel shows the stored rules, committed controls change the buffer, and Activate stores the
// result, whereas OK and the close box drop it. Setup files are read back as raw bytes, or damaged
// in one field, to show that a file is taken whole or refused whole. SameRules compares raw bytes,
// padding included, which is why its snapshots are made with memcpy.
bool SameRules(const LimitRecord (&a)[NUM_RELAYS], const LimitRecord (&b)[NUM_RELAYS]) {
  // The parameters are references to arrays, so sizeof a covers the rules of all relays and not
  // the size of a pointer.
  return std::memcmp(a, b, sizeof a) == 0;
}

// Offsets in a relay setup file: the two rules start at 11 and 107.
constexpr size_t kRule[NUM_RELAYS] = {11, 107};

// Written in the form that Popups() returns: title, colon, text and a final line break. Comparing
// the whole string also fails if a second message appears.
const char kInvalid[] =
    "Invalid Limit Settings: The current settings for limits will result in a condition where "
    "both set and reset\nare simultaneously triggered.  This is an invalid state.\n";

// Each test gets freshly loaded panels and a home folder of its own. It starts connected and idle,
// with a load sensor in slot 0 and a test in Lbs.
class RelayPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/rudu-relay-panel-XXXXXX";
    // mkdtemp writes the final name into its argument, so the template has to be a writable array
    // and not a pointer to a literal.
    ASSERT_NE(mkdtemp(folder), nullptr);
    home_ = folder;
    // Set before the panels are loaded, so that the program works in the temporary folder. File()
    // builds its paths on the same folder.
    setenv("STRANDLINE_HOME", home_.c_str(), 1);
    std::string error;
    ASSERT_TRUE(rudu::test::LoadProgramPanels(&error)) << error;
    InitQuorvelCell(Cell);
    InitUserPreferences(UserPrefs);
    InitTestData(::Test, 0, 0, 0, 0, 1);
    UserDefinedUnitBasedOnMVV = 0;
    QuorvelOpMode = OPMODE_CONNECTED;
    Cell.Status = STATUS_IDLE;
    Cell.FirmwareVersion = 7.03;
    Cell.Setup.ActiveSensor = 0;
    Cell.Sensor[0].Setup.Units = UNIT_LBS;
    ::Test.Units = UNIT_LBS;
    UseSensorType(SENSOR_LOAD);
    SetMainPanelAndMenus(STATUS_IDLE);
    // Drops whatever the setup itself raised, so that a test sees only its own popups.
    hl::ClearPopupLog();
  }
  void TearDown() override {
    rudu::test::DiscardProgramPanels();
    unsetenv("STRANDLINE_HOME");
    fs::remove_all(home_);
  }

  // This also resets the rules of slot 0, so a test has to write the rules it wants after this
  // call and not before.
  void UseSensorType(int type) {
    Cell.Sensor[0].Calibration.SensorType = static_cast<unsigned char>(type);
    InitLimitsData(Cell.Sensor[0]);
    SetUnitLabels(&UserPrefs, &Cell);
  }
  // Opens the panel as a user does, through the menu. A failed ASSERT here leaves only this
  // helper, and the calling test goes on.
  void Open() { ASSERT_EQ(hl::ChooseMenuItem(menubar, MENUBAR_TEST_AUTORELAY), 0); }
  double Number(int control) { return rudu::test::CtrlDouble(limitpanel, control); }
  int Int(int control) { return rudu::test::CtrlInt(limitpanel, control); }
  int Attr(int control, int attribute) {
    return rudu::test::CtrlAttr(limitpanel, control, attribute);
  }
  // Commits the value as a finished entry, so the program reacts to it and TempSensor follows. A
  // relay's other controls are dimmed while it is off, so tests commit its enable box first.
  void Set(int control, const rudu::ui::Value& value) {
    hl::CommitValue(limitpanel, control, value);
  }
  std::string Message() {
    char text[512] = "";
    GetCtrlVal(limitpanel, AUTORELAYPANEL_MESSAGE, text);
    return text;
  }
  // Keeps only the message popups. The log also holds the file dialogs, which
  // DamagedFilesAreRefusedWhole counts by reading the log itself.
  std::string Popups() {
    std::string text;
    for (const auto& p : hl::PopupLog())
      if (p.kind == "message") text += p.title + ": " + p.text + "\n";
    return text;
  }
  fs::path File(const std::string& name) { return fs::path(home_) / "AutoRelaySetups" / name; }
  // The file name has to be queued before the button is committed, because the dialog opens during
  // the commit and takes its answer from the queue.
  void Save(const std::string& name) {
    hl::QueueFile(File(name).string());
    hl::Commit(limitpanel, AUTORELAYPANEL_SAVE);
  }
  // Unlike Save, this clears the log first, so Popups() afterwards shows what this load raised and
  // nothing older.
  void Load(const std::string& name) {
    hl::ClearPopupLog();
    hl::QueueFile(File(name).string());
    hl::Commit(limitpanel, AUTORELAYPANEL_LOAD);
  }

  // Relay 1: above 50 Lbs, reset below 30 Lbs; relay 2: closed at rest, after 90 s (shown in
  // minutes), reset 2.5 s later.
  void EnterRules() {
    Set(AUTORELAYPANEL_RELAY1ENABLE, 1);
    Set(AUTORELAYPANEL_RELAY1CHANGECONDITION, 1);
    Set(AUTORELAYPANEL_RELAY1CHANGEVALUE, 50.0);
    Set(AUTORELAYPANEL_RELAY1AUTORESET, 1);
    Set(AUTORELAYPANEL_RELAY1RESETCONDITION, 0);
    Set(AUTORELAYPANEL_RELAY1RESETVALUE, 30.0);
    Set(AUTORELAYPANEL_RELAY2ENABLE, 1);
    Set(AUTORELAYPANEL_RELAY2NORMAL, 1);
    Set(AUTORELAYPANEL_RELAY2CHANGEITEM, ITEM_TIME);
    // 90 is entered while the time unit is still seconds, and the switch to minutes follows. In
    // the other order it would mean 90 minutes, or 5400 s, and be cut to the maximum of 1800 s.
    Set(AUTORELAYPANEL_RELAY2CHANGETIME, 90.0);
    Set(AUTORELAYPANEL_RELAY2CHANGEUNITTIME, 2);
    Set(AUTORELAYPANEL_RELAY2AUTORESET, 1);
    Set(AUTORELAYPANEL_RELAY2RESETITEM, ITEM_TIME);
    Set(AUTORELAYPANEL_RELAY2RESETTIME, 2.5);
  }

  std::string home_;
};

// Dimming works at two levels. A relay that is off leaves its enable box live and dims its
// settings. A relay that is on still dims its reset part as long as Auto Reset is off.
TEST_F(RelayPanelTest, OpensOnTheActiveSensorsRulesInSetupModeAndDimsDisabledRelays) {
  Cell.Sensor[0].Limits[1].RelayEnabled = 1;
  Cell.Sensor[0].Limits[1].ChangeValue = 12.5;
  Cell.Sensor[0].Limits[1].ChangeUnit = UNIT_KG;
  Open();
  EXPECT_EQ(Cell.Status, STATUS_SETUP);
  EXPECT_EQ(Attr(AUTORELAYPANEL_RELAY1ENABLE, ATTR_DIMMED), 0);
  EXPECT_EQ(Attr(AUTORELAYPANEL_RELAY1NORMAL, ATTR_DIMMED), 1);
  EXPECT_EQ(Attr(AUTORELAYPANEL_RELAY1CHANGEVALUE, ATTR_DIMMED), 1);
  EXPECT_EQ(Attr(AUTORELAYPANEL_RELAY2NORMAL, ATTR_DIMMED), 0);
  EXPECT_EQ(Attr(AUTORELAYPANEL_RELAY2RESETITEM, ATTR_DIMMED), 1);  // Auto Reset off
  EXPECT_DOUBLE_EQ(Number(AUTORELAYPANEL_RELAY2CHANGEVALUE), 12.5);
  EXPECT_EQ(Attr(AUTORELAYPANEL_RELAY2CHANGEUNITLOAD, ATTR_VISIBLE), 1);
  EXPECT_EQ(Attr(AUTORELAYPANEL_RELAY2CHANGEUNITMVV, ATTR_VISIBLE), 0);
  EXPECT_EQ(Attr(AUTORELAYPANEL_RELAY2CHANGETIME, ATTR_VISIBLE), 0);
  EXPECT_EQ(Int(AUTORELAYPANEL_RELAY2CHANGEUNITLOAD), UNIT_KG);
  // The panel counts sensors from 1, so slot 0 is shown as 1.
  EXPECT_EQ(Int(AUTORELAYPANEL_ACTIVESENSOR), 1);

  // Unchecking the enable box also turns its Auto Reset off.
  Set(AUTORELAYPANEL_RELAY2AUTORESET, 1);
  EXPECT_EQ(Attr(AUTORELAYPANEL_RELAY2RESETITEM, ATTR_DIMMED), 0);
  Set(AUTORELAYPANEL_RELAY2ENABLE, 0);
  EXPECT_EQ(Int(AUTORELAYPANEL_RELAY2AUTORESET), 0);
  EXPECT_EQ(TempSensor.Limits[1].AutoReset, 0);
  EXPECT_EQ(Attr(AUTORELAYPANEL_RELAY2RESETITEM, ATTR_DIMMED), 1);
  EXPECT_EQ(Attr(AUTORELAYPANEL_RELAY2ENABLE, ATTR_DIMMED), 0);

  // OK closes the panel without activating.
  hl::Commit(limitpanel, AUTORELAYPANEL_OK);
  int visible = 1;
  GetPanelAttribute(limitpanel, ATTR_VISIBLE, &visible);
  EXPECT_EQ(visible, 0);
  EXPECT_EQ(Cell.Status, STATUS_IDLE);
  // The enable box was cleared on the panel, but that edit went only to TempSensor, so the stored
  // rule is still enabled.
  EXPECT_EQ(Cell.Sensor[0].Limits[1].RelayEnabled, 1);
  EXPECT_TRUE(Popups().empty()) << Popups();
}

// The window's close box does what OK does: the panel goes, nothing is activated, and the main
// panel leaves setup mode.
TEST_F(RelayPanelTest, OKAndTheCloseBoxEndSetupModeWithoutActivating) {
  const struct {
    const char* way;
    std::function<int()> close;
  } ways[] = {{"OK", [] { return hl::Commit(limitpanel, AUTORELAYPANEL_OK); }},
              {"close box", [] { return hl::ClosePanel(limitpanel); }}};
  // Both ways run in the same test, so the second round also shows that the first close left the
  // program able to open the panel again.
  for (const auto& w : ways) {
    Open();
    ASSERT_EQ(Cell.Status, STATUS_SETUP) << w.way;
    ASSERT_EQ(QuorvelOpMode, OPMODE_CONFIG) << w.way;
    // Leaves an edit pending, so that a close which stored it would show in RelayEnabled below.
    Set(AUTORELAYPANEL_RELAY1ENABLE, 1);
    EXPECT_EQ(w.close(), 0) << w.way;
    int visible = 1;
    GetPanelAttribute(limitpanel, ATTR_VISIBLE, &visible);
    EXPECT_EQ(visible, 0) << w.way;
    EXPECT_EQ(Cell.Status, STATUS_IDLE) << w.way;
    EXPECT_EQ(QuorvelOpMode, OPMODE_CONNECTED) << w.way;
    EXPECT_EQ(Cell.Sensor[0].Limits[0].RelayEnabled, 0) << w.way;
  }
  EXPECT_TRUE(Popups().empty()) << Popups();
}

// The first entry of an item ring is the quantity the sensor measures and the second is time. An
// extensometer and an LVDT both measure extension, so they share a label and an item code. One
// change ring and one reset ring, on different relays, are looked at.
TEST_F(RelayPanelTest, ItemRingsNameTheActiveSensorsQuantity) {
  const struct {
    int type;
    std::string label;
    int item;
  } cases[] = {{SENSOR_LOAD, "Load", ITEM_LOAD},
               {SENSOR_EXTENSOMETER, "Extension", ITEM_EXTN},
               {SENSOR_LVDT, "Extension", ITEM_EXTN},
               {SENSOR_PRESSURE, "Pressure", ITEM_PRESSURE},
               {SENSOR_TORQUE, "Torque", ITEM_TORQUE}};
  for (const auto& c : cases) {
    UseSensorType(c.type);
    SetLimitPanelItems(c.type);
    for (int ring : {AUTORELAYPANEL_RELAY1CHANGEITEM, AUTORELAYPANEL_RELAY2RESETITEM}) {
      char label[64] = "";
      // -1 is not an item code. A lookup that wrote nothing would therefore fail even for load,
      // whose code is 0.
      int value = -1;
      GetLabelFromIndex(limitpanel, ring, 0, label);
      GetValueFromIndex(limitpanel, ring, 0, &value);
      EXPECT_EQ(label, c.label) << c.type;
      EXPECT_EQ(value, c.item) << c.type;
      GetValueFromIndex(limitpanel, ring, 1, &value);
      EXPECT_EQ(value, ITEM_TIME);
    }
  }
}

// Changing the unit keeps the physical level: 10 Kg becomes 10 * 2.2046226 = 22.046226 Lbs, both
// in the control and in the buffer.
TEST_F(RelayPanelTest, UnitChangeConvertsTheLevelExceptFromTheUserDefinedUnit) {
  Open();
  Set(AUTORELAYPANEL_RELAY1ENABLE, 1);
  Set(AUTORELAYPANEL_RELAY1CHANGEUNITLOAD, UNIT_KG);
  Set(AUTORELAYPANEL_RELAY1CHANGEVALUE, 10.0);
  Set(AUTORELAYPANEL_RELAY1CHANGEUNITLOAD, UNIT_LBS);
  EXPECT_NEAR(Number(AUTORELAYPANEL_RELAY1CHANGEVALUE), 22.046226, 1e-9);
  EXPECT_NEAR(TempSensor.Limits[0].ChangeValue, 22.046226, 1e-9);
  EXPECT_EQ(TempSensor.Limits[0].ChangeUnit, UNIT_LBS);
  EXPECT_TRUE(Popups().empty()) << Popups();

  // Written straight into the buffer, so that the next unit change starts from the user-defined
  // unit. The number then stays at 22.046226 while the unit becomes Kg, and the popup asks the
  // user to enter the value again.
  TempSensor.Limits[0].ChangeUnit = UNIT_USER;
  Set(AUTORELAYPANEL_RELAY1CHANGEUNITLOAD, UNIT_KG);
  EXPECT_EQ(Popups(),
            "Limit Units: Cannot auto-convert value in User-Defined units\nto value in other "
            "units. Please reset the value.\n");
  EXPECT_NEAR(Number(AUTORELAYPANEL_RELAY1CHANGEVALUE), 22.046226, 1e-9);
  EXPECT_EQ(TempSensor.Limits[0].ChangeUnit, UNIT_KG);
}

TEST_F(RelayPanelTest, TimeItemLocksTheConditionAndClampsTheTime) {
  // Twice the maximum of 1800 s. The stored value is cut when the part is switched to time, not
  // only when a time is typed.
  Cell.Sensor[0].Limits[0].ChangeTime = 3600;
  Open();
  Set(AUTORELAYPANEL_RELAY1ENABLE, 1);
  Set(AUTORELAYPANEL_RELAY1CHANGECONDITION, 0);
  Set(AUTORELAYPANEL_RELAY1CHANGEITEM, ITEM_TIME);
  // A time can only be passed, so the "below" chosen before is turned to 1, and the control
  // becomes an indicator that the user cannot change.
  EXPECT_EQ(Int(AUTORELAYPANEL_RELAY1CHANGECONDITION), 1);
  EXPECT_EQ(Attr(AUTORELAYPANEL_RELAY1CHANGECONDITION, ATTR_CTRL_MODE), VAL_INDICATOR);
  EXPECT_EQ(Attr(AUTORELAYPANEL_RELAY1CHANGETIME, ATTR_VISIBLE), 1);
  EXPECT_EQ(Attr(AUTORELAYPANEL_RELAY1CHANGETIMEMARK, ATTR_VISIBLE), 1);
  EXPECT_EQ(Attr(AUTORELAYPANEL_RELAY1CHANGEVALUE, ATTR_VISIBLE), 0);
  EXPECT_EQ(Attr(AUTORELAYPANEL_RELAY1CHANGEUNITTIME, ATTR_VISIBLE), 1);
  EXPECT_EQ(Attr(AUTORELAYPANEL_RELAY1CHANGEUNITLOAD, ATTR_VISIBLE), 0);
  EXPECT_DOUBLE_EQ(Number(AUTORELAYPANEL_RELAY1CHANGETIME), 1800.0);
  EXPECT_EQ(TempSensor.Limits[0].ChangeTime, 1800.0);
  EXPECT_EQ(TempSensor.Limits[0].ChangeCondition, 1);

  // The time unit changes only what is shown: 1800 s appears as 30 minutes, while the buffer goes
  // on holding seconds.
  Set(AUTORELAYPANEL_RELAY1CHANGEUNITTIME, 2);
  EXPECT_DOUBLE_EQ(Number(AUTORELAYPANEL_RELAY1CHANGETIME), 30.0);
  EXPECT_EQ(TempSensor.Limits[0].ChangeTime, 1800.0);
  // A typed time beyond the maximum is held at it too.
  Set(AUTORELAYPANEL_RELAY1CHANGETIME, 45.0);
  // 45 minutes would be 2700 s.
  EXPECT_EQ(TempSensor.Limits[0].ChangeTime, 1800.0);
  Set(AUTORELAYPANEL_RELAY1CHANGETIME, 1.5);
  // 1.5 minutes are stored as 90 s.
  EXPECT_EQ(TempSensor.Limits[0].ChangeTime, 90.0);

  // Back to the level: the condition can be changed again.
  Set(AUTORELAYPANEL_RELAY1CHANGEITEM, ITEM_LOAD);
  EXPECT_EQ(Attr(AUTORELAYPANEL_RELAY1CHANGECONDITION, ATTR_CTRL_MODE), VAL_NORMAL);
  EXPECT_EQ(Attr(AUTORELAYPANEL_RELAY1CHANGEVALUE, ATTR_VISIBLE), 1);
  EXPECT_EQ(Attr(AUTORELAYPANEL_RELAY1CHANGETIMEMARK, ATTR_VISIBLE), 0);
}

// One unit field serves a part's level and its time, and their codes overlap (time code 2 is
// also Kg): a part that goes to Time and back keeps the unit and level the user typed, on both
// relays and both parts, whatever time unit was picked in between; a part that never held a
// level starts in the default unit with no level.
TEST_F(RelayPanelTest, ItemChangesKeepTheUnitAndLevelOfEachKind) {
  // The control ids of one part of a rule. autoReset is 0 for the change parts, which do not
  // depend on that box.
  struct PartIds {
    int enable, autoReset, item, value, loadRing, timeRing;
  };
  // The order matters: the loop takes the relay from i / 2 and treats odd entries as reset parts.
  const PartIds parts[] = {
      {AUTORELAYPANEL_RELAY1ENABLE, 0, AUTORELAYPANEL_RELAY1CHANGEITEM,
       AUTORELAYPANEL_RELAY1CHANGEVALUE, AUTORELAYPANEL_RELAY1CHANGEUNITLOAD,
       AUTORELAYPANEL_RELAY1CHANGEUNITTIME},
      {AUTORELAYPANEL_RELAY1ENABLE, AUTORELAYPANEL_RELAY1AUTORESET, AUTORELAYPANEL_RELAY1RESETITEM,
       AUTORELAYPANEL_RELAY1RESETVALUE, AUTORELAYPANEL_RELAY1RESETUNITLOAD,
       AUTORELAYPANEL_RELAY1RESETUNITTIME},
      {AUTORELAYPANEL_RELAY2ENABLE, 0, AUTORELAYPANEL_RELAY2CHANGEITEM,
       AUTORELAYPANEL_RELAY2CHANGEVALUE, AUTORELAYPANEL_RELAY2CHANGEUNITLOAD,
       AUTORELAYPANEL_RELAY2CHANGEUNITTIME},
      {AUTORELAYPANEL_RELAY2ENABLE, AUTORELAYPANEL_RELAY2AUTORESET, AUTORELAYPANEL_RELAY2RESETITEM,
       AUTORELAYPANEL_RELAY2RESETVALUE, AUTORELAYPANEL_RELAY2RESETUNITLOAD,
       AUTORELAYPANEL_RELAY2RESETUNITTIME}};
  for (size_t i = 0; i < std::size(parts); i++) {
    const PartIds& p = parts[i];
    const int relay = static_cast<int>(i / 2);
    const bool reset = i % 2 == 1;
    for (int startUnit : {UNIT_LBS, UNIT_KG}) {
      // Lbs with time unit 2 is the telling pair: if the time code stayed in the shared unit
      // field, the load ring would come back showing Kg.
      for (int timeUnit : {1, 2}) {
        const std::string where = "part " + std::to_string(i) + ", unit " +
                                  std::to_string(startUnit) + ", time unit " +
                                  std::to_string(timeUnit);
        // Each round starts from default rules. Without this and the OK at the end of the round,
        // the unit and level kept from one combination could hide a failure in the next.
        InitLimitsData(Cell.Sensor[0]);
        Open();
        Set(p.enable, 1);
        // The controls of a reset part are dimmed until Auto Reset is on.
        if (reset) Set(p.autoReset, 1);
        Set(p.loadRing, startUnit);
        Set(p.value, 50.0);
        Set(p.item, ITEM_TIME);
        EXPECT_EQ(Int(p.timeRing), 1) << where;  // a time starts in seconds
        Set(p.timeRing, timeUnit);
        Set(p.item, ITEM_LOAD);
        const LimitRecord& rule = TempSensor.Limits[relay];
        EXPECT_EQ(Int(p.loadRing), startUnit) << where;
        EXPECT_DOUBLE_EQ(Number(p.value), 50.0) << where;
        EXPECT_EQ(reset ? rule.ResetUnit : rule.ChangeUnit, startUnit) << where;
        EXPECT_DOUBLE_EQ(reset ? rule.ResetValue : rule.ChangeValue, 50.0) << where;
        // And back to Time: the time unit picked before.
        Set(p.item, ITEM_TIME);
        EXPECT_EQ(Int(p.timeRing), timeUnit) << where;
        Set(p.item, ITEM_LOAD);

        LimitRecord read[NUM_RELAYS];
        // Reads the rules back from the controls, so the panel and the buffer checked above have
        // to agree on the unit and the level.
        GetLimitsPanel(&read[0], &read[1]);
        EXPECT_EQ(reset ? read[relay].ResetUnit : read[relay].ChangeUnit, startUnit) << where;
        EXPECT_DOUBLE_EQ(reset ? read[relay].ResetValue : read[relay].ChangeValue, 50.0) << where;
        hl::Commit(limitpanel, AUTORELAYPANEL_OK);
      }
    }
  }

  // A part opened on a time rule in minutes never held a level: back to Load it shows the
  // test unit and no level, not "Kg" and a stale number.
  InitLimitsData(Cell.Sensor[0]);
  // These fields are set before Open, because the panel takes its copy of the stored rules when it
  // opens.
  LimitRecord& stored = Cell.Sensor[0].Limits[0];
  stored.RelayEnabled = 1;
  stored.ChangeItem = ITEM_TIME;
  stored.ChangeUnit = 2;
  stored.ChangeTime = 120;
  // A leftover level in a rule that now goes by time. The user did not type it for this part, so
  // the panel has to replace it with 0.
  stored.ChangeValue = 50.0;
  Open();
  EXPECT_EQ(Int(AUTORELAYPANEL_RELAY1CHANGEUNITTIME), 2);
  Set(AUTORELAYPANEL_RELAY1CHANGEITEM, ITEM_LOAD);
  EXPECT_EQ(Int(AUTORELAYPANEL_RELAY1CHANGEUNITLOAD), UNIT_LBS);
  EXPECT_EQ(TempSensor.Limits[0].ChangeUnit, UNIT_LBS);
  EXPECT_DOUBLE_EQ(Number(AUTORELAYPANEL_RELAY1CHANGEVALUE), 0.0);
  EXPECT_DOUBLE_EQ(TempSensor.Limits[0].ChangeValue, 0.0);
  EXPECT_TRUE(Popups().empty()) << Popups();
}

// A refusal has to come before the first write. The stored rules are compared byte for byte, the
// message line stays empty, and a refused save must not even create the file.
TEST_F(RelayPanelTest, ActivateRefusesInvalidRulesAndLeavesCellAlone) {
  Open();
  EnterRules();
  Set(AUTORELAYPANEL_RELAY1RESETVALUE, 50.0);  // equal levels: both could hold at once
  LimitRecord before[NUM_RELAYS];
  std::memcpy(before, Cell.Sensor[0].Limits, sizeof before);
  hl::Commit(limitpanel, AUTORELAYPANEL_ACTIVATE);
  EXPECT_EQ(Popups(), kInvalid);
  EXPECT_TRUE(SameRules(before, Cell.Sensor[0].Limits));
  EXPECT_EQ(Message(), "");
  // Saving refuses them the same way and writes nothing.
  hl::ClearPopupLog();
  Save("invalid.arc");
  EXPECT_EQ(Popups(), kInvalid);
  EXPECT_FALSE(fs::exists(File("invalid.arc")));
}

// A relay whose rule is off rests at its normal setting. Relay 1 has normal 0, so its state falls
// from 1 to 0, and relay 2 has normal 1, so its state becomes 1. The level of 75 is stored
// although the rule is off.
TEST_F(RelayPanelTest, ActivatingDisabledRulesStoresThemAtTheirNormalSettings) {
  Cell.Sensor[0].Limits[0].RelayState = 1;
  Open();
  // Relay 2 is switched on only to make its controls editable, and is off again before Activate.
  Set(AUTORELAYPANEL_RELAY2ENABLE, 1);
  Set(AUTORELAYPANEL_RELAY2NORMAL, 1);
  Set(AUTORELAYPANEL_RELAY2CHANGEVALUE, 75.0);
  Set(AUTORELAYPANEL_RELAY2ENABLE, 0);
  hl::Commit(limitpanel, AUTORELAYPANEL_ACTIVATE);
  EXPECT_EQ(Message(), "Auto Relay controls activated.");
  EXPECT_EQ(Cell.Sensor[0].Limits[0].RelayState, 0);
  EXPECT_EQ(Cell.Sensor[0].Limits[1].RelayState, 1);
  EXPECT_EQ(Cell.Sensor[0].Limits[1].ChangeValue, 75.0);
  EXPECT_EQ(Cell.Sensor[0].Limits[1].RelayEnabled, 0);
  EXPECT_EQ(rudu::test::CtrlInt(mainpanel, MAINPANEL_RELAY2), 1);
  // With no rule enabled there is nothing for the relay reset button to act on, so it is dimmed.
  EXPECT_EQ(rudu::test::CtrlAttr(mainpanel, MAINPANEL_RELAYRESET, ATTR_DIMMED), 1);
}

TEST_F(RelayPanelTest, SavedFileHoldsThePanelAndLoadsBackByteForByte) {
  // The state is part of the saved rule, and the value 1 makes it visible in the file at offset 88
  // of relay 2's rule.
  Cell.Sensor[0].Limits[1].RelayState = 1;
  Open();
  EnterRules();
  Save("bench.arc");
  EXPECT_EQ(Message(), "Auto Relay setup saved to file.") << Popups();
  const Bytes saved = ReadBytes(File("bench.arc"));
  // 7 header bytes, 4 for the sensor type and two rules of 96 bytes each: 7 + 4 + 192 = 203. The
  // second rule therefore starts at 11 + 96 = 107.
  ASSERT_EQ(saved.size(), 203u);
  EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 7), (Bytes{'2', '0', '0', ' ', 'b', 0, 0}));
  EXPECT_EQ(Get<int>(saved, 7), SENSOR_LOAD);
  const size_t one = kRule[0], two = kRule[1];
  EXPECT_EQ(Get<int>(saved, one + 0), 1);          // enabled
  EXPECT_EQ(Get<int>(saved, one + 8), ITEM_LOAD);  // change item
  EXPECT_EQ(Get<int>(saved, one + 12), UNIT_LBS);  // change unit
  EXPECT_EQ(Get<int>(saved, one + 16), 1);         // ">"
  EXPECT_EQ(Get<double>(saved, one + 24), 50.0);   // change level
  EXPECT_EQ(Get<int>(saved, one + 48), 1);         // auto reset
  EXPECT_EQ(Get<double>(saved, one + 56), 30.0);   // reset level
  EXPECT_EQ(Get<int>(saved, one + 80), 0);         // "<"
  EXPECT_EQ(Get<int>(saved, two + 4), 1);          // closed at rest
  EXPECT_EQ(Get<int>(saved, two + 8), ITEM_TIME);  //
  EXPECT_EQ(Get<int>(saved, two + 12), 2);         // minutes
  EXPECT_EQ(Get<double>(saved, two + 40), 90.0);   // seconds whatever the unit
  EXPECT_EQ(Get<double>(saved, two + 72), 2.5);    // reset time
  EXPECT_EQ(Get<int>(saved, two + 88), 1);         // the state when the panel opened
  // Offsets 20 and 92 are the gaps after the int fields, before the double at 24 and at the end of
  // the 96 bytes. They have to be written as 0, or equal settings could give files with different
  // bytes, and the comparison with again.arc would fail.
  for (size_t rule : kRule)
    for (size_t pad : {20, 92}) EXPECT_EQ(Get<int>(saved, rule + pad), 0) << rule + pad;
  // Saving does not activate.
  EXPECT_EQ(Cell.Sensor[0].Limits[0].RelayEnabled, 0);

  // Other settings on the panel, then the file: the panel shows the file again, loading does
  // not activate, and saving it once more writes the same bytes.
  Set(AUTORELAYPANEL_RELAY1CHANGEVALUE, 5.0);
  Set(AUTORELAYPANEL_RELAY2ENABLE, 0);
  Load("bench.arc");
  EXPECT_EQ(Message(),
            "Auto Relay Setup Loaded. Click Activate to save these settings for the active "
            "sensor.");
  // The panel had been changed to 5.0, so 50.0 can come only from the file.
  EXPECT_DOUBLE_EQ(Number(AUTORELAYPANEL_RELAY1CHANGEVALUE), 50.0);
  EXPECT_DOUBLE_EQ(Number(AUTORELAYPANEL_RELAY1RESETVALUE), 30.0);
  EXPECT_EQ(Int(AUTORELAYPANEL_RELAY2ENABLE), 1);
  // The file holds 90 s, which the panel shows as 1.5 in minutes.
  EXPECT_DOUBLE_EQ(Number(AUTORELAYPANEL_RELAY2CHANGETIME), 1.5);
  EXPECT_EQ(Int(AUTORELAYPANEL_RELAY2CHANGEUNITTIME), 2);
  EXPECT_EQ(Cell.Sensor[0].Limits[0].RelayEnabled, 0);
  Save("again.arc");
  EXPECT_EQ(ReadBytes(File("again.arc")), saved);
}

// What counts is the measured quantity and not the exact sensor type: files pass both ways between
// LVDT and extensometer, as both measure extension. A load file on a pressure sensor is refused,
// and the popup names both kinds.
TEST_F(RelayPanelTest, FilesLoadOnlyOnASensorOfTheirKind) {
  const struct {
    int savedFor, loadedOn;
    const char* refusal;  // nullptr: it loads
  } cases[] = {
      {SENSOR_LVDT, SENSOR_EXTENSOMETER, nullptr},
      {SENSOR_EXTENSOMETER, SENSOR_LVDT, nullptr},
      {SENSOR_TORQUE, SENSOR_TORQUE, nullptr},
      {SENSOR_LOAD, SENSOR_PRESSURE,
       "Load Auto Relay Setup: Unable to load Auto Relay setup.  Settings in file are for "
       "Load\nsensor and active sensor is Pressure sensor."},
      {SENSOR_EXTENSOMETER, SENSOR_LOAD,
       "Load Auto Relay Setup: Unable to load Auto Relay setup.  Settings in file are for "
       "Extn\nsensor and active sensor is Load sensor."},
  };
  for (const auto& c : cases) {
    UseSensorType(c.savedFor);
    Open();
    Set(AUTORELAYPANEL_RELAY2ENABLE, 1);
    Save("typed.arc");
    // The file records the exact type it was saved for, even where another type may load it.
    ASSERT_EQ(Get<int>(ReadBytes(File("typed.arc")), 7), c.savedFor);
    hl::Commit(limitpanel, AUTORELAYPANEL_OK);

    // The rules are reset again here, so if relay 2 is enabled after the load, that came from the
    // file.
    UseSensorType(c.loadedOn);
    Open();
    Load("typed.arc");
    if (c.refusal == nullptr) {
      EXPECT_TRUE(Popups().empty()) << Popups();
      EXPECT_EQ(Int(AUTORELAYPANEL_RELAY2ENABLE), 1) << c.savedFor << " on " << c.loadedOn;
      EXPECT_EQ(TempSensor.Limits[1].RelayEnabled, 1);
    } else {
      // The popup names the file refused.
      EXPECT_EQ(Popups(), std::string(c.refusal) + "\nThe file \"" + File("typed.arc").string() +
                              "\" was not loaded.\n");
      EXPECT_EQ(Message(), "Unable load Auto Relay setup.");
      EXPECT_EQ(Int(AUTORELAYPANEL_RELAY2ENABLE), 0);
      EXPECT_EQ(TempSensor.Limits[1].RelayEnabled, 0);
    }
    hl::Commit(limitpanel, AUTORELAYPANEL_OK);
  }
}

// Cancelling is reported in the message line only and changes nothing on the panel. A save into a
// folder that does not exist is a failure, so it also raises a popup, which gives the full path
// where the message line gives just the file name.
TEST_F(RelayPanelTest, CancelledDialogsLeaveThePanelAsItWas) {
  Open();
  Set(AUTORELAYPANEL_RELAY1ENABLE, 1);
  hl::QueueFile("");
  hl::Commit(limitpanel, AUTORELAYPANEL_LOAD);
  EXPECT_EQ(Message(), "User cancelled load Auto Relay setup.");
  EXPECT_EQ(Int(AUTORELAYPANEL_RELAY1ENABLE), 1);
  hl::QueueFile("");
  hl::Commit(limitpanel, AUTORELAYPANEL_SAVE);
  EXPECT_EQ(Message(), "User cancelled save Auto Relay setup.");
  Save("no/such/folder/x.arc");
  EXPECT_EQ(Popups(), "Save Auto Relay Setup: Unable to open file.\nThe file \"" +
                          File("no/such/folder/x.arc").string() +
                          "\" was not saved: it cannot be created in its folder (No such file or "
                          "directory).\n");
  EXPECT_EQ(Message(),
            "Unable to save Auto Relay setup. x.arc: it cannot be created in its folder (No such "
            "file or directory).");
}

// Loading a special file has to return with a refusal and not block on it, which
// ReturnsWithoutWaiting checks. The popup and the message line both give the reason, and the panel
// keeps its settings.
TEST_F(RelayPanelTest, SpecialAndWriteProtectedFilesAreRefusedWithTheirReason) {
  Open();
  Set(AUTORELAYPANEL_RELAY1ENABLE, 1);
  Save("kept.arc");
  const Bytes kept = ReadBytes(File("kept.arc"));
  for (const rudu::test::SpecialFile& special : rudu::test::SpecialFiles()) {
    SCOPED_TRACE(special.kind);
    special.make(File("x.arc"));
    EXPECT_TRUE(rudu::test::ReturnsWithoutWaiting([&] { Load("x.arc"); }, File("x.arc")));
    EXPECT_EQ(Popups(), "Load Auto Relay Setup: Unable to open file.\nThe file \"" +
                            File("x.arc").string() + "\" was refused: " + special.reason + ".\n");
    EXPECT_EQ(Message(),
              std::string("Unable load Auto Relay setup. x.arc: ") + special.reason + ".");
    EXPECT_EQ(Int(AUTORELAYPANEL_RELAY1ENABLE), 1);
    fs::remove(File("x.arc"));
  }

  ASSERT_EQ(::chmod(File("kept.arc").c_str(), 0444), 0);
  // Changes the panel after the first save, so that a write which got through in spite of the
  // protection would alter the bytes compared below.
  Set(AUTORELAYPANEL_RELAY2ENABLE, 1);
  hl::ClearPopupLog();
  Save("kept.arc");
  EXPECT_EQ(Message(),
            "Unable to save Auto Relay setup. kept.arc: it is write-protected (Permission "
            "denied).");
  EXPECT_EQ(ReadBytes(File("kept.arc")), kept);
}

// Each case changes one thing in a copy of a file known to load, so the refusal can be tied to
// that change. The refusal has to name the field and leave the buffer, the stored rules, the panel
// and the file as they were.
TEST_F(RelayPanelTest, DamagedFilesAreRefusedWhole) {
  Open();
  EnterRules();
  Save("good.arc");
  const Bytes good = ReadBytes(File("good.arc"));
  ASSERT_EQ(good.size(), 203u);
  hl::Commit(limitpanel, AUTORELAYPANEL_OK);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  // damage edits the bytes in place. The offsets add up from the start of a rule, so kRule[1] + 40
  // is byte 147, the change time of relay 2.
  const struct {
    const char* name;
    std::function<void(Bytes&)> damage;
    const char* reason;  // a part of the popup's second line
  } cases[] = {
      {"OneByteShort", [](Bytes& b) { b.pop_back(); }, "202 bytes"},
      {"Header", [](Bytes& b) { b[0] = '1'; }, "header"},
      {"SensorType", [](Bytes& b) { Put<int>(b, 7, 9); }, "sensor type is 9"},
      {"Enable", [](Bytes& b) { Put<int>(b, kRule[1] + 0, 2); }, "relay 2: the enable flag is 2"},
      {"Normal", [](Bytes& b) { Put<int>(b, kRule[0] + 4, -1); }, "the normal setting is -1"},
      {"AutoReset", [](Bytes& b) { Put<int>(b, kRule[0] + 48, 5); }, "auto reset flag is 5"},
      {"Item", [](Bytes& b) { Put<int>(b, kRule[0] + 8, 5); }, "change item is 5"},
      {"Condition", [](Bytes& b) { Put<int>(b, kRule[0] + 80, 3); }, "reset condition is 3"},
      {"Unit", [](Bytes& b) { Put<int>(b, kRule[0] + 84, 50); }, "reset unit code"},
      {"Level", [nan](Bytes& b) { Put<double>(b, kRule[0] + 24, nan); }, "change value"},
      {"Time", [](Bytes& b) { Put<double>(b, kRule[1] + 40, 3600.0); },
       "relay 2: the change time is 3600 s"},
      {"NegativeTime", [](Bytes& b) { Put<double>(b, kRule[1] + 72, -1.0); }, "reset time is -1"},
      {"TimeJustAbove1800", [](Bytes& b) { Put<double>(b, kRule[1] + 40, 1800.01); },
       "relay 2: the change time is 1800.01 s, outside 0 to 1800 s"},
      // Codes valid alone but not together: a pressure item in a load sensor's file, units of
      // another item.
      {"PressureItemOnALoadSensor", [](Bytes& b) { Put<int>(b, kRule[0] + 8, 2); },
       "relay 1: the change item is 2, which a load sensor does not offer (load or time)"},
      {"TorqueResetItem", [](Bytes& b) { Put<int>(b, kRule[1] + 52, 3); },
       "relay 2: the reset item is 3, which a load sensor does not offer"},
      {"LoadItemOnAnExtensometer", [](Bytes& b) { Put<int>(b, 7, SENSOR_EXTENSOMETER); },
       "relay 1: the change item is 0, which an extensometer sensor does not offer (extension or "
       "time)"},
      {"PsiForALoadItem", [](Bytes& b) { Put<int>(b, kRule[0] + 12, UNIT_PSI); },
       "relay 1: the change unit code 7 is not a unit of its item, load"},
      {"NmForATimeItem", [](Bytes& b) { Put<int>(b, kRule[1] + 12, UNIT_NM); },
       "relay 2: the change unit code 8 is not a unit of its item, time"},
  };

  // The rules are reset and relay 1 is set to 7.0, which differs from the 50.0 in the file. Even a
  // partly loaded file would then show in the buffer or on the panel.
  UseSensorType(SENSOR_LOAD);
  Open();
  Set(AUTORELAYPANEL_RELAY1ENABLE, 1);
  Set(AUTORELAYPANEL_RELAY1CHANGEVALUE, 7.0);
  LimitRecord buffer[NUM_RELAYS];
  std::memcpy(buffer, TempSensor.Limits, sizeof buffer);
  LimitRecord stored[NUM_RELAYS];
  std::memcpy(stored, Cell.Sensor[0].Limits, sizeof stored);
  for (const auto& c : cases) {
    // Starts again from the good bytes, so that the damage of one case does not carry over to the
    // next.
    Bytes bad = good;
    c.damage(bad);
    WriteBytes(File("bad.arc"), bad);
    Load("bad.arc");
    const auto log = hl::PopupLog();
    ASSERT_EQ(log.size(), 2u) << c.name;  // the file dialog, then the refusal
    EXPECT_EQ(log[1].title, "Load Auto Relay Setup") << c.name;
    // rfind with position 0 can match only at the start of the text, so a result of 0 means that
    // the text begins with this string.
    EXPECT_EQ(
        log[1].text.rfind(
            "Unable to open file.\nThe file \"" + File("bad.arc").string() + "\" was refused: ", 0),
        0u)
        << c.name << ": " << log[1].text;
    // Found in the popup here and in the message line below, so a user learns the reason from
    // either one.
    EXPECT_NE(log[1].text.find(c.reason), std::string::npos) << c.name << ": " << log[1].text;
    EXPECT_EQ(Message().rfind("Unable load Auto Relay setup. bad.arc: ", 0), 0u) << Message();
    EXPECT_NE(Message().find(c.reason), std::string::npos) << c.name << ": " << Message();
    EXPECT_TRUE(SameRules(buffer, TempSensor.Limits)) << c.name;
    EXPECT_TRUE(SameRules(stored, Cell.Sensor[0].Limits)) << c.name;
    EXPECT_DOUBLE_EQ(Number(AUTORELAYPANEL_RELAY1CHANGEVALUE), 7.0) << c.name;
    EXPECT_EQ(ReadBytes(File("bad.arc")), bad) << c.name;
  }
}

// Saving while the test unit is mV/V-based writes the mV/V levels the panel shows; the
// engineering levels and times it does not show stay in the buffer for Activate.
TEST_F(RelayPanelTest, SavingWhileMVVBasedKeepsTheLevelsActivateStores) {
  // A reference to the stored rule: it supplies what the panel opens with and later shows what
  // Activate wrote.
  LimitRecord& rule = Cell.Sensor[0].Limits[0];
  rule.ChangeValue = 50.0;
  rule.ChangeValueMVV = 1.5;
  rule.ResetValue = 30.0;
  rule.ResetItem = ITEM_TIME;
  rule.ResetTime = 20.0;
  ::Test.Units = UNIT_MVV;
  Open();
  // One control serves both levels. In a mV/V test it shows ChangeValueMVV, 1.5, and not
  // ChangeValue, 50.
  EXPECT_DOUBLE_EQ(Number(AUTORELAYPANEL_RELAY1CHANGEVALUE), 1.5);
  EXPECT_EQ(Attr(AUTORELAYPANEL_RELAY1CHANGEUNITMVV, ATTR_VISIBLE), 1);
  // The level is put into the control directly and not committed through Set, so the file can hold
  // 1.75 only if saving reads the control itself.
  rudu::ui::SetValue(limitpanel, AUTORELAYPANEL_RELAY1CHANGEVALUE, 1.75);  // relay 1 is off
  Save("mvv.arc");
  ASSERT_EQ(Message(), "Auto Relay setup saved to file.") << Popups();
  const Bytes saved = ReadBytes(File("mvv.arc"));
  // The mV/V change level is at offset 32 of the rule, right after the engineering level at 24.
  EXPECT_EQ(Get<double>(saved, kRule[0] + 32), 1.75);

  hl::Commit(limitpanel, AUTORELAYPANEL_ACTIVATE);
  EXPECT_EQ(Message(), "Auto Relay controls activated.");
  EXPECT_EQ(rule.ChangeValueMVV, 1.75);
  // The 1.75 in the shared control must not land in the engineering level. The two values below
  // were not on show either, so they too have to come through the save and the activation
  // unchanged.
  EXPECT_EQ(rule.ChangeValue, 50.0);
  EXPECT_EQ(rule.ResetValue, 30.0);
  EXPECT_EQ(rule.ResetTime, 20.0);
}

}  // namespace
