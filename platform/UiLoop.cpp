// The event loop's core: dispatching user events and menu picks, posted events, user-interface
// timer ticks, quitting, and the popups (which the backend shows).
#include "platform/UiModel.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace rudu::ui {

using namespace detail;

namespace {

// Intervals are kept as seconds in a double. The cast cuts them to whole ticks of the clock, so
// 0.25 becomes a quarter of a second in Clock's own unit.
Clock::duration seconds(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// Counts a running application callback; DispatchPending() does nothing meanwhile.
class CallbackScope {
 public:
  // The depth is a count and not a flag because callbacks nest: one that dispatches another event
  // raises it to 2, and the inner scope's end must not let DispatchPending() run while the outer
  // callback is still active. The mutex is held only for the count, never across the callback.
  CallbackScope() {
    std::lock_guard lock(state().mutex);
    ++state().callbackDepth;
  }
  ~CallbackScope() {
    std::lock_guard lock(state().mutex);
    --state().callbackDepth;
  }
  // A copy would lower the depth twice for one raise.
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;
};

// Calls a control's (or with control 0 the panel's) callback, without the input checks.
int invokeControl(int panel, int control, int event, int data1, int data2) {
  CtrlCallbackPtr callback = nullptr;
  void* data = nullptr;
  {
    // The callback and its data are copied out under the lock and called after it is released, so
    // the callback is free to use the API, which takes the same mutex, or even to discard its own
    // panel.
    State& s = state();
    std::lock_guard lock(s.mutex);
    Panel* p = findPanel(s, panel);
    if (!p) return UIE_BAD_PANEL;
    if (control == 0) {
      callback = p->callback;
      data = p->callbackData;
    } else {
      Control* c = p->find(control);
      if (!c) return UIE_BAD_CONTROL;
      callback = c->callback;
      data = c->callbackData;
    }
  }
  // A control without a callback counts as handled and gives 0, the same as a callback that
  // returns 0.
  if (!callback) return 0;
  CallbackScope scope;
  return callback(panel, control, event, data, data1, data2);
}

// Returns an empty string when the input is accepted, otherwise the reason in words for the user.
// The caller must hold the state mutex. The code is set on the way through, even when the input is
// accepted, so it means something only together with a non-empty reason.
std::string takesInputLocked(State& s, int panel, int control, int event, int* code = nullptr) {
  int ignored = 0;
  int& rc = code ? *code : ignored;
  // Each early return reports the code set last: refusals up to the dimmed check concern the
  // panel, those after the second assignment concern the control.
  rc = UIE_BAD_PANEL;
  Panel* p = findPanel(s, panel);
  if (!p) return "the panel is not loaded";
  if (!p->info.visible) return "the panel " + p->info.constant + " is not displayed";
  if (p->info.dimmed) return "the panel " + p->info.constant + " is dimmed";
  rc = UIE_BAD_CONTROL;
  // Control 0 stands for the panel itself, so the panel checks above are all it needs.
  if (control == 0) return {};
  Control* c = p->find(control);
  if (!c) return "the panel " + p->info.constant + " has no control " + std::to_string(control);
  std::string name = p->info.constant + "_" + c->info.constant;
  // Timers get their ticks from DispatchPending() through invokeControl(), which skips these
  // checks, so refusing them here does not stop them.
  if (c->info.kind == CTRL_KIND_TIMER || c->info.kind == CTRL_KIND_DECORATION)
    return name + " takes no input";
  if (!c->info.visible) return name + " is hidden";
  if (c->info.dimmed) return name + " is dimmed";
  // A right click is let through on indicators, text messages and LEDs, since it does not change a
  // value; hidden or dimmed controls were already refused above.
  if (event != EVENT_RIGHT_CLICK &&
      (c->info.mode == VAL_INDICATOR || c->info.kind == CTRL_KIND_TEXTMSG ||
       c->info.kind == CTRL_KIND_LED))
    return name + " is an indicator";
  return {};
}

// Runs a user event when the panel and control take it: 0 with the callback's result in *result,
// or the refusal's UIE_* code. The close box of a panel without a panel callback is its closing
// button: the event becomes a commit of that button, with the button's own checks.
int deliver(int panel, int control, int event, int data1, int data2, int* result) {
  *result = 0;
  // Stays 0 unless the close is to be redirected. It is only noted under the lock and acted on
  // after the lock is released, because the nested deliver() locks again.
  int closer = 0;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    int code = 0;
    if (!takesInputLocked(s, panel, control, event, &code).empty()) return code;
    if (control == 0 && event == EVENT_CLOSE) {
      const Panel* p = findPanel(s, panel);
      // closeControl may be 0, meaning that no button closes the panel; the event then goes on to
      // invokeControl(), which finds no callback and gives 0.
      if (!p->callback) closer = p->info.closeControl;
    }
  }
  // This recursion is one level deep at most: the nested call has a nonzero control and a commit
  // event, so it cannot enter the close branch again.
  if (closer) return deliver(panel, closer, EVENT_COMMIT, 0, 0, result);
  *result = invokeControl(panel, control, event, data1, data2);
  return 0;
}

}  // namespace

