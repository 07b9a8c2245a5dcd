// The Operation Mode switch, setup mode, the sensor-type look, LoadMainPanel, the number display
// rule and the help texts of the main panel, on the headless front end with the records set
// directly (no unit: nothing here reaches the serial line).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/ConfigFile.h"
#include "measure/MainPanelFunctions.h"
#include "records/Init.h"
#include "setup/Help.h"
#include "tests/mainpanel/MainPanelFixture.h"

namespace hl = rudu::headless;
using namespace rudu::test;

namespace {

// Each test starts offline with freshly loaded panels and initialised records, then sets the
// globals it needs and drives the panel either by a simulated user action or by calling the
// program's function directly.
class MainPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // A failed load ends SetUp here with the front end's own message, before the records are
    // touched.
    ASSERT_TRUE(LoadProgramPanels(&error)) << error;
    InitQuorvelCell(Cell);
    InitUserPreferences(UserPrefs);
    // Inside the fixture the plain name Test finds the base class ::testing::Test, so the
    // program's global record needs the leading colons.
    InitTestData(::Test, 1, 1, 1, 1, 1);
    QuorvelOpMode = OPMODE_OFFLINE;
    // These globals outlive a test, so they are put back here; otherwise a status or flag left by
    // an earlier test would carry over.
    SetupCellStatus = 0;
    UserSwitchingMode = 0;
  }
  void TearDown() override {
    DiscardProgramPanels();
    QuorvelOpMode = OPMODE_OFFLINE;
  }

  // Connected to an idle unit at address 2 whose active sensor has the given setup level.
  void Connected(int setupLevel) {
    Cell.Address = 2;
    Cell.Status = STATUS_IDLE;
    Cell.Sensor[0].SetupLevel = setupLevel;
    // The mode is set before SetMainPanelAndMenus runs because several menu items depend on it as
    // well as on the status.
    QuorvelOpMode = OPMODE_CONNECTED;
    ShowSwitch(MODESWITCH_CONNECT);
    SetMainPanelAndMenus(Cell.Status);
  }

  // Converts the position to a list index first, as SetCtrlIndex takes an index and not the item's
  // value. Setting a control from code runs no callback, so this changes only what the switch
  // shows. A position missing from the list fails the test.
  void ShowSwitch(int position) {
    int index = 0;
    ASSERT_GE(GetIndexFromValue(mainpanel, MAINPANEL_MODESWITCH, &index, position), 0);
    SetCtrlIndex(mainpanel, MAINPANEL_MODESWITCH, index);
  }

  // The user moves the switch.
  void MoveSwitch(int position) {
    hl::ClearPopupLog();
    hl::CommitValue(mainpanel, MAINPANEL_MODESWITCH, position);
  }

  // Returns the value of the selected position, comparable with the MODESWITCH constants, not its
  // index in the list.
  int Switch() { return CtrlInt(mainpanel, MAINPANEL_MODESWITCH); }
};

// ---- refusals of Test ----------------------------------------------------------------------

struct TestRefusal {
  // One way of asking for Test that must be turned down. switchBackTo serves twice: it is where
  // the switch stands before the move and where it has to be again afterwards.
  const char* name;
  int opMode;
  int status;
  int setupLevel;
  int switchBackTo;
  const char* popup;
  const char* message;  // message line afterwards, or null when the refusal leaves it alone
};

