// Ending the program: the unsaved-test question, and when the configuration file is written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Strandline.h"
#include "app/ConfigFile.h"
#include "app/Exit.h"
#include "platform/AsyncTimer.h"
#include "platform/Headless.h"
#include "platform/UserInterface.h"
#include "records/Globals.h"
#include "records/Init.h"

namespace fs = std::filesystem;
namespace hl = rudu::headless;

namespace {

// Each test runs in a temporary folder of its own, named by STRANDLINE_HOME, so ConfigWritten can
// tell whether this exit wrote the file, and no other configuration is touched.
class ExitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
    char tmpl[] = "/tmp/rudu-exit-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    setenv("STRANDLINE_HOME", home_.c_str(), 1);
    hl::Reset();
    RegisterStrandlineCallbacks();
    mainpanel = LoadPanel(0, "Strandline.uir", MAINPANEL);
    waitpanel = LoadPanel(0, "Strandline.uir", WAITPANEL);
    ASSERT_GT(mainpanel, 0) << GetUILoadError();
    ASSERT_GT(waitpanel, 0) << GetUILoadError();
    DisplayPanel(mainpanel);
    ASSERT_EQ(SetConfigFilePath(), 0);
    InitQuorvelCell(Cell);
    InitUserPreferences(UserPrefs);
    Quitting = 0;
    QuorvelOpMode = 0;
  }
  void TearDown() override {
    // Resumed here in case a test ended with callbacks suspended, which would carry over into the
    // next test of the same process.
    ResumeTimerCallbacks();
    ResumeAsyncTimerCallbacks();
    hl::Reset();
    mainpanel = waitpanel = 0;
    Quitting = 0;
    fs::remove_all(home_);
  }
  bool ConfigWritten() const { return fs::exists(fs::path(home_) / CONFIG_FILE_NAME); }
  int Visible(int panel) const {
    // -1 matches neither expected value, so a query that stores nothing cannot pass for hidden or
    // shown.
    int visible = -1;
    GetPanelAttribute(panel, ATTR_VISIBLE, &visible);
    return visible;
  }

  std::string home_;
};

TEST_F(ExitTest, UnsavedTestAsksOnceAndNoKeepsRunning) {
  Cell.Status = STATUS_STOPPED;
  // The queued answer stands in for the user's click: 0 is No and 1 is Yes.
  hl::QueueAnswer(0);
  EXPECT_EQ(ExitQuorvel(), 0);

  const auto log = hl::PopupLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].kind, "confirm");
  EXPECT_EQ(log[0].title, "Exit Strandline RUDU");
  EXPECT_EQ(log[0].text,
            "You have an unsaved test in memory.\nExiting will mean losing the data.\n"
            "Do you wish to continue to exit Strandline?");
  EXPECT_EQ(Cell.Status, STATUS_STOPPED);
  EXPECT_EQ(Quitting, 0);
  EXPECT_EQ(Visible(mainpanel), 1);
  EXPECT_EQ(Visible(waitpanel), 0);
  EXPECT_FALSE(ConfigWritten());
}

TEST_F(ExitTest, UnsavedTestYesExitsAndStoresIdleState) {
  Cell.Status = STATUS_STOPPED;
  Cell.Address = 9;
  hl::QueueAnswer(1);
  EXPECT_EQ(ExitQuorvel(), 0);
  EXPECT_EQ(hl::PopupLog().size(), 1u);
  EXPECT_EQ(Quitting, 1);
  EXPECT_EQ(Visible(mainpanel), 0);
  EXPECT_EQ(Visible(waitpanel), 1);
  ASSERT_TRUE(ConfigWritten());
  // 7 header bytes, 4 for the COM port, 1912 for the cell and 320 for the preferences make 2243.
  EXPECT_EQ(fs::file_size(fs::path(home_) / CONFIG_FILE_NAME), 2243u);

  // The cell is reset in memory first, so the address 9 checked below has to come from the file.
  InitQuorvelCell(Cell);
  ASSERT_EQ(ReadConfigInfoFromFile(ConfigFile, Cell, UserPrefs), 0);
  EXPECT_EQ(Cell.Status, STATUS_IDLE);
  EXPECT_EQ(Cell.Address, 9);
}

TEST_F(ExitTest, ConfigurationIsWrittenOnlyWhenAUnitWasReachable) {
  struct Case {
    int status;
    bool written;
  };
  // Of these states -1 alone leaves the file unwritten; 0 is already enough to write it.
  for (const Case c : {Case{-1, false}, Case{0, true}, Case{5, true}, Case{6, true}, Case{9, true},
                       Case{10, true}}) {
    SCOPED_TRACE(c.status);
    // A file left by the round before would make ConfigWritten true whatever this exit did.
    fs::remove(fs::path(home_) / CONFIG_FILE_NAME);
    hl::ClearPopupLog();
    Cell.Status = c.status;
    EXPECT_EQ(ExitQuorvel(), 0);
    EXPECT_TRUE(hl::PopupLog().empty());  // only a stopped test asks
    EXPECT_EQ(ConfigWritten(), c.written);
    ResumeTimerCallbacks();
    ResumeAsyncTimerCallbacks();
  }
}

}  // namespace
