// The whole program in scripted mode against the simulated unit: the backup password typed into
// its box never reaches standard error, even with every change traced.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Settings.h"
#include "sim/Scenario.h"
#include "sim/Simulator.h"
#include "tests/support/ProgramRun.h"

namespace fs = std::filesystem;

namespace {

using rudu::test::BinaryDir;
using rudu::test::ProgramRun;
using rudu::test::RunCommand;

// Runs the built program headless as a child process and searches its captured output for a
// password. The parent stores the password under a temporary home and starts the simulated unit.
// It then writes a script that tries the password in the wrong case, then in the right one. The
// child finds the store through STRANDLINE_HOME and the unit through STRANDLINE_COM1.
TEST(PasswordProgram, TheTypedPasswordNeverReachesTheTrace) {
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/rudu-pwd-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path home = tmpl;
  ::setenv("STRANDLINE_HOME", home.c_str(), 1);
  ASSERT_EQ(RuduSetPassword("backup", "Zebra-Crossing-42"), 0);

  sim::Scenario scenario;
  scenario.units.push_back(sim::defaultUnit(1));
  sim::Simulator simulator(scenario);
  simulator.start();

  const fs::path script = home / "script.txt";
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before the program starts.
  std::ofstream(script) << "wait-for 10 MAINPANEL MESSAGE \"Strandline RUDU is successfully "
                           "connected to unit.\"\n"
                           "menu MENUBAR_MAINTENANCE_BACKUP\n"
                           "commit BACKUPPWDPANEL PASSWORD \"zebra-crossing-42\"\n"
                           "commit BACKUPPWDPANEL OK\n"
                           "expect-popup \"Invalid backup password.\"\n"
                           "expect-panel BACKUPPANEL hidden\n"
                           "commit BACKUPPWDPANEL PASSWORD \"Zebra-Crossing-42\"\n"
                           "commit BACKUPPWDPANEL OK\n"
                           "expect-panel BACKUPPANEL shown\n"
                           "commit BACKUPPANEL OK\n"
                           "quit\n";
  const std::string command = "STRANDLINE_UI_TRACE=1 STRANDLINE_HOME='" + home.string() +
                              "' STRANDLINE_COM1='" + simulator.slavePath() + "' '" + BinaryDir() +
                              "/strandline-rudu' --headless --script '" + script.string() +
                              "' 2>&1";
  const ProgramRun run = RunCommand(command);
  const std::string& output = run.output;
  simulator.stop();
  fs::remove_all(home);

  EXPECT_EQ(run.status, 0) << output;
  // Without this check a run with tracing off would pass the next one for lack of any trace.
  EXPECT_NE(output.find("ui: "), std::string::npos) << output;  // traced
  // "rossing" is common to both spellings typed, Zebra-Crossing and zebra-crossing, so one search
  // covers the refused and the accepted password.
  EXPECT_EQ(output.find("rossing"), std::string::npos) << output;
}

}  // namespace
