// Control values and attributes.
#include "platform/UiModel.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace rudu::ui {

using namespace detail;

namespace {

// Rings and slides share one model: a list of items, the index of the selected one, and a value
// that copies that item's value.
bool isList(const Control& c) {
  return c.info.kind == CTRL_KIND_RING || c.info.kind == CTRL_KIND_SLIDE;
}

bool isTable(const Control& c) {
  return c.info.kind == CTRL_KIND_TABLE;
}

// Selects a table row (-1: none); the value follows.
int selectRowLocked(Control& c, int row) {
  // The caller holds the state's mutex. A bad row is refused before anything changes, so index and
  // value stay a matching pair; with no row selected the value is an empty string.
  if (row < -1 || row >= static_cast<int>(c.info.rows.size())) return UIE_BAD_INDEX;
  c.info.index = row;
  c.info.value = row < 0 ? std::string() : c.info.rows[static_cast<std::size_t>(row)].tag;
  return 0;
}

// Gives the first row with the tag. The failure code is UIE_ITEM_NOT_FOUND (-11), which cannot be
// mistaken for -1, the index that means no selection.
int rowOfTag(const Control& c, const std::string& tag) {
  for (std::size_t i = 0; i < c.info.rows.size(); ++i)
    if (c.info.rows[i].tag == tag) return static_cast<int>(i);
  return UIE_ITEM_NOT_FOUND;
}

// The time of a timer's next tick. The cast turns fractional seconds, such as 0.25, into the
// clock's own whole ticks.
Clock::time_point tickAfter(double seconds) {
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Sets a value under the lock; *changed tells whether anything changed.
int setValueLocked(Control& c, const Value& value, bool* changed) {
  // The kinds differ in what a value means: a text box appends it, a table and a list use it to
  // pick an entry, a password box stores it apart from the visible value, and the rest simply take
  // it. Branches that know their own test for a change return early; the others fall through to
  // the comparison with before at the end.
  ControlInfo& info = c.info;
  Value before = info.value;
  if (info.kind == CTRL_KIND_TEXTBOX) {
    auto* text = std::get_if<std::string>(&value);
    if (!text) return UIE_BAD_TYPE;
    appendText(c, *text);
    info.value = joinedLines(c);
  } else if (isTable(c)) {
    // A tag selects its row ("" none); the user's pick comes as a row index.
    int row = -1;
    // A string is looked up as a tag and anything else must convert to an int. An unknown tag is
    // returned as an error here, so the old selection stays; an index out of range is refused by
    // selectRowLocked.
    if (auto* tag = std::get_if<std::string>(&value)) {
      row = tag->empty() ? -1 : rowOfTag(c, *tag);
      if (row == UIE_ITEM_NOT_FOUND) return row;
    } else if (ToInt(value, &row) < 0) {
      return UIE_BAD_TYPE;
    }
    // The change is judged by the index, not the tag, so moving between two rows with the same tag
    // still counts.
    const int was = info.index;
    if (int rc = selectRowLocked(c, row); rc < 0) return rc;
    *changed = was != info.index;
    return 0;
  } else if (info.password) {
    auto* text = std::get_if<std::string>(&value);
    if (!text) return UIE_BAD_TYPE;
    // Only what the box takes is copied: a shortened copy would keep the rest in its buffer.
    const std::size_t taken = info.maxLength > 0
                                  ? std::min(text->size(), static_cast<std::size_t>(info.maxLength))
                                  : text->size();
    std::string typed(*text, 0, taken);
    *changed = typed != c.passwordText;
    // The old text is wiped before the swap hands its buffer to typed, and typed is wiped again
    // before it is freed. The comparison has to come first, while the old text is still there.
    wipe(c.passwordText);
    c.passwordText.swap(typed);
    wipe(typed);
    // The visible value is made from the mask character, so GetValue and the backend see this and
    // not the typed text.
    info.value = mask(c.passwordText, c.maskChar);
    return 0;
  } else if (isList(c)) {
    Value v;
    // The value is first brought to the control's type so that it can be compared with the items.
    // With duplicates the first match is selected, and an unknown value leaves the selection as it
    // was.
    if (coerce(c, value, v) < 0) return UIE_BAD_TYPE;
    int found = -1;
    for (std::size_t i = 0; i < info.items.size(); ++i)
      if (sameValue(info.items[i].value, v)) {
        found = static_cast<int>(i);
        break;
      }
    if (found < 0) return UIE_ITEM_NOT_FOUND;
    *changed = found != info.index;
    info.index = found;
    info.value = info.items[found].value;
    return 0;
  } else {
    Value v;
    if (coerce(c, value, v) < 0) return UIE_BAD_TYPE;
    bool twoState = info.kind == CTRL_KIND_BINARY || info.kind == CTRL_KIND_CHECKBOX ||
                    info.kind == CTRL_KIND_LED;
    if (twoState && std::holds_alternative<int>(v))
      v = std::get<int>(v) != 0 ? 1 : 0;  // on or off, whatever non-zero came
    info.value = v;
  }
  *changed = !(before == info.value);
  return 0;
}

// The caller holds the mutex. For a table -1 clears the selection; a ring or slide refuses it, so
// once an item is selected this call cannot take the selection away.
int selectIndexLocked(Control& c, int index) {
  if (isTable(c)) return selectRowLocked(c, index);
  if (!isList(c)) return UIE_BAD_ATTRIBUTE;
  if (index < 0 || index >= static_cast<int>(c.info.items.size())) return UIE_BAD_INDEX;
  c.info.index = index;
  c.info.value = c.info.items[index].value;
  return 0;
}

}  // namespace

// The backend is told only when the value really changed, and only after the lock's block has
// ended, so it can read the control back through calls that take the mutex themselves.
int SetValue(int panel, int control, const Value& value) {
  State& s = state();
  bool changed = false;
  {
    std::lock_guard lock(s.mutex);
    int error = 0;
    Control* c = findControl(s, panel, control, &error);
    if (!c) return error;
    int rc = setValueLocked(*c, value, &changed);
    if (rc < 0) return rc;
  }
  if (changed) notifyControl(panel, control, ATTR_CTRL_VAL);
  return 0;
}

int GetValue(int panel, int control, Value& value) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  int error = 0;
  Control* c = findControl(s, panel, control, &error);
  if (!c) return error;
  // Controls without a data type have no value to read. A list with nothing selected is an error
  // too, while a table with no selected row gives its empty string.
  if (c->info.dataType == VAL_NO_TYPE) return UIE_BAD_TYPE;
  if (isList(*c) && c->info.index < 0) return UIE_BAD_INDEX;
  value = c->info.value;
  return 0;
}

