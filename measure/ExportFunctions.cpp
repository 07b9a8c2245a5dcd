#include "measure/ExportFunctions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Strandline.h"
#include "measure/UnitFunctions.h"
#include "platform/Files.h"
#include "platform/UserInterface.h"
#include "platform/Utility.h"
#include "records/Error.h"
#include "records/Globals.h"

namespace {

const char EXPORT_FOLDER[] = "/ExportFiles";
const char PROGRAM_VERSION_TEXT[] = "200 b";
// Header lines the reader looks for: each the start of a line, up to and with its tab.
const char FILE_LINE[] = "File\t";
const char VERSION_LINE[] = "Strandline RUDU Version\t";
const char DATE_LINE[] = "Test Date\t";
const char TIME_LINE[] = "Start Time\t";
const char PEAK_LINE[] = "Peak ";  // then the unit label and a tab
const char POINTS_LINE[] = "Data Points\t";
const int AUTO_ITEM_TIME = 3;  // StartItem / StopItem on time
const double SERIAL_NUMBER_TEXT_VERSION = static_cast<double>(7.005f);

// Lines are gathered here and written in large blocks: a full store is 110000 lines.
const int EXPORT_BLOCK_SIZE = 1 << 16;
const int EXPORT_LINE_ROOM = 2048;  // more than the longest line (a path and a long number)
char ExportBlock[EXPORT_BLOCK_SIZE];
int ExportBlockUsed = 0;
const rudu::OutputSink* ExportSink = nullptr;
int ExportFailed = 0;

// While set, the lines go to this text instead of the file (the archive keeps the header).
std::string* ExportCapture = nullptr;

void FlushExportBlock(void) {
  if (ExportCapture)
    ExportCapture->append(ExportBlock, static_cast<size_t>(ExportBlockUsed));
  else if (ExportBlockUsed > 0 && !ExportFailed &&
           !(*ExportSink)(std::string_view(ExportBlock, static_cast<size_t>(ExportBlockUsed))))
    ExportFailed = 1;
  ExportBlockUsed = 0;
}

// One line of the file: the formatted text and a newline.
void ExportLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ExportLine(const char* format, ...) {
  if (EXPORT_BLOCK_SIZE - ExportBlockUsed < EXPORT_LINE_ROOM) FlushExportBlock();
  char* at = ExportBlock + ExportBlockUsed;
  int room = EXPORT_LINE_ROOM - 1;  // keeps a place for the newline
  va_list args;
  va_start(args, format);
  int n = vsnprintf(at, static_cast<size_t>(room), format, args);
  va_end(args);
  if (n < 0) n = 0;
  if (n >= room) n = room - 1;  // cut, never overrun
  at[n] = '\n';
  ExportBlockUsed += n + 1;
}

const char* OnOff(int on) {
  return on == 1 ? "On" : "Off";
}
const char* ConditionSign(int condition) {
  return condition == 0 ? "<" : ">";
}

// Quantity name of a sensor type; "" for a general sensor or an unknown type.
const char* QuantityName(int sensorType) {
  switch (sensorType) {
    case SENSOR_LOAD:
      return "Load";
    case SENSOR_EXTENSOMETER:
    case SENSOR_LVDT:
      return "Extn";
    case SENSOR_PRESSURE:
      return "Pressure";
    case SENSOR_TORQUE:
      return "Torque";
    default:
      return "";
  }
}

// Name of an automatic start or stop item.
const char* AutoItemName(int item, int sensorType) {
  switch (item) {
    case 0:
      return QuantityName(sensorType);
    case 1:
      return sensorType == SENSOR_LOAD ? "Peak" : "Max";
    case 2:
      return sensorType == SENSOR_LOAD ? "Valley" : "Min";
    case AUTO_ITEM_TIME:
      return "Time";
    default:
      return "";
  }
}

// Name of the item a relay rule watches.
const char* RelayItemName(int item) {
  static const char* const names[] = {"Load", "Extn", "Pressure", "Torque", "Time"};
  return (item >= 0 && item < 5) ? names[item] : "";
}

const char* CalTypeName(int calType) {
  static const char* const names[NUM_CAL_TYPES] = {"Not Calibrated", "1 Pt MVV", "2 Pt", "6 Pt",
                                                   "Shunt"};
  return (calType >= 0 && calType < NUM_CAL_TYPES) ? names[calType] : "";
}

const char* DeviceUnitLabel(int unit) {
  return (unit >= 0 && unit < NUM_DEVICE_UNITS) ? TextUnitLabels[unit] : "";
}

// The value a relay rule's set or reset line shows: the mV/V level for an mV/V rule (or a
// user-defined unit based on mV/V), the time for a rule on time, else the level.
double RelayLevel(int unit, int item, double value, double valueMVV, double time,
                  const UserPrefsRecord* prefs) {
  if (unit == UNIT_MVV || (unit == UNIT_USER && prefs->UserUnitsBase == UNIT_MVV)) return valueMVV;
  if (item == ITEM_TIME) return time;
  return value;
}

// Unit label of a relay rule's level: a rule on time is in seconds or minutes.
const char* RelayUnitLabel(int item, int unit) {
  if (item == ITEM_TIME) return (unit >= 0 && unit < 3) ? TimeUnitLabels[unit] : "";
  return UnitLabel(unit);
}

void ExportRelayBlock(const LimitRecord& r, const UserPrefsRecord* prefs) {
  ExportLine("     Auto Control State: %s", r.RelayEnabled == 1 ? "Enabled" : "Disabled");
  if (r.RelayEnabled != 1) return;
  ExportLine("     Normal Setting: %s", r.NormalSetting == 0 ? "Open" : "Closed");
  ExportLine("     Set Item: %s", RelayItemName(r.ChangeItem));
  ExportLine("     Set Condition: %s", ConditionSign(r.ChangeCondition));
  ExportLine("     Set Value: %lf", RelayLevel(r.ChangeUnit, r.ChangeItem, r.ChangeValue,
                                               r.ChangeValueMVV, r.ChangeTime, prefs));
  ExportLine("     Set Unit: %s", RelayUnitLabel(r.ChangeItem, r.ChangeUnit));
  ExportLine("     Auto Reset: %s", OnOff(r.AutoReset));
  if (r.AutoReset != 1) return;
  ExportLine("     Reset Item: %s", RelayItemName(r.ResetItem));
  ExportLine("     Reset Condition: %s", ConditionSign(r.ResetCondition));
  ExportLine("     Reset Value: %lf", RelayLevel(r.ResetUnit, r.ResetItem, r.ResetValue,
                                                 r.ResetValueMVV, r.ResetTime, prefs));
  ExportLine("     Reset Unit: %s", RelayUnitLabel(r.ResetItem, r.ResetUnit));
}

// Rows the store really holds: a count outside the store is cut to it.
int RowsToExport(const TestRecord* test) {
  int n = test->SampleCount;
  if (n < 0) return 0;
  return n > MAX_TEST_SAMPLES ? MAX_TEST_SAMPLES : n;
}

const SensorRecord& ExportedSensor(const CellRecord* cell) {
  int active = cell->Setup.ActiveSensor < NUM_SENSORS ? cell->Setup.ActiveSensor : 0;
  return cell->Sensor[active];
}

// The lines between "File" and the totals.
void ExportHeadLines(CellRecord* cell, TestRecord* test) {
  const SensorRecord& s = ExportedSensor(cell);
  ExportLine("%s%s", VERSION_LINE, PROGRAM_VERSION_TEXT);
  ExportLine("Morvane Firmware Version\t%.2f", cell->ReportedVersion);
  ExportLine("%s%.*s", DATE_LINE, static_cast<int>(sizeof test->TestDate), test->TestDate);
  ExportLine("%s%.*s", TIME_LINE, static_cast<int>(sizeof test->TestTime), test->TestTime);
  ExportLine("Morvane Serial Number\t%i", static_cast<int>(cell->Setup.UnitSerialNumber));
  ExportLine("Morvane Name\t%.*s", static_cast<int>(sizeof cell->Setup.UnitName),
             cell->Setup.UnitName);
  ExportLine("Morvane Active Sensor\t%i", cell->Setup.ActiveSensor + 1);
  ExportLine("Morvane Sampling Rate\t%i", cell->UnitSampleRate);
  ExportLine("Morvane Temperature Compensation     %s", OnOff(cell->Setup.TempCompMode));
  ExportLine("Morvane Auto ID Status\t%s", cell->Setup.AutoIDMode == 1 ? "Enabled" : "Disabled");
  ExportLine("Morvane Auto ID Match\t%s", cell->Setup.AutoIDState == 1 ? "Yes" : "No");
  if (cell->FirmwareVersion <= SERIAL_NUMBER_TEXT_VERSION)
    ExportLine("Sensor Serial Number\t%i", s.SerialNumber);
  else
    ExportLine("Sensor Serial Number\t%.*s", static_cast<int>(sizeof s.SerialText), s.SerialText);
  ExportLine("Sensor Calibration\t%s", CalTypeName(s.Calibration.CalType));
  ExportLine("Sensor Rating\t%.5lf %s ", s.Calibration.RatedLoad,
             DeviceUnitLabel(s.Calibration.CalUnit));
  ExportLine("Sensor Filter Points\t%i ", s.Setup.Filter);
  if (cell->Setup.AOutMode == 0)
    ExportLine("Analog Out\tSensor");
  else
    ExportLine("Analog Out\t%3.2f Volts", static_cast<double>(cell->Setup.AOutVolts));
}

// Peak, valley, data points and total time.
void ExportTotalLines(TestRecord* test, int rows) {
  const int units = test->Units;
  ExportLine("%s%s\t%lf", PEAK_LINE, UnitLabel(units),
             units == UNIT_USER ? test->TestUserPeak : test->TestPeak);
  ExportLine("Valley %s\t%lf", UnitLabel(units),
             units == UNIT_USER ? test->TestUserValley : test->TestValley);
  ExportLine("%s%i", POINTS_LINE, rows);
  // The single-precision step widened to double, then times the count.
  ExportLine("Total Test Time\t%lf\tSec.", static_cast<double>(InverseSampleRate) * rows);
}

// From the start method to the empty line before the rows.
void ExportTailLines(CellRecord* cell, TestRecord* test, UserPrefsRecord* prefs) {
  const SensorRecord& s = ExportedSensor(cell);
  const int sensorType = s.Calibration.SensorType;
  const int units = test->Units;
  const AutoTestSettings& at = test->AutoTest;
  // A start or stop on time shows its time: the level is not used then.
  ExportLine("StartMethod: \t%s", test->StartSource == 2 ? "AutoStart" : "Manual");
  if (test->StartSource == 2)
    ExportLine("\t%s %s\t%lf", AutoItemName(at.StartItem, sensorType),
               ConditionSign(at.AutoStartCondition),
               at.StartItem == AUTO_ITEM_TIME ? at.AutoStartTime : at.AutoStartValue);
  ExportLine("StopMethod: \t%s", test->StopSource == 2 ? "AutoStop" : "Manual");
  if (test->StopSource == 2)
    ExportLine("\t%s %s\t%lf", AutoItemName(at.StopItem, sensorType),
               ConditionSign(at.AutoStopCondition),
               at.StopItem == AUTO_ITEM_TIME ? at.AutoStopTime : at.AutoStopValue);

  ExportLine("Polynomial Data Filter: %s", OnOff(prefs->UserUnitsEnabled));
  if (prefs->UserUnitsEnabled == 1) {
    static const char names[NUM_POLY_COEFFS] = {'a', 'b', 'c', 'd', 'e', 'f'};
    for (int i = 0; i < NUM_POLY_COEFFS; i++)
      ExportLine("     %c = %lf", names[i], prefs->UserCoeff[i]);
    ExportLine("     BaseUnit = %s", UnitLabel(prefs->UserUnitsBase));
    ExportLine("     Unit Label: %.*s", static_cast<int>(sizeof prefs->UserUnitsName),
               prefs->UserUnitsName);
  }
  ExportLine("%s", "");

  for (int relay = 0; relay < NUM_RELAYS; relay++) {
    ExportLine("RELAY %i", relay + 1);
    ExportRelayBlock(s.Limits[relay], prefs);
  }
  ExportLine("%s", "");

  // A general sensor has no quantity, so its column heading names none.
  ExportLine("Time%s\t%s (%s)", TimeUnitLabels[1], QuantityName(sensorType),
             sensorType == SENSOR_GENERAL ? "" : UnitLabel(units));
  ExportLine("%s", "");
}

void ExportHeader(const char* shownPath, CellRecord* cell, TestRecord* test, UserPrefsRecord* prefs,
                  int rows) {
  ExportLine("%s%s", FILE_LINE, shownPath);
  ExportHeadLines(cell, test);
  ExportTotalLines(test, rows);
  ExportTailLines(cell, test, prefs);
}

void MainMessage(const char* text) {
  SetCtrlVal(mainpanel, MAINPANEL_MESSAGE, text);
}

}  // namespace

