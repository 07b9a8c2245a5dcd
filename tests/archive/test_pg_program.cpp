// The lab archive through the built program: a test recorded against the simulated unit reaches
// the server in the background with every row, and the main panel says when all are sent; two
// programs with two data homes send at once and both tests arrive; list shows the lab's tests and
// export fetches one; a wrong password says why, shows no password and loses nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "archive/ExportFile.h"
#include "archive/PgArchive.h"
#include "archive/SqliteArchive.h"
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
using test::ReadBytes;
using test::SampleTest;
using test::TempDir;

class PgProgramTest : public test::ServerDatabaseTest {
 protected:
  // The program's command line with a data home and the lab archive at url.
  std::string Program(const TempDir& home, const std::string& url, const std::string& port = "") {
    return "STRANDLINE_HOME='" + home.path().string() + "' STRANDLINE_COM1='" +
           (port.empty() ? (home.path() / "no-such-port").string() : port) +
           "' STRANDLINE_ARCHIVE_URL='" + url + "' '" + BinaryDir() + "/strandline-rudu' ";
  }
  ProgramRun Archive(const TempDir& home, const std::string& args) {
    return RunCommand(Program(home, url_) + "archive " + args + " 2>&1");
  }
  // Every row of the local test is on the server, once.
  void ExpectOnServer(const ArchivedTest& local) {
    OpenedPgArchive server = OpenPgArchive(url_);
    ASSERT_TRUE(server.archive) << server.error;
    ArchivedTest got;
    ASSERT_TRUE(server.archive->load(local.header.id, got));
    EXPECT_EQ(TestsWithId(local.header.id), 1);
    ASSERT_EQ(got.rows.size(), local.rows.size());
    for (std::size_t i = 0; i < got.rows.size(); i++) {
      ASSERT_EQ(got.rows[i].time, local.rows[i].time) << i;
      ASSERT_EQ(got.rows[i].value, local.rows[i].value) << i;
    }
    EXPECT_EQ(got.header.exportHead, local.header.exportHead);
  }
  ArchivedTest OnlyLocalTest(const TempDir& home) {
    OpenedArchive opened = OpenSqliteArchive((home.path() / kArchiveFileName).string());
    EXPECT_TRUE(opened.archive) << opened.error;
    std::vector<TestHeader> tests;
    ArchivedTest t;
    if (!opened.archive || !opened.archive->list({}, tests) || tests.size() != 1) {
      ADD_FAILURE() << "expected one test in " << home.path();
      return t;
    }
    EXPECT_TRUE(opened.archive->load(tests[0].id, t));
    return t;
  }
};

TEST_F(PgProgramTest, ARecordedTestReachesTheServerWithEveryRow) {
  sim::Scenario scenario;
  scenario.units.push_back(sim::defaultUnit(1));
  sim::Simulator simulator(scenario);
  simulator.setProfile(1, sim::LoadProfile::ramp(0.0, 100000.0, 100.0));
  simulator.start();
  TempDir home;
  const fs::path script = home.path() / "record.txt";
  std::ofstream(script)
      << "wait-for 15 MAINPANEL MESSAGE \"Strandline RUDU is successfully connected to unit.\"\n"
         "commit MAINPANEL MODESWITCH Test\n"
         "wait 0.5\n"
         "commit MAINPANEL START\n"
         "wait 1.5\n"
         "commit MAINPANEL STOP\n"
         "wait-for 30 MAINPANEL LABARCHIVE \"Lab archive: all tests sent\"\n"
         "commit MAINPANEL MODESWITCH Connect\n"
         "menu MENUBAR_FILE_EXIT\n";
  ProgramRun run = RunCommand(Program(home, url_, simulator.slavePath()) + "--headless --script '" +
                              script.string() + "' 2>&1");
  simulator.stop();
  ASSERT_EQ(run.status, 0) << run.output;

  // The program sent it in the background while the main panel said so: nothing waits.
  run = Archive(home, "sync");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("0 tests sent, 0 waiting."), std::string::npos) << run.output;
  const ArchivedTest local = OnlyLocalTest(home);
  EXPECT_GT(local.rows.size(), 100u);
  ExpectOnServer(local);
}

