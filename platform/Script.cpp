// The scripted mode: parses a script and plays it, one step per turn of the headless loop.
#include "platform/Script.h"

#include "platform/Headless.h"
#include "platform/UiModel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

namespace rudu::headless {

namespace {

// Splits a line into words; "..." makes one word (with \" and \\ inside).
bool splitWords(const std::string& line, std::vector<std::string>& words, std::string& error) {
  // A quote is special only at the start of a word. The line set MAIN NAME "a b" gives four words,
  // while ab"c stays one word with the quote in it.
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= line.size()) break;
    std::string word;
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char ch = line[i++];
        // The backslash drops out and the next character is taken as it is, so \" gives a quote
        // that does not end the word and \n gives a plain n.
        if (ch == '\\' && i < line.size()) {
          word += line[i++];
        } else if (ch == '"') {
          closed = true;
          break;
        } else {
          word += ch;
        }
      }
      if (!closed) {
        error = "a quote is not closed";
        return false;
      }
    } else {
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
        word += line[i++];
    }
    // A quoted word may be empty; it is still added and counts as an argument.
    words.push_back(word);
  }
  return true;
}

// Words are joined with single blanks, so a run of blanks in the script shrinks to one unless the
// text was quoted. Starting past the last word gives an empty result.
std::string joinFrom(const std::vector<std::string>& words, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < words.size(); ++i) out += (i > from ? " " : "") + words[i];
  return out;
}

bool parseDouble(const std::string& text, double* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  *out = std::strtod(text.c_str(), &end);
  // The whole text must be used up, so "12x" fails, and the finite test refuses "nan", "inf" and
  // numbers too large for a double. The output may have been written even when the answer is
  // false.
  return end && *end == '\0' && std::isfinite(*out);
}

bool parseInt(const std::string& text, int* out) {
  double d = 0;
  // Going through double accepts "5.0" and "1e3" as whole numbers and refuses "2.5". The range
  // test comes before the cast, which would be undefined for a value that does not fit an int.
  if (!parseDouble(text, &d) || d != std::floor(d) || std::fabs(d) > 2147483647.0) return false;
  *out = static_cast<int>(d);
  return true;
}

// What a control shows, as text.
std::string shownText(const ui::ControlInfo& c) {
  if (c.kind == CTRL_KIND_TEXTBOX) {
    std::string out;
    for (std::size_t i = 0; i < c.lines.size(); ++i) out += (i ? "\n" : "") + c.lines[i];
    return out;
  }
  return ui::detail::valueText(c.value);
}

}  // namespace

// ---- the actions ----------------------------------------------------------------------------
// One table of the script's verbs: the words each takes, a check of its words when the script is
// parsed, and how it runs. A run function returns false when the step failed (the reason is
// recorded) or is still waiting.
struct Script::Actions {
  struct Action {
    const char* verb;
    // Counted without the verb itself. The 1000 in the table leaves free text practically
    // unlimited, since its words are joined again when the step runs.
    std::size_t minArgs, maxArgs;
    std::string (*check)(const Step&);  // "" when the words are right; nullptr: no check
    bool (*run)(Script&, const Step&);
  };
  static const Action kTable[];
  static const Action* find(const std::string& verb);

  // The panel and control a step names, resolved; panel 0 when it failed (reason recorded).
  struct Target {
    int panel = 0, control = 0;
    ui::ControlInfo info;
    std::string name;  // PANEL_CONTROL, for messages
    std::string rest;  // the words after the control, joined
  };
  // Returns the panel's handle, or 0 after recording the failure, so callers just return false
  // without a message of their own.
  static int panelOf(Script& script, const Step& s, const std::string& name);
  static bool controlOf(Script& script, const Step& s, Target& t);
  // Runs a user event; returns 0 when the program took it (whatever its callback returned) or
  // the UIE_* code of the refusal.
  static int deliver(int panel, int control, int event, const std::string& what);
  static std::string refusal(int panel, int control, int event, int rc);

  static std::string checkSeconds(const Step& s);
  static std::string checkAnswer(const Step& s);

