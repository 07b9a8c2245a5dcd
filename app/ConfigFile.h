// The configuration file StrandlineRudu.dat: the COM port, the whole unit record and the user
// preferences, as one fixed-size little-endian image of 2243 bytes (layout and checks in
// records/RecordFiles.h):
//   0    7     header "200 b" and two zero bytes
//   7    4     Comport
//   11   1912  Cell image
//   1923 320   UserPrefs image
#pragma once

#include "records/RecordFiles.h"
#include "records/Records.h"

extern const char CONFIG_FILE_NAME[];  // "StrandlineRudu.dat"

// Results of ReadConfigInfoFromFile.
enum {
  CONFIG_OK = RECORD_FILE_OK,
  CONFIG_CANNOT_OPEN = RECORD_FILE_ERROR,  // missing (not reported) or unreadable: defaults stay
  CONFIG_WRONG_SIZE = RECORD_FILE_WRONG_SIZE,
  CONFIG_WRONG_HEADER = RECORD_FILE_WRONG_HEADER,
  CONFIG_BAD_VALUE = RECORD_FILE_BAD_VALUE,  // out of range, unterminated text, not finite
};

// Builds ConfigFile: the program's data home (GetProjectDir) and CONFIG_FILE_NAME. Returns 0, or
// -1 (ConfigFile empty) when the data home cannot be made or the path does not fit.
int SetConfigFilePath(void);

// Reads the file into Comport, cell and prefs. The whole file is read and checked first: a file
// of the wrong size or header, or holding a bad value (also one the program would not store:
// UserPrefsRefusal, CellRefusal of records/RecordChecks.h), is refused as a whole, leaves
// Comport, cell and prefs untouched, and its name and reason are shown on the main panel's
// message line. So is a file that exists but cannot be read (not a regular file, no permission);
// a missing file is a first start and is not reported.
int ReadConfigInfoFromFile(const char* path, CellRecord& cell, UserPrefsRecord& prefs);

// Writes Comport, cell and prefs. The image is written to a temporary file beside the target,
// flushed to disk and renamed over it, so the old file stays whole if anything fails. A Status of
// 6 to 9 (a test or a setup panel in progress) is stored as 5. Returns 0, or -1 when the file
// cannot be written.
int WriteConfigInfoToFile(const char* path, const CellRecord& cell, const UserPrefsRecord& prefs);

// Why the last ReadConfigInfoFromFile refused its file ("" when it did not).
const char* ConfigFileRefusalText(void);

// When the last ReadConfigInfoFromFile refused its file, says so in a popup with the text of the
// message line (which connecting overwrites at start-up) and returns 1; otherwise returns 0.
int PopupIgnoredConfigFile(void);
