// The archive through the built program: the archive commands of the command line, a damaged
// archive at start, and against the simulated unit a test that is kept when stopped and one that
// survives the program being killed while it records.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "archive/ExportFile.h"
#include "archive/SqliteArchive.h"
#include "platform/DataHomeLock.h"
#include "protocol/Bcd.h"
#include "sim/Simulator.h"
#include "tests/archive/ArchiveTestSupport.h"
#include "tests/support/ProgramRun.h"

extern char** environ;

namespace rudu::archive {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using rudu::test::BinaryDir;
using rudu::test::ProgramRun;
using rudu::test::RunCommand;
using test::ReadBytes;
using test::SampleTest;
using test::TempDir;
using test::WriteBytes;

const char kConnected[] =
    "wait-for 15 MAINPANEL MESSAGE \"Strandline RUDU is successfully connected to unit.\"\n";

class ArchiveProgramTest : public ::testing::Test {
 protected:
  fs::path home() const { return dir_.path(); }
  fs::path archivePath() const { return home() / kArchiveFileName; }

  std::string Env(const std::string& port = "") const {
    return "STRANDLINE_HOME='" + home().string() + "' STRANDLINE_COM1='" +
           (port.empty() ? (home() / "no-such-port").string() : port) + "' ";
  }
  // strandline-rudu archive ARGS, standard error with standard output.
  ProgramRun Archive(const std::string& args) const {
    return RunCommand(Env() + "'" + BinaryDir() + "/strandline-rudu' archive " + args + " 2>&1");
  }
  // The scripted mode as it runs on a bench without a display.
  ProgramRun Script(const std::string& script, const std::string& port = "") const {
    const fs::path path = home() / "script.txt";
    std::ofstream(path) << script;
    return RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + Env(port) + "'" +
                      BinaryDir() + "/strandline-rudu' --headless --script '" + path.string() +
                      "' 2>&1");
  }
  nlohmann::json List(const std::string& args = "") const {
    const ProgramRun run = Archive("list --json " + args + " 2>/dev/null");
    EXPECT_EQ(run.status, 0) << run.output;
    return nlohmann::json::parse(run.output, nullptr, false);
  }

  TempDir dir_;
};

TEST_F(ArchiveProgramTest, ImportThenExportGivesTheSameFile) {
  const ArchivedTest t = SampleTest(600, "02-03-2026");
  const fs::path original = home() / "original.txt";
  ASSERT_TRUE(test::WriteExport(original, t));
  const fs::path other = home() / "other.txt";
  ASSERT_TRUE(test::WriteExport(other, SampleTest(5, "04-01-2026")));

  ProgramRun run = Archive("import '" + original.string() + "' '" + other.string() + "'");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("(600 rows)"), std::string::npos) << run.output;

  nlohmann::json listed = List();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["started"], "2026-04-01 10:11:12");  // newest first
  EXPECT_EQ(listed[1]["rows"], 600);
  EXPECT_EQ(listed[1]["state"], "imported");
  EXPECT_EQ(listed[1]["sensor_serial"], "LC001234");
  EXPECT_EQ(List("--since 2026-03-01").size(), 1u);

  // Written back under the original's name, the file is the original, byte for byte.
  const std::string bytes = ReadBytes(original);
  fs::remove(original);
  const std::string id = listed[1]["id"];
  run = Archive("export " + id.substr(0, 8) + " '" + original.string() + "'");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ReadBytes(original), bytes);

  run = Archive("delete " + id);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(List().size(), 1u);
}

TEST_F(ArchiveProgramTest, TheSameExportImportedAgainIsNotStoredTwice) {
  const ArchivedTest t = SampleTest(200);
  const fs::path file = home() / "test.txt";
  ASSERT_TRUE(test::WriteExport(file, t));
  const fs::path copy = home() / "copy.txt";
  fs::copy_file(file, copy);

  ProgramRun run = Archive("import '" + file.string() + "'");
  ASSERT_EQ(run.status, 0) << run.output;
  nlohmann::json listed = List();
  ASSERT_EQ(listed.size(), 1u);
  const std::string id = listed[0]["id"];
  // An export names no bench: the imported test is this bench's.
  EXPECT_EQ(listed[0]["host"], HostName());
  EXPECT_FALSE(HostName().empty());

  run = Archive("import '" + file.string() + "' '" + copy.string() + "'");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(file.string() + " is already in the archive as ID " + id),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find(copy.string() + " is already in the archive as ID " + id),
            std::string::npos)
      << run.output;
  EXPECT_EQ(List().size(), 1u);
}

