// Right-click help on every control of every panel, the help table's rows, and the about panel's
// texts, on the headless front end.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Strandline.h"
#include "measure/MainPanelFunctions.h"
#include "measure/Specimen.h"
#include "platform/Backend.h"
#include "platform/Headless.h"
#include "platform/UserInterface.h"
#include "records/Globals.h"
#include "setup/About.h"
#include "setup/Help.h"

namespace {

// Drives the program's help, about, setup-mode and calibration-option code on the headless front
// end and compares what the panels then show. The fixture loads the panels into the program's own
// global handles, so the code under test and the checks act on the same panels. A test sets
// globals such as QuorvelOpMode and Cell, triggers an action by a direct call, a simulated click
// or a menu pick, then reads back text lines, visibility and mode. Callbacks are registered before
// the panels are loaded, and the main panel is loaded before the menu bar attached to it.
struct PanelLoad {
  int* handle;
  int resource;
};

// Pairs the address of a program global with the resource it is loaded from. SetUp writes the
// handles through these pointers, TearDown zeroes them, and the right-click test walks the same
// table, so a panel left out here is neither loaded nor checked.
const PanelLoad kPanels[] = {
    {&aboutpanel, ABOUTPANEL},         {&addcell, ADDUNITPANEL},
    {&autotest, AUTOTESTPANEL},        {&backuppanel, BACKUPPANEL},
    {&backuppassword, BACKUPPWDPANEL}, {&bcalpassword, BOARDPWDPANEL},
    {&boardcal, BOARDCALPANEL},        {&cal, CALPANEL},
    {&caloptions, CALOPTIONSPANEL},    {&cellsetup, UNITSETUPPANEL},
    {&connecting, CONNECTPANEL},       {&daccalpanel, DACCALPANEL},
    {&daccalpassword, DACPWDPANEL},    {&editcomms, COMMSPANEL},
    {&errorpanel, ERRORPANEL},         {&helppanel, HELPPANEL},
    {&limitpanel, AUTORELAYPANEL},     {&mainpanel, MAINPANEL},
    {&refinedata, REFINEDATAPANEL},    {&removecell, REMOVEUNITPANEL},
    {&restorepanel, RESTOREPANEL},     {&samplearea, SAMPLEAREAPANEL},
    {&sensorsetup, SENSORSETUPPANEL},  {&waitpanel, WAITPANEL},
    {&archivepanel, ARCHIVEPANEL},     {&reportpanel, REPORTPANEL},
    {&specimenpanel, SPECIMENPANEL},
};

class HelpTest : public ::testing::Test {
 protected:
  // A failed ASSERT ends SetUp at once and GoogleTest then skips the test body, so no test runs
  // with a zero handle from a failed load.
  void SetUp() override {
    rudu::headless::Reset();
    RegisterStrandlineCallbacks();
    for (const PanelLoad& p : kPanels) {
      *p.handle = LoadPanel(0, "Strandline.uir", p.resource);
      ASSERT_GT(*p.handle, 0) << GetUILoadError();
    }
    // Needs the handle of mainpanel, so it comes after the loop.
    menubar = LoadMenuBar(mainpanel, "Strandline.uir", MENUBAR);
    ASSERT_GT(menubar, 0) << GetUILoadError();
    InitializeCriticalSection(&Varnox_GUI_COMMS_Datalock);
  }
  // Zeroes the handles once the front end is reset, so none is left pointing at a panel of the
  // previous test. The operating mode is not restored here, which is why the tests that change it
  // set OPMODE_OFFLINE as their last step.
  void TearDown() override {
    rudu::headless::Reset();
    for (const PanelLoad& p : kPanels) *p.handle = 0;
    menubar = 0;
  }