  static bool answer(Script& script, const Step& s);
  static bool file(Script& script, const Step& s);
  static bool choose(Script& script, const Step& s);
  static bool wait(Script& script, const Step& s);
  static bool log(Script& script, const Step& s);
  static bool quit(Script& script, const Step& s);
  static bool menu(Script& script, const Step& s);
  static bool expectPopup(Script& script, const Step& s);
  static bool waitFor(Script& script, const Step& s);
  static bool expectPanel(Script& script, const Step& s);
  static bool expectMenu(Script& script, const Step& s);
  static bool expectTitle(Script& script, const Step& s);
  static bool close(Script& script, const Step& s);
  static bool rightClick(Script& script, const Step& s);
  static bool setOrCommit(Script& script, const Step& s);
  static bool expectText(Script& script, const Step& s);
  static bool expectAttr(Script& script, const Step& s);
};

// Verbs that share a run function are told apart inside it by the step's verb. Adding a verb takes
// an entry here; parse and run both find it through this table.
const Script::Actions::Action Script::Actions::kTable[] = {
    {"commit", 2, 1000, nullptr, setOrCommit},
    {"set", 3, 1000, nullptr, setOrCommit},
    {"right-click", 1, 2, nullptr, rightClick},
    {"close", 1, 1, nullptr, close},
    {"menu", 1, 1, nullptr, menu},
    {"answer", 1, 1, checkAnswer, answer},
    {"file", 1, 1000, nullptr, file},
    {"choose", 1, 1000, nullptr, choose},
    {"wait", 1, 1, checkSeconds, wait},
    {"wait-for", 4, 1000, checkSeconds, waitFor},
    {"expect", 2, 1000, nullptr, expectText},
    {"expect-contains", 3, 1000, nullptr, expectText},
    {"expect-popup", 1, 1000, nullptr, expectPopup},
    {"expect-attr", 4, 1000, nullptr, expectAttr},
    {"expect-panel", 2, 2, nullptr, expectPanel},
    {"expect-title", 2, 1000, nullptr, expectTitle},
    {"expect-menu", 3, 3, nullptr, expectMenu},
    {"log", 0, 1000, nullptr, log},
    {"quit", 0, 0, nullptr, quit},
};

// A null result makes parse reject the line, which is why run can use the result without testing
// it.
const Script::Actions::Action* Script::Actions::find(const std::string& verb) {
  for (const Action& action : kTable)
    if (verb == action.verb) return &action;
  return nullptr;
}

std::string Script::Actions::checkSeconds(const Step& s) {
  double seconds = 0;
  // Zero is a valid time; negative, infinite and unreadable ones are refused while parsing. The
  // run functions depend on this when they call strtod without checking it.
  if (!parseDouble(s.args[0], &seconds) || seconds < 0)
    return "\"" + s.args[0] + "\" is not a number of seconds";
  return "";
}

std::string Script::Actions::checkAnswer(const Step& s) {
  const std::string& word = s.args[0];
  return word == "yes" || word == "no" || word == "ok" ? "" : "answer takes yes, no or ok";
}

int Script::Actions::panelOf(Script& script, const Step& s, const std::string& name) {
  int panel = FindPanel(name);
  if (!panel) script.fail(s, "no panel " + name + " is loaded");
  return panel;
}

bool Script::Actions::controlOf(Script& script, const Step& s, Target& t) {
  const auto& a = s.args;
  t.panel = panelOf(script, s, a[0]);
  if (!t.panel) return false;
  // Looked up afresh for each step, because the program may have loaded or discarded panels since
  // the previous one. Nothing from a Target is kept between steps.
  t.control = FindControl(t.panel, a[1]);
  if (!t.control || !ui::GetControlInfo(t.panel, t.control, t.info)) {
    script.fail(s, "panel " + a[0] + " has no control " + a[1]);
    return false;
  }
  t.name = a[0] + "_" + t.info.constant;
  t.rest = joinFrom(a, 2);
  return true;
}