// A test left recording is deleted only when no program holds the data home: then it is a dead
// program's unfinished test; otherwise it is the running program's.
TEST_F(ArchiveProgramTest, DeleteRefusesATestThatARunningProgramRecords) {
  ArchivedTest t = SampleTest(30);
  t.header.state = TestState::Recording;
  {
    OpenedArchive opened = OpenSqliteArchive(archivePath().string());
    ASSERT_TRUE(opened.archive) << opened.error;
    ASSERT_TRUE(opened.archive->store(t));
  }
  {
    rudu::DataHomeLock running;
    ASSERT_EQ(running.take(home().string()), rudu::DataHomeLock::Outcome::Taken);
    const ProgramRun run = Archive("delete " + t.header.id.substr(0, 8));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("This test is still being recorded by Strandline RUDU (process " +
                              std::to_string(::getpid()) + "): stop it before deleting it."),
              std::string::npos)
        << run.output;
    EXPECT_EQ(List().size(), 1u);
  }
  const ProgramRun run = Archive("delete " + t.header.id);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(List().empty());
}

// An export at path whose first line starting with prefix is changed by change; that line's
// number (0 when there is none).
std::size_t WriteChangedExport(const fs::path& path, const std::string& prefix,
                               const std::function<void(std::string&)>& change) {
  const ArchivedTest t = SampleTest(100);
  const std::string text = RenderExport(t.header, t.rows, path.string());
  std::string out, line;
  std::size_t number = 0, changed = 0;
  for (std::size_t at = 0; at < text.size(); at += line.size() + 1) {
    line = text.substr(at, text.find('\n', at) - at);
    number++;
    std::string written = line;
    if (!changed && written.rfind(prefix, 0) == 0) {
      change(written);
      changed = number;
    }
    out += written + '\n';
  }
  WriteBytes(path, out);
  return changed;
}

// A second copy on a data home a program holds ends with its message alone, and status 1.
TEST_F(ArchiveProgramTest, ASecondCopyEndsWithItsMessageAlone) {
  rudu::DataHomeLock running;
  ASSERT_EQ(running.take(home().string()), rudu::DataHomeLock::Outcome::Taken);
  const ProgramRun run =
      RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + Env() + "timeout 60 '" +
                 BinaryDir() + "/strandline-rudu' --headless 2>&1");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(
      run.output.find("Strandline RUDU is already running (process " + std::to_string(::getpid()) +
                      ") with the data home " + home().string() + "."),
      std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("strandline-rudu:"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(archivePath()));
}

// archive import of a FIFO named like an export is refused at once, as what it is: within a second
// of what refusing a missing file takes (the program's start), never waiting for a writer.
TEST_F(ArchiveProgramTest, ImportRefusesAFifoAtOnce) {
  const fs::path fifo = home() / "pipe.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  auto timed = [&](const fs::path& file, ProgramRun* run) {
    const auto start = std::chrono::steady_clock::now();
    *run = RunCommand(Env() + "timeout 30 '" + BinaryDir() + "/strandline-rudu' archive import '" +
                      file.string() + "' 2>&1");
    return std::chrono::steady_clock::now() - start;
  };
  ProgramRun missing, piped;
  const auto usual = timed(home() / "missing.txt", &missing);
  const auto took = timed(fifo, &piped);
  EXPECT_EQ(missing.status, 1) << missing.output;
  EXPECT_EQ(piped.status, 1) << piped.output;
  EXPECT_NE(piped.output.find(fifo.string() +
                              " is not a test export file of Strandline RUDU: it is a FIFO (named "
                              "pipe), not a regular file. Nothing of it was imported."),
            std::string::npos)
      << piped.output;
  EXPECT_LT(took, usual + std::chrono::seconds(1));
}

