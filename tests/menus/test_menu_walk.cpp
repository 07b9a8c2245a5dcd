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

namespace fs = std::filesystem;

namespace {

std::string BinaryDir() {
  if (const char* dir = std::getenv("RUDU_BINARY_DIR"); dir && *dir) return dir;
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path().string();
}

TEST(MenuWalk, EveryPanelOpensFromItsMenuShowsItsHelpAndCloses) {
  char tmpl[] = "/tmp/rudu-walk-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path home = tmpl;
  ::setenv("STRANDLINE_HOME", home.c_str(), 1);
  for (const char* which : {"board", "dac", "backup"})
    ASSERT_EQ(RuduSetPassword(which, rudu::test::kWalkPassword), 0);

  sim::Scenario scenario;
  scenario.units.push_back(sim::defaultUnit(1));
  sim::Simulator simulator(scenario);
  simulator.start();

  const fs::path script = home / "walk.script";
  std::ofstream(script) << rudu::test::WalkScript();
  const std::string command =
      "STRANDLINE_HOME='" + home.string() + "' STRANDLINE_COM1='" + simulator.slavePath() + "' '" +
      BinaryDir() + "/strandline-rudu' --headless --script '" + script.string() + "' 2>&1";
  std::string output;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::array<char, 512> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
  const int raw = ::pclose(pipe);
  simulator.stop();
  fs::remove_all(home);

  if (std::getenv("RUDU_WALK_LOG")) std::fputs(output.c_str(), stderr);
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << output;
  for (const rudu::test::WalkRow& row : rudu::test::WalkRows())
    EXPECT_NE(output.find(std::string("walk: ") + row.name), std::string::npos) << row.name;
}

}  // namespace
