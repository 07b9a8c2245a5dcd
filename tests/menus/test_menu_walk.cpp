// The whole program in scripted mode against the simulated unit walks every panel from its menu
// item: its title, a control showing the unit's value, the help of a right click, and closing it
// (the main panel in setup mode meanwhile where the panel edits the unit).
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
#include "tests/menus/MenuWalk.h"
#include "tests/support/ProgramRun.h"

namespace fs = std::filesystem;

namespace {

using rudu::test::BinaryDir;
using rudu::test::ProgramRun;
using rudu::test::RunCommand;

// Runs the program headless on scriptText against a simulated unit, in a data home of its own
// where the three access passwords are set.
ProgramRun RunWalkScript(const std::string& scriptText) {
  char tmpl[] = "/tmp/rudu-walk-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return {-1, "no temporary folder"};
  const fs::path home = tmpl;
  ::setenv("STRANDLINE_HOME", home.c_str(), 1);
  for (const char* which : {"board", "dac", "backup"})
    if (RuduSetPassword(which, rudu::test::kWalkPassword) != 0) return {-1, "no password set"};

  sim::Scenario scenario;
  scenario.units.push_back(sim::defaultUnit(1));
  sim::Simulator simulator(scenario);
  simulator.start();

  const fs::path script = home / "walk.script";
  std::ofstream(script) << scriptText;
  ProgramRun run = RunCommand(
      "STRANDLINE_HOME='" + home.string() + "' STRANDLINE_COM1='" + simulator.slavePath() + "' '" +
      BinaryDir() + "/strandline-rudu' --headless --script '" + script.string() + "' 2>&1");
  simulator.stop();
  fs::remove_all(home);
  return run;
}

TEST(MenuWalk, EveryPanelOpensFromItsMenuShowsItsHelpAndCloses) {
  const ProgramRun run = RunWalkScript(rudu::test::WalkScript());
  const std::string& output = run.output;
  if (std::getenv("RUDU_WALK_LOG")) std::fputs(output.c_str(), stderr);
  ASSERT_EQ(run.status, 0) << output;
  for (const rudu::test::WalkRow& row : rudu::test::WalkRows())
    EXPECT_NE(output.find(std::string("walk: ") + row.name), std::string::npos) << row.name;
}

// The window's close box of every panel does what the panel's own closing button does: the
// panel goes, and the program is left in the mode the button leaves it in.
TEST(MenuWalk, EveryPanelClosesByItsCloseBoxAsByItsClosingButton) {
  const ProgramRun run = RunWalkScript(rudu::test::CloseBoxScript());
  ASSERT_EQ(run.status, 0) << run.output;
  for (const rudu::test::WalkRow& row : rudu::test::WalkRows())
    EXPECT_NE(run.output.find("close: " + std::string(row.name) + " by close " + row.panel),
              std::string::npos)
        << row.name;
}

}  // namespace
