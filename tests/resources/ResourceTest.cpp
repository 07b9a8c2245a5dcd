// Strandline.uir loads through the run-time layer, panel by panel and with its menu bar, and
// carries the identifiers the program relies on; its windows are laid out tidily.
#include "Strandline.h"
#include "platform/Headless.h"
#include "platform/UserInterface.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

// Checks the program's resource file in two ways. The fixture's tests load panels and the menu bar
// through the headless user-interface calls and compare them with the hand-written tables below,
// while the plain tests parse the same file as JSON and judge close buttons, geometry and
// shortcuts without loading a panel. Both find the file through the path built here, from
// RUDU_SOURCE_DIR or, when that is unset, from the current directory. In the tables the generated
// constant stands beside a literal number, so a renumbered resource fails here even though the
// code still compiles.
std::string ResourcePath() {
  const char* src = std::getenv("RUDU_SOURCE_DIR");
  return std::string(src ? src : ".") + "/resources/Strandline.uir";
}

// Every panel by its constant, in the resource numbers of the start-up order.
struct PanelEntry {
  // Comes from the generated header and follows the resource file when that is regenerated.
  int constant;
  // Written out by hand, so it stays put when the generated constant moves.
  int resource;
  // Used only to label failures.
  const char* name;
};
const PanelEntry kPanels[] = {
    {ABOUTPANEL, 1, "about"},
    {ADDUNITPANEL, 2, "add unit"},
    {AUTOTESTPANEL, 3, "auto test"},
    {BACKUPPANEL, 4, "backup"},
    {BACKUPPWDPANEL, 5, "backup password"},
    {BOARDPWDPANEL, 6, "board-calibration password"},
    {BOARDCALPANEL, 7, "board calibration"},
    {CALPANEL, 8, "calibration"},
    {CALOPTIONSPANEL, 9, "calibration options"},
    {UNITSETUPPANEL, 10, "unit setup"},
    {CONNECTPANEL, 11, "connecting"},
    {DACCALPANEL, 12, "analog-output calibration"},
    {DACPWDPANEL, 13, "analog-output-calibration password"},
    {COMMSPANEL, 14, "communication settings"},
    {ERRORPANEL, 15, "error"},
    {HELPPANEL, 16, "help"},
    {AUTORELAYPANEL, 17, "auto relay"},
    {MAINPANEL, 18, "main"},
    {REFINEDATAPANEL, 19, "refine data"},
    {REMOVEUNITPANEL, 20, "remove unit"},
    {RESTOREPANEL, 21, "restore"},
    {SAMPLEAREAPANEL, 22, "sample area"},
    {SENSORSETUPPANEL, 23, "sensor setup"},
    {WAITPANEL, 24, "wait"},
    {ARCHIVEPANEL, 25, "test archive"},
};

