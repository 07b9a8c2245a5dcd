// The headless front end.
#include "platform/HeadlessBackend.h"

#include "platform/Script.h"
#include "platform/UiModel.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace rudu::headless {

namespace {

// A choice answer is queued among the others with this mark before the button's label.
const std::string kChoiceMark = "choose:";
// Text answers share one queue with the yes, no, ok and choice answers. The mark at the front of
// an entry tells which kind of popup may take it.
const std::string kTextMark = "text:";

// A static inside a function is built on first use, so headless() also works when called while
// other static objects are still being set up.
std::mutex& instanceMutex() {
  static std::mutex m;
  return m;
}

// Hold instanceMutex() while using the returned reference.
std::shared_ptr<HeadlessBackend>& instance() {
  static std::shared_ptr<HeadlessBackend> backend;
  return backend;
}

// Keeps a log entry on a single line of stderr.
std::string oneLine(std::string text) {
  for (auto& ch : text)
    if (ch == '\n' || ch == '\r') ch = ' ';
  return text;
}

// ".txt" of the default spec "*.txt", else of the first pattern of the type list ("" when it names
// no single extension); patterns are separated by ';' or ','.
std::string filterExtension(const ui::FileRequest& request) {
  // A spec without a wildcard, such as "report.txt", gives no pattern, so the type list is used
  // instead: "*.csv;*.txt" yields "*.csv".
  std::string pattern = request.fileSpec;
  if (pattern.find_first_of("*?") == std::string::npos)
    pattern = request.typeList.substr(0, request.typeList.find_first_of(";,"));
  while (!pattern.empty() && pattern.front() == ' ') pattern.erase(0, 1);
  while (!pattern.empty() && pattern.back() == ' ') pattern.pop_back();
  // Three characters are the least that "*." plus an extension can have. "*.*" and "*.t?t" are
  // turned down because of the second wildcard.
  if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0 ||
      pattern.find_first_of("*?", 2) != std::string::npos)
    return {};
  // Drops only the star: "*.txt" becomes ".txt".
  return pattern.substr(1);
}

// A name chosen to save without an extension gets the filter's, as the dialog adds it.
std::string withSaveExtension(const std::string& path, const ui::FileRequest& request) {
  const std::string extension = filterExtension(request);
  // Only the part after the last slash is searched for a dot. With ".txt", "/data/v1.2/run"
  // becomes "/data/v1.2/run.txt", while "/data/run.2" stays as it is, and so does a path ending in
  // a slash.
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (extension.empty() || name.empty() || name.find('.') != std::string::npos) return path;
  return path + extension;
}

// Falls back to the handle number when the panel's details cannot be had.
std::string panelName(int panel) {
  ui::PanelInfo info;
  return ui::GetPanelInfo(panel, info) ? info.constant : "panel " + std::to_string(panel);
}

}  // namespace

std::shared_ptr<HeadlessBackend> headless() {
  // The lock covers both the test and the creation, so two threads making the first call get the
  // same backend.
  std::lock_guard lock(instanceMutex());
  if (!instance()) instance() = std::make_shared<HeadlessBackend>();
  return instance();
}

HeadlessBackend::HeadlessBackend() {
  // Read once, when the backend is created; a later change of the variable has no effect. Unset,
  // empty and "0" leave tracing off.
  const char* trace = std::getenv("STRANDLINE_UI_TRACE");
  trace_ = trace && *trace && std::string(trace) != "0";
}

// Defined here, where Script.h is included, because the header only declares Script and the
// unique_ptr needs the whole type to delete it.
HeadlessBackend::~HeadlessBackend() = default;

void HeadlessBackend::panelLoaded(int panel) {
  if (trace_) std::fprintf(stderr, "ui: loaded %s\n", panelName(panel).c_str());
}

void HeadlessBackend::panelDiscarded(int panel) {
  if (trace_) std::fprintf(stderr, "ui: discarded panel %d\n", panel);
}

