// The communication popups and the error panel's reset button.
#include <gtest/gtest.h>

#include "Strandline.h"
#include "platform/Headless.h"
#include "platform/UserInterface.h"
#include "records/Error.h"

namespace hl = rudu::headless;

// Each popup function is called straight from a table, with no panel loaded, and is judged by what
// the headless platform logged for it.
TEST(ErrorPopups, ShowTheirTitlesAndTexts) {
  hl::Reset();
  struct Case {
    int (*popup)(void);
    const char* title;
    const char* text;
  };
  const Case cases[] = {
      {UnitNotResponding, "Communications",
       "The unit is not responding.  Please check all connections and try again."},
      {UnitDidNotAcknowledge, "Communications",
       "The unit did not respond.  Please check all connections and try again."},
      {UnitDidNotReceiveCalData, "Calibration",
       "Unable to set the unit calibration data.\nPlease check all connections and try again."},
  };
  for (const Case& c : cases) {
    // Emptying the log for each case makes log[0] this case's popup, and a size of 1 then means
    // the function raised exactly one.
    hl::ClearPopupLog();
    EXPECT_EQ(c.popup(), 0);
    const auto log = hl::PopupLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, "message");
    EXPECT_EQ(log[0].title, c.title);
    EXPECT_EQ(log[0].text, c.text);
  }
}

TEST(ErrorPanel, ResetClearsBothCounters) {
  hl::Reset();
  RegisterStrandlineCallbacks();
  const int panel = LoadPanel(0, "Strandline.uir", ERRORPANEL);
  ASSERT_GT(panel, 0) << GetUILoadError();
  // Both counters start away from zero, so the zeros at the end can only come from the reset.
  SetCtrlVal(panel, ERRORPANEL_ERRORS, 12);
  SetCtrlVal(panel, ERRORPANEL_LASTERROR, -507);
  ResetErrorPanelCB(panel, ERRORPANEL_RESET, EVENT_RIGHT_CLICK, nullptr, 0, 0);
  int errors = 0;
  GetCtrlVal(panel, ERRORPANEL_ERRORS, &errors);
  EXPECT_EQ(errors, 12);  // only a commit resets
  DisplayPanel(panel);
  EXPECT_EQ(hl::Commit(panel, ERRORPANEL_RESET), 0);
  // Starts at 1 so that a read which stores nothing cannot pass for the expected 0; errors still
  // holds 12 and serves the same way.
  int last = 1;
  GetCtrlVal(panel, ERRORPANEL_ERRORS, &errors);
  GetCtrlVal(panel, ERRORPANEL_LASTERROR, &last);
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(last, 0);
  hl::Reset();
}
