/*
 * Turns one table of panels into the text of test scripts that drive the user interface. Each row
 * says how to open a panel, what to check on it, which help to ask for and how to close it, and
 * RowSteps and CloseBoxSteps expand the rows into single-line steps. WalkScript and CloseBoxScript
 * join those steps between a wait for the connection and a final quit. The rows share one running
 * program, so their order matters and each must leave the program ready for the next.
 */
#include "tests/menus/MenuWalk.h"

#include <sstream>

namespace rudu::test {

namespace {

// Splits the multi-line fields of a row into steps. Blank lines are dropped, so an empty field
// adds no step at all.
std::vector<std::string> Lines(const char* text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

// Built once on the first call and kept for the life of the program, so the returned reference
// stays valid. Remove comes before Add because the unit has to be gone before it can be added, and
// Add then puts it back.
const std::vector<WalkRow>& WalkRows() {
  // The strings of a row are, in order, its log name, the opening lines, the panel, its title, one
  // check, the control for the help click, the expected help label and the closing lines. The
  // setup mode flag and the lines to run after closing follow. Panels reached through another one,
  // such as CALPANEL, need several opening lines. The last closing line must be the one that
  // closes the panel, because CloseBoxSteps replaces it.
  static const std::vector<WalkRow> rows = {
      {"about", "menu MENUBAR_HELPMENU_ABOUT", "ABOUTPANEL", "About Strandline RUDU",
       "expect ABOUTPANEL UNITS \"Address 1      Version 7.03\"", "OK", "", "commit ABOUTPANEL OK",
       false, ""},
      {"autotest", "menu MENUBAR_TEST_AUTOSTARTSTOP", "AUTOTESTPANEL", "Auto Start/Stop",
       "expect AUTOTESTPANEL STARTVALUE 50", "ENABLESTART",
       "Enable Auto Start:", "commit AUTOTESTPANEL OK", true, ""},
      {"autorelay", "menu MENUBAR_TEST_AUTORELAY", "AUTORELAYPANEL", "Auto Relay Control",
       "expect AUTORELAYPANEL ACTIVESENSOR 1", "RELAY1ENABLE",
       "Enable Auto Relay 1:", "commit AUTORELAYPANEL OK", true, ""},
      {"samplearea", "menu MENUBAR_TEST_SAMPLEAREA", "SAMPLEAREAPANEL", "Sample Area",
       "expect SAMPLEAREAPANEL SHAPE Rectangle", "WIDTH",
       "Width/Outer Diameter:", "commit SAMPLEAREAPANEL OK", false, ""},
      {"archive", "menu MENUBAR_TEST_ARCHIVE", "ARCHIVEPANEL", "Test Archive",
       "expect ARCHIVEPANEL MESSAGE \"0 tests listed.\"", "TESTS",
       "Tests:", "commit ARCHIVEPANEL CLOSE", false, ""},
      {"reportsettings", "menu MENUBAR_FILE_REPORTSETTINGS", "REPORTPANEL", "Report Settings",
       "expect REPORTPANEL LOGO \"\"", "LAB", "Lab Name:", "commit REPORTPANEL CANCEL", false, ""},
      {"specimen", "menu MENUBAR_TEST_SPECIMEN", "SPECIMENPANEL", "Specimen",
       "expect SPECIMENPANEL LIMITON Peak", "SPECIMENID",
       "Specimen ID:", "commit SPECIMENPANEL CANCEL", false, ""},
      {"refinedata", "menu MENUBAR_TEST_REFINEDATA", "REFINEDATAPANEL", "Refine Data",
       "expect REFINEDATAPANEL BASELOAD Lbs", "ENABLE",
       "Enable Polynomial Data Filter:", "commit REFINEDATAPANEL OK", false, ""},
      {"unitsetup", "menu MENUBAR_MORVANE_UNITSETUP", "UNITSETUPPANEL", "Morvane Setup",
       "expect UNITSETUPPANEL NAME RUDU1", "ADDRESS",
       "Morvane Address:", "commit UNITSETUPPANEL OK", true, ""},
      {"sensorsetup", "menu MENUBAR_MORVANE_SENSORSETUP", "SENSORSETUPPANEL", "Sensor Setup",
       "expect SENSORSETUPPANEL ADDRESS 1", "FILTER",
       "Filter Averaging:", "commit SENSORSETUPPANEL OK", true, ""},
      {"caloptions", "menu MENUBAR_MORVANE_CALIBRATE", "CALOPTIONSPANEL", "Calibration Options",
       "expect-attr CALOPTIONSPANEL LOAD dimmed 0", "VIEW",
       "View:", "commit CALOPTIONSPANEL CANCEL", true, ""},
      {"cal",
       "menu MENUBAR_MORVANE_CALIBRATE\n"
       "commit CALOPTIONSPANEL VIEW",
       "CALPANEL", "Calibration", "expect CALPANEL SERIALTEXT LC001234", "ADDRESS",
       "Morvane Address:", "commit CALPANEL OK", true, ""},
      {"boardpwd", "menu MENUBAR_MAINTENANCE_BOARDCAL", "BOARDPWDPANEL",
       "Board Calibration Password", "expect-attr BOARDPWDPANEL OK dimmed 0", "PASSWORD",
       "Password Text Box:", "commit BOARDPWDPANEL CANCEL", false, ""},
      {"boardcal",
       "menu MENUBAR_MAINTENANCE_BOARDCAL\n"
       "commit BOARDPWDPANEL PASSWORD walk-pass-7\n"
       "commit BOARDPWDPANEL OK",
       "BOARDCALPANEL", "Board Calibration", "expect BOARDCALPANEL ADDRESS 1", "START",
       "Start Board Cal:", "commit BOARDCALPANEL CLOSE", true, ""},
      {"dacpwd", "menu MENUBAR_MAINTENANCE_DACCAL", "DACPWDPANEL",
       "Analog Output Calibration Password", "expect-attr DACPWDPANEL OK dimmed 0", "OK",
       "OK Button:", "commit DACPWDPANEL CANCEL", false, ""},
      {"daccal",
       "menu MENUBAR_MAINTENANCE_DACCAL\n"
       "commit DACPWDPANEL PASSWORD walk-pass-7\n"
       "commit DACPWDPANEL OK",
       "DACCALPANEL", "Analog Output Calibration", "expect DACCALPANEL ADDRESS 1", "OFFSET",
       "Offset:", "commit DACCALPANEL OK", true, ""},
      {"backuppwd", "menu MENUBAR_MAINTENANCE_BACKUP", "BACKUPPWDPANEL", "Backup Password",
       "expect-attr BACKUPPWDPANEL CANCEL dimmed 0", "CANCEL",
       "Cancel Button:", "commit BACKUPPWDPANEL CANCEL", false, ""},
      {"backup",
       "menu MENUBAR_MAINTENANCE_BACKUP\n"
       "commit BACKUPPWDPANEL PASSWORD walk-pass-7\n"
       "commit BACKUPPWDPANEL OK",
       "BACKUPPANEL", "Backup Settings", "expect BACKUPPANEL ALL 1", "GO",
       "Backup Button:", "commit BACKUPPANEL OK", true, ""},
      {"restore", "menu MENUBAR_MAINTENANCE_RESTORE", "RESTOREPANEL", "Restore Settings",
       "expect RESTOREPANEL ALL 1", "ALL", "Restore All Checkbox:", "commit RESTOREPANEL OK", true,
       ""},
      {"comms", "menu MENUBAR_FILE_COMMSETTINGS", "COMMSPANEL", "Communication Settings",
       "expect COMMSPANEL COMPORT 1", "COMPORT", "Comport Setting:", "commit COMMSPANEL OK", false,
       "commit MAINPANEL MODESWITCH Connect\n"
       "wait-for 15 MAINPANEL MESSAGE \"Successfully connected to unit.\""},
      {"removeunit", "menu MENUBAR_MORVANE_REMOVEUNIT", "REMOVEUNITPANEL", "Remove Morvane",
       "expect REMOVEUNITPANEL ADDRESS 1", "REMOVE", "Remove Morvane:",
       "commit REMOVEUNITPANEL REMOVE\n"
       "wait-for 10 MAINPANEL MESSAGE \"Morvane was successfully removed.\"\n"
       "commit REMOVEUNITPANEL OK",
       true, ""},
      {"addunit", "menu MENUBAR_MORVANE_ADDUNIT", "ADDUNITPANEL", "Add Morvane",
       "expect ADDUNITPANEL ADDRESS 0", "ADDRESS", "Morvane Address:",
       "commit ADDUNITPANEL ADDRESS 1\n"
       "commit ADDUNITPANEL ADD\n"
       "wait-for 20 ADDUNITPANEL MESSAGE \"Morvane was successfully added.\"\n"
       "commit ADDUNITPANEL CLOSE",
       true, ""},
  };
  return rows;
}

// Order matters here: the panel is opened and checked, its help is opened and dismissed, and only
// then is it closed. The "about" row gives 11 steps: one to open, three checks, five for the help,
// one to close and one to see it hidden. A setup mode row adds three more.
std::vector<std::string> RowSteps(const WalkRow& row) {
  const std::string panel = row.panel;
  std::vector<std::string> steps = Lines(row.open);
  steps.push_back("expect-panel " + panel + " shown");
  steps.push_back("expect-title " + panel + " \"" + row.title + "\"");
  steps.push_back(row.check);
  // Panels of this kind put the system in setup mode, where the Exit menu item is dimmed for as
  // long as the panel is open.
  if (row.setupMode) {
    steps.push_back("expect MAINPANEL MESSAGE \"System is in Setup Mode.\"");
    steps.push_back("expect-menu MENUBAR_FILE_EXIT dimmed 1");
  }
  steps.push_back("right-click " + panel + " " + row.helpControl);
  steps.push_back("expect-panel HELPPANEL shown");
  // Searching for an empty label would match whatever text is shown, so a row without a label asks
  // for an empty help text instead.
  if (*row.helpLabel)
    steps.push_back("expect-contains HELPPANEL TEXT \"" + std::string(row.helpLabel) + "\"");
  else
    steps.push_back("expect HELPPANEL TEXT \"\"");
  steps.push_back("commit HELPPANEL OK");
  steps.push_back("expect-panel HELPPANEL hidden");
  for (const std::string& line : Lines(row.close)) steps.push_back(line);
  steps.push_back("expect-panel " + panel + " hidden");
  // Exit must be available again before the following lines run, which shows that closing the
  // panel also left setup mode.
  if (row.setupMode) steps.push_back("expect-menu MENUBAR_FILE_EXIT dimmed 0");
  // These lines restore what the panel disturbed. After the communication settings, for example,
  // they connect again so that the next row finds a unit.
  for (const std::string& line : Lines(row.after)) steps.push_back(line);
  return steps;
}

namespace {

// What closing a row's panel leaves: the panel hidden, and out of setup mode the panels that
// entered it, back in Connected Mode.
std::vector<std::string> ClosedChecks(const WalkRow& row) {
  std::vector<std::string> checks = {"expect-panel " + std::string(row.panel) + " hidden"};
  // Other panels do not enter setup mode, so for them there is no return to Connected Mode to
  // check.
  if (row.setupMode) {
    checks.push_back("expect-menu MENUBAR_FILE_EXIT dimmed 0");
    checks.push_back("expect MAINPANEL MODESWITCH Connect");
    checks.push_back("expect MAINPANEL MESSAGE \"System is in Connected Mode.\"");
  }
  return checks;
}

}  // namespace

std::vector<std::string> CloseBoxSteps() {
  std::vector<std::string> steps;
  // Two passes over the rows, as the walk plays them (Remove before Add): the first closes each
  // panel by its closing button (the last of its closing lines), the second by the close box.
  for (const bool byCloseBox : {false, true}) {
    for (const WalkRow& row : WalkRows()) {
      const std::string panel = row.panel;
      std::vector<std::string> closing = Lines(row.close);
      // Only the last line changes, so the work before it is still done. For "removeunit" the
      // removal and the wait for its message stay, and just the final commit becomes "close
      // REMOVEUNITPANEL". The row needs at least one closing line, since back() on an empty vector
      // is undefined.
      if (byCloseBox) closing.back() = "close " + panel;
      // Logged before the panel opens, so a failing step can be traced to its row and its way of
      // closing.
      steps.push_back("log close: " + std::string(row.name) + " by " + closing.back());
      for (const std::string& line : Lines(row.open)) steps.push_back(line);
      steps.push_back("expect-panel " + panel + " shown");
      for (const std::string& line : closing) steps.push_back(line);
      // Both passes run the same checks, which is how the close box is held to the same result as
      // the button.
      for (const std::string& line : ClosedChecks(row)) steps.push_back(line);
      for (const std::string& line : Lines(row.after)) steps.push_back(line);
    }
  }
  return steps;
}

// The wait comes first because the rows expect a connected unit, as the Connected Mode check after
// a setup panel shows.
std::string CloseBoxScript() {
  std::string script =
      "# Every panel closed by its closing button and by the close box, with the same checks.\n"
      "wait-for 15 MAINPANEL MESSAGE \"Strandline RUDU is successfully connected to unit.\"\n";
  for (const std::string& step : CloseBoxSteps()) script += step + "\n";
  return script + "quit\n";
}

// Before the rows, it checks the help of a control on the main panel itself, which belongs to no
// row.
std::string WalkScript() {
  std::string script =
      "# Every panel from its menu item: title, one control, the help of a right click, close.\n"
      "wait-for 15 MAINPANEL MESSAGE \"Strandline RUDU is successfully connected to unit.\"\n"
      "right-click MAINPANEL TARE\n"
      "expect-contains HELPPANEL TEXT \"This tares the reading on the attached sensor to zero. "
      "Hot key: F5.\"\n"
      "commit HELPPANEL OK\n";
  for (const WalkRow& row : WalkRows()) {
    // The row name goes to the log ahead of its steps, so the log shows how far the walk has come.
    script += "log walk: " + std::string(row.name) + "\n";
    for (const std::string& step : RowSteps(row)) script += step + "\n";
  }
  // Choosing Help from the menu must not bring up the help panel that a right click uses.
  script +=
      "menu MENUBAR_HELPMENU_HELP\n"
      "expect-panel HELPPANEL hidden\n"
      "quit\n";
  return script;
}

}  // namespace rudu::test