// Answers the same question as deliver() without running anything, so it has to follow the same
// redirect of a close to the closing button. If that button is dimmed, closing the panel is
// refused with the button's reason. Keep the two in step.
std::string TakesInput(int panel, int control, int event) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::string why = takesInputLocked(s, panel, control, event);
  if (why.empty() && control == 0 && event == EVENT_CLOSE)
    if (const Panel* p = findPanel(s, panel); !p->callback && p->info.closeControl)
      return takesInputLocked(s, panel, p->info.closeControl, EVENT_COMMIT);
  return why;
}

// Stores what the user entered, after the input checks that a plain SetValue() from the program
// does not get here. The callback is not run; the commit event is a separate call.
int SetValueFromUser(int panel, int control, const Value& value) {
  // No copy of the value is made (a password control's typed text is not left behind in one);
  // only a clamped number is new.
  Value clamped;
  bool isClamped = false;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    int code = 0;
    if (!takesInputLocked(s, panel, control, EVENT_COMMIT, &code).empty()) return code;
    // Neither lookup can fail here: takesInputLocked() has just found both under the same lock.
    Control* c = findPanel(s, panel)->find(control);
    double d = 0;
    // Only numeric controls with a range are clamped. With a range of 0 to 10, an entry of 12 is
    // stored as 10 and not refused. Anything that is not a number falls through unchanged to
    // SetValue().
    if (c->info.kind == CTRL_KIND_NUMERIC && c->info.hasRange && NumberFromValue(value, &d) == 0) {
      d = std::clamp(d, c->info.min, c->info.max);
      isClamped = true;
      // The clamped number keeps the type of the entry, so an int stays an int for SetValue().
      if (std::holds_alternative<int>(value))
        clamped = static_cast<int>(d);
      else
        clamped = d;
    }
  }
  // Called with the lock released. The conditional yields a reference, as both sides are
  // const-compatible lvalues of the same type, once clamped is viewed as const.
  return SetValue(panel, control, isClamped ? clamped : value);
}

// Keeps the two outcomes apart: the return value says whether the event was taken, and
// callbackResult, which must not be null, holds what the callback returned. DispatchControlEvent()
// folds both into one number.
int DeliverControlEvent(int panel, int control, int event, int* callbackResult) {
  return deliver(panel, control, event, 0, 0, callbackResult);
}

int DispatchControlEvent(int panel, int control, int event, int eventData1, int eventData2) {
  int result = 0;
  // Refusals are negative codes. A callback that itself returns a negative number looks the same
  // to the caller, who should use DeliverControlEvent() when the difference matters.
  const int refused = deliver(panel, control, event, eventData1, eventData2, &result);
  return refused < 0 ? refused : result;
}

