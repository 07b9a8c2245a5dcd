// The panel model's state, value conversion, and the panel-level calls.
#include "platform/UiModel.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <sstream>

namespace rudu::ui::detail {

// Built on the first call, which C++ makes thread-safe for a local static, so it is ready even for
// code that runs during static initialisation.
State& state() {
  static State s;
  return s;
}

// Returns a shared pointer by value, so a backend replaced by SetBackend() during a call lives
// until that call ends. Without an installed one, the first use creates the headless backend. As
// it takes the mutex, callers in these files release their own lock first.
std::shared_ptr<Backend> backend() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.backend) s.backend = makeHeadlessBackend();
  return s.backend;
}

void notifyControl(int panel, int control, int attribute) {
  backend()->controlChanged(panel, control, attribute);
}

// The result points into the state, so it may be used only while the caller holds the mutex; after
// that the panel may be discarded.
Panel* findPanel(State& s, int panel) {
  auto it = s.panels.find(panel);
  return it == s.panels.end() ? nullptr : &it->second;
}

// The error code is written only when null is returned and tells a missing panel from a missing
// control. The pointer follows the same locking rule as findPanel().
Control* findControl(State& s, int panel, int control, int* error) {
  Panel* p = findPanel(s, panel);
  if (!p) {
    *error = UIE_BAD_PANEL;
    return nullptr;
  }
  Control* c = p->find(control);
  if (!c) *error = UIE_BAD_CONTROL;
  return c;
}

int dataTypeOf(const Value& v) {
  if (std::holds_alternative<int>(v)) return VAL_INTEGER;
  if (std::holds_alternative<double>(v)) return VAL_DOUBLE;
  if (std::holds_alternative<std::string>(v)) return VAL_STRING;
  // An empty value or a pointer has no data type that a control could hold.
  return VAL_NO_TYPE;
}

// An int and a double are compared as numbers, so 3 equals 3.0. Text is never read as a number:
// "3" and 3 differ, as do values of different types that are not both numeric.
bool sameValue(const Value& a, const Value& b) {
  if (a.index() == b.index()) return a == b;
  double x = 0, y = 0;
  return NumberFromValue(a, &x) == 0 && NumberFromValue(b, &y) == 0 && x == y;
}

// Converts a value to the control's data type before it is stored. An integer control rounds
// doubles, a double control accepts ints, and a text control accepts only text. On UIE_BAD_TYPE
// the output is left as it was.
int coerce(const Control& c, const Value& in, Value& out) {
  switch (c.info.dataType) {
    case VAL_INTEGER: {
      int v = 0;
      if (ToInt(in, &v) < 0) return UIE_BAD_TYPE;
      out = v;
      return 0;
    }
    case VAL_DOUBLE: {
      double v = 0;
      if (NumberFromValue(in, &v) < 0) return UIE_BAD_TYPE;
      out = v;
      return 0;
    }
    case VAL_STRING:
      if (!std::holds_alternative<std::string>(in)) return UIE_BAD_TYPE;
      out = in;
      return 0;
    default:
      return UIE_BAD_TYPE;
  }
}

// Gives one mask character for each byte, so a character that takes two bytes in UTF-8 shows as
// two.
std::string mask(const std::string& text, char maskChar) {
  return std::string(text.size(), maskChar);
}

// The string keeps its length and then holds zero bytes; the caller still has to clear or reassign
// it.
void wipe(std::string& text) {
  // explicit_bzero: a plain fill before the string is reassigned may be optimised away.
  if (!text.empty()) explicit_bzero(text.data(), text.size());
}

std::string valueText(const Value& v) {
  if (auto* i = std::get_if<int>(&v)) return std::to_string(*i);
  if (auto* d = std::get_if<double>(&v)) {
    std::ostringstream out;
    // Twelve significant digits hide binary rounding noise, so 0.1 + 0.2 shows as 0.3. Larger
    // numbers switch to an exponent: 1234567890123.0 becomes 1.23456789012e+12.
    out.precision(12);
    out << *d;
    return out.str();
  }
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  return {};
}

