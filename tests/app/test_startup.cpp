// Start-up of the whole program, played headless from a script.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/ConfigFile.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/SpecialFiles.h"

namespace fs = std::filesystem;

namespace {

using rudu::test::BinaryDir;
using rudu::test::ProgramRun;
using rudu::test::RunCommand;

// Plays scripts against the built program, which runs as a separate process with a temporary
// folder as its home. A test may first put a configuration file there, then RunScript writes the
// script, starts the program with the chosen port and returns its exit status and output. Most
// expectations sit in the script itself and show in the status; the tests add checks on the output
// text and on the files left behind. The folder lasts for one test, so several runs within a test
// share its configuration file.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template must be a writable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/rudu-startup-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home_ = tmpl;
  }
  void TearDown() override { fs::remove_all(home_); }

  // Runs the program on a script. COM1 is `port`, by default a path that does not exist, so no
  // real serial port is touched.
  ProgramRun RunScript(const std::string& script, std::string port = "") {
    if (port.empty()) port = (home_ / "no-such-port").string();
    const fs::path scriptPath = home_ / "script.txt";
    // The temporary stream is closed at the end of this statement, so the whole script is on disk
    // before the program starts.
    std::ofstream(scriptPath) << script;
    const std::string bin = BinaryDir();
    // The single quotes keep paths with spaces in one piece, and 2>&1 adds the error output to
    // run.output, where the tests search for messages.
    const std::string command = "STRANDLINE_HOME='" + home_.string() + "' STRANDLINE_COM1='" +
                                port + "' '" + bin + "/strandline-rudu' --script '" +
                                scriptPath.string() + "' 2>&1";
    return RunCommand(command);
  }

  fs::path home_;
};

TEST_F(StartupTest, ShowsTheMainPanelWithTheAboutTexts) {
  const ProgramRun run = RunScript(
      "expect-panel MAINPANEL shown\n"
      "expect-panel CONNECTPANEL hidden\n"
      "expect ABOUTPANEL VERSION \"Version 200 b\"\n"
      "expect ABOUTPANEL BUILD \"Built: 16:50:41 Nov 21 2006\"\n"
      "expect-attr MAINPANEL DISPLAYTIMER enabled 0\n"
      "quit\n");
  EXPECT_EQ(run.status, 0) << run.output;
}

// Counts the places where a text starts. The search resumes one character after each hit, so
// overlapping hits count too: "aa" is found twice in "aaa".
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST_F(StartupTest, PortThatCannotBeOpenedSaysSoTwiceAndRunsOffLine) {
  const ProgramRun run = RunScript(
      "expect-popup \"Could not initialize communications.  Please check comport\"\n"
      "expect-popup \"Could not initialize communications.  Please check comport\"\n"
      "expect-panel MAINPANEL shown\n"
      "quit\n");
  EXPECT_EQ(run.status, 0) << run.output;
}

TEST_F(StartupTest, ExitOffLineKeepsThePreviousConfiguration) {
  const fs::path config = home_ / CONFIG_FILE_NAME;
  const std::vector<unsigned char> previous(2243, 'p');  // not even valid: it must stay as it is
  {
    // The inner block closes the stream, so the bytes are flushed before the program looks at the
    // file.
    std::ofstream out(config, std::ios::binary);
    out.write(reinterpret_cast<const char*>(previous.data()),
              static_cast<std::streamsize>(previous.size()));
  }
  const ProgramRun run = RunScript("menu MENUBAR_FILE_EXIT\n");
  EXPECT_EQ(run.status, 0) << run.output;
  std::ifstream in(config, std::ios::binary);
  // The outer parentheses are needed because the macro would otherwise split its arguments at the
  // comma inside the braces.
  EXPECT_EQ((std::vector<unsigned char>{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()}),
            previous);
}

TEST_F(StartupTest, PortThatOpensStartsWithoutAPopup) {
  // A pseudo-terminal serves as the serial port: the program opens the slave side, while the test
  // holds the master open through both runs and never answers. grantpt and unlockpt must come
  // before the slave is opened.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);
  // the last unit, as stored at the previous exit
  CellRecord cell{};
  UserPrefsRecord prefs{};
  InitQuorvelCell(cell);
  InitUserPreferences(prefs);
  cell.Address = 7;
  cell.Status = STATUS_IDLE;
  // Stored counting from zero, shown counting from one: 2 here appears as CONNECTEDSENSOR 3 in the
  // script.
  cell.Setup.ActiveSensor = 2;
  ASSERT_EQ(WriteConfigInfoToFile((home_ / CONFIG_FILE_NAME).c_str(), cell, prefs), 0);

  const ProgramRun run = RunScript(
      "expect-panel MAINPANEL shown\n"
      "expect MAINPANEL CONNECTEDSENSOR 3\n"
      "expect MAINPANEL CONNECTEDADDRESS 7\n"
      "quit\n",
      slave);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(Count(run.output, "Could not initialize communications"), 0u) << run.output;

  // Nothing answers on this port: the program runs off line, and File > Exit leaves the
  // stored configuration alone (a connected unit's exit is in test_connect).
  fs::remove(home_ / CONFIG_FILE_NAME);
  const ProgramRun exit = RunScript(
      "expect MAINPANEL MESSAGE \"Unable to connect to unit.\"\n"
      "menu MENUBAR_FILE_EXIT\n",
      slave);
  ::close(master);
  EXPECT_EQ(exit.status, 0) << exit.output;
  // The file was removed before the second run, so finding one now would mean that the exit had
  // written it.
  EXPECT_FALSE(fs::exists(home_ / CONFIG_FILE_NAME));
}

