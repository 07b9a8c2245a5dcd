// The configuration file StrandlineRudu.dat: the COM port, the whole unit record and the user
// preferences, as one fixed-size little-endian image of 2243 bytes:
//   0    7     header "200 b" and two zero bytes
//   7    4     Comport
//   11   1912  Cell image
//   1923 320   UserPrefs image
#pragma once

#include "app/Records.h"

constexpr int CONFIG_FILE_SIZE = 2243;
constexpr int CONFIG_HEADER_SIZE = 7;
extern const char CONFIG_FILE_NAME[];                       // "StrandlineRudu.dat"
extern const unsigned char CONFIG_FILE_HEADER[CONFIG_HEADER_SIZE];

// Results of ReadConfigInfoFromFile.
enum {
  CONFIG_OK = 0,
  CONFIG_CANNOT_OPEN = -1,   // missing or unreadable: not reported, defaults stay
  CONFIG_WRONG_SIZE = -2,
  CONFIG_WRONG_HEADER = -3,
  CONFIG_BAD_VALUE = -4,     // a value that would index outside its table
};

// Builds ConfigFile: the program's data home (GetProjectDir) and CONFIG_FILE_NAME. Returns 0, or
// -1 (ConfigFile empty) when the data home cannot be made or the path does not fit.
int SetConfigFilePath(void);

// Reads the file into Comport, cell and prefs. The whole file is read and checked first: a file
// of the wrong size or header, or holding an out-of-range value, is refused as a whole, leaves
// Comport, cell and prefs untouched, and its reason is shown on the main panel's message line.
int ReadConfigInfoFromFile(const char *path, CellRecord &cell, UserPrefsRecord &prefs);

// Writes Comport, cell and prefs. The image is written to a temporary file beside the target,
// flushed to disk and renamed over it, so the old file stays whole if anything fails. A Status of
// 6 to 9 (a test or a setup panel in progress) is stored as 5. Returns 0, or -1 when the file
// cannot be written.
int WriteConfigInfoToFile(const char *path, const CellRecord &cell, const UserPrefsRecord &prefs);

// Why the last ReadConfigInfoFromFile refused its file ("" when it did not).
const char *ConfigFileRefusalText(void);