// Splits text at newlines and continues the last line if it is still open, meaning that no newline
// has ended it. With "ab" open, adding "cd\nef\n" gives the lines "abcd" and "ef" and leaves none
// open; a following "x" then starts a new line.
void appendText(Control& c, const std::string& text) {
  auto& lines = c.info.lines;
  std::size_t start = 0;
  bool first = true;
  // A start equal to the size is allowed on purpose: substr() then gives an empty piece, which
  // ends the loop below. A start beyond the size would make it throw.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    bool complete = end != std::string::npos;
    std::string piece = text.substr(start, complete ? end - start : std::string::npos);
    if (!complete && piece.empty()) break;  // the text ended with a newline (or was empty)
    // Only the first piece can join an existing line. Each later one follows a newline and starts
    // its own.
    if (first && c.lastLineOpen && !lines.empty())
      lines.back() += piece;
    else
      lines.push_back(piece);
    // Not reached for the empty rest after a final newline, so the line closed by that newline
    // stays closed. Empty text changes nothing.
    c.lastLineOpen = !complete;
    first = false;
    if (!complete) break;
    start = end + 1;
  }
}

// The reverse of appendText(): the last line gets its newline only if it was closed. The lines
// "ab" and "cd" give "ab\ncd" while the last is open and "ab\ncd\n" otherwise.
std::string joinedLines(const Control& c) {
  std::string out;
  for (std::size_t i = 0; i < c.info.lines.size(); ++i) {
    out += c.info.lines[i];
    if (i + 1 < c.info.lines.size() || !c.lastLineOpen) out += '\n';
  }
  return out;
}

}  // namespace rudu::ui::detail

namespace rudu::ui {

using namespace detail;

int ToInt(const Value& value, int* out) {
  if (!out) return UIE_BAD_ARGUMENT;
  if (auto* i = std::get_if<int>(&value)) {
    *out = *i;
    return 0;
  }
  if (auto* d = std::get_if<double>(&value)) {
    // The range is checked before the conversion, since casting a number that does not fit an int
    // is undefined. NaN and the infinities are refused as well. What passes is rounded to the
    // nearest, halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    if (!std::isfinite(*d) || *d > INT_MAX || *d < INT_MIN) return UIE_BAD_TYPE;
    *out = static_cast<int>(std::lround(*d));
    return 0;
  }
  return UIE_BAD_TYPE;
}

// Accepts ints and doubles alike and never parses text. NaN and infinities pass through, unlike in
// ToInt().
int NumberFromValue(const Value& value, double* out) {
  if (!out) return UIE_BAD_ARGUMENT;
  if (auto* i = std::get_if<int>(&value)) {
    *out = *i;
    return 0;
  }
  if (auto* d = std::get_if<double>(&value)) {
    *out = *d;
    return 0;
  }
  return UIE_BAD_TYPE;
}

int ToText(const Value& value, char* out, std::size_t size) {
  if (!out || size == 0) return UIE_BAD_ARGUMENT;
  auto* s = std::get_if<std::string>(&value);
  if (!s) return UIE_BAD_TYPE;
  // One byte is kept for the terminator. Longer text is cut without an error: "hello" into 4 bytes
  // becomes "hel", and the result is still 0.
  std::size_t n = std::min(s->size(), size - 1);
  std::memcpy(out, s->data(), n);
  out[n] = '\0';
  return 0;
}

// Null does not leave the model without a backend; it brings back the headless one. Panels already
// loaded are not announced to the new backend here.
void SetBackend(std::shared_ptr<Backend> b) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.backend = b ? std::move(b) : makeHeadlessBackend();
}

Backend& CurrentBackend() {
  // The model keeps the backend alive until another is installed.
  return *backend();
}

bool GetPanelInfo(int panel, PanelInfo& info) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Panel* p = findPanel(s, panel);
  if (!p) return false;
  info = p->info;
  // The live controls are in p->controls, so the list in the copy is rebuilt from them. The active
  // flag is worked out here from activeCtrl, the one place that records which control is active.
  info.controls.clear();
  for (const auto& c : p->controls) {
    info.controls.push_back(c.info);
    info.controls.back().active = c.info.id == p->info.activeCtrl;
  }
  return true;
}

bool GetControlInfo(int panel, int control, ControlInfo& info) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  int error = 0;
  Control* c = findControl(s, panel, control, &error);
  if (!c) return false;
  // A copy, so the caller can read it without the lock, but it does not follow later changes.
  info = c->info;
  info.active = findPanel(s, panel)->info.activeCtrl == control;
  return true;
}

bool GetMenuBarInfo(int menuBar, MenuBarInfo& info) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.menuBars.find(menuBar);
  if (it == s.menuBars.end()) return false;
  info = it->second.info;
  return true;
}

std::vector<int> LoadedPanels() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Returned by value, so the caller may discard panels while going through the list.
  return s.panelOrder;
}

std::vector<int> LoadedMenuBars() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::vector<int> out;
  for (const auto& [handle, bar] : s.menuBars) out.push_back(handle);
  return out;
}