int Script::Actions::deliver(int panel, int control, int event, const std::string& what) {
  int result = 0;
  const int refused = ui::DeliverControlEvent(panel, control, event, &result);
  // A callback's own result is the program's business: a failure it reported to the user (a
  // popup, a message) is what a script checks with expect-popup or expect, not a script error.
  if (refused == 0 && result != 0)
    std::fprintf(stderr, "script: %s: the callback returned %d\n", what.c_str(), result);
  return refused;
}

std::string Script::Actions::refusal(int panel, int control, int event, int rc) {
  // TakesInput is asked first because it can give a reason for this very control; the general text
  // for the code serves when it has none.
  std::string why = ui::TakesInput(panel, control, event);
  return why.empty() ? std::string(GetUIErrorString(rc)) : why;
}

bool Script::Actions::answer(Script&, const Step& s) {
  if (s.args[0] == "ok")
    QueueOk();
  else
    QueueAnswer(s.args[0] == "yes" ? 1 : 0);
  return true;
}

bool Script::Actions::choose(Script&, const Step& s) {
  QueueChoice(joinFrom(s.args, 0));
  return true;
}

bool Script::Actions::file(Script&, const Step& s) {
  std::string path = joinFrom(s.args, 0);
  // The word cancel is not passed on as a path, so a file of exactly that name has to be written
  // another way, such as ./cancel.
  QueueFile(path == "cancel" ? "" : path);
  return true;
}

bool Script::Actions::wait(Script& script, const Step& s) {
  // A wait takes two turns. The first sets resumeAt_ and returns false, so step keeps its place
  // and ready holds the script back; the second finds waiting_ set and finishes. It does not look
  // at the clock itself, so step has to be called only once ready agrees.
  if (script.waiting_) return true;
  double seconds = std::strtod(s.args[0].c_str(), nullptr);
  script.waiting_ = true;
  script.resumeAt_ = ui::Clock::now() + std::chrono::duration_cast<ui::Clock::duration>(
                                            std::chrono::duration<double>(seconds));
  return false;
}

bool Script::Actions::log(Script&, const Step& s) {
  std::fprintf(stderr, "script: %s\n", joinFrom(s.args, 0).c_str());
  return true;
}

bool Script::Actions::quit(Script& script, const Step&) {
  // step looks at this flag after the run and ends the program with 0; the steps that follow are
  // not played.
  script.quitByScript_ = true;
  return true;
}

bool Script::Actions::menu(Script& script, const Step& s) {
  const auto& a = s.args;
  int menuBar = 0;
  int item = FindMenuItem(a[0], &menuBar);
  if (!item) {
    script.fail(s, "no menu item " + a[0] + " in the loaded menu bars");
    return false;
  }
  std::fprintf(stderr, "script: menu %s\n", a[0].c_str());
  if (int rc = ChooseMenuItem(menuBar, item); rc < 0) {
    script.fail(s, "menu item " + a[0] + " cannot be chosen: it is dimmed");
    return false;
  }
  return true;
}

bool Script::Actions::expectPopup(Script& script, const Step& s) {
  std::string text = joinFrom(s.args, 0);
  auto log = PopupLog();
  // The cursor moves past the match, so one popup satisfies one expectation and those skipped are
  // used up as well. After popups A, B and C, expecting B moves the cursor to C, and expecting A
  // then fails.
  for (std::size_t i = script.popupCursor_; i < log.size(); ++i)
    if (log[i].text.find(text) != std::string::npos ||
        log[i].title.find(text) != std::string::npos) {
      script.popupCursor_ = i + 1;
      return true;
    }
  std::string seen;
  // Only popups the cursor has not passed are listed, the same ones the search above looked at.
  for (std::size_t i = script.popupCursor_; i < log.size(); ++i)
    seen += "\n  \"" + log[i].title + "\": " + log[i].text;
  script.fail(s, "no popup said \"" + text + "\"" +
                     (seen.empty() ? " (there was no popup)" : "; the popups were:" + seen));
  return false;
}

