// Reading the unit's and its sensors' configuration into Cell.
//
// Each service sends read commands in a fixed order and waits, exchange by exchange, until the
// data receive timer has stored the reply into Cell and published its code (the send-and-confirm
// frame of ServiceFrame.h). The caller puts the data receive timer into the configuration
// exchange (QuorvelOpMode 3) first; outside it the configuration replies are not stored.
//
// Results: 0; -2 when an expected reply did not come; -501..-507 when a packet could not be
// sent. A failed exchange ends the service and leaves what was read so far in Cell.
// All services run on the user-interface thread and block it while they wait.
#pragma once

// The whole unit: version, board calibration, analog-output calibration, unit setup, then
// every sensor (ReadAllSensors). Returns -100 when the board was never calibrated (its
// calibration temperature reads 90.0), after the board data; SetupCellStatus is then 1.
// Automatic identification is switched off while the sensors are read and on again after.
int VXGUI_COMMSLIB_INTERFACE_ReadCellInfo(void);

// Sensors 0, 1 and 2 in turn, then the sensor that was active is made active again.
int VXGUI_COMMSLIB_INTERFACE_ReadAllSensors(void);

// Makes sensor 0..2 active on the unit and reads its calibration and output setup into
// Cell.Sensor[sensor]. A sensor without calibration (operation mode 0) is read with two
// exchanges and left at SetupLevel 0. Another index is refused with -2, nothing sent.
int VXGUI_COMMSLIB_INTERFACE_ReadActiveSensorSetup(int sensor);

// Both halves of the active sensor's identification tag into its AutoIDTag.
int VXGUI_COMMSLIB_INTERFACE_GetAutoIDTag(void);

// Temperature-compensation reading status into TempCompStatus. Firmware below 7.01 has none:
// returns 0 at once. The address argument is not used; Cell.Address is.
int VXGUI_COMMSLIB_INTERFACE_GetTempCompensationStatus(unsigned char address);

// The active sensor's display label. Firmware below 7.00 has none: returns 0 at once.
int VXGUI_COMMSLIB_INTERFACE_GetActiveSensorDisplayLabel(void);

// The board's full-scale mV/V into Cell.FullScaleMVV. A missing reply shows
// UnitDidNotAcknowledge and returns -2.
int VXGUI_COMMSLIB_INTERFACE_GetFullScaleMVV(void);

// Analog-output calibration values into Cell.DACPosGain, DACNegGain, DACOffset; each then
// recomputes the matching full-scale or offset volts of the active sensor's output setup.
int VXGUI_COMMSLIB_INTERFACE_GetDACCalAOutPosGain(void);
int VXGUI_COMMSLIB_INTERFACE_GetDACCalAOutNegGain(void);
int VXGUI_COMMSLIB_INTERFACE_GetDACCalAOutOffset(void);

// Analog-output volts of a sensor's output setup from its offset and gains:
// AOutOffsetVolts = AOutOffset * 10 / 32768, AOutPosFullScale = AOutOffsetVolts +
// AOutPosGain * 10, AOutNegFullScale = AOutOffsetVolts - AOutNegGain * 10 (single precision).
struct SensorSetup;
void ComputeAnalogOutVolts(SensorSetup& setup);