// The identifiers other code uses by number: the generated constant, the number it must have,
// and the kind of control behind it.
struct FixedControl {
  int panel;
  int constant;
  // The literal number is what the test looks the control up by, so the kind is checked for the
  // number itself and not for whatever the constant has become.
  int id;
  int kind;
  const char* what;
};
// Control ids are unique only within a panel: 13 is the load unit ring on the main panel and the
// sensor-type ring on the calibration panel. A row therefore needs its panel as well as its id.
const FixedControl kFixed[] = {
    {MAINPANEL, MAINPANEL_MODESWITCH, 2, CTRL_KIND_SLIDE, "operation-mode switch"},
    {MAINPANEL, MAINPANEL_SENSOR, 4, CTRL_KIND_RING, "sensor ring"},
    {MAINPANEL, MAINPANEL_TORQUEUNITS, 12, CTRL_KIND_RING, "torque unit ring"},
    {MAINPANEL, MAINPANEL_LOADUNITS, 13, CTRL_KIND_RING, "load unit ring"},
    {MAINPANEL, MAINPANEL_PRESSUREUNITS, 14, CTRL_KIND_RING, "pressure unit ring"},
    {MAINPANEL, MAINPANEL_EXTNUNITS, 15, CTRL_KIND_RING, "extension unit ring"},
    {MAINPANEL, MAINPANEL_TRACK, 20, CTRL_KIND_NUMERIC, "Track"},
    {MAINPANEL, MAINPANEL_VALLEY, 21, CTRL_KIND_NUMERIC, "Valley/Min"},
    {MAINPANEL, MAINPANEL_PEAK, 22, CTRL_KIND_NUMERIC, "Peak/Max"},
    {MAINPANEL, MAINPANEL_RESETVALLEY, 23, CTRL_KIND_COMMAND, "Reset Valley"},
    {MAINPANEL, MAINPANEL_RESETPEAK, 24, CTRL_KIND_COMMAND, "Reset Peak"},
    {MAINPANEL, MAINPANEL_TARE, 25, CTRL_KIND_COMMAND, "Tare"},
    {MAINPANEL, MAINPANEL_MESSAGE, 26, CTRL_KIND_STRING, "message line"},
    {MAINPANEL, MAINPANEL_AUTOIDLED, 29, CTRL_KIND_LED, "Auto ID LED"},
    {MAINPANEL, MAINPANEL_CONNECTEDSENSOR, 37, CTRL_KIND_NUMERIC, "connected sensor"},
    {MAINPANEL, MAINPANEL_CONNECTEDADDRESS, 38, CTRL_KIND_NUMERIC, "connected address"},
    {MAINPANEL, MAINPANEL_DISPLAYTIMER, 39, CTRL_KIND_TIMER, "display timer"},
    {MAINPANEL, MAINPANEL_STARTFRAME, 7, CTRL_KIND_DECORATION, "frame around Start"},
    {MAINPANEL, MAINPANEL_STOPFRAME, 9, CTRL_KIND_DECORATION, "frame around Stop"},
    {MAINPANEL, MAINPANEL_RESETFRAME, 19, CTRL_KIND_DECORATION, "frame around Reset"},
    {CALPANEL, CALPANEL_SENSORTYPE, 13, CTRL_KIND_RING, "calibration sensor-type ring"},
    {CALPANEL, CALPANEL_PRESSUREUNIT, 14, CTRL_KIND_RING, "calibration pressure units"},
    {CALPANEL, CALPANEL_EXTNUNIT, 15, CTRL_KIND_RING, "calibration extension units"},
    {CALPANEL, CALPANEL_TORQUEUNIT, 16, CTRL_KIND_RING, "calibration torque units"},
    {CALPANEL, CALPANEL_LOADUNIT, 17, CTRL_KIND_RING, "calibration load units"},
    {ABOUTPANEL, ABOUTPANEL_VERSION, 8, CTRL_KIND_TEXTMSG, "about version line"},
    {ABOUTPANEL, ABOUTPANEL_BUILD, 10, CTRL_KIND_TEXTMSG, "about build line"},
    {ERRORPANEL, ERRORPANEL_ERRORS, 2, CTRL_KIND_NUMERIC, "error counter 2"},
    {ERRORPANEL, ERRORPANEL_LASTERROR, 3, CTRL_KIND_NUMERIC, "error counter 3"},
    {BACKUPPWDPANEL, BACKUPPWDPANEL_PASSWORD, 2, CTRL_KIND_STRING, "backup password box"},
    {BOARDPWDPANEL, BOARDPWDPANEL_PASSWORD, 2, CTRL_KIND_STRING, "board-cal password box"},
    {DACPWDPANEL, DACPWDPANEL_PASSWORD, 2, CTRL_KIND_STRING, "analog-output password box"},
};

// Menu-bar ids the main panel dims by state, and the entries they must be.
struct MenuEntry {
  int constant;
  int id;
};
// Menus and their items share one run of ids: the File menu itself is 2 and its first listed item
// is 3. The ids have gaps, such as 4 and 20 to 22, so they can't be derived from a row's position.
const MenuEntry kMenu[] = {
    {MENUBAR_FILE, 2},
    {MENUBAR_FILE_COMMSETTINGS, 3},
    {MENUBAR_FILE_EXIT, 5},
    {MENUBAR_HELPMENU_ABOUT, 6},
    {MENUBAR_TEST_REFINEDATA, 7},
    {MENUBAR_TEST_AUTORELAY, 8},
    {MENUBAR_MAINTENANCE_BACKUP, 9},
    {MENUBAR_TEST_AUTOSTARTSTOP, 10},
    {MENUBAR_TEST_SAMPLEAREA, 11},
    {MENUBAR_MAINTENANCE_BOARDCAL, 12},
    {MENUBAR_MORVANE_ADDUNIT, 13},
    {MENUBAR_MORVANE_REMOVEUNIT, 14},
    {MENUBAR_MORVANE_UNITSETUP, 15},
    {MENUBAR_MORVANE_CALIBRATE, 16},
    {MENUBAR_MORVANE_SENSORSETUP, 17},
    {MENUBAR_FILE_SAVETEST, 18},
    {MENUBAR_MAINTENANCE_RESTORE, 19},
    {MENUBAR_MAINTENANCE_DACCAL, 23},
    {MENUBAR_HELPMENU_HELP, 25},
};