// Works in two passes under the lock: the first checks that the value converts to what the
// attribute needs, the second checks the control's kind and the range, then stores. Each refusal
// returns before the store, so a failed call leaves the control as it was and sends no
// notification.
int SetCtrlAttr(int panel, int control, int attribute, const Value& value) {
  if (attribute == ATTR_CTRL_VAL) return SetValue(panel, control, value);
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    int error = 0;
    Control* c = findControl(s, panel, control, &error);
    if (!c) return error;
    ControlInfo& info = c->info;
    int i = 0;
    double d = 0;
    bool isInt = ToInt(value, &i) == 0;
    bool isNumber = NumberFromValue(value, &d) == 0;
    // i and d keep their 0 when the conversion fails, so the attributes that use them must be
    // listed here; otherwise a string given for a width would be stored as 0. Labels and callback
    // data check their own type below.
    switch (attribute) {
      case ATTR_DIMMED:
      case ATTR_VISIBLE:
      case ATTR_PRECISION:
      case ATTR_FORMAT:
      case ATTR_CTRL_MODE:
      case ATTR_ENABLED:
      case ATTR_ON_COLOR:
      case ATTR_OFF_COLOR:
      case ATTR_FRAME_COLOR:
      case ATTR_TEXT_COLOR:
      case ATTR_LEFT:
      case ATTR_TOP:
      case ATTR_WIDTH:
      case ATTR_HEIGHT:
      case ATTR_CTRL_INDEX:
        if (!isInt) return UIE_BAD_TYPE;
        break;
      case ATTR_INTERVAL:
      case ATTR_MIN_VALUE:
      case ATTR_MAX_VALUE:
        if (!isNumber) return UIE_BAD_TYPE;
        break;
      default:
        break;
    }
    switch (attribute) {
      case ATTR_DIMMED:
        info.dimmed = i != 0;
        break;
      case ATTR_VISIBLE:
        if (info.kind == CTRL_KIND_TIMER) return UIE_BAD_ATTRIBUTE;
        info.visible = i != 0;
        break;
      case ATTR_CTRL_MODE:
        if (i != VAL_NORMAL && i != VAL_INDICATOR && i != VAL_HOT) return UIE_BAD_ARGUMENT;
        info.mode = i;
        break;
      case ATTR_LABEL_TEXT:
        if (!std::holds_alternative<std::string>(value)) return UIE_BAD_TYPE;
        info.label = std::get<std::string>(value);
        break;
      case ATTR_PRECISION:
        if (i < 0 || i > 15) return UIE_BAD_ARGUMENT;
        info.precision = i;
        break;
      case ATTR_FORMAT:
        if (i != VAL_DECIMAL_FORMAT && i != VAL_SCIENTIFIC_FORMAT && i != VAL_HEX_FORMAT)
          return UIE_BAD_ARGUMENT;
        info.format = i;
        break;
      case ATTR_ENABLED:
        if (info.kind != CTRL_KIND_TIMER) return UIE_BAD_ATTRIBUTE;
        // Only switching from off to on starts a new period. Enabling a timer that already runs
        // leaves its next tick where it was, so repeated calls cannot hold it back.
        if (i && !info.timerEnabled) c->nextTick = tickAfter(info.interval);
        info.timerEnabled = i != 0;
        break;
      case ATTR_INTERVAL:
        if (info.kind != CTRL_KIND_TIMER) return UIE_BAD_ATTRIBUTE;
        // Written as a negation so that NaN is refused along with zero and negative intervals.
        if (!(d > 0)) return UIE_BAD_ARGUMENT;
        info.interval = d;
        // The new period counts from now: a timer changed to 2 seconds ticks 2 seconds after this
        // call, however much of the old interval had passed.
        c->nextTick = tickAfter(d);
        break;
      case ATTR_ON_COLOR:
      // Leds and decorations share one colour field, so these two attributes set and read the same
      // value.
      case ATTR_FRAME_COLOR:
        info.color = i;
        break;
      case ATTR_OFF_COLOR:
        info.offColor = i;
        break;
      case ATTR_TEXT_COLOR:
        info.textColor = i;
        break;
      case ATTR_LEFT:
        info.left = i;
        break;
      case ATTR_TOP:
        info.top = i;
        break;
      case ATTR_WIDTH:
        info.width = i;
        break;
      case ATTR_HEIGHT:
        info.height = i;
        break;
      case ATTR_CTRL_INDEX: {
        int rc = selectIndexLocked(*c, i);
        if (rc < 0) return rc;
        // Selecting by index also changes the value, so the backend is told of a value change,
        // just as SetValue does.
        attribute = ATTR_CTRL_VAL;
        break;
      }
      case ATTR_MIN_VALUE:
      case ATTR_MAX_VALUE:
        if (info.kind != CTRL_KIND_NUMERIC) return UIE_BAD_ATTRIBUTE;
        // The first limit that is set creates the range with the other side practically open.
        // Setting only a minimum of 0 gives 0 to 1e300; a later maximum replaces the 1e300 and
        // keeps the 0.
        if (!info.hasRange) {
          info.hasRange = true;
          info.min = -1e300;
          info.max = 1e300;
        }
        (attribute == ATTR_MIN_VALUE ? info.min : info.max) = d;
        break;
      case ATTR_CALLBACK_DATA:
        // Callback data means nothing to the display, so this returns without notifying the
        // backend.
        if (Store(value, &c->callbackData) < 0) return UIE_BAD_TYPE;
        return 0;
      default:
        return UIE_BAD_ATTRIBUTE;
    }
  }
  // Outside the lock, like the notification in SetValue, but sent even when the attribute already
  // had this value.
  notifyControl(panel, control, attribute);
  // A timer switched on or re-timed may be due before the loop would next wake up.
  if (attribute == ATTR_ENABLED || attribute == ATTR_INTERVAL) backend()->wake();
  return 0;
}