bool Script::Actions::waitFor(Script& script, const Step& s) {
  const auto& a = s.args;
  auto now = ui::Clock::now();
  // The deadline is set on the first turn alone; the repeated runs of the same step find waiting_
  // set and keep it.
  if (!script.waiting_) {
    double seconds = std::strtod(a[0].c_str(), nullptr);
    script.waiting_ = true;
    script.waitDeadline_ = now + std::chrono::duration_cast<ui::Clock::duration>(
                                     std::chrono::duration<double>(seconds));
  }
  std::string text = joinFrom(a, 3);
  // A missing panel or control is no failure yet, as the program may still create it. That is why
  // panelOf and controlOf, which fail the script at once, are not used here.
  int panel = FindPanel(a[1]);
  int control = panel ? FindControl(panel, a[2]) : 0;
  ui::ControlInfo c;
  bool found = control && ui::GetControlInfo(panel, control, c);
  // Tested before the deadline, so text that appears just in time still counts and a time of 0
  // gives exactly one look.
  if (found && shownText(c).find(text) != std::string::npos) return true;
  if (now >= script.waitDeadline_) {
    script.fail(s, a[1] + "_" + a[2] + " did not show \"" + text + "\" within " + a[0] + " s" +
                       (found   ? " (it shows \"" + shownText(c) + "\")"
                        : panel ? " (no such control)"
                                : " (the panel is not loaded)"));
    return false;
  }
  // Asks for another turn in 20 ms. Returning false without calling fail tells step to run the
  // same step again, so a wait of 1 s looks about 50 times at most.
  script.resumeAt_ = now + std::chrono::milliseconds(20);
  return false;
}

bool Script::Actions::expectPanel(Script& script, const Step& s) {
  const auto& a = s.args;
  int panel = FindPanel(a[0]);
  ui::PanelInfo info;
  bool loaded = panel && ui::GetPanelInfo(panel, info);
  const std::string& want = a[1];
  if (want != "loaded" && want != "gone" && want != "shown" && want != "hidden") {
    script.fail(s, "expect-panel takes shown, hidden, loaded or gone");
    return false;
  }
  // A panel that is not loaded is neither shown nor hidden: expecting hidden fails for it, and
  // gone is the word that fits.
  bool ok = want == "loaded"  ? loaded
            : want == "gone"  ? !loaded
            : want == "shown" ? loaded && info.visible
                              : loaded && !info.visible;
  if (!ok) {
    std::string is = !loaded ? "not loaded" : info.visible ? "shown" : "hidden";
    script.fail(s, "panel " + a[0] + " is " + is + ", expected " + want);
  }
  return ok;
}

bool Script::Actions::expectMenu(Script& script, const Step& s) {
  const auto& a = s.args;
  int menuBar = 0;
  int item = FindMenuItem(a[0], &menuBar);
  ui::MenuBarInfo bar;
  if (!item || !ui::GetMenuBarInfo(menuBar, bar)) {
    script.fail(s, "no menu item " + a[0] + " in the loaded menu bars");
    return false;
  }
  if (a[1] != "dimmed" && a[1] != "checked") {
    script.fail(s, "expect-menu takes dimmed or checked");
    return false;
  }
  // The state is compared as text, so the script has to say 1 or 0; a word such as true does not
  // match.
  std::string have;
  for (const auto& menu : bar.menus)
    for (const auto& entry : menu.items)
      if (!entry.separator && entry.id == item)
        have = (a[1] == "dimmed" ? entry.dimmed : entry.checked) ? "1" : "0";
  if (have != a[2])
    script.fail(
        s, "menu item " + a[0] + " " + a[1] + " is \"" + have + "\", expected \"" + a[2] + "\"");
  return have == a[2];
}

bool Script::Actions::expectTitle(Script& script, const Step& s) {
  const auto& a = s.args;
  int panel = panelOf(script, s, a[0]);
  ui::PanelInfo info;
  if (!panel || !ui::GetPanelInfo(panel, info)) return false;
  std::string want = joinFrom(a, 1);
  // The whole title has to match, and the expected one was joined with single blanks, so a title
  // with double blanks needs quotes in the script.
  if (info.title != want)
    script.fail(s,
                "panel " + a[0] + " is titled \"" + info.title + "\", expected \"" + want + "\"");
  return info.title == want;
}

