// Calibration transfer services: moving a sensor calibration between the program and the unit.
// Each is a send-and-confirm exchange (ServiceFrame.h) with the unit at Cell.Address.
//
// Results: 0; -2 the confirmation did not come within the limit; -501 .. -507 the send failed.
#pragma once

// Drops the calibration the unit holds in calibration mode and returns it to its normal mode
// (0xD8, 4100 waits); once confirmed, CalSensor is reset (InitCalData).
int VXGUI_COMMSLIB_INTERFACE_CancelCalibration(void);