// Reads under the lock and leaves value untouched on an error. It also answers attributes that
// SetCtrlAttr refuses, such as the kind, the data type and a table's sort state.
int GetCtrlAttr(int panel, int control, int attribute, Value& value) {
  if (attribute == ATTR_CTRL_VAL) return GetValue(panel, control, value);
  State& s = state();
  std::lock_guard lock(s.mutex);
  int error = 0;
  Control* c = findControl(s, panel, control, &error);
  if (!c) return error;
  const ControlInfo& info = c->info;
  switch (attribute) {
    case ATTR_DIMMED:
      value = info.dimmed ? 1 : 0;
      break;
    case ATTR_VISIBLE:
      value = info.visible ? 1 : 0;
      break;
    case ATTR_CTRL_MODE:
      value = info.mode;
      break;
    case ATTR_LABEL_TEXT:
      value = info.label;
      break;
    case ATTR_PRECISION:
      value = info.precision;
      break;
    case ATTR_FORMAT:
      value = info.format;
      break;
    case ATTR_ENABLED:
      if (info.kind != CTRL_KIND_TIMER) return UIE_BAD_ATTRIBUTE;
      value = info.timerEnabled ? 1 : 0;
      break;
    case ATTR_INTERVAL:
      if (info.kind != CTRL_KIND_TIMER) return UIE_BAD_ATTRIBUTE;
      value = info.interval;
      break;
    case ATTR_ON_COLOR:
    case ATTR_FRAME_COLOR:
      value = info.color;
      break;
    case ATTR_OFF_COLOR:
      value = info.offColor;
      break;
    case ATTR_TEXT_COLOR:
      value = info.textColor;
      break;
    case ATTR_LEFT:
      value = info.left;
      break;
    case ATTR_TOP:
      value = info.top;
      break;
    case ATTR_WIDTH:
      value = info.width;
      break;
    case ATTR_HEIGHT:
      value = info.height;
      break;
    case ATTR_CTRL_INDEX:
      if (!isList(*c) && !isTable(*c)) return UIE_BAD_ATTRIBUTE;
      value = info.index;
      break;
    case ATTR_SORT_COLUMN:
    case ATTR_SORT_DESCENDING:
      if (!isTable(*c)) return UIE_BAD_ATTRIBUTE;
      value = attribute == ATTR_SORT_COLUMN ? info.sortColumn : (info.sortDescending ? 1 : 0);
      break;
    case ATTR_MIN_VALUE:
    case ATTR_MAX_VALUE:
      // There are no limits to report until the control has a range, which setting either limit
      // creates.
      if (!info.hasRange) return UIE_BAD_ATTRIBUTE;
      value = attribute == ATTR_MIN_VALUE ? info.min : info.max;
      break;
    case ATTR_DATA_TYPE:
      value = info.dataType;
      break;
    case ATTR_CTRL_KIND:
      value = info.kind;
      break;
    case ATTR_CALLBACK_DATA:
      value = c->callbackData;
      break;
    default:
      return UIE_BAD_ATTRIBUTE;
  }
  return 0;
}