int DispatchPanelEvent(int panel, int event) {
  return DispatchControlEvent(panel, 0, event);
}

// Sorts the table first, then tells the backend, then runs the callback, so that the callback
// already sees the rows in their new order.
int ClickTableHeader(int panel, int control, int column) {
  int descending = 0;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Control 0 has to be refused separately, because takesInputLocked() accepts it as the panel.
    int code = 0;
    // A heading takes a click whenever the table takes a right click (also as an indicator).
    if (control == 0 || !takesInputLocked(s, panel, control, EVENT_RIGHT_CLICK, &code).empty())
      return control == 0 ? UIE_BAD_CONTROL : code;
    Control* c = findPanel(s, panel)->find(control);
    if (c->info.kind != CTRL_KIND_TABLE) return UIE_BAD_CONTROL;
    // A click on the column that is already sorted ascending turns it to descending; any other
    // click sorts ascending. With sortColumn 2 and sortDescending false, a click on 2 gives 1;
    // with sortDescending true it gives 0, and so does a click on 3.
    descending = c->info.sortColumn == column && !c->info.sortDescending;
    if (int rc = sortTableLocked(*c, column, descending != 0); rc < 0) return rc;
  }
  // The backend is told after the lock is released, since reaching it takes the state mutex.
  notifyControl(panel, control, ATTR_TABLE_ROWS);
  return invokeControl(panel, control, EVENT_COLUMN_CLICK, column, descending);
}

// Returns 0 when the pick is valid, even if no callback is attached. An unknown bar, an unknown
// item and a dimmed one all give UIE_BAD_MENU.
int DispatchMenuPick(int menuBar, int menuItem) {
  MenuCallbackPtr callback = nullptr;
  void* data = nullptr;
  int panel = 0;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.menuBars.find(menuBar);
    if (it == s.menuBars.end()) return UIE_BAD_MENU;
    const MenuBar& bar = it->second;
    bool found = false;
    for (const auto& menu : bar.info.menus)
      for (const auto& item : menu.items)
        if (!item.separator && item.id == menuItem) {
          // A dimmed menu blocks its items too, whatever their own flags say.
          if (menu.dimmed || item.dimmed) return UIE_BAD_MENU;
          found = true;
        }
    if (!found) return UIE_BAD_MENU;
    if (auto cb = bar.callbacks.find(menuItem); cb != bar.callbacks.end()) callback = cb->second;
    // The data pointer belongs to the whole bar, so all of its items share it; the callback tells
    // them apart by menuItem.
    data = bar.callbackData;
    panel = bar.info.panel;
  }
  if (callback) {
    CallbackScope scope;
    callback(menuBar, menuItem, data, panel);
  }
  return 0;
}

// Nothing is checked here. The event is checked when DispatchPending() delivers it, so a control
// dimmed in the meantime refuses it, and the poster never learns of that.
void PostControlEvent(int panel, int control, int event, int eventData1, int eventData2) {
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.posted.push_back({Posted::Control, panel, control, event, eventData1, eventData2});
  }
  // The wake comes after the push, so that a loop waiting for the next timer finds the event when
  // it looks.
  backend()->wake();
}

void PostPanelEvent(int panel, int event) {
  PostControlEvent(panel, 0, event);
}

void PostMenuPick(int menuBar, int menuItem) {
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Menu picks use the same fields as control events: handle holds the menu bar and id the item.
    s.posted.push_back({Posted::Menu, menuBar, menuItem, 0, 0, 0});
  }
  backend()->wake();
}

