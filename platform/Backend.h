// The contract between the panel model and a front end (the headless backend in platform/, the
// Qt backend in platform/qt/). The model owns every panel, control and menu bar; a front end
// only mirrors it: it reads snapshots, is told of every change, feeds user input back in, shows
// popups and runs the loop.
//
// Threads. The model may change on any thread; the Backend's change notifications are called on
// that thread, after the change, with no model lock held (a Qt backend queues them to its GUI
// thread and reads a fresh snapshot there). Callbacks of the application run only on the
// user-interface thread, from DispatchPending() and the Dispatch* calls, never re-entered: while
// a callback runs, DispatchPending() does nothing (so a modal popup's nested loop runs no
// callbacks and ticks no timers).
//
// A front end's duties:
//   - runLoop(): until QuitRequested(), call DispatchPending() whenever woken (wake()) and when
//     the deadline it returned is reached; process its own input meanwhile; return QuitCode().
//   - user input on the UI thread: SetValueFromUser() for an edited control, then
//     DispatchControlEvent(..., EVENT_COMMIT) when the user commits: on every change of a hot
//     control, on Enter or leaving the field for a normal one, on each pick of a ring, switch,
//     check box or button; DispatchPanelEvent(EVENT_CLOSE) for the window's close button;
//     DispatchControlEvent(..., EVENT_RIGHT_CLICK) for a right click (control 0: on the panel);
//     DispatchMenuPick() for a menu item. From another thread use the Post* calls instead.
//   - popups: block the caller until answered; may be called from any thread (a Qt backend runs
//     the dialog on its GUI thread and waits).
//   - processDrawEvents(): repaint only; no input, no callbacks.
#pragma once

#include "platform/FinishedTest.h"
#include "platform/UserInterface.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace rudu::ui {

struct ItemInfo {
  std::string label;
  Value value;
};

// A row of a table: its cells by column, and the program's key for it.
struct TableRow {
  std::string tag;
  std::vector<std::string> cells;
  bool operator==(const TableRow&) const = default;
};

struct ControlInfo {
  int id = 0;
  std::string constant;        // e.g. "MODESWITCH" (the header constant is PANEL_MODESWITCH)
  int kind = 0;                // CTRL_KIND_*
  int dataType = VAL_NO_TYPE;  // VAL_INTEGER, VAL_DOUBLE, VAL_STRING
  std::string label;
  std::string callbackName;
  int left = 0, top = 0, width = 0, height = 0;
  Value value;  // for a password control: the mask, not the text
  int mode = VAL_NORMAL;
  int precision = 0;
  int format = VAL_DECIMAL_FORMAT;
  bool hasRange = false;
  double min = 0, max = 0;
  bool visible = true;
  bool dimmed = false;
  std::vector<ItemInfo> items;       // rings, slides, binary switches
  int index = -1;                    // selected item
  std::vector<std::string> lines;    // text boxes
  std::vector<std::string> columns;  // tables: the headings
  std::vector<TableRow> rows;        // tables (index: the selected row, -1 none)
  int sortColumn = -1;               // tables: the last sort, -1 none
  bool sortDescending = false;
  std::string shortcut;     // "F1".."F12", "Esc", "Ctrl+A".."Ctrl+Z" or ""
  int color = 0;            // led on colour, decoration frame colour (0xRRGGBB)
  int offColor = VAL_GRAY;  // led off colour
  int textColor = VAL_BLACK;
  bool timerEnabled = false;
  double interval = 0;
  bool password = false;
  int maxLength = 0;
  bool active = false;  // has the focus
};

struct PanelInfo {
  int handle = 0;
  int resource = 0;
  std::string constant;
  std::string title;
  int width = 0, height = 0;
  int parent = 0;
  int menuBar = 0;
  bool visible = false;
  bool dimmed = false;
  int activeCtrl = 0;
  // On a panel without a panel callback: the button the close box commits (0: none).
  int closeControl = 0;
  // The window may be made larger than the panel: its tables and wide fields grow with it.
  bool resizable = false;
  std::vector<ControlInfo> controls;
};

struct MenuItemInfo {
  int id = 0;
  std::string constant;  // full constant, e.g. "MENUBAR_FILE_SAVETEST"
  std::string label;
  bool separator = false;
  bool dimmed = false;
  bool checked = false;
  std::string shortcut;
};

struct MenuInfo {
  int id = 0;
  std::string constant;  // e.g. "MENUBAR_FILE"
  std::string label;
  bool dimmed = false;
  std::vector<MenuItemInfo> items;
};

struct MenuBarInfo {
  int handle = 0;
  int resource = 0;
  std::string constant;
  int panel = 0;  // the panel it is attached to
  std::vector<MenuInfo> menus;
};

struct FileRequest {
  std::string directory, fileSpec, typeList, title;
  int buttonLabel = VAL_OK_BUTTON;
  bool save = false;  // a file to write (VAL_SELECT_TO_SAVE), else one to read that must exist
  bool restrictDirectory = false, restrictExtension = false, allowCancel = true,
       allowMakeDirectory = false;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Change notifications (see the thread rules above).
  virtual void panelLoaded(int panel) = 0;
  virtual void panelDiscarded(int panel) = 0;
  virtual void panelChanged(int panel, int attribute) = 0;  // ATTR_VISIBLE, ATTR_TITLE, ...
  virtual void controlChanged(int panel, int control, int attribute) = 0;  // ATTR_CTRL_VAL, ...
  virtual void menuBarLoaded(int menuBar) = 0;
  virtual void menuBarDiscarded(int menuBar) = 0;
  virtual void menuBarChanged(int menuBar, int item, int attribute) = 0;