// --- rings and slides
// ------------------------------------------------------------------------------

namespace {

// Runs f on a ring or slide (see withControl).
template <class F>
int withList(int panel, int control, int attribute, F&& f) {
  // The check gives 0 for a fitting control and an error code for others, so f can rely on having
  // a list.
  auto wrong = [](const Control& c) { return isList(c) ? 0 : UIE_BAD_ATTRIBUTE; };
  return withControl(panel, control, attribute, wrong, f);
}

// Runs f on a text box; when notify, its joined text is brought up to date and the backend told.
template <class F>
int withTextBox(int panel, int control, bool notify, F&& f) {
  auto wrong = [](const Control& c) {
    return c.info.kind == CTRL_KIND_TEXTBOX ? 0 : UIE_BAD_ATTRIBUTE;
  };
  // The attribute 0 stands for no notification, as in the calls that only read.
  return withControl(panel, control, notify ? ATTR_TEXT_LINES : 0, wrong, [&](Control& c) -> int {
    int rc = f(c);
    // The value of a text box is its lines joined, so each edit must rebuild it or GetValue would
    // return the old text. An edit that failed changed no line and is skipped.
    if (rc >= 0 && notify) c.info.value = joinedLines(c);
    return rc;
  });
}

}  // namespace

int InsertItem(int panel, int control, int index, const char* label, const Value& value) {
  return withList(panel, control, ATTR_LIST_ITEMS, [&](Control& c) -> int {
    auto& items = c.info.items;
    // An index of -1 appends, as does an index equal to the number of items. The value is
    // converted before the insertion, so a wrong type leaves the list alone.
    if (index < -1 || index > static_cast<int>(items.size())) return UIE_BAD_INDEX;
    Value v;
    if (coerce(c, value, v) < 0) return UIE_BAD_TYPE;
    std::size_t at = index < 0 ? items.size() : static_cast<std::size_t>(index);
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), ItemInfo{label ? label : "", v});
    // The first item put into a list without a selection selects index 0. Otherwise the selection
    // stays with its item: with index 2 selected, an insertion at 1 or at 2 moves it to 3, and one
    // at 3 leaves it.
    if (c.info.index < 0)
      c.info.index = 0;
    else if (static_cast<int>(at) <= c.info.index && items.size() > 1)
      ++c.info.index;
    c.info.value = items[c.info.index].value;
    return 0;
  });
}

