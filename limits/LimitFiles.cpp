/*
 * Saves both relay rules of a sensor, with the sensor type, to a setup file and loads them back.
 * The two dialog functions let the user pick a path in the setup folder, pass it to the path-level
 * writer or reader, and turn a -1 into a popup and a result code. A load goes through two copies:
 * the reader checks a scratch record before filling a sensor copy, then the file's type is
 * compared with the active sensor's, and only after that do the rules reach the caller's record.
 */
#include "limits/LimitFiles.h"

#include <cstdio>
#include <cstring>

#include "platform/CriticalSection.h"
#include "platform/UserInterface.h"
#include "platform/Utility.h"
#include "records/Error.h"
#include "records/Globals.h"
#include "records/RecordChecks.h"
#include "records/RecordFiles.h"

namespace {

const char kFolder[] = "/AutoRelaySetups";

// Why the last read refused its file.
const char* refusal = "";

// What the relay panel accepts beyond what the file format checks: "" when the rules may be
// loaded, else why not.
const char* RelayRulesRefusal(const RelaySetupFileRecord& record) {
  // Rules are checked in relay order and the first refusal ends the loop, so a reason for the
  // second relay shows only once the first one passes.
  for (int r = 0; r < NUM_RELAYS; r++) {
    refusal = RelayRuleRefusal(record.Limits[r], r, record.SensorType);
    if (refusal[0] != '\0') return refusal;
  }
  return "";
}

// The folder in the data home, made when missing. 0, or -1 when it cannot be had.
int SetupFolder(char (&folder)[MAX_PATHNAME_LEN]) {
  folder[0] = '\0';
  // sizeof kFolder counts the terminating null, so the 16 characters of the name need 17 bytes and
  // a path that exactly fills the buffer still fits.
  if (GetProjectDir(folder) != 0 || strlen(folder) + sizeof kFolder > sizeof folder) return -1;
  strcat(folder, kFolder);
  const int made = MakeDir(folder);
  // -9 is MakeDir's answer for a folder that already exists, so it counts as success.
  return made == 0 || made == -9 ? 0 : -1;
}

// The label of a sensor type; the type may come from the unit, so it is checked.
const char* SensorTypeText(int type) {
  return type >= 0 && type < NUM_SENSOR_TYPES ? SensorTypeLabels[type] : "an unknown";
}

}  // namespace

int LimitSensorTypesCompatible(int fileType, int activeType) {
  auto extension = [](int t) { return t == SENSOR_EXTENSOMETER || t == SENSOR_LVDT; };
  return fileType == activeType || (extension(fileType) && extension(activeType)) ? 1 : 0;
}

int WriteLimitsSetupToFile(const char* path, const SensorRecord* sensor, int sensorType) {
  if (path == nullptr || sensor == nullptr) return -1;
  // Zeroed first, so that fields not set below go to the file as 0 and not as stack contents.
  RelaySetupFileRecord record{};
  record.SensorType = sensorType;
  for (int r = 0; r < NUM_RELAYS; r++) record.Limits[r] = sensor->Limits[r];
  return RecordFileWriteRelaySetup(path, record) == RECORD_FILE_OK ? 0 : -1;
}

int ReadLimitsSetupFromFile(const char* path, SensorRecord* sensor, int* sensorType,
                            const char** reason) {
  if (reason != nullptr) *reason = "";
  if (path == nullptr || sensor == nullptr || sensorType == nullptr) return -1;
  RelaySetupFileRecord scratch{};
  if (RecordFileReadRelaySetup(path, scratch) != RECORD_FILE_OK) {
    if (reason != nullptr) *reason = RecordFileError();
    return -1;
  }
  const char* refused = RelayRulesRefusal(scratch);
  if (refused[0] != '\0') {
    if (reason != nullptr) *reason = refused;
    return -1;
  }
  // Reached only when the whole file has passed, so the rules are never half replaced. RelayState
  // describes how the relay stands now, so it is carried over each copied rule.
  for (int r = 0; r < NUM_RELAYS; r++) {
    const int state = sensor->Limits[r].RelayState;
    sensor->Limits[r] = scratch.Limits[r];
    sensor->Limits[r].RelayState = state;
  }
  *sensorType = scratch.SensorType;
  return 0;
}