TEST_F(StartupTest, DamagedConfigurationIsIgnoredAndSaysWhy) {
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    const char* reason;
  };
  // Zeros at full length, then a valid header and port, so that the active sensor is the value the
  // program complains about.
  std::vector<unsigned char> badSensor(2243, 0);
  const unsigned char header[] = {'2', '0', '0', ' ', 'b', 0, 0};
  std::copy(std::begin(header), std::end(header), badSensor.begin());
  badSensor[7] = 1;               // COM1
  // The offset, 1868 in total, follows the layout of the stored file and has to move with it. The
  // value counts from zero, hence sensor 8.
  badSensor[11 + 1824 + 33] = 7;  // active sensor 8 of 3
  // A file of an earlier run with a filter the unit cannot hold in sensor 2.
  CellRecord cell{};
  UserPrefsRecord prefs{};
  InitQuorvelCell(cell);
  InitUserPreferences(prefs);
  // The writer accepts this value and returns 0, so the refusal has to come when the file is read.
  // Sensor[1] is reported as sensor 2.
  cell.Sensor[1].Setup.Filter = 255;
  const fs::path written = home_ / "written.dat";
  ASSERT_EQ(WriteConfigInfoToFile(written.c_str(), cell, prefs), 0);
  std::ifstream in(written, std::ios::binary);
  const std::vector<unsigned char> badFilter{std::istreambuf_iterator<char>(in),
                                             std::istreambuf_iterator<char>()};
  // Each reason is only a part of the message. The garbled file has the full 2243 bytes, so it
  // gets past the length check and fails on its header.
  const Case cases[] = {
      {"truncated", std::vector<unsigned char>(header, header + 7), "7 bytes long instead of 2243"},
      {"garbled", std::vector<unsigned char>(2243, 'x'), "header"},
      {"bad active sensor", badSensor, "active sensor"},
      {"filter 255", badFilter, "sensor 2: the filter averaging is 255, above 128"},
  };
  for (const Case& c : cases) {
    // Names the case in each failure of this round, since all cases share the same checks.
    SCOPED_TRACE(c.name);
    const fs::path config = home_ / "StrandlineRudu.dat";
    {
      std::ofstream out(config, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(c.bytes.data()),
                static_cast<std::streamsize>(c.bytes.size()));
    }
    // The reason is placed between double quotes in the script, so it must not contain one itself.
    const ProgramRun run =
        RunScript(std::string("expect-popup \"StrandlineRudu.dat\"\n"
                              "expect-contains MAINPANEL MESSAGE \"was ignored: \"\n"
                              "expect-contains MAINPANEL MESSAGE \"") +
                  c.reason + "\"\nexpect-panel MAINPANEL shown\nquit\n");
    EXPECT_EQ(run.status, 0) << run.output;
    std::ifstream in(config, std::ios::binary);
    const std::vector<unsigned char> after{std::istreambuf_iterator<char>(in),
                                           std::istreambuf_iterator<char>()};
    EXPECT_EQ(after, c.bytes);  // the damaged file is left for the user to inspect
  }
}

// A FIFO in place of the configuration file is reported at start-up, never waited on.
TEST_F(StartupTest, AFifoInPlaceOfTheConfigurationIsReportedAndNotWaitedOn) {
  const fs::path config = home_ / CONFIG_FILE_NAME;
  // Opening a FIFO for reading normally blocks until a writer appears, so a plain open of the
  // configuration would hang the start.
  ASSERT_EQ(::mkfifo(config.c_str(), 0644), 0);
  // The status starts at -1, so the check for 0 below cannot pass unless the run inside the lambda
  // has assigned its result.
  ProgramRun run{-1, ""};
  EXPECT_TRUE(rudu::test::ReturnsWithoutWaiting(
      [&] {
        run = RunScript(
            "expect-popup \"was ignored: it is a FIFO (named pipe), not a regular file\"\n"
            "expect-contains MAINPANEL MESSAGE \"it is a FIFO (named pipe), not a regular "
            "file\"\n"
            "expect-panel MAINPANEL shown\nquit\n");
      },
      config));
  EXPECT_EQ(run.status, 0) << run.output;
  // Start-up must also leave the FIFO in place and not put a regular file there.
  EXPECT_TRUE(fs::is_fifo(config));
}

TEST_F(StartupTest, FirstStartWithoutAUnitSaysWhichPortItTriedAndHowToChooseAnother) {
  // The same path that RunScript uses by default, built here because the popup has to name it.
  const std::string port = (home_ / "no-such-port").string();
  // The fresh folder has no configuration file, which is what makes this a first start.
  const ProgramRun first =
      RunScript("expect-popup \"No unit answered on COM1 (" + port + ")\"\nquit\n");
  EXPECT_EQ(first.status, 0) << first.output;
  EXPECT_NE(first.output.find("File > Communication Settings"), std::string::npos) << first.output;
  EXPECT_NE(first.output.find("STRANDLINE_COM1=/dev/ttyUSB0"), std::string::npos) << first.output;

  // With the configuration file of an earlier run it is no first start.
  CellRecord cell{};
  UserPrefsRecord prefs{};
  InitQuorvelCell(cell);
  InitUserPreferences(prefs);
  ASSERT_EQ(WriteConfigInfoToFile((home_ / CONFIG_FILE_NAME).c_str(), cell, prefs), 0);
  const ProgramRun later = RunScript("expect-panel MAINPANEL shown\nquit\n");
  EXPECT_EQ(later.status, 0) << later.output;
  // The port is still missing in this run; only the stored file differs, and it alone must silence
  // the first-start popup.
  EXPECT_EQ(Count(later.output, "No unit answered"), 0u) << later.output;
}

}  // namespace
