// Internal: the panel model's storage, shared by the user-interface sources. Not for the
// application.
#pragma once

#include "platform/Backend.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rudu::ui::detail {

struct Control {
  ControlInfo info;
  Value initial;  // what DefaultCtrl restores
  CtrlCallbackPtr callback = nullptr;
  void* callbackData = nullptr;
  std::string passwordText;  // password controls: the typed text (info.value holds the mask)
  char maskChar = '*';
  bool lastLineOpen = false;     // text boxes: the last append did not end with a newline
  Clock::time_point nextTick{};  // timers
};

struct Panel {
  PanelInfo info;  // info.controls stays empty; controls live below
  std::vector<Control> controls;
  CtrlCallbackPtr callback = nullptr;
  void* callbackData = nullptr;
  std::string resourcePath;

  Control* find(int id) {
    for (auto& c : controls)
      if (c.info.id == id) return &c;
    return nullptr;
  }
};

struct MenuBar {
  MenuBarInfo info;
  std::map<int, MenuCallbackPtr> callbacks;  // by item id
  void* callbackData = nullptr;
};

struct Posted {
  enum Kind { Control, Panel, Menu, Call } kind;
  int handle, id, event, data1, data2;
  void (*call)(void*) = nullptr;  // a deferred call (kind Call) and its data
  void* callData = nullptr;
};

struct State {
  std::mutex mutex;
  std::map<int, Panel> panels;
  std::vector<int> panelOrder;
  std::map<int, MenuBar> menuBars;
  int nextPanel = 1;
  int nextMenuBar = 1;
  std::string loadError;
  std::map<std::string, CtrlCallbackPtr, std::less<>> ctrlCallbacks;
  std::map<std::string, MenuCallbackPtr, std::less<>> menuCallbacks;
  std::vector<Posted> posted;
  bool timersSuspended = false;
  bool quit = false;
  int quitCode = 0;
  int callbackDepth = 0;  // > 0 while an application callback runs
  std::shared_ptr<Backend> backend;
};

State& state();
std::shared_ptr<Backend> makeHeadlessBackend();
std::shared_ptr<Backend> backend();  // never null

// Notifies the backend of a control change (call with no lock held).
void notifyControl(int panel, int control, int attribute);

// Lookups under the lock; null when missing.
Panel* findPanel(State& s, int panel);
Control* findControl(State& s, int panel, int control, int* error);

// Value helpers.
int dataTypeOf(const Value& v);
bool sameValue(const Value& a, const Value& b);
// Converts a value into the control's data type (UIE_BAD_TYPE when it cannot).
int coerce(const Control& c, const Value& in, Value& out);
std::string mask(const std::string& text, char maskChar);
// Overwrites a string's characters with zeros (typed password text, before it is replaced).
void wipe(std::string& text);
std::string valueText(const Value& v);

// Tables: sorts the rows by a column, the selected row kept (UIE_* on a bad column).
int sortTableLocked(Control& c, int column, bool descending);

// Text boxes: the lines and the joined text.
void appendText(Control& c, const std::string& text);
std::string joinedLines(const Control& c);

// Runs f(control) under the lock if the panel has that control and refusal(control) gives no error
// code; then, when f returned >= 0 and attribute is not 0, notifies the backend. Returns f's
// result.
template <class Refusal, class F>
int withControl(int panel, int control, int attribute, Refusal&& refusal, F&& f) {
  State& s = state();
  int rc = 0;
  {
    std::lock_guard lock(s.mutex);
    int error = 0;
    Control* c = findControl(s, panel, control, &error);
    if (!c) return error;
    if (int refused = refusal(*c); refused < 0) return refused;
    rc = f(*c);
  }
  if (rc >= 0 && attribute) notifyControl(panel, control, attribute);
  return rc;
}

}  // namespace rudu::ui::detail
