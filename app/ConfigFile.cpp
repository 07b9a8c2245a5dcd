#include "app/ConfigFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Strandline.h"
#include "platform/UserInterface.h"
#include "platform/Utility.h"
#include "records/Globals.h"
#include "records/RecordChecks.h"

const char CONFIG_FILE_NAME[] = "StrandlineRudu.dat";

namespace {

char RefusalText[360];
char RefusalMessage[480];

// Tells the operator that the file was ignored, on the main panel's message line.
void ReportIgnoredConfigFile(const char* path) {
  std::snprintf(RefusalMessage, sizeof RefusalMessage,
                "The configuration file \"%s\" was ignored: %s. Default settings are in use.", path,
                RefusalText);
  if (mainpanel > 0) SetCtrlVal(mainpanel, MAINPANEL_MESSAGE, RefusalMessage);
}

// What the program itself would not have stored: "" when the records may be used.
const char* ValuesRefusal(const ConfigFileRecord& record) {
  if (const char* refused = UserPrefsRefusal(record.Prefs); refused[0] != '\0') return refused;
  return CellRefusal(record.Cell);
}

// Kept in static storage: the record is too large for a thread's stack to hold twice comfortably.
ConfigFileRecord ConfigScratch;

}  // namespace

const char* ConfigFileRefusalText(void) {
  return RefusalText;
}

int PopupIgnoredConfigFile(void) {
  if (RefusalText[0] == '\0') return 0;
  MessagePopup("Configuration File", RefusalMessage);
  return 1;
}

int ReadConfigInfoFromFile(const char* path, CellRecord& cell, UserPrefsRecord& prefs) {
  RefusalText[0] = '\0';
  RefusalMessage[0] = '\0';
  int result = RecordFileReadConfig(path, ConfigScratch);
  // A missing file is a first start: nothing to say. Anything else that keeps the file from being
  // used (a FIFO or a folder in its place, no permission, damage) is reported.
  if (result == RECORD_FILE_ERROR && RecordFileSystemError() == ENOENT) return CONFIG_CANNOT_OPEN;
  const char* reason = RecordFileError();
  if (result == RECORD_FILE_OK) {
    reason = ValuesRefusal(ConfigScratch);
    if (reason[0] != '\0') result = CONFIG_BAD_VALUE;
  }
  if (result != RECORD_FILE_OK) {
    std::snprintf(RefusalText, sizeof RefusalText, "%s", reason);
    ReportIgnoredConfigFile(path);
    return result;
  }
  Comport = ConfigScratch.Comport;
  std::memcpy(static_cast<void*>(&cell), &ConfigScratch.Cell, sizeof cell);
  std::memcpy(static_cast<void*>(&prefs), &ConfigScratch.Prefs, sizeof prefs);
  return CONFIG_OK;
}

int WriteConfigInfoToFile(const char* path, const CellRecord& cell, const UserPrefsRecord& prefs) {
  ConfigScratch.Comport = Comport;
  std::memcpy(static_cast<void*>(&ConfigScratch.Cell), &cell, sizeof cell);
  std::memcpy(static_cast<void*>(&ConfigScratch.Prefs), &prefs, sizeof prefs);
  // A test or setup in progress is never stored: the next start finds the unit idle.
  if (cell.Status >= STATUS_READY && cell.Status <= STATUS_SETUP)
    ConfigScratch.Cell.Status = STATUS_IDLE;
  return RecordFileWriteConfig(path, ConfigScratch) == RECORD_FILE_OK ? 0 : -1;
}

int SetConfigFilePath(void) {
  char dir[MAX_PATHNAME_LEN];
  if (GetProjectDir(dir) != 0) {
    ConfigFile[0] = '\0';
    return -1;
  }
  const int n = std::snprintf(ConfigFile, sizeof ConfigFile, "%s/%s", dir, CONFIG_FILE_NAME);
  if (n < 0 || n >= static_cast<int>(sizeof ConfigFile)) {
    ConfigFile[0] = '\0';
    return -1;
  }
  return 0;
}
