/*
 * Carries a sensor calibration between the program and a .cal file. Saving copies the active
 * sensor under the data lock, asks for a path and hands a filled CalFileRecord to the record-file
 * module. Loading runs the other way: the file is read and checked, result codes become popups,
 * and an accepted calibration goes to LoadedCalibration and the panel. Nothing is sent to the unit
 * here; a good load enables Activate for that. LastReadRefusal carries the reason for a refused
 * read to the popup, so it must be used before the next read resets it.
 */
#include "calibration/CalFiles.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Strandline.h"
#include "calibration/CalibrationCallbacks.h"
#include "platform/CriticalSection.h"
#include "platform/Utility.h"
#include "records/Error.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "records/RecordChecks.h"
#include "records/RecordFiles.h"
#include "setup/Help.h"

namespace {

// Eight characters and the terminating NUL.
constexpr int SERIAL_TEXT_SIZE = 9;

// The calibration folder under the data home, created when missing; MakeDir's result.
int CalibrationFolder(char* folder, std::size_t size) {
  // Fills in the folder path even when MakeDir fails. LoadCalibrationFromFile accepts -9 as well
  // as 0, because the folder normally exists already.
  char home[MAX_PATHNAME_LEN] = "";
  GetProjectDir(home);
  std::snprintf(folder, size, "%s/MorvaneSensorCals", home);
  return MakeDir(folder);
}

// A serial text of at most 8 characters, terminated, from a field that may lack its terminator.
void CopySerialText(char* to, const char* from) {
  // The precision stops the read after eight characters, so a full field without a NUL is not
  // overrun: "ABCDEFGHIJ" is kept as "ABCDEFGH".
  std::snprintf(to, SERIAL_TEXT_SIZE, "%.*s", SERIAL_TEXT_SIZE - 1, from != nullptr ? from : "");
}

// Why the last read refused its file ("" when it did not).
const char* LastReadRefusal = "";

}  // namespace

// Characters other than digits are skipped wherever they stand, so "LC000120" gives 120 and
// "12-34" gives 1234. Different texts can therefore share one number. A null text gives 0.
void ConvertStringSerialNumberToLong(int* number, const char* text) {
  if (number == nullptr) return;
  long long value = 0;
  for (int i = 0; text != nullptr && i < SERIAL_TEXT_SIZE && text[i] != '\0'; i++)
    if (text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i] - '0');
  *number = static_cast<int>(value);  // at most nine digits: fits
}

void ConvertLongSerialNumberToString(int number, char* text) {
  if (text == nullptr) return;
  // Both limits are eight characters long, counting the minus sign, so the text and its NUL fit
  // the nine-byte buffer.
  if (number < -9999999) number = -9999999;
  if (number > 99999999) number = 99999999;
  std::snprintf(text, SERIAL_TEXT_SIZE, "%d", number);
}

int WriteSensorCalibrationToFile(const char* path, const CalibrationRecord& record,
                                 const char* serialText, int serialNumber) {
  CalFileRecord file;
  // Clears padding and the unused end of SerialText too, so no leftover stack bytes remain in the
  // record.
  std::memset(static_cast<void*>(&file), 0, sizeof file);
  file.FormatNumber = CAL_FILE_FORMAT;
  // Stored because the reader uses it to decide which form of the serial number counts.
  file.FirmwareVersion = Cell.FirmwareVersion;
  CopySerialText(file.SerialText, serialText);
  file.SerialNumber = serialNumber;
  file.Calibration = record;
  // The detailed reason stays with the record-file module; SaveCalibrationToFile fetches it
  // through RecordFileError.
  return RecordFileWriteCalibration(path, file) == RECORD_FILE_OK ? 0 : -1;
}