// One pass of the loop: posted entries in order, then due timers. Returns the time by which it
// wants to be called again: now when more was posted meanwhile, the earliest tick when timers run,
// or time_point::max() when there is nothing to wait for.
Clock::time_point DispatchPending() {
  State& s = state();
  std::vector<Posted> posted;
  {
    std::lock_guard lock(s.mutex);
    // A callback may show a popup or otherwise let the loop turn. Nothing is taken from the queue
    // then, and the caller is asked to try again in 10 ms.
    if (s.callbackDepth > 0) return Clock::now() + std::chrono::milliseconds(10);
    // Swapping out the queue lets callbacks post new events without disturbing this iteration.
    // Those events wait for the next pass, so a callback that keeps posting cannot hold this one
    // forever.
    posted.swap(s.posted);
  }
  for (const auto& e : posted) {
    if (e.kind == Posted::Call) {
      CallbackScope scope;
      e.call(e.callData);
    } else if (e.kind == Posted::Menu) {
      DispatchMenuPick(e.handle, e.id);
    } else {
      DispatchControlEvent(e.handle, e.id, e.event, e.data1, e.data2);
    }
  }

  // Timer ticks: each due timer once, on the grid of its interval; missed ticks are dropped.
  struct Due {
    int panel, control;
  };
  // Due timers are collected as handle and id, not as pointers, because a callback run below may
  // discard panels or controls.
  std::vector<Due> due;
  {
    std::lock_guard lock(s.mutex);
    if (!s.timersSuspended) {
      auto now = Clock::now();
      // Timers fire in the order of panelOrder. Every handle in it must have an entry in s.panels,
      // since operator[] would create a panel for a missing one; DiscardPanel() removes both
      // together.
      for (int handle : s.panelOrder)
        for (auto& c : s.panels[handle].controls)
          if (c.info.kind == CTRL_KIND_TIMER && c.info.timerEnabled && c.nextTick <= now) {
            // With an interval of 1 s and a tick due at 10.0, a pass at 10.3 sets the next one to
            // 11.0, so small delays do not add up. A pass at 13.4 finds 11.0 already past and
            // starts again from now, at 14.4.
            c.nextTick += seconds(c.info.interval);
            if (c.nextTick <= now) c.nextTick = now + seconds(c.info.interval);
            due.push_back({handle, c.info.id});
          }
    }
  }
  for (const auto& d : due) {
    bool stillEnabled = false;
    {
      std::lock_guard lock(s.mutex);
      // Checked again before each tick, because an earlier callback in this pass may have quit,
      // suspended the timers, disabled this one or discarded its panel.
      if (!s.quit && !s.timersSuspended)
        if (Panel* p = findPanel(s, d.panel))
          if (Control* c = p->find(d.control)) stillEnabled = c->info.timerEnabled;
    }
    if (stillEnabled) invokeControl(d.panel, d.control, EVENT_TIMER_TICK, 0, 0);
  }

  std::lock_guard lock(s.mutex);
  auto next = Clock::time_point::max();
  // Events posted by the callbacks above should not wait for a timer, so the loop is asked to come
  // back at once.
  if (!s.posted.empty()) return Clock::now();
  if (!s.timersSuspended)
    for (auto& [handle, p] : s.panels)
      for (auto& c : p.controls)
        if (c.info.kind == CTRL_KIND_TIMER && c.info.timerEnabled)
          next = std::min(next, c.nextTick);
  return next;
}

bool QuitRequested() {
  std::lock_guard lock(state().mutex);
  return state().quit;
}

int QuitCode() {
  std::lock_guard lock(state().mutex);
  return state().quitCode;
}

}  // namespace rudu::ui

using namespace rudu::ui;
using namespace rudu::ui::detail;

// A quit asked before the loop runs (the main window closed while the program still starts)
// ends the loop as soon as it starts; the request is used up when the loop returns.
int RunUserInterface(void) {
  // Runs without the mutex, as callbacks and other threads need it while the loop is going.
  backend()->runLoop();
  std::lock_guard lock(state().mutex);
  // Only the request is cleared. The code stays, so QuitCode() still gives it after the return.
  state().quit = false;
  return state().quitCode;
}