// The change is made under the lock and the backend is told after its release. Every error returns
// before anything is stored or announced. Setting a value that is already there still notifies.
int SetPanelAttr(int panel, int attribute, const Value& value) {
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    Panel* p = findPanel(s, panel);
    if (!p) return UIE_BAD_PANEL;
    PanelInfo& info = p->info;
    int i = 0;
    switch (attribute) {
      case ATTR_TITLE:
        if (!std::holds_alternative<std::string>(value)) return UIE_BAD_TYPE;
        info.title = std::get<std::string>(value);
        break;
      case ATTR_VISIBLE:
      case ATTR_DIMMED:
      case ATTR_WIDTH:
      case ATTR_HEIGHT:
      case ATTR_ACTIVE_CTRL:
        // These attributes share one conversion to int, so a double is accepted and rounded. For
        // the two flags any nonzero result means true; 0.4 rounds to 0 and is false.
        if (ToInt(value, &i) < 0) return UIE_BAD_TYPE;
        if (attribute == ATTR_VISIBLE)
          info.visible = i != 0;
        else if (attribute == ATTR_DIMMED)
          info.dimmed = i != 0;
        else if (attribute == ATTR_WIDTH)
          info.width = i;
        else if (attribute == ATTR_HEIGHT)
          info.height = i;
        else if (!p->find(i))
          return UIE_BAD_CONTROL;
        else
          info.activeCtrl = i;
        break;
      case ATTR_CALLBACK_DATA:
        if (Store(value, &p->callbackData) < 0) return UIE_BAD_TYPE;
        // Returns without notifying, because callback data matters only to the program and shows
        // nothing on the screen.
        return 0;
      default:
        return UIE_BAD_ATTRIBUTE;
    }
  }
  backend()->panelChanged(panel, attribute);
  return 0;
}

// Flags come back as 0 or 1, and the value is left untouched on an error.
int GetPanelAttr(int panel, int attribute, Value& value) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Panel* p = findPanel(s, panel);
  if (!p) return UIE_BAD_PANEL;
  const PanelInfo& info = p->info;
  switch (attribute) {
    case ATTR_TITLE:
      value = info.title;
      break;
    case ATTR_VISIBLE:
      value = info.visible ? 1 : 0;
      break;
    case ATTR_DIMMED:
      value = info.dimmed ? 1 : 0;
      break;
    case ATTR_WIDTH:
      value = info.width;
      break;
    case ATTR_HEIGHT:
      value = info.height;
      break;
    case ATTR_ACTIVE_CTRL:
      value = info.activeCtrl;
      break;
    case ATTR_CALLBACK_DATA:
      value = p->callbackData;
      break;
    default:
      return UIE_BAD_ATTRIBUTE;
  }
  return 0;
}

}  // namespace rudu::ui

using namespace rudu::ui;
using namespace rudu::ui::detail;

int DisplayPanel(int panel) {
  return SetPanelAttr(panel, ATTR_VISIBLE, Value(1));
}
int HidePanel(int panel) {
  return SetPanelAttr(panel, ATTR_VISIBLE, Value(0));
}

// Takes everything out of the model under one lock and tells the backend afterwards, so that no
// other thread sees a half-removed family of panels and the backend can call back into the model.
int DiscardPanel(int panel) {
  State& s = state();
  std::vector<int> panels;
  std::vector<int> menuBars;
  {
    std::lock_guard lock(s.mutex);
    if (!findPanel(s, panel)) return UIE_BAD_PANEL;
    // The panel and every panel below it, children first.
    std::vector<int> toVisit{panel};
    // Each visited panel goes to the front of the list, so a child, which is always visited after
    // its parent, ends up before it. Panel 1 with children 2 and 3 is visited as 1, 3, 2 and gives
    // the list 2, 3, 1.
    while (!toVisit.empty()) {
      int h = toVisit.back();
      toVisit.pop_back();
      panels.insert(panels.begin(), h);
      for (const auto& [handle, p] : s.panels)
        if (p.info.parent == h) toVisit.push_back(handle);
    }
    for (int h : panels) {
      // Erasing gives the next valid iterator, so the loop advances by hand only when the bar
      // stays.
      for (auto it = s.menuBars.begin(); it != s.menuBars.end();)
        if (it->second.info.panel == h) {
          menuBars.push_back(it->first);
          it = s.menuBars.erase(it);
        } else {
          ++it;
        }
      s.panels.erase(h);
      std::erase(s.panelOrder, h);
      // Queued events for the panel go with it. Menu entries are spared because their handle is a
      // menu bar's number, which may equal the panel's.
      std::erase_if(s.posted,
                    [h](const Posted& e) { return e.kind != Posted::Menu && e.handle == h; });
    }
  }
  auto b = backend();
  // By now the handles are unknown to the model, so the backend can use them only to find its own
  // objects. Menu bars are reported before the panels that carried them.
  for (int m : menuBars) b->menuBarDiscarded(m);
  for (int h : panels) b->panelDiscarded(h);
  return 0;
}

