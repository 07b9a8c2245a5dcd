// The specimen through a real PostgreSQL: a test of a specimen recorded on one bench against the
// simulated unit reaches the lab archive with its fields, limits and verdict, and another bench
// lists it with them, filters the lab's tests by batch and writes its report.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "sim/Simulator.h"
#include "tests/archive/ArchiveTestSupport.h"
#include "tests/archive/PgTestSupport.h"
#include "tests/support/ProgramRun.h"

namespace rudu::archive {
namespace {

namespace fs = std::filesystem;
using rudu::test::BinaryDir;
using rudu::test::ProgramRun;
using rudu::test::RunCommand;
using test::TempDir;

// Runs the built program as two benches, each with its own home directory but the same archive
// URL, so the database is all they share. Bench one is driven by a script against the simulated
// unit and must finish sending before it exits; bench two then works from the command line alone,
// so what it lists and reports has to come from the lab.
class SpecimenPgTest : public test::ServerDatabaseTest {
 protected:
  // Without a port the program gets a path in the home that the test never creates, so no unit is
  // reached there. The trailing space lets callers append their arguments directly.
  std::string Program(const TempDir& home, const std::string& port = "") {
    return "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM STRANDLINE_HOME='" +
           home.path().string() + "' STRANDLINE_COM1='" +
           (port.empty() ? (home.path() / "no-such-port").string() : port) +
           "' STRANDLINE_ARCHIVE_URL='" + url_ + "' '" + BinaryDir() + "/strandline-rudu' ";
  }
};

TEST_F(SpecimenPgTest, TheSpecimenRecordedOnOneBenchIsListedWithItOnAnother) {
  sim::Scenario scenario;
  scenario.units.push_back(sim::defaultUnit(1));
  sim::Simulator simulator(scenario);
  // A steady 500 over the default sample area of 1 sq in gives a stress near 500, above the upper
  // limit of 400 set in the script, hence the FAIL it waits for.
  simulator.setProfile(1, sim::LoadProfile::constant(500.0));
  simulator.start();
  TempDir one, two;
  const fs::path script = one.path() / "record.txt";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // script before the program opens it. The wait on LABARCHIVE must come before the exit, or bench
  // two could look before the test has arrived.
  std::ofstream(script)
      << "wait-for 15 MAINPANEL MESSAGE \"Strandline RUDU is successfully connected to unit.\"\n"
         "menu MENUBAR_TEST_SPECIMEN\n"
         "set SPECIMENPANEL SPECIMENID \"B7-019\"\n"
         "set SPECIMENPANEL BATCH \"B7 'north'\"\n"
         "set SPECIMENPANEL MATERIAL \"S235 <steel>\"\n"
         "set SPECIMENPANEL CUSTOMER \"Order \\\"44\\\"\"\n"
         "set SPECIMENPANEL OPERATOR \"J\xC3\xB6rg\"\n"
         "set SPECIMENPANEL NOTES \"50% humidity\"\n"
         "commit SPECIMENPANEL LIMITON \"Peak Stress\"\n"
         "set SPECIMENPANEL UPPER 400\n"
         "commit SPECIMENPANEL OK\n"
         "commit MAINPANEL MODESWITCH Test\n"
         "wait 0.5\n"
         "commit MAINPANEL START\n"
         "wait 1\n"
         "commit MAINPANEL STOP\n"
         "wait-for 10 MAINPANEL VERDICT FAIL\n"
         "wait-for 30 MAINPANEL LABARCHIVE \"Lab archive: all tests sent\"\n"
         "commit MAINPANEL MODESWITCH Connect\n"
         "menu MENUBAR_FILE_EXIT\n";
  ProgramRun run = RunCommand(Program(one, simulator.slavePath()) + "--headless --script '" +
                              script.string() + "' 2>&1");
  // Stopped ahead of the assertion, which returns from the test when it fails.
  simulator.stop();
  ASSERT_EQ(run.status, 0) << run.output;

  // Bench two has no test of its own: the lab's test comes with every field.
  run = RunCommand(Program(two) + "archive list --json --batch \"B7 'north'\" 2>&1");
  ASSERT_EQ(run.status, 0) << run.output;
  // With exceptions off, output that is not JSON gives a discarded value, so the array check below
  // fails and prints it.
  const nlohmann::json listed = nlohmann::json::parse(run.output, nullptr, false);
  ASSERT_TRUE(listed.is_array()) << run.output;
  ASSERT_EQ(listed.size(), 1u) << run.output;
  const nlohmann::json& t = listed[0];
  EXPECT_EQ(t["archive"], "lab");
  EXPECT_EQ(t["specimen_id"], "B7-019");
  EXPECT_EQ(t["batch"], "B7 'north'");
  EXPECT_EQ(t["material"], "S235 <steel>");
  EXPECT_EQ(t["customer"], "Order \"44\"");
  EXPECT_EQ(t["operator"], "J\xC3\xB6rg");
  EXPECT_EQ(t["notes"], "50% humidity");
  EXPECT_EQ(t["limits_on"], "peak stress");
  // The script sets no lower limit, and that must arrive as null, not as 0.
  EXPECT_TRUE(t["limit_lower"].is_null());
  EXPECT_EQ(t["limit_upper"], 400.0);
  EXPECT_EQ(t["verdict"], "FAIL");
  EXPECT_GT(t["peak_stress"].get<double>(), 400.0);
  EXPECT_TRUE(t["final"].is_number());

  // B7 is only the start of the stored batch "B7 'north'", so an empty list shows that the filter
  // compares the whole name.
  run = RunCommand(Program(two) + "archive list --json --batch B7 2>&1");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(nlohmann::json::parse(run.output, nullptr, false).size(), 0u) << run.output;

#ifdef RUDU_WITH_REPORTS
  const fs::path pdf = two.path() / "report.pdf";
  run = RunCommand(Program(two) + "archive report " + t["id"].get<std::string>() + " '" +
                   pdf.string() + "' 2>&1");
  ASSERT_EQ(run.status, 0) << run.output;
  const ProgramRun text = RunCommand("pdftotext -layout '" + pdf.string() + "' - 2>&1");
  for (const char* want : {"B7-019", "B7 'north'", "S235 <steel>", "FAIL"})
    EXPECT_NE(text.output.find(want), std::string::npos) << want << "\n" << text.output;
#endif
}

}  // namespace
}  // namespace rudu::archive
