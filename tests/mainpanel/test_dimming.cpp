// The main panel and the menu bar for every Cell.Status: the tables below are the dimming
// tables as an operator reads them (one word per state, -1 .. 10), checked against the panel
// model on the headless front end, from each of two opposite starting looks so that a setting
// the code forgets shows up.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Strandline.h"
#include "measure/MainPanelFunctions.h"
#include "platform/Headless.h"
#include "platform/UserInterface.h"
#include "records/Globals.h"
#include "records/Init.h"

namespace hl = rudu::headless;

namespace {

// Splits on runs of whitespace, so the padding that lines up the table columns yields no empty
// words and the position of a word depends only on the words before it.
std::vector<std::string> Words(const std::string& row) {
  std::istringstream in(row);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// All controls in a row share one look. Word n of looks, counted from 0, belongs to state n - 1:
// Start has "on" as words 7 and 9, so it is operable in states 6 and 8.
struct ControlRow {
  const char* name;
  std::vector<int> controls;
  const char* looks;  // on, dim, shown, cal (on if calibrated, else shown), noid (shown if the tag
                      // was recognised)
};

const ControlRow kControls[] = {
    {"Operation Mode",
     {MAINPANEL_MODESWITCH},
     "on    on   on    on    on    on    on    on    shown on    shown on"},
    {"Select Sensor",
     {MAINPANEL_SENSOR},
     "dim   on   dim   on    on    noid  noid  shown shown shown shown dim"},
    {"Start",
     {MAINPANEL_START},
     "dim   dim  dim   dim   dim   dim   dim   on    dim   on    dim   dim"},
    {"Stop",
     {MAINPANEL_STOP},
     "dim   dim  dim   dim   dim   dim   dim   dim   on    dim   dim   dim"},
    {"Save",
     {MAINPANEL_SAVE},
     "dim   dim  dim   dim   dim   dim   dim   dim   dim   on    dim   dim"},
    {"Tare",
     {MAINPANEL_TARE},
     "dim   dim  dim   dim   dim   dim   on    on    dim   on    dim   dim"},
    {"Reset Peak/Valley",
     {MAINPANEL_RESETPEAK, MAINPANEL_RESETVALLEY},
     "dim   dim  dim   dim   dim   dim   dim   on    dim   on    dim   dim"},
    {"unit rings",
     {MAINPANEL_LOADUNITS, MAINPANEL_EXTNUNITS, MAINPANEL_PRESSUREUNITS, MAINPANEL_TORQUEUNITS},
     "dim   dim  shown shown shown cal   cal   shown shown shown shown shown"},
    {"displays",
     {MAINPANEL_TRACK, MAINPANEL_PEAK, MAINPANEL_VALLEY},
     "dim   dim  on    on    on    on    on    on    on    on    on    on"},
    {"relays",
     {MAINPANEL_RELAY1, MAINPANEL_RELAY2},
     "dim   dim  on    on    on    on    on    on    on    on    shown dim"},
};

// Lamps are judged by their value, not by dimming. The exception is "yellow", where the ordinary
// communications lamp gives way to MAINPANEL_COMMSLEDOFFLINE.
struct LampRow {
  const char* name;
  int control;
  const char* lamps;  // off, on, mode (temperature compensation mode), asis, yellow
};

const LampRow kLamps[] = {
    {"Communications", MAINPANEL_COMMSLED,
     "off on  on  on  on   on   on   on   on   on   on   yellow"},
    {"Data Streaming", MAINPANEL_DATALED, "off off off off off  off  off  on   on   on   off  off"},
    {"Test Running", MAINPANEL_TESTLED, "off off off off off  off  off  off  on   off  off  off"},
    {"Temp Comp", MAINPANEL_TEMPCOMPLED, "off off off off mode mode mode mode mode mode mode mode"},
    {"Auto ID", MAINPANEL_AUTOIDLED, "off off off off asis asis asis asis asis asis asis asis"},
};

// The words that depend on more than the state are settled in the test: "23" means enabled in
// OPMODE_CONNECTED or OPMODE_CONFIG and dimmed otherwise, and "keep" means the item holds whatever
// Prepare gave it.
struct MenuRow {
  int id;
  const char* looks;  // on, dim, 23 (mode 2 or 3), 23cal (and calibrated), keep
};

const MenuRow kMenus[] = {
    {2, "on   on   on   on   on   on   on   on   dim  on   on   on"},
    {3, "on   on   dim  dim  on   on   on   on   keep on   dim  dim"},
    {5, "on   on   dim  dim  on   on   on   on   dim  on   dim  dim"},
    {6, "on   on   on   on   keep on   on   on   dim  on   on   on"},
    {7, "on   on   on   on   on   on   on   dim  dim  on   dim  on"},
    {8, "on   on   on   on   on   on   on   dim  dim  on   dim  on"},
    {9, "dim  dim  on   on   on   on   on   dim  dim  dim  dim  dim"},
    {10, "on   on   dim  on   dim  on   on   dim  dim  dim  dim  dim"},
    {11, "dim  dim  dim  dim  dim  dim  on   on   dim  dim  dim  dim"},
    {12, "dim  23   23   23   23   23   23   dim  dim  dim  dim  dim"},
    {13, "dim  23   dim  dim  dim  dim  dim  dim  dim  dim  dim  dim"},
    {14, "dim  dim  23   23   23   23   23   dim  dim  dim  dim  dim"},
    {15, "dim  dim  dim  23   23   23   23   dim  dim  dim  dim  dim"},
    {16, "dim  dim  dim  dim  23   23   23   dim  dim  dim  dim  keep"},
    {17, "dim  dim  dim  dim  dim  23cal 23cal dim dim  dim  dim  dim"},
    {18, "dim  dim  dim  dim  dim  dim  23   dim  keep on   dim  dim"},
    {19, "dim  dim  on   on   on   on   on   dim  dim  dim  dim  dim"},
    {23, "dim  dim  dim  dim  dim  on   on   dim  dim  dim  dim  dim"},
    {25, "on   on   on   on   on   on   on   on   dim  on   on   on"},
};

// The circumstances a state is shown in.
struct Scene {
  bool calibrated;  // active sensor SetupLevel >= 1
  bool recognised;  // Auto ID on and the tag recognised
  int opMode;       // QuorvelOpMode
  int tempComp;     // Cell.Setup.TempCompMode
  int before;       // 1: everything starts dimmed, indicator, lit; 0: the opposite
};

// Rows that can be shown read-only are made operable again when they are on.
bool CanBeShown(const ControlRow& row) {
  // One such word anywhere in the row is enough. Relays qualify through state 9 alone, while
  // Start, with just "on" and "dim", has its control mode neither prepared nor checked.
  for (const std::string& w : Words(row.looks))
    if (w == "shown" || w == "cal" || w == "noid") return true;
  return false;
}

// The -1 start value is neither 0 nor 1, so a read that stores nothing cannot pass for a dimmed or
// visible flag.
int Attr(int control, int attribute) {
  int v = -1;
  GetCtrlAttribute(mainpanel, control, attribute, &v);
  return v;
}

int Val(int control) {
  int v = -1;
  GetCtrlVal(mainpanel, control, &v);
  return v;
}

int MenuDimmed(int id) {
  int v = -1;
  GetMenuBarAttribute(menubar, id, ATTR_DIMMED, &v);
  return v;
}

// Works on the program's own globals: SetUp loads the main panel and menu bar and initialises
// Cell, Prepare puts controls and records into a scene's starting condition, and TearDown clears
// the handles and the mode for the tests that follow.
class DimmingTest : public ::testing::TestWithParam<Scene> {
 protected:
  void SetUp() override {
    hl::Reset();
    RegisterStrandlineCallbacks();
    mainpanel = LoadPanel(0, "Strandline.uir", MAINPANEL);
    ASSERT_GT(mainpanel, 0) << GetUILoadError();
    menubar = LoadMenuBar(mainpanel, "Strandline.uir", MENUBAR);
    ASSERT_GT(menubar, 0) << GetUILoadError();
    InitQuorvelCell(Cell);
  }
  void TearDown() override {
    hl::Reset();
    mainpanel = menubar = 0;
    QuorvelOpMode = OPMODE_OFFLINE;
  }

  // Everything the table touches, set the way the scene starts.
  void Prepare(const Scene& scene) {
    for (const ControlRow& row : kControls)
      for (int c : row.controls) {
        SetCtrlAttribute(mainpanel, c, ATTR_DIMMED, scene.before);
        if (CanBeShown(row))
          SetCtrlAttribute(mainpanel, c, ATTR_CTRL_MODE, scene.before ? VAL_INDICATOR : VAL_NORMAL);
      }
    // The communications lamp is among these rows, so its value starts from the scene as well as
    // its visibility, which is set below.
    for (const LampRow& row : kLamps) SetCtrlVal(mainpanel, row.control, scene.before);
    SetCtrlVal(mainpanel, MAINPANEL_COMMSLEDOFFLINE, scene.before);
    // The two communications lamps start with exactly one visible: the offline one when before is
    // 1, the ordinary one when it is 0. Code that switches lamps therefore has to set both
    // visibilities to satisfy every scene.
    SetCtrlAttribute(mainpanel, MAINPANEL_COMMSLED, ATTR_VISIBLE, 1 - scene.before);
    SetCtrlAttribute(mainpanel, MAINPANEL_COMMSLEDOFFLINE, ATTR_VISIBLE, scene.before);
    for (const MenuRow& row : kMenus)
      SetMenuBarAttribute(menubar, row.id, ATTR_DIMMED, scene.before);

    Cell.Setup.ActiveSensor = 1;
    // Level 2 or 0 stands on either side of the calibrated threshold of 1. It is written to entry
    // 1 because ActiveSensor was just set to 1.
    Cell.Sensor[1].SetupLevel = scene.calibrated ? 2 : 0;
    // AutoIDState is 1 in every scene, so AutoIDMode alone decides whether the tag counts as
    // recognised.
    Cell.Setup.AutoIDMode = scene.recognised ? 1 : 0;
    Cell.Setup.AutoIDState = 1;
    Cell.Setup.TempCompMode = scene.tempComp;
    QuorvelOpMode = scene.opMode;
  }
};

// Prepare runs again for each state, so what one state leaves on the panel cannot satisfy or spoil
// the check of the next. The conditional words are then resolved against the scene and compared
// with the real controls.
TEST_P(DimmingTest, EveryStatusSetsTheTables) {
  const Scene scene = GetParam();
  const bool connected = scene.opMode == OPMODE_CONNECTED || scene.opMode == OPMODE_CONFIG;

  for (int state = -1; state <= 10; state++) {
    SCOPED_TRACE("state " + std::to_string(state));
    // State -1 maps to word 0 and state 10 to word 11. The lookups use at(), which throws if a row
    // has too few words instead of reading past its end.
    const size_t column = static_cast<size_t>(state + 1);
    Prepare(scene);
    ASSERT_EQ(SetMainPanelAndMenus(state), 0);

    for (const ControlRow& row : kControls) {
      std::string look = Words(row.looks).at(column);
      // In state 4 the unit rings read "cal": operable in a calibrated scene, read-only in the
      // others. "noid" works the other way round, since a recognised tag makes Select Sensor
      // read-only.
      if (look == "cal") look = scene.calibrated ? "on" : "shown";
      if (look == "noid") look = scene.recognised ? "shown" : "on";
      const bool display = row.controls[0] == MAINPANEL_TRACK;
      for (int c : row.controls) {
        SCOPED_TRACE(std::string(row.name) + " control " + std::to_string(c));
        // "shown" counts as not dimmed; what sets it apart from "on" is the control mode checked
        // below.
        EXPECT_EQ(Attr(c, ATTR_DIMMED), look == "dim" ? 1 : 0);
        if (display) {
          EXPECT_EQ(Attr(c, ATTR_CTRL_MODE), VAL_INDICATOR);  // never editable
        } else if (CanBeShown(row) && look != "dim") {
          // Only an undimmed control has its mode checked; for a dimmed one the tables say nothing
          // about it.
          EXPECT_EQ(Attr(c, ATTR_CTRL_MODE), look == "shown" ? VAL_INDICATOR : VAL_NORMAL);
        }
      }
    }

    for (const LampRow& row : kLamps) {
      SCOPED_TRACE(row.name);
      const std::string lamp = Words(row.lamps).at(column);
      // Here the ordinary lamp is hidden, so its value is not compared; the offline lamp must be
      // both visible and lit.
      if (lamp == "yellow") {
        EXPECT_EQ(Attr(MAINPANEL_COMMSLED, ATTR_VISIBLE), 0);
        EXPECT_EQ(Attr(MAINPANEL_COMMSLEDOFFLINE, ATTR_VISIBLE), 1);
        EXPECT_EQ(Val(MAINPANEL_COMMSLEDOFFLINE), 1);
        continue;
      }
      if (row.control == MAINPANEL_COMMSLED) {
        EXPECT_EQ(Attr(MAINPANEL_COMMSLED, ATTR_VISIBLE), 1);
        EXPECT_EQ(Attr(MAINPANEL_COMMSLEDOFFLINE, ATTR_VISIBLE), 0);
      }
      // "mode" expects the lamp to equal TempCompMode, and "asis" expects the value Prepare wrote,
      // which proves the call left the lamp alone.
      const int expected = lamp == "on"     ? 1
                           : lamp == "off"  ? 0
                           : lamp == "mode" ? scene.tempComp
                                            : scene.before;
      EXPECT_EQ(Val(row.control), expected);
    }

    for (const MenuRow& row : kMenus) {
      SCOPED_TRACE("menu item " + std::to_string(row.id));
      const std::string look = Words(row.looks).at(column);
      // "on" has no branch of its own and keeps the starting value 0, meaning not dimmed.
      int expected = 0;
      if (look == "dim")
        expected = 1;
      else if (look == "23")
        expected = connected ? 0 : 1;
      else if (look == "23cal")
        expected = connected && scene.calibrated ? 0 : 1;
      else if (look == "keep")
        expected = scene.before;
      EXPECT_EQ(MenuDimmed(row.id), expected);
    }
  }
}

// Connected and unconnected modes each run from both starting looks. The compensation mode equals
// the starting look in the first two scenes and opposes it in the last two, so a Temp Comp lamp
// that is never written fails there.
INSTANTIATE_TEST_SUITE_P(Scenes, DimmingTest,
                         ::testing::Values(Scene{true, false, OPMODE_CONNECTED, 1, 1},
                                           Scene{true, false, OPMODE_CONFIG, 0, 0},
                                           Scene{false, true, OPMODE_OFFLINE, 1, 0},
                                           Scene{false, true, OPMODE_STREAMING, 0, 1}));

// TEST_F may use this parameterised fixture because neither SetUp nor the body calls GetParam; the
// scene is passed to Prepare by hand.
TEST_F(DimmingTest, StateOutsideTheTablesChangesNothing) {
  Prepare(Scene{true, false, OPMODE_CONNECTED, 0, 1});
  // 11 and -2 are the nearest values beyond each end of the valid range, -1 to 10.
  EXPECT_EQ(SetMainPanelAndMenus(11), -1);
  EXPECT_EQ(SetMainPanelAndMenus(-2), -1);
  EXPECT_EQ(Attr(MAINPANEL_START, ATTR_DIMMED), 1);
  // Item 25 is enabled in every state but 7, so finding it still dimmed shows that hardly any row
  // of the tables could have been applied.
  EXPECT_EQ(MenuDimmed(25), 1);
}

}  // namespace
