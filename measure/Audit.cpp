/*
 * Builds the entries of the audit trail and turns setup records into the one-line texts stored as
 * old and new values. AuditEntryOf stamps the operator on an entry, AuditRecord hands it to the
 * archive's trail, and AuditNote wraps that for callers with no way to handle an error. The text
 * functions read the record they are given and keep no state, so a caller can take one text before
 * a change and one after it.
 */
#include "measure/Audit.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Strandline.h"
#include "measure/TestArchive.h"
#include "platform/CriticalSection.h"
#include "platform/UserInterface.h"
#include "records/Globals.h"

namespace ar = rudu::archive;

std::string AuditOperator(void) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  // The strings of the entry lie in this buffer and are copied into the returned string. An entry
  // too large for it makes getpwuid_r fail, and the login name from the environment is used
  // instead.
  char buffer[1024];
  // The effective user is looked up first, because LOGNAME is an environment variable that can be
  // set to anything.
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
      found->pw_name && *found->pw_name)
    return found->pw_name;
  if (const char* name = std::getenv("LOGNAME"); name && *name) return name;
  return "unknown";
}

ar::AuditEntry AuditEntryOf(const std::string& action, const std::string& object,
                            const std::string& oldValue, const std::string& newValue,
                            const std::string& reason) {
  ar::AuditEntry entry;
  entry.operatorName = AuditOperator();
  entry.action = action;
  entry.object = object;
  entry.oldValue = oldValue;
  entry.newValue = newValue;
  entry.reason = reason;
  return entry;
}

int AuditRecord(const std::string& action, const std::string& object, const std::string& oldValue,
                const std::string& newValue, std::string* error) {
  ar::Archive* archive = TestArchive();
  // Having no archive or no trail counts as success, so actions go on when there is nowhere to
  // record them. A return of 0 therefore does not prove that an entry was written.
  if (!archive || !archive->auditTrail()) return 0;
  ar::AuditEntry entry = AuditEntryOf(action, object, oldValue, newValue);
  ar::Result r = archive->auditTrail()->record(entry);
  if (r) return 0;
  // The text is set on failure alone, and a caller that does not need it may pass null.
  if (error) *error = r.error;
  return -1;
}

void AuditNote(const std::string& action, const std::string& object, const std::string& oldValue,
               const std::string& newValue) {
  std::string error;
  if (AuditRecord(action, object, oldValue, newValue, &error) == 0) return;
  const std::string text = "The audit trail could not record \"" + action + "\": " + error;
  // The panel handle is positive once the main panel is loaded; before that the failure has
  // nowhere to be shown.
  if (mainpanel > 0) SetCtrlVal(mainpanel, MAINPANEL_MESSAGE, text.c_str());
}

std::string AuditTestObject(const std::string& id) {
  return "test " + id;
}

std::string AuditCalibrationText(const CalibrationRecord& c) {
  static const char* const names[NUM_CAL_TYPES] = {"Not Calibrated", "1 Pt MVV", "2 Pt", "6 Pt",
                                                   "Shunt"};
  // The range test comes before the lookup, so a type beyond the table reads "unknown" and does
  // not index past the names.
  const char* type = c.CalType < NUM_CAL_TYPES ? names[c.CalType] : "unknown";
  // The date field may fill its array without a terminating zero. The copy is one byte longer and
  // starts zeroed, so it ends properly in either case; the unit name and display label below are
  // handled the same way.
  char date[sizeof c.CalDateText + 1] = "";
  std::memcpy(date, c.CalDateText, sizeof c.CalDateText);
  char text[128];
  std::snprintf(text, sizeof text, "%s, date %s, rated %g, shunt %g", type, date, c.RatedLoad,
                c.ShuntValue);
  std::string out = text;
  // A six-point calibration is stored as the line segments between neighbouring points, one fewer
  // than the points. The other types, "Not Calibrated" included, have their first slope and
  // intercept printed.
  const int segments = c.CalType == CAL_SIX_POINT ? MAX_CAL_POINTS - 1 : 1;
  for (int i = 0; i < segments; i++) {
    // Nine significant digits, against the six of a plain %g, let small changes of a slope show up
    // between the old and the new text.
    std::snprintf(text, sizeof text, "; slope %d %.9g, intercept %d %.9g", i + 1, c.Points[i].Slope,
                  i + 1, c.Points[i].Intercept);
    out += text;
  }
  return out;
}

std::string AuditUnitSetupText(const CellSetup& s) {
  char name[sizeof s.UnitName + 1] = "";
  std::memcpy(name, s.UnitName, sizeof s.UnitName);
  char text[256];
  std::snprintf(text, sizeof text,
                "name \"%s\", analog out mode %d at %g V, temperature compensation %d every %u, "
                "auto ID %d",
                name, s.AOutMode, static_cast<double>(s.AOutVolts), s.TempCompMode,
                static_cast<unsigned>(s.TempCompPeriod), s.AutoIDMode);
  return text;
}

std::string AuditSensorSetupText(const SensorSetup& s) {
  // Copied with room for a terminating zero, since the label may fill its whole field.
  char label[sizeof s.DisplayLabel + 1] = "";
  std::memcpy(label, s.DisplayLabel, sizeof s.DisplayLabel);
  char text[256];
  std::snprintf(text, sizeof text,
                "units %d, filter %d, digits %d, label \"%s\", analog out gain %g/%g offset %g V",
                s.Units, s.Filter, s.Digits, label, static_cast<double>(s.AOutPosGain),
                static_cast<double>(s.AOutNegGain), static_cast<double>(s.AOutOffsetVolts));
  return text;
}

// The parameter is a plain pointer despite the [2], so the caller must pass two records. Relays
// are numbered from 1 in the text, and "; " stands before the second one. Items, units and
// conditions appear as their stored numbers.
std::string AuditRelayRulesText(const LimitRecord limits[2]) {
  std::string out;
  for (int r = 0; r < 2; r++) {
    const LimitRecord& l = limits[r];
    char text[256];
    std::snprintf(text, sizeof text,
                  "%srelay %d %s: item %d condition %d value %g unit %d, reset %d item %d "
                  "condition %d value %g",
                  r ? "; " : "", r + 1, l.RelayEnabled ? "enabled" : "disabled", l.ChangeItem,
                  l.ChangeCondition, l.ChangeValue, l.ChangeUnit, l.AutoReset, l.ResetItem,
                  l.ResetCondition, l.ResetValue);
    out += text;
  }
  return out;
}

std::string AuditActiveSensorObject(void) {
  // The active sensor and the serial number are read under one hold of the lock, so they belong to
  // the same moment. The returned string is complete before the guard lets go. ActiveSensor counts
  // from 0: a value of 0 is written as "sensor 1".
  CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
  return "sensor " + std::to_string(Cell.Setup.ActiveSensor + 1) + " of unit " +
         std::to_string(Cell.Setup.UnitSerialNumber);
}