// Setup levels in these rows read 0 for not calibrated, 1 for calibrated but not set up, and 2 for
// ready; rows that use 2 are refused for another reason. Popup texts are compared exactly, and
// adjacent literals join as written, so "data. " followed by " Please" must give two spaces.
const TestRefusal kTestRefusals[] = {
    {"offline", OPMODE_OFFLINE, STATUS_IDLE, 2, MODESWITCH_OFFLINE,
     "Program is in Offline mode. Please set mode switch to Connect before attempting to stream "
     "data.",
     nullptr},
    {"factory address", OPMODE_CONNECTED, STATUS_FACTORY_ADDRESS, 2, MODESWITCH_CONNECT,
     "The sensor has not been added to the system. Please add the Morvane, calibrate and setup the "
     "sensor before "
     "streaming data.",
     "Morvane must be added to system."},
    {"not calibrated", OPMODE_CONNECTED, STATUS_IDLE, 0, MODESWITCH_CONNECT,
     "The sensor has not been calibrated and setup. Please calibrate and setup the sensor before "
     "streaming data.",
     nullptr},
    {"calibrated, not set up", OPMODE_CONNECTED, STATUS_IDLE, 1, MODESWITCH_CONNECT,
     "The sensor has not been setup. Please setup the sensor before streaming data.", nullptr},
    {"setup panel open", OPMODE_CONFIG, STATUS_SETUP, 2, MODESWITCH_CONNECT,
     "All Morvane Add, Remove, Setup, and Calibration panels must be closed before streaming data. "
     " Please close "
     "these panels before streaming data.",
     nullptr},
};

// All rows run on one loaded panel. Connected resets the record, mode and switch at the start of
// each pass, and the row's status and mode are written over it afterwards, so no row inherits from
// the one before.
TEST_F(MainPanelTest, TestIsRefusedWithTheSwitchBackOnTheModeInForce) {
  for (const TestRefusal& r : kTestRefusals) {
    SCOPED_TRACE(r.name);
    Connected(r.setupLevel);
    Cell.Status = r.status;
    QuorvelOpMode = r.opMode;
    ShowSwitch(r.switchBackTo);
    // A marker text tells a refusal that leaves the message line alone from one that writes its
    // own.
    SetCtrlVal(mainpanel, MAINPANEL_MESSAGE, "before");

    MoveSwitch(MODESWITCH_TEST);

    ASSERT_EQ(Popups().size(), 1u);
    EXPECT_EQ(Popups()[0].title, "Mode Switch");
    EXPECT_EQ(Popups()[0].text, r.popup);
    // The move left the switch on Test, so reading the old position here means the refusal put it
    // back.
    EXPECT_EQ(Switch(), r.switchBackTo);
    EXPECT_EQ(QuorvelOpMode, r.opMode);
    EXPECT_EQ(Cell.Status, r.status);
    EXPECT_EQ(MainMessage(), r.message ? r.message : "before");
    // A disabled display timer shows that the refused request did not leave the periodic display
    // running.
    EXPECT_EQ(CtrlAttr(mainpanel, MAINPANEL_DISPLAYTIMER, ATTR_ENABLED), 0);
    EXPECT_EQ(UserSwitchingMode, 0);
  }
}

TEST_F(MainPanelTest, UnknownPositionIsRefusedQuietly) {
  Connected(2);
  // Calls SetModeSwitch directly with a number that is none of the switch's positions. The caller
  // learns of it through the return code alone; the mode stays and nobody is shown a popup.
  EXPECT_EQ(SetModeSwitch(3), MODESWITCH_BAD_POSITION);
  EXPECT_EQ(QuorvelOpMode, OPMODE_CONNECTED);
  EXPECT_TRUE(Popups().empty());
}

// ---- Offline ---------------------------------------------------------------------------------

TEST_F(MainPanelTest, OfflineIsRefusedWhileASetupPanelIsOpen) {
  Connected(2);
  // The panel is put on screen before OpeningASetupPanel is called, and the assertion below
  // confirms setup mode before the refusal is tried.
  DisplayPanel(sensorsetup);
  OpeningASetupPanel();
  ASSERT_EQ(QuorvelOpMode, OPMODE_CONFIG);

  // In setup mode the switch only shows the mode; a caller that asks anyway is refused.
  EXPECT_LT(hl::CommitValue(mainpanel, MAINPANEL_MODESWITCH, MODESWITCH_OFFLINE), 0);
  // Moves the switch to Offline from code, so the refusal has something to undo; had it stayed on
  // Connect, the position check below would pass without any work being done.
  ShowSwitch(MODESWITCH_OFFLINE);
  // Clears whatever the rejected commit may have logged, so the single popup expected below comes
  // from the direct call.
  hl::ClearPopupLog();
  EXPECT_EQ(SetModeSwitch(MODESWITCH_OFFLINE), MODESWITCH_REFUSED);

  ASSERT_EQ(Popups().size(), 1u);
  EXPECT_EQ(Popups()[0].text,
            "All Morvane Add, Remove, Setup, Calibration Options and Calibration panels must\n"
            "be closed before going Offline.  Please close these panels.");
  // Connect is the position for setup mode too: the switch returns there while QuorvelOpMode
  // remains OPMODE_CONFIG.
  EXPECT_EQ(Switch(), MODESWITCH_CONNECT);
  EXPECT_EQ(QuorvelOpMode, OPMODE_CONFIG);
  EXPECT_EQ(Cell.Status, STATUS_SETUP);
}

