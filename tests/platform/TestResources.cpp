#include "TestResources.h"

#include <cstdlib>

std::string TestResource(const char* name) {
  const char* src = std::getenv("RUDU_SOURCE_DIR");
  return std::string(src ? src : ".") + "/tests/platform/" + name;
}

Recorder& Recorded() {
  static Recorder r;
  return r;
}

std::vector<Event> Recorder::take() {
  std::lock_guard lock(mutex);
  auto out = std::move(events);
  events.clear();
  return out;
}

namespace {

// The Start button asks first and says on the message line what happened.
int CVICALLBACK TestCtrlCB(int panel, int control, int event, void*, int, int) {
  {
    std::lock_guard lock(Recorded().mutex);
    Recorded().events.push_back({panel, control, event, std::this_thread::get_id()});
  }
  if (control == 9 && event == EVENT_COMMIT)
    SetCtrlVal(panel, 5, ConfirmPopup("Start", "Start the test?") ? "Started" : "Not started");
  return 0;
}

// The Fail button reports a failure to the user, as a callback of the program does when the unit
// refuses, and returns a negative code.
int CVICALLBACK TestFailCB(int panel, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return 0;
  MessagePopup("Ready", "The unit refused the calibration.");
  SetCtrlVal(panel, 5, "Refused");
  return -2;
}

int CVICALLBACK TestPanelCB(int panel, int control, int event, void*, int, int) {
  std::lock_guard lock(Recorded().mutex);
  Recorded().events.push_back({panel, control, event, std::this_thread::get_id()});
  return 0;
}

int CVICALLBACK TestTimerCB(int, int, int event, void*, int, int) {
  if (event == EVENT_TIMER_TICK) ++Recorded().ticks;
  return 0;
}

// File > Quit quits the loop.
void CVICALLBACK TestMenuCB(int, int menuItem, void*, int) {
  {
    std::lock_guard lock(Recorded().mutex);
    Recorded().menuItems.push_back(menuItem);
  }
  if (menuItem == 5) QuitUserInterface(0);
}

}  // namespace

void RegisterTestCallbacks() {
  RegisterCtrlCallback("TestCtrlCB", TestCtrlCB);
  RegisterCtrlCallback("TestPanelCB", TestPanelCB);
  RegisterCtrlCallback("TestFailCB", TestFailCB);
  RegisterCtrlCallback("TestTimerCB", TestTimerCB);
  RegisterMenuCallback("TestMenuCB", TestMenuCB);
}

void UiFixture::SetUp() {
  rudu::headless::Reset();
  RegisterTestCallbacks();
  Recorded().take();
  Recorded().menuItems.clear();
  Recorded().ticks = 0;
  panel = LoadPanel(0, TestResource("test.uir").c_str(), 1);
  ASSERT_GT(panel, 0) << GetUILoadError();
}

void UiFixture::TearDown() {
  rudu::headless::Reset();
}