// Visibility and title changes are logged even with tracing off; other attributes are ignored.
void HeadlessBackend::panelChanged(int panel, int attribute) {
  ui::PanelInfo info;
  if (!ui::GetPanelInfo(panel, info)) return;
  if (attribute == ATTR_VISIBLE)
    std::fprintf(stderr, "ui: panel %s %s\n", info.constant.c_str(),
                 info.visible ? "shown" : "hidden");
  else if (attribute == ATTR_TITLE)
    std::fprintf(stderr, "ui: panel %s titled \"%s\"\n", info.constant.c_str(), info.title.c_str());
}

void HeadlessBackend::controlChanged(int panel, int control, int attribute) {
  ui::ControlInfo c;
  if (!ui::GetControlInfo(panel, control, c)) return;
  // With tracing off, only value changes of these three kinds are logged.
  bool text =
      c.kind == CTRL_KIND_TEXTMSG || c.kind == CTRL_KIND_STRING || c.kind == CTRL_KIND_TEXTBOX;
  bool valueChange = attribute == ATTR_CTRL_VAL || attribute == ATTR_TEXT_LINES;
  if (c.password) return;  // never log what is typed into a password box
  std::string name = panelName(panel) + "_" + c.constant;
  // Only the last line of a text box is logged, or an empty text when it has no lines.
  if (valueChange && c.kind == CTRL_KIND_TEXTBOX) {
    std::fprintf(stderr, "ui: %s: \"%s\"\n", name.c_str(),
                 c.lines.empty() ? "" : c.lines.back().c_str());
  } else if (valueChange && (text || trace_)) {
    std::fprintf(stderr, "ui: %s = \"%s\"\n", name.c_str(),
                 oneLine(ui::detail::valueText(c.value)).c_str());
  } else if (trace_) {
    std::fprintf(stderr, "ui: %s attribute %d changed\n", name.c_str(), attribute);
  }
}

void HeadlessBackend::menuBarLoaded(int menuBar) {
  if (trace_) std::fprintf(stderr, "ui: loaded menu bar %d\n", menuBar);
}

void HeadlessBackend::menuBarDiscarded(int menuBar) {
  if (trace_) std::fprintf(stderr, "ui: discarded menu bar %d\n", menuBar);
}

void HeadlessBackend::menuBarChanged(int menuBar, int item, int attribute) {
  if (trace_)
    std::fprintf(stderr, "ui: menu bar %d item %d attribute %d changed\n", menuBar, item,
                 attribute);
}

// Takes mutex_ itself, and std::mutex is not recursive, so the popup methods leave their locked
// block before calling this. Printing happens outside the lock.
void HeadlessBackend::log(const Popup& popup) {
  {
    std::lock_guard lock(mutex_);
    popups_.push_back(popup);
  }
  // A file popup says what it was for: ui: file popup to save "Save Setup": ...
  std::string what = popup.kind + " popup";
  if (!popup.mode.empty()) what += " to " + popup.mode;
  std::fprintf(stderr, "ui: %s \"%s\": %s [%s]\n", what.c_str(), popup.title.c_str(),
               oneLine(popup.text).c_str(), popup.answer.c_str());
}

int HeadlessBackend::messagePopup(const std::string& title, const std::string& message) {
  {
    std::lock_guard lock(mutex_);
    // Any other answer at the front stays for the popup it was meant for.
    if (!answers_.empty() && answers_.front() == "ok") answers_.pop_front();
  }
  log({"message", title, message, "ok", ""});
  return 0;
}

int HeadlessBackend::confirmPopup(const std::string& title, const std::string& message) {
  std::string answer;
  {
    std::lock_guard lock(mutex_);
    // A choice answer is for a choice popup: it stays queued.
    if (!answers_.empty() && answers_.front().rfind(kChoiceMark, 0) != 0 &&
        answers_.front().rfind(kTextMark, 0) != 0) {
      // Whatever is not "no" counts as yes, so a queued "ok" confirms.
      answer = answers_.front() == "no" ? "no" : "yes";
      answers_.pop_front();
    }
  }
  // An empty answer means that none was taken, which is logged as such and returned as 0.
  log({"confirm", title, message, answer.empty() ? "no (none queued)" : answer, ""});
  return answer == "yes" ? 1 : 0;
}