TEST_F(PgProgramTest, TwoBenchesSyncAtOnceAndListAndExportTheLabsTests) {
  TempDir one, two;
  const ArchivedTest a = SampleTest(30000, "05-06-2026"), b = SampleTest(30000, "05-07-2026");
  const fs::path fileA = one.path() / "a.txt", fileB = two.path() / "b.txt";
  ASSERT_TRUE(test::WriteExport(fileA, a));
  ASSERT_TRUE(test::WriteExport(fileB, b));
  ASSERT_EQ(Archive(one, "import '" + fileA.string() + "'").status, 0);
  ASSERT_EQ(Archive(two, "import '" + fileB.string() + "'").status, 0);

  // Both programs at once, on a database with no schema yet.
  std::FILE* first = ::popen((Program(one, url_) + "archive sync 2>&1").c_str(), "r");
  std::FILE* second = ::popen((Program(two, url_) + "archive sync 2>&1").c_str(), "r");
  ASSERT_TRUE(first && second);
  std::string outFirst, outSecond;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, first)) outFirst += buffer;
  while (std::fgets(buffer, sizeof buffer, second)) outSecond += buffer;
  EXPECT_EQ(::pclose(first), 0) << outFirst;
  EXPECT_EQ(::pclose(second), 0) << outSecond;
  EXPECT_NE(outFirst.find("1 test sent, 0 waiting."), std::string::npos) << outFirst;
  EXPECT_NE(outSecond.find("1 test sent, 0 waiting."), std::string::npos) << outSecond;
  const ArchivedTest localA = OnlyLocalTest(one), localB = OnlyLocalTest(two);
  ExpectOnServer(localA);
  ExpectOnServer(localB);

  // Bench one lists its own test and the lab's, and exports the other bench's test.
  ProgramRun run = Archive(one, "list --json 2>/dev/null");
  ASSERT_EQ(run.status, 0) << run.output;
  const nlohmann::json listed = nlohmann::json::parse(run.output, nullptr, false);
  ASSERT_EQ(listed.size(), 2u) << run.output;
  EXPECT_EQ(listed[0]["id"], localB.header.id);  // newest first
  EXPECT_EQ(listed[0]["archive"], "lab");
  EXPECT_EQ(listed[1]["archive"], "local");
  EXPECT_EQ(listed[0]["bench"], localB.header.host);
  run = Archive(one, "list");
  EXPECT_NE(run.output.find("BENCH"), std::string::npos) << run.output;

  const fs::path fetched = two.path() / "fetched.txt";
  const std::string original = ReadBytes(fileB);
  fs::rename(fileB, two.path() / "b.keep");
  run = Archive(one, "export " + localB.header.id.substr(0, 8) + " '" + fileB.string() + "'");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ReadBytes(fileB), original);
}

TEST_F(PgProgramTest, AWrongPasswordSaysWhyShowsNoPasswordAndLosesNothing) {
  const char* port = std::getenv("PGPORT");
  const std::string wrong =
      "postgresql://postgres:Wr0ngSecret@127.0.0.1:" + std::string(port && *port ? port : "5432") +
      "/" + database_;
  TempDir home;
  const fs::path file = home.path() / "t.txt";
  ASSERT_TRUE(test::WriteExport(file, SampleTest(50)));
  ProgramRun run = RunCommand(Program(home, wrong) + "archive import '" + file.string() + "' 2>&1");
  ASSERT_EQ(run.status, 0) << run.output;

  run = RunCommand(Program(home, wrong) + "archive sync 2>&1");
  EXPECT_EQ(run.status, 3) << run.output;
  EXPECT_NE(run.output.find("password authentication failed"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("~/.pgpass"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("1 test stays"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Wr0ngSecret"), std::string::npos) << run.output;

  run = RunCommand(Program(home, wrong) + "archive list 2>&1");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Only this bench's tests are listed"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Wr0ngSecret"), std::string::npos) << run.output;

  // Once the URL is right, the queued test goes.
  run = Archive(home, "sync");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("1 test sent, 0 waiting."), std::string::npos) << run.output;
}

TEST_F(PgProgramTest, ArchiveSettingsTriesTheUrlAndKeepsItWithoutAPassword) {
  const char* port = std::getenv("PGPORT");
  const std::string wrong =
      "postgresql://postgres:Wr0ngSecret@127.0.0.1:" + std::string(port && *port ? port : "5432") +
      "/" + database_;
  TempDir home;
  const fs::path script = home.path() / "settings.txt";
  std::ofstream(script) << "menu MENUBAR_FILE_ARCHIVESETTINGS\n"
                           "expect-panel LABARCHIVEPANEL shown\n"
                           "expect LABARCHIVEPANEL STATUS \"No lab archive is set.\"\n"
                           "set LABARCHIVEPANEL URL " +
                               wrong +
                               "\n"
                               "commit LABARCHIVEPANEL TEST\n"
                               "expect-contains LABARCHIVEPANEL CONNECTION password authentication "
                               "failed\n"
                               "commit LABARCHIVEPANEL OK\n"
                               "expect-popup \"holds a password\"\n"
                               "expect-panel LABARCHIVEPANEL shown\n"
                               "set LABARCHIVEPANEL URL " +
                               url_ +
                               "\n"
                               "commit LABARCHIVEPANEL TEST\n"
                               "expect-contains LABARCHIVEPANEL CONNECTION Connected to " +
                               url_ +
                               "\n"
                               "commit LABARCHIVEPANEL OK\n"
                               "expect-panel LABARCHIVEPANEL hidden\n"
                               "expect-attr MAINPANEL LABARCHIVE visible 1\n"
                               "quit\n";
  ProgramRun run =
      RunCommand(Program(home, "") + "--headless --script '" + script.string() + "' 2>&1");
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string settings = ReadBytes(home.path() / "settings.ini");
  EXPECT_NE(settings.find("archive.url=" + url_), std::string::npos) << settings;
  EXPECT_EQ(settings.find("Wr0ngSecret"), std::string::npos) << settings;

  // The command line finds the lab archive in the settings too.
  run = RunCommand(Program(home, "") + "archive sync 2>&1");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("0 tests sent, 0 waiting."), std::string::npos) << run.output;
}

}  // namespace
}  // namespace rudu::archive