TEST_F(MainPanelTest, OfflineFromConnectedStoresTheConfigurationAndShowsOffline) {
  const std::string home = ::testing::TempDir() + "mainpanel-offline-home";
  // Points the program's global file name at the temporary directory, so going offline writes
  // there. Any old file is removed first, so the record read back has to come from this run.
  std::snprintf(ConfigFile, sizeof ConfigFile, "%s.dat", home.c_str());
  std::remove(ConfigFile);
  Connected(2);
  // Replaces the address 2 given by Connected, so finding 7 in the file shows that the record as
  // it stood at the move was written.
  Cell.Address = 7;

  MoveSwitch(MODESWITCH_OFFLINE);

  EXPECT_TRUE(Popups().empty());
  EXPECT_EQ(QuorvelOpMode, OPMODE_OFFLINE);
  EXPECT_EQ(Switch(), MODESWITCH_OFFLINE);
  EXPECT_EQ(MainMessage(), "System is in offline mode.");
  EXPECT_EQ(CtrlAttr(mainpanel, MAINPANEL_COMMSLEDOFFLINE, ATTR_VISIBLE), 1);
  EXPECT_EQ(CtrlInt(mainpanel, MAINPANEL_COMMSLED), 0);

  CellRecord stored;
  // Reads into a separate record, so the comparison rests on the file and not on the Cell global
  // still in memory.
  ASSERT_EQ(ReadStoredCell(&stored), 0);
  EXPECT_EQ(stored.Address, 7);
  // The file holds the idle status the unit had before the switch was moved.
  EXPECT_EQ(stored.Status, STATUS_IDLE);
  std::remove(ConfigFile);
}

// ---- setup mode ---------------------------------------------------------------------------

TEST_F(MainPanelTest, ClosingOneOfTwoSetupPanelsKeepsSetupMode) {
  Connected(2);
  DisplayPanel(sensorsetup);
  OpeningASetupPanel();
  EXPECT_EQ(MainMessage(), "System is in Setup Mode.");
  EXPECT_EQ(Cell.Status, STATUS_SETUP);
  EXPECT_EQ(SetupCellStatus, STATUS_IDLE);
  DisplayPanel(cal);
  OpeningASetupPanel();  // a second panel: the status to return to stays the one before setup
  EXPECT_EQ(SetupCellStatus, STATUS_IDLE);
  SetupCellStatus = 4;  // an open panel decides the status to return to

  // ClosingASetupPanel is not told which panel is closing, so the panel is hidden first; at this
  // call only cal is still on screen.
  HidePanel(sensorsetup);
  ClosingASetupPanel();
  EXPECT_EQ(QuorvelOpMode, OPMODE_CONFIG);
  EXPECT_EQ(Cell.Status, STATUS_SETUP);
  EXPECT_EQ(MainMessage(), "Setup panels are open. System is in Setup Mode.");

  HidePanel(cal);
  ClosingASetupPanel();
  EXPECT_EQ(QuorvelOpMode, OPMODE_CONNECTED);
  // The 4 written to SetupCellStatus comes back as the unit's status, so the value is read when
  // the last panel closes and not fixed when the first one opens.
  EXPECT_EQ(Cell.Status, 4);
  EXPECT_EQ(MainMessage(), "System is in Connected Mode.");
  // The switch, read-only during setup mode, has to be operable again.
  EXPECT_EQ(CtrlAttr(mainpanel, MAINPANEL_MODESWITCH, ATTR_CTRL_MODE), VAL_NORMAL);
}

