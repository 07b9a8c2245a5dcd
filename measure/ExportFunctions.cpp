/*
 * Turns a recorded test into its text export and reads such an export back for the plot.
 * ExportTest asks for a path and calls WriteTestExportFile, which gathers header text, totals and
 * rows, has the archive code render them and passes the bytes to the output writer. Header lines
 * go through one static block: ExportLine formats into it and FlushExportBlock appends it to the
 * string ExportCapture points at, so that pointer must be set before the lines are made and
 * changed only after a flush. ReadTestExportFile uses none of this state.
 */
#include "measure/ExportFunctions.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Strandline.h"
#include "archive/ExportFile.h"
#include "measure/UnitFunctions.h"
#include "platform/Files.h"
#include "platform/UserInterface.h"
#include "platform/Utility.h"
#include "records/Error.h"
#include "records/Globals.h"

namespace ar = rudu::archive;

namespace {

const char EXPORT_FOLDER[] = "/ExportFiles";
const char PROGRAM_VERSION_TEXT[] = "200 b";
const int AUTO_ITEM_TIME = 3;  // StartItem / StopItem on time
// The value goes through float on purpose of comparison: a version held as the float 7.005 equals
// this constant exactly, while the double 7.005 would differ from it slightly.
const double SERIAL_NUMBER_TEXT_VERSION = static_cast<double>(7.005f);

// The header's lines are gathered here and appended to the capture text in one piece.
const int EXPORT_BLOCK_SIZE = 1 << 14;
const int EXPORT_LINE_ROOM = 2048;  // more than the longest line (a name and a long number)
char ExportBlock[EXPORT_BLOCK_SIZE];
int ExportBlockUsed = 0;

// The text the header's lines go to.
std::string* ExportCapture = nullptr;

// Appends by length, not up to a terminator, because ExportLine overwrites the terminator with the
// newline. With no capture string set, the gathered text is dropped.
void FlushExportBlock(void) {
  if (ExportCapture) ExportCapture->append(ExportBlock, static_cast<size_t>(ExportBlockUsed));
  ExportBlockUsed = 0;
}

// A number with `decimals` decimals as the file has it, whatever the process's locale.
std::string Fixed(double value, int decimals) {
  return ar::FixedText(value, decimals);
}

// One line of the file: the formatted text and a newline.
void ExportLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ExportLine(const char* format, ...) {
  // Flushing first guarantees a full line's room behind the used part. With 14336 bytes used,
  // exactly 2048 remain and the line still fits; with 14337 the block is emptied first.
  if (EXPORT_BLOCK_SIZE - ExportBlockUsed < EXPORT_LINE_ROOM) FlushExportBlock();
  char* at = ExportBlock + ExportBlockUsed;
  int room = EXPORT_LINE_ROOM - 1;  // keeps a place for the newline
  va_list args;
  va_start(args, format);
  int n = vsnprintf(at, static_cast<size_t>(room), format, args);
  va_end(args);
  if (n < 0) n = 0;
  // vsnprintf returns the length the whole text would have had, not what it stored. For a text of
  // 3000 characters n becomes 2046, the newline takes the place of the terminator, and the line
  // uses 2047 bytes.
  if (n >= room) n = room - 1;  // cut, never overrun
  at[n] = '\n';
  ExportBlockUsed += n + 1;
}

const char* OnOff(int on) {
  return on == 1 ? "On" : "Off";
}
// Condition 0 is "less than"; every other value is shown as "greater than".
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
  // Item 0 is the sensor's own quantity, so its name depends on the sensor type: "Load" for a load
  // cell, "Torque" for a torque sensor. Items 1 and 2 are its extremes, which only a load sensor
  // calls "Peak" and "Valley".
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
  // Relay items are numbered differently from the automatic start and stop items: 3 is "Torque"
  // here but "Time" in AutoItemName, so the two functions cannot stand in for each other.
  static const char* const names[] = {"Load", "Extn", "Pressure", "Torque", "Time"};
  return (item >= 0 && item < 5) ? names[item] : "";
}

const char* CalTypeName(int calType) {
  // The order of the names is the order of the calibration type numbers, so a new type needs its
  // name at the matching place. A number outside the table gives an empty text.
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
  // For a rule on time the unit number is an index into the time labels, not a measuring unit, so
  // the item has to be checked before UnitLabel is asked.
  if (item == ITEM_TIME) return (unit >= 0 && unit < 3) ? TimeUnitLabels[unit] : "";
  return UnitLabel(unit);
}

