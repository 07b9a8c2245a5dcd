// Sensor setup files (*.set) in the SensorSetups folder of the data home: the file dialogs of the
// sensor setup panel around the record-file module, which reads, checks and writes the file.
#pragma once

#include "records/Records.h"

// Results of SaveSensorSetup.
enum {
  SAVE_SENSOR_SETUP_OK = 0,
  SAVE_SENSOR_SETUP_DIALOG_FAILED = -1,
  SAVE_SENSOR_SETUP_WRITE_FAILED = -2,
  SAVE_SENSOR_SETUP_CANCELLED = -3,
};

// Results of LoadSensorSetup.
enum {
  LOAD_SENSOR_SETUP_OK = 0,
  LOAD_SENSOR_SETUP_NO_FOLDER = -1,
  LOAD_SENSOR_SETUP_CANCELLED = -2,
  LOAD_SENSOR_SETUP_READ_FAILED = -3,
  LOAD_SENSOR_SETUP_DIALOG_FAILED = -4,
};

// Asks for a file name in the folder (made when missing) and writes setup to it. The popups of a
// failed save or load name the file and the reason (WithFileFailure: the message line's summary).
int SaveSensorSetup(const SensorSetup* setup);
// Asks for a file and reads it into setup; a file that is refused leaves setup as it was.
int LoadSensorSetup(SensorSetup* setup);

// One file: 0, or -1 when it could not be written (an older file stays whole) or read. Reading
// refuses, besides what the file format checks (size, header, ranges, finite numbers), what the
// sensor setup panel would not take (SensorSetupRefusal); a refused file leaves setup untouched
// and its reason in *reason (when reason is not null). The header's number and word
// (200, "b") go to headerNumber and headerWord (room for 2 characters) when they are not null.
int WriteSensorSetupToFile(const char* path, const SensorSetup* setup);
int ReadSensorSetupFromFile(const char* path, SensorSetup* setup, int* headerNumber,
                            char* headerWord, const char** reason);