  // Returns one string per line of the text box; an empty vector is how the tests recognise an
  // empty help panel.
  static std::vector<std::string> Lines(int panel, int control) {
    rudu::ui::ControlInfo info;
    rudu::ui::GetControlInfo(panel, control, info);
    return info.lines;
  }
  // Starts from 0, so a query that leaves the variable untouched counts as hidden.
  static bool Shown(int panel) {
    int visible = 0;
    GetPanelAttribute(panel, ATTR_VISIBLE, &visible);
    return visible != 0;
  }
};

// Every control of a panel with help rows has a callback. A right click on a control that the
// table explains shows the label, a line holding one blank, and the text; on one of the controls
// without a row, listed here, it shows the help panel empty.
TEST_F(HelpTest, EveryControlWithARowShowsItOnARightClick) {
  // Compared for equality at the end, so the test fails both when another control lacks a row and
  // when one listed here gains one.
  const std::set<std::pair<std::string, std::string>> withoutRow = {
      {"ADDUNITPANEL", "MESSAGE"},     {"REMOVEUNITPANEL", "MESSAGE"},
      {"SENSORSETUPPANEL", "ADDRESS"}, {"SENSORSETUPPANEL", "MESSAGE"},
      {"CALPANEL", "MESSAGE"},         {"AUTORELAYPANEL", "MESSAGE"},
      {"MAINPANEL", "PRINT"},          {"COMMSPANEL", "MESSAGE"},
  };
  const std::set<int> panelsWithoutRows = {ABOUTPANEL, CONNECTPANEL, ERRORPANEL, HELPPANEL,
                                           WAITPANEL};
  std::set<std::pair<std::string, std::string>> seenWithoutRow;
  int explained = 0;
  for (const PanelLoad& p : kPanels) {
    if (panelsWithoutRows.count(p.resource)) continue;
    rudu::ui::PanelInfo panel;
    ASSERT_TRUE(rudu::ui::GetPanelInfo(*p.handle, panel));
    DisplayPanel(*p.handle);
    for (const rudu::ui::ControlInfo& c : panel.controls) {
      // These kinds are left out of the check, so they need neither a callback nor a row.
      if (c.kind == CTRL_KIND_TEXTMSG || c.kind == CTRL_KIND_DECORATION ||
          c.kind == CTRL_KIND_TIMER)
        continue;
      const std::string name = panel.constant + "_" + c.constant;
      const char* label = nullptr;
      const char* text = HelpTableText(p.resource, c.id, &label);
      // Recorded before the callback check, so a control lacking both a row and a callback still
      // enters the comparison.
      if (!text) seenWithoutRow.insert({panel.constant, c.constant});
      if (c.callbackName.empty()) {
        ADD_FAILURE() << name << " has no callback: a right click shows no help";
        continue;
      }
      // Makes the control visible and undimmed, so the click is tested whatever state the panel
      // resource gives it.
      SetCtrlAttribute(*p.handle, c.id, ATTR_VISIBLE, 1);
      SetCtrlAttribute(*p.handle, c.id, ATTR_DIMMED, 0);
      // The help panel shows even for a control without a row: empty, after an earlier text.
      Help(mainpanel, MAINPANEL_TARE);
      // Hidden again after the call above, so that Shown can be true below only if the right click
      // itself displayed the panel.
      HidePanel(helppanel);
      EXPECT_EQ(rudu::headless::RightClick(*p.handle, c.id), 0) << name;
      EXPECT_TRUE(Shown(helppanel)) << name;
      if (!text) {
        EXPECT_TRUE(Lines(helppanel, HELPPANEL_TEXT).empty()) << name;
        continue;
      }
      EXPECT_EQ(Lines(helppanel, HELPPANEL_TEXT), (std::vector<std::string>{label, " ", text}))
          << name;
      // An empty text fails here as well, because its first character is the terminating zero.
      EXPECT_EQ(text[0], ' ') << name << ": a help text starts with one blank";
      explained++;
    }
  }
  EXPECT_EQ(seenWithoutRow, withoutRow);
  // A floor rather than an exact count: it catches a loop that skipped nearly everything and so
  // had nothing to fail on.
  EXPECT_GT(explained, 150);
}

TEST_F(HelpTest, TheTableHoldsTheRowsOfNineteenPanels) {
  // ARCHIVEPANEL, REPORTPANEL and SPECIMENPANEL are in neither list of this test, so their row
  // counts are not pinned here; the right-click test still requires a row for their controls.
  const std::pair<int, int> rows[] = {
      {ADDUNITPANEL, 3},    {AUTOTESTPANEL, 10},  {BACKUPPANEL, 5},       {BACKUPPWDPANEL, 3},
      {BOARDPWDPANEL, 3},   {DACPWDPANEL, 3},     {BOARDCALPANEL, 9},     {CALPANEL, 22},
      {CALOPTIONSPANEL, 4}, {UNITSETUPPANEL, 13}, {DACCALPANEL, 16},      {COMMSPANEL, 3},
      {AUTORELAYPANEL, 27}, {MAINPANEL, 27},      {REFINEDATAPANEL, 11},  {REMOVEUNITPANEL, 3},
      {RESTOREPANEL, 5},    {SAMPLEAREAPANEL, 9}, {SENSORSETUPPANEL, 15},
  };
  int total = 0;
  for (auto [panel, count] : rows) {
    EXPECT_EQ(HelpRowCount(panel), count) << "panel " << panel;
    total += HelpRowCount(panel);
  }
  // Follows from the counts above when they all match, so it mainly guards the list itself: adding
  // a row for a control means changing both its panel's count and this sum.
  EXPECT_EQ(total, 191);
  for (int none : {ABOUTPANEL, CONNECTPANEL, ERRORPANEL, HELPPANEL, WAITPANEL})
    EXPECT_EQ(HelpRowCount(none), 0) << "panel " << none;
}

TEST_F(HelpTest, QuotedTextsAndAControlWithoutARow) {
  Help(sensorsetup, SENSORSETUPPANEL_FILTER);
  const std::vector<std::string> filter = Lines(helppanel, HELPPANEL_TEXT);
  // Fatal, because the three lines are indexed next.
  ASSERT_EQ(filter.size(), 3u);
  EXPECT_EQ(filter[0], "Filter Averaging:");
  EXPECT_EQ(filter[1], " ");
  EXPECT_TRUE(filter[2].ends_with("the maximum is 128.")) << filter[2];

  Help(mainpanel, MAINPANEL_TARE);
  EXPECT_EQ(Lines(helppanel, HELPPANEL_TEXT).back(),
            " This tares the reading on the attached sensor to zero. Hot key: F5.");
  Help(mainpanel, MAINPANEL_RELAYRESET);
  const std::string relay = Lines(helppanel, HELPPANEL_TEXT).back();
  EXPECT_TRUE(
      relay.starts_with(" This button allows the user to reset the state of the relay "
                        "switches to their Normal position."));
  EXPECT_TRUE(relay.ends_with("Hot key: F6.")) << relay;

  // A right click on a control without a row: the panel shows, empty, even right after a text.
  HidePanel(helppanel);
  DisplayPanel(limitpanel);
  EXPECT_EQ(rudu::headless::RightClick(limitpanel, AUTORELAYPANEL_MESSAGE), 0);
  EXPECT_TRUE(Shown(helppanel));
  EXPECT_TRUE(Lines(helppanel, HELPPANEL_TEXT).empty());

  // The about panel has no rows; its OK's right click shows the empty help panel too.
  Help(mainpanel, MAINPANEL_TARE);
  DisplayPanel(aboutpanel);
  EXPECT_EQ(rudu::headless::RightClick(aboutpanel, ABOUTPANEL_OK), 0);
  EXPECT_TRUE(Lines(helppanel, HELPPANEL_TEXT).empty());

  // OK and the panel's own close hide it.
  EXPECT_EQ(rudu::headless::Commit(helppanel, HELPPANEL_OK), 0);
  EXPECT_FALSE(Shown(helppanel));
  // OK has just hidden the panel, so it is shown again; otherwise the check after ClosePanel would
  // pass without the close doing anything.
  DisplayPanel(helppanel);
  EXPECT_EQ(rudu::headless::ClosePanel(helppanel), 0);
  EXPECT_FALSE(Shown(helppanel));
}

TEST_F(HelpTest, TheAboutPanelShowsTheConnectedUnit) {
  struct Case {
    int mode;
    int setupStatus;
    unsigned char address;
    double version;
    const char* shown;
    // Expected Cell.ReportedVersion after the panel has opened. It differs from version only in
    // the address 0 case, where 7.03 is shown as 0.00 and the global itself becomes 0.
    double versionAfter;
  };
  // Mode and setup status choose the text. Connected with address 16 and version 6.0 gives two
  // decimals, "6.00"; streaming with STATUS_NO_UNIT reports no unit connected; offline and
  // connecting report none attached even though address 3 is set.
  const Case cases[] = {
      {OPMODE_CONNECTED, STATUS_IDLE, 3, 7.01, "Address 3      Version 7.01", 7.01},
      {OPMODE_CONFIG, STATUS_IDLE, 16, 6.0, "Address 16      Version 6.00", 6.0},
      {OPMODE_CONNECTED, STATUS_IDLE, 0, 7.03, "Address 0      Version 0.00", 0.0},
      {OPMODE_STREAMING, STATUS_NO_UNIT, 1, 7.03, "No Morvane Connected.", 7.03},
      {OPMODE_OFFLINE, STATUS_IDLE, 3, 7.01, "No Morvanes Attached", 7.01},
      {OPMODE_CONNECTING, STATUS_IDLE, 3, 7.01, "No Morvanes Attached", 7.01},
  };
  for (const Case& c : cases) {
    QuorvelOpMode = c.mode;
    SetupCellStatus = c.setupStatus;
    Cell.Address = c.address;
    Cell.ReportedVersion = c.version;
    // A leftover line: the one-line comparison below holds only if opening the panel clears the
    // box first.
    InsertTextBoxLine(aboutpanel, ABOUTPANEL_UNITS, -1, "an earlier line");
    ASSERT_EQ(rudu::headless::ChooseMenuItem(menubar, MENUBAR_HELPMENU_ABOUT), 0);
    EXPECT_TRUE(Shown(aboutpanel));
    EXPECT_EQ(Lines(aboutpanel, ABOUTPANEL_UNITS), std::vector<std::string>{c.shown}) << c.shown;
    EXPECT_DOUBLE_EQ(Cell.ReportedVersion, c.versionAfter) << c.shown;
    // Closing the panel here also makes the Shown check of the next case meaningful.
    EXPECT_EQ(rudu::headless::Commit(aboutpanel, ABOUTPANEL_OK), 0);
    EXPECT_FALSE(Shown(aboutpanel));
  }
  QuorvelOpMode = OPMODE_OFFLINE;
}

}  // namespace

