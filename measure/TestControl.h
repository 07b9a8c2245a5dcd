// Test control: the main panel's Start, Stop, Save, Reset, Tare, Reset Peak, Reset Valley and
// Print buttons and its four unit rings, and the start and stop of a test that the display
// timer carries out after the data receive timer decided an automatic start or stop.
//
// Everything here runs on the user-interface thread. What the data receive timer also touches
// (Cell.Status, the test's state and counters, the live peak and valley) is written under
// Varnox_GUI_COMMS_Datalock.
#pragma once

#include <string>

#include "records/Globals.h"

// Test.AutoTestState values.
enum { TEST_NONE = 0, TEST_RUNNING = 1, TEST_UNSAVED = 2, TEST_SAVED = 3 };
// Test.StartSource and Test.StopSource values.
enum {
  TEST_BY_HAND = 1,
  TEST_AUTOMATICALLY = 2,
  TEST_STORE_FULL = 3  // stop only
};

// Starts a test (source 1 by hand, 2 automatically): suspends temperature-compensation
// readings, clears the test data, peak and valley, waits the automatic start time when the
// start is on time, stamps the date and time and sets Cell.Status 7. Returns 0, or -1 when the
// readings could not be suspended (a popup said so; nothing changed).
int StartTest(int source);
// Ends a test (source 1 by hand, 2 automatically, 3 the store is full): resumes the readings
// (a failure is reported but does not prevent the stop), sets Cell.Status 8. Returns 0.
int StopTest(int source);

// ResetPeak, ResetValley and ResetPeakAndValley come with the main panel (MainPanelFunctions.h).

// First half of a change of the test unit on a main-panel unit ring (its control id): makes the
// mode switch and the ring not operable, raises SettingUnits and returns the ring's unit code.
int StartUnitChange(int ring);
// Second half, once the unit streams in the new unit: the test unit becomes unit, the auto-test
// level fields are labelled with it, the controls are operable again and peak and valley reset.
void FinishUnitChange(int unit, int ring, TestRecord* test, CellRecord* cell,
                      UserPrefsRecord* prefs);
// The unit the unit must stream in for test unit u chosen on ring: PSI* and MPa* are computed
// from load, MPa from PSI, the user-defined unit from its base.
int DeviceStreamUnit(int ring, int u, const UserPrefsRecord* prefs);

// Main-panel callbacks; each acts on EVENT_COMMIT and returns 0. All but Save show their help
// text on a right click.
int StartTestCB(int panel, int control, int event, void* callbackData, int eventData1,
                int eventData2);
int StopTestCB(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2);
int SaveTestCB(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2);
int AutoResetCallback(int panel, int control, int event, void* callbackData, int eventData1,
                      int eventData2);
int TareCellCallback(int panel, int control, int event, void* callbackData, int eventData1,
                     int eventData2);
int ResetPeakCallback(int panel, int control, int event, void* callbackData, int eventData1,
                      int eventData2);
int ResetValleyCallback(int panel, int control, int event, void* callbackData, int eventData1,
                        int eventData2);
int LoadUnitCB(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2);
int ExtnUnitCB(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2);
int PressureUnitCB(int panel, int control, int event, void* callbackData, int eventData1,
                   int eventData2);
int TorqueUnitCB(int panel, int control, int event, void* callbackData, int eventData1,
                 int eventData2);
int PrintMainPanelCB(int panel, int control, int event, void* callbackData, int eventData1,
                     int eventData2);

// Exports the stopped test (the main panel's Save and the File menu's Save Test). On success
// the test is saved and Cell.Status is lowered to 6; when nothing was written (an error, or the
// file popup cancelled) the test stays unsaved and the status as it was. Returns 0 or -1.
int SaveRecordedTest(void);

// True while a stopped test has not been saved (Test.AutoTestState 2).
bool UnsavedTestInMemory(void);
// The question before a stopped test not saved to a file is cleared: that it stays in the test
// archive when the archive kept it (else that its data are lost), then `next` ("Continue?").
std::string UnsavedTestQuestion(const char* next);
// Before something clears the test data: true when there is no unsaved test, or the user
// answered yes to the question above (a confirm popup titled `title`).
bool MayDiscardUnsavedTest(const char* title);
