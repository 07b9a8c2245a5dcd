// The walk through the program's menus, one row a panel: how the panel is reached from its menu
// item, its title, one control showing a value from the simulated unit, a control whose right
// click shows its help, and how it is closed. The rows are script lines (docs/scripting.md), played
// by the scripted mode and, in the Qt window, by the Qt walk.
#pragma once

#include <string>
#include <vector>

namespace rudu::test {

struct WalkRow {
  const char* name;   // screenshot name in docs/screenshots/
  const char* open;   // lines from the menu pick to the panel shown
  const char* panel;  // panel constant
  const char* title;
  const char* check;        // a line checking one control
  const char* helpControl;  // right-clicked
  const char* helpLabel;    // first line of the help text; "" for a control without a row
  const char* close;        // lines that close the panel
  bool setupMode;           // the main panel is in setup mode while it is open
  const char* after;        // lines run after it closed (may be "")
};

// The passwords the walk types; the walk sets them for the installation before the start.
inline constexpr const char* kWalkPassword = "walk-pass-7";

const std::vector<WalkRow>& WalkRows();

// The whole walk as a script: the start-up, every row, the help menu and quit.
std::string WalkScript();

// The script lines of one row, in the order they are played, split into steps.
std::vector<std::string> RowSteps(const WalkRow& row);

// Every panel closed by the window's close box: the rows are played twice, closing each panel
// first by its own closing button, then by the close box ("close PANEL"), each time followed by
// the same checks of the mode the program is left in. Without the start-up and quit.
std::vector<std::string> CloseBoxSteps();
// The same as a whole script: the start-up, the steps, quit.
std::string CloseBoxScript();

}  // namespace rudu::test
