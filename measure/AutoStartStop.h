// Automatic start and stop: the Auto Start/Stop panel (Test > Auto Start/Stop...), which edits
// TempAutoTest and saves it into Test.AutoTest, and the yellow frames around the main panel's
// Start, Stop and Reset buttons that show the settings in force. The level and time checks run in
// the data receive timer (Timers.cpp); the start and stop they decide are carried out by the
// display tick (UpdateGUI) through StartTest and StopTest.
//
// Everything here runs on the user-interface thread. Test.AutoTest is read by the data receive
// timer on every reading, so it is written under Varnox_GUI_COMMS_Datalock.
#pragma once

#include "platform/UserInterface.h"
#include "records/Globals.h"

// Auto start/stop item values: the reading, its peak (max), its valley (min), or time.
enum { AUTO_ITEM_VALUE = 0, AUTO_ITEM_PEAK = 1, AUTO_ITEM_VALLEY = 2, AUTO_ITEM_TIME = 3 };

// Draws the panel from settings: the item rings of the sensor type (0..5; 4, general, changes
// nothing), the check boxes, and per start and stop either the level (labelled with testUnit's
// label) or, for the time item, the time with the condition fixed at "greater than". The
// controls of a disabled start or stop are dimmed.
void SetAutoTestPanel(AutoTestSettings* settings, unsigned char sensorType, unsigned char testUnit);

// Draws the panel from the settings in force for the active sensor and the test unit; what the
// main panel calls when it changes mode or starts a test.
void RefreshAutoTestPanel(void);

// A change of an item ring (ring: its control) on panel: stores the item into settings and shows
// the level or the time control of that half of the panel.
void AutoStartItem(int panel, int ring, int conditionCtrl, int valueCtrl, int timeCtrl,
                   AutoTestSettings* settings, unsigned char testUnit);
void AutoStopItem(int panel, int ring, int conditionCtrl, int valueCtrl, int timeCtrl,
                  AutoTestSettings* settings, unsigned char testUnit);

// Auto-test panel callbacks (all act on EVENT_COMMIT and show help on a right click).
int CVICALLBACK EnableAutoStartCB(int panel, int control, int event, void* callbackData,
                                  int eventData1, int eventData2);
int CVICALLBACK AutoStartItemLoadCB(int panel, int control, int event, void* callbackData,
                                    int eventData1, int eventData2);
int CVICALLBACK AutoStartItemExtnCB(int panel, int control, int event, void* callbackData,
                                    int eventData1, int eventData2);
int CVICALLBACK AutoStartItemPressureCB(int panel, int control, int event, void* callbackData,
                                        int eventData1, int eventData2);
int CVICALLBACK AutoStartItemTorqueCB(int panel, int control, int event, void* callbackData,
                                      int eventData1, int eventData2);
int CVICALLBACK AutoStartConditionCB(int panel, int control, int event, void* callbackData,
                                     int eventData1, int eventData2);
int CVICALLBACK AutoStartValueCB(int panel, int control, int event, void* callbackData,
                                 int eventData1, int eventData2);
int CVICALLBACK AutoStartValueTimeCB(int panel, int control, int event, void* callbackData,
                                     int eventData1, int eventData2);
int CVICALLBACK EnableAutoStopCB(int panel, int control, int event, void* callbackData,
                                 int eventData1, int eventData2);
int CVICALLBACK AutoStopItemLoadCB(int panel, int control, int event, void* callbackData,
                                   int eventData1, int eventData2);
int CVICALLBACK AutoStopItemExtnCB(int panel, int control, int event, void* callbackData,
                                   int eventData1, int eventData2);
int CVICALLBACK AutoStopItemPressureCB(int panel, int control, int event, void* callbackData,
                                       int eventData1, int eventData2);
int CVICALLBACK AutoStopItemTorqueCB(int panel, int control, int event, void* callbackData,
                                     int eventData1, int eventData2);
int CVICALLBACK AutoStopConditionCB(int panel, int control, int event, void* callbackData,
                                    int eventData1, int eventData2);
int CVICALLBACK AutoStopValueCB(int panel, int control, int event, void* callbackData,
                                int eventData1, int eventData2);
int CVICALLBACK AutoStopValueTimeCB(int panel, int control, int event, void* callbackData,
                                    int eventData1, int eventData2);

// Save: copies the panel into Test.AutoTest and shows the frames of the settings. Returns 0, or
// -1 when a start on time would come after the stop time (a popup says so; automatic start is
// then off and its frames hidden).
int CVICALLBACK SaveAutoTestCallback(int panel, int control, int event, void* callbackData,
                                     int eventData1, int eventData2);
// OK, and the panel's close box (AutoTestPanelCB): hide the panel and leave setup mode.
int CVICALLBACK TestSettingsOkCallback(int panel, int control, int event, void* callbackData,
                                       int eventData1, int eventData2);
int CVICALLBACK AutoTestPanelCB(int panel, int control, int event, void* callbackData,
                                int eventData1, int eventData2);

// Test > Auto Start/Stop...: enters setup mode, copies Test.AutoTest into TempAutoTest, draws the
// panel and shows it.
void CVICALLBACK MenuEditTestSettingsCB(int menuBar, int menuItem, void* callbackData, int panel);