int DiscardMenuBar(int menuBar) {
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    auto it = s.menuBars.find(menuBar);
    if (it == s.menuBars.end()) return UIE_BAD_MENU;
    // The owning panel must forget the bar before it is erased, or GetPanelMenuBar() would keep
    // returning a dead handle.
    if (Panel* p = findPanel(s, it->second.info.panel)) p->info.menuBar = 0;
    s.menuBars.erase(it);
    // Only menu entries are matched, as a panel may have the same number as the bar.
    std::erase_if(s.posted, [menuBar](const Posted& e) {
      return e.kind == Posted::Menu && e.handle == menuBar;
    });
  }
  backend()->menuBarDiscarded(menuBar);
  return 0;
}

int GetPanelMenuBar(int panel) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Panel* p = findPanel(s, panel);
  // 0 means that the panel has no menu bar; an unknown panel gives a negative code.
  return p ? p->info.menuBar : UIE_BAD_PANEL;
}

int SetActiveCtrl(int panel, int control) {
  return SetPanelAttr(panel, ATTR_ACTIVE_CTRL, Value(control));
}

int GetActiveCtrl(int panel) {
  Value v;
  int rc = GetPanelAttr(panel, ATTR_ACTIVE_CTRL, v);
  // GetPanelAttr() stores an int for this attribute, so std::get cannot throw after a success.
  return rc < 0 ? rc : std::get<int>(v);
}

namespace {
// Keeps the reason of the last failed print, so that GetPrintError() can hand it out after
// PrintPanel() has returned.
std::string& printError() {
  static std::string why;
  return why;
}
}  // namespace

int PrintPanel(int panel, const char* fileName, int scaling, int area, int interactive) {
  // Cleared first, so that a success or another kind of error does not leave an older reason
  // behind.
  printError().clear();
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Only the handle is checked here. The lock is gone before printing starts, because a print
    // dialog may stay open for long.
    if (!findPanel(s, panel)) return UIE_BAD_PANEL;
  }
  std::string why;
  const int rc =
      backend()->printPanel(panel, fileName ? fileName : "", scaling, area, interactive, why);
  // The reason is kept for UIE_PRINT_FAILED alone; a cancelled print, for example, leaves it
  // empty. A backend that gives no words still gets a general sentence.
  if (rc == UIE_PRINT_FAILED) printError() = why.empty() ? "the printer did not start" : why;
  return rc;
}

const char* GetPrintError(void) {
  // The pointer leads into the stored string, so it is good only until the next PrintPanel(). Copy
  // the text to keep it longer.
  return printError().c_str();
}

// Returns string literals, which the caller must not free and may keep. Unknown codes get a text
// too, so the result is never null.
const char* GetUIErrorString(int errorCode) {
  switch (errorCode) {
    case 0:
      return "no error";
    case UIE_RESOURCE_NOT_FOUND:
      return "the resource file cannot be found or read";
    case UIE_RESOURCE_INVALID:
      return "the resource file is not valid";
    case UIE_NO_SUCH_RESOURCE:
      return "no panel or menu bar with that resource number";
    case UIE_UNKNOWN_CALLBACK:
      return "a callback named in the resource is not registered";
    case UIE_BAD_PANEL:
      return "not a loaded panel";
    case UIE_BAD_CONTROL:
      return "no such control, or it takes no input now";
    case UIE_BAD_TYPE:
      return "value of the wrong type";
    case UIE_BAD_INDEX:
      return "index out of range";
    case UIE_BAD_MENU:
      return "not a loaded menu bar or menu item";
    case UIE_BAD_ATTRIBUTE:
      return "attribute not valid here";
    case UIE_ITEM_NOT_FOUND:
      return "no list item with that value";
    case UIE_BAD_ARGUMENT:
      return "invalid argument";
    case UIE_NOT_SUPPORTED:
      return "not supported by this front end";
    case UIE_CANCELLED:
      return "cancelled";
    case UIE_PRINT_FAILED:
      return "the printer did not take the page";
    default:
      return "unknown error";
  }
}
