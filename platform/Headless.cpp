// The driver of the headless front end: finding things by name, user actions, popup answers.
#include "platform/HeadlessBackend.h"
#include "platform/Script.h"
#include "platform/UiModel.h"
#include "platform/UserInterface.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace rudu::headless {

// The backend is one shared object that outlives each call, so its queues, log and script are
// emptied here rather than by building a new one. Anything queued or loaded before this call is
// lost.
void Install() {
  auto backend = headless();
  backend->clearQueues();
  backend->clearPopupLog();
  backend->setScript(nullptr);
  ui::SetBackend(backend);
}

// Menu bars go first, then the panels from the end of the list, then the state kept outside the
// backend.
void Reset() {
  for (int menuBar : ui::LoadedMenuBars()) DiscardMenuBar(menuBar);
  auto panels = ui::LoadedPanels();
  for (auto it = panels.rbegin(); it != panels.rend(); ++it)
    DiscardPanel(*it);  // already gone when a parent took it along: ignored
  {
    // The quit request and its code live in the ui state, so Install() alone would leave them set.
    // The block releases the lock before Install() calls back into the ui layer.
    auto& s = ui::detail::state();
    std::lock_guard lock(s.mutex);
    s.posted.clear();
    s.quit = false;
    s.quitCode = 0;
    s.timersSuspended = false;
  }
  Install();
}

int FindPanel(const std::string& constant) {
  auto panels = ui::LoadedPanels();
  // Walked from the end, so of two panels with the same constant the later entry wins.
  for (auto it = panels.rbegin(); it != panels.rend(); ++it) {
    ui::PanelInfo info;
    if (ui::GetPanelInfo(*it, info) && info.constant == constant) return *it;
  }
  return 0;
}

int FindControl(int panel, const std::string& constant) {
  ui::PanelInfo info;
  if (!ui::GetPanelInfo(panel, info)) return 0;
  // In panel "MAINPANEL" both "MODESWITCH" and "MAINPANEL_MODESWITCH" match the control
  // "MODESWITCH".
  for (const auto& c : info.controls)
    if (c.constant == constant || info.constant + "_" + c.constant == constant) return c.id;
  return 0;
}

// When nothing matches, *menuBar keeps its old value; a null menuBar is allowed.
int FindMenuItem(const std::string& constant, int* menuBar) {
  for (int bar : ui::LoadedMenuBars()) {
    ui::MenuBarInfo info;
    if (!ui::GetMenuBarInfo(bar, info)) continue;
    for (const auto& menu : info.menus)
      for (const auto& item : menu.items)
        if (!item.separator && item.constant == constant) {
          if (menuBar) *menuBar = bar;
          return item.id;
        }
  }
  return 0;
}

int Commit(int panel, int control) {
  return ui::DispatchControlEvent(panel, control, EVENT_COMMIT);
}

int CommitValue(int panel, int control, const ui::Value& value) {
  int rc = ui::SetValueFromUser(panel, control, value);
  // A negative code from setting the value is returned as it is and no commit event is sent.
  return rc < 0 ? rc : Commit(panel, control);
}

int RightClick(int panel, int control) {
  return ui::DispatchControlEvent(panel, control, EVENT_RIGHT_CLICK);
}
int SelectRow(int panel, int control, int row) {
  return CommitValue(panel, control, ui::Value(row));
}
// Sends no commit event between the selection and the double click, unlike SelectRow() followed by
// a click.
int DoubleClickRow(int panel, int control, int row) {
  int rc = ui::SetValueFromUser(panel, control, ui::Value(row));
  return rc < 0 ? rc : ui::DispatchControlEvent(panel, control, EVENT_LEFT_DOUBLE_CLICK);
}
int ClickHeader(int panel, int control, int column) {
  return ui::ClickTableHeader(panel, control, column);
}
int ClosePanel(int panel) {
  return ui::DispatchPanelEvent(panel, EVENT_CLOSE);
}
int ChooseMenuItem(int menuBar, int menuItem) {
  return ui::DispatchMenuPick(menuBar, menuItem);
}

void QueueAnswer(int yes) {
  // Any value other than 0 queues a yes.
  headless()->queueAnswer(yes ? "yes" : "no");
}
void QueueOk() {
  headless()->queueAnswer("ok");
}
void QueueChoice(const std::string& label) {
  headless()->queueChoice(label);
}
void QueueText(const std::string& text) {
  headless()->queueText(text);
}
void QueueFile(const std::string& path) {
  headless()->queueFile(path);
}
std::vector<Popup> PopupLog() {
  return headless()->popupLog();
}
void ClearPopupLog() {
  headless()->clearPopupLog();
}
void Pump(std::chrono::milliseconds duration) {
  headless()->pump(duration);
}

int LoadScript(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read the script " + path;
    return -1;
  }
  std::stringstream text;
  text << in.rdbuf();
  // Parsed into a local object first, so a syntax error leaves the script already in the backend
  // untouched.
  auto script = std::make_unique<Script>();
  if (!script->parse(text.str(), path, error)) return -1;
  auto backend = headless();
  backend->setScript(std::move(script));
  // Reached through the backend because the local pointer was moved from in the line before.
  backend->script()->queueLeadingAnswers();
  return 0;
}

int ScriptStatus() {
  Script* script = headless()->script();
  // Without a script the status is 0, the same as for one that ran through.
  return script ? script->status() : 0;
}

std::string ScriptError() {
  Script* script = headless()->script();
  return script ? script->error() : std::string();
}

int RunHeadless(const char* scriptPath, int (*appMain)(void)) {
  // Must come before LoadScript(), since it drops the script and the queued answers.
  Install();
  if (scriptPath) {
    std::string error;
    if (LoadScript(scriptPath, error) < 0) {
      std::fprintf(stderr, "strandline-rudu: %s\n", error.c_str());
      return 2;
    }
  }
  // A null appMain counts as a failed run and leads to exit status 1.
  int rc = appMain ? appMain() : -1;
  int status = scriptPath ? ScriptStatus() : 0;
  if (status == 2) std::fprintf(stderr, "script: %s\n", ScriptError().c_str());
  // APP_ENDED_AS_SHOWN silences only this message; being negative or not is still judged below.
  if (rc < 0 && rc != APP_ENDED_AS_SHOWN)
    std::fprintf(stderr, "strandline-rudu: the program ended with status %d\n", rc);
  // With rc 5 and status 0 the result is 0; with rc 0 and status 2 it is 1.
  return rc < 0 || status != 0 ? 1 : 0;
}

}  // namespace rudu::headless