// Gives each loading test a freshly reset headless layer with the callbacks registered. Tests that
// only read the JSON don't use it.
class ResourceTest : public ::testing::Test {
 protected:
  // The resource refers to callbacks by name, so the names are registered before a test loads a
  // panel, and after the reset so that they belong to the new state.
  void SetUp() override {
    rudu::headless::Reset();
    RegisterStrandlineCallbacks();
  }
  // Panels obtained through Load are not discarded by the tests, so the state is reset here as
  // well and does not carry over to a later test.
  void TearDown() override { rudu::headless::Reset(); }

  // Loads a panel without a parent. It returns a value, so a gtest ASSERT can't be used in it: a
  // failed load is reported with the loader's message, and the bad handle still goes back to the
  // caller, whose own checks then run on it.
  int Load(int resource) {
    int handle = LoadPanel(0, ResourcePath().c_str(), resource);
    EXPECT_GT(handle, 0) << "panel " << resource << ": " << GetUILoadError();
    return handle;
  }
};

// Panels stay loaded as the loop goes on, so this also has all 25 loaded side by side. The title
// buffer starts empty, which makes a title that was never written fail the second check too.
TEST_F(ResourceTest, EveryPanelLoadsUnderItsStartUpNumber) {
  for (const PanelEntry& p : kPanels) {
    EXPECT_EQ(p.constant, p.resource) << p.name;
    int handle = Load(p.constant);
    char title[256] = "";
    EXPECT_EQ(GetPanelAttribute(handle, ATTR_TITLE, title), 0) << p.name;
    EXPECT_NE(std::string(title), "") << p.name;
  }
}

// Loads the panel anew for each row and discards it at the end, so rows don't depend on one
// another. A panel that won't load ends the whole test, because the remaining checks of the row
// need its handle.
TEST_F(ResourceTest, FixedIdentifiersAreTheControlsTheProgramExpects) {
  for (const FixedControl& f : kFixed) {
    EXPECT_EQ(f.constant, f.id) << f.what;
    int handle = LoadPanel(0, ResourcePath().c_str(), f.panel);
    ASSERT_GT(handle, 0) << GetUILoadError();
    int kind = 0;
    EXPECT_EQ(GetCtrlAttribute(handle, f.id, ATTR_CTRL_KIND, &kind), 0) << f.what;
    EXPECT_EQ(kind, f.kind) << f.what;
    DiscardPanel(handle);
  }
}

// Position and value differ in this list: positions 0, 1 and 2 carry the values 0, 2 and 4. Code
// that confused the two would pick Test for Connect, so both directions are checked.
TEST_F(ResourceTest, OperationModeSwitchOffersOfflineConnectTest) {
  int main = Load(MAINPANEL);
  int count = 0;
  ASSERT_EQ(GetNumListItems(main, MAINPANEL_MODESWITCH, &count), 0);
  // Has to hold before the loop, which reads exactly three entries.
  ASSERT_EQ(count, 3);
  const std::pair<const char*, int> expected[] = {{"Offline", 0}, {"Connect", 2}, {"Test", 4}};
  for (int i = 0; i < 3; ++i) {
    char label[MAX_PATHNAME_LEN] = "";
    // Starts at a number no position carries, so a call that leaves it alone is noticed.
    int value = -1;
    EXPECT_EQ(GetLabelFromIndex(main, MAINPANEL_MODESWITCH, i, label), 0);
    EXPECT_EQ(GetValueFromIndex(main, MAINPANEL_MODESWITCH, i, &value), 0);
    EXPECT_STREQ(label, expected[i].first);
    EXPECT_EQ(value, expected[i].second);
  }
  // The program selects switch positions by value.
  int index = -1;
  // Value 4 is the third entry, hence index 2.
  EXPECT_EQ(GetIndexFromValue(main, MAINPANEL_MODESWITCH, &index, 4), 0);
  EXPECT_EQ(index, 2);
}