int WriteTestExportFile(const char* path, const char* shownPath, CellRecord* cell, TestRecord* test,
                        UserPrefsRecord* prefs, std::string* reason) {
  bool started = false;
  std::string why;
  const int written = rudu::WriteOutputFile(
      path ? path : "",
      [&](const rudu::OutputSink& sink) {
        started = true;
        ExportSink = &sink;
        ExportBlockUsed = 0;
        ExportFailed = 0;
        const int rows = RowsToExport(test);
        ExportHeader(shownPath, cell, test, prefs, rows);
        const double* values = test->Units == UNIT_USER ? test->Samples[SAMPLE_USER_VALUE]
                                                        : test->Samples[SAMPLE_CURRENT];
        const double* times = test->Samples[SAMPLE_TIME];
        for (int i = 0; i < rows && !ExportFailed; i++) ExportLine("%lf\t%lf", times[i], values[i]);
        FlushExportBlock();
        ExportSink = nullptr;
        return !ExportFailed;
      },
      &why);
  if (written == 0) return EXPORT_SAVED;
  if (reason) *reason = why;
  return started ? EXPORT_WRITE_FAILED : EXPORT_OPEN_FAILED;
}

void ExportHeaderText(CellRecord* cell, TestRecord* test, UserPrefsRecord* prefs, std::string* head,
                      std::string* tail) {
  head->clear();
  tail->clear();
  ExportBlockUsed = 0;
  ExportCapture = head;
  ExportHeadLines(cell, test);
  FlushExportBlock();
  ExportCapture = tail;
  ExportTailLines(cell, test, prefs);
  FlushExportBlock();
  ExportCapture = nullptr;
}