int ReplaceItem(int panel, int control, int index, const char* label, const Value& value) {
  return withList(panel, control, ATTR_LIST_ITEMS, [&](Control& c) -> int {
    auto& items = c.info.items;
    if (index < 0 || index >= static_cast<int>(items.size())) return UIE_BAD_INDEX;
    Value v;
    if (coerce(c, value, v) < 0) return UIE_BAD_TYPE;
    items[index] = ItemInfo{label ? label : "", v};
    // Read again from the selected item, since that may be the one just replaced; the selected
    // index itself does not move.
    c.info.value = items[c.info.index].value;
    return 0;
  });
}

// The index travels through found, and the callback itself returns just 0 or an error. With equal
// values the first item wins, the same one that SetValue would select.
int IndexFromValue(int panel, int control, const Value& value) {
  int found = UIE_ITEM_NOT_FOUND;
  int rc = withList(panel, control, 0, [&](Control& c) -> int {
    Value v;
    if (coerce(c, value, v) < 0) return UIE_BAD_TYPE;
    for (std::size_t i = 0; i < c.info.items.size(); ++i)
      if (sameValue(c.info.items[i].value, v)) {
        found = static_cast<int>(i);
        return 0;
      }
    return UIE_ITEM_NOT_FOUND;
  });
  return rc < 0 ? rc : found;
}

// Reads any item, not just the selected one, and does not move the selection.
int ValueFromIndex(int panel, int control, int index, Value& value) {
  return withList(panel, control, 0, [&](Control& c) -> int {
    if (index < 0 || index >= static_cast<int>(c.info.items.size())) return UIE_BAD_INDEX;
    value = c.info.items[index].value;
    return 0;
  });
}

}  // namespace rudu::ui

using namespace rudu::ui;
using namespace rudu::ui::detail;

// Puts back the value the control started with, by the rules of its kind. Other attributes, such
// as the range or the colours, are left alone, and the backend is told even if the value was
// already the initial one.
int DefaultCtrl(int panel, int control) {
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    int error = 0;
    Control* c = findControl(s, panel, control, &error);
    if (!c) return error;
    if (c->info.kind == CTRL_KIND_TEXTBOX) {
      // appendText adds to what is there, so the old lines and the open-line flag must go first.
      // The initial value of a text box has to hold a string, or std::get throws.
      c->info.lines.clear();
      c->lastLineOpen = false;
      appendText(*c, std::get<std::string>(c->initial));
      c->info.value = joinedLines(*c);
    } else if (isTable(*c)) {
      selectRowLocked(*c, -1);
    } else if (c->info.password) {
      // A password box goes back to empty, not to an initial text; the old text is wiped before
      // clear() because clear() alone leaves the characters in the buffer.
      wipe(c->passwordText);
      c->passwordText.clear();
      c->info.value = std::string();
    } else if (isList(*c)) {
      // Selects the first item equal to the initial value. If that item is no longer in the list
      // the first item is taken, and an empty list ends with index -1 and an empty Value.
      c->info.index = -1;
      for (std::size_t i = 0; i < c->info.items.size(); ++i)
        if (sameValue(c->info.items[i].value, c->initial)) {
          c->info.index = static_cast<int>(i);
          break;
        }
      if (c->info.index < 0 && !c->info.items.empty()) c->info.index = 0;
      c->info.value = c->info.index < 0 ? Value() : c->info.items[c->info.index].value;
    } else {
      c->info.value = c->initial;
    }
  }
  notifyControl(panel, control, ATTR_CTRL_VAL);
  return 0;
}

int GetCtrlIndex(int panel, int control, int* index) {
  if (!index) return UIE_BAD_ARGUMENT;
  return withList(panel, control, 0, [&](Control& c) -> int {
    *index = c.info.index;
    return 0;
  });
}

// Reported as a value change, because the value follows the selected item. The range is checked in
// selectIndexLocked, and the backend is told under the same attribute as for SetValue.
int SetCtrlIndex(int panel, int control, int index) {
  return withList(panel, control, ATTR_CTRL_VAL,
                  [&](Control& c) -> int { return selectIndexLocked(c, index); });
}

