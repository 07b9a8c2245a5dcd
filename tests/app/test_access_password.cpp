// Access passwords: unset, wrong and right for each protected panel; the typed text never shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Strandline.h"
#include "app/AccessPassword.h"
#include "platform/Headless.h"
#include "platform/PasswordCtrl.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "records/Globals.h"

namespace fs = std::filesystem;
namespace hl = rudu::headless;

namespace {

class AccessPasswordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::path(::testing::TempDir()) / ("rudu-access-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    ::setenv("STRANDLINE_HOME", home_.c_str(), 1);
    ::setenv("STRANDLINE_UI_TRACE", "1", 1);
    hl::Install();  // a backend that traces every change
    hl::Reset();
    RegisterStrandlineCallbacks();
    panel_ = LoadPanel(0, "Strandline.uir", BACKUPPWDPANEL);
    ASSERT_GT(panel_, 0) << GetUILoadError();
    box_ = PasswordCtrl_ConvertFromString(panel_, BACKUPPWDPANEL_PASSWORD);
    ASSERT_GT(box_, 0);
    PasswordCtrl_SetAttribute(panel_, box_, ATTR_PASSWORD_MAX_LENGTH, 20);
    DisplayPanel(panel_);
  }
  void TearDown() override {
    hl::Reset();
    ::unsetenv("STRANDLINE_UI_TRACE");
    hl::Install();
    fs::remove_all(home_);
  }

  void Type(const std::string& text) { ASSERT_EQ(hl::CommitValue(panel_, box_, text), 0); }
  std::string Typed() {
    char text[MAX_PATHNAME_LEN] = {};
    PasswordCtrl_GetAttribute(panel_, box_, ATTR_PASSWORD_VAL, text);
    return text;
  }
  std::string Shown() {
    char text[MAX_PATHNAME_LEN] = {};
    GetCtrlVal(panel_, box_, text);
    return text;
  }

  fs::path home_;
  int panel_ = 0;
  int box_ = 0;
};

TEST_F(AccessPasswordTest, UnsetWrongAndRightForEachPanel) {
  struct Case {
    AccessPasswordKind kind;
    const char* which;
    const char* title;
    const char* invalid;
  };
  const Case cases[] = {
      {ACCESS_BOARD_CAL, "board", "Board Cal Password", "Invalid board calibration password."},
      {ACCESS_DAC_CAL, "dac", "DAC Cal Password", "Invalid DAC Calibration password."},
      {ACCESS_BACKUP, "backup", "Backup Password", "Invalid backup password."},
  };
  testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.which);
    // No password set: refused, and the popup says how to set one.
    Type("Tr1cky-Pass");
    hl::ClearPopupLog();
    EXPECT_EQ(CheckAccessPassword(c.kind, panel_, box_), ACCESS_NOT_SET);
    auto log = hl::PopupLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].title, c.title);
    EXPECT_NE(log[0].text.find(std::string("strandline-rudu --set-password ") + c.which),
              std::string::npos);
    EXPECT_EQ(Typed(), "");

    ASSERT_EQ(RuduSetPassword(c.which, "Tr1cky-Pass"), 0);
    // Wrong (case matters): the text stays for correction; callers only ever see the mask.
    Type("tr1cky-pass");
    hl::ClearPopupLog();
    EXPECT_EQ(CheckAccessPassword(c.kind, panel_, box_), ACCESS_DENIED);
    log = hl::PopupLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].title, c.title);
    EXPECT_EQ(log[0].text, c.invalid);
    EXPECT_EQ(Typed(), "tr1cky-pass");
    EXPECT_EQ(Shown(), "***********");

    // Right: granted without a popup, and the box is cleared.
    Type("Tr1cky-Pass");
    hl::ClearPopupLog();
    EXPECT_EQ(CheckAccessPassword(c.kind, panel_, box_), ACCESS_GRANTED);
    EXPECT_TRUE(hl::PopupLog().empty());
    EXPECT_EQ(Typed(), "");
    EXPECT_EQ(Shown(), "");
  }
  const std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_NE(trace.find("ui: "), std::string::npos);  // the trace was on
  EXPECT_EQ(trace.find("r1cky"), std::string::npos) << trace;
}

// Cancel and the close box wipe what was typed: nothing is left in the box for next time.
TEST_F(AccessPasswordTest, CancelAndTheCloseBoxLeaveNothingInTheBox) {
  backuppassword = panel_;
  const struct {
    const char* how;
    int (*close)(int panel);
  } ways[] = {{"Cancel", [](int panel) { return hl::Commit(panel, BACKUPPWDPANEL_CANCEL); }},
              {"close box", [](int panel) { return hl::ClosePanel(panel); }}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    DisplayPanel(panel_);
    Type("wrong-one");
    ASSERT_EQ(way.close(panel_), 0);
    EXPECT_EQ(Typed(), "");
    EXPECT_EQ(Shown(), "");
    int visible = 1;
    GetPanelAttribute(panel_, ATTR_VISIBLE, &visible);
    EXPECT_EQ(visible, 0);
  }
}

}  // namespace