namespace {

// A button's label as a script names it: without an ellipsis, case ignored.
std::string ButtonName(std::string label) {
  // "Save..." and "SAVE" both become "save".
  if (label.size() >= 3 && label.compare(label.size() - 3, 3, "...") == 0)
    label.resize(label.size() - 3);
  // std::tolower is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char.
  for (char& c : label) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return label;
}

}  // namespace

// cancelIndex must be a valid index into labels, because each way of cancelling logs the label
// found there.
int HeadlessBackend::choicePopup(const std::string& title, const std::string& message,
                                 const std::vector<std::string>& labels, int, int cancelIndex) {
  std::string answer;
  bool answered = false;
  {
    std::lock_guard lock(mutex_);
    if (!answers_.empty() && answers_.front().rfind(kChoiceMark, 0) == 0) {
      answer = answers_.front().substr(kChoiceMark.size());
      answers_.pop_front();
      answered = true;
    }
  }
  std::string buttons;
  for (const std::string& label : labels) buttons += (buttons.empty() ? "" : " | ") + label;
  const std::string text = message + " {" + buttons + "}";
  if (!answered) {
    log({"choice", title, text, "cancel (none queued): " + labels[cancelIndex], ""});
    return cancelIndex;
  }
  // Tested before the labels, so "cancel" returns cancelIndex whatever the buttons are called.
  if (ButtonName(answer) == "cancel") {
    log({"choice", title, text, "cancel: " + labels[cancelIndex], ""});
    return cancelIndex;
  }
  for (std::size_t i = 0; i < labels.size(); i++) {
    if (ButtonName(labels[i]) == ButtonName(answer)) {
      log({"choice", title, text, labels[i], ""});
      return static_cast<int>(i);
    }
  }
  // The answer that matched no button has already left the queue and is not offered to the next
  // popup.
  log({"choice", title, text, "cancel, no button " + answer + ": " + labels[cancelIndex], ""});
  return cancelIndex;
}

int HeadlessBackend::fileSelectPopup(const ui::FileRequest& request, std::string& path) {
  const std::string text =
      request.directory + (request.fileSpec.empty() ? "" : "/" + request.fileSpec);
  const std::string mode = request.save ? "save" : "open";
  // Ends because each pass either returns or has taken one path off the queue; once that is empty
  // the popup is cancelled.
  for (;;) {
    bool answered = false;
    {
      std::lock_guard lock(mutex_);
      if (!files_.empty()) {
        path = files_.front();
        files_.pop_front();
        answered = true;
      }
    }
    if (!answered || path.empty()) {
      log({"file", request.title, text, answered ? "cancel" : "cancel (none queued)", mode});
      // After a refusal, path still holds the refused name, which the caller must not get along
      // with a cancel.
      path.clear();
      return VAL_NO_FILE_SELECTED;
    }
    // Done before the lookup, so that the existence test is made on the final name: "plot" with
    // "*.txt" is looked up as "plot.txt".
    if (request.save) path = withSaveExtension(path, request);
    // Looked up, never opened: opening a FIFO would wait for a writer.
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (!exists && !request.save) {
      log({"file", request.title, text, "refused, not found: " + path, mode});
      continue;  // the dialog stays open for another choice
    }
    log({"file", request.title, text, path, mode});
    // Opening gets here only with an existing path, so the new-file result can occur only when
    // saving.
    return exists ? VAL_EXISTING_FILE_SELECTED : VAL_NEW_FILE_SELECTED;
  }
}

// Prints nothing: the request is logged and reported as done.
int HeadlessBackend::printPanel(int panel, const std::string& fileName, int, int, int,
                                std::string&) {
  log({"print", panelName(panel), fileName, "printed", ""});
  return 0;
}

