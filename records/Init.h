// Initialisation of the application records to their defaults. Each function returns 0.
#pragma once

#include "records/Records.h"

// Every field of the unit record to its default, except BoardCalibrated, BoardCalTemperature
// and each relay rule's RelayState, which are kept.
int InitQuorvelCell(CellRecord& cell);
// As InitQuorvelCell, but keeps Address and leaves every relay rule as it is.
int InitQuorvelCellForRead(CellRecord& cell);
// The board-calibration block: FullScaleMVV, AnalogGain, UnitSampleRate and both register triples.
int InitBoardCalData(CellRecord& cell);
int InitCalData(CalibrationRecord& cal);
int InitCellSetupData(CellSetup& setup);
int InitSensorSetupData(SensorSetup& setup);
// Both relay rules of one sensor to their defaults (RelayState kept); the watched item and unit of
// both rules follow the sensor's Calibration.SensorType (a general sensor keeps them as they were).
int InitLimitsData(SensorRecord& sensor);
int InitTestSampleInfo(SampleInfoRecord& info);
int InitUserPreferences(UserPrefsRecord& prefs);
int InitAutoTestSettings(AutoTestSettings& settings);
// Resets the test counters, the recorded samples and the live values. A selector of 1 also resets,
// in order: the auto-test settings, the test unit (from the active sensor), the polynomial, the
// sample information and the relay events. The reset runs under Varnox_GUI_COMMS_Datalock.
int InitTestData(TestRecord& test, int autotest, int units, int polynomial, int sample, int relay);
