// The scripted mode, played in-process against the test resource.
#include "TestResources.h"

#include <unistd.h>
#include <cstdio>
#include <fstream>

namespace headless = rudu::headless;

namespace {

// A small program: the test panel with its menu bar, shown, then the loop.
int TestProgram(void) {
  RegisterTestCallbacks();
  // A failed load returns -1 before the loop is entered.
  int panel = LoadPanel(0, TestResource("test.uir").c_str(), 1);
  if (panel < 0) return -1;
  if (LoadMenuBar(panel, TestResource("test.uir").c_str(), 1) < 0) return -1;
  DisplayPanel(panel);
  // The panel is discarded only after the loop has returned, so it stays loaded while the loop
  // runs.
  RunUserInterface();
  DiscardPanel(panel);
  return 0;
}

// The process id and a counter give each script its own path, so neither a second script nor a
// test process running alongside overwrites it. The unnamed stream is destroyed at the end of its
// statement, which closes the file before the path is handed out.
std::string WriteScript(const std::string& text) {
  static int n = 0;
  std::string path =
      ::testing::TempDir() + "script-" + std::to_string(::getpid()) + "-" + std::to_string(++n);
  std::ofstream(path) << text;
  return path;
}

// The script's status and error are read through free functions after a run, so they outlive it;
// resetting on both sides keeps one test's script from reaching another.
class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override { headless::Reset(); }
  void TearDown() override { headless::Reset(); }
};

TEST_F(ScriptTest, AScriptRunsThrough) {
  // The steps build on each other, so their order matters: START is committed twice, and the first
  // must show Started while the second must show a message containing Not. MODE is set by its
  // label Test and read back both as the value 4 and as the label. A control may be named with or
  // without its panel prefix, and quotes keep the double space in NAME.
  std::string script = WriteScript(R"(# a walk over the test panel
answer yes
commit TESTPANEL COUNT 3
expect TESTPANEL COUNT 3
commit TESTPANEL MODE Test
expect TESTPANEL MODE 4
expect TESTPANEL TESTPANEL_MODE Test
set TESTPANEL NAME "two  spaces"
expect TESTPANEL NAME "two  spaces"
expect TESTPANEL MESSAGE Ready
expect-attr TESTPANEL READING mode indicator
expect-panel TESTPANEL shown
expect-title TESTPANEL "Test Panel"
expect-menu TESTMENU_FILE_OPEN dimmed 0
right-click TESTPANEL READING
commit TESTPANEL START
wait-for 2 TESTPANEL MESSAGE Started
expect-popup Start the test
menu TESTMENU_FILE_OPEN
wait 0.05
commit TESTPANEL START
expect-contains TESTPANEL MESSAGE Not
quit
)");
  EXPECT_EQ(headless::RunHeadless(script.c_str(), TestProgram), 0) << headless::ScriptError();
  EXPECT_EQ(headless::ScriptStatus(), 0);
  // Exactly one entry shows that the menu step ran the item once and that expect-menu only looked
  // at it.
  EXPECT_EQ(Recorded().menuItems, std::vector<int>{3});
}

TEST_F(ScriptTest, FailuresNameWhatWasWrong) {
  // Status 1 marks a step that failed while the script was played, 2 a script refused for its
  // wording, such as an unknown action. A message beginning with ":2:" also checks that the
  // failure is pinned to the second line of the script.
  struct Case {
    const char* script;
    int status;
    const char* message;
  } cases[] = {
      {"commit TESTPANEL NOPE 1\n", 1, "panel TESTPANEL has no control NOPE"},
      {"expect-panel TESTPANEL shown\ncommit OTHERPANEL OK\n", 1,
       ":2: no panel OTHERPANEL is loaded"},
      {"menu TESTMENU_FILE_SAVE\n", 1, "no menu item TESTMENU_FILE_SAVE"},
      {"expect TESTPANEL MESSAGE Connected\n", 1,
       "TESTPANEL_MESSAGE shows \"Ready\", expected \"Connected\""},
      {"commit TESTPANEL READING 2\n", 1, "TESTPANEL_READING is an indicator"},
      {"commit TESTPANEL COUNT many\n", 1, "takes a number"},
      {"expect-popup Nothing\n", 1, "no popup said \"Nothing\""},
      {"wait-for 0.1 TESTPANEL MESSAGE Never\n", 1, "did not show \"Never\""},
      {"menu TESTMENU_FILE_QUIT\nexpect TESTPANEL COUNT 4\n", 1,
       ":2: the program ended before this step"},
      {"expect-title TESTPANEL Second\n", 1,
       "panel TESTPANEL is titled \"Test Panel\", expected \"Second\""},
      {"expect-menu TESTMENU_FILE_OPEN dimmed 1\n", 1,
       "menu item TESTMENU_FILE_OPEN dimmed is \"0\", expected \"1\""},
      {"expect-menu TESTMENU_FILE_SAVE dimmed 1\n", 1, "no menu item TESTMENU_FILE_SAVE"},
      {"jump TESTPANEL\n", 2, "unknown action \"jump\""},
      {"answer maybe\n", 2, "answer takes yes, no or ok"},
  };
  for (const auto& c : cases) {
    // SetUp runs once for the whole table, so each case has to clear what the one before it left.
    headless::Reset();
    std::string script = WriteScript(c.script);
    testing::internal::CaptureStderr();
    int status = headless::RunHeadless(script.c_str(), TestProgram);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status == 2 ? 2 : 1) << c.script;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.script << "\nstderr:\n" << err;
  }
}

// A callback that reports a failure to the user and returns a negative code (as Ready does when
// the unit refuses) is no script error: the script goes on and checks what the user saw.
TEST_F(ScriptTest, AFailureTheProgramReportsLetsTheScriptCheckIt) {
  std::string script = WriteScript(R"(commit TESTPANEL FAIL
expect-popup "The unit refused the calibration."
expect TESTPANEL MESSAGE Refused
commit TESTPANEL COUNT 5
expect TESTPANEL COUNT 5
)");
  testing::internal::CaptureStderr();
  const int status = headless::RunHeadless(script.c_str(), TestProgram);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0) << err;
  // The negative return is still noted on standard error, although it leaves the status at 0.
  EXPECT_NE(err.find("commit TESTPANEL_FAIL: the callback returned -2"), std::string::npos) << err;
  EXPECT_EQ(err.find("not valid"), std::string::npos) << err;
}

TEST_F(ScriptTest, TheDemoScriptParses) {
  // Only LoadScript is called, with no program behind it, so the demo's steps are not played.
  std::string error;
  EXPECT_EQ(headless::LoadScript(TestResource("../../docs/scripts/demo.script"), error), 0)
      << error;
}

TEST_F(ScriptTest, LeadingAnswersAnswerStartupPopups) {
  std::string script = WriteScript("answer no\nquit\n");
  auto program = [] {
    // This popup comes up before a panel is loaded or the loop runs, so the answer must already be
    // in force when the program starts. "answer no" makes ConfirmPopup return 0; with another
    // result the program returns -1 and never reaches TestProgram.
    int answer = ConfirmPopup("Connect", "Retry the connection?");
    return answer == 0 ? TestProgram() : -1;
  };
  EXPECT_EQ(headless::RunHeadless(script.c_str(), program), 0);
}

}  // namespace