void HeadlessBackend::wake() {
  std::lock_guard lock(mutex_);
  // Set under the lock, so a wake that comes while nobody is waiting is remembered and the next
  // waitUntil() returns at once.
  woken_ = true;
  wakeup_.notify_all();
}

void HeadlessBackend::waitUntil(ui::Clock::time_point deadline) {
  // Wake at least every 100 ms: a cheap guard against a lost wake-up.
  auto cap = ui::Clock::now() + std::chrono::milliseconds(100);
  std::unique_lock lock(mutex_);
  // May return well before deadline: with one 5 s away it comes back after about 100 ms. Callers
  // therefore loop and work out the time again.
  wakeup_.wait_until(lock, std::min(deadline, cap), [this] { return woken_; });
  // Several wakes before this point merge into one, which is enough because the loops call
  // DispatchPending() after every wait.
  woken_ = false;
}

int HeadlessBackend::runLoop() {
  while (true) {
    auto next = ui::DispatchPending();
    // Checked after dispatching and before the script, so a quit requested by a callback stops the
    // loop before another step is played.
    if (ui::QuitRequested()) break;
    if (script_ && !script_->finished()) {
      ui::Clock::time_point resumeAt;
      if (script_->ready(ui::Clock::now(), &resumeAt)) {
        script_->step();
        // Goes back to dispatching without a wait, so events caused by one step are handled before
        // the next.
        continue;
      }
      // A script that is not ready may still shorten the wait, so that it resumes on time.
      next = std::min(next, resumeAt);
    }
    waitUntil(next);
  }
  return ui::QuitCode();
}

// Dispatches at least once, even for a duration of zero.
void HeadlessBackend::pump(std::chrono::milliseconds duration) {
  auto end = ui::Clock::now() + duration;
  while (true) {
    auto next = ui::DispatchPending();
    auto now = ui::Clock::now();
    // The time is read after dispatching, so slow callbacks use up part of the duration.
    if (now >= end) break;
    waitUntil(std::min(next, end));
  }
}

void HeadlessBackend::queueAnswer(const std::string& answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(answer);
}

void HeadlessBackend::queueChoice(const std::string& label) {
  // The label "Save" is queued as "choose:Save".
  queueAnswer(kChoiceMark + label);
}

void HeadlessBackend::queueText(const std::string& text) {
  queueAnswer(kTextMark + text);
}

int HeadlessBackend::textPopup(const std::string& title, const std::string& message, int,
                               std::string& text) {
  bool answered = false;
  {
    std::lock_guard lock(mutex_);
    if (!answers_.empty() && answers_.front().rfind(kTextMark, 0) == 0) {
      text = answers_.front().substr(kTextMark.size());
      answers_.pop_front();
      answered = true;
    }
  }
  // Unanswered, it is answered as OK pressed on the empty field.
  if (!answered) text.clear();
  log({"text", title, message, answered ? text : "\"\" (none queued)", ""});
  // Returned with or without a queued answer, so a text popup is never cancelled here.
  return 1;
}

void HeadlessBackend::queueFile(const std::string& path) {
  std::lock_guard lock(mutex_);
  files_.push_back(path);
}

std::vector<Popup> HeadlessBackend::popupLog() {
  std::lock_guard lock(mutex_);
  return popups_;
}

void HeadlessBackend::clearPopupLog() {
  std::lock_guard lock(mutex_);
  popups_.clear();
}

void HeadlessBackend::clearQueues() {
  // The popup log and the script are left alone; Install() clears those separately.
  std::lock_guard lock(mutex_);
  answers_.clear();
  files_.clear();
}

void HeadlessBackend::setScript(std::unique_ptr<Script> script) {
  // Destroys the previous script. mutex_ does not guard script_, so call this on the thread that
  // runs the loop, and not from within a step.
  script_ = std::move(script);
}

}  // namespace rudu::headless

namespace rudu::ui::detail {
// Hands the ui layer the same shared object that the driver functions use, so answers queued there
// reach the popups.
std::shared_ptr<Backend> makeHeadlessBackend() {
  return headless::headless();
}
}  // namespace rudu::ui::detail
