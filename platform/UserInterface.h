// The user-interface calls the application is written against: panels and controls loaded from
// the user-interface resource (Strandline.uir), menu bars, popups, the event loop and callbacks.
//
// Threads: any thread may set and read values and attributes; callbacks run only on the
// user-interface thread (the one that runs RunUserInterface, or that drives the headless loop).
// Every call returns 0 (or a handle, or a count) on success and a negative UIE_* code on failure.
#pragma once

#include "platform/UiConstants.h"

#include <cstddef>
#include <string>
#include <type_traits>
#include <variant>

// Control, panel and user-interface-timer callbacks; they return 0.
using CtrlCallbackPtr = int (*)(int panel, int control, int event, void* callbackData,
                                int eventData1, int eventData2);
// Menu-item callbacks.
using MenuCallbackPtr = void (*)(int menuBar, int menuItem, void* callbackData, int panel);

// Callbacks are bound by the names the resource gives. Register every one before loading panels;
// registering a name again replaces the function.
void RegisterCtrlCallback(const char* name, CtrlCallbackPtr function);
void RegisterMenuCallback(const char* name, MenuCallbackPtr function);

// --- panels and menu bars ------------------------------------------------------------------------

// Loads a panel from the resource file. A bare file name is looked for at $STRANDLINE_UIR (a path
// to the file), then beside the executable, then in the source tree's resources folder; a name
// with a '/' is used as it stands. Returns the panel handle (> 0) or a negative UIE_* code; the
// reason, naming the missing callback or resource, is in GetUILoadError() and on stderr.
int LoadPanel(int parentPanel, const char* fileName, int panelResource);
// Loads a menu bar and attaches it to a panel (0: none). Returns its handle (> 0) or an error.
int LoadMenuBar(int panel, const char* fileName, int menuBarResource);
// The text of the last load failure ("" when the last load succeeded).
const char* GetUILoadError(void);
// A short text for a UIE_* code.
const char* GetUIErrorString(int errorCode);
// Why the last PrintPanel failed ("" after one that did not fail).
const char* GetPrintError(void);

int DisplayPanel(int panel);
int HidePanel(int panel);
int DiscardPanel(int panel);  // also discards its child panels and its menu bar
int DiscardMenuBar(int menuBar);
int GetPanelMenuBar(int panel);  // the menu-bar handle, 0 when none, or an error

int SetActiveCtrl(int panel, int control);
int GetActiveCtrl(int panel);             // the control id, or an error
int DefaultCtrl(int panel, int control);  // back to the value the resource gives
// Prints the panel (the Qt front end opens the print dialog when interactive); headless: logged.
// 0 when printed, UIE_CANCELLED when the user cancelled the print dialog, UIE_PRINT_FAILED when
// the printer did not take the page (the reason in GetPrintError()), or another UIE_* code.
int PrintPanel(int panel, const char* fileName, int scaling, int area, int interactive);

// --- the event loop --------------------------------------------------------------------------

// Runs the event loop on the calling thread until QuitUserInterface; returns the quit code.
int RunUserInterface(void);
int QuitUserInterface(int code);

// What the program's main function may return to its front end besides 0 (it ran) and -1 (it
// could not start: the front end says so): it ended at once and has shown why (a second copy
// on a data home). The exit status is 1 and nothing more is said.
inline constexpr int APP_ENDED_AS_SHOWN = -2;
// Lets the front end repaint; takes no user input and runs no callbacks.
int ProcessDrawEvents(void);
// Queues fn(data) to run on the user-interface thread, from the event loop, outside any callback
// (as a posted menu pick is): for work asked for from elsewhere that may show popups. Callable
// from any thread. Returns 0, or -1 for a null fn.
int PostDeferredCall(void (*fn)(void* data), void* data);
// User-interface timer controls stop ticking while suspended.
int SuspendTimerCallbacks(void);
int ResumeTimerCallbacks(void);

// --- popups (modal; the headless front end answers them from its queue) ------------------------