TEST_F(ResourceTest, FramesAroundStartStopAndResetAreYellowAndHidden) {
  int main = Load(MAINPANEL);
  for (int frame : {MAINPANEL_STARTFRAME, MAINPANEL_STOPFRAME, MAINPANEL_RESETFRAME}) {
    // Both start at the opposite of what is wanted or at another value, so a query that succeeds
    // without writing can't pass for a right answer.
    int colour = 0, visible = 1;
    EXPECT_EQ(GetCtrlAttribute(main, frame, ATTR_FRAME_COLOR, &colour), 0);
    EXPECT_EQ(colour, VAL_YELLOW);
    EXPECT_EQ(GetCtrlAttribute(main, frame, ATTR_VISIBLE, &visible), 0);
    EXPECT_EQ(visible, 0);
  }
  // The display timer starts disabled; start-up enables it only while data streams.
  int enabled = 1;
  EXPECT_EQ(GetCtrlAttribute(main, MAINPANEL_DISPLAYTIMER, ATTR_ENABLED, &enabled), 0);
  EXPECT_EQ(enabled, 0);
}

// Finds each entry by its literal id. The dimmed state that is read is not compared with anything:
// what counts is that reading and setting succeed, which shows that the id exists in the loaded
// bar.
TEST_F(ResourceTest, MenuBarCarriesEveryDimmedIdentifier) {
  int main = Load(MAINPANEL);
  int bar = LoadMenuBar(main, ResourcePath().c_str(), MENUBAR);
  ASSERT_GT(bar, 0) << GetUILoadError();
  EXPECT_EQ(MENUBAR, 1);
  for (const MenuEntry& m : kMenu) {
    EXPECT_EQ(m.constant, m.id);
    int dimmed = -1;
    EXPECT_EQ(GetMenuBarAttribute(bar, m.id, ATTR_DIMMED, &dimmed), 0) << "menu id " << m.id;
    EXPECT_EQ(SetMenuBarAttribute(bar, m.id, ATTR_DIMMED, 1), 0) << "menu id " << m.id;
  }
}

// --- layout, read from the resource itself -------------------------------------------------------

struct Rect {
  int x, y, w, h;
  // The comparisons are strict, so rectangles that only touch don't meet: one spanning x 0 to 10
  // and one starting at x 10 fail 10 < 10. Controls may thus be placed edge to edge.
  bool meets(const Rect& o) const {
    return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
  }
};

// Widths are estimated as bytes times this, so "Mode" counts as 28 px. A character that takes
// several bytes in UTF-8 counts several times, which errs towards too wide.
constexpr int kCharWidth = 7;  // average glyph width of the 12 px font, generously rounded
// Height in pixels of the strip reserved above a control for its label.
constexpr int kLabelStrip = 18;

// The body of a control and the room its label takes (docs/resource-format.md).
std::vector<Rect> Footprint(const json& c) {
  const std::string kind = c["kind"];
  const std::string label = c.value("label", std::string());
  const int labelWidth = static_cast<int>(label.size()) * kCharWidth;
  // Reading a key of a const json requires the key to exist. Timers may have no position or size,
  // so the caller must leave them out before it gets here.
  Rect body{c["left"], c["top"], c["width"], c["height"]};
  std::vector<Rect> out;
  // A text may run past its declared width: 20 characters in a 100 px body count as 140 px. The
  // wider of the two is used.
  if (kind == "textmsg") {
    const std::string text = c.value("value", std::string());
    body.w = std::max(body.w, static_cast<int>(text.size()) * kCharWidth);
  }
  // The body must stay the first element, because the layout test takes rects[0] as the control's
  // own box when it checks whether a label fits.
  out.push_back(body);
  // Kinds whose label sits above the body. Commands and checkboxes are missing because their label
  // lies inside the body, where the layout test checks the width instead.
  static const std::vector<std::string> above = {"numeric", "string", "textbox", "ring",
                                                 "slide",   "binary", "textmsg", "table"};
  // A control at top 30 gets a strip from 12 to 30. With a top below 18 the strip starts at a
  // negative y, which the layout test reports as reaching outside the panel.
  if (!label.empty() && std::find(above.begin(), above.end(), kind) != above.end())
    out.push_back({body.x, body.y - kLabelStrip, labelWidth, kLabelStrip});
  // An LED has its label to the right, after a gap of 6 px.
  if (!label.empty() && kind == "led")
    out.push_back({body.x + body.w + 6, body.y, labelWidth, body.h});
  return out;
}