// Without a connection there is no setup mode to enter: opening changes neither mode nor status,
// and closing must not turn offline into connected. The message line is still written on closing.
TEST_F(MainPanelTest, SetupPanelsOfflineLeaveTheModeAlone) {
  Cell.Status = STATUS_NO_UNIT;
  DisplayPanel(cellsetup);
  OpeningASetupPanel();
  EXPECT_EQ(QuorvelOpMode, OPMODE_OFFLINE);
  EXPECT_EQ(Cell.Status, STATUS_NO_UNIT);
  HidePanel(cellsetup);
  ClosingASetupPanel();
  EXPECT_EQ(QuorvelOpMode, OPMODE_OFFLINE);
  EXPECT_EQ(MainMessage(), "System is in offline mode.");
}

// ---- the look of a sensor type ---------------------------------------------------------------

TEST_F(MainPanelTest, SensorTypeLook) {
  struct Row {
    int type;
    int ring;
    const char *resetPeak, *tare, *valley;
    int sampleAreaDimmed;
  };
  // Row order matters. SENSOR_GENERAL changes nothing, so its expected look is the one left by the
  // SENSOR_LVDT row directly above it; moved after another type it would need different values.
  const Row rows[] = {
      {SENSOR_EXTENSOMETER, MAINPANEL_EXTNUNITS, "Reset Max", "Tare Extn", "Min", 1},
      {SENSOR_LOAD, MAINPANEL_LOADUNITS, "Reset Peak", "Tare Load", "Valley", 0},
      {SENSOR_PRESSURE, MAINPANEL_PRESSUREUNITS, "Reset Max", "Tare Pressure", "Min", 1},
      {SENSOR_TORQUE, MAINPANEL_TORQUEUNITS, "Reset Max", "Tare Torque", "Min", 1},
      {SENSOR_LVDT, MAINPANEL_EXTNUNITS, "Reset Max", "Tare Extn", "Min", 1},
      {SENSOR_GENERAL, MAINPANEL_EXTNUNITS, "Reset Max", "Tare Extn", "Min", 1},  // changes nothing
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    SetMainPanelUnitMenus(r.type);
    // All four rings are checked, not just the expected one, because a previous type's ring left
    // visible would be an error too.
    for (int ring :
         {MAINPANEL_LOADUNITS, MAINPANEL_EXTNUNITS, MAINPANEL_PRESSUREUNITS, MAINPANEL_TORQUEUNITS})
      EXPECT_EQ(CtrlAttr(mainpanel, ring, ATTR_VISIBLE), ring == r.ring ? 1 : 0);
    char text[64] = "";
    GetCtrlAttribute(mainpanel, MAINPANEL_RESETPEAK, ATTR_LABEL_TEXT, text);
    EXPECT_STREQ(text, r.resetPeak);
    GetCtrlAttribute(mainpanel, MAINPANEL_TARE, ATTR_LABEL_TEXT, text);
    EXPECT_STREQ(text, r.tare);
    GetCtrlAttribute(mainpanel, MAINPANEL_VALLEY, ATTR_LABEL_TEXT, text);
    EXPECT_STREQ(text, r.valley);
    int dimmed = -1;
    GetMenuBarAttribute(menubar, MENUBAR_TEST_SAMPLEAREA, ATTR_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, r.sampleAreaDimmed);
  }
}

// ---- LoadMainPanel ------------------------------------------------------------------------

