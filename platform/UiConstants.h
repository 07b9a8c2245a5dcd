// Constants of the user-interface calls: events, attributes, attribute values, error codes.
#pragma once

// Callback functions are marked CVICALLBACK; it expands to nothing here.
#ifndef CVICALLBACK
#define CVICALLBACK
#endif

// Events passed to control, panel and timer callbacks.
enum {
  EVENT_NONE = 0,
  EVENT_COMMIT = 1,
  EVENT_VAL_CHANGED = 2,
  EVENT_RIGHT_CLICK = 4,
  EVENT_LEFT_DOUBLE_CLICK = 5,  // tables: a row was double-clicked (the row is selected first)
  EVENT_CLOSE = 11,
  EVENT_TIMER_TICK = 20,
  EVENT_DISCARD = 21,
  EVENT_COLUMN_CLICK = 22,  // tables: a heading was clicked and the rows sorted by it
                            // (eventData1 the column, eventData2 1 when descending)
};

// Control, panel and menu-bar attributes.
enum {
  ATTR_DIMMED = 1,
  ATTR_VISIBLE,
  ATTR_CTRL_MODE,
  ATTR_LABEL_TEXT,
  ATTR_PRECISION,
  ATTR_FORMAT,
  ATTR_ENABLED,   // timer controls
  ATTR_INTERVAL,  // timer controls, seconds (double)
  ATTR_ON_COLOR,  // leds
  ATTR_OFF_COLOR,
  ATTR_FRAME_COLOR,  // decorations
  ATTR_TEXT_COLOR,
  ATTR_CTRL_INDEX,  // index of the selected ring item (same as GetCtrlIndex)
  ATTR_MIN_VALUE,
  ATTR_MAX_VALUE,
  ATTR_DATA_TYPE,      // VAL_INTEGER, VAL_DOUBLE, VAL_STRING (read only)
  ATTR_CTRL_KIND,      // one of CTRL_KIND_* (read only)
  ATTR_CALLBACK_DATA,  // void* passed to the control's callback (set with a pointer)
  ATTR_TITLE,          // panels
  ATTR_CHECKED,        // menu items
  ATTR_LEFT,
  ATTR_TOP,
  ATTR_WIDTH,
  ATTR_HEIGHT,
  ATTR_CTRL_VAL,      // backend notifications: the value changed
  ATTR_LIST_ITEMS,    // backend notifications: ring items changed
  ATTR_TEXT_LINES,    // backend notifications: text-box lines changed
  ATTR_PASSWORD_VAL,  // password controls: the typed text
  ATTR_PASSWORD_MAX_LENGTH,
  ATTR_PASSWORD_MASK_CHARACTER,
  ATTR_ACTIVE_CTRL,      // panels: the control that has the focus
  ATTR_TABLE_ROWS,       // backend notifications: table rows changed (also their order)
  ATTR_SORT_COLUMN,      // tables: the column the rows were last sorted by (-1: none; read only)
  ATTR_SORT_DESCENDING,  // tables: 1 when that sort was descending (read only)
};

// Control modes.
enum { VAL_NORMAL = 1, VAL_INDICATOR = 2, VAL_HOT = 3 };

// Number formats.
enum { VAL_DECIMAL_FORMAT = 0, VAL_SCIENTIFIC_FORMAT = 1, VAL_HEX_FORMAT = 2 };

// Data types of control values.
enum { VAL_NO_TYPE = 0, VAL_INTEGER = 1, VAL_DOUBLE = 2, VAL_STRING = 3 };

// Colours, 0xRRGGBB.
enum {
  VAL_BLACK = 0x000000,
  VAL_WHITE = 0xFFFFFF,
  VAL_RED = 0xFF0000,
  VAL_GREEN = 0x00FF00,
  VAL_DK_GREEN = 0x008000,
  VAL_BLUE = 0x0000FF,
  VAL_YELLOW = 0xFFFF00,
  VAL_GRAY = 0x808080,
  VAL_LT_GRAY = 0xCCCCCC,
  VAL_DK_GRAY = 0x404040,
  VAL_DK_RED = 0x800000,
  VAL_ORANGE = 0xFF8000,
};

// Control kinds (ATTR_CTRL_KIND).
enum {
  CTRL_KIND_NUMERIC = 1,
  CTRL_KIND_STRING,
  CTRL_KIND_TEXTBOX,
  CTRL_KIND_TEXTMSG,
  CTRL_KIND_RING,
  CTRL_KIND_SLIDE,
  CTRL_KIND_BINARY,
  CTRL_KIND_CHECKBOX,
  CTRL_KIND_LED,
  CTRL_KIND_COMMAND,
  CTRL_KIND_TIMER,
  CTRL_KIND_DECORATION,
  CTRL_KIND_TABLE,
};

// File popup: button labels and results.
enum { VAL_OK_BUTTON = 0, VAL_SAVE_BUTTON = 1, VAL_SELECT_BUTTON = 2, VAL_LOAD_BUTTON = 3 };
enum { VAL_NO_FILE_SELECTED = 0, VAL_EXISTING_FILE_SELECTED = 1, VAL_NEW_FILE_SELECTED = 2 };
// What the chosen file is for. A file to open must exist. A file to save may be new: a name
// typed without an extension gets the filter's, and replacing an existing file is asked first.
enum { VAL_SELECT_TO_OPEN = 0, VAL_SELECT_TO_SAVE = 1 };

// PrintPanel.
enum { VAL_FULL_PANEL = 0, VAL_VISIBLE_AREA = 1 };
enum { VAL_INTEGRAL_SCALE = 0, VAL_FULL_PAGE = 1 };

// Error codes of the user-interface calls (all negative).
enum {
  UIE_RESOURCE_NOT_FOUND = -1,  // the resource file cannot be found or read
  UIE_RESOURCE_INVALID = -2,    // the resource file is not valid
  UIE_NO_SUCH_RESOURCE = -3,    // no panel or menu bar with that resource number
  UIE_UNKNOWN_CALLBACK = -4,    // a callback named in the resource is not registered
  UIE_BAD_PANEL = -5,           // not a loaded panel handle
  UIE_BAD_CONTROL = -6,         // no such control on the panel
  UIE_BAD_TYPE = -7,            // value or attribute of the wrong type for the control
  UIE_BAD_INDEX = -8,           // list index or text-box line out of range
  UIE_BAD_MENU = -9,            // not a loaded menu bar, or no such menu item
  UIE_BAD_ATTRIBUTE = -10,      // attribute not valid for this control or panel
  UIE_ITEM_NOT_FOUND = -11,     // no ring item with that value
  UIE_BAD_ARGUMENT = -12,       // null pointer or invalid argument
  UIE_NOT_SUPPORTED = -13,      // the active front end cannot do this
  UIE_CANCELLED = -14,          // the user cancelled (the print dialog)
  UIE_PRINT_FAILED = -15,       // the printer did not take the page
};
