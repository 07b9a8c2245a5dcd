// Board calibration: the password panel (bcalpassword) and the board-calibration panel
// (boardcal). The unit is put into board-calibration mode, zeroes its converter at the chosen
// analog gain and sample rate (offset step), then sets its gain from a full-scale input in mV/V
// (gain step). Once started the calibration cannot be abandoned: the panel refuses to close
// until the gain step has succeeded (BoardCalibrating is 1 in between).
//
// Every callback acts on EVENT_COMMIT and shows the control's help text on EVENT_RIGHT_CLICK.
// All of it runs on the user-interface thread; each step blocks while its service waits.
#pragma once

#include "platform/UserInterface.h"

// Password panel. OK checks the typed text against the installation's board-calibration
// password; when it matches, enters setup mode and opens the board-calibration panel filled
// from Cell. A wrong password keeps the panel and the typed text; returns -1 then.
int CVICALLBACK BoardCalPasswordCB(int panel, int control, int event, void* callbackData,
                                   int eventData1, int eventData2);
// Cancel (and the panel's close box): hides the password panel.
int CVICALLBACK CancelBCalPasswordCB(int panel, int control, int event, void* callbackData,
                                     int eventData1, int eventData2);
// The password box: help only.
int CVICALLBACK BCalPasswordCallback(int panel, int control, int event, void* callbackData,
                                     int eventData1, int eventData2);

// Shows Cell.Address, Cell.AnalogGain, Cell.UnitSampleRate and Cell.FullScaleMVV.
void LoadBoardCalPanel(void);
// The panel's initial state: only Start Board Cal and Close enabled, Full mV/V 0.0.
void ResetBoardCalPanel(void);

// Start Board Cal: board-calibration mode; enables the offset step.
int CVICALLBACK StartBoardCalCB(int panel, int control, int event, void* callbackData,
                                int eventData1, int eventData2);
// Execute Board Offset: analog gain, sample rate and the offset step; enables the gain step.
int CVICALLBACK BoardExecuteOffsetCB(int panel, int control, int event, void* callbackData,
                                     int eventData1, int eventData2);
// Execute Board Gain: the gain step with the Full mV/V value; completes the calibration.
int CVICALLBACK BoardExecuteGainCB(int panel, int control, int event, void* callbackData,
                                   int eventData1, int eventData2);
// Close (and the panel's close box): refused with a popup (returns -1) while a calibration is
// under way; otherwise hides and resets the panel and leaves setup mode.
int CVICALLBACK BoardCalOKCallback(int panel, int control, int event, void* callbackData,
                                   int eventData1, int eventData2);

// Help only.
int CVICALLBACK FullMVVCallback(int panel, int control, int event, void* callbackData,
                                int eventData1, int eventData2);
int CVICALLBACK BoardCalAddressCB(int panel, int control, int event, void* callbackData,
                                  int eventData1, int eventData2);
int CVICALLBACK BoardCalAnalogGainCB(int panel, int control, int event, void* callbackData,
                                     int eventData1, int eventData2);
int CVICALLBACK BoardCalSampleRateCB(int panel, int control, int event, void* callbackData,
                                     int eventData1, int eventData2);
int CVICALLBACK BoardCalMessageCB(int panel, int control, int event, void* callbackData,
                                  int eventData1, int eventData2);