  // Popups; block until answered.
  virtual int messagePopup(const std::string& title, const std::string& message) = 0;
  virtual int confirmPopup(const std::string& title, const std::string& message) = 0;  // 1 yes
  // The index of the labelled button chosen, cancelIndex for Esc or the close box. The labels
  // and both indices are checked by the caller. A front end without such a popup answers as
  // closed.
  virtual int choicePopup(const std::string& title, const std::string& message,
                          const std::vector<std::string>& labels, int defaultIndex,
                          int cancelIndex) {
    (void)title;
    (void)message;
    (void)labels;
    (void)defaultIndex;
    return cancelIndex;
  }
  // A line of text asked for: 1 with it in text, 0 when cancelled. A front end without such a
  // popup answers as cancelled.
  virtual int textPopup(const std::string& title, const std::string& message, int maxLength,
                        std::string& text) {
    (void)title;
    (void)message;
    (void)maxLength;
    text.clear();
    return 0;
  }
  // 0 cancelled, negative on error, VAL_EXISTING_FILE_SELECTED / VAL_NEW_FILE_SELECTED + path.
  virtual int fileSelectPopup(const FileRequest& request, std::string& path) = 0;
  // 0 printed, UIE_CANCELLED, or UIE_PRINT_FAILED with the reason in why (or another UIE_*).
  virtual int printPanel(int panel, const std::string& fileName, int scaling, int area,
                         int interactive, std::string& why) = 0;

  // The loop (see above); wake() may be called from any thread.
  virtual int runLoop() = 0;
  virtual void wake() = 0;
  virtual void processDrawEvents() = 0;

  // The program asked for the Test Plot (platform/TestPlot.h); a front end that draws plots
  // shows its window. May be called from any thread.
  virtual void testPlotRequested() {}
  // A finished test for the Test Plot to show (overlay: to draw beside what it shows), and the
  // overlays to be taken off again. May be called from any thread.
  virtual void testPlotShowTest(std::shared_ptr<const testplot::FinishedTest> test, bool overlay) {
    (void)test;
    (void)overlay;
  }
  virtual void testPlotClearOverlays() {}
  // A confirmation for the user of the Test Plot window. May be called from any thread.
  virtual void testPlotMessage(const std::string& text) { (void)text; }
  // While asking is true, popups answer a request of the Test Plot window: a front end opens
  // them over it. May be called from any thread.
  virtual void testPlotAsking(bool asking) { (void)asking; }
  // The program asked for its user's guide (platform/UserGuide.h), a Markdown file whose
  // pictures lie beside it; a front end with windows shows it. May be called from any thread.
  virtual void userGuideRequested(const std::string& path) { (void)path; }
};

// The active front end; the headless backend until another is installed. Install before
// loading panels. The model keeps the backend alive.
void SetBackend(std::shared_ptr<Backend> backend);
Backend& CurrentBackend();

// --- reading the model -------------------------------------------------------------------------
bool GetPanelInfo(int panel, PanelInfo& info);
bool GetControlInfo(int panel, int control, ControlInfo& info);
bool GetMenuBarInfo(int menuBar, MenuBarInfo& info);
std::vector<int> LoadedPanels();  // in load order
std::vector<int> LoadedMenuBars();

// --- user input (UI thread) ----------------------------------------------------------------------
// Sets a value as the user typed or picked it (a ring: its value; password controls: the text;
// a numeric with a range: clamped into it). Refused (UIE_BAD_CONTROL) for controls that take no
// input now. Runs no callback. Returns 0 or a UIE_* code.
int SetValueFromUser(int panel, int control, const Value& value);
// Runs the control's callback (control 0: the panel's callback) with an event; returns its result,
// 0 when it has none, or a UIE_* code. Hidden panels, dimmed or hidden controls take no user
// events, indicators no commits (refused with UIE_BAD_PANEL / UIE_BAD_CONTROL).
// TakesInput() says why not, in words ("" when it does).
// EVENT_CLOSE on a panel without a panel callback commits its close control (PanelInfo::
// closeControl), with that button's own checks: the close box does what the button does.
int DispatchControlEvent(int panel, int control, int event, int eventData1 = 0, int eventData2 = 0);
int DispatchPanelEvent(int panel, int event);
// The same, keeping apart what the two answers of DispatchControlEvent share one int for: returns
// 0 when the event reached the program (the callback's own result, which may be any number, in
// *callbackResult; 0 when there is no callback) or the UIE_* code of the refusal.
int DeliverControlEvent(int panel, int control, int event, int* callbackResult);
int DispatchMenuPick(int menuBar, int menuItem);
// A click on a table's column heading: the rows are sorted by that column (ascending, or the
// other way when they already are sorted by it), then the callback gets EVENT_COLUMN_CLICK.
// Refused as a right click would be. Returns the callback's result or a UIE_* code.
int ClickTableHeader(int panel, int control, int column);
std::string TakesInput(int panel, int control, int event);

// --- the same from any thread: queued and run by DispatchPending() ------------------------------
void PostControlEvent(int panel, int control, int event, int eventData1 = 0, int eventData2 = 0);
void PostPanelEvent(int panel, int event);
void PostMenuPick(int menuBar, int menuItem);

// --- the loop ------------------------------------------------------------------------------------
using Clock = std::chrono::steady_clock;
// Runs queued events and due user-interface timer ticks; returns when the next timer is due
// (Clock::time_point::max() when none is). Does nothing while a callback is running.
Clock::time_point DispatchPending();
bool QuitRequested();
int QuitCode();

}  // namespace rudu::ui
