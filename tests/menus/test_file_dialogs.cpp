// Every file dialog of the program, reached as the user reaches it (scripted mode, against the
// simulated unit): what it is asked for matches what the caller does with the file. A dialog
// whose file is written is a save dialog, one whose file is read an open dialog.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sim/Scenario.h"
#include "sim/Simulator.h"
#include "tests/support/ProgramRun.h"

namespace fs = std::filesystem;

namespace {

using rudu::test::BinaryDir;
using rudu::test::ProgramRun;
using rudu::test::RunCommand;

struct DialogRow {
  const char* name;    // logged before the action
  const char* action;  // script lines that open the dialog (nothing is queued: it is cancelled)
  const char* title;   // the dialog's title
  const char* mode;    // "save" or "open"
};

// The Test Plot's File > Report... writes through the same report dialog as the archive's
// Report... (one caller); its Open Test File and picture saves are the front end's own dialogs.
const DialogRow kDialogs[] = {
    {"main panel Save", "commit MAINPANEL SAVE", "Save Strandline Test Data", "save"},
    {"File > Save Test", "menu MENUBAR_FILE_SAVETEST", "Save Strandline Test Data", "save"},
    {"sensor setup Save", "commit SENSORSETUPPANEL SAVE", "Save Sensor Setup", "save"},
    {"sensor setup Load", "commit SENSORSETUPPANEL LOAD", "Load Sensor Setup", "open"},
    {"unit setup Save", "commit UNITSETUPPANEL SAVE", "Save Morvane Setup", "save"},
    {"unit setup Load", "commit UNITSETUPPANEL LOAD", "Load Morvane Setup", "open"},
    {"auto relay Save", "commit AUTORELAYPANEL SAVE", "Save Setup", "save"},
    {"auto relay Load", "commit AUTORELAYPANEL LOAD", "Load Setup", "open"},
    {"calibration Save To File", "commit CALPANEL SAVETOFILE", "Save Calibration", "save"},
    {"calibration Load From File", "commit CALPANEL LOADFROMFILE", "Load Calibration", "open"},
    {"report settings Choose Logo", "commit REPORTPANEL CHOOSELOGO", "Choose Logo", "open"},
    {"archive Export", "commit ARCHIVEPANEL EXPORT", "Save Strandline Test Data", "save"},
    {"archive Report", "commit ARCHIVEPANEL REPORT", "Save Test Report", "save"},
};

std::string Step(const char* name) {
  for (const DialogRow& row : kDialogs)
    if (std::string(row.name) == name)
      return "log dialog: " + std::string(name) + "\n" + row.action + "\n";
  ADD_FAILURE() << "no row " << name;
  return {};
}

// Records a short test, then opens every panel with a file dialog and presses its buttons.
std::string Script() {
  return "wait-for 15 MAINPANEL MESSAGE \"Strandline RUDU is successfully connected to unit.\"\n"
         "commit MAINPANEL MODESWITCH Test\n"
         "wait 1\n"
         "commit MAINPANEL START\n"
         "wait 1\n"
         "commit MAINPANEL STOP\n" +
         Step("main panel Save") + Step("File > Save Test") +
         "answer yes\n"
         "commit MAINPANEL MODESWITCH Connect\n"
         "menu MENUBAR_MORVANE_SENSORSETUP\n" +
         Step("sensor setup Save") + Step("sensor setup Load") +
         "commit SENSORSETUPPANEL OK\n"
         "menu MENUBAR_MORVANE_UNITSETUP\n" +
         Step("unit setup Save") + Step("unit setup Load") +
         "commit UNITSETUPPANEL OK\n"
         "menu MENUBAR_TEST_AUTORELAY\n" +
         Step("auto relay Save") + Step("auto relay Load") +
         "commit AUTORELAYPANEL OK\n"
         "menu MENUBAR_MORVANE_CALIBRATE\n"
         "commit CALOPTIONSPANEL LOAD\n" +
         Step("calibration Load From File") +
         "commit CALPANEL OK\n"
         "menu MENUBAR_MORVANE_CALIBRATE\n"
         "commit CALOPTIONSPANEL VIEW\n" +
         Step("calibration Save To File") +
         "commit CALPANEL OK\n"
         "menu MENUBAR_FILE_REPORTSETTINGS\n" +
         Step("report settings Choose Logo") +
         "commit REPORTPANEL CANCEL\n"
         "menu MENUBAR_TEST_ARCHIVE\n"
         "commit ARCHIVEPANEL TESTS 1\n" +
         Step("archive Export") + Step("archive Report") +
         "commit ARCHIVEPANEL CLOSE\n"
         "quit\n";
}

ProgramRun RunScript(const std::string& text) {
  char tmpl[] = "/tmp/rudu-dialogs-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return {-1, "no temporary folder"};
  const fs::path home = tmpl;
  sim::Scenario scenario;
  scenario.units.push_back(sim::defaultUnit(1));
  sim::Simulator simulator(scenario);
  simulator.start();
  const fs::path script = home / "dialogs.script";
  std::ofstream(script) << text;
  ProgramRun run = RunCommand(
      "STRANDLINE_HOME='" + home.string() + "' STRANDLINE_COM1='" + simulator.slavePath() + "' '" +
      BinaryDir() + "/strandline-rudu' --headless --script '" + script.string() + "' 2>&1");
  simulator.stop();
  fs::remove_all(home);
  return run;
}

TEST(FileDialogs, EachIsASaveOrAnOpenDialogAsItsCallerUsesTheFile) {
  const ProgramRun run = RunScript(Script());
  ASSERT_EQ(run.status, 0) << run.output;

  // The first file popup after each row's mark: ui: file popup to save "Title": ...
  const std::regex popup("^ui: file popup to (save|open) \"([^\"]*)\"");
  std::istringstream lines(run.output);
  std::string current;
  std::vector<std::string> seen;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("script: dialog: ", 0) == 0) {
      current = line.substr(16);
      continue;
    }
    std::smatch m;
    if (!current.empty() && std::regex_search(line, m, popup)) {
      seen.push_back(current + " | " + m[2].str() + " | " + m[1].str());
      current.clear();
    }
  }
  std::vector<std::string> expected;
  for (const DialogRow& row : kDialogs)
    expected.push_back(std::string(row.name) + " | " + row.title + " | " + row.mode);
  std::sort(seen.begin(), seen.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen, expected) << run.output;
}

}  // namespace