// The index and value are reset along with the items, so neither refers to an item that is gone.
int ClearListCtrl(int panel, int control) {
  return withList(panel, control, ATTR_LIST_ITEMS, [](Control& c) -> int {
    c.info.items.clear();
    c.info.index = -1;
    c.info.value = Value();
    return 0;
  });
}

int DeleteListItem(int panel, int control, int index, int count) {
  return withList(panel, control, ATTR_LIST_ITEMS, [&](Control& c) -> int {
    auto& items = c.info.items;
    int size = static_cast<int>(items.size());
    if (index < 0 || index >= size) return UIE_BAD_INDEX;
    // A negative count deletes through to the end, and a count that is too large is cut to what is
    // there. With 5 items and index 3, both -1 and 9 delete 2.
    int n = count < 0 ? size - index : std::min(count, size - index);
    items.erase(items.begin() + index, items.begin() + index + n);
    // Keeps the selection on its item where that survives. With 5 items, deleting 2 from index 1
    // moves a selected 4 to 2; a selected 2 was itself deleted, so the item now at 1 is taken. If
    // the deletion reached the end, the new last item is taken, or -1 when none remain.
    if (c.info.index >= index + n)
      c.info.index -= n;
    else if (c.info.index >= index)
      c.info.index = items.empty() ? -1 : std::min(index, static_cast<int>(items.size()) - 1);
    c.info.value = c.info.index < 0 ? Value() : items[c.info.index].value;
    return 0;
  });
}

int GetNumListItems(int panel, int control, int* count) {
  if (!count) return UIE_BAD_ARGUMENT;
  return withList(panel, control, 0, [&](Control& c) -> int {
    *count = static_cast<int>(c.info.items.size());
    return 0;
  });
}

// There is no size argument, so label must have room for MAX_PATHNAME_LEN characters, the size
// given to ToText.
int GetLabelFromIndex(int panel, int control, int index, char* label) {
  if (!label) return UIE_BAD_ARGUMENT;
  return withList(panel, control, 0, [&](Control& c) -> int {
    if (index < 0 || index >= static_cast<int>(c.info.items.size())) return UIE_BAD_INDEX;
    return ToText(Value(c.info.items[index].label), label, MAX_PATHNAME_LEN);
  });
}

// --- text boxes --------------------------------------------------------------------------------

int InsertTextBoxLine(int panel, int control, int index, const char* text) {
  return withTextBox(panel, control, true, [&](Control& c) -> int {
    auto& lines = c.info.lines;
    if (index < -1 || index > static_cast<int>(lines.size())) return UIE_BAD_INDEX;
    // A line put at the end, by -1 or by the line count, becomes the last line and is marked
    // closed. An insertion further up does not touch the flag, which concerns the last line only.
    if (index < 0 || index == static_cast<int>(lines.size())) {
      lines.push_back(text ? text : "");
      c.lastLineOpen = false;
    } else {
      lines.insert(lines.begin() + index, text ? text : "");
    }
    return 0;
  });
}

// Only the text is exchanged; if this is the last line it keeps its open or closed state.
int ReplaceTextBoxLine(int panel, int control, int index, const char* text) {
  return withTextBox(panel, control, true, [&](Control& c) -> int {
    if (index < 0 || index >= static_cast<int>(c.info.lines.size())) return UIE_BAD_INDEX;
    c.info.lines[index] = text ? text : "";
    return 0;
  });
}

int DeleteTextBoxLine(int panel, int control, int index) {
  return withTextBox(panel, control, true, [&](Control& c) -> int {
    auto& lines = c.info.lines;
    if (index < 0 || index >= static_cast<int>(lines.size())) return UIE_BAD_INDEX;
    lines.erase(lines.begin() + index);
    // After the erase, index equals the new size only if the last line was the one removed:
    // deleting index 2 of 3 lines leaves 2. The flag described that line, so it is cleared.
    if (index == static_cast<int>(lines.size())) c.lastLineOpen = false;
    return 0;
  });
}

// Replaces the whole text, where SetValue on a text box adds to it. Null gives the same result as
// an empty text.
int ResetTextBox(int panel, int control, const char* text) {
  return withTextBox(panel, control, true, [&](Control& c) -> int {
    c.info.lines.clear();
    c.lastLineOpen = false;
    appendText(c, text ? text : "");
    return 0;
  });
}

int GetNumTextBoxLines(int panel, int control, int* count) {
  if (!count) return UIE_BAD_ARGUMENT;
  return withTextBox(panel, control, false, [&](Control& c) -> int {
    *count = static_cast<int>(c.info.lines.size());
    return 0;
  });
}

