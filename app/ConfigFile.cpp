#include "app/ConfigFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "Strandline.h"
#include "app/Globals.h"
#include "platform/UserInterface.h"
#include "platform/Utility.h"

const char CONFIG_FILE_NAME[] = "StrandlineRudu.dat";
const unsigned char CONFIG_FILE_HEADER[CONFIG_HEADER_SIZE] = {'2', '0', '0', ' ', 'b', 0, 0};

namespace {

constexpr int COMPORT_OFFSET = CONFIG_HEADER_SIZE;
constexpr int CELL_OFFSET = COMPORT_OFFSET + 4;
constexpr int PREFS_OFFSET = CELL_OFFSET + static_cast<int>(sizeof(CellRecord));
static_assert(PREFS_OFFSET + sizeof(UserPrefsRecord) == CONFIG_FILE_SIZE);
static_assert(sizeof(int) == 4);

// Highest COM port number a configuration may name.
constexpr int MAX_COMPORT = 255;

char RefusalText[200];

bool IsTerminated(const char *text, std::size_t size) {
  return std::memchr(text, 0, size) != nullptr;
}

bool IsValidItem(int item) { return item >= 0 && item <= 4; }

// Checks the values that later code uses as table indexes or copies into fixed slots. Fills
// RefusalText and returns false on the first bad value.
bool CheckConfigValues(int comport, const CellRecord &cell, const UserPrefsRecord &prefs) {
  auto refuse = [](const char *format, auto... args) {
    std::snprintf(RefusalText, sizeof RefusalText, format, args...);
    return false;
  };
  if (comport < 1 || comport > MAX_COMPORT) return refuse("the COM port number %d is not valid", comport);
  if (cell.Setup.ActiveSensor >= NUM_SENSORS)
    return refuse("the active sensor number %d is not valid", cell.Setup.ActiveSensor + 1);
  if (!IsTerminated(cell.Setup.UnitName, sizeof cell.Setup.UnitName))
    return refuse("the unit name is not valid text");
  for (int s = 0; s < NUM_SENSORS; s++) {
    const SensorRecord &sensor = cell.Sensor[s];
    const CalibrationRecord &cal = sensor.Calibration;
    const int n = s + 1;
    if (!IsValidUnitCode(sensor.Setup.Units))
      return refuse("sensor %d has the unknown unit code %d", n, sensor.Setup.Units);
    if (!IsValidUnitCode(cal.CalUnit))
      return refuse("sensor %d has the unknown calibration unit code %d", n, cal.CalUnit);
    if (cal.SensorType >= NUM_SENSOR_TYPES)
      return refuse("sensor %d has the unknown sensor type %d", n, cal.SensorType);
    if (cal.CalType >= NUM_CAL_TYPES)
      return refuse("sensor %d has the unknown calibration type %d", n, cal.CalType);
    if (cal.NumCalPoints > MAX_CAL_POINTS)
      return refuse("sensor %d has %d calibration points (at most %d)", n, cal.NumCalPoints,
                    MAX_CAL_POINTS);
    if (!IsTerminated(sensor.SerialText, sizeof sensor.SerialText) ||
        !IsTerminated(sensor.Setup.DisplayLabel, sizeof sensor.Setup.DisplayLabel) ||
        !IsTerminated(cal.CalDateText, sizeof cal.CalDateText))
      return refuse("sensor %d holds a text that is not valid", n);
    for (int r = 0; r < NUM_RELAYS; r++) {
      const LimitRecord &rule = sensor.Limits[r];
      if (!IsValidItem(rule.ChangeItem) || !IsValidItem(rule.ResetItem) ||
          !IsValidUnitCode(rule.ChangeUnit) || !IsValidUnitCode(rule.ResetUnit))
        return refuse("relay %d of sensor %d has an unknown item or unit code", r + 1, n);
    }
  }
  if (!IsValidUnitCode(prefs.UserUnitsBase))
    return refuse("the user-defined unit has the unknown base unit code %d", prefs.UserUnitsBase);
  if (!IsTerminated(prefs.UserUnitsName, 6))  // the name is copied into a 6-byte label slot
    return refuse("the user-defined unit name is longer than 5 characters");
  if (!IsTerminated(prefs.DefaultPath, sizeof prefs.DefaultPath))
    return refuse("the default path is not valid text");
  return true;
}

// Tells the operator that the file was ignored, on the main panel's message line.
void ReportIgnoredConfigFile(void) {
  char message[300];
  std::snprintf(message, sizeof message,
                "The configuration file was ignored: %s. Default settings are in use.", RefusalText);
  if (mainpanel > 0) SetCtrlVal(mainpanel, MAINPANEL_MESSAGE, message);
}

int ReadWholeFile(const char *path, unsigned char *buffer, int size, long *length) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  *length = static_cast<long>(st.st_size);
  int got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, buffer + got, static_cast<size_t>(size - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return -1;
    }
    if (n == 0) break;
    got += static_cast<int>(n);
  }
  ::close(fd);
  return got;
}

