// The main panel and the operating modes: the Operation Mode switch (Offline, Connect, Test),
// the dimming of the main panel and the menu bar for each Cell.Status, setup mode while a
// configuration panel is open, the look of the panel for a sensor type, and the number display
// rule every panel uses.
//
// Everything here runs on the user-interface thread.
#pragma once

#include "records/Globals.h"

// Positions of the Operation Mode switch; each carries the operating mode it selects.
enum { MODESWITCH_OFFLINE = 0, MODESWITCH_CONNECT = 2, MODESWITCH_TEST = 4 };

// Results of SetModeSwitch.
enum {
  MODESWITCH_REFUSED = -1,       // a popup said why; nothing changed
  MODESWITCH_UNIT_FAILED = -2,   // the unit did not start, stop or connect as asked
  MODESWITCH_BAD_POSITION = -3,  // not 0, 2 or 4
};

// Moves the program to the mode of switch position 0 (Offline), 2 (Connect) or 4 (Test). Returns
// 0, or a negative MODESWITCH_* code; after a refusal or a failure the switch shows the mode in
// force. UserSwitchingMode is 1 while it runs.
int SetModeSwitch(int position);

// Dimming, control modes and LEDs of the main panel and the menu bar for a Cell.Status value
// -1..10 (10: offline, communication settings editable). Returns 0, or -1 for any other state,
// which changes nothing.
int SetMainPanelAndMenus(int state);

// The main panel's title (the unit and its port while connected, a running test's clock), the
// test time and readings recorded while a test runs, and the unit beside Track, Peak and Valley.
void ShowMainPanelState(void);

// The unit ring, button and display labels of a sensor type (0..5); type 4 (general) and
// unknown types change nothing.
void SetMainPanelUnitMenus(int sensorType);

// Shows a test's values and the unit's state (address, active sensor, unit, relays, LEDs) after
// a sensor change or a restore. prefs is not read.
void LoadMainPanel(UserPrefsRecord* prefs, TestRecord* test, CellRecord* cell);

// Bracket every configuration panel and every configuration read: the first enters setup mode
// (QuorvelOpMode 3, Cell.Status 9) unless off line; the second leaves it once no setup panel is
// visible any more, returning to SetupCellStatus.
void OpeningASetupPanel(void);
void ClosingASetupPanel(void);

// The active sensor's number of digits on the main panel's displays and on the value fields of
// the relay rules, the auto start/stop and the sensor setup's per-cent base; 2 on the relay
// rules' time fields.
void SetPanelDigits(void);

// Peak/Max (Valley/Min) and the test's peak (valley) become the current reading, in the
// user-defined unit when the test unit is 103.
void ResetPeak(void);
void ResetValley(void);
void ResetPeakAndValley(void);

// Shows value in a numeric control: plain decimals while precision + log10(|value|) is at most
// 11, scientific notation beyond.
void DisplayFloatValue(int panel, int control, double value);