// Every panel a user can close answers its close box: by its panel callback, or by its own
// closing button (Cancel where there is one, else Close, else OK). Only the panels the program
// shows and hides by itself have neither.
TEST(ResourceCloseBoxes, EveryPanelAUserClosesHasItsClosingButton) {
  std::ifstream in(ResourcePath());
  json doc = json::parse(in);
  const std::vector<std::string> programOnly = {"CONNECTPANEL", "ERRORPANEL", "WAITPANEL"};
  for (const json& panel : doc["panels"]) {
    const std::string name = panel["constant"];
    SCOPED_TRACE(name);
    const bool byProgram =
        std::find(programOnly.begin(), programOnly.end(), name) != programOnly.end();
    // Asked first, so a panel with a callback is done here whether or not it is in the list above.
    // Having both ways of closing counts as an error.
    if (panel.contains("callback")) {
      EXPECT_FALSE(panel.contains("closeControl"));
      continue;
    }
    if (byProgram) {
      EXPECT_FALSE(panel.contains("closeControl"));
      continue;
    }
    // Ends the test at the first panel without the entry, since the comparison below reads it.
    ASSERT_TRUE(panel.contains("closeControl")) << "the close box would do nothing";
    std::string expected;
    // The last match wins, so the list runs from the weakest choice to the strongest: a panel with
    // both OK and CANCEL ends up expecting CANCEL. Reordering the names would change the
    // preference.
    for (const char* button : {"OK", "CLOSE", "CANCEL"})
      for (const json& c : panel["controls"])
        if (c["constant"] == button && c["kind"] == "command") expected = button;
    EXPECT_EQ(panel["closeControl"], expected);
  }
}

// Works through one panel at a time: every control except timers is checked against the panel's
// edges and, for buttons and checkboxes, against its label. The visible ones are then compared in
// pairs.
TEST(ResourceLayout, ControlsFitTheirPanelsAndDoNotOverlap) {
  std::ifstream in(ResourcePath());
  json doc = json::parse(in);
  for (const json& panel : doc["panels"]) {
    const std::string name = panel["constant"];
    // Control positions are relative to the panel, so its own area starts at 0, 0.
    const Rect area{0, 0, panel["width"], panel["height"]};
    std::vector<std::pair<std::string, std::vector<Rect>>> shown;
    for (const json& c : panel["controls"]) {
      const std::string kind = c["kind"];
      if (kind == "timer") continue;
      const std::string where = name + "_" + c["constant"].get<std::string>();
      const std::string label = c.value("label", std::string());
      const int labelWidth = static_cast<int>(label.size()) * kCharWidth;
      std::vector<Rect> rects = Footprint(c);
      for (const Rect& r : rects) {
        // Applies to hidden controls and decorations too, and to the label as well as the body.
        // Reaching exactly to the edge is allowed.
        EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.w <= area.w && r.y + r.h <= area.h)
            << where << " reaches outside its panel";
      }
      if (kind == "command") {
        // Leaves 16 px for the button's borders: a five-letter label needs 5 * 7 + 16 = 51 px.
        EXPECT_GE(rects[0].w, labelWidth + 16) << where << ": label does not fit";
      }
      if (kind == "checkbox") {
        // The 22 px leave room for the box beside the label.
        EXPECT_GE(rects[0].w, labelWidth + 22) << where << ": label does not fit";
      }
      // Decorations frame other controls; controls that start hidden share a place with
      // the one they replace.
      if (kind != "decoration" && c.value("visible", true)) shown.emplace_back(where, rects);
    }
    for (size_t i = 0; i < shown.size(); ++i) {
      // Starting after i compares each pair once and never a control with itself, so a control's
      // label may lie against its own body.
      for (size_t j = i + 1; j < shown.size(); ++j) {
        // Gathered over all rectangles of both controls, so a pair that clashes in body and label
        // is reported once.
        bool overlap = false;
        for (const Rect& a : shown[i].second)
          for (const Rect& b : shown[j].second) overlap = overlap || a.meets(b);
        EXPECT_FALSE(overlap) << shown[i].first << " overlaps " << shown[j].first;
      }
    }
  }
}

TEST(ResourceLayout, MainPanelKeysAreTheDocumentedShortcuts) {
  std::ifstream in(ResourcePath());
  json doc = json::parse(in);
  // Collects every shortcut on the main panel, and the maps are compared whole: an extra shortcut
  // fails just as a missing or changed one does.
  std::map<std::string, std::string> keys;
  for (const json& panel : doc["panels"])
    if (panel["resource"] == MAINPANEL)
      for (const json& c : panel["controls"])
        if (c.contains("shortcut")) keys[c["constant"]] = c["shortcut"];
  const std::map<std::string, std::string> expected = {
      {"START", "F1"}, {"STOP", "Esc"},      {"RESETPEAK", "F2"}, {"RESETVALLEY", "F3"},
      {"TARE", "F5"},  {"RELAYRESET", "F6"}, {"RESET", "F9"},     {"PRINT", "Ctrl+P"}};
  EXPECT_EQ(keys, expected);
}

}  // namespace