int GetTextBoxLineText(int panel, int control, int index, char* text, std::size_t size) {
  return withTextBox(panel, control, false, [&](Control& c) -> int {
    if (index < 0 || index >= static_cast<int>(c.info.lines.size())) return UIE_BAD_INDEX;
    // Reads a single line into the caller's buffer of the given size; no joined text is rebuilt,
    // because nothing changes.
    return ToText(Value(c.info.lines[index]), text, size);
  });
}

// --- tables --------------------------------------------------------------------------------------

namespace rudu::ui::detail {

namespace {

// A cell as a number when the whole of it is one.
bool numberOf(const std::string& text, double* out) {
  if (text.empty()) return false;
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
  // otherwise reject a good number.
  errno = 0;
  *out = std::strtod(begin, &end);
  // The conversion must have used up the whole text, so "12.5" counts as a number and "12.5 V"
  // does not.
  return end == begin + text.size() && errno != ERANGE;
}

bool cellLess(const std::string& a, const std::string& b) {
  double x = 0, y = 0;
  // Two numeric cells compare by size, which puts 9 before 10; as text, 10 would come first.
  if (numberOf(a, &x) && numberOf(b, &y)) return x < y;
  return a < b;
}

}  // namespace

// Sorts the rows in place and keeps the same row selected. The caller holds the mutex. Since the
// selected row keeps its tag, only the index has to be found again and the value stays right.
int sortTableLocked(Control& c, int column, bool descending) {
  if (c.info.kind != CTRL_KIND_TABLE) return UIE_BAD_ATTRIBUTE;
  if (column < 0 || column >= static_cast<int>(c.info.columns.size())) return UIE_BAD_INDEX;
  auto& rows = c.info.rows;
  const std::size_t col = static_cast<std::size_t>(column);
  auto cell = [col](const TableRow& r) -> const std::string& {
    // Stands in for a missing cell in a row shorter than the column list. It is static because the
    // lambda returns a reference, which must outlive the call.
    static const std::string empty;
    return col < r.cells.size() ? r.cells[col] : empty;
  };
  // The tag is copied before the sort, because the index says nothing about the row once the rows
  // have moved.
  std::string selected = c.info.index >= 0 ? rows[static_cast<std::size_t>(c.info.index)].tag : "";
  const bool hadSelection = c.info.index >= 0;
  // A stable sort keeps rows with equal cells in their previous order, so sorting by one column
  // and then another orders by the second and, within it, by the first. Descending swaps the
  // operands instead of reversing the result, which keeps this true in both directions.
  std::stable_sort(rows.begin(), rows.end(), [&](const TableRow& a, const TableRow& b) {
    return descending ? cellLess(cell(b), cell(a)) : cellLess(cell(a), cell(b));
  });
  // Recorded for ATTR_SORT_COLUMN and ATTR_SORT_DESCENDING; inserting or deleting rows later does
  // not change them.
  c.info.sortColumn = column;
  c.info.sortDescending = descending;
  if (hadSelection) {
    // Tags are the program's keys; with two rows of one tag the first is taken.
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].tag == selected) {
        c.info.index = static_cast<int>(i);
        break;
      }
  }
  return 0;
}

}  // namespace rudu::ui::detail

namespace {

template <class F>
int withTable(int panel, int control, int attribute, F&& f) {
  // The table counterpart of withList: other kinds of control are refused before f runs.
  auto wrong = [](const Control& c) { return isTable(c) ? 0 : UIE_BAD_ATTRIBUTE; };
  return withControl(panel, control, attribute, wrong, f);
}

}  // namespace

int ClearTableRows(int panel, int control) {
  return withTable(panel, control, ATTR_TABLE_ROWS, [](Control& c) -> int {
    c.info.rows.clear();
    // Dropping the selection also empties the value, which would otherwise still name the tag of a
    // removed row.
    return selectRowLocked(c, -1);
  });
}