bool WriteAll(int fd, const unsigned char *data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Makes a completed rename durable; failures here do not undo the write.
void SyncParentDirectory(const std::string &path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

const char *ConfigFileRefusalText(void) { return RefusalText; }

int ReadConfigInfoFromFile(const char *path, CellRecord &cell, UserPrefsRecord &prefs) {
  RefusalText[0] = '\0';
  if (path == nullptr || path[0] == '\0') return CONFIG_CANNOT_OPEN;

  // One byte more than the image, so an oversized file is seen.
  unsigned char image[CONFIG_FILE_SIZE + 1];
  long length = 0;
  const int got = ReadWholeFile(path, image, static_cast<int>(sizeof image), &length);
  if (got < 0) return CONFIG_CANNOT_OPEN;

  if (got != CONFIG_FILE_SIZE || length != CONFIG_FILE_SIZE) {
    std::snprintf(RefusalText, sizeof RefusalText, "it is %ld bytes long instead of %d", length,
                  CONFIG_FILE_SIZE);
    ReportIgnoredConfigFile();
    return CONFIG_WRONG_SIZE;
  }
  if (std::memcmp(image, CONFIG_FILE_HEADER, CONFIG_HEADER_SIZE) != 0) {
    std::snprintf(RefusalText, sizeof RefusalText, "it does not start with the header \"200 b\"");
    ReportIgnoredConfigFile();
    return CONFIG_WRONG_HEADER;
  }

  int comport = 0;
  CellRecord newCell;
  UserPrefsRecord newPrefs;
  std::memcpy(&comport, image + COMPORT_OFFSET, sizeof comport);
  std::memcpy(static_cast<void *>(&newCell), image + CELL_OFFSET, sizeof newCell);
  std::memcpy(static_cast<void *>(&newPrefs), image + PREFS_OFFSET, sizeof newPrefs);
  if (!CheckConfigValues(comport, newCell, newPrefs)) {
    ReportIgnoredConfigFile();
    return CONFIG_BAD_VALUE;
  }

  Comport = comport;
  std::memcpy(static_cast<void *>(&cell), &newCell, sizeof cell);
  std::memcpy(static_cast<void *>(&prefs), &newPrefs, sizeof prefs);
  return CONFIG_OK;
}

int WriteConfigInfoToFile(const char *path, const CellRecord &cell, const UserPrefsRecord &prefs) {
  if (path == nullptr || path[0] == '\0') return -1;

  unsigned char image[CONFIG_FILE_SIZE];
  const int comport = Comport;
  std::memcpy(image, CONFIG_FILE_HEADER, CONFIG_HEADER_SIZE);
  std::memcpy(image + COMPORT_OFFSET, &comport, sizeof comport);
  std::memcpy(image + CELL_OFFSET, &cell, sizeof cell);
  std::memcpy(image + PREFS_OFFSET, &prefs, sizeof prefs);
  // A test or setup in progress is never stored: the next start finds the unit idle.
  int status = cell.Status;
  if (status >= STATUS_READY && status <= STATUS_SETUP) {
    status = STATUS_IDLE;
    std::memcpy(image + CELL_OFFSET + offsetof(CellRecord, Status), &status, sizeof status);
  }

  std::string temp = std::string(path) + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return -1;
  const bool written = WriteAll(fd, image, sizeof image) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    ::unlink(temp.c_str());
    return -1;
  }
  // mkstemp creates the file private to the user; the configuration is readable like any data file.
  ::chmod(temp.c_str(), 0644);
  if (::rename(temp.c_str(), path) != 0) {
    ::unlink(temp.c_str());
    return -1;
  }
  SyncParentDirectory(path);
  return 0;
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
