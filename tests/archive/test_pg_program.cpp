// The lab archive through the built program: a test recorded against the simulated unit reaches
// the server in the background with every row, and the main panel says when all are sent; two
// programs with two data homes send at once and both tests arrive; list shows the lab's tests and
// export fetches one; a wrong password says why, shows no password and loses nothing; a lock
// held on the server or a server that goes silent mid-send hangs neither a command nor the exit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>

#include "archive/ExportFile.h"
#include "archive/PgArchive.h"
#include "archive/SqliteArchive.h"
#include "sim/Simulator.h"
#include "tests/archive/ArchiveTestSupport.h"
#include "tests/archive/PgProxy.h"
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

TEST_F(PgProgramTest, TheSameExportImportedTwiceOrOnTwoBenchesIsOneTestInTheLab) {
  TempDir one, two, three;
  const fs::path fileA = one.path() / "a.txt", fileC = one.path() / "c.txt";
  ASSERT_TRUE(test::WriteExport(fileA, SampleTest(500, "05-08-2026")));
  ASSERT_TRUE(test::WriteExport(fileC, SampleTest(500, "05-09-2026")));
  auto testsOn = [&](const std::string& date) {
    return Count("SELECT count(*) FROM strandline_tests WHERE test_date = $1", date);
  };
  auto runs = [](const std::string& output, const std::string& text) {
    return output.find(text) != std::string::npos;
  };

  // Imported twice on one bench: kept and sent once.
  ASSERT_EQ(Archive(one, "import '" + fileA.string() + "'").status, 0);
  ProgramRun run = Archive(one, "import '" + fileA.string() + "'");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(runs(run.output, "is already in the archive as ID")) << run.output;
  run = Archive(one, "sync");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(runs(run.output, "1 test sent, 0 waiting.")) << run.output;
  const std::string idA = OnlyLocalTest(one).header.id;
  EXPECT_EQ(testsOn("05-08-2026"), 1);

  // The same files imported on two more benches, which sync at once: the lab recognises the one
  // it holds by its content, and keeps the other once although both benches send it together.
  for (const TempDir* bench : {&two, &three})
    ASSERT_EQ(Archive(*bench, "import '" + fileA.string() + "' '" + fileC.string() + "'").status,
              0);
  std::FILE* second = ::popen((Program(two, url_) + "archive sync 2>&1").c_str(), "r");
  std::FILE* third = ::popen((Program(three, url_) + "archive sync 2>&1").c_str(), "r");
  ASSERT_TRUE(second && third);
  std::string outSecond, outThird;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, second)) outSecond += buffer;
  while (std::fgets(buffer, sizeof buffer, third)) outThird += buffer;
  EXPECT_EQ(::pclose(second), 0) << outSecond;
  EXPECT_EQ(::pclose(third), 0) << outThird;
  for (const std::string& out : {outSecond, outThird}) {
    EXPECT_TRUE(runs(out, "is in the lab archive already as ID " + idA + ": not sent again."))
        << out;
    EXPECT_TRUE(runs(out, " sent, 0 waiting.")) << out;
  }
  EXPECT_NE(runs(outSecond, "1 test sent"), runs(outThird, "1 test sent")) << outSecond << outThird;
  EXPECT_EQ(testsOn("05-08-2026"), 1);
  EXPECT_EQ(testsOn("05-09-2026"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM strandline_rows WHERE idx >= $1::bigint", "0"), 1000);
}

TEST_F(PgProgramTest, AWrongPasswordSaysWhyShowsNoPasswordAndLosesNothing) {
  TempDir home;
  const fs::path file = home.path() / "t.txt";
  ASSERT_TRUE(test::WriteExport(file, SampleTest(50)));
  ProgramRun run = Archive(home, "import '" + file.string() + "'");
  ASSERT_EQ(run.status, 0) << run.output;

  // libpq also reads a password from PGPASSWORD: a wrong one there.
  const std::string wrongPassword = "PGPASSWORD=Wr0ngSecret ";
  run = RunCommand(wrongPassword + Program(home, url_) + "archive sync 2>&1");
  EXPECT_EQ(run.status, 3) << run.output;
  EXPECT_NE(run.output.find("password authentication failed"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("~/.pgpass"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("1 test stays"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Wr0ngSecret"), std::string::npos) << run.output;

  run = RunCommand(wrongPassword + Program(home, url_) + "archive list 2>&1");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Only this bench's tests are listed"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Wr0ngSecret"), std::string::npos) << run.output;

  // Once the password is right, the queued test goes.
  run = Archive(home, "sync");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("1 test sent, 0 waiting."), std::string::npos) << run.output;
}

// A known password written into the lab archive's URL in every form libpq reads: refused
// everywhere, and found in no message, no output stream and no file of the data home.
TEST_F(PgProgramTest, APasswordInTheUrlIsRefusedAndAppearsNowhere) {
  const char* port = std::getenv("PGPORT");
  const std::string at = "127.0.0.1:" + std::string(port && *port ? port : "5432");
  // Two halves: libpq splits a password with an '@' into a password and a host name.
  const std::string urls[] = {
      "postgresql://postgres:Kn0wnS3cret@" + at + "/" + database_,
      "postgresql://postgres:Kn0wn@S3cret@" + at + "/" + database_,
      "postgresql://postgres:Kn0wn?S3cret@" + at + "/" + database_,
      "postgresql://" + at + "/" + database_ + "?password=Kn0wnS3cret",
      "postgresql://" + at + "/" + database_ + "?%70assword=Kn0wnS3cret",
      "postgresql://postgres:Kn0wn%zzS3cret@" + at + "/" + database_,
      "host=127.0.0.1 dbname=" + database_ + " password=Kn0wnS3cret",
  };
  TempDir home;
  const fs::path file = home.path() / "t.txt";
  ASSERT_TRUE(test::WriteExport(file, SampleTest(20)));
  ASSERT_EQ(Archive(home, "import '" + file.string() + "'").status, 0);

  std::string seen;  // everything the program printed
  std::string script = "menu MENUBAR_FILE_ARCHIVESETTINGS\n";
  for (const std::string& url : urls) {
    ProgramRun run = RunCommand(Program(home, url) + "archive sync 2>&1");
    EXPECT_EQ(run.status, 3) << run.output;
    const bool readable = url.find("%zz") == std::string::npos;
    EXPECT_NE(run.output.find(readable ? "holds a password" : "cannot be read"), std::string::npos)
        << run.output;
    seen += run.output;
    run = RunCommand(Program(home, url) + "archive list 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    seen += run.output;
    std::string quoted;
    for (char c : url) quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
    script += "set LABARCHIVEPANEL URL \"" + quoted + "\"\ncommit LABARCHIVEPANEL TEST\n" +
              "expect-contains LABARCHIVEPANEL CONNECTION " +
              (readable ? "holds a password" : "cannot be read") +
              "\ncommit LABARCHIVEPANEL OK\nexpect-popup " +
              (readable ? "holds a password" : "cannot be read") +
              "\nexpect-panel LABARCHIVEPANEL shown\n";
  }
  script += "commit LABARCHIVEPANEL CANCEL\nquit\n";
  const fs::path scriptFile = home.path() / "settings.script";
  std::ofstream(scriptFile) << script;
  ProgramRun run =
      RunCommand(Program(home, "") + "--headless --script '" + scriptFile.string() + "' 2>&1");
  EXPECT_EQ(run.status, 0) << run.output;
  // The script runner and the headless front end echo what the script types into the URL box:
  // the user's own input shown back, not a message of the program.
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("script: set ", 0) != 0 && line.rfind("ui: LABARCHIVEPANEL_URL = ", 0) != 0)
      seen += line + '\n';
  // And with the password where it belongs, yet wrong.
  run = RunCommand("PGPASSWORD=Kn0wnS3cret " + Program(home, url_) + "archive sync 2>&1");
  EXPECT_EQ(run.status, 3) << run.output;
  seen += run.output;

  for (const char* half : {"Kn0wn", "S3cret"}) {
    EXPECT_EQ(seen.find(half), std::string::npos) << seen;
    for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
      if (!entry.is_regular_file() || entry.path() == scriptFile) continue;
      EXPECT_EQ(ReadBytes(entry.path()).find(half), std::string::npos) << entry.path();
    }
  }
}

TEST_F(PgProgramTest, ArchiveSettingsTriesTheUrlAndKeepsIt) {
  TempDir home;
  const fs::path script = home.path() / "settings.txt";
  std::ofstream(script) << "menu MENUBAR_FILE_ARCHIVESETTINGS\n"
                           "expect-panel LABARCHIVEPANEL shown\n"
                           "expect LABARCHIVEPANEL STATUS \"No lab archive is set.\"\n"
                           "set LABARCHIVEPANEL URL " +
                               url_ +
                               "\n"
                               "commit LABARCHIVEPANEL TEST\n"
                               "expect-contains LABARCHIVEPANEL CONNECTION Connected to " +
                               url_ +
                               "\n"
                               "expect-contains LABARCHIVEPANEL CONNECTION holds no tests yet\n"
                               "commit LABARCHIVEPANEL OK\n"
                               "expect-panel LABARCHIVEPANEL hidden\n"
                               "expect-attr MAINPANEL LABARCHIVE visible 1\n"
                               "quit\n";
  ProgramRun run =
      RunCommand(Program(home, "") + "--headless --script '" + script.string() + "' 2>&1");
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string settings = ReadBytes(home.path() / "settings.ini");
  EXPECT_NE(settings.find("archive.url=" + url_), std::string::npos) << settings;

  // The command line finds the lab archive in the settings too.
  run = RunCommand(Program(home, "") + "archive sync 2>&1");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("0 tests sent, 0 waiting."), std::string::npos) << run.output;
}

// A test the server refuses for good: archive sync says so and sends the next one; the main
// panel's line says so from the start. Another bench's serial with an escape sequence is listed
// escaped, never sent to the terminal as it is.
TEST_F(PgProgramTest, ATestRefusedForGoodIsShownAndOtherBenchesTextIsListedEscaped) {
  {
    OpenedPgArchive server = OpenPgArchive(url_, PgAccess::Sync);
    ASSERT_TRUE(server.archive) << server.error;
    ArchivedTest other = SampleTest(5, "01-02-2026");
    other.header.host = "bench-9";
    other.header.sensorSerial = "\x1b]0;owned\x07LC\x1b[2J";
    ASSERT_TRUE(server.archive->store(other));
    pg::Connection c;
    ASSERT_TRUE(c.open(url_, 10));
    ASSERT_TRUE(
        c.run("ALTER TABLE strandline_tests ADD CONSTRAINT lab_rule "
              "CHECK (test_date <> '05-06-2026')"));
  }
  TempDir home;
  const fs::path refused = home.path() / "a.txt", good = home.path() / "b.txt";
  ASSERT_TRUE(test::WriteExport(refused, SampleTest(30, "05-06-2026")));
  ASSERT_TRUE(test::WriteExport(good, SampleTest(30, "05-07-2026")));
  ASSERT_EQ(Archive(home, "import '" + refused.string() + "' '" + good.string() + "'").status, 0);

  ProgramRun run = Archive(home, "sync");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("lab_rule"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("set aside"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("1 test sent, 0 waiting."), std::string::npos) << run.output;

  const fs::path script = home.path() / "panel.txt";
  std::ofstream(script) << "expect-contains MAINPANEL LABARCHIVE 1 test refused for good\n"
                           "expect-contains MAINPANEL LABARCHIVE lab_rule\n"
                           "quit\n";
  run = RunCommand(Program(home, url_) + "--headless --script '" + script.string() + "' 2>&1");
  EXPECT_EQ(run.status, 0) << run.output;

  run = Archive(home, "list");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find('\x07'), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\\x1b]0;owned\\x07LC\\x1b[2J"), std::string::npos) << run.output;
}

// Seconds a command took.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A session idle in a transaction holds the lab's tables: Test Connection gives up within its
// short deadline, the program exits at once though its deadlines are a minute, and the test
// stays queued until the lock is gone.
TEST_F(PgProgramTest, ALockHeldOnTheServerFreezesNeitherTheWindowNorTheExit) {
  ASSERT_TRUE(OpenPgArchive(url_, PgAccess::Sync).archive);
  TempDir home;
  const fs::path file = home.path() / "t.txt";
  ASSERT_TRUE(test::WriteExport(file, SampleTest(2000)));
  ASSERT_EQ(Archive(home, "import '" + file.string() + "'").status, 0);
  pg::Connection holder;
  ASSERT_TRUE(holder.open(url_, 10));
  ASSERT_TRUE(holder.run("BEGIN"));
  ASSERT_TRUE(holder.run(
      "LOCK TABLE strandline_tests, strandline_rows, strandline_schema IN ACCESS EXCLUSIVE MODE"));

  const fs::path script = home.path() / "locked.txt";
  std::ofstream(script) << "menu MENUBAR_FILE_ARCHIVESETTINGS\n"
                           "set LABARCHIVEPANEL URL " +
                               url_ +
                               "\n"
                               "commit LABARCHIVEPANEL TEST\n"
                               "expect-contains LABARCHIVEPANEL CONNECTION lock timeout\n"
                               "commit LABARCHIVEPANEL CANCEL\n"
                               "quit\n";
  const auto start = std::chrono::steady_clock::now();
  ProgramRun run = RunCommand("STRANDLINE_ARCHIVE_TIMEOUT=60 " + Program(home, url_) +
                              "--headless --script '" + script.string() + "' 2>&1");
  const double took = Seconds(start);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_LT(took, 30.0) << run.output;  // the lock would hold it for a minute, or for ever

  OpenedArchive local = OpenSqliteArchive((home.path() / kArchiveFileName).string());
  ASSERT_TRUE(local.archive) << local.error;
  std::vector<std::string> waiting;
  ASSERT_TRUE(local.archive->outbox()->waiting(waiting));
  EXPECT_EQ(waiting.size(), 1u);
  local.archive.reset();

  ASSERT_TRUE(holder.run("ROLLBACK"));
  run = Archive(home, "sync");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("1 test sent, 0 waiting."), std::string::npos) << run.output;
}

// Between the program and the server, a proxy that stops forwarding in the middle of a test's
// rows and keeps the connection up: archive sync, archive list and the exit end within their
// deadlines, and the next sync sends the test once, whole, though the server still holds the
// abandoned session.
TEST_F(PgProgramTest, AServerThatGoesSilentMidSendHangsNothing) {
  ASSERT_TRUE(OpenPgArchive(url_, PgAccess::Sync).archive);
  test::StallingProxy proxy;
  ASSERT_GT(proxy.port(), 0);
  const std::string viaProxy = proxy.url(database_);
  TempDir home;
  const fs::path file = home.path() / "t.txt";
  ASSERT_TRUE(test::WriteExport(file, SampleTest(60000)));
  ASSERT_EQ(Archive(home, "import '" + file.string() + "'").status, 0);
  const ArchivedTest local = OnlyLocalTest(home);

  proxy.stallAfter(512 * 1024);  // inside the rows (about 3 MB of them)
  auto start = std::chrono::steady_clock::now();
  ProgramRun run =
      RunCommand("STRANDLINE_ARCHIVE_TIMEOUT=3 " + Program(home, viaProxy) + "archive sync 2>&1");
  EXPECT_LT(Seconds(start), 60.0) << run.output;
  EXPECT_EQ(run.status, 3) << run.output;
  EXPECT_NE(run.output.find("did not answer within 3 seconds"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("1 test stays"), std::string::npos) << run.output;
  EXPECT_EQ(proxy.stalled(), 1);

  proxy.stallAfter(0);  // answers nothing at all
  start = std::chrono::steady_clock::now();
  run = RunCommand("STRANDLINE_ARCHIVE_TIMEOUT=3 " + Program(home, viaProxy) + "archive list 2>&1");
  EXPECT_LT(Seconds(start), 60.0) << run.output;
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Only this bench's tests are listed"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(local.header.id), std::string::npos) << run.output;

  // The exit, its deadlines a minute long, while the sync thread is cut off inside the rows.
  proxy.stallAfter(512 * 1024);
  const int before = proxy.stalled();
  const fs::path script = home.path() / "quit.txt";
  std::ofstream(script) << "wait 5\nquit\n";
  start = std::chrono::steady_clock::now();
  run = RunCommand("STRANDLINE_ARCHIVE_TIMEOUT=60 " + Program(home, viaProxy) +
                   "--headless --script '" + script.string() + "' 2>&1");
  EXPECT_LT(Seconds(start), 30.0) << run.output;
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_GT(proxy.stalled(), before) << run.output;

  // The server keeps both cut-off sessions in their COPY; the next sync does not wait on them.
  proxy.stallAfter(-1);
  start = std::chrono::steady_clock::now();
  run = RunCommand("STRANDLINE_ARCHIVE_TIMEOUT=3 " + Program(home, viaProxy) + "archive sync 2>&1");
  EXPECT_LT(Seconds(start), 30.0) << run.output;
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("1 test sent, 0 waiting."), std::string::npos) << run.output;
  EXPECT_EQ(TestsWithId(local.header.id), 1);
  EXPECT_EQ(RowsOf(local.header.id), 60000);
}

// On the lab archive, archive verify --lab and audit verify --lab check what the benches sent and
// name what was changed there behind the program's back: the test and its part, the first
// broken link of the bench's chain.
TEST_F(PgProgramTest, TheLabVerifiesSentTestsAndTrailsAndNamesChangesMadeThere) {
  TempDir home;
  std::string files;
  for (const char* date : {"07-01-2026", "07-02-2026"}) {
    const fs::path file = home.path() / (std::string(date) + ".txt");
    ASSERT_TRUE(test::WriteExport(file, SampleTest(40, date)));
    files += " '" + file.string() + "'";
  }
  ProgramRun run = Archive(home, "import" + files);
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(Archive(home, "sync").status, 0);
  run = Archive(home, "verify --all --lab");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("2 tests: 2 verified, 0 altered, 0 unsigned."), std::string::npos)
      << run.output;
  run = RunCommand(Program(home, url_) + "audit verify --lab 2>&1");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("holds 2 entries; the chain holds."), std::string::npos) << run.output;

  pg::Connection c;
  ASSERT_TRUE(c.open(url_, 10)) << c.error();
  ASSERT_TRUE(c.run("UPDATE strandline_tests SET peak = 5000 WHERE started_at LIKE '2026-07-01%'"));
  run = Archive(home, "verify --all --lab");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("ALTERED: its header changed after it was signed"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("2 tests: 1 verified, 1 altered, 0 unsigned."), std::string::npos)
      << run.output;

  ASSERT_TRUE(c.run("DROP TRIGGER strandline_audit_no_change ON strandline_audit"));
  ASSERT_TRUE(c.run("DELETE FROM strandline_audit WHERE seq = 1"));
  run = RunCommand(Program(home, url_) + "audit verify --lab 2>&1");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("breaks at entry 1: it is missing"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace rudu::archive