int ExportTest(CellRecord* cell, TestRecord* test, UserPrefsRecord* prefs) {
  if (test->SampleCount <= 0) {
    MessagePopup("Save Test", "There is no data to save.  Run a test before exporting data.");
    return EXPORT_NOTHING_SAVED;
  }

  char directory[MAX_PATHNAME_LEN] = "";
  if (GetProjectDir(directory) == 0 &&
      strlen(directory) + sizeof EXPORT_FOLDER <= sizeof directory) {
    strcat(directory, EXPORT_FOLDER);
    MakeDir(directory);  // an existing folder is fine; a missing one fails at the open
  }

  char path[MAX_PATHNAME_LEN] = "";
  if (FileSelectPopup(directory, "*.txt", "*.txt", "Save Strandline Test Data", VAL_OK_BUTTON,
                      VAL_SELECT_TO_SAVE, 0, 0, 1, 1, path) < 1) {
    MainMessage("Save canceled");
    return EXPORT_CANCELLED;
  }

  MainMessage("Saving test...");
  std::string reason;
  const int result = WriteTestExportFile(path, path, cell, test, prefs, &reason);
  if (result == EXPORT_OPEN_FAILED) {
    MainMessage("Unable to open file, data not saved.");
    UnableToSaveFilePopup("Save Test", path, reason.c_str());
    return result;
  }
  if (result == EXPORT_WRITE_FAILED) {
    MainMessage("Unable to write file, data not saved.");
    MessagePopup("Save Test",
                 "Unable to write file, data not saved.  Check the disk and folder, then save "
                 "the test again.");
    return result;
  }

  // The record keeps as much of the path as its field holds.
  size_t kept = strnlen(path, sizeof test->TestTitle - 1);
  memcpy(test->TestTitle, path, kept);
  test->TestTitle[kept] = '\0';
  MainMessage("Test Saved.");
  return EXPORT_SAVED;
}