// Only records the request and wakes the loop; the calling callback runs on to its end. A second
// call before the loop ends replaces the code.
int QuitUserInterface(int code) {
  {
    std::lock_guard lock(state().mutex);
    state().quit = true;
    state().quitCode = code;
  }
  backend()->wake();
  return 0;
}

// The call belongs to no panel and passes no input checks. The data is not copied, so it must stay
// valid until DispatchPending() has run the function.
int PostDeferredCall(void (*fn)(void* data), void* data) {
  if (!fn) return -1;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.posted.push_back({Posted::Call, 0, 0, 0, 0, 0, fn, data});
  }
  backend()->wake();
  return 0;
}

int ProcessDrawEvents(void) {
  backend()->processDrawEvents();
  return 0;
}

// Also holds back ticks already collected in the running pass, since DispatchPending() looks at
// this flag before each one.
int SuspendTimerCallbacks(void) {
  std::lock_guard lock(state().mutex);
  state().timersSuspended = true;
  return 0;
}

int ResumeTimerCallbacks(void) {
  {
    std::lock_guard lock(state().mutex);
    State& s = state();
    // Does nothing to the timers when they were not suspended; otherwise each stray call would
    // push all ticks back by a whole interval.
    if (s.timersSuspended) {
      s.timersSuspended = false;
      auto now = Clock::now();
      // Every timer starts a full interval from now, so the time spent suspended does not produce
      // a burst of ticks.
      for (auto& [handle, p] : s.panels)
        for (auto& c : p.controls)
          if (c.info.kind == CTRL_KIND_TIMER) c.nextTick = now + seconds(c.info.interval);
    }
  }
  // The loop may be waiting without a timer deadline and has to work out its next wake-up anew.
  backend()->wake();
  return 0;
}

int MessagePopup(const char* title, const char* message) {
  backend()->messagePopup(title ? title : "", message ? message : "");
  return 0;
}

int ConfirmPopup(const char* title, const char* message) {
  return backend()->confirmPopup(title ? title : "", message ? message : "") ? 1 : 0;
}

// The buffer must hold maxLength + 1 bytes, as the terminator comes on top. With maxLength 3, the
// answer "hello" is stored as "hel" in 4 bytes. An argument error leaves the buffer untouched.
int PromptPopup(const char* title, const char* message, char* text, int maxLength) {
  if (!text || maxLength < 0) return UIE_BAD_ARGUMENT;
  std::string answer;
  const int answered =
      backend()->textPopup(title ? title : "", message ? message : "", maxLength, answer);
  // Any outcome other than 1 gives an empty text and a return of 0, so error codes of the backend
  // are not passed on.
  if (answered != 1) answer.clear();
  if (answer.size() > static_cast<std::size_t>(maxLength))
    answer.resize(static_cast<std::size_t>(maxLength));
  std::memcpy(text, answer.c_str(), answer.size() + 1);
  return answered == 1 ? 1 : 0;
}

int ChoicePopup(const char* title, const char* message, const char* const labels[], int count,
                int defaultIndex, int cancelIndex) {
  if (!labels || count < 1 || defaultIndex < 0 || defaultIndex >= count || cancelIndex < 0 ||
      cancelIndex >= count)
    return UIE_BAD_ARGUMENT;
  std::vector<std::string> texts;
  for (int i = 0; i < count; i++) {
    // Labels are checked before anything is shown; one null or empty label refuses the whole
    // popup.
    if (!labels[i] || !*labels[i]) return UIE_BAD_ARGUMENT;
    texts.emplace_back(labels[i]);
  }
  const int chosen = backend()->choicePopup(title ? title : "", message ? message : "", texts,
                                            defaultIndex, cancelIndex);
  // An index outside the list counts as cancelling, so the caller can use the result directly as
  // an index into labels.
  return chosen >= 0 && chosen < count ? chosen : cancelIndex;
}

