// Connecting to the unit, switching its active sensor, and watching the connection.
//
// Everything here runs on the user-interface thread and blocks it while the unit answers.
#pragma once

#include "platform/UserInterface.h"
#include "records/Globals.h"

// Finds the unit on the bus, brings it out of a calibration mode it was left in, reads its whole
// configuration into Cell, resumes its temperature-compensation readings, and sets up the main
// panel for its kind and active sensor. Returns 0 connected; -1 no unit answered; -2 the unit is
// in calibration mode and would not leave it; -3 the unit is in board-calibration mode; -100 the
// board was never calibrated.
int ConnectToUnit(void);

// ConnectToUnit, and on a failure other than -100 the program off line: "Unable to connect to
// unit.", QuorvelOpMode 0, the main panel for status -1, the switch at Offline. Returns
// ConnectToUnit's result.
int ConnectToUnitOrGoOffline(void);

// After a connection attempt: resets the test data, the sample time step and the polynomial,
// and shows the unit's address and active sensor.
void ShowConnectedUnit(void);

// Adapts the main and calibration panels to the unit's kind: 0 strain-gauge, 1 LVDT. Any other
// kind changes nothing.
void SetTambletType(unsigned char kind);

// Re-initialises everything that depends on the active sensor: test data, unit rings and labels,
// the main panel, relay and limit state, the polynomial, the auto-test settings, the digits.
void ChangeActiveSensor(UserPrefsRecord& prefs, TestRecord& test, CellRecord& cell);

// Select Sensor ring: makes the picked sensor active on the unit and in the program. Returns 0;
// -1 when the unit refused the sensor.
int CVICALLBACK SelectSensorCallback(int panel, int control, int event, void* callbackData,
                                     int eventData1, int eventData2);

// Connection watch, on each tick of the main panel's check timer: while idle, four failed
// address checks in a row take the program off line; while streaming, a lost stream (declared
// by the display refresh) does. Returns 0; -1 when the connection was declared lost.
int CVICALLBACK GUICommsCheckTimerCB(int panel, int control, int event, void* callbackData,
                                     int eventData1, int eventData2);