// ---------------------------------------------------------------------------------------------
// Reading an export back

namespace {

const int READ_LINE_SIZE = 2048;  // the writer's lines are shorter (EXPORT_LINE_ROOM)

struct ExportReader {
  FILE* file;
  int line;  // number of the line last read
  char text[READ_LINE_SIZE];
};

// The next line without its line end: 1, or 0 at the end of the file, -1 for a line longer
// than any the writer makes.
int NextLine(ExportReader* reader) {
  if (!fgets(reader->text, sizeof reader->text, reader->file)) return 0;
  reader->line++;
  size_t n = strlen(reader->text);
  if (n > 0 && reader->text[n - 1] == '\n')
    reader->text[--n] = '\0';
  else if (!feof(reader->file))
    return -1;
  if (n > 0 && reader->text[n - 1] == '\r') reader->text[--n] = '\0';
  return 1;
}

bool StartsWith(const char* text, const char* prefix) {
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

// The text after prefix up to the next tab (or the end), into out.
void CopyField(const char* text, const char* prefix, char* out, int size) {
  const char* from = text + strlen(prefix);
  int n = 0;
  while (from[n] != '\0' && from[n] != '\t' && n < size - 1) n++;
  memcpy(out, from, static_cast<size_t>(n));
  out[n] = '\0';
}

// A data line: "time<TAB>value", both finite numbers, nothing else.
bool ParseRow(const char* text, PlotRow* row) {
  char* end = nullptr;
  errno = 0;
  row->time = strtod(text, &end);
  if (end == text || *end != '\t' || errno == ERANGE) return false;
  const char* value = end + 1;
  row->value = strtod(value, &end);
  if (end == value || *end != '\0' || errno == ERANGE) return false;
  return std::isfinite(row->time) && std::isfinite(row->value);
}

int Refuse(char* reason, int reasonSize, int code, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int Refuse(char* reason, int reasonSize, int code, const char* format, ...) {
  if (reason && reasonSize > 0) {
    va_list args;
    va_start(args, format);
    vsnprintf(reason, static_cast<size_t>(reasonSize), format, args);
    va_end(args);
  }
  return code;
}

int ReadExport(ExportReader* reader, ExportFileInfo* info, PlotRow* rows, int maxRows, char* reason,
               int reasonSize) {
  const char notOne[] = "This is not a Strandline test file.";
  // The writer's first two lines name the file and the program.
  if (NextLine(reader) != 1 || !StartsWith(reader->text, FILE_LINE) || NextLine(reader) != 1 ||
      !StartsWith(reader->text, VERSION_LINE))
    return Refuse(reason, reasonSize, EXPORT_NOT_A_TEST_FILE, "%s", notOne);

  // The header, up to the column heading and the blank line after it.
  char heading[32];
  snprintf(heading, sizeof heading, "Time%s\t", TimeUnitLabels[1]);
  int declared = -1;
  bool haveHeading = false;
  while (!haveHeading) {
    const int got = NextLine(reader);
    if (got == 0) return Refuse(reason, reasonSize, EXPORT_NOT_A_TEST_FILE, "%s", notOne);
    if (got < 0)
      return Refuse(reason, reasonSize, EXPORT_DAMAGED_FILE,
                    "The test file is damaged: line %i is too long.", reader->line);
    const char* text = reader->text;
    if (StartsWith(text, DATE_LINE))
      CopyField(text, DATE_LINE, info->testDate, sizeof info->testDate);
    else if (StartsWith(text, TIME_LINE))
      CopyField(text, TIME_LINE, info->startTime, sizeof info->startTime);
    else if (StartsWith(text, PEAK_LINE))
      CopyField(text, PEAK_LINE, info->unitLabel, sizeof info->unitLabel);
    else if (StartsWith(text, POINTS_LINE)) {
      const char* number = text + strlen(POINTS_LINE);
      char* end = nullptr;
      const long n = strtol(number, &end, 10);
      if (end != number && *end == '\0' && n >= 0 && n <= INT_MAX) declared = static_cast<int>(n);
    } else if (StartsWith(text, heading))
      haveHeading = true;
  }
  if (declared < 0) return Refuse(reason, reasonSize, EXPORT_NOT_A_TEST_FILE, "%s", notOne);
  if (declared > maxRows)
    return Refuse(reason, reasonSize, EXPORT_DAMAGED_FILE,
                  "The test file claims %i readings; a test holds at most %i.", declared, maxRows);
  if (NextLine(reader) != 1 || reader->text[0] != '\0')
    return Refuse(reason, reasonSize, EXPORT_DAMAGED_FILE,
                  "The test file is damaged at line %i: a blank line belongs there.", reader->line);

  int n = 0;
  int got;
  while ((got = NextLine(reader)) == 1 && reader->text[0] != '\0') {
    if (n == declared)
      return Refuse(reason, reasonSize, EXPORT_DAMAGED_FILE,
                    "The test file holds more readings than the %i its header gives.", declared);
    if (!ParseRow(reader->text, &rows[n]) || (n > 0 && rows[n].time < rows[n - 1].time))
      return Refuse(reason, reasonSize, EXPORT_DAMAGED_FILE,
                    "The test file is damaged at line %i: \"time<TAB>value\" belongs there.",
                    reader->line);
    n++;
  }
  if (got < 0)
    return Refuse(reason, reasonSize, EXPORT_DAMAGED_FILE,
                  "The test file is damaged: line %i is too long.", reader->line);
  // Only blank lines may follow the readings.
  while ((got = NextLine(reader)) == 1)
    if (reader->text[0] != '\0')
      return Refuse(reason, reasonSize, EXPORT_DAMAGED_FILE,
                    "The test file is damaged at line %i: nothing belongs after a blank line.",
                    reader->line);
  if (n != declared)
    return Refuse(reason, reasonSize, EXPORT_DAMAGED_FILE,
                  "The test file holds %i readings where its header gives %i: it is cut short.", n,
                  declared);
  if (n == 0)
    return Refuse(reason, reasonSize, EXPORT_DAMAGED_FILE, "The test file holds no readings.");
  info->rowCount = n;
  return EXPORT_SAVED;
}

}  // namespace

int ReadTestExportFile(const char* path, ExportFileInfo* info, PlotRow* rows, int maxRows,
                       char* reason, int reasonSize) {
  ExportReader reader{};
  // Opened without blocking, so that a FIFO or a device is refused at once instead of waited on.
  const int fd = path ? open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
  if (fd < 0)
    return Refuse(reason, reasonSize, EXPORT_OPEN_FAILED, "The file could not be opened: %s.",
                  strerror(path ? errno : ENOENT));
  struct stat st {};
  const bool examined = fstat(fd, &st) == 0;
  if (!examined || !S_ISREG(st.st_mode)) {
    const std::string why = examined ? rudu::NotARegularFileText(st.st_mode) : strerror(errno);
    close(fd);
    return Refuse(reason, reasonSize, EXPORT_OPEN_FAILED, "The file could not be opened: %s.",
                  why.c_str());
  }
  reader.file = fdopen(fd, "r");
  if (!reader.file) {
    const int error = errno;
    close(fd);
    return Refuse(reason, reasonSize, EXPORT_OPEN_FAILED, "The file could not be opened: %s.",
                  strerror(error));
  }
  ExportFileInfo read{};
  const int result = ReadExport(&reader, &read, rows, maxRows, reason, reasonSize);
  fclose(reader.file);
  if (result == EXPORT_SAVED) *info = read;
  return result;
}