int InsertTableRow(int panel, int control, int index, const char* tag, const char* const* cells,
                   int count) {
  return withTable(panel, control, ATTR_TABLE_ROWS, [&](Control& c) -> int {
    auto& rows = c.info.rows;
    if (index < -1 || index > static_cast<int>(rows.size())) return UIE_BAD_INDEX;
    // Fewer cells than columns are allowed, more are not, and cells may be null only when count is
    // 0.
    if (count < 0 || count > static_cast<int>(c.info.columns.size()) || (count > 0 && !cells))
      return UIE_BAD_ARGUMENT;
    // The row gets one cell per column from the start, so columns beyond count hold empty strings.
    // With 4 columns and a count of 2, the last two are empty.
    TableRow row{tag ? tag : "", std::vector<std::string>(c.info.columns.size())};
    for (int i = 0; i < count; ++i)
      row.cells[static_cast<std::size_t>(i)] = cells[i] ? cells[i] : "";
    // The row goes exactly where index says, at the end for -1; it is not sorted into place.
    const int at = index < 0 ? static_cast<int>(rows.size()) : index;
    rows.insert(rows.begin() + at, std::move(row));
    // The selection stays on its row: with row 2 selected, an insertion at 2 or above it moves the
    // index to 3. With no selection the index is -1, below any position, and stays so.
    if (c.info.index >= at) ++c.info.index;
    return 0;
  });
}

int DeleteTableRow(int panel, int control, int index) {
  return withTable(panel, control, ATTR_TABLE_ROWS, [&](Control& c) -> int {
    auto& rows = c.info.rows;
    if (index < 0 || index >= static_cast<int>(rows.size())) return UIE_BAD_INDEX;
    rows.erase(rows.begin() + index);
    // Deleting the selected row leaves nothing selected, unlike a list, where a neighbouring item
    // takes over. A selected row further down only moves up by one, and its tag is still the
    // value.
    if (c.info.index == index) return selectRowLocked(c, -1);
    if (c.info.index > index) --c.info.index;
    return 0;
  });
}

int GetNumTableRows(int panel, int control, int* count) {
  if (!count) return UIE_BAD_ARGUMENT;
  return withTable(panel, control, 0, [&](Control& c) -> int {
    *count = static_cast<int>(c.info.rows.size());
    return 0;
  });
}

int GetTableCellText(int panel, int control, int row, int column, char* text, std::size_t size) {
  return withTable(panel, control, 0, [&](Control& c) -> int {
    if (row < 0 || row >= static_cast<int>(c.info.rows.size())) return UIE_BAD_INDEX;
    // The column is checked against the row's own cells, not the column list, since a row may hold
    // fewer.
    const auto& cells = c.info.rows[static_cast<std::size_t>(row)].cells;
    if (column < 0 || column >= static_cast<int>(cells.size())) return UIE_BAD_INDEX;
    return ToText(Value(cells[static_cast<std::size_t>(column)]), text, size);
  });
}

int GetTableRowTag(int panel, int control, int row, char* tag, std::size_t size) {
  return withTable(panel, control, 0, [&](Control& c) -> int {
    if (row < 0 || row >= static_cast<int>(c.info.rows.size())) return UIE_BAD_INDEX;
    return ToText(Value(c.info.rows[static_cast<std::size_t>(row)].tag), tag, size);
  });
}

// Null is looked up as an empty tag. An empty tag here searches for a row that has one, whereas in
// SetValue it clears the selection.
int GetTableRowOfTag(int panel, int control, const char* tag) {
  int found = UIE_ITEM_NOT_FOUND;
  int rc = withTable(panel, control, 0, [&](Control& c) -> int {
    found = rowOfTag(c, tag ? tag : "");
    return found;
  });
  // A negative rc covers a wrong control as well as a tag that no row has.
  return rc < 0 ? rc : found;
}

int SetTableColumnLabel(int panel, int control, int column, const char* label) {
  // A changed heading is announced as a change of the table's rows.
  return withTable(panel, control, ATTR_TABLE_ROWS, [&](Control& c) -> int {
    if (column < 0 || column >= static_cast<int>(c.info.columns.size())) return UIE_BAD_INDEX;
    c.info.columns[static_cast<std::size_t>(column)] = label ? label : "";
    return 0;
  });
}

int GetTableColumnLabel(int panel, int control, int column, char* label, std::size_t size) {
  return withTable(panel, control, 0, [&](Control& c) -> int {
    if (column < 0 || column >= static_cast<int>(c.info.columns.size())) return UIE_BAD_INDEX;
    return ToText(Value(c.info.columns[static_cast<std::size_t>(column)]), label, size);
  });
}

// Any non-zero descending counts as true. A column out of range is refused by sortTableLocked
// before a row moves.
int SortTableRows(int panel, int control, int column, int descending) {
  return withTable(panel, control, ATTR_TABLE_ROWS,
                   [&](Control& c) -> int { return sortTableLocked(c, column, descending != 0); });
}