int MessagePopup(const char* title, const char* message);
// 1 for yes, 0 for no.
int ConfirmPopup(const char* title, const char* message);
// A question answered with a line of text (at most maxLength characters, into text, which has
// room for maxLength + 1): 1 when answered (OK), 0 when cancelled (text then "").
int PromptPopup(const char* title, const char* message, char* text, int maxLength);
// A message with count (>= 1) buttons labelled in order: the index of the button chosen, or
// cancelIndex when the user pressed Esc or closed the popup. Enter presses defaultIndex. A
// negative UIE_* code for bad arguments (no labels, an empty label, an index out of range).
int ChoicePopup(const char* title, const char* message, const char* const labels[], int count,
                int defaultIndex, int cancelIndex);
// 0 (VAL_NO_FILE_SELECTED) when cancelled, negative on error, else VAL_EXISTING_FILE_SELECTED or
// VAL_NEW_FILE_SELECTED with the chosen path in pathName (room for MAX_PATHNAME_LEN chars).
// selectMode says what the file is for: VAL_SELECT_TO_OPEN (it must exist) or VAL_SELECT_TO_SAVE
// (a save dialog); the button label does not decide it.
int FileSelectPopup(const char* defaultDirectory, const char* defaultFileSpec,
                    const char* fileTypeList, const char* title, int buttonLabel, int selectMode,
                    int restrictDirectory, int restrictExtension, int allowCancel,
                    int allowMakeDirectory, char* pathName);

#ifndef MAX_PATHNAME_LEN
#define MAX_PATHNAME_LEN 512
#endif

// --- values and attributes: typed cores ----------------------------------------------------------

namespace rudu::ui {

// A control value or an attribute value.
using Value = std::variant<std::monostate, int, double, std::string, void*>;

int SetValue(int panel, int control, const Value& value);
// Reads the value; a password control gives its mask, the typed text is ATTR_PASSWORD_VAL.
int GetValue(int panel, int control, Value& value);
int SetCtrlAttr(int panel, int control, int attribute, const Value& value);
int GetCtrlAttr(int panel, int control, int attribute, Value& value);
int SetPanelAttr(int panel, int attribute, const Value& value);
int GetPanelAttr(int panel, int attribute, Value& value);

int InsertItem(int panel, int control, int index, const char* label, const Value& value);
int ReplaceItem(int panel, int control, int index, const char* label, const Value& value);
int IndexFromValue(int panel, int control, const Value& value);  // the index or an error
int ValueFromIndex(int panel, int control, int index, Value& value);

// Converts a value into the caller's type: int, double or text (size = room incl. the NUL;
// longer texts are cut). Returns 0 or UIE_BAD_TYPE.
int ToInt(const Value& value, int* out);
int NumberFromValue(const Value& value, double* out);
int ToText(const Value& value, char* out, std::size_t size);

template <class T>
Value MakeValue(T v) {
  if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T> || std::is_enum_v<T>)
    return Value(static_cast<int>(v));
  else if constexpr (std::is_floating_point_v<T>)
    return Value(static_cast<double>(v));
  else if constexpr (std::is_convertible_v<T, const char*>)
    return Value(std::string(v ? static_cast<const char*>(v) : ""));
  else if constexpr (std::is_same_v<T, std::string>)
    return Value(v);
  else if constexpr (std::is_pointer_v<T>)
    return Value(const_cast<void*>(static_cast<const void*>(v)));
  else
    static_assert(sizeof(T) == 0, "unsupported value type");
}

// Output pointers: int*, double*, char* (unbounded), char[N] (bounded), void** (callback data).
constexpr std::size_t kUnbounded = static_cast<std::size_t>(-1) / 2;

inline int Store(const Value& v, int* out) {
  return ToInt(v, out);
}
inline int Store(const Value& v, double* out) {
  return NumberFromValue(v, out);
}
// Other number types (short, unsigned, float, ...) convert through int or double.
template <class T>
requires std::is_arithmetic_v<T>
int Store(const Value& v, T* out) {
  if (!out) return UIE_BAD_ARGUMENT;
  if constexpr (std::is_floating_point_v<T>) {
    double d = 0;
    int rc = NumberFromValue(v, &d);
    if (rc == 0) *out = static_cast<T>(d);
    return rc;
  } else {
    int i = 0;
    int rc = ToInt(v, &i);
    if (rc == 0) *out = static_cast<T>(i);
    return rc;
  }
}
inline int Store(const Value& v, std::string* out) {
  if (!out) return UIE_BAD_ARGUMENT;
  if (auto* s = std::get_if<std::string>(&v)) {
    *out = *s;
    return 0;
  }
  return UIE_BAD_TYPE;
}
inline int Store(const Value& v, void** out) {
  if (!out) return UIE_BAD_ARGUMENT;
  if (auto* p = std::get_if<void*>(&v)) {
    *out = *p;
    return 0;
  }
  if (std::holds_alternative<std::monostate>(v)) {
    *out = nullptr;
    return 0;
  }
  return UIE_BAD_TYPE;
}

