// Analog-output calibration: the password panel (daccalpassword) and the calibration panel
// (daccalpanel). With the unit switched to voltage output, the user makes it output a test
// voltage, adjusts the offset or a gain while watching a voltmeter and sends the value; values
// sent this way are in effect until the unit is told otherwise, and only Save makes the unit
// keep them. OK gives the unit back its own output mode.
//
// Every callback acts on EVENT_COMMIT and shows the control's help text on EVENT_RIGHT_CLICK.
// All of it runs on the user-interface thread; each step blocks while its service waits.
#pragma once

#include "platform/UserInterface.h"

// Password panel. OK checks the typed text against the installation's analog-output
// calibration password (a wrong one keeps the panel; returns -1), enters setup mode and
// switches the unit to voltage output; when that fails the main panel's message says so, setup
// mode ends and the calibration panel stays closed.
int CVICALLBACK DACCalPasswordOKCB(int panel, int control, int event, void* callbackData,
                                   int eventData1, int eventData2);
// Cancel (and the panel's close box): hides the password panel.
int CVICALLBACK CancelDACCalPasswordCB(int panel, int control, int event, void* callbackData,
                                       int eventData1, int eventData2);
// The password box: help only.
int CVICALLBACK DACCalPasswordCB(int panel, int control, int event, void* callbackData,
                                 int eventData1, int eventData2);

// Fills the panel from Cell: the address, the three test voltages, the offset (signed) and the
// two gains.
void LoadDACCalPanel(void);

// Set ... Cal Volts: the unit outputs the voltage of the box beside the button.
int CVICALLBACK SetOffsetVoltageCB(int panel, int control, int event, void* callbackData,
                                   int eventData1, int eventData2);
int CVICALLBACK SetPGainVoltageCB(int panel, int control, int event, void* callbackData,
                                  int eventData1, int eventData2);
int CVICALLBACK SetNGainVoltageCB(int panel, int control, int event, void* callbackData,
                                  int eventData1, int eventData2);
// Send ...: the value takes effect in the unit without being kept.
int CVICALLBACK SendOffsetCallback(int panel, int control, int event, void* callbackData,
                                   int eventData1, int eventData2);
int CVICALLBACK SendPGainCallback(int panel, int control, int event, void* callbackData,
                                  int eventData1, int eventData2);
int CVICALLBACK SendNGainCallback(int panel, int control, int event, void* callbackData,
                                  int eventData1, int eventData2);
// Save: offset, positive gain, negative gain in that order, each kept by the unit; stops at the
// first failure.
int CVICALLBACK DACCalSaveCallback(int panel, int control, int event, void* callbackData,
                                   int eventData1, int eventData2);
// OK (and the panel's close box): restores Cell.Setup.AOutMode in the unit, then hides the panel
// and leaves setup mode; when the unit does not take the mode the panel stays open.
int CVICALLBACK DACCalOKCallback(int panel, int control, int event, void* callbackData,
                                 int eventData1, int eventData2);
