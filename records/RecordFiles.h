// Binary record files: the configuration file, relay setups (*.arc), calibrations (*.cal), sensor
// setups (*.set) and unit setups (*.cst). Each is a fixed-size little-endian image: a 7-byte
// header, then records laid out as in memory, with every padding byte written as zero.
//
// Writing is atomic: the image goes to a temporary file in the target's folder, is flushed to
// disk and renamed over the target, then the folder is flushed. A crash, a full disk or a missing
// folder leaves any older file whole, and the call returns RECORD_FILE_ERROR. A save writes
// through a symbolic link to the file it names; it refuses a target that is not a regular file
// or that the user may not write (no write permission at all counts as write-protected even for
// the superuser). A replaced file keeps its mode; a new file gets 0666 less the umask. When only
// the final flush of the folder fails, the new file is in place: the call succeeds and
// RecordFileWarning() says that the file may not be on the disk yet.
//
// Reading takes the whole file into a scratch record, checks it, and only then copies it to the
// caller. Only a regular file is read (a FIFO, a device or a folder is refused at once, never
// waited on). A file with the wrong size or header, an enumerated value or index outside its
// range, a text field without its terminator, or a floating value that is not finite is refused
// as a whole: the caller's record is left exactly as it was.
//
// After any call, RecordFileError() says in one sentence fragment why it failed, for example
// "it is 62 bytes long instead of 63", "it cannot be opened (Permission denied)" or "sensor 2:
// the sensor type is 9, outside 0 to 5" ("" after a success). Show it to the user with the file's
// name after the format's own failure text.
//
// One function per format; all return RECORD_FILE_OK (0) or a negative RecordFileResult.
// Call them from the user-interface thread (the error text is kept per thread).
#pragma once

#include "records/Records.h"

enum RecordFileResult {
  RECORD_FILE_OK = 0,
  RECORD_FILE_ERROR = -1,         // cannot open, read or write (missing file, folder, disk full...)
  RECORD_FILE_WRONG_SIZE = -2,    // not the format's size
  RECORD_FILE_WRONG_HEADER = -3,  // not the format's header
  RECORD_FILE_BAD_VALUE = -4,     // a field out of range, unterminated text or a non-finite number
};

// The header every record file written by this program starts with: "200 b" and two zero bytes.
constexpr int RECORD_FILE_HEADER_SIZE = 7;
extern const unsigned char RECORD_FILE_HEADER[RECORD_FILE_HEADER_SIZE];

// Why the last call on this thread failed; "" after a success.
const char* RecordFileError(void);
// After a successful write: "" when the file is safely on the disk, else why it may not be yet
// ("its folder could not be flushed to the disk (...)").
const char* RecordFileWarning(void);
// The errno of the system call that made the last call fail; 0 when no system call failed (a
// damaged file, or a file that is not a regular file). ENOENT: the file does not exist.
int RecordFileSystemError(void);

// ---- configuration file (2243 bytes) -----------------------------------------------------------
//   0 header, 7 Comport (int, 1..255), 11 Cell image (1912), 1923 UserPrefs image (320)
constexpr int CONFIG_FILE_SIZE = 2243;
struct ConfigFileRecord {
  int Comport;
  CellRecord Cell;
  UserPrefsRecord Prefs;
};
int RecordFileWriteConfig(const char* path, const ConfigFileRecord& record);
int RecordFileReadConfig(const char* path, ConfigFileRecord& record);

// ---- relay setup file *.arc (203 bytes) --------------------------------------------------------
//   0 header, 7 SensorType (int, 0..5) of the active sensor when saved, 11 relay 1 rule (96),
//   107 relay 2 rule (96)
constexpr int RELAY_SETUP_FILE_SIZE = 203;
struct RelaySetupFileRecord {
  int SensorType;
  LimitRecord Limits[NUM_RELAYS];
};
int RecordFileWriteRelaySetup(const char* path, const RelaySetupFileRecord& record);
int RecordFileReadRelaySetup(const char* path, RelaySetupFileRecord& record);

// ---- calibration file *.cal (340 bytes; older files 331) ---------------------------------------
//   0 header "200 b", 7 FirmwareVersion (double), 15 SerialText (9, terminated), 24 SerialNumber
//   (int), 28 CalibrationRecord (312).
//   A header whose format number is below 200 (e.g. "150 b") marks the older 331-byte layout: no
//   serial text, SerialNumber at 15, the record at 19. Reading accepts both; FormatNumber tells
//   which was read and SerialText is "" for an older file. Which serial form is the master, and
//   whether the calibration suits the connected unit, is for the caller to decide.
//   Reading also refuses a point count that does not match the calibration type (none 0,
//   one-point mV/V 1, two-point 2, six-point 6, shunt 2).
//   Writing always writes the 340-byte layout (FormatNumber is ignored).
constexpr int CAL_FILE_SIZE = 340;
constexpr int CAL_FILE_OLD_SIZE = 331;
constexpr int CAL_FILE_FORMAT = 200;  // the format number written
struct CalFileRecord {
  int FormatNumber;  // the header's number: 200 for the current layout, below 200 for the older
  double FirmwareVersion;
  char SerialText[9];
  int SerialNumber;
  CalibrationRecord Calibration;
};
int RecordFileWriteCalibration(const char* path, const CalFileRecord& record);
int RecordFileReadCalibration(const char* path, CalFileRecord& record);

// ---- sensor setup file *.set (63 bytes) --------------------------------------------------------
//   0 header, 7 SensorSetup image (56). DisplayLabel is 5 raw bytes (blank-padded, no terminator).
constexpr int SENSOR_SETUP_FILE_SIZE = 63;
int RecordFileWriteSensorSetup(const char* path, const SensorSetup& setup);
int RecordFileReadSensorSetup(const char* path, SensorSetup& setup);

// ---- unit setup file *.cst (43 bytes) ----------------------------------------------------------
//   0 header, 7 CellSetup image (36). UnitName holds at most 5 characters and its terminator.
constexpr int CELL_SETUP_FILE_SIZE = 43;
int RecordFileWriteCellSetup(const char* path, const CellSetup& setup);
int RecordFileReadCellSetup(const char* path, CellSetup& setup);
