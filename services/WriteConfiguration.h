// Sending settings from Cell to the unit: the unit setup, the active sensor's output setup, the
// unit the unit streams in, digits, identification tag, analog output, relays, the suspension
// of temperature-compensation readings, and the unit's own backup and restore.
//
// The caller puts the new values into Cell first. Every command is confirmed through the data
// receive timer (send-and-confirm, limit 4100 waits unless noted). Results: 0; -2 when the
// confirmation did not come or the command function refused an argument; -501..-507 when a
// packet could not be sent. Services that send several commands stop at the first failure.
#pragma once

// Name, active sensor, analog-output mode and volts, temperature-compensation period and mode,
// automatic identification (limit 8200); then reads back the automatic identification and the
// active sensor, which the unit may have changed. A period below 60 s fails with -2.
int VXGUI_COMMSLIB_INTERFACE_SendCellSetup(void);

// The active sensor's output setup: active sensor, filter, display label (firmware 7.00 and
// later), digits, analog-output offset and gains, per-cent base. Then the sensor of the last
// calibration (ActiveCalSensor) moves from SetupLevel 1 to 2.
int VXGUI_COMMSLIB_INTERFACE_SendSensorSetup(void);

// The unit the unit streams in, in the form of its firmware: codes 1..6 below 6.01, 0..7 from
// 6.01, 0..8 from 7.03. Any other code is refused with -2 and nothing is sent.
int VXGUI_COMMSLIB_INTERFACE_SetTestUnits(unsigned char unit);

// The active sensor's Setup.Digits.
int VXGUI_COMMSLIB_INTERFACE_SetSensorDigits(void);

// The eight bytes of an identification tag, in two halves. A failed send shows
// UnitDidNotReceiveCalData and returns its code; a missing confirmation shows
// UnitDidNotAcknowledge and returns -2.
int VXGUI_COMMSLIB_INTERFACE_SendAutoIDTag(const unsigned char* tag);

// Analog-output mode 0 or 1; any other mode returns -3 and sends nothing.
int VXGUI_COMMSLIB_INTERFACE_SetAnalogOutMode(int mode);
int VXGUI_COMMSLIB_INTERFACE_SetAnalogOutVoltage(float volts);

// Sets both relays. Waits first (1 ms checks) while temperature-compensation readings are
// being changed (-5 after 41000 checks) and while a tare runs (-6 after 41000 checks). May run
// on a thread-pool thread (the limit monitor).
int VXGUI_COMMSLIB_INTERFACE_SetRelaySwitches(unsigned char relay1, unsigned char relay2);

// Suspends (during a test) or resumes the unit's temperature-compensation readings. Firmware
// below 7.01 has none: 0 without sending. Waits while a tare runs (-6 after 41000 checks).
// ChangingTempCompensationReadings is 1 during the exchange and stays 1 when it fails, so relay
// switching holds off until a later suspend or resume succeeds. The address is not used.
int VXGUI_COMMSLIB_INTERFACE_SuspendTempCompReadings(unsigned char address);
int VXGUI_COMMSLIB_INTERFACE_ResumeTempCompReadings(unsigned char address);

// The unit's internal backup (0xF1) and restore (0xF3) of the settings `what` selects.
int VXGUI_COMMSLIB_INTERFACE_BackupSettings(unsigned char what);
int VXGUI_COMMSLIB_INTERFACE_RestoreSettings(unsigned char what);