// The buffer must hold MAX_PATHNAME_LEN bytes. Once it is known not to be null, each failure
// leaves an empty string in it; a positive result comes with a complete path.
int FileSelectPopup(const char* defaultDirectory, const char* defaultFileSpec,
                    const char* fileTypeList, const char* title, int buttonLabel, int selectMode,
                    int restrictDirectory, int restrictExtension, int allowCancel,
                    int allowMakeDirectory, char* pathName) {
  if (!pathName) return UIE_BAD_ARGUMENT;
  if (selectMode != VAL_SELECT_TO_OPEN && selectMode != VAL_SELECT_TO_SAVE) {
    pathName[0] = '\0';
    return UIE_BAD_ARGUMENT;
  }
  FileRequest request;
  request.directory = defaultDirectory ? defaultDirectory : "";
  request.fileSpec = defaultFileSpec ? defaultFileSpec : "";
  request.typeList = fileTypeList ? fileTypeList : "";
  request.title = title ? title : "";
  request.buttonLabel = buttonLabel;
  request.save = selectMode == VAL_SELECT_TO_SAVE;
  request.restrictDirectory = restrictDirectory != 0;
  request.restrictExtension = restrictExtension != 0;
  request.allowCancel = allowCancel != 0;
  request.allowMakeDirectory = allowMakeDirectory != 0;
  std::string path;
  int rc = backend()->fileSelectPopup(request, path);
  if (rc <= 0) {
    pathName[0] = '\0';
    return rc;
  }
  // A path that does not fit with its terminator is refused and not cut, because a shortened path
  // would name a different file.
  if (path.empty() || path.size() >= MAX_PATHNAME_LEN) {
    pathName[0] = '\0';
    return UIE_BAD_ARGUMENT;
  }
  std::memcpy(pathName, path.c_str(), path.size() + 1);
  return rc;
}

namespace {

// The flag an attribute names on a menu (dimmed only) or a menu item; null when there is none.
bool* menuFlag(MenuBar& bar, int id, int attribute) {
  for (auto& menu : bar.info.menus) {
    // Id 0 marks a menu that cannot be addressed, so it never matches. Asking for the check mark
    // of a menu gives null, which the callers report as UIE_BAD_MENU.
    if (menu.id != 0 && menu.id == id) return attribute == ATTR_DIMMED ? &menu.dimmed : nullptr;
    for (auto& item : menu.items)
      if (!item.separator && item.id == id)
        return attribute == ATTR_DIMMED ? &item.dimmed : &item.checked;
  }
  return nullptr;
}

}  // namespace

// The backend is told even when the flag already had this value, and only after the lock is
// released.
int SetMenuBarAttribute(int menuBar, int menuItem, int attribute, int value) {
  if (attribute != ATTR_DIMMED && attribute != ATTR_CHECKED) return UIE_BAD_ATTRIBUTE;
  {
    std::lock_guard lock(state().mutex);
    auto it = state().menuBars.find(menuBar);
    if (it == state().menuBars.end()) return UIE_BAD_MENU;
    bool* flag = menuFlag(it->second, menuItem, attribute);
    if (!flag) return UIE_BAD_MENU;
    *flag = value != 0;
  }
  backend()->menuBarChanged(menuBar, menuItem, attribute);
  return 0;
}

// The value is written only on success, as 0 or 1.
int GetMenuBarAttribute(int menuBar, int menuItem, int attribute, int* value) {
  if (!value) return UIE_BAD_ARGUMENT;
  if (attribute != ATTR_DIMMED && attribute != ATTR_CHECKED) return UIE_BAD_ATTRIBUTE;
  std::lock_guard lock(state().mutex);
  auto it = state().menuBars.find(menuBar);
  if (it == state().menuBars.end()) return UIE_BAD_MENU;
  bool* flag = menuFlag(it->second, menuItem, attribute);
  if (!flag) return UIE_BAD_MENU;
  *value = *flag ? 1 : 0;
  return 0;
}