// Output pointers other than char* (which has its own overloads).
template <class T>
concept OutArg = !std::is_same_v<std::remove_cv_t<T>, char>;
template <class T>
concept CharPointer = std::is_same_v<T, char*>;
template <class T>
concept SetArg = std::is_arithmetic_v<T> || std::is_enum_v<T> ||
    std::is_convertible_v<T, const char*> || std::is_same_v<T, std::string> || std::is_pointer_v<T>;

}  // namespace rudu::ui

// --- values --------------------------------------------------------------------------------------

template <rudu::ui::SetArg T>
int SetCtrlVal(int panel, int control, T value) {
  return rudu::ui::SetValue(panel, control, rudu::ui::MakeValue(value));
}

template <rudu::ui::OutArg T>
int GetCtrlVal(int panel, int control, T* value) {
  rudu::ui::Value v;
  int rc = rudu::ui::GetValue(panel, control, v);
  return rc < 0 ? rc : rudu::ui::Store(v, value);
}
template <std::size_t N>
int GetCtrlVal(int panel, int control, char (&value)[N]) {
  rudu::ui::Value v;
  int rc = rudu::ui::GetValue(panel, control, v);
  return rc < 0 ? rc : rudu::ui::ToText(v, value, N);
}
template <rudu::ui::CharPointer P>
int GetCtrlVal(int panel, int control, P value) {
  rudu::ui::Value v;
  int rc = rudu::ui::GetValue(panel, control, v);
  return rc < 0 ? rc : rudu::ui::ToText(v, value, rudu::ui::kUnbounded);
}

// --- control attributes ------------------------------------------------------------------------

template <rudu::ui::SetArg T>
int SetCtrlAttribute(int panel, int control, int attribute, T value) {
  return rudu::ui::SetCtrlAttr(panel, control, attribute, rudu::ui::MakeValue(value));
}
template <rudu::ui::OutArg T>
int GetCtrlAttribute(int panel, int control, int attribute, T* value) {
  rudu::ui::Value v;
  int rc = rudu::ui::GetCtrlAttr(panel, control, attribute, v);
  return rc < 0 ? rc : rudu::ui::Store(v, value);
}
template <std::size_t N>
int GetCtrlAttribute(int panel, int control, int attribute, char (&value)[N]) {
  rudu::ui::Value v;
  int rc = rudu::ui::GetCtrlAttr(panel, control, attribute, v);
  return rc < 0 ? rc : rudu::ui::ToText(v, value, N);
}
template <rudu::ui::CharPointer P>
int GetCtrlAttribute(int panel, int control, int attribute, P value) {
  rudu::ui::Value v;
  int rc = rudu::ui::GetCtrlAttr(panel, control, attribute, v);
  return rc < 0 ? rc : rudu::ui::ToText(v, value, rudu::ui::kUnbounded);
}

// --- panel attributes (ATTR_TITLE, ATTR_VISIBLE, ATTR_DIMMED, ATTR_CALLBACK_DATA, ...) ---------

template <rudu::ui::SetArg T>
int SetPanelAttribute(int panel, int attribute, T value) {
  return rudu::ui::SetPanelAttr(panel, attribute, rudu::ui::MakeValue(value));
}
template <rudu::ui::OutArg T>
int GetPanelAttribute(int panel, int attribute, T* value) {
  rudu::ui::Value v;
  int rc = rudu::ui::GetPanelAttr(panel, attribute, v);
  return rc < 0 ? rc : rudu::ui::Store(v, value);
}
template <std::size_t N>
int GetPanelAttribute(int panel, int attribute, char (&value)[N]) {
  rudu::ui::Value v;
  int rc = rudu::ui::GetPanelAttr(panel, attribute, v);
  return rc < 0 ? rc : rudu::ui::ToText(v, value, N);
}

// --- menu bars (ATTR_DIMMED, ATTR_CHECKED of a menu or a menu item) ----------------------------