int ReadSensorCalibrationFromFile(const char* path, CalibrationRecord& record, char* serialText,
                                  int* serialNumber) {
  CalFileRecord file;
  // Cleared first so that a reason from an earlier file cannot be shown for this one.
  LastReadRefusal = "";
  if (RecordFileReadCalibration(path, file) != RECORD_FILE_OK) {
    LastReadRefusal = RecordFileError();
    return -1;
  }
  // What the calibration panel would take: a file must not send the unit what no panel can.
  if (const char* refused = CalibrationRefusal(file.Calibration); refused[0] != '\0') {
    LastReadRefusal = refused;
    return -1;
  }
  // Checked before use, because this version selects the serial form further down.
  if (const char* refused = FirmwareVersionRefusal("the firmware version", file.FirmwareVersion);
      refused[0] != '\0') {
    LastReadRefusal = refused;
    return -1;
  }
  // Applies to older files as well, even though their text is then replaced by one made from the
  // number.
  if (!IsPrintableText(file.SerialText, SERIAL_TEXT_SIZE)) {
    LastReadRefusal = "the serial number text holds a character that is not printable";
    return -1;
  }

  // The form the file's firmware kept is the master; the other is derived from it.
  char text[SERIAL_TEXT_SIZE] = "";
  // With firmware 7.03 and text "LC000120" the number becomes 120, whatever number the file holds.
  // With firmware 6.5 and number 120 the text becomes "120".
  int number = file.SerialNumber;
  if (file.FormatNumber >= CAL_FILE_FORMAT && file.FirmwareVersion >= 7.005) {
    CopySerialText(text, file.SerialText);
    ConvertStringSerialNumberToLong(&number, text);
  } else {
    ConvertLongSerialNumberToString(number, text);
  }
  // The outputs are written before the unit checks, so -2, -3 and -4 leave them changed. A caller
  // that must keep its old values passes scratch variables, as LoadCalFromFileCallback does.
  record = file.Calibration;
  if (serialText) std::memcpy(serialText, text, SERIAL_TEXT_SIZE);
  if (serialNumber) *serialNumber = number;

  const int sensorType = file.Calibration.SensorType;
  // The order decides the code: a torque file gives -2 on firmware 6.0 and -3 on 7.0, while a
  // pressure file passes both tests on 7.0.
  if (Cell.FirmwareVersion < 6.005 &&
      (sensorType == SENSOR_PRESSURE || sensorType == SENSOR_TORQUE))
    return -2;
  if (Cell.FirmwareVersion < 7.025 && sensorType == SENSOR_TORQUE) return -3;
  if (Cell.UnitKind == 0 && sensorType == SENSOR_LVDT) return -4;
  return 0;
}

int SaveCalibrationToFile(const CalibrationRecord& record, const char* serialText,
                          int serialNumber) {
  ClearFileFailure();
  char folder[MAX_PATHNAME_LEN];
  CalibrationFolder(folder, sizeof folder);
  char path[MAX_PATHNAME_LEN] = "";
  const int chosen = FileSelectPopup(folder, "*.cal", "*.cal", "Save Calibration", VAL_SAVE_BUTTON,
                                     VAL_SELECT_TO_SAVE, 1, 1, 1, 0, path);
  if (chosen < 0) {
    MessagePopup("Save Calibration", "Unable to save calibration file.");
    return -2;
  }
  if (chosen == VAL_NO_FILE_SELECTED) return -3;
  if (WriteSensorCalibrationToFile(path, record, serialText, serialNumber) != 0) {
    UnableToSaveFilePopup("Save Calibration", path, RecordFileError());
    return -2;
  }
  // The file has been written at this point, so a warning is shown but the result is still 0.
  if (RecordFileWarning()[0] != '\0')
    FileSavedWithWarningPopup("Save Calibration", path, RecordFileWarning());
  return 0;
}

int LoadCalibrationFromFile(CalibrationRecord& record, char* serialText, int* serialNumber) {
  ClearFileFailure();
  char folder[MAX_PATHNAME_LEN];
  const int made = CalibrationFolder(folder, sizeof folder);
  if (made != 0 && made != -9) {
    MessagePopup("Load Calibration", "No calibration files available to load.");
    return -1;
  }
  char path[MAX_PATHNAME_LEN] = "";
  const int chosen = FileSelectPopup(folder, "*.cal", "*.cal", "Load Calibration", VAL_LOAD_BUTTON,
                                     VAL_SELECT_TO_OPEN, 1, 1, 1, 0, path);
  if (chosen < 0) {
    MessagePopup("Load Calibration", "Unable to load calibration file.");
    return -2;
  }
  if (chosen == VAL_NO_FILE_SELECTED) return -3;

  // A calibration for a sensor type the unit cannot take: the popup names the file.
  auto otherSensorType = [&path](const char* text) {
    // Returns -4 so that the cases below can show the popup and return in one statement.
    const std::string shown = std::string(text) + "\nThe file \"" + path + "\" was not loaded.";
    MessagePopup("Load Calibration", shown.c_str());
    return -4;
  };
  // The reader's codes must not be passed on as they are. Its -3 means an unsupported torque
  // sensor, while -3 from this function means cancelled, so a refused file would be reported as a
  // user's cancel.
  switch (ReadSensorCalibrationFromFile(path, record, serialText, serialNumber)) {
    case 0:
      SetCtrlVal(cal, CALPANEL_MESSAGE, "Calibration Loaded.");
      return 0;
    case -2:
      return otherSensorType(
          "Cannot load this calibration.  The Pressure and Torque sensor types are not "
          "supported by the currently attached Morvane firmware version.");
    case -3:
      return otherSensorType(
          "Cannot load this calibration.  The Torque sensor types are not supported by "
          "the currently attached Morvane firmware version.");
    case -4:
      return otherSensorType(
          "Cannot load this calibration.  The LVDT sensor types can only be loaded to "
          "Morvane LVDT units.");
    default:
      UnableToOpenFilePopup("Load Calibration", path, LastReadRefusal);
      return -4;
  }
}

