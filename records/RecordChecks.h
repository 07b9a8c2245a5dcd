// What the panels accept, applied to records that come from files. A file can hold any bytes; a
// value that no panel control would take (a voltage beyond the control's range, a unit code that
// belongs to another sensor type, a control character in a name) must not reach the unit through
// a file either. The record-file module (RecordFiles.h) checks the formats; these functions check
// what a loader is about to accept, and each loader refuses the whole file when one of them
// objects.
//
// Each returns "" when the record may be loaded, else why not: a sentence fragment that names the
// field, such as "the maximum reading voltage is 50 V, outside -10 to 10 V". The text lives in a
// buffer of this module that the next call overwrites. Call them from the user-interface thread.
#pragma once

#include "records/Records.h"

// The largest magnitude the unit's number format holds (six digits, exponent up to 31): a larger
// value would reach the unit cut to this one.
constexpr double LARGEST_UNIT_NUMBER = 9.99999e30;

// Bus addresses of a unit: 1 to 16; 0 is the factory address of a unit not yet added.
constexpr int MAX_UNIT_ADDRESS = 16;

// The user-defined unit's polynomial coefficients: within this magnitude, the polynomial of any
// reading the unit can send stays a finite number.
constexpr double LARGEST_USER_COEFFICIENT = 1e100;

// A sensor setup (*.set, and each sensor of the unit record): the sensor setup panel's filter (0 to
// 128), display precision (0 to 5), the three reading voltages (-10 to 10 V), a base value that is
// not zero and within what the unit holds, the label flag (0 or 1) and a label of printable
// characters (a zero byte ends it; nothing but zero bytes may follow). The stored unit and the
// gains are not looked at: a load takes neither (the gains are computed again from the voltages).
const char* SensorSetupRefusal(const SensorSetup& setup);

// A unit setup (*.cst): a name of printable characters, the three switches (0 or 1) and a control
// voltage of -10 to 10 V. The serial number, Auto ID state and active sensor are not loaded.
const char* CellSetupRefusal(const CellSetup& setup);

// One relay rule of a relay setup (*.arc) saved for a sensor of sensorType: the flags and
// conditions (0 or 1), times of 0 to 1800 s, each part's item either the sensor type's quantity
// or time, and each part's unit one of its item's units (mV/V and the user-defined unit as the
// panel offers them with any item). relay is 0 or 1, for the text. sensorType -1 checks the flags
// and times only (rules kept with a unit whose sensors may since have changed).
const char* RelayRuleRefusal(const LimitRecord& rule, int relay, int sensorType);

// A calibration as a sensor of the unit record holds it, calibrated or not: an input channel of 0
// to 2, an LVDT gain code that fits the byte it is sent as (0 to 255), every number within what
// the unit holds, a real date with a four-digit year, a date text of printable characters, and a
// two-point or shunt calibration whose two readings differ (counts of 0 at both mean that none
// were taken: a calibration read back from the unit carries no counts).
const char* HeldCalibrationRefusal(const CalibrationRecord& cal);

// A calibration to be loaded (*.cal): what HeldCalibrationRefusal takes, and a calibration type
// the panel offers for the sensor type (1 to 4, no shunt for an LVDT), a calibration unit of the
// sensor type and a rated load above zero.
const char* CalibrationRefusal(const CalibrationRecord& cal);

// The firmware version a unit reports (name says which field): 0 when no unit was read yet, else
// a number the unit's format holds, with 4 added for an LVDT unit.
const char* FirmwareVersionRefusal(const char* name, double version);

// The unit record of the configuration file: a bus address of 0 to MAX_UNIT_ADDRESS, a status
// code of Records.h, a firmware version (FirmwareVersionRefusal), a sample-rate code that fits
// the byte the unit reports it in (0: none read yet), the board calibration flag and the analog
// gain (0 or 1), the analog-output calibration voltages of the panel (-10 to 10 V); each sensor's
// setup level (0 to 2), serial text, setup (SensorSetupRefusal), calibration
// (HeldCalibrationRefusal) and relay rules (flags and times: RelayRuleRefusal with sensor type
// -1); and the unit's own setup (CellSetupRefusal).
const char* CellRefusal(const CellRecord& cell);

// Text that the panels would take: printable ASCII (blank to tilde) up to the first zero byte or
// the end of the field. Returns 1 or 0.
int IsPrintableText(const char* text, int size);

// The user preferences of the configuration file: the polynomial switch (0 or 1), coefficients
// within LARGEST_USER_COEFFICIENT, a base unit that the Refine Data panel offers, a unit name of
// printable characters, and a default folder without control characters.
const char* UserPrefsRefusal(const UserPrefsRecord& prefs);