bool Script::Actions::close(Script& script, const Step& s) {
  int panel = panelOf(script, s, s.args[0]);
  if (!panel) return false;
  std::fprintf(stderr, "script: close %s\n", s.args[0].c_str());
  // Control 0 addresses the panel itself. Only a refusal gives a negative code here, so a callback
  // that returns an error of its own does not fail the step.
  if (int rc = deliver(panel, 0, EVENT_CLOSE, "close " + s.args[0]); rc < 0) {
    script.fail(s, "cannot close " + s.args[0] + ": " + refusal(panel, 0, EVENT_CLOSE, rc));
    return false;
  }
  return true;
}

// right-click PANEL: the panel itself; right-click PANEL CONTROL: a control.
bool Script::Actions::rightClick(Script& script, const Step& s) {
  if (s.args.size() == 1) {
    int panel = panelOf(script, s, s.args[0]);
    if (!panel) return false;
    if (int rc = deliver(panel, 0, EVENT_RIGHT_CLICK, "right-click " + s.args[0]); rc < 0) {
      script.fail(
          s, "cannot right-click " + s.args[0] + ": " + refusal(panel, 0, EVENT_RIGHT_CLICK, rc));
      return false;
    }
    return true;
  }
  Target t;
  if (!controlOf(script, s, t)) return false;
  std::fprintf(stderr, "script: right-click %s\n", t.name.c_str());
  if (int rc = deliver(t.panel, t.control, EVENT_RIGHT_CLICK, "right-click " + t.name); rc < 0) {
    script.fail(s, "cannot right-click " + t.name + ": " +
                       refusal(t.panel, t.control, EVENT_RIGHT_CLICK, rc));
    return false;
  }
  return true;
}

// set PANEL CONTROL VALUE: as typed; commit PANEL CONTROL [VALUE]: typed (if given) and committed.
bool Script::Actions::setOrCommit(Script& script, const Step& s) {
  Target t;
  if (!controlOf(script, s, t)) return false;
  const ui::ControlInfo& c = t.info;
  const std::string& rest = t.rest;
  // Can be false for commit alone, since the table demands a value for set; the control is then
  // committed with the value it already has.
  bool withValue = s.args.size() > 2;
  ui::Value value;
  if (withValue) {
    bool ok = true;
    bool isList = c.kind == CTRL_KIND_RING || c.kind == CTRL_KIND_SLIDE;
    bool matched = false;
    if (c.kind == CTRL_KIND_TABLE) {
      // A table takes a row as the user sees it, counted from 1 at the top, or a row's tag.
      int row = 0;
      if (parseInt(rest, &row)) {
        if (row < 1) {
          script.fail(s, t.name + " rows count from 1, not \"" + rest + "\"");
          return false;
        }
        // Row 3 as the user counts becomes index 2. Text that is not a whole number is passed on
        // as a string and stands for a tag.
        value = row - 1;
      } else {
        value = rest;
      }
      matched = true;
    }
    // Labels are tried before the value itself. With an item labelled Fast whose value is 2, both
    // Fast and 2 select it, unless another item carries the label 2. The first of several equal
    // labels wins.
    if (isList)
      for (const auto& item : c.items)
        if (item.label == rest) {
          value = item.value;
          matched = true;
          break;
        }
    // Reached by plain controls and by lists where no label matched; the control's data type then
    // decides how the text is read.
    if (!matched) {
      if (c.dataType == VAL_STRING) {
        value = rest;
      } else if (c.dataType == VAL_INTEGER) {
        int i = 0;
        ok = parseInt(rest, &i);
        value = i;
      } else if (c.dataType == VAL_DOUBLE) {
        double d = 0;
        ok = parseDouble(rest, &d);
        value = d;
      } else {
        script.fail(s, t.name + " takes no value");
        return false;
      }
    }
    if (!ok) {
      script.fail(s, t.name + " takes a number, not \"" + rest + "\"");
      return false;
    }
  }
  // Printed before anything is delivered, so output from the program's callback appears after the
  // step that caused it. The value typed into a password box is replaced by a fixed row of stars,
  // which does not show its length.
  std::fprintf(stderr, "script: %s %s%s\n", s.verb.c_str(), t.name.c_str(),
               !withValue   ? ""
               : c.password ? " ****"
                            : (" \"" + rest + "\"").c_str());
  if (withValue) {
    // The value goes in before the commit event, so the callback sees the new one; if it is
    // refused, no event is delivered.
    if (int rc = ui::SetValueFromUser(t.panel, t.control, value); rc < 0) {
      script.fail(s, "cannot set " + t.name + ": " + refusal(t.panel, t.control, EVENT_COMMIT, rc));
      return false;
    }
  }
  // The verb set ends without a commit event, like typing into a box and not leaving it.
  if (s.verb == "commit") {
    if (int rc = deliver(t.panel, t.control, EVENT_COMMIT, "commit " + t.name); rc < 0) {
      script.fail(s,
                  "cannot commit " + t.name + ": " + refusal(t.panel, t.control, EVENT_COMMIT, rc));
      return false;
    }
  }
  return true;
}

