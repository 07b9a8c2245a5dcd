// Callbacks of the main panel's menu bar that open panels or start actions.
#pragma once

#include "platform/UserInterface.h"

// File > Save Test: exports the recorded test; unlike the main panel's Save button it leaves
// the relays' run state alone.
void CVICALLBACK MenuSaveTestCallback(int menuBar, int menuItem, void* callbackData, int panel);

// File > Communication Settings: goes off line and, once the program is off line, opens the
// communication settings panel (status 10).
void CVICALLBACK MenuEditCommsSettingsCB(int menuBar, int menuItem, void* callbackData, int panel);

// Maintenance > Board Calibration: shows the board-calibration password panel.
void CVICALLBACK QRTBoardCalibration(int menuBar, int menuItem, void* callbackData, int panel);

// Maintenance > Analog Output Calibration: shows the analog-output calibration password panel.
void CVICALLBACK MenuDacCalCallback(int menuBar, int menuItem, void* callbackData, int panel);

// Morvane > Calibrate Sensor: setup mode, then the calibration options panel; below firmware
// 6.005 its Load button is dimmed, after a popup saying so.
void CVICALLBACK MenuCalSensorCB(int menuBar, int menuItem, void* callbackData, int panel);

// Help > Help: opens the user's guide (a right click on a control gives its own help text).
void CVICALLBACK HelpHelpCallbackCB(int menuBar, int menuItem, void* callbackData, int panel);
