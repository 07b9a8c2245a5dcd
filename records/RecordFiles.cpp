// Binary record files. Every format is one table of fields (file offset, memory offset, type,
// check) built from the record tables below; encoding, decoding and checking walk those tables,
// so a format is declared once and never coded per file type. The host is little-endian
// (Records.h asserts it), so a field's bytes are copied as they stand.
#include "records/RecordFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <type_traits>

#include "platform/Files.h"
#include "records/RecordFileSystem.h"

const unsigned char RECORD_FILE_HEADER[RECORD_FILE_HEADER_SIZE] = {'2', '0', '0', ' ', 'b', 0, 0};

namespace {

// Like mkstemp, but the new file gets 0666 less the umask, as any file the user creates: a
// replaced file is then given its predecessor's mode, a new one keeps this.
int CreateTemp(char* pathTemplate) {
  static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::size_t length = std::strlen(pathTemplate);
  if (length < 6 || std::strcmp(pathTemplate + length - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return -1;
  }
  std::random_device random;
  for (int attempt = 0; attempt < 100; attempt++) {
    for (std::size_t i = length - 6; i < length; i++)
      pathTemplate[i] = LETTERS[random() % (sizeof LETTERS - 1)];
    const int fd =
        ::open(pathTemplate, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

const RecordFileSystemCalls RECORD_FILE_SYSTEM_CALLS = {CreateTemp, ::write, ::fsync, ::rename};
RecordFileSystemCalls RecordFileSystem = RECORD_FILE_SYSTEM_CALLS;

namespace {

thread_local char ErrorText[320];
thread_local char WarningText[320];
thread_local int SystemError = 0;

// Fills ErrorText and returns code.
template <class... Args>
int Fail(int code, const char* format, Args... args) {
  std::snprintf(ErrorText, sizeof ErrorText, format, args...);
  return code;
}

// A failed system call: fills ErrorText with what failed and the system's text for error.
int FailSystem(int error, const char* what) {
  SystemError = error;
  return Fail(RECORD_FILE_ERROR, "%s (%s)", what, std::strerror(error));
}

int NotARegularFile(mode_t mode) {
  return Fail(RECORD_FILE_ERROR, "%s", rudu::NotARegularFileText(mode).c_str());
}

void Begin(void) {
  ErrorText[0] = '\0';
  WarningText[0] = '\0';
  SystemError = 0;
}

// Fills ErrorText and returns false (a refused field).
template <class... Args>
bool Refuse(const char* format, Args... args) {
  std::snprintf(ErrorText, sizeof ErrorText, format, args...);
  return false;
}

// ---- field tables ----------------------------------------------------------------------------

enum FieldKind { U8, I16, U16, I32, U32, F32, F64, TEXT, BYTES, RECORD };
enum FieldCheck { NO_CHECK, IN_RANGE, UNIT_CODE };

struct Layout;

struct Field {
  const char* name;  // names the field in a refusal; "" for a record that adds no name
  int fileOffset;    // in the enclosing file image or record image
  int memoryOffset;  // in the enclosing struct
  FieldKind kind;
  int size;              // bytes of one element
  int count;             // elements (arrays)
  FieldCheck check;      // integers: IN_RANGE (min..max) or UNIT_CODE; floats are always finite
  long min, max;         // IN_RANGE; TEXT: max is the most characters before the terminator
  const Layout* layout;  // RECORD: the element's fields
};

struct Layout {
  const Field* fields;
  int count;
  int size;  // bytes of one record, in memory and in the file
};

constexpr int KindSize(FieldKind kind) {
  switch (kind) {
    case U8:
      return 1;
    case I16:
    case U16:
      return 2;
    case I32:
    case U32:
    case F32:
      return 4;
    case F64:
      return 8;
    default:
      return 0;
  }
}

constexpr Field Plain(const char* name, int offset, FieldKind kind, int totalSize) {
  const int element = KindSize(kind) > 0 ? KindSize(kind) : totalSize;
  return Field{name, offset, offset, kind, element, totalSize / element, NO_CHECK, 0, 0, nullptr};
}
constexpr Field Ranged(Field f, long min, long max) {
  f.check = IN_RANGE;
  f.min = min;
  f.max = max;
  return f;
}
constexpr Field UnitCode(Field f) {
  f.check = UNIT_CODE;
  return f;
}
constexpr Field Text(Field f, long maxChars) {
  f.max = maxChars;
  return f;
}
constexpr Field Sub(const char* name, int offset, const Layout& layout, int totalSize) {
  return Field{name,     offset, offset, RECORD, layout.size, totalSize / layout.size,
               NO_CHECK, 0,      0,      &layout};
}
// Places a field of a file's scratch record at its offset in the file.
constexpr Field At(int fileOffset, Field f) {
  f.fileOffset = fileOffset;
  return f;
}

#define FIELD(T, f, name, kind) Plain(name, offsetof(T, f), kind, sizeof(T::f))
#define TEXT_FIELD(T, f, name, maxChars) Text(FIELD(T, f, name, TEXT), maxChars)
#define SUB_RECORD(T, f, name, layout) Sub(name, offsetof(T, f), layout, sizeof(T::f))
#define LAYOUT(fields, T)                                  \
  Layout {                                                 \
    fields, static_cast<int>(std::size(fields)), sizeof(T) \
  }

const Field SENSOR_SETUP_FIELDS[] = {
    FIELD(SensorSetup, AOutPosGain, "the analog-output positive gain", F32),
    FIELD(SensorSetup, AOutNegGain, "the analog-output negative gain", F32),
    FIELD(SensorSetup, AOutOffset, "the analog-output offset", I16),
    FIELD(SensorSetup, AOutOffsetVolts, "the zero reading voltage", F32),
    FIELD(SensorSetup, AOutPosFullScale, "the maximum reading voltage", F32),
    FIELD(SensorSetup, AOutNegFullScale, "the minimum reading voltage", F32),
    FIELD(SensorSetup, Filter, "the filter averaging", U8),
    FIELD(SensorSetup, Digits, "the display precision", U8),
    UnitCode(FIELD(SensorSetup, Units, "the unit code", U8)),
    FIELD(SensorSetup, PerCentBase, "the base per-cent value", F64),
    FIELD(SensorSetup, DefaultLabelFlag, "the default label flag", I32),
    FIELD(SensorSetup, DisplayLabel, "the display label", BYTES),  // blank-padded, no terminator
};
const Layout SENSOR_SETUP_LAYOUT = LAYOUT(SENSOR_SETUP_FIELDS, SensorSetup);

const Field CAL_POINT_FIELDS[] = {
    FIELD(CalPoint, Slope, "the slope", F64),    FIELD(CalPoint, Intercept, "the intercept", F64),
    FIELD(CalPoint, Counts, "the counts", I32),  FIELD(CalPoint, Mass, "the applied value", F64),
    FIELD(CalPoint, MVV, "the mV/V value", F64),
};
const Layout CAL_POINT_LAYOUT = LAYOUT(CAL_POINT_FIELDS, CalPoint);

const Field CALIBRATION_FIELDS[] = {
    Ranged(FIELD(CalibrationRecord, SensorType, "the sensor type", U8), 0, NUM_SENSOR_TYPES - 1),
    FIELD(CalibrationRecord, InputChannel, "the input channel", U8),
    Ranged(FIELD(CalibrationRecord, CalType, "the calibration type", U8), 0, NUM_CAL_TYPES - 1),
    Ranged(FIELD(CalibrationRecord, NumCalPoints, "the number of calibration points", U8), 0,
           MAX_CAL_POINTS),
    TEXT_FIELD(CalibrationRecord, CalDateText, "the calibration date", 10),
    FIELD(CalibrationRecord, CalMonth, "the calibration month", U8),
    FIELD(CalibrationRecord, CalDay, "the calibration day", U8),
    FIELD(CalibrationRecord, CalYear, "the calibration year", U16),
    UnitCode(FIELD(CalibrationRecord, CalUnit, "the calibration unit code", U8)),
    FIELD(CalibrationRecord, RatedLoad, "the rated load", F64),
    FIELD(CalibrationRecord, ShuntValue, "the shunt value", F64),
    FIELD(CalibrationRecord, ShuntCounts, "the shunt counts", I32),
    FIELD(CalibrationRecord, CheckShuntValue, "the check shunt value", F64),
    FIELD(CalibrationRecord, CheckShuntCounts, "the check shunt counts", I32),
    FIELD(CalibrationRecord, LVDTGain, "the LVDT gain", I32),
    SUB_RECORD(CalibrationRecord, Points, "calibration point", CAL_POINT_LAYOUT),
    FIELD(CalibrationRecord, AutoIDTag, "the Auto ID tag", BYTES),
};
const Layout CALIBRATION_LAYOUT = LAYOUT(CALIBRATION_FIELDS, CalibrationRecord);

constexpr long MAX_LIMIT_ITEM = 4;  // load/extension/pressure/torque 0..3, time 4

const Field LIMIT_FIELDS[] = {
    FIELD(LimitRecord, RelayEnabled, "the enable flag", I32),
    FIELD(LimitRecord, NormalSetting, "the normal setting", I32),
    Ranged(FIELD(LimitRecord, ChangeItem, "the change item", I32), 0, MAX_LIMIT_ITEM),
    UnitCode(FIELD(LimitRecord, ChangeUnit, "the change unit code", I32)),
    FIELD(LimitRecord, ChangeCondition, "the change condition", I32),
    FIELD(LimitRecord, ChangeValue, "the change value", F64),
    FIELD(LimitRecord, ChangeValueMVV, "the change value in mV/V", F64),
    FIELD(LimitRecord, ChangeTime, "the change time", F64),
    FIELD(LimitRecord, AutoReset, "the auto reset flag", I32),
    Ranged(FIELD(LimitRecord, ResetItem, "the reset item", I32), 0, MAX_LIMIT_ITEM),
    FIELD(LimitRecord, ResetValue, "the reset value", F64),
    FIELD(LimitRecord, ResetValueMVV, "the reset value in mV/V", F64),
    FIELD(LimitRecord, ResetTime, "the reset time", F64),
    FIELD(LimitRecord, ResetCondition, "the reset condition", I32),
    UnitCode(FIELD(LimitRecord, ResetUnit, "the reset unit code", I32)),
    FIELD(LimitRecord, RelayState, "the relay state", I32),
};
const Layout LIMIT_LAYOUT = LAYOUT(LIMIT_FIELDS, LimitRecord);

const Field SENSOR_FIELDS[] = {
    FIELD(SensorRecord, SerialNumber, "the serial number", I32),
    TEXT_FIELD(SensorRecord, SerialText, "the serial number text", 8),
    FIELD(SensorRecord, SetupLevel, "the setup level", I32),
    SUB_RECORD(SensorRecord, Setup, "", SENSOR_SETUP_LAYOUT),
    SUB_RECORD(SensorRecord, Calibration, "", CALIBRATION_LAYOUT),
    SUB_RECORD(SensorRecord, Limits, "relay", LIMIT_LAYOUT),
};
const Layout SENSOR_LAYOUT = LAYOUT(SENSOR_FIELDS, SensorRecord);

const Field CELL_SETUP_FIELDS[] = {
    FIELD(CellSetup, UnitSerialNumber, "the unit serial number", U32),
    TEXT_FIELD(CellSetup, UnitName, "the unit name", 5),
    FIELD(CellSetup, AOutMode, "the analog-output mode", I32),
    FIELD(CellSetup, AOutVolts, "the control voltage", F32),
    FIELD(CellSetup, TempCompMode, "the temperature compensation mode", I32),
    FIELD(CellSetup, TempCompPeriod, "the compensation period", U16),
    FIELD(CellSetup, AutoIDMode, "the Auto ID mode", I32),
    FIELD(CellSetup, AutoIDState, "the Auto ID state", U8),
    Ranged(FIELD(CellSetup, ActiveSensor, "the active sensor index", U8), 0, NUM_SENSORS - 1),
};
const Layout CELL_SETUP_LAYOUT = LAYOUT(CELL_SETUP_FIELDS, CellSetup);

// Bytes 36..39 (ReservedAfterSampleRate) are padding in the file: written as zero.
const Field CELL_FIELDS[] = {
    FIELD(CellRecord, Address, "the unit address", U8),
    FIELD(CellRecord, UnitKind, "the unit kind", U8),
    FIELD(CellRecord, ReportedVersion, "the reported version", F64),
    FIELD(CellRecord, FirmwareVersion, "the firmware version", F64),
    FIELD(CellRecord, Status, "the unit status", I32),
    FIELD(CellRecord, OperationMode, "the operation mode", U8),
    FIELD(CellRecord, UnitSampleRate, "the sample rate", I32),
    FIELD(CellRecord, BoardCalibrated, "the board calibration flag", I32),
    FIELD(CellRecord, BoardCalTemperature, "the board calibration temperature", F32),
    FIELD(CellRecord, FullScaleMVV, "the full-scale mV/V", F64),
    FIELD(CellRecord, AnalogGain, "the analog gain", I32),
    FIELD(CellRecord, OffsetRegisters, "the offset registers", BYTES),
    FIELD(CellRecord, GainRegisters, "the gain registers", BYTES),
    SUB_RECORD(CellRecord, Sensor, "sensor", SENSOR_LAYOUT),
    SUB_RECORD(CellRecord, Setup, "", CELL_SETUP_LAYOUT),
    FIELD(CellRecord, DACOffsetVolts, "the analog-output offset voltage", F64),
    FIELD(CellRecord, DACPosGainVolts, "the analog-output positive gain voltage", F64),
    FIELD(CellRecord, DACNegGainVolts, "the analog-output negative gain voltage", F64),
    FIELD(CellRecord, DACOffset, "the analog-output offset", I16),
    FIELD(CellRecord, DACPosGain, "the analog-output positive gain", F64),
    FIELD(CellRecord, DACNegGain, "the analog-output negative gain", F64),
};
const Layout CELL_LAYOUT = LAYOUT(CELL_FIELDS, CellRecord);

const Field USER_PREFS_FIELDS[] = {
    TEXT_FIELD(UserPrefsRecord, DefaultPath, "the default path", 259),
    FIELD(UserPrefsRecord, UserUnitsEnabled, "the user-defined unit flag", I32),
    FIELD(UserPrefsRecord, UserCoeff, "the user-defined unit coefficient", F64),
    UnitCode(FIELD(UserPrefsRecord, UserUnitsBase, "the user-defined unit's base unit code", U8)),
    // Copied into 6-byte label slots: at most 5 characters.
    TEXT_FIELD(UserPrefsRecord, UserUnitsName, "the user-defined unit name", 5),
};
const Layout USER_PREFS_LAYOUT = LAYOUT(USER_PREFS_FIELDS, UserPrefsRecord);

// ---- file formats: the header, then the scratch record's fields at their file offsets ---------

struct Format {
  int size;     // bytes of the file
  Layout body;  // fields of the scratch record; their file offsets count from the file's start
};

constexpr long MAX_COMPORT = 255;

const Field CONFIG_FILE_FIELDS[] = {
    At(7, Ranged(FIELD(ConfigFileRecord, Comport, "the COM port number", I32), 1, MAX_COMPORT)),
    At(11, SUB_RECORD(ConfigFileRecord, Cell, "", CELL_LAYOUT)),
    At(1923, SUB_RECORD(ConfigFileRecord, Prefs, "", USER_PREFS_LAYOUT)),
};
const Format CONFIG_FILE = {CONFIG_FILE_SIZE, LAYOUT(CONFIG_FILE_FIELDS, ConfigFileRecord)};

const Field RELAY_SETUP_FILE_FIELDS[] = {
    At(7, Ranged(FIELD(RelaySetupFileRecord, SensorType, "the sensor type", I32), 0,
                 NUM_SENSOR_TYPES - 1)),
    At(11, SUB_RECORD(RelaySetupFileRecord, Limits, "relay", LIMIT_LAYOUT)),
};
const Format RELAY_SETUP_FILE = {RELAY_SETUP_FILE_SIZE,
                                 LAYOUT(RELAY_SETUP_FILE_FIELDS, RelaySetupFileRecord)};

const Field CAL_FILE_FIELDS[] = {
    At(7, FIELD(CalFileRecord, FirmwareVersion, "the firmware version", F64)),
    At(15, TEXT_FIELD(CalFileRecord, SerialText, "the serial number text", 8)),
    At(24, FIELD(CalFileRecord, SerialNumber, "the serial number", I32)),
    At(28, SUB_RECORD(CalFileRecord, Calibration, "", CALIBRATION_LAYOUT)),
};
const Format CAL_FILE = {CAL_FILE_SIZE, LAYOUT(CAL_FILE_FIELDS, CalFileRecord)};

const Field CAL_FILE_OLD_FIELDS[] = {
    At(7, FIELD(CalFileRecord, FirmwareVersion, "the firmware version", F64)),
    At(15, FIELD(CalFileRecord, SerialNumber, "the serial number", I32)),
    At(19, SUB_RECORD(CalFileRecord, Calibration, "", CALIBRATION_LAYOUT)),
};
const Format CAL_FILE_OLD = {CAL_FILE_OLD_SIZE, LAYOUT(CAL_FILE_OLD_FIELDS, CalFileRecord)};

const Field SENSOR_SETUP_FILE_FIELDS[] = {
    At(7, Sub("", 0, SENSOR_SETUP_LAYOUT, sizeof(SensorSetup)))};
const Format SENSOR_SETUP_FILE = {SENSOR_SETUP_FILE_SIZE,
                                  LAYOUT(SENSOR_SETUP_FILE_FIELDS, SensorSetup)};

const Field CELL_SETUP_FILE_FIELDS[] = {At(7, Sub("", 0, CELL_SETUP_LAYOUT, sizeof(CellSetup)))};
const Format CELL_SETUP_FILE = {CELL_SETUP_FILE_SIZE, LAYOUT(CELL_SETUP_FILE_FIELDS, CellSetup)};

#undef FIELD
#undef TEXT_FIELD
#undef SUB_RECORD
#undef LAYOUT

constexpr int MAX_FILE_SIZE = CONFIG_FILE_SIZE;

// ---- walking the tables ----------------------------------------------------------------------

void Encode(const Layout& layout, const unsigned char* memory, unsigned char* file) {
  for (int i = 0; i < layout.count; i++) {
    const Field& f = layout.fields[i];
    for (int e = 0; e < f.count; e++) {
      const unsigned char* from = memory + f.memoryOffset + e * f.size;
      unsigned char* to = file + f.fileOffset + e * f.size;
      if (f.kind == RECORD)
        Encode(*f.layout, from, to);
      else
        std::memcpy(to, from, static_cast<std::size_t>(f.size));
    }
  }
}

void Decode(const Layout& layout, const unsigned char* file, unsigned char* memory) {
  for (int i = 0; i < layout.count; i++) {
    const Field& f = layout.fields[i];
    for (int e = 0; e < f.count; e++) {
      const unsigned char* from = file + f.fileOffset + e * f.size;
      unsigned char* to = memory + f.memoryOffset + e * f.size;
      if (f.kind == RECORD)
        Decode(*f.layout, from, to);
      else
        std::memcpy(to, from, static_cast<std::size_t>(f.size));
    }
  }
}

template <class T>
T Load(const unsigned char* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

long IntegerAt(FieldKind kind, const unsigned char* p) {
  switch (kind) {
    case U8:
      return p[0];
    case I16:
      return Load<int16_t>(p);
    case U16:
      return Load<uint16_t>(p);
    case I32:
      return Load<int32_t>(p);
    default:
      return static_cast<long>(Load<uint32_t>(p));
  }
}

// Checks a decoded record; on the first bad field fills ErrorText and returns false. where names
// the enclosing record ("sensor 2, relay 1"), element the array position of this field.
bool CheckRecord(const Layout& layout, const unsigned char* memory, const std::string& where) {
  for (int i = 0; i < layout.count; i++) {
    const Field& f = layout.fields[i];
    for (int e = 0; e < f.count; e++) {
      const unsigned char* p = memory + f.memoryOffset + e * f.size;
      std::string name = f.name;
      if (f.count > 1) name += " " + std::to_string(e + 1);
      const std::string prefix = where.empty() ? "" : where + ": ";
      const char* label = name.c_str();
      switch (f.kind) {
        case RECORD: {
          std::string inner = where;
          if (!name.empty()) inner += (inner.empty() ? "" : ", ") + name;
          if (!CheckRecord(*f.layout, p, inner)) return false;
          break;
        }
        case F32:
          if (!std::isfinite(Load<float>(p)))
            return Refuse("%s%s is not a finite number", prefix.c_str(), label);
          break;
        case F64:
          if (!std::isfinite(Load<double>(p)))
            return Refuse("%s%s is not a finite number", prefix.c_str(), label);
          break;
        case TEXT: {
          const long searched = f.max > 0 && f.max < f.size ? f.max + 1 : f.size;
          if (std::memchr(p, 0, static_cast<std::size_t>(searched)) == nullptr)
            return Refuse("%s%s is not a text of at most %ld characters", prefix.c_str(), label,
                          searched - 1);
          break;
        }
        case BYTES:
          break;
        default: {
          const long value = IntegerAt(f.kind, p);
          if (f.check == IN_RANGE && (value < f.min || value > f.max))
            return Refuse("%s%s is %ld, outside %ld to %ld", prefix.c_str(), label, value, f.min,
                          f.max);
          if (f.check == UNIT_CODE && !IsValidUnitCode(static_cast<int>(value)))
            return Refuse("%s%s %ld is not a known unit", prefix.c_str(), label, value);
          break;
        }
      }
    }
  }
  return true;
}

// ---- reading and writing whole files ---------------------------------------------------------

// Reads at most capacity bytes of a regular file; *length is its size. Returns the bytes read, or
// RECORD_FILE_ERROR.
int LoadFile(const char* path, unsigned char* buffer, int capacity, long* length) {
  if (path == nullptr || path[0] == '\0') return Fail(RECORD_FILE_ERROR, "no file was named");
  // Without O_NONBLOCK the open of a FIFO waits for a writer that may never come; nothing but a
  // regular file is read, so the flag is cleared only once the file is known to be one.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return FailSystem(errno, "it cannot be opened");
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return FailSystem(error, "it cannot be examined");
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return NotARegularFile(st.st_mode);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    return FailSystem(error, "it cannot be read");
  }
  int got = 0;
  while (got < capacity) {
    const ssize_t n = ::read(fd, buffer + got, static_cast<std::size_t>(capacity - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return FailSystem(error, "it cannot be read");
    }
    if (n == 0) break;
    got += static_cast<int>(n);
  }
  ::close(fd);
  // Below capacity the whole file was read; beyond it, its size tells how long it is.
  *length = got < capacity ? got : std::max(static_cast<long>(st.st_size), static_cast<long>(got));
  return got;
}

int WrongSize(long length, int size) {
  return Fail(RECORD_FILE_WRONG_SIZE, "it is %ld bytes long instead of %d", length, size);
}

// Decodes image into scratch (zeroed first) and checks it.
int DecodeAndCheck(const Format& format, const unsigned char* image, void* scratch) {
  std::memset(scratch, 0, static_cast<std::size_t>(format.body.size));
  Decode(format.body, image, static_cast<unsigned char*>(scratch));
  if (!CheckRecord(format.body, static_cast<const unsigned char*>(scratch), ""))
    return RECORD_FILE_BAD_VALUE;
  return RECORD_FILE_OK;
}

// Reads a file of a single-layout format into record, which changes only on success.
template <class R>
int ReadFixed(const char* path, const Format& format, R& record) {
  static_assert(std::is_trivially_copyable_v<R>);
  Begin();
  unsigned char image[MAX_FILE_SIZE + 1];
  long length = 0;
  const int got = LoadFile(path, image, format.size + 1, &length);
  if (got < 0) return got;
  if (got != format.size || length != format.size) return WrongSize(length, format.size);
  if (std::memcmp(image, RECORD_FILE_HEADER, RECORD_FILE_HEADER_SIZE) != 0)
    return Fail(RECORD_FILE_WRONG_HEADER, "it does not start with the header \"200 b\"");
  R scratch;
  const int result = DecodeAndCheck(format, image, &scratch);
  if (result != RECORD_FILE_OK) return result;
  std::memcpy(static_cast<void*>(&record), &scratch, sizeof record);
  return RECORD_FILE_OK;
}

bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = RecordFileSystem.write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Where a save goes: path itself, or the file a link at path names (a save writes through a link
// and never replaces it). Refuses anything but a regular file, and a file the user may not write:
// a save must not undo a write protection by replacing the file. *mode is the mode of the file
// replaced, or -1 when there is none yet.
int SaveTarget(const char* path, std::string* target, int* mode) {
  *target = path;
  *mode = -1;
  struct stat st {};
  if (::lstat(path, &st) != 0) {
    if (errno == ENOENT) return RECORD_FILE_OK;
    return FailSystem(errno, "it cannot be examined");
  }
  if (S_ISLNK(st.st_mode)) {
    char* real = ::realpath(path, nullptr);
    if (real == nullptr) return FailSystem(errno, "it is a link to a file that cannot be reached");
    *target = real;
    std::free(real);
    if (::stat(target->c_str(), &st) != 0) return FailSystem(errno, "it cannot be examined");
  }
  if (!S_ISREG(st.st_mode)) return NotARegularFile(st.st_mode);
  // A file without any write permission is write-protected for the superuser too.
  if (::faccessat(AT_FDCWD, target->c_str(), W_OK, AT_EACCESS) != 0)
    return FailSystem(errno, "it is write-protected");
  if ((st.st_mode & 0222) == 0) return FailSystem(EACCES, "it is write-protected");
  *mode = static_cast<int>(st.st_mode & 0777);
  return RECORD_FILE_OK;
}

// Writes image to a temporary file beside the target, flushes it, renames it over the target and
// flushes the folder. Any failure before the rename removes the temporary file and leaves the
// target as it was. A folder that cannot be flushed after the rename is no failure: the new file
// is in place, and RecordFileWarning() says that it may not yet be on the disk.
int WriteAtomically(const char* path, const unsigned char* image, int size) {
  if (path == nullptr || path[0] == '\0') return Fail(RECORD_FILE_ERROR, "no file was named");
  std::string target;
  int mode = -1;
  if (const int refused = SaveTarget(path, &target, &mode); refused != RECORD_FILE_OK)
    return refused;
  std::string temp = target + ".XXXXXX";
  const int fd = RecordFileSystem.createTemp(temp.data());
  if (fd < 0) return FailSystem(errno, "it cannot be created in its folder");
  // A replaced file keeps its mode; a new one has what the user's umask gives.
  bool ok = mode < 0 || ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
  ok = ok && WriteAll(fd, image, static_cast<std::size_t>(size));
  ok = ok && RecordFileSystem.fsync(fd) == 0;
  int error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return FailSystem(error, "it cannot be written");
  }
  if (RecordFileSystem.rename(temp.c_str(), target.c_str()) != 0) {
    error = errno;
    ::unlink(temp.c_str());
    return FailSystem(error, "it cannot be replaced");
  }
  // Makes the rename itself durable. Some file systems cannot flush a folder (EINVAL): the rename
  // is then as durable as they make it.
  const int dir = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool synced = dir >= 0;
  error = errno;
  if (dir >= 0) {
    synced = RecordFileSystem.fsync(dir) == 0 || errno == EINVAL;
    error = errno;
    ::close(dir);
  }
  if (!synced)
    std::snprintf(WarningText, sizeof WarningText,
                  "its folder could not be flushed to the disk (%s)", std::strerror(error));
  return RECORD_FILE_OK;
}

template <class R>
int WriteFixed(const char* path, const Format& format, const R& record) {
  static_assert(std::is_trivially_copyable_v<R>);
  Begin();
  unsigned char image[MAX_FILE_SIZE] = {};
  std::memcpy(image, RECORD_FILE_HEADER, RECORD_FILE_HEADER_SIZE);
  Encode(format.body, reinterpret_cast<const unsigned char*>(&record), image);
  return WriteAtomically(path, image, format.size);
}

// The format number of a calibration header, parsed like "%i%s" over its text (up to its first
// zero byte). False when the header holds no number followed by a word.
bool CalFormatNumber(const unsigned char* header, int* number) {
  char text[RECORD_FILE_HEADER_SIZE + 1] = {};
  std::memcpy(text, header, RECORD_FILE_HEADER_SIZE);
  char word[RECORD_FILE_HEADER_SIZE + 1];
  return std::sscanf(text, "%i%7s", number, word) == 2;
}

// The number of points each calibration type carries: none 0, one-point mV/V 1, two-point 2,
// six-point 6, shunt 2.
int PointsOfCalType(int calType) {
  static const int POINTS[NUM_CAL_TYPES] = {0, 1, 2, MAX_CAL_POINTS, 2};
  return calType >= 0 && calType < NUM_CAL_TYPES ? POINTS[calType] : -1;
}

}  // namespace

const char* RecordFileError(void) {
  return ErrorText;
}

const char* RecordFileWarning(void) {
  return WarningText;
}

int RecordFileSystemError(void) {
  return SystemError;
}

int RecordFileWriteConfig(const char* path, const ConfigFileRecord& record) {
  return WriteFixed(path, CONFIG_FILE, record);
}
int RecordFileReadConfig(const char* path, ConfigFileRecord& record) {
  return ReadFixed(path, CONFIG_FILE, record);
}

int RecordFileWriteRelaySetup(const char* path, const RelaySetupFileRecord& record) {
  return WriteFixed(path, RELAY_SETUP_FILE, record);
}
int RecordFileReadRelaySetup(const char* path, RelaySetupFileRecord& record) {
  return ReadFixed(path, RELAY_SETUP_FILE, record);
}

int RecordFileWriteSensorSetup(const char* path, const SensorSetup& setup) {
  return WriteFixed(path, SENSOR_SETUP_FILE, setup);
}
int RecordFileReadSensorSetup(const char* path, SensorSetup& setup) {
  return ReadFixed(path, SENSOR_SETUP_FILE, setup);
}

int RecordFileWriteCellSetup(const char* path, const CellSetup& setup) {
  return WriteFixed(path, CELL_SETUP_FILE, setup);
}
int RecordFileReadCellSetup(const char* path, CellSetup& setup) {
  return ReadFixed(path, CELL_SETUP_FILE, setup);
}

int RecordFileWriteCalibration(const char* path, const CalFileRecord& record) {
  return WriteFixed(path, CAL_FILE, record);
}

int RecordFileReadCalibration(const char* path, CalFileRecord& record) {
  Begin();
  unsigned char image[CAL_FILE_SIZE + 1];
  long length = 0;
  const int got = LoadFile(path, image, CAL_FILE_SIZE + 1, &length);
  if (got < 0) return got;
  if (got < RECORD_FILE_HEADER_SIZE) return WrongSize(length, CAL_FILE_SIZE);
  int number = 0;
  if (!CalFormatNumber(image, &number))
    return Fail(RECORD_FILE_WRONG_HEADER,
                "it does not start with a calibration file header such as \"200 b\"");
  const Format& format = number >= CAL_FILE_FORMAT ? CAL_FILE : CAL_FILE_OLD;
  if (got != format.size || length != format.size) return WrongSize(length, format.size);
  CalFileRecord scratch;
  const int result = DecodeAndCheck(format, image, &scratch);
  if (result != RECORD_FILE_OK) return result;
  const CalibrationRecord& cal = scratch.Calibration;
  if (cal.NumCalPoints != PointsOfCalType(cal.CalType))
    return Fail(RECORD_FILE_BAD_VALUE, "calibration type %d has %d points, not %d", cal.CalType,
                PointsOfCalType(cal.CalType), cal.NumCalPoints);
  scratch.FormatNumber = number;
  std::memcpy(static_cast<void*>(&record), &scratch, sizeof record);
  return RECORD_FILE_OK;
}
