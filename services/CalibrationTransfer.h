// Calibration transfer services: moving a sensor calibration between the program and the unit,
// and the small services of the board and analog-output calibrations. Each exchange is a
// send-and-confirm (ServiceFrame.h) with the unit at Cell.Address, confirmed by the reply with
// the command's own code within 4100 waits.
//
// A sensor calibration is CalSensor for the sensor ActiveCalSensor: a header puts the unit into
// calibration mode (SendCalibrationInfo), the points follow, then a save or a cancel.
//
// Results: 0; -2 the confirmation did not come (or an argument was refused and nothing was
// sent); -501 .. -507 the send failed (SerialLink.h), or another command function code.
#pragma once

// Calibration header, in this order: calibration type (0xC1, the unit enters calibration
// mode), active sensor (0x33), input channel 0 (0xDB), date (0xC5), unit (0xC9), identity
// (0xC3: below 6.005 the numeric serial number; below 7.005 the serial number with the sensor
// type as selector; from 7.005 the sensor type, then the 8-character serial text in two
// packets, each confirmed on its own), rated load (0xC7) and, on an LVDT unit, the channel gain
// (0xDF). Stops at the first failure. Once the unit answered the calibration type, a failure
// cancels the calibration mode (0xD8, CalSensor kept) before anything is shown. Then: a value
// the command function refuses to send (a calibration type, unit or rated capacity it cannot
// take) is named in a popup titled "Calibration"; otherwise a failure at the first step shows
// "Unable to set the unit in calibration mode." (failed send) or UnitDidNotAcknowledge, at a
// later step UnitNotResponding or UnitDidNotAcknowledge. -2 without sending when
// ActiveCalSensor is not 0..2.
int VXGUI_COMMSLIB_INTERFACE_SendCalibrationInfo(void);
// The same header with the given serial number forms in the identity step in place of the
// sensor's in Cell: a new calibration names its sensor before Cell takes the serial (on save).
int VXGUI_COMMSLIB_INTERFACE_SendCalibrationInfoWithSerial(const char* serialText,
                                                           int serialNumber);
// 1 while the unit may be in calibration mode: from a header whose calibration type the unit
// answered until a save or cancel is confirmed (a failed header's own cancel included).
int VXGUI_COMMSLIB_INTERFACE_UnitInCalibrationMode(void);

// One value of CalSensor each. A failed send shows UnitDidNotReceiveCalData, a missing
// confirmation UnitDidNotAcknowledge. Points are 0..5 and segments 0..4; another index is
// refused with -2 (and UnitDidNotReceiveCalData) without sending.
int VXGUI_COMMSLIB_INTERFACE_SendCalibrationCounts(int point);       // 0xD1, Points[point].Counts
int VXGUI_COMMSLIB_INTERFACE_SendCalibrationMass(int point);         // 0xD3, Points[point].Mass
int VXGUI_COMMSLIB_INTERFACE_SendCalibrationMVV(void);               // 0xD5, Points[0].MVV
int VXGUI_COMMSLIB_INTERFACE_SendCalibrationSlope(int segment);      // 0xCD, Points[segment].Slope
int VXGUI_COMMSLIB_INTERFACE_SendCalibrationIntercept(int segment);  // 0xCF, .Intercept

// 0xCB: CalSensor.ShuntValue. No popups.
int VXGUI_COMMSLIB_INTERFACE_SendCalibrationShuntVal(void);
// 0x61 with 1 (closed) or 0 (open). No popups, and no pause after the confirmation.
int VXGUI_COMMSLIB_INTERFACE_CloseShuntSwitch(void);
int VXGUI_COMMSLIB_INTERFACE_OpenShuntSwitch(void);

// Stores the calibration in the unit (0xD9 selector 0; SaveLoadedCalibration: selector 1, a
// calibration sent from a file). Once confirmed, under the data lock: CalSensor is copied into
// Cell.Sensor[ActiveCalSensor].Calibration, that sensor's SetupLevel is raised to at least 1 and
// it becomes Cell.Setup.ActiveSensor; then CalSensor is reset (InitCalData) and 5 ms pass.
// -2 without sending when ActiveCalSensor is not 0..2, and, for SaveLoadedCalibration, on
// firmware below 6.005, which cannot store a loaded calibration.
int VXGUI_COMMSLIB_INTERFACE_SaveCalibration(void);
int VXGUI_COMMSLIB_INTERFACE_SaveLoadedCalibration(void);

// Drops the calibration the unit holds in calibration mode and returns it to its normal mode
// (0xD8); once confirmed, CalSensor is reset (InitCalData).
int VXGUI_COMMSLIB_INTERFACE_CancelCalibration(void);

// Board calibration. BoardCalStart: board-calibration mode (0x01) and, from firmware 6.995, input
// channel 0 (0xDB); then the board fields of Cell are reset (InitBoardCalData).
int VXGUI_COMMSLIB_INTERFACE_BoardCalStart(void);
// Cell.AnalogGain: 0x09 for 0, 0x0B for 1; either confirmation counts.
int VXGUI_COMMSLIB_INTERFACE_BoardCalSetAnalogGain(void);
// 0x57 with Cell.UnitSampleRate.
int VXGUI_COMMSLIB_INTERFACE_BoardCalSetSampleRate(void);
// 0x0D: the offset step.
int VXGUI_COMMSLIB_INTERFACE_BoardCalOffset(void);
// 0x0F with Cell.FullScaleMVV, then reads the gain (0x36) and offset (0x34) registers back into
// Cell in the form the firmware speaks.
int VXGUI_COMMSLIB_INTERFACE_BoardCalGain(void);

// Analog-output calibration: positive gain (0x5B), negative gain (0x5D) and offset (0x59), each
// with the given selector.
int VXGUI_COMMSLIB_INTERFACE_SetDACCalAOutPosGain(float gain, unsigned char selector);
int VXGUI_COMMSLIB_INTERFACE_SetDACCalAOutNegGain(float gain, unsigned char selector);
int VXGUI_COMMSLIB_INTERFACE_SetDACCalAOutOffset(short offset, unsigned char selector);