TEST_F(MainPanelTest, LoadMainPanelShowsTheLastRowAndTheUnitsState) {
  Cell.Address = 5;
  Cell.Setup.ActiveSensor = 2;
  // Type, limits and sample all go into index 2, matching ActiveSensor; data taken from another
  // sensor would not give the results below.
  Cell.Sensor[2].Calibration.SensorType = SENSOR_PRESSURE;
  Cell.Sensor[2].Limits[1].RelayState = 1;
  Cell.Setup.TempCompMode = 1;
  Cell.Setup.AutoIDMode = 1;
  Cell.Setup.AutoIDState = 1;
  ::Test.Units = UNIT_MPA;
  ::Test.TestPeak = 9.5;
  ::Test.TestValley = -1.5;
  ::Test.SampleCount = 3;
  ::Test.Samples[SAMPLE_CURRENT][2] = 4.25;

  // With SampleCount at 3 the last recorded row is index 2, so Track has to show the 4.25 stored
  // there.
  LoadMainPanel(&UserPrefs, &::Test, &Cell);

  EXPECT_EQ(CtrlInt(mainpanel, MAINPANEL_CONNECTEDADDRESS), 5);
  // Sensor numbers are stored from 0 but shown from 1 in this display, so 2 reads as 3; the
  // selection ring below holds the stored number.
  EXPECT_EQ(CtrlInt(mainpanel, MAINPANEL_CONNECTEDSENSOR), 3);
  EXPECT_EQ(CtrlInt(mainpanel, MAINPANEL_SENSOR), 2);
  EXPECT_EQ(CtrlDouble(mainpanel, MAINPANEL_PEAK), 9.5);
  EXPECT_EQ(CtrlDouble(mainpanel, MAINPANEL_VALLEY), -1.5);
  EXPECT_EQ(CtrlDouble(mainpanel, MAINPANEL_TRACK), 4.25);
  EXPECT_EQ(CtrlInt(mainpanel, MAINPANEL_PRESSUREUNITS), UNIT_MPA);
  // Relay n shows Limits[n - 1] of the active sensor: only entry 1 was switched on, so relay 2
  // reads 1 and relay 1 reads 0.
  EXPECT_EQ(CtrlInt(mainpanel, MAINPANEL_RELAY1), 0);
  EXPECT_EQ(CtrlInt(mainpanel, MAINPANEL_RELAY2), 1);
  EXPECT_EQ(CtrlInt(mainpanel, MAINPANEL_TEMPCOMPLED), 1);
  EXPECT_EQ(CtrlInt(mainpanel, MAINPANEL_AUTOIDLED), 1);
  // While Auto ID is on, the Load choice on the calibration options panel is dimmed.
  EXPECT_EQ(CtrlAttr(caloptions, CALOPTIONSPANEL_LOAD, ATTR_DIMMED), 1);

  // The user-defined unit; no row recorded: Track reads 0. Auto ID off: LED off, Load offered.
  Cell.Setup.AutoIDMode = 0;
  ::Test.Units = UNIT_USER;
  ::Test.TestUserPeak = 20;
  ::Test.TestUserValley = 10;
  ::Test.SampleCount = 0;
  // The 4.25 is still in the sample array, so a Track of 0 has to follow from the zero count.
  // Likewise 9.5 and -1.5 remain in the ordinary peak fields, and reading 20 and 10 proves the
  // user-unit fields were used. AutoIDState is still 1, so the lamp and the Load choice follow
  // AutoIDMode.
  LoadMainPanel(&UserPrefs, &::Test, &Cell);
  EXPECT_EQ(CtrlDouble(mainpanel, MAINPANEL_PEAK), 20);
  EXPECT_EQ(CtrlDouble(mainpanel, MAINPANEL_VALLEY), 10);
  EXPECT_EQ(CtrlDouble(mainpanel, MAINPANEL_TRACK), 0);
  EXPECT_EQ(CtrlInt(mainpanel, MAINPANEL_AUTOIDLED), 0);
  EXPECT_EQ(CtrlAttr(caloptions, CALOPTIONSPANEL_LOAD, ATTR_DIMMED), 0);
}

