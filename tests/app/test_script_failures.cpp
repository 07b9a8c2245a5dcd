// The scripted mode through a failure that the program reports to the user: the script goes on
// and checks what the user saw.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "sim/Faults.h"
#include "sim/Scenario.h"
#include "sim/Simulator.h"
#include "tests/support/ProgramRun.h"

namespace fs = std::filesystem;

namespace {

using rudu::test::BinaryDir;
using rudu::test::ProgramRun;
using rudu::test::RunCommand;

// Ready on the calibration panel while the unit refuses the calibration type (an error report):
// the callback fails and says so in a popup; the script checks the popup and runs to its end.
TEST(ScriptFailures, AScriptWalksAFailingReadyAndChecksThePopup) {
  char tmpl[] = "/tmp/rudu-script-failure-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path home = tmpl;

  sim::Scenario scenario;
  scenario.units.push_back(sim::defaultUnit(1));
  sim::Simulator simulator(scenario);
  simulator.addFault(sim::Fault::parse("error,cmd=0xC1,count=always"));
  simulator.start();

  const fs::path script = home / "ready.script";
  std::ofstream(script)
      << "wait-for 15 MAINPANEL MESSAGE \"Strandline RUDU is successfully connected to unit.\"\n"
         "menu MENUBAR_MORVANE_CALIBRATE\n"
         "answer yes\n"
         "commit CALOPTIONSPANEL CALIBRATE\n"
         "expect-panel CALPANEL shown\n"
         "commit CALPANEL READY\n"
         "expect-popup \"Please check all connections and try again.\"\n"
         "log the script went on after the failed Ready\n"
         "quit\n";
  const ProgramRun run = RunCommand(
      "STRANDLINE_HOME='" + home.string() + "' STRANDLINE_COM1='" + simulator.slavePath() + "' '" +
      BinaryDir() + "/strandline-rudu' --headless --script '" + script.string() + "' 2>&1");
  simulator.stop();
  fs::remove_all(home);

  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("commit CALPANEL_READY: the callback returned"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("script: the script went on after the failed Ready"), std::string::npos)
      << run.output;
}

}  // namespace
