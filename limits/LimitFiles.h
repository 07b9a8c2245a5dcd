// Relay setup files (*.arc) in the AutoRelaySetups folder of the data home: both relay rules of
// a sensor and the sensor type they were made for. The bytes go through the record-file module;
// these functions add the file dialogs, the popups and the checks of the relay panel.
// All of it runs on the user-interface thread.
#pragma once

#include "records/Records.h"

// Results of SaveLimitsSetup.
enum {
  SAVE_LIMITS_SETUP_OK = 0,
  SAVE_LIMITS_SETUP_DIALOG_FAILED = -1,
  SAVE_LIMITS_SETUP_WRITE_FAILED = -2,
  SAVE_LIMITS_SETUP_CANCELLED = -3,
};

// Results of LoadLimitsSetup.
enum {
  LOAD_LIMITS_SETUP_OK = 0,
  LOAD_LIMITS_SETUP_NO_FOLDER = -1,
  LOAD_LIMITS_SETUP_CANCELLED = -2,
  LOAD_LIMITS_SETUP_READ_FAILED = -3,
  LOAD_LIMITS_SETUP_OTHER_SENSOR = -4,
  LOAD_LIMITS_SETUP_DIALOG_FAILED = -5,
};

// Asks for a file name in the folder (made when missing) and writes the two rules of sensor
// with sensorType to it. A failure's popup names the file and the reason (WithFileFailure
// gives the message line's summary).
int SaveLimitsSetup(const SensorRecord* sensor, int sensorType);
// 0, or -1 when the file cannot be written (an older file stays whole).
int WriteLimitsSetupToFile(const char* path, const SensorRecord* sensor, int sensorType);

// Asks for a file and reads its two rules into sensor, when they were made for a sensor type
// that suits the active sensor. Nothing changes unless it returns 0.
int LoadLimitsSetup(SensorRecord* sensor);
// 0, or -1 when the file cannot be read or is refused: besides what the file format checks
// (size, header, sensor type, items, unit codes, finite numbers), what the relay panel accepts
// (RelayRuleRefusal): flags and conditions of 0 or 1, times of 0 to 1800 s, items of the file's
// sensor type and units of their items. The reason goes to *reason when reason is not null.
// sensor's rules and *sensorType change only on 0; RelayState is not taken from the file.
int ReadLimitsSetupFromFile(const char* path, SensorRecord* sensor, int* sensorType,
                            const char** reason);

// 1 when rules saved for sensor type fileType may be loaded for activeType: the same type, or
// an extensometer and an LVDT either way round.
int LimitSensorTypesCompatible(int fileType, int activeType);