// One control is sampled on each of four panels, since SetPanelDigits has to reach well beyond the
// main panel.
TEST_F(MainPanelTest, PanelDigitsFollowTheActiveSensor) {
  Cell.Setup.ActiveSensor = 1;
  Cell.Sensor[1].Setup.Digits = 5;
  SetPanelDigits();
  EXPECT_EQ(CtrlAttr(mainpanel, MAINPANEL_TRACK, ATTR_PRECISION), 5);
  EXPECT_EQ(CtrlAttr(limitpanel, AUTORELAYPANEL_RELAY2RESETVALUE, ATTR_PRECISION), 5);
  EXPECT_EQ(CtrlAttr(autotest, AUTOTESTPANEL_STOPVALUE, ATTR_PRECISION), 5);
  EXPECT_EQ(CtrlAttr(sensorsetup, SENSORSETUPPANEL_PERCENTBASE, ATTR_PRECISION), 5);
  // The relay change time is no sensor reading, so it has a precision of 2 whatever the sensor's
  // digits are.
  EXPECT_EQ(CtrlAttr(limitpanel, AUTORELAYPANEL_RELAY1CHANGETIME, ATTR_PRECISION), 2);
}

// ---- the number display rule ---------------------------------------------------------------

TEST_F(MainPanelTest, DisplayFloatValueSwitchesToScientificWherePrecisionPlusMagnitudePasses11) {
  struct Case {
    int precision;
    double value;
    int format;
  };
  const Case cases[] = {
      {3, 12345678.5, VAL_DECIMAL_FORMAT},      // 3 + 7.09
      {3, 123456789.5, VAL_SCIENTIFIC_FORMAT},  // 3 + 8.09
      {3, -12345678.5, VAL_DECIMAL_FORMAT},     // judged by its magnitude
      {3, -123456789.5, VAL_SCIENTIFIC_FORMAT},
      {3, 1e8, VAL_DECIMAL_FORMAT},  // 3 + 8 is exactly 11
      {0, 1e11, VAL_DECIMAL_FORMAT},
      {0, 1.5e11, VAL_SCIENTIFIC_FORMAT},
      {6, 0.0, VAL_DECIMAL_FORMAT},      // 0 is plain
      {12, 1e-3, VAL_DECIMAL_FORMAT},    // 12 - 3
      {12, 0.5, VAL_SCIENTIFIC_FORMAT},  // 12 - 0.3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.precision) + " " + std::to_string(c.value));
    // Start from the other format, so the rule has to set it.
    SetCtrlAttribute(mainpanel, MAINPANEL_PEAK, ATTR_FORMAT,
                     c.format == VAL_DECIMAL_FORMAT ? VAL_SCIENTIFIC_FORMAT : VAL_DECIMAL_FORMAT);
    // DisplayFloatValue is not passed a precision, so the control must carry it before the call.
    SetCtrlAttribute(mainpanel, MAINPANEL_PEAK, ATTR_PRECISION, c.precision);
    DisplayFloatValue(mainpanel, MAINPANEL_PEAK, c.value);
    EXPECT_EQ(CtrlAttr(mainpanel, MAINPANEL_PEAK, ATTR_FORMAT), c.format);
    // The format affects only how the number is drawn; the control still holds the exact value.
    EXPECT_EQ(CtrlDouble(mainpanel, MAINPANEL_PEAK), c.value);
  }
}

// ---- help ----------------------------------------------------------------------------------

std::vector<std::string> HelpLines(void) {
  int count = 0;
  GetNumTextBoxLines(helppanel, HELPPANEL_TEXT, &count);
  std::vector<std::string> lines;
  for (int i = 0; i < count; i++) {
    char line[1024] = "";
    GetTextBoxLineText(helppanel, HELPPANEL_TEXT, i, line, sizeof line);
    lines.push_back(line);
  }
  return lines;
}