// expect: the control shows exactly the text (or the number, or the ring label);
// expect-contains: its text contains it.
bool Script::Actions::expectText(Script& script, const Step& s) {
  Target t;
  if (!controlOf(script, s, t)) return false;
  const ui::ControlInfo& c = t.info;
  const std::string& rest = t.rest;
  // Refused before shownText is called, so the content of such a box does not get into a failure
  // message.
  if (c.password) {
    script.fail(s, t.name + " is a password box; its text cannot be expected");
    return false;
  }
  std::string shown = shownText(c);
  bool ok = false;
  if (s.verb == "expect-contains") {
    ok = shown.find(rest) != std::string::npos;
  } else {
    double want = 0, have = 0;
    // Numbers are compared by value, so 1.50 matches 1.5. The tolerance is 1e-9 up to a size of 1
    // and grows with the number after that: for 2000000 it is 0.002.
    if (c.dataType != VAL_STRING && parseDouble(rest, &want) &&
        ui::NumberFromValue(c.value, &have) == 0)
      ok = std::fabs(want - have) <= 1e-9 * std::max(1.0, std::fabs(want));
    else
      ok = shown == rest;
    // A list control may also be expected by the label of its current item. The range test covers
    // a control with nothing selected or an index beyond its items.
    if (!ok && c.index >= 0 && c.index < static_cast<int>(c.items.size()))
      ok = c.items[c.index].label == rest;
  }
  if (!ok)
    script.fail(s, t.name + " shows \"" + shown + "\", expected " +
                       (s.verb == "expect" ? "" : "it to contain ") + "\"" + rest + "\"");
  return ok;
}

bool Script::Actions::expectAttr(Script& script, const Step& s) {
  Target t;
  if (!controlOf(script, s, t)) return false;
  const ui::ControlInfo& c = t.info;
  const std::string& attr = s.args[2];
  std::string want = joinFrom(s.args, 3);
  std::string have;
  // Flags become 1 or 0 so that every attribute can be compared as text below. The word enabled
  // reads the timer's flag and is not the opposite of dimmed.
  if (attr == "dimmed")
    have = c.dimmed ? "1" : "0";
  else if (attr == "visible")
    have = c.visible ? "1" : "0";
  else if (attr == "enabled")
    have = c.timerEnabled ? "1" : "0";
  else if (attr == "mode")
    have = c.mode == VAL_INDICATOR ? "indicator" : c.mode == VAL_HOT ? "hot" : "normal";
  else if (attr == "label")
    have = c.label;
  else if (attr == "index")
    have = std::to_string(c.index);
  else {
    script.fail(s, "expect-attr takes dimmed, visible, enabled, mode, label or index");
    return false;
  }
  if (have != want)
    script.fail(s, t.name + " " + attr + " is \"" + have + "\", expected \"" + want + "\"");
  return have == want;
}