int SetMenuBarAttribute(int menuBar, int menuItem, int attribute, int value);
int GetMenuBarAttribute(int menuBar, int menuItem, int attribute, int* value);

// --- rings and slides: items with a label and a value ------------------------------------------

int GetCtrlIndex(int panel, int control, int* index);  // -1 when the list is empty
int SetCtrlIndex(int panel, int control, int index);
int ClearListCtrl(int panel, int control);
int DeleteListItem(int panel, int control, int index, int count);  // count -1: to the end
int GetNumListItems(int panel, int control, int* count);

// index -1 appends.
template <rudu::ui::SetArg T>
int InsertListItem(int panel, int control, int index, const char* label, T value) {
  return rudu::ui::InsertItem(panel, control, index, label, rudu::ui::MakeValue(value));
}
template <rudu::ui::SetArg T>
int ReplaceListItem(int panel, int control, int index, const char* label, T value) {
  return rudu::ui::ReplaceItem(panel, control, index, label, rudu::ui::MakeValue(value));
}
template <rudu::ui::SetArg T>
int GetIndexFromValue(int panel, int control, int* index, T value) {
  if (!index) return UIE_BAD_ARGUMENT;
  int rc = rudu::ui::IndexFromValue(panel, control, rudu::ui::MakeValue(value));
  if (rc < 0) return rc;
  *index = rc;
  return 0;
}
template <rudu::ui::OutArg T>
int GetValueFromIndex(int panel, int control, int index, T* value) {
  rudu::ui::Value v;
  int rc = rudu::ui::ValueFromIndex(panel, control, index, v);
  return rc < 0 ? rc : rudu::ui::Store(v, value);
}
template <std::size_t N>
int GetValueFromIndex(int panel, int control, int index, char (&value)[N]) {
  rudu::ui::Value v;
  int rc = rudu::ui::ValueFromIndex(panel, control, index, v);
  return rc < 0 ? rc : rudu::ui::ToText(v, value, N);
}
int GetLabelFromIndex(int panel, int control, int index, char* label);  // MAX_PATHNAME_LEN room

// --- text boxes --------------------------------------------------------------------------------

int InsertTextBoxLine(int panel, int control, int index, const char* text);  // index -1 appends
int ReplaceTextBoxLine(int panel, int control, int index, const char* text);
int DeleteTextBoxLine(int panel, int control, int index);
int ResetTextBox(int panel, int control, const char* text);  // text may hold several lines
int GetNumTextBoxLines(int panel, int control, int* count);
// Copies line `index` (without its newline) into text, at most size bytes including the NUL.
int GetTextBoxLineText(int panel, int control, int index, char* text, std::size_t size);

// --- tables: rows of text cells under the column headings the resource gives ---------------------
// Each row carries a tag, the program's key for it. The value of a table is the tag of the
// selected row ("" when none; setting a tag selects its row, "" selects none); ATTR_CTRL_INDEX
// is the selected row's index (-1 when none).

int ClearTableRows(int panel, int control);
// Inserts a row before row index (-1 appends) with count cells, one per column from the first;
// a row with fewer cells has the rest empty, one with more is refused (UIE_BAD_ARGUMENT). The
// rows are not sorted again: sort after filling.
int InsertTableRow(int panel, int control, int index, const char* tag, const char* const* cells,
                   int count);
int DeleteTableRow(int panel, int control, int index);
int GetNumTableRows(int panel, int control, int* count);
// Copies a cell's text or a row's tag, at most size bytes including the NUL.
int GetTableCellText(int panel, int control, int row, int column, char* text, std::size_t size);
int GetTableRowTag(int panel, int control, int row, char* tag, std::size_t size);
// The row index of a tag, or UIE_ITEM_NOT_FOUND.
int GetTableRowOfTag(int panel, int control, const char* tag);
// Renames a column heading; copies one, at most size bytes including the NUL.
int SetTableColumnLabel(int panel, int control, int column, const char* label);
int GetTableColumnLabel(int panel, int control, int column, char* label, std::size_t size);
// Sorts the rows by a column (cells that are both numbers compare as numbers, else as text;
// equal cells keep their order), descending when descending is non-zero. The selected row stays
// selected.
int SortTableRows(int panel, int control, int column, int descending);