// The block's length varies: a disabled rule writes its state line alone, and the reset lines
// follow only when AutoReset is 1.
void ExportRelayBlock(const LimitRecord& r, const UserPrefsRecord* prefs) {
  ExportLine("     Auto Control State: %s", r.RelayEnabled == 1 ? "Enabled" : "Disabled");
  if (r.RelayEnabled != 1) return;
  ExportLine("     Normal Setting: %s", r.NormalSetting == 0 ? "Open" : "Closed");
  ExportLine("     Set Item: %s", RelayItemName(r.ChangeItem));
  ExportLine("     Set Condition: %s", ConditionSign(r.ChangeCondition));
  ExportLine("     Set Value: %s", Fixed(RelayLevel(r.ChangeUnit, r.ChangeItem, r.ChangeValue,
                                                    r.ChangeValueMVV, r.ChangeTime, prefs),
                                         6)
                                       .c_str());
  ExportLine("     Set Unit: %s", RelayUnitLabel(r.ChangeItem, r.ChangeUnit));
  ExportLine("     Auto Reset: %s", OnOff(r.AutoReset));
  if (r.AutoReset != 1) return;
  ExportLine("     Reset Item: %s", RelayItemName(r.ResetItem));
  ExportLine("     Reset Condition: %s", ConditionSign(r.ResetCondition));
  ExportLine("     Reset Value: %s", Fixed(RelayLevel(r.ResetUnit, r.ResetItem, r.ResetValue,
                                                      r.ResetValueMVV, r.ResetTime, prefs),
                                           6)
                                         .c_str());
  ExportLine("     Reset Unit: %s", RelayUnitLabel(r.ResetItem, r.ResetUnit));
}

// Rows the store really holds: a count outside the store is cut to it.
int RowsToExport(const TestRecord* test) {
  int n = test->SampleCount;
  if (n < 0) return 0;
  return n > MAX_TEST_SAMPLES ? MAX_TEST_SAMPLES : n;
}

const SensorRecord& ExportedSensor(const CellRecord* cell) {
  // An active sensor number past the last sensor falls back to the first one, which keeps the
  // index inside the array. The result refers into the cell's record and lives no longer than it
  // does.
  int active = cell->Setup.ActiveSensor < NUM_SENSORS ? cell->Setup.ActiveSensor : 0;
  return cell->Sensor[active];
}

// The lines between "File" and the totals.
void ExportHeadLines(CellRecord* cell, TestRecord* test) {
  const SensorRecord& s = ExportedSensor(cell);
  ExportLine("Strandline RUDU Version\t%s", PROGRAM_VERSION_TEXT);
  ExportLine("Morvane Firmware Version\t%s", Fixed(cell->ReportedVersion, 2).c_str());
  // The precision is the size of the field, so a text that fills its field without a terminator is
  // still read no further than the field's end. The other %.*s lines rely on the same limit.
  ExportLine("Test Date\t%.*s", static_cast<int>(sizeof test->TestDate), test->TestDate);
  ExportLine("Start Time\t%.*s", static_cast<int>(sizeof test->TestTime), test->TestTime);
  ExportLine("Morvane Serial Number\t%i", static_cast<int>(cell->Setup.UnitSerialNumber));
  ExportLine("Morvane Name\t%.*s", static_cast<int>(sizeof cell->Setup.UnitName),
             cell->Setup.UnitName);
  ExportLine("Morvane Active Sensor\t%i", cell->Setup.ActiveSensor + 1);
  ExportLine("Morvane Sampling Rate\t%i", cell->UnitSampleRate);
  ExportLine("Morvane Temperature Compensation     %s", OnOff(cell->Setup.TempCompMode));
  ExportLine("Morvane Auto ID Status\t%s", cell->Setup.AutoIDMode == 1 ? "Enabled" : "Disabled");
  ExportLine("Morvane Auto ID Match\t%s", cell->Setup.AutoIDState == 1 ? "Yes" : "No");
  // Firmware up to and including this version has its sensor serial number written from the
  // integer field; later firmware has it written from the text field.
  if (cell->FirmwareVersion <= SERIAL_NUMBER_TEXT_VERSION)
    ExportLine("Sensor Serial Number\t%i", s.SerialNumber);
  else
    ExportLine("Sensor Serial Number\t%.*s", static_cast<int>(sizeof s.SerialText), s.SerialText);
  ExportLine("Sensor Calibration\t%s", CalTypeName(s.Calibration.CalType));
  ExportLine("Sensor Rating\t%s %s ", Fixed(s.Calibration.RatedLoad, 5).c_str(),
             DeviceUnitLabel(s.Calibration.CalUnit));
  ExportLine("Sensor Filter Points\t%i ", s.Setup.Filter);
  if (cell->Setup.AOutMode == 0)
    ExportLine("Analog Out\tSensor");
  else
    ExportLine("Analog Out\t%3s Volts",
               Fixed(static_cast<double>(cell->Setup.AOutVolts), 2).c_str());
}

