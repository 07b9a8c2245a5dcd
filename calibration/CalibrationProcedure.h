// The sensor calibration on the calibration panel: the step machine behind Ready (calstep), the
// readings it takes from the unit, the shunt reading and the shunt-equivalent value, Save and
// Quit.
//
// Steps (calstep): 0 idle or readings finished; 1 one-point mV/V; 100..105 points 1 to 6 of a
// two- or six-point calibration; 150 the shunt reading after the points; 200 the shunt
// calibration. A step that fails keeps its calstep, so the next Ready repeats it.
//
// The calibration being made is CalSensor for sensor ActiveCalSensor. The serial number typed
// for it goes to the unit with the calibration header and into Cell only once the unit has
// stored the calibration. Everything runs on the user-interface thread and blocks it while the
// unit answers. CalReadyCallback, CalSaveCallback and CalQuitCallback are declared in
// Strandline.h.
#pragma once

#include "records/Records.h"

// Counts with the shunt switch closed into *counts (0 first): closes the switch, waits 0.4 s,
// averages 120 readings and opens the switch again, also when the reading failed. A failure
// shows the communication popup of its code and returns it; 0 on success.
int ShuntReading(int* counts);

// The shunt-equivalent value of cal from its shunt counts (the check fields while
// CheckingCalibration is set): the line of point 0, or for a six-point calibration the segment
// whose counts range holds the shunt counts.
void CalculateShuntValue(CalibrationRecord* cal);

// Sends CalSensor's constants for its calibration type; each command after the first follows a
// 5 ms pause. 0, or at the first failure: -1 slope, -2 intercept, -3 mass, -4 counts, -5 mV/V,
// -6 shunt value. The services show their own popups.
int SendCalibrationData(void);
