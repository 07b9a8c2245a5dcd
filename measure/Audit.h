// The program's side of the audit trail: each action that changes what the bench measures or
// what was recorded writes one entry in the test archive's trail, naming the operator (the login
// name). Reading and viewing write nothing.
#pragma once

#include <string>

#include "archive/AuditTrail.h"

// The operator the trail names: the login name ("unknown" when there is none).
std::string AuditOperator(void);
// An entry for an action of the operator's (time and bench are set when it is written).
rudu::archive::AuditEntry AuditEntryOf(const std::string& action, const std::string& object,
                                       const std::string& oldValue, const std::string& newValue,
                                       const std::string& reason = "");
// Writes one entry to the open test archive's trail (durable when it returns): 0, -1 when it
// could not be written (why in *error when not null). No archive: nothing is written, 0.
int AuditRecord(const std::string& action, const std::string& object, const std::string& oldValue,
                const std::string& newValue, std::string* error = nullptr);
// AuditRecord, a failure said on the main panel's message line.
void AuditNote(const std::string& action, const std::string& object, const std::string& oldValue,
               const std::string& newValue);
// "test <id>": the object of a test's entries.
std::string AuditTestObject(const std::string& id);

struct CalibrationRecord;
// A calibration as the trail shows it: type, date, rated load and each segment's constants.
std::string AuditCalibrationText(const CalibrationRecord& calibration);

struct CellSetup;
struct SensorSetup;
struct LimitRecord;
// Setups as the trail shows them.
std::string AuditUnitSetupText(const CellSetup& setup);
std::string AuditSensorSetupText(const SensorSetup& setup);
std::string AuditRelayRulesText(const LimitRecord limits[2]);
// "sensor N of unit S" for the active sensor (data lock taken here).
std::string AuditActiveSensorObject(void);