// ---- callbacks of Save To File and Load From File -----------------------------------------------

int CVICALLBACK SaveCalToFileCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_COMMIT) {
    CalibrationRecord record;
    InitCalData(record);
    SensorRecord sensor;
    {
      // The lock covers just the copy. The file dialog can wait on the user for as long as it
      // likes, and the saved data stays one consistent snapshot meanwhile.
      CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
      sensor = ActiveSensorRecord();
    }
    record = sensor.Calibration;
    char serial[SERIAL_TEXT_SIZE];
    CopySerialText(serial, sensor.SerialText);
    const int result = SaveCalibrationToFile(record, serial, sensor.SerialNumber);
    if (result == 0)
      SetCtrlVal(cal, CALPANEL_MESSAGE, "Calibration is saved.");
    else if (result == -3)
      SetCtrlVal(cal, CALPANEL_MESSAGE, "User cancelled save calibration.");
    else
      SetCtrlVal(cal, CALPANEL_MESSAGE, WithFileFailure("Unable to save calibration."));
  }
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  return 0;
}

int CVICALLBACK LoadCalFromFileCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_COMMIT) {
    // Read into scratch: a refused file leaves the loaded calibration and the panel as they were.
    CalibrationRecord loaded;
    InitCalData(loaded);
    char serialText[SERIAL_TEXT_SIZE] = "";
    int serialNumber = 0;
    const int result = LoadCalibrationFromFile(loaded, serialText, &serialNumber);
    if (result != 0) {
      SetCtrlVal(cal, CALPANEL_MESSAGE,
                 result == -3 ? "User cancelled load calibration."
                              : WithFileFailure("Unable to load new calibration."));
      // Cancelling dims Activate too. LoadedCalibration still holds any earlier calibration, but
      // that one has to be loaded again before this callback enables the button.
      SetCtrlAttribute(cal, CALPANEL_ACTIVATE, ATTR_DIMMED, 1);
    } else {
      LoadedCalibration = loaded;
      // An index past the last sensor falls back to sensor 0, which keeps the array access below
      // in range.
      const int sensor = ActiveCalSensor < NUM_SENSORS ? ActiveCalSensor.load() : 0;
      CellRecord cell;
      {
        // One copy of the whole cell serves both the serial comparison and the panel, so the two
        // cannot disagree if Cell changes in between.
        CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
        cell = Cell;
      }
      const SensorRecord& active = cell.Sensor[sensor];
      bool differs = false;
      // The connected unit's firmware picks the form to compare, not the file's; this works
      // because the reader supplies both. A file from firmware 6.5 with number 120 has the text
      // "120", so on a 7.03 unit with sensor "LC000120" it counts as different.
      if (cell.FirmwareVersion >= 7.005) {
        char mine[SERIAL_TEXT_SIZE];
        CopySerialText(mine, active.SerialText);
        differs = std::strcmp(mine, serialText) != 0;
      } else {
        differs = active.SerialNumber != serialNumber;
      }
      // A warning only: the calibration is still shown on the panel and can be activated.
      if (differs)
        MessagePopup("Load Calibration",
                     "Loaded calibration sensor Serial Number does not match the active "
                     "sensor\nSerial Number. Make sure proper sensor is attached before "
                     "activating the calibration.");
      LoadCalPanel(cell, LoadedCalibration, sensor, serialText, serialNumber);
      SetCtrlVal(cal, CALPANEL_MESSAGE,
                 "Cal data loaded to panel.  To save to the unit, click Activate Cal.");
      // Enabled last, once LoadedCalibration and the panel both hold the new calibration.
      SetCtrlAttribute(cal, CALPANEL_ACTIVATE, ATTR_DIMMED, 0);
    }
  }
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  return 0;
}