TEST_F(ArchiveProgramTest, CommandsSayWhatIsWrongWithTheirStatus) {
  const fs::path bad = home() / "notes.txt";
  WriteBytes(bad, "my notes\n");
  // Files the program reads back as written, whose test cannot be archived: named with the line.
  const fs::path latin1 = home() / "latin1.txt", backwards = home() / "backwards.txt";
  const std::size_t latin1Line =
      WriteChangedExport(latin1, "Morvane Name\t", [](std::string& l) { l += "\xE9"; });
  const std::size_t backwardsLine = WriteChangedExport(
      backwards, "0.500000\t", [](std::string& l) { l.replace(0, 8, "0.100000"); });
  ASSERT_GT(latin1Line, 0u);
  ASSERT_GT(backwardsLine, 0u);
  struct Case {
    std::string args;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {"", 2, "a command is missing"},
      {"frobnicate", 2, "unknown command"},
      {"list --since yesterday", 2, "YYYY-MM-DD"},
      {"list --since 2026-13-01", 2, "YYYY-MM-DD"},
      {"export 1234", 2, "a test id and a file"},
      {"delete", 2, "one test id"},
      {"export 0123abcd /tmp/x.txt", 1, "No test in the archive"},
      {"delete 0123abcd", 1, "No test in the archive"},
      {"import '" + bad.string() + "'", 1, "is not a test export file of Strandline RUDU"},
      {"import '" + (home() / "missing.txt").string() + "'", 1, "Cannot open"},
      {"import '" + latin1.string() + "'", 1,
       latin1.string() + " is not a test export file of Strandline RUDU: line " +
           std::to_string(latin1Line) + " is not valid UTF-8 text. Nothing of it was imported."},
      {"import '" + backwards.string() + "'", 1,
       backwards.string() + " is not a test export file of Strandline RUDU: line " +
           std::to_string(backwardsLine) + ": its times do not rise by its step"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const ProgramRun run = Archive(c.args);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
  EXPECT_TRUE(List().empty());
}

// archive export and archive report write only the user's regular files: a device node, a FIFO,
// a folder and the data home's own files are refused with nothing replaced, and a link planted
// under the temporary name the program once used is never written through.
TEST_F(ArchiveProgramTest, ExportAndReportReplaceNothingButTheUsersFiles) {
  const fs::path exported = home() / "in.txt";
  ASSERT_TRUE(test::WriteExport(exported, SampleTest(60)));
  ASSERT_EQ(Archive("import '" + exported.string() + "'").status, 0);
  const std::string id = List()[0]["id"];
  WriteBytes(home() / "settings.ini", "report.lab=Lab\n");
  const fs::path out = home() / "out";
  fs::create_directory(out);
  ::mkfifo((out / "fifo").c_str(), 0644);
  fs::create_symlink("/dev/null", out / "null");
  fs::create_symlink(archivePath(), out / "archive-link");
  fs::create_directory(out / "folder");
  const std::string archiveBytes = ReadBytes(archivePath());

  const struct {
    fs::path path;
    const char* says;
  } refused[] = {
      {"/dev/null", "it is a character device, not a regular file"},
      {out / "null", "it is a character device, not a regular file"},
      {out / "fifo", "it is a FIFO (named pipe), not a regular file"},
      {out / "folder", "it is a folder, not a regular file"},
      {archivePath(), "it is one of the program's own files in the data home"},
      {home() / (std::string(kArchiveFileName) + "-wal"), "one of the program's own files"},
      {home() / "settings.ini", "one of the program's own files"},
      {out / "archive-link", "one of the program's own files"},
  };
  std::vector<std::string> commands = {"export"};
#ifdef RUDU_WITH_REPORTS
  commands.push_back("report");
#endif
  for (const std::string& command : commands)
    for (const auto& c : refused) {
      SCOPED_TRACE(command + " to " + c.path.string());
      const ProgramRun run = RunCommand("env -u DISPLAY " + Env() + "timeout 60 '" + BinaryDir() +
                                        "/strandline-rudu' archive " + command + " " +
                                        id.substr(0, 8) + " '" + c.path.string() + "' 2>&1");
      EXPECT_EQ(run.status, 1) << run.output;
      EXPECT_NE(run.output.find("annot write " + c.path.string() + ": "), std::string::npos)
          << run.output;
      EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  ASSERT_EQ(::lstat((out / "fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(fs::is_symlink(out / "null"));
  EXPECT_EQ(ReadBytes(archivePath()), archiveBytes);
  EXPECT_EQ(ReadBytes(home() / "settings.ini"), "report.lab=Lab\n");
  EXPECT_FALSE(fs::exists(home() / (std::string(kArchiveFileName) + "-wal")));
  EXPECT_EQ(List().size(), 1u);

  WriteBytes(out / "victim", "not the program's to write");
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const fs::path target = out / (command == "export" ? "test.txt" : "test.pdf");
    fs::create_symlink(out / "victim", target.string() + ".saving");
    const ProgramRun run =
        RunCommand("env -u DISPLAY " + Env() + "'" + BinaryDir() + "/strandline-rudu' archive " +
                   command + " " + id + " '" + target.string() + "' 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_GT(fs::file_size(target), 100u);
  }
  EXPECT_EQ(ReadBytes(out / "victim"), "not the program's to write");
}

// A logo set earlier and replaced by an SVG that names a FIFO: Choose Logo refuses it at once
// (the scripted mode's headless panel), and the report leaves it out and says so.
TEST_F(ArchiveProgramTest, AnSvgLogoNamingAFifoIsRefusedByChooseLogoAndTheReport) {
#ifndef RUDU_WITH_REPORTS
  GTEST_SKIP() << "this build of the program has no report writer (it is drawn with Qt)";
#endif
  const fs::path exported = home() / "in.txt";
  ASSERT_TRUE(test::WriteExport(exported, SampleTest(60)));
  ASSERT_EQ(Archive("import '" + exported.string() + "'").status, 0);
  const std::string id = List()[0]["id"];
  ::mkfifo((home() / "fifo.png").c_str(), 0644);
  const fs::path logo = home() / "ReportLogo.svg";
  WriteBytes(logo,
             "<svg xmlns=\"http://www.w3.org/2000/svg\" "
             "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"10\" height=\"10\">"
             "<image xlink:href=\"" +
                 (home() / "fifo.png").string() + "\" width=\"10\" height=\"10\"/></svg>\n");
  WriteBytes(home() / "settings.ini", "report.logo=" + logo.string() + "\n");

  ProgramRun run = Script(
      "menu MENUBAR_FILE_REPORTSETTINGS\n"
      "file " +
      logo.string() +
      "\n"
      "commit REPORTPANEL CHOOSELOGO\n"
      "expect-popup The logo is refused: its <image> element refers to " +
      (home() / "fifo.png").string() +
      " outside the file\n"
      "commit REPORTPANEL CANCEL\n"
      "menu MENUBAR_FILE_EXIT\n");
  EXPECT_EQ(run.status, 0) << run.output;

  const fs::path pdf = home() / "report.pdf";
  run = RunCommand("env -u DISPLAY " + Env() + "timeout 60 '" + BinaryDir() +
                   "/strandline-rudu' archive report " + id + " '" + pdf.string() + "' 2>&1");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("The logo " + logo.string() +
                            " is left out of the report: its "
                            "<image> element refers to "),
            std::string::npos)
      << run.output;
  EXPECT_GT(fs::file_size(pdf), 1000u);
}

TEST_F(ArchiveProgramTest, DamagedArchiveIsRefusedUntouchedAndTheProgramRunsOn) {
  const std::string garbage = "SQLite format 3" + std::string(4000, '\x17');
  WriteBytes(archivePath(), garbage);

  ProgramRun run = Archive("list");
  EXPECT_EQ(run.status, 3) << run.output;
  EXPECT_NE(run.output.find("is not a database"), std::string::npos) << run.output;

  run = Script(
      "expect-popup \"is not a database\"\n"
      "expect-panel MAINPANEL shown\n"
      "quit\n");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("runs without the test archive"), std::string::npos) << run.output;
  EXPECT_EQ(ReadBytes(archivePath()), garbage);
}

// The simulated unit streaming a fast ramp at 120 readings a second: every reading differs.
class ArchiveSimTest : public ArchiveProgramTest {
 protected:
  void SetUp() override {
    sim::Scenario scenario;
    scenario.units.push_back(sim::defaultUnit(1));
    simulator_ = std::make_unique<sim::Simulator>(scenario);
    simulator_->setProfile(1, sim::LoadProfile::ramp(0.0, 100000.0, 100.0));
    simulator_->start();
  }
  void TearDown() override { simulator_->stop(); }

  // The readings the simulator streamed (up to `before`), in order.
  std::vector<double> Streamed(sim::Clock::time_point before = sim::Clock::time_point::max()) {
    std::vector<double> values;
    for (const sim::LogEntry& e : simulator_->log().snapshot()) {
      if (e.direction != sim::Direction::Sent || e.time > before) continue;
      for (std::size_t at = 0; at + 8 <= e.bytes.size(); at += 8) {
        const std::uint8_t* p = &e.bytes[at];
        if (p[0] != 0x0A || (p[2] != 0x82 && p[2] != 0x8C)) continue;
        const std::uint32_t bcd = (std::uint32_t(p[4]) << 24) | (std::uint32_t(p[5]) << 16) |
                                  (std::uint32_t(p[6]) << 8) | p[7];
        float value = 0;
        BCDtoFloat(bcd, &value);
        values.push_back(value);
      }
    }
    return values;
  }

  std::unique_ptr<sim::Simulator> simulator_;
};

TEST_F(ArchiveSimTest, AStoppedTestIsKeptAndExportsAsSaveWritesIt) {
  const fs::path saved = home() / "ExportFiles" / "saved.txt";
  ProgramRun run = Script(std::string(kConnected) +
                              "commit MAINPANEL MODESWITCH Test\n"
                              "wait 0.5\n"
                              "commit MAINPANEL START\n"
                              "wait 1.5\n"
                              "commit MAINPANEL STOP\n"
                              "wait 0.2\n"
                              "file " +
                              saved.string() +
                              "\n"
                              "commit MAINPANEL SAVE\n"
                              "expect MAINPANEL MESSAGE \"Test Saved.\"\n"
                              "commit MAINPANEL MODESWITCH Connect\n"
                              "menu MENUBAR_FILE_EXIT\n",
                          simulator_->slavePath());
  ASSERT_EQ(run.status, 0) << run.output;

  nlohmann::json listed = List();
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["state"], "stopped");
  EXPECT_GT(listed[0]["rows"].get<int>(), 100);

  // The archive's export of the test, under the saved file's name, is the saved file.
  const std::string bytes = ReadBytes(saved);
  ASSERT_FALSE(bytes.empty());
  fs::rename(saved, home() / "saved.keep");
  run = Archive("export " + listed[0]["id"].get<std::string>() + " '" + saved.string() + "'");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ReadBytes(saved), bytes);
}

// A test of a sine load recorded with relay 1 switched on and off by time, then its report written
// by the command line with no display at all, read back as a user would: the PDF's text and its
// page count.
// The page count pdfinfo gives for a PDF (0 when it cannot read it).
int Pages(const fs::path& pdf) {
  const ProgramRun info = RunCommand("pdfinfo '" + pdf.string() + "' 2>&1");
  const size_t at = info.output.find("\nPages:");
  EXPECT_NE(at, std::string::npos) << info.output;
  return at == std::string::npos ? 0 : std::atoi(info.output.c_str() + at + 7);
}

TEST_F(ArchiveSimTest, TheReportOfARecordedTestIsWrittenWithoutADisplay) {
#ifndef RUDU_WITH_REPORTS
  GTEST_SKIP() << "this build of the program has no report writer (it is drawn with Qt)";
#endif
  simulator_->setProfile(1, sim::LoadProfile::sine(0.0, 500.0, 1.0));
  ProgramRun run = Script(std::string(kConnected) +
                              "menu MENUBAR_TEST_AUTORELAY\n"
                              "commit AUTORELAYPANEL RELAY1ENABLE 1\n"
                              "commit AUTORELAYPANEL RELAY1CHANGEITEM 4\n"
                              "commit AUTORELAYPANEL RELAY1CHANGETIME 0.5\n"
                              "commit AUTORELAYPANEL RELAY1AUTORESET 1\n"
                              "commit AUTORELAYPANEL RELAY1RESETITEM 4\n"
                              "commit AUTORELAYPANEL RELAY1RESETTIME 1.5\n"
                              "commit AUTORELAYPANEL ACTIVATE\n"
                              "wait 1\n"
                              "commit AUTORELAYPANEL OK\n"
                              "commit MAINPANEL MODESWITCH Test\n"
                              "wait 0.5\n"
                              "commit MAINPANEL START\n"
                              "wait 2.5\n"
                              "commit MAINPANEL STOP\n"
                              "wait 0.2\n"
                              "commit MAINPANEL MODESWITCH Connect\n"
                              "menu MENUBAR_FILE_EXIT\n",
                          simulator_->slavePath());
  ASSERT_EQ(run.status, 0) << run.output;
  nlohmann::json listed = List();
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  const std::string id = listed[0]["id"];
  ArchivedTest kept;
  OpenedArchive opened = OpenSqliteArchive(archivePath().string());
  ASSERT_TRUE(opened.archive) << opened.error;
  ASSERT_TRUE(opened.archive->load(id, kept));
  bool on = false, off = false;
  for (const Event& e : kept.events) (e.kind == 0 ? on : off) |= e.relay == 0;
  ASSERT_TRUE(on && off) << kept.events.size() << " events\n" << run.output;
  // The archive keeps the unit's own text; the report shows the date as the program's other dates.
  EXPECT_EQ(kept.header.calibrationDate, "6/2/2025");  // the simulated sensor's

  const fs::path pdf = home() / "report.pdf";
  run = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + Env() + "'" +
                   BinaryDir() + "/strandline-rudu' archive report " + id.substr(0, 8) + " '" +
                   pdf.string() + "' 2>&1");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Wrote the report of " + id), std::string::npos) << run.output;

  const ProgramRun text = RunCommand("pdftotext -layout '" + pdf.string() + "' - 2>&1");
  ASSERT_EQ(text.status, 0) << text.output;
  for (const std::string& want :
       {std::string("Test Report"), std::to_string(kept.header.unitSerial),
        kept.header.sensorSerial, std::string("2025-06-02"), std::string("Peak"),
        kept.header.unitLabel, std::string("Relay 1 on"), std::string("Relay 1 off")})
    EXPECT_NE(text.output.find(want), std::string::npos) << want << "\n" << text.output;
  // The peak with its unit, as the results give it.
  char peak[64];
  std::snprintf(peak, sizeof peak, "%.3f %s", kept.header.peak, kept.header.unitLabel.c_str());
  EXPECT_NE(text.output.find(peak), std::string::npos) << peak << "\n" << text.output;
  EXPECT_EQ(Pages(pdf), 1);

  // The scripted mode writes the same report from the archive panel, with no display either.
  const fs::path scripted = home() / "scripted.pdf";
  run = Script(std::string(kConnected) + "menu MENUBAR_TEST_ARCHIVE\n" +
                   "commit ARCHIVEPANEL TESTS 1\n" + "file " + scripted.string() + "\n" +
                   "commit ARCHIVEPANEL REPORT\n" +
                   "expect-contains ARCHIVEPANEL MESSAGE Report written to\n" +
                   "commit ARCHIVEPANEL CLOSE\n" + "menu MENUBAR_FILE_EXIT\n",
               simulator_->slavePath());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(Pages(scripted), 1);
  const ProgramRun scriptedText =
      RunCommand("pdftotext -layout '" + scripted.string() + "' - 2>&1");
  EXPECT_NE(scriptedText.output.find(peak), std::string::npos) << scriptedText.output;
  EXPECT_NE(scriptedText.output.find("Relay 1 off"), std::string::npos) << scriptedText.output;

  // A refused report leaves no file and says why, with the archive commands' status.
  run = RunCommand(Env() + "'" + BinaryDir() + "/strandline-rudu' archive report 0123abcd '" +
                   (home() / "none.pdf").string() + "' 2>&1");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("No test in the archive"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(home() / "none.pdf"));

  // The page as a picture: docs/screenshots when asked to renew them, else the build folder.
  const char* source = std::getenv("RUDU_SOURCE_DIR");
  const fs::path shots = std::getenv("RUDU_UPDATE_SCREENSHOTS") && source
                             ? fs::path(source) / "docs" / "screenshots"
                             : home();
  const ProgramRun picture = RunCommand("pdftoppm -png -r 80 -singlefile '" + pdf.string() + "' '" +
                                        (shots / "test-report").string() + "' 2>&1");
  EXPECT_EQ(picture.status, 0) << picture.output;
  EXPECT_TRUE(fs::exists(shots / "test-report.png"));
}

// Starts the program on a script in the background; its output goes to a file.
pid_t Spawn(const std::vector<std::string>& env, const std::vector<std::string>& args,
            const fs::path& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<std::string> envText;
  for (char** e = environ; *e; e++) envText.push_back(*e);
  for (const auto& e : env) envText.push_back(e);
  std::vector<char*> envp, argv;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argText = args;
  for (auto& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for a spawned program to end (at most the deadline; then it is killed): its exit status,
// or -1.
int WaitForExit(pid_t pid, std::chrono::seconds deadline) {
  int status = 0;
  for (auto end = std::chrono::steady_clock::now() + deadline;
       std::chrono::steady_clock::now() < end;) {
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(50ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

// The unfinished tests in the archive once the journal holds at least `rows` rows of one
// (empty after the deadline).
std::vector<TestHeader> WaitForJournal(const fs::path& archive, long long rows) {
  for (auto deadline = std::chrono::steady_clock::now() + 30s;
       std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(50ms);
    if (!fs::exists(archive)) continue;
    OpenedArchive opened = OpenSqliteArchive(archive.string());
    std::vector<TestHeader> open;
    if (opened.archive && opened.archive->unfinished(open) && !open.empty() && open[0].rows >= rows)
      return open;
  }
  return {};
}

// A second copy started on the data home while the first records (a double click, say): it says
// which process runs and ends without touching the test; the command line lists beside the
// running program and refuses to delete its test; the first keeps the whole test.
TEST_F(ArchiveSimTest, ASecondCopyLeavesTheRecordingTestAloneAndTheFirstKeepsItWhole) {
  // Below the automatic stop level until the test has seen the second copy.
  simulator_->setProfile(1, sim::LoadProfile::ramp(0.0, 500.0, 100.0));
  const fs::path saved = home() / "ExportFiles" / "first.txt";
  const fs::path script = home() / "first.txt";
  std::ofstream(script) << std::string(kConnected) +
                               "menu MENUBAR_TEST_AUTOSTARTSTOP\n"
                               "commit AUTOTESTPANEL ENABLESTOP 1\n"
                               "commit AUTOTESTPANEL STOPVALUE 1000\n"
                               "commit AUTOTESTPANEL SAVE\n"
                               "commit AUTOTESTPANEL OK\n"
                               "commit MAINPANEL MODESWITCH Test\n"
                               "wait 0.5\n"
                               "commit MAINPANEL START\n"
                               "wait-for 120 MAINPANEL MESSAGE \"Test stopped automatically. "
                               "Click Save to save data.\"\n"
                               "file " +
                               saved.string() +
                               "\n"
                               "commit MAINPANEL SAVE\n"
                               "expect MAINPANEL MESSAGE \"Test Saved.\"\n"
                               "quit\n";
  const pid_t first =
      Spawn({"STRANDLINE_HOME=" + home().string(), "STRANDLINE_COM1=" + simulator_->slavePath()},
            {BinaryDir() + "/strandline-rudu", "--headless", "--script", script.string()},
            home() / "first.log");
  ASSERT_GT(first, 0);
  const std::vector<TestHeader> open = WaitForJournal(archivePath(), 2 * 120);
  if (open.empty()) {
    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);
    FAIL() << ReadBytes(home() / "first.log");
  }
  const std::string id = open[0].id;
  const std::string process = "(process " + std::to_string(first) + ")";

  // The second copy, ready to keep or discard whatever it is offered: it is offered nothing.
  ProgramRun run = Script("choose Discard\nquit\n", simulator_->slavePath());
  EXPECT_NE(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Strandline RUDU is already running " + process), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("was not stopped"), std::string::npos) << run.output;

  // The command line works beside the running program and does not take its test for unfinished.
  nlohmann::json listed = List();
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["state"], "recording");
  run = Archive("delete " + id);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("still being recorded by Strandline RUDU " + process),
            std::string::npos)
      << run.output;

  // Over the stop level: the first program stops the test, saves it and ends.
  simulator_->setProfile(1, sim::LoadProfile::constant(5000.0));
  EXPECT_EQ(WaitForExit(first, 90s), 0) << ReadBytes(home() / "first.log");

  listed = List();
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["id"], id);
  EXPECT_EQ(listed[0]["state"], "stopped");
  EXPECT_EQ(listed[0]["stop_method"], "AutoStop");
  // The archive holds what the program had: its export is the file the program saved.
  const std::string bytes = ReadBytes(saved);
  ASSERT_FALSE(bytes.empty()) << ReadBytes(home() / "first.log");
  fs::rename(saved, home() / "first.keep");
  run = Archive("export " + id + " '" + saved.string() + "'");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ReadBytes(saved), bytes);
  EXPECT_GT(listed[0]["rows"].get<int>(), 2 * 120);
}

TEST_F(ArchiveSimTest, ATestRecordingWhenTheProgramIsKilledIsRecoveredAtTheNextStart) {
  const fs::path script = home() / "record.txt";
  std::ofstream(script) << std::string(kConnected) +
                               "commit MAINPANEL MODESWITCH Test\n"
                               "wait 0.5\n"
                               "commit MAINPANEL START\n"
                               "wait 120\n";
  const pid_t pid =
      Spawn({"STRANDLINE_HOME=" + home().string(), "STRANDLINE_COM1=" + simulator_->slavePath()},
            {BinaryDir() + "/strandline-rudu", "--headless", "--script", script.string()},
            home() / "record.log");
  ASSERT_GT(pid, 0);

  // Kill it once the journal holds a few seconds of the test.
  bool journaled = false;
  for (auto deadline = std::chrono::steady_clock::now() + 30s;
       !journaled && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(50ms);
    if (!fs::exists(archivePath())) continue;
    OpenedArchive opened = OpenSqliteArchive(archivePath().string());
    std::vector<TestHeader> open;
    journaled = opened.archive && opened.archive->unfinished(open) && !open.empty() &&
                open[0].rows >= 3 * 120;
  }
  const auto killedAt = sim::Clock::now();
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(journaled) << ReadBytes(home() / "record.log");
  ASSERT_TRUE(WIFSIGNALED(status));

  const std::vector<double> sent = Streamed();
  const std::size_t sentBeforeLastSecond = Streamed(killedAt - 1s).size();

  // The next start offers the test; Keep keeps it, marked recovered.
  const ProgramRun run = Script(
      "choose Keep\n"
      "expect-popup \"was not stopped\"\n"
      "quit\n");
  EXPECT_EQ(run.status, 0) << run.output;

  OpenedArchive opened = OpenSqliteArchive(archivePath().string());
  ASSERT_TRUE(opened.archive) << opened.error;
  std::vector<TestHeader> tests;
  ASSERT_TRUE(opened.archive->list({}, tests));
  ASSERT_EQ(tests.size(), 1u);
  EXPECT_EQ(tests[0].state, TestState::Recovered);
  ArchivedTest recovered;
  ASSERT_TRUE(opened.archive->load(tests[0].id, recovered));
  ASSERT_FALSE(recovered.rows.empty());

  // The rows are the readings the simulator sent, in order, from the test's first one to at
  // most one second before the kill.
  std::size_t first = 0;
  while (first < sent.size() && sent[first] != recovered.rows[0].value) first++;
  ASSERT_LT(first, sent.size());
  for (std::size_t i = 0; i < recovered.rows.size(); i++) {
    ASSERT_LT(first + i, sent.size());
    ASSERT_EQ(recovered.rows[i].value, sent[first + i]) << "row " << i;
  }
  EXPECT_GE(first + recovered.rows.size(), sentBeforeLastSecond)
      << "readings sent more than a second before the kill are missing";

  // The recovered test exports like any other: its rows, its count in the header.
  const fs::path exported = home() / "recovered.txt";
  const ProgramRun exportRun = Archive("export " + tests[0].id + " '" + exported.string() + "'");
  ASSERT_EQ(exportRun.status, 0) << exportRun.output;
  EXPECT_NE(
      ReadBytes(exported).find("\nData Points\t" + std::to_string(recovered.rows.size()) + "\n"),
      std::string::npos);
}

}  // namespace
}  // namespace rudu::archive