namespace {

// The analog-output calibration panel holds setup mode like the other setup panels: closing
// another panel while it is open leaves the system in setup mode.
TEST_F(HelpTest, SetupModeLastsWhileTheAnalogOutputPanelIsOpen) {
  Cell.Status = STATUS_IDLE;
  QuorvelOpMode = OPMODE_CONNECTED;
  OpeningASetupPanel();
  ASSERT_EQ(QuorvelOpMode, OPMODE_CONFIG);
  DisplayPanel(daccalpanel);
  // Called with daccalpanel still visible, so the mode must stay OPMODE_CONFIG and the cell
  // STATUS_SETUP.
  ClosingASetupPanel();
  EXPECT_EQ(QuorvelOpMode, OPMODE_CONFIG);
  EXPECT_EQ(Cell.Status, STATUS_SETUP);
  HidePanel(daccalpanel);
  // The same call as before; only the panel's visibility has changed, and now it must restore both
  // the connected mode and the idle status.
  ClosingASetupPanel();
  EXPECT_EQ(QuorvelOpMode, OPMODE_CONNECTED);
  EXPECT_EQ(Cell.Status, STATUS_IDLE);
  QuorvelOpMode = OPMODE_OFFLINE;
}

}  // namespace

namespace {

// Morvane > Calibrate Sensor enters setup mode and shows the options; firmware below 6.005 cannot
// store a loaded calibration, so Load is dimmed after a popup saying so.
TEST_F(HelpTest, CalibrateSensorOffersLoadFromFirmware601) {
  struct Case {
    double firmware;
    bool loadDimmed;
  };
  // 5.40 lies below the 6.005 limit and 6.01 just above it, so the two sit on either side of the
  // switch; 7.03 stands for later firmware.
  for (const Case& c : {Case{5.40, true}, Case{6.01, false}, Case{7.03, false}}) {
    Cell.FirmwareVersion = c.firmware;
    Cell.Status = STATUS_IDLE;
    QuorvelOpMode = OPMODE_CONNECTED;
    // Set to a nonzero value so that the check for 0 below proves the menu item cleared it.
    ViewingSensor = 1;
    // Empties the log per case, so the count of one popup, or none, belongs to this menu pick
    // alone.
    rudu::headless::ClearPopupLog();
    SetMenuBarAttribute(menubar, MENUBAR_MORVANE_CALIBRATE, ATTR_DIMMED, 0);
    ASSERT_EQ(rudu::headless::ChooseMenuItem(menubar, MENUBAR_MORVANE_CALIBRATE), 0);
    EXPECT_TRUE(Shown(caloptions));
    EXPECT_EQ(QuorvelOpMode, OPMODE_CONFIG);
    EXPECT_EQ(Cell.Status, STATUS_SETUP);
    EXPECT_EQ(ViewingSensor, 0);
    // Neither 0 nor 1, so a query that writes nothing cannot pass for either expected state.
    int dimmed = -1;
    GetCtrlAttribute(caloptions, CALOPTIONSPANEL_LOAD, ATTR_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, c.loadDimmed ? 1 : 0) << c.firmware;
    const auto popups = rudu::headless::PopupLog();
    if (c.loadDimmed) {
      ASSERT_EQ(popups.size(), 1u);
      EXPECT_EQ(popups[0].title, "Calibration Options");
      EXPECT_EQ(popups[0].text,
                "The Load File feature will be unavailable.  Morvane firmware version is not "
                "compatible with this feature.");
    } else {
      EXPECT_TRUE(popups.empty()) << c.firmware;
    }
    // The panel is hidden before ClosingASetupPanel, as in the analog-output test, and the mode is
    // checked to be back at connected before the next firmware version is tried.
    HidePanel(caloptions);
    ClosingASetupPanel();
    EXPECT_EQ(QuorvelOpMode, OPMODE_CONNECTED);
  }
  QuorvelOpMode = OPMODE_OFFLINE;
}

}  // namespace
