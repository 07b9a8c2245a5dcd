// Calibration files (*.cal in <data home>/MorvaneSensorCals): a sensor's calibration with the
// firmware version of the unit it came from and the sensor's serial number in both forms. The
// bytes are read and written by the record-file module (records/RecordFiles.h), atomically, and a
// damaged file is refused whole.
#pragma once

#include "platform/UserInterface.h"
#include "records/Records.h"

// Writes a 340-byte file; 0, or -1 when it could not be written (an older file stays whole).
// serialText is at least 9 bytes; at most 8 characters are kept.
int WriteSensorCalibrationToFile(const char* path, const CalibrationRecord& record,
                                 const char* serialText, int serialNumber);

// Reads a file (340 bytes, or 331 for the older layout) and checks it against the connected unit:
// 0; -1 cannot be read, is damaged or holds what the calibration panel would not take
// (CalibrationRefusal, a serial text that is not printable); -2 pressure or torque sensor on
// firmware below 6.005; -3 torque sensor below 7.025; -4 LVDT calibration on a standard unit.
// On -1 the outputs are untouched; otherwise they hold what the file holds. The serial form of
// the file's firmware is the master: text from 7.005 on, else the number; the other is derived.
int ReadSensorCalibrationFromFile(const char* path, CalibrationRecord& record, char* serialText,
                                  int* serialNumber);

// The folder, the dialog and the write: 0 written, -2 failed (with its popup, which names the
// file and the reason; WithFileFailure gives the message line's summary), -3 cancelled.
int SaveCalibrationToFile(const CalibrationRecord& record, const char* serialText,
                          int serialNumber);
// The folder, the dialog and the read: 0 loaded, -1 folder unusable, -2 dialog failed, -3
// cancelled, -4 refused or unreadable (each failure with its popup).
int LoadCalibrationFromFile(CalibrationRecord& record, char* serialText, int* serialNumber);

// The digits of a text serial number (up to its NUL, at most 9 bytes) as a number; 0 when none.
void ConvertStringSerialNumberToLong(int* number, const char* text);
// A number as text (limited to -9999999 .. 99999999), into a buffer of at least 9 bytes.
void ConvertLongSerialNumberToString(int number, char* text);
