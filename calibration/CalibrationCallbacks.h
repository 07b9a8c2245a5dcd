// The calibration panel (`cal`): preparing it for a calibration, filling it from a calibration
// record, the calibration types, labels and unit rings of each sensor type, decimal places, the
// calibration date, the setup controls used before a calibration starts, closing and resetting.
//
// The panel's state lives in the calibration globals (ActiveCalSensor, CalDigits, CalDate,
// ViewingSensor, Calibrating, calstep) and in CalSensor. Everything runs on the user-interface
// thread.
#pragma once

#include "platform/UserInterface.h"
#include "records/Records.h"

// Prepares the panel for a calibration of sensor `sensor` (0..2) of `cell`: its stored
// calibration is copied into CalSensor and shown. When the sensor already holds a calibration
// the user is asked whether to overwrite it; on No (or a sensor index outside 0..2) returns -1,
// else 0.
int SetupCalPanelForCalibration(const CellRecord& cell, int sensor);

// Fills the panel from `cal` for sensor `sensor` of `cell`; serialText (up to 8 characters) and
// serialNumber are the sensor's two serial-number forms, shown by firmware (text from 7.005).
// A sensor type, calibration type or unit the panel's rings do not hold selects the first item.
void LoadCalPanel(const CellRecord& cell, const CalibrationRecord& cal, int sensor,
                  const char* serialText, int serialNumber);

// Fills the Calibration Type Switch with the types of a sensor type (0, 1, 2, 3 or 5; another
// code changes nothing) and selects calType (the first item when the switch has no such type);
// shows that type's unit ring and sets the labels. The ring keeps the unit chosen before when
// a calibration can be made in it for this type, else shows the type's first such unit.
void SetCalPanelSensorType(int sensorType, int calType);

// 1 when a sensor of `sensorType` can be calibrated in unit code `unit`: Lbs or Kg for a load
// cell, In, cm or mm for an extensometer or LVDT, PSI for pressure, Nm for torque. mV/V is an
// output unit only, never a calibration unit.
int CalUnitValidForSensorType(int unit, int sensorType);

// Returns the panel to the idle state of the active sensor's stored calibration.
void ResetCalPanel(void);

// Today's date into CalDate and CalSensor (CalMonth, CalDay, CalYear and CalDateText "MM/DD/YY").
void GetCalDate(void);
// The same from a date text "MM-DD-YYYY" (a shorter text sets only CalDate).
void CalDateFromText(const char* today);

// Decimal places for a rated capacity: 5 below 10, 4 below 100, 3 below 1000, 2 below 10000, 1
// below 100000, else 0 (a negative capacity gives 5).
void SetDefaultDigits(float ratedLoad, unsigned char* digits);

// Applies CalDigits to the panel's value boxes (not the mV/V box).
void SetCalPanelDigits(void);