bool Script::parse(const std::string& text, const std::string& name, std::string& error) {
  name_ = name;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank lines and comments are counted too, so the number in a message is the line's number in
    // an editor.
    ++number;
    // getline leaves the carriage return of a file with Windows line ends; removed here, it cannot
    // end up inside a quoted text left open.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> words;
    std::string why;
    if (!splitWords(line, words, why)) {
      error = name + ":" + std::to_string(number) + ": " + why;
      return false;
    }
    // A # starts a comment only as the first character of the first word; later in a line it is
    // ordinary text.
    if (words.empty() || words[0][0] == '#') continue;
    Step step{number, words[0], {words.begin() + 1, words.end()}};
    const Actions::Action* action = Actions::find(step.verb);
    std::string where = name + ":" + std::to_string(number) + ": ";
    if (action == nullptr) {
      error = where + "unknown action \"" + step.verb + "\"";
      return false;
    }
    // Checked before the action's own check, which reads args[0] and needs it to exist.
    if (step.args.size() < action->minArgs || step.args.size() > action->maxArgs) {
      error = where + "wrong number of words after \"" + step.verb + "\"";
      return false;
    }
    if (action->check != nullptr) {
      if (std::string why = action->check(step); !why.empty()) {
        error = where + why;
        return false;
      }
    }
    steps_.push_back(std::move(step));
  }
  return true;
}

void Script::queueLeadingAnswers() {
  // Plays the answers at the head of the script outside the normal turns and stops at the first
  // other verb. These three actions return true in every case, so next_ can move on without a
  // test, and step does not play them again.
  while (next_ < steps_.size() && (steps_[next_].verb == "answer" || steps_[next_].verb == "file" ||
                                   steps_[next_].verb == "choose")) {
    run(steps_[next_]);
    ++next_;
  }
}

bool Script::ready(ui::Clock::time_point now, ui::Clock::time_point* resumeAt) const {
  if (finished()) return false;
  // resumeAt_ is not reset after a wait; once it lies in the past, the following steps are due at
  // once. The caller's resumeAt is written only when the answer is to come back later.
  if (now >= resumeAt_) return true;
  *resumeAt = resumeAt_;
  return false;
}

void Script::step() {
  if (finished()) return;
  const Step& s = steps_[next_];
  // False means failed or still waiting. Either way next_ stays, so a waiting step is run again
  // and a failed one is still the current step.
  if (run(s)) {
    ++next_;
    // Cleared for the next wait or wait-for, which would otherwise take itself for already
    // started.
    waiting_ = false;
  }
  // Failure is tested first, so it decides the exit code even when it happens in the last step.
  if (failed_)
    QuitUserInterface(1);
  else if (quitByScript_ || next_ >= steps_.size())
    QuitUserInterface(0);
}

int Script::status() const {
  // 1 means a step failed, 0 that all steps were played or the script asked to quit, and 2 that
  // steps are left over. A failure outweighs the other two.
  if (failed_) return 1;
  return next_ >= steps_.size() || quitByScript_ ? 0 : 2;
}

std::string Script::error() const {
  // Status 2 implies that next_ is still inside the list, which makes the index below valid.
  if (status() == 2)
    return name_ + ":" + std::to_string(steps_[next_].line) +
           ": the program ended before this step (" + steps_[next_].verb + ")";
  return error_;
}

// Records the failure but stops nothing by itself: the action has to return false, and step then
// quits. The stored text has the form name:line: message, the same as the errors from parse.
void Script::fail(const Step& step, const std::string& message) {
  failed_ = true;
  error_ = name_ + ":" + std::to_string(step.line) + ": " + message;
  std::fprintf(stderr, "script: %s\n", error_.c_str());
}

bool Script::run(const Step& step) {
  return Actions::find(step.verb)->run(*this, step);
}

}  // namespace rudu::headless