int SaveLimitsSetup(const SensorRecord* sensor, int sensorType) {
  ClearFileFailure();
  char folder[MAX_PATHNAME_LEN];
  SetupFolder(folder);  // a missing folder shows in the dialog or at the write
  char path[MAX_PATHNAME_LEN] = "";
  const int chosen = FileSelectPopup(folder, "*.arc", "*.arc", "Save Setup", VAL_SAVE_BUTTON,
                                     VAL_SELECT_TO_SAVE, 1, 1, 1, 0, path);
  if (chosen < 0) {
    MessagePopup("Save Auto Relay Setup", "Unable to save Auto Relay setup file.");
    return SAVE_LIMITS_SETUP_DIALOG_FAILED;
  }
  // Closing the dialog without a choice is no error: it gets its own result and no popup.
  if (chosen == VAL_NO_FILE_SELECTED) return SAVE_LIMITS_SETUP_CANCELLED;
  if (WriteLimitsSetupToFile(path, sensor, sensorType) != 0) {
    UnableToSaveFilePopup("Save Auto Relay Setup", path, RecordFileError());
    return SAVE_LIMITS_SETUP_WRITE_FAILED;
  }
  // A warning does not undo the save: the file is written and the result stays OK.
  if (RecordFileWarning()[0] != '\0')
    FileSavedWithWarningPopup("Save Auto Relay Setup", path, RecordFileWarning());
  return SAVE_LIMITS_SETUP_OK;
}

int LoadLimitsSetup(SensorRecord* sensor) {
  ClearFileFailure();
  char folder[MAX_PATHNAME_LEN];
  if (SetupFolder(folder) != 0) {
    MessagePopup("Load Auto Relay Setup", "No setup files available to load.");
    return LOAD_LIMITS_SETUP_NO_FOLDER;
  }
  char path[MAX_PATHNAME_LEN] = "";
  const int chosen = FileSelectPopup(folder, "*.arc", "*.arc", "Load Setup", VAL_LOAD_BUTTON,
                                     VAL_SELECT_TO_OPEN, 1, 1, 1, 0, path);
  if (chosen < 0) {
    MessagePopup("Load Auto Relay Setup", "Unable to load setup file.");
    return LOAD_LIMITS_SETUP_DIALOG_FAILED;
  }
  if (chosen == VAL_NO_FILE_SELECTED) return LOAD_LIMITS_SETUP_CANCELLED;

  // The reader fills its sensor as soon as the file is valid in itself, before the types are
  // compared, so it works on a copy here.
  SensorRecord loaded = *sensor;
  int fileType = 0;
  const char* reason = nullptr;
  if (ReadLimitsSetupFromFile(path, &loaded, &fileType, &reason) != 0) {
    UnableToOpenFilePopup("Load Auto Relay Setup", path, reason);
    return LOAD_LIMITS_SETUP_READ_FAILED;
  }
  int activeType;
  {
    // The lock covers just the copy of the type; the popup below waits for the user and must not
    // hold up other threads.
    CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
    activeType = ActiveSensorRecord().Calibration.SensorType;
  }
  if (!LimitSensorTypesCompatible(fileType, activeType)) {
    char text[MAX_PATHNAME_LEN + 512];
    snprintf(text, sizeof text,
             "Unable to load Auto Relay setup.  Settings in file are for %s\nsensor and active "
             "sensor is %s sensor.\nThe file \"%s\" was not loaded.",
             SensorTypeText(fileType), SensorTypeText(activeType), path);
    MessagePopup("Load Auto Relay Setup", text);
    return LOAD_LIMITS_SETUP_OTHER_SENSOR;
  }
  // Just the rules are taken over; the rest of the caller's record stays untouched.
  for (int r = 0; r < NUM_RELAYS; r++) sensor->Limits[r] = loaded.Limits[r];
  return LOAD_LIMITS_SETUP_OK;
}