TEST_F(MainPanelTest, RightClickOnADisplayOrLampShowsItsHelp) {
  hl::RightClick(mainpanel, MAINPANEL_PEAK);
  int visible = 0;
  GetPanelAttribute(helppanel, ATTR_VISIBLE, &visible);
  EXPECT_EQ(visible, 1);
  const std::vector<std::string> peak = HelpLines();
  // Help is laid out as the label, a line holding one space, then the text, hence at least three
  // lines before any are indexed.
  ASSERT_GE(peak.size(), 3u);
  EXPECT_EQ(peak[0], "Peak/Max:");
  EXPECT_EQ(peak[1], " ");

  // Both communication lamps share a row; the box is emptied before each help.
  SetMainPanelAndMenus(STATUS_EDIT_COMMS);  // the yellow lamp is the one shown
  hl::RightClick(mainpanel, MAINPANEL_COMMSLEDOFFLINE);
  EXPECT_EQ(HelpLines().front(), "Communications:");
  hl::RightClick(mainpanel, MAINPANEL_MODESWITCH);
  // The new label is the first line even though another help was showing, which means the text is
  // replaced and not appended.
  EXPECT_EQ(HelpLines().front(), "Operation Mode:");

  // The quoted text of Tare; a control without a row leaves the box empty.
  Help(mainpanel, MAINPANEL_TARE);
  const std::vector<std::string> tare = HelpLines();
  ASSERT_GE(tare.size(), 3u);
  EXPECT_EQ(tare[0], "Tare:");
  EXPECT_EQ(tare[2], " This tares the reading on the attached sensor to zero. Hot key: F5.");
  Help(mainpanel, MAINPANEL_PRINT);
  // The Tare text was in the box just before, so this also proves it was cleared. An empty box may
  // report no lines or a single empty one, and either is accepted.
  EXPECT_TRUE(HelpLines().empty() || HelpLines() == std::vector<std::string>{""});

  hl::Commit(helppanel, HELPPANEL_OK);
  GetPanelAttribute(helppanel, ATTR_VISIBLE, &visible);
  EXPECT_EQ(visible, 0);
}

// Looks every listed control up in the help table and checks the form that the display relies on:
// a text starting with a space, a label ending with a colon, and no text used twice.
TEST_F(MainPanelTest, EveryMainPanelRowIsReachable) {
  const int controls[] = {MAINPANEL_MODESWITCH,
                          MAINPANEL_SENSOR,
                          MAINPANEL_START,
                          MAINPANEL_RELAYRESET,
                          MAINPANEL_RELAY1,
                          MAINPANEL_STOP,
                          MAINPANEL_SAVE,
                          MAINPANEL_RESET,
                          MAINPANEL_TORQUEUNITS,
                          MAINPANEL_LOADUNITS,
                          MAINPANEL_PRESSUREUNITS,
                          MAINPANEL_EXTNUNITS,
                          MAINPANEL_TRACK,
                          MAINPANEL_VALLEY,
                          MAINPANEL_PEAK,
                          MAINPANEL_RESETVALLEY,
                          MAINPANEL_RESETPEAK,
                          MAINPANEL_TARE,
                          MAINPANEL_MESSAGE,
                          MAINPANEL_TESTLED,
                          MAINPANEL_DATALED,
                          MAINPANEL_AUTOIDLED,
                          MAINPANEL_TEMPCOMPLED,
                          MAINPANEL_COMMSLED,
                          MAINPANEL_CONNECTEDSENSOR,
                          MAINPANEL_CONNECTEDADDRESS};
  std::vector<std::string> texts;
  for (int c : controls) {
    const char* label = nullptr;
    const char* text = HelpTableText(MAINPANEL, c, &label);
    ASSERT_NE(text, nullptr) << c;
    EXPECT_EQ(text[0], ' ') << label;
    EXPECT_EQ(std::string(label).back(), ':');
    // Stored as std::string, so the sort and the comparison below work on the characters and not
    // on pointers.
    texts.push_back(text);
  }
  // 26 rows: the relay reset button and the relay switches share a label, not a text.
  std::sort(texts.begin(), texts.end());
  // std::unique drops only neighbouring equals, which is why the texts are sorted first; it
  // returns end() exactly when no two are the same.
  EXPECT_EQ(std::unique(texts.begin(), texts.end()), texts.end());
}

}  // namespace