// From the start method to the empty line before the rows.
void ExportTailLines(CellRecord* cell, TestRecord* test, UserPrefsRecord* prefs) {
  const SensorRecord& s = ExportedSensor(cell);
  const int sensorType = s.Calibration.SensorType;
  const int units = test->Units;
  const AutoTestSettings& at = test->AutoTest;
  // A start or stop on time shows its time: the level is not used then.
  ExportLine("StartMethod: \t%s", test->StartSource == 2 ? "AutoStart" : "Manual");
  // Source 2 is what UpdateGUI records when it carries out an automatic start. The extra line then
  // gives item, sign and level, such as "Time > 5.000000" for a start on time above 5.
  if (test->StartSource == 2)
    ExportLine(
        "\t%s %s\t%s", AutoItemName(at.StartItem, sensorType), ConditionSign(at.AutoStartCondition),
        Fixed(at.StartItem == AUTO_ITEM_TIME ? at.AutoStartTime : at.AutoStartValue, 6).c_str());
  ExportLine("StopMethod: \t%s", test->StopSource == 2 ? "AutoStop" : "Manual");
  if (test->StopSource == 2)
    ExportLine(
        "\t%s %s\t%s", AutoItemName(at.StopItem, sensorType), ConditionSign(at.AutoStopCondition),
        Fixed(at.StopItem == AUTO_ITEM_TIME ? at.AutoStopTime : at.AutoStopValue, 6).c_str());

  ExportLine("Polynomial Data Filter: %s", OnOff(prefs->UserUnitsEnabled));
  if (prefs->UserUnitsEnabled == 1) {
    // The names pair with UserCoeff by index. If NUM_POLY_COEFFS grew past six, the added entries
    // would be zero characters until names were given here.
    static const char names[NUM_POLY_COEFFS] = {'a', 'b', 'c', 'd', 'e', 'f'};
    for (int i = 0; i < NUM_POLY_COEFFS; i++)
      ExportLine("     %c = %s", names[i], Fixed(prefs->UserCoeff[i], 6).c_str());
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

void MainMessage(const char* text) {
  SetCtrlVal(mainpanel, MAINPANEL_MESSAGE, text);
}

}  // namespace

int WriteTestExportFile(const char* path, const char* shownPath, CellRecord* cell, TestRecord* test,
                        UserPrefsRecord* prefs, std::string* reason) {
  const int rows = RowsToExport(test);
  ar::TestHeader header;
  ExportHeaderText(cell, test, prefs, &header.exportHead, &header.exportTail);
  // One choice of unit governs the peak, the valley and the value column, so the totals and the
  // rows agree with the unit label.
  const bool user = test->Units == UNIT_USER;
  header.unitLabel = UnitLabel(test->Units);
  header.peak = user ? test->TestUserPeak : test->TestPeak;
  header.valley = user ? test->TestUserValley : test->TestValley;
  header.step = static_cast<double>(InverseSampleRate);
  header.rows = rows;
  const ar::RowColumns columns{
      test->Samples[SAMPLE_TIME],
      user ? test->Samples[SAMPLE_USER_VALUE] : test->Samples[SAMPLE_CURRENT],
      static_cast<size_t>(rows)};
  // The whole file in one buffer, handed to the output writer at once.
  const std::string bytes = ar::RenderExport(header, columns, shownPath ? shownPath : "");
  // Set when the output writer calls the lambda, that is, once it is ready to take bytes. A
  // failure with started still false is therefore reported as an open failure, and one after it as
  // a write failure.
  bool started = false;
  std::string why;
  const int written = rudu::WriteOutputFile(
      path ? path : "",
      [&](const rudu::OutputSink& sink) {
        started = true;
        return sink(bytes);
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
  // Starts from an empty block, so no leftover text can get into the head.
  ExportBlockUsed = 0;
  ExportCapture = head;
  ExportHeadLines(cell, test);
  // The head must be flushed before the capture moves to the tail; lines still in the block would
  // otherwise end up in the tail.
  FlushExportBlock();
  ExportCapture = tail;
  ExportTailLines(cell, test, prefs);
  FlushExportBlock();
  // Forgets the caller's string, which may be gone by the time of a later flush.
  ExportCapture = nullptr;
}

int ExportTest(CellRecord* cell, TestRecord* test, UserPrefsRecord* prefs) {
  if (test->SampleCount <= 0) {
    MessagePopup("Save Test", "There is no data to save.  Run a test before exporting data.");
    return EXPORT_NOTHING_SAVED;
  }

  char directory[MAX_PATHNAME_LEN] = "";
  // sizeof EXPORT_FOLDER counts the terminator, 13 bytes for 12 characters, so the joined path
  // fits with its end. If it would not fit, the folder name is not added.
  if (GetProjectDir(directory) == 0 &&
      strlen(directory) + sizeof EXPORT_FOLDER <= sizeof directory) {
    strcat(directory, EXPORT_FOLDER);
    MakeDir(directory);  // an existing folder is fine; a missing one fails at the open
  }

  char path[MAX_PATHNAME_LEN] = "";
  // A result below 1 means no file was chosen. The function returns before TestTitle is touched,
  // as it does after a failed write.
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
  // kept is at most the field's size less one, which leaves a byte for the terminator. A field of
  // 100 bytes would keep 99 of a path of 150.
  memcpy(test->TestTitle, path, kept);
  test->TestTitle[kept] = '\0';
  MainMessage("Test Saved.");
  return EXPORT_SAVED;
}

int ReadTestExportFile(const char* path, ExportFileInfo* info, PlotRow* rows, int maxRows,
                       char* reason, int reasonSize) {
  // Copies the reason, cut to the caller's buffer, and passes the code through, so each refusal is
  // a single return. Without a buffer the code alone is returned.
  auto refuse = [&](int code, const std::string& why) {
    if (reason && reasonSize > 0)
      snprintf(reason, static_cast<size_t>(reasonSize), "%s", why.c_str());
    return code;
  };
  ar::ArchivedTest test;
  ar::ExportReadFailure failure = ar::ExportReadFailure::None;
  const ar::Result read = ar::ReadExportFile(path ? path : "", test, &failure);
  if (!read) {
    switch (failure) {
      case ar::ExportReadFailure::CannotOpen:
        return refuse(EXPORT_OPEN_FAILED, read.error);
      case ar::ExportReadFailure::Damaged:
        return refuse(EXPORT_DAMAGED_FILE, read.error);
      // Any failure other than the two above counts as a file that is not a test export.
      default:
        return refuse(EXPORT_NOT_A_TEST_FILE, read.error);
    }
  }
  const int n = static_cast<int>(test.rows.size());
  // Too many rows are refused rather than cut, so the plot never shows part of a test as if it
  // were whole: 5001 readings with maxRows 5000 give an error.
  if (n > maxRows)
    return refuse(EXPORT_DAMAGED_FILE, std::string(path) + " holds " + std::to_string(n) +
                                           " readings; the plot takes at most " +
                                           std::to_string(maxRows) + ".");
  // The last refusal is behind this point, so the caller's rows and info are written only when the
  // read succeeds.
  for (int i = 0; i < n; i++) rows[i] = {test.rows[i].time, test.rows[i].value};
  ExportFileInfo got{};
  // snprintf cuts a long text to its field and still terminates it; these 16-byte fields hold at
  // most 15 characters.
  snprintf(got.testDate, sizeof got.testDate, "%s", test.header.testDate.c_str());
  snprintf(got.startTime, sizeof got.startTime, "%s", test.header.testTime.c_str());
  snprintf(got.unitLabel, sizeof got.unitLabel, "%s", test.header.unitLabel.c_str());
  got.rowCount = n;
  *info = got;
  return EXPORT_SAVED;
}
