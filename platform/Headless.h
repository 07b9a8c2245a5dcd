// The headless front end and the driver that tests and the scripted mode use: user actions,
// queued popup answers, the popup log, and pumping the loop. Call these on the thread that acts
// as the user-interface thread.
#pragma once

#include "platform/Backend.h"

#include <chrono>
#include <string>
#include <vector>

namespace rudu::headless {

struct Popup {
  std::string kind;  // "message", "confirm", "choice", "file", "print"
  std::string title;
  std::string text;
  std::string answer;  // "ok", "yes", "no", a button's label, a path, "cancel"
  std::string mode;    // a file popup's: "open" (an existing file) or "save"
};

// Installs a fresh headless backend (it is the default) and forgets queued answers and the log.
void Install();
// Discards every panel and menu bar, forgets queued answers, the popup log and posted events.
void Reset();

// Handles by constant name: the most recently loaded panel "MAINPANEL"; a control by its short
// ("MODESWITCH") or full ("MAINPANEL_MODESWITCH") constant; a menu item by its full constant.
// Each returns 0 when there is none.
int FindPanel(const std::string& constant);
int FindControl(int panel, const std::string& constant);
int FindMenuItem(const std::string& constant, int* menuBar);  // the item id, menu bar in *menuBar

// User actions; each runs the callback at once and returns its result or a UIE_* code.
int Commit(int panel, int control);
int CommitValue(int panel, int control, const ui::Value& value);
int RightClick(int panel, int control);  // control 0: the panel
// Tables: a click on a row (selects it and commits), a double click on one (selects it, then
// EVENT_LEFT_DOUBLE_CLICK), a click on a column heading (sorts, then EVENT_COLUMN_CLICK).
int SelectRow(int panel, int control, int row);
int DoubleClickRow(int panel, int control, int row);
int ClickHeader(int panel, int control, int column);
int ClosePanel(int panel);
int ChooseMenuItem(int menuBar, int menuItem);

// Answers for the next popups, first in first out. A message popup takes a queued ok only when
// it is first in line (otherwise it is simply acknowledged); a confirm popup takes the next
// answer (an ok counts as yes); an unanswered confirm is answered no and an unanswered file
// popup is cancelled (both logged). A file popup answers as its dialog would: to open, a path
// that does not exist is refused (logged) and the next queued path is taken; to save, a name
// without an extension gets the filter's.
void QueueAnswer(int yes);  // 1 yes, 0 no
void QueueOk();
void QueueFile(const std::string& path);  // "" cancels that file popup
// The button the next choice popup takes, by its label (case and a trailing "..." ignored;
// "cancel": Esc). Queued with the yes/no/ok answers: a choice popup takes it only when it is
// first in line, and a confirm popup leaves it there. A choice popup with none first in line,
// or with a label none of its buttons has, is cancelled (logged).
void QueueChoice(const std::string& label);
// The text the next text popup takes when it is first in line; a text popup with none first in
// line is answered with an empty text (logged).
void QueueText(const std::string& text);
std::vector<Popup> PopupLog();
void ClearPopupLog();

// Runs the loop on the calling thread for the given time (timers tick, posted events run).
void Pump(std::chrono::milliseconds duration);

// --- scripted mode -------------------------------------------------------------------------------
// Reads a script (docs/scripting.md); leading answer/file lines are queued at once so that they
// answer popups of the start-up. The headless loop then plays it; at its end, or on "quit", or on
// a failure, the loop quits. Returns 0, or -1 with the reason in error.
int LoadScript(const std::string& path, std::string& error);
// After the loop: 0 when the script ran through, 1 when a step failed (ScriptError() says why),
// 2 when the loop ended before the script did.
int ScriptStatus();
std::string ScriptError();

// Runs appMain with the headless front end, playing the script when one is given (null: none).
// Returns the exit status: 0 when appMain returned >= 0 and the script ran through, 1 when either
// failed (the reason on stderr), 2 when the script cannot be read or has a syntax error.
int RunHeadless(const char* scriptPath, int (*appMain)(void));

}  // namespace rudu::headless
