// Calibration files: the two layouts byte for byte, the serial-number forms, the refusals, and
// Save To File / Load From File on the calibration panel.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "Strandline.h"
#include "calibration/CalFiles.h"
#include "calibration/CalibrationCallbacks.h"
#include "measure/MainPanelFunctions.h"
#include "platform/Headless.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "records/RecordFileSystem.h"
#include "tests/mainpanel/MainPanelFixture.h"
#include "tests/support/FileBytes.h"
#include "tests/support/SpecialFiles.h"

namespace {

namespace fs = std::filesystem;
using rudu::test::Bytes;
using rudu::test::Get;
using rudu::test::Put;
using rudu::test::ReadBytes;
using rudu::test::WriteBytes;

// A six-point load-cell calibration with every padding byte zero.
CalibrationRecord SixPoint(int sensorType = SENSOR_LOAD) {
  CalibrationRecord c;
  // The tests compare whole records with memcmp, which sees the padding too; without this,
  // leftover stack bytes could make equal records differ.
  std::memset(static_cast<void*>(&c), 0, sizeof c);
  c.SensorType = static_cast<unsigned char>(sensorType);
  c.CalType = CAL_SIX_POINT;
  c.NumCalPoints = 6;
  std::strcpy(c.CalDateText, "09/18/25");
  c.CalMonth = 9;
  c.CalDay = 18;
  c.CalYear = 2025;
  // The unit has to suit the sensor type, because the reader refuses a file whose unit belongs to
  // another type, such as psi for a load cell.
  switch (sensorType) {  // a unit of the sensor type
    case SENSOR_LVDT:
    case SENSOR_EXTENSOMETER:
      c.CalUnit = UNIT_MM;
      break;
    case SENSOR_PRESSURE:
      c.CalUnit = UNIT_PSI;
      break;
    case SENSOR_TORQUE:
      c.CalUnit = UNIT_NM;
      break;
    default:
      c.CalUnit = UNIT_KG;
  }
  c.RatedLoad = 500;
  c.ShuntValue = 250.5;
  c.ShuntCounts = 251000;
  c.LVDTGain = 2;
  // Counts run 1000, 101000 and so on to 501000, so no two points share a value, and the mass of
  // point 6 is 500, the rated load. Distinct values also make a field read from the wrong offset
  // show up.
  for (int p = 0; p < MAX_CAL_POINTS; p++) {
    c.Points[p].Slope = 0.001 * (p + 1);
    c.Points[p].Intercept = -1.0 - p;
    c.Points[p].Counts = 1000 + 100000 * p;
    c.Points[p].Mass = 100.0 * p;
  }
  const unsigned char tag[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::memcpy(c.AutoIDTag, tag, 8);
  return c;
}

// Fixture for tests that use the calibration panel or the global unit state. It gives the test a
// home folder of its own and puts the globals the tests depend on into a known state; a test that
// needs another firmware version or unit kind sets it in its own body.
class CalFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("rudu-calfiles-" + std::to_string(::getpid()));
    // A run that was killed may have left a folder behind under a process id that is now in use
    // again.
    fs::remove_all(home_);
    fs::create_directories(home_);
    setenv("STRANDLINE_HOME", home_.c_str(), 1);
    std::string error;
    // When this fails, gtest skips the test body but still calls TearDown, so the environment
    // variable and the folder are cleaned up either way.
    ASSERT_TRUE(rudu::test::LoadProgramPanels(&error)) << error;
    InitQuorvelCell(Cell);
    // The writer stamps this version into the files it makes. At 7.01 it lies above 7.005, so the
    // serial number text, not the number, is the master unless a test lowers it.
    Cell.FirmwareVersion = 7.01;
    Cell.UnitKind = 0;
    InitCalData(LoadedCalibration);
    ActiveCalSensor = 0;
    ViewingSensor = 1;
    DisplayPanel(cal);
  }
  void TearDown() override {
    rudu::test::DiscardProgramPanels();
    unsetenv("STRANDLINE_HOME");
    fs::remove_all(home_);
  }
  // Just names the folder; a test that writes into it directly has to create it first.
  fs::path Folder() const { return home_ / "MorvaneSensorCals"; }

  fs::path home_;
};

TEST_F(CalFiles, CurrentLayoutByteForByte) {
  const CalibrationRecord c = SixPoint();
  const fs::path path = home_ / "six.cal";
  ASSERT_EQ(WriteSensorCalibrationToFile(path.c_str(), c, "SN-0042A", 42), 0);
  const Bytes bytes = ReadBytes(path);
  // The layout adds up as 7 bytes of format mark, 8 of firmware version, 9 of serial text, 4 of
  // serial number and 312 of record: 7 + 8 + 9 + 4 + 312 = 340.
  ASSERT_EQ(bytes.size(), 340u);
  // The characters "200 b" followed by two zero bytes.
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 7), (Bytes{0x32, 0x30, 0x30, 0x20, 0x62, 0, 0}));
  double firmware = 0;
  // The version starts at offset 7, which is not aligned for a double, so it is copied out rather
  // than read through a cast pointer.
  std::memcpy(&firmware, bytes.data() + 7, 8);
  EXPECT_EQ(firmware, 7.01);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 15)), "SN-0042A");
  // "SN-0042A" fills the eight characters at 15 to 22, and the ninth byte must still be the
  // terminator.
  EXPECT_EQ(bytes[23], 0);
  int number = 0;
  std::memcpy(&number, bytes.data() + 24, 4);
  EXPECT_EQ(number, 42);
  // Both sides use the struct as this build lays it out, so a moved member would pass unnoticed
  // here; the fixed offsets checked next catch that.
  EXPECT_EQ(std::memcmp(bytes.data() + 28, &c, sizeof c), 0);
  // Fields at the offsets of the layout.
  EXPECT_EQ(bytes[28 + 2], CAL_SIX_POINT);
  EXPECT_EQ(bytes[28 + 3], 6);
  uint16_t year = 0;
  std::memcpy(&year, bytes.data() + 28 + 18, 2);
  EXPECT_EQ(year, 2025);
  int counts5 = 0;
  // Points start at offset 64 of the record and take 40 bytes each, with the counts 16 bytes in.
  // The sixth point holds 1000 + 5 * 100000 = 501000.
  std::memcpy(&counts5, bytes.data() + 28 + 64 + 40 * 5 + 16, 4);
  EXPECT_EQ(counts5, 501000);
  // The last byte of the tag is also the last byte of the file: 28 + 304 + 7 = 339.
  EXPECT_EQ(bytes[28 + 304 + 7], 8);

  CalibrationRecord back;
  char text[9] = "x";
  int serial = 0;
  ASSERT_EQ(ReadSensorCalibrationFromFile(path.c_str(), back, text, &serial), 0);
  EXPECT_EQ(std::memcmp(&back, &c, sizeof c), 0);
  EXPECT_STREQ(text, "SN-0042A");
  EXPECT_EQ(serial, 42);  // text is the master from 7.005 on
}

// The older layout: "150 b", firmware, the serial number at 15 and the record at 19.
TEST_F(CalFiles, OlderLayoutByteForByte) {
  const CalibrationRecord c = SixPoint();
  // 19 bytes of header and 312 of record. There is no serial text in this layout, so the reader
  // has to make the text from the number.
  Bytes bytes(331, 0);
  std::memcpy(bytes.data(), "150 b", 5);
  // The argument's type sets the width written: a double fills bytes 7 to 14, and the int after it
  // 15 to 18, right up to the record at 19.
  Put(bytes, 7, 5.40);
  Put(bytes, 15, 123456);
  std::memcpy(bytes.data() + 19, &c, sizeof c);
  const fs::path path = home_ / "old.cal";
  WriteBytes(path, bytes);

  CalibrationRecord back;
  char text[9] = "";
  int serial = 0;
  ASSERT_EQ(ReadSensorCalibrationFromFile(path.c_str(), back, text, &serial), 0);
  EXPECT_EQ(std::memcmp(&back, &c, sizeof c), 0);
  EXPECT_STREQ(text, "123456");
  EXPECT_EQ(serial, 123456);
}

TEST_F(CalFiles, TheNumberIsTheMasterBelowFirmware7005) {
  Cell.FirmwareVersion = 6.01;  // the writer stamps the unit's firmware
  const fs::path path = home_ / "six601.cal";
  // This text must not come back: below 7.005 the reader derives the text from the number, so both
  // results show 123456.
  ASSERT_EQ(WriteSensorCalibrationToFile(path.c_str(), SixPoint(), "IGNORED", 123456), 0);
  CalibrationRecord back;
  char text[9] = "";
  int serial = 0;
  ASSERT_EQ(ReadSensorCalibrationFromFile(path.c_str(), back, text, &serial), 0);
  EXPECT_STREQ(text, "123456");
  EXPECT_EQ(serial, 123456);
}

TEST(CalSerialNumbers, Conversions) {
  // Digits are strung together across other characters, so AB12C34 gives 1234 and the leading
  // zeros of SN-0042A drop out. Text without a digit gives 0.
  const struct {
    const char* text;
    int number;
  } toNumber[] = {
      {"AB12C34", 1234}, {"SN-0042A", 42}, {"", 0}, {"ABCDEFGH", 0}, {"99999999", 99999999}};
  for (const auto& c : toNumber) {
    int n = -1;
    ConvertStringSerialNumberToLong(&n, c.text);
    EXPECT_EQ(n, c.number) << c.text;
  }
  // Nine characters fill the whole field, so the conversion has to stop at the field's size and
  // not look for a terminator. 123456789 still fits an int.
  const char nineDigits[9] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};  // no terminator
  int n = 0;
  ConvertStringSerialNumberToLong(&n, nineDigits);
  EXPECT_EQ(n, 123456789);

  // The text has room for eight characters and a terminator. A number that needs more is clamped
  // to the largest that fits, and the minus sign takes one place: 99999999 upwards, -9999999
  // downwards. The smallest int is included because negating it would overflow.
  const struct {
    int number;
    const char* text;
  } toText[] = {{123456, "123456"},
                {123456789, "99999999"},
                {-12345678, "-9999999"},
                {0, "0"},
                {std::numeric_limits<int>::min(), "-9999999"}};
  for (const auto& c : toText) {
    char text[9];
    // Filled with x so that a missing terminator shows up in the comparison.
    std::memset(text, 'x', sizeof text);
    ConvertLongSerialNumberToString(c.number, text);
    EXPECT_STREQ(text, c.text) << c.number;
  }
}

// One sensor type that the attached unit cannot take, with the reader's return code and the first
// part of the popup the panel shows for it.
struct RefusalCase {
  const char* name;
  double unitFirmware;
  unsigned char unitKind;
  int sensorType;
  int result;
  const char* popup;
};
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RefusalCase; without it a failing case would be printed as raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

class CalFileRefusals : public CalFiles, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CalFileRefusals, ACalibrationTheUnitCannotTakeIsRefusedWithItsMessage) {
  const RefusalCase& c = GetParam();
  // The file is written under 7.03 and read after the globals are switched to the unit of the
  // case. The refusal therefore follows the attached unit, not the version stamped in the file.
  Cell.FirmwareVersion = 7.03;
  fs::create_directories(Folder());
  const fs::path path = Folder() / "other.cal";
  ASSERT_EQ(WriteSensorCalibrationToFile(path.c_str(), SixPoint(c.sensorType), "AB", 7), 0);
  Cell.FirmwareVersion = c.unitFirmware;
  Cell.UnitKind = c.unitKind;

  CalibrationRecord read;
  char text[9];
  int serial = 0;
  EXPECT_EQ(ReadSensorCalibrationFromFile(path.c_str(), read, text, &serial), c.result);

  const CalibrationRecord before = LoadedCalibration;
  // Enabled beforehand, so that finding it dimmed afterwards proves that the refused load did it.
  SetCtrlAttribute(cal, CALPANEL_ACTIVATE, ATTR_DIMMED, 0);
  rudu::headless::ClearPopupLog();
  // Queues the answer to the file dialog, which the commit of the Load button then opens. The path
  // must be queued before the commit.
  rudu::headless::QueueFile(path.string());
  rudu::headless::Commit(cal, CALPANEL_LOADFROMFILE);
  const auto popups = rudu::headless::PopupLog();
  ASSERT_EQ(popups.size(), 2u);  // the file dialog, then the refusal
  EXPECT_EQ(popups[1].title, "Load Calibration");
  EXPECT_EQ(popups[1].text,
            std::string(c.popup) + "\nThe file \"" + path.string() + "\" was not loaded.");
  EXPECT_EQ(rudu::test::CtrlAttr(cal, CALPANEL_ACTIVATE, ATTR_DIMMED), 1);
  char message[256] = "";
  GetCtrlVal(cal, CALPANEL_MESSAGE, message);
  EXPECT_STREQ(message, "Unable to load new calibration.");
  // A refused file must leave the loaded calibration byte for byte as it was.
  EXPECT_EQ(std::memcmp(&LoadedCalibration, &before, sizeof before), 0);
}

// The three cases step through the limits: 6.00 has neither pressure nor torque, 7.01 lacks
// torque, and at 7.03 a unit of kind 0 still refuses an LVDT. The name also becomes part of the
// test's name, so it may hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Units, CalFileRefusals,
    ::testing::Values(
        RefusalCase{"PressureOnFw600", 6.00, 0, SENSOR_PRESSURE, -2,
                    "Cannot load this calibration.  The Pressure and Torque sensor types are not "
                    "supported by the currently attached Morvane firmware version."},
        RefusalCase{"TorqueOnFw701", 7.01, 0, SENSOR_TORQUE, -3,
                    "Cannot load this calibration.  The Torque sensor types are not supported by "
                    "the currently attached Morvane firmware version."},
        RefusalCase{"LvdtOnAStandardUnit", 7.03, 0, SENSOR_LVDT, -4,
                    "Cannot load this calibration.  The LVDT sensor types can only be loaded to "
                    "Morvane LVDT units."}),
    [](const auto& info) { return std::string(info.param.name); });

// Damaged files: each is refused whole, the panel and the loaded calibration stay as they were.
TEST_F(CalFiles, ADamagedFileIsRefusedWithThePanelUnchanged) {
  fs::create_directories(Folder());
  const fs::path good = Folder() / "good.cal";
  ASSERT_EQ(WriteSensorCalibrationToFile(good.c_str(), SixPoint(), "SN-1", 1), 0);
  const Bytes image = ReadBytes(good);
  const double nan = std::numeric_limits<double>::quiet_NaN();

  struct Damage {
    const char* name;
    Bytes bytes;
  };
  std::vector<Damage> damages;
  // The size has to match exactly: 339 bytes are refused, and so are the 341 of the next entry.
  damages.push_back({"short", Bytes(image.begin(), image.end() - 1)});
  damages.push_back({"long", image});
  damages.back().bytes.push_back(0);
  damages.push_back({"sensor type 9", image});
  damages.back().bytes[28] = 9;
  damages.push_back({"calibration type 5", image});
  damages.back().bytes[28 + 2] = 5;
  damages.push_back({"six-point with two points", image});
  // The count has to agree with the type: two points would do for a two-point calibration, but a
  // six-point one needs six.
  damages.back().bytes[28 + 3] = 2;
  damages.push_back({"unit code 42", image});
  damages.back().bytes[28 + 20] = 42;
  damages.push_back({"date without terminator", image});
  // The date text takes 11 bytes from offset 4 of the record; filling them all leaves no
  // terminator before the month byte at 15.
  std::memset(damages.back().bytes.data() + 28 + 4, '1', 11);
  damages.push_back({"serial text without terminator", image});
  std::memset(damages.back().bytes.data() + 15, 'A', 9);
  damages.push_back({"slope not a number", image});
  Put(damages.back().bytes, 28 + 64, nan);

  SetCtrlVal(cal, CALPANEL_MESSAGE, "before");
  // 77 differs from the 500 in the file, so a value that slips through from a refused file shows
  // on the panel or in the record.
  DisplayFloatValue(cal, CALPANEL_RATEDLOAD, 77.0);
  LoadedCalibration.RatedLoad = 77.0;
  const CalibrationRecord before = LoadedCalibration;
  for (const Damage& d : damages) {
    const fs::path path = Folder() / "damaged.cal";
    WriteBytes(path, d.bytes);
    // The outputs start with known contents, because a failed read must leave the record, the text
    // and the number untouched, not half filled.
    CalibrationRecord read = SixPoint();
    const CalibrationRecord untouched = read;
    char text[9] = "keep";
    int serial = 5;
    EXPECT_EQ(ReadSensorCalibrationFromFile(path.c_str(), read, text, &serial), -1) << d.name;
    EXPECT_EQ(std::memcmp(&read, &untouched, sizeof read), 0) << d.name;
    EXPECT_STREQ(text, "keep") << d.name;
    EXPECT_EQ(serial, 5) << d.name;

    rudu::headless::ClearPopupLog();
    rudu::headless::QueueFile(path.string());
    rudu::headless::Commit(cal, CALPANEL_LOADFROMFILE);
    const auto popups = rudu::headless::PopupLog();
    ASSERT_EQ(popups.size(), 2u) << d.name;
    // rfind with position 0 tests for a prefix, so the reason after "was refused: " may be worded
    // freely here. Another test checks the reasons.
    EXPECT_EQ(popups[1].text.rfind(
                  "Unable to open file.\nThe file \"" + path.string() + "\" was refused: ", 0),
              0u)
        << d.name << popups[1].text;
    EXPECT_EQ(std::memcmp(&LoadedCalibration, &before, sizeof before), 0) << d.name;
    EXPECT_DOUBLE_EQ(rudu::test::CtrlDouble(cal, CALPANEL_RATEDLOAD), 77.0) << d.name;
    EXPECT_EQ(rudu::test::CtrlAttr(cal, CALPANEL_ACTIVATE, ATTR_DIMMED), 1) << d.name;
  }
}

TEST_F(CalFiles, SaveToFileWritesTheActiveSensorsCalibration) {
  Cell.Setup.ActiveSensor = 1;
  Cell.Sensor[1].Calibration = SixPoint();
  std::strcpy(Cell.Sensor[1].SerialText, "LC-77");
  Cell.Sensor[1].SerialNumber = 77;
  // Unlike the other save tests, this one does not create the folder itself before saving.
  const fs::path path = Folder() / "sensor2.cal";
  rudu::headless::QueueFile(path.string());
  rudu::headless::Commit(cal, CALPANEL_SAVETOFILE);
  char message[256] = "";
  GetCtrlVal(cal, CALPANEL_MESSAGE, message);
  EXPECT_STREQ(message, "Calibration is saved.");
  const Bytes bytes = ReadBytes(path);
  ASSERT_EQ(bytes.size(), 340u);
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + 15), "LC-77");
  EXPECT_EQ(std::memcmp(bytes.data() + 28, &Cell.Sensor[1].Calibration, 312), 0);
  const auto popups = rudu::headless::PopupLog();
  // Just the file dialog: success is reported in the panel's message line, without a second popup.
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_EQ(popups[0].title, "Save Calibration");

  // An empty name in the queue stands for a cancelled dialog.
  rudu::headless::QueueFile("");
  rudu::headless::Commit(cal, CALPANEL_SAVETOFILE);
  GetCtrlVal(cal, CALPANEL_MESSAGE, message);
  EXPECT_STREQ(message, "User cancelled save calibration.");
}

TEST_F(CalFiles, AFailedWriteSaysUnableToOpenAndKeepsTheOlderFile) {
  Cell.Sensor[0].Calibration = SixPoint();
  fs::create_directories(Folder());
  const fs::path target = Folder() / "nowhere" / "x.cal";  // its folder does not exist
  rudu::headless::QueueFile(target.string());
  rudu::headless::Commit(cal, CALPANEL_SAVETOFILE);
  const auto popups = rudu::headless::PopupLog();
  ASSERT_EQ(popups.size(), 2u);
  EXPECT_EQ(popups[1].title, "Save Calibration");
  // The popup names the full path, while the message line below has just the file name; both give
  // the same reason.
  EXPECT_EQ(popups[1].text, "Unable to open file.\nThe file \"" + target.string() +
                                "\" was not saved: it cannot be created in its folder (No such "
                                "file or directory).");
  char message[256] = "";
  GetCtrlVal(cal, CALPANEL_MESSAGE, message);
  EXPECT_STREQ(message,
               "Unable to save calibration. x.cal: it cannot be created in its folder (No such "
               "file or directory).");
  EXPECT_FALSE(fs::exists(target));
}

// The file is in place when only the folder's flush fails: the save says so, with its doubt.
TEST_F(CalFiles, ASaveWhoseFolderCannotBeFlushedIsASuccessWithAWarning) {
  Cell.Sensor[0].Calibration = SixPoint();
  fs::create_directories(Folder());
  const fs::path target = Folder() / "saved.cal";
  // Fails the flush for directories alone and passes other descriptors to the real fsync, so the
  // file's own data is still flushed. The lambda captures nothing, as it has to convert to a plain
  // function pointer. The comma expression sets errno and then returns -1.
  RecordFileSystem.fsync = [](int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) return errno = EIO, -1;
    return ::fsync(fd);
  };
  rudu::headless::ClearPopupLog();
  rudu::headless::QueueFile(target.string());
  rudu::headless::Commit(cal, CALPANEL_SAVETOFILE);
  // Restored before the first ASSERT, since a fatal failure leaves the test at once and would
  // carry the failing fsync into later tests.
  RecordFileSystem = RECORD_FILE_SYSTEM_CALLS;
  const auto popups = rudu::headless::PopupLog();
  ASSERT_EQ(popups.size(), 2u);
  EXPECT_EQ(popups[1].title, "Save Calibration");
  EXPECT_EQ(popups[1].text, "The file \"" + target.string() +
                                "\" was saved, but its folder could not be flushed to the disk "
                                "(Input/output error). It may be lost if the power fails now.");
  char message[256] = "";
  GetCtrlVal(cal, CALPANEL_MESSAGE, message);
  EXPECT_STREQ(message, "Calibration is saved.");
  // The warning must not come at the cost of the file: all 340 bytes are in place.
  EXPECT_EQ(ReadBytes(target).size(), 340u);
}

TEST_F(CalFiles, AWriteProtectedFileIsNotReplaced) {
  Cell.Sensor[0].Calibration = SixPoint();
  fs::create_directories(Folder());
  const fs::path target = Folder() / "kept.cal";
  WriteBytes(target, Bytes{'o', 'l', 'd'});
  // Mode 0444 by itself does not protect against replacement: on POSIX a rename over a file needs
  // write permission on the folder, not on the file. The refusal must therefore come from looking
  // at the file's own mode.
  ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
  rudu::headless::QueueFile(target.string());
  rudu::headless::Commit(cal, CALPANEL_SAVETOFILE);
  const auto popups = rudu::headless::PopupLog();
  ASSERT_EQ(popups.size(), 2u);
  EXPECT_EQ(popups[1].text, "Unable to open file.\nThe file \"" + target.string() +
                                "\" was not saved: it is write-protected (Permission denied).");
  char message[256] = "";
  GetCtrlVal(cal, CALPANEL_MESSAGE, message);
  EXPECT_STREQ(message,
               "Unable to save calibration. kept.cal: it is write-protected (Permission denied).");
  EXPECT_EQ(ReadBytes(target), (Bytes{'o', 'l', 'd'}));
}

TEST_F(CalFiles, SpecialFilesAreRefusedAtOnceNamingTheFileAndWhatItIs) {
  fs::create_directories(Folder());
  for (const rudu::test::SpecialFile& special : rudu::test::SpecialFiles()) {
    SCOPED_TRACE(special.kind);
    const fs::path path = Folder() / "x.cal";
    special.make(path);
    SetCtrlAttribute(cal, CALPANEL_ACTIVATE, ATTR_DIMMED, 0);
    rudu::headless::ClearPopupLog();
    rudu::headless::QueueFile(path.string());
    // Opening a special file can block; a named pipe, for one, holds up a plain open for reading
    // until a writer arrives. The load therefore runs under a helper that checks that it returns.
    EXPECT_TRUE(rudu::test::ReturnsWithoutWaiting(
        [] { rudu::headless::Commit(cal, CALPANEL_LOADFROMFILE); }, path));
    const auto popups = rudu::headless::PopupLog();
    ASSERT_EQ(popups.size(), 2u);
    EXPECT_EQ(popups[1].text, "Unable to open file.\nThe file \"" + path.string() +
                                  "\" was refused: " + special.reason + ".");
    char message[256] = "";
    GetCtrlVal(cal, CALPANEL_MESSAGE, message);
    EXPECT_EQ(std::string(message),
              std::string("Unable to load new calibration. x.cal: ") + special.reason + ".");
    EXPECT_EQ(rudu::test::CtrlAttr(cal, CALPANEL_ACTIVATE, ATTR_DIMMED), 1);
    // Removed so that the next kind can be made under the same name.
    fs::remove(path);
  }
}

// Values the calibration panel would never take, and codes that are valid alone but not for the
// file's sensor type: each file is refused whole, naming the field, and Activate Cal stays
// dimmed, so nothing of it can reach the unit.
TEST_F(CalFiles, OutOfRangeFieldsAreRefusedNamingTheField) {
  constexpr std::size_t R = 28;  // the record's offset in the file
  const struct {
    const char* name;
    int sensorType;
    // Works on the bytes of the whole file, so record fields are addressed from R, while the
    // firmware version at 7 and the serial text at 15 belong to the header.
    std::function<void(Bytes&)> damage;
    // Compared as a prefix of the message. Numbers appear in short form, so 1.000001e31 reads
    // 1e+31, and points are counted from 1, so the slope at index 2 belongs to point 3.
    const char* reason;
  } cases[] = {
      {"RatedLoadZero", SENSOR_LOAD, [](Bytes& b) { Put(b, R + 24, 0.0); },
       "the rated load is 0, not above zero"},
      {"RatedLoadNegative", SENSOR_LOAD, [](Bytes& b) { Put(b, R + 24, -5.0); },
       "the rated load is -5, not above zero"},
      {"RatedLoadHuge", SENSOR_LOAD, [](Bytes& b) { Put(b, R + 24, 1e38); },
       "the rated load is 1e+38, beyond the unit's largest number"},
      {"ShuntJustBeyond", SENSOR_LOAD, [](Bytes& b) { Put(b, R + 32, 1.000001e31); },
       "the shunt value is 1e+31"},
      {"SlopeHuge", SENSOR_LOAD, [](Bytes& b) { Put(b, R + 64 + 2 * 40, -1e38); },
       "calibration point 3: the slope is -1e+38"},
      {"MassHuge", SENSOR_LOAD, [](Bytes& b) { Put(b, R + 64 + 5 * 40 + 24, 1e38); },
       "calibration point 6: the applied value is 1e+38"},
      {"Month13", SENSOR_LOAD, [](Bytes& b) { b[R + 15] = 13; },
       "the calibration month is 13, outside 1 to 12"},
      {"Day40", SENSOR_LOAD, [](Bytes& b) { b[R + 16] = 40; },
       "the calibration day is 40, outside 1 to 30"},
      {"February29In2025", SENSOR_LOAD,
       [](Bytes& b) {
         // The month has to change along with the day, since 29 is a valid day in September. 2025
         // is not a leap year, so February ends at 28.
         b[R + 15] = 2;
         b[R + 16] = 29;
       },
       "the calibration day is 29, outside 1 to 28"},
      {"Year32767", SENSOR_LOAD, [](Bytes& b) { Put<uint16_t>(b, R + 18, 32767); },
       "the calibration year is 32767, not a four-digit year"},
      {"DateTextControlByte", SENSOR_LOAD, [](Bytes& b) { b[R + 4] = 0x0A; },
       "the calibration date holds a character that is not printable"},
      {"SerialTextHighByte", SENSOR_LOAD, [](Bytes& b) { b[15] = 0xFF; },
       "the serial number text holds a character that is not printable"},
      {"PsiForALoadCell", SENSOR_LOAD, [](Bytes& b) { b[R + 20] = UNIT_PSI; },
       "the calibration unit code 7 is not a unit of a load sensor"},
      {"KgForATorqueSensor", SENSOR_TORQUE, [](Bytes& b) { b[R + 20] = UNIT_KG; },
       "the calibration unit code 2 is not a unit of a torque sensor"},
      {"InchesForAPressureSensor", SENSOR_PRESSURE, [](Bytes& b) { b[R + 20] = UNIT_IN; },
       "the calibration unit code 3 is not a unit of a pressure sensor"},
      {"ShuntForAnLvdt", SENSOR_LVDT,
       [](Bytes& b) {
         // The point count is set to match the shunt type, so that the sensor type is the one
         // thing left to refuse.
         b[R + 2] = CAL_SHUNT;
         b[R + 3] = 2;
       },
       "the calibration type is shunt, which an LVDT sensor does not have"},
      {"FirmwareVersionNegative", SENSOR_LOAD, [](Bytes& b) { Put(b, 7, -1.0); },
       "the firmware version is -1, not a version a unit reports"},
      {"FirmwareVersionHuge", SENSOR_LOAD, [](Bytes& b) { Put(b, 7, 1e300); },
       "the firmware version is 1e+300, not a version a unit reports"},
      {"InputChannel255", SENSOR_LOAD, [](Bytes& b) { b[R + 1] = 255; },
       "the input channel is 255, outside 0 to 2"},
      {"InputChannel3", SENSOR_LOAD, [](Bytes& b) { b[R + 1] = 3; },
       "the input channel is 3, outside 0 to 2"},
      {"LvdtGainMinusOne", SENSOR_LVDT, [](Bytes& b) { Put<int>(b, R + 60, -1); },
       "the LVDT gain code is -1, outside 0 to 255"},
      {"LvdtGain256", SENSOR_LVDT, [](Bytes& b) { Put<int>(b, R + 60, 256); },
       "the LVDT gain code is 256, outside 0 to 255"},
      {"RatedLoad1e300", SENSOR_LOAD, [](Bytes& b) { Put(b, R + 24, 1e300); },
       "the rated load is 1e+300, beyond the unit's largest number"},
      {"TwoPointWithEqualCounts", SENSOR_LOAD,
       [](Bytes& b) {
         b[R + 2] = CAL_TWO_POINT;
         b[R + 3] = 2;
         // Copies the counts of point 1, which are 1000, over those of point 2. Two points with
         // equal counts define no slope.
         Put<int>(b, R + 64 + 40 + 16, Get<int>(b, R + 64 + 16));
       },
       "calibration points 1 and 2 have the same counts, 1000"},
      {"ShuntCountsEqualToZeroCounts", SENSOR_LOAD,
       [](Bytes& b) {
         b[R + 2] = CAL_SHUNT;
         b[R + 3] = 2;
         // Sets the shunt counts to the counts of the first point, the zero reading, which leaves
         // no span between them.
         Put<int>(b, R + 40, Get<int>(b, R + 64 + 16));
       },
       "the shunt counts are the zero counts, 1000"},
      {"NotCalibrated", SENSOR_LOAD,
       [](Bytes& b) {
         // Type and count agree with each other here, yet a file without a calibration is still
         // refused.
         b[R + 2] = CAL_NONE;
         b[R + 3] = 0;
       },
       "the calibration type is 0, outside 1 to 4"},
  };
  // The torque case needs this version: at 7.01 a torque file would be refused for its sensor type
  // before its damaged field mattered.
  Cell.FirmwareVersion = 7.03;
  Cell.UnitKind = 1;  // an LVDT unit takes every sensor type
  fs::create_directories(Folder());
  const fs::path path = Folder() / "bad.cal";
  LoadedCalibration.RatedLoad = 77.0;
  const CalibrationRecord before = LoadedCalibration;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(WriteSensorCalibrationToFile(path.c_str(), SixPoint(c.sensorType), "SN-1", 1), 0);
    CalibrationRecord read;
    char text[9];
    int serial = 0;
    // Loading the file before it is damaged proves that the later refusal comes from the damage
    // and not from the sample record.
    ASSERT_EQ(ReadSensorCalibrationFromFile(path.c_str(), read, text, &serial), 0)
        << "the undamaged file loads";
    Bytes bytes = ReadBytes(path);
    c.damage(bytes);
    WriteBytes(path, bytes);

    // Enabled again for each case; otherwise the dimming left by the previous case would make the
    // check below pass without the load doing anything.
    SetCtrlAttribute(cal, CALPANEL_ACTIVATE, ATTR_DIMMED, 0);
    rudu::headless::ClearPopupLog();
    rudu::headless::QueueFile(path.string());
    rudu::headless::Commit(cal, CALPANEL_LOADFROMFILE);
    const auto popups = rudu::headless::PopupLog();
    ASSERT_EQ(popups.size(), 2u);
    EXPECT_EQ(popups[1].title, "Load Calibration");
    EXPECT_EQ(
        popups[1].text.rfind(
            "Unable to open file.\nThe file \"" + path.string() + "\" was refused: " + c.reason, 0),
        0u)
        << popups[1].text;
    char message[256] = "";
    GetCtrlVal(cal, CALPANEL_MESSAGE, message);
    EXPECT_EQ(std::string(message).rfind(
                  std::string("Unable to load new calibration. bad.cal: ") + c.reason, 0),
              0u)
        << message;
    EXPECT_EQ(std::memcmp(&LoadedCalibration, &before, sizeof before), 0);
    EXPECT_EQ(rudu::test::CtrlAttr(cal, CALPANEL_ACTIVATE, ATTR_DIMMED), 1);
    // A refused load must also leave the file itself as it was.
    EXPECT_EQ(ReadBytes(path), bytes);
  }
}

// A calibration read back from the unit carries no counts (0 at every point): saved to a file,
// it loads again, whatever its type.
TEST_F(CalFiles, ACalibrationReadFromTheUnitWithoutCountsLoadsBack) {
  fs::create_directories(Folder());
  const fs::path path = Folder() / "unit.cal";
  // These are the two types for which equal counts are refused when they hold real values, such as
  // 1000 and 1000. Zeros in their place mean that no counts are known, so the same equality has to
  // be accepted.
  for (int type : {CAL_TWO_POINT, CAL_SHUNT}) {
    SCOPED_TRACE(type);
    CalibrationRecord fromUnit = SixPoint();
    fromUnit.CalType = static_cast<unsigned char>(type);
    fromUnit.NumCalPoints = 2;
    fromUnit.ShuntCounts = 0;
    // Slope, intercept and mass keep their values; just the counts are cleared, at every point.
    for (CalPoint& p : fromUnit.Points) p.Counts = 0;
    ASSERT_EQ(WriteSensorCalibrationToFile(path.c_str(), fromUnit, "SN-1", 1), 0);
    CalibrationRecord read;
    char text[9];
    int serial = 0;
    EXPECT_EQ(ReadSensorCalibrationFromFile(path.c_str(), read, text, &serial), 0);
    EXPECT_EQ(std::memcmp(&read, &fromUnit, sizeof read), 0);
  }
}

TEST_F(CalFiles, LoadingAnotherSensorsFileWarnsAndFillsThePanel) {
  Cell.Address = 3;
  // Differs from the serial text in the file, which is what brings up the warning. The mismatch
  // does not stop the load.
  std::strcpy(Cell.Sensor[0].SerialText, "MINE");
  fs::create_directories(Folder());
  const fs::path path = Folder() / "theirs.cal";
  ASSERT_EQ(WriteSensorCalibrationToFile(path.c_str(), SixPoint(), "THEIRS-9", 9), 0);
  // Dimmed at the start, so that finding it enabled later proves that the load did it.
  SetCtrlAttribute(cal, CALPANEL_ACTIVATE, ATTR_DIMMED, 1);
  rudu::headless::QueueFile(path.string());
  rudu::headless::Commit(cal, CALPANEL_LOADFROMFILE);
  const auto popups = rudu::headless::PopupLog();
  ASSERT_EQ(popups.size(), 2u);
  EXPECT_EQ(popups[1].text,
            "Loaded calibration sensor Serial Number does not match the active sensor\nSerial "
            "Number. Make sure proper sensor is attached before activating the calibration.");
  EXPECT_EQ(LoadedCalibration.CalType, CAL_SIX_POINT);
  char text[128] = "";
  GetCtrlVal(cal, CALPANEL_SERIALTEXT, text);
  EXPECT_STREQ(text, "THEIRS-9");
  // The sixth point's mass, 100 * 5, shows that the points reached the panel and not just the
  // global record.
  EXPECT_DOUBLE_EQ(rudu::test::CtrlDouble(cal, CALPANEL_POINT6), 500.0);
  EXPECT_EQ(rudu::test::CtrlAttr(cal, CALPANEL_ACTIVATE, ATTR_DIMMED), 0);
  GetCtrlVal(cal, CALPANEL_MESSAGE, text);
  EXPECT_STREQ(text, "Cal data loaded to panel.  To save to the unit, click Activate Cal.");
  EXPECT_STREQ(Cell.Sensor[0].SerialText, "MINE");  // not until Activate succeeds

  // Cancelling a later load dims Activate Cal again, although the load before it succeeded.
  rudu::headless::QueueFile("");
  rudu::headless::Commit(cal, CALPANEL_LOADFROMFILE);
  GetCtrlVal(cal, CALPANEL_MESSAGE, text);
  EXPECT_STREQ(text, "User cancelled load calibration.");
  EXPECT_EQ(rudu::test::CtrlAttr(cal, CALPANEL_ACTIVATE, ATTR_DIMMED), 1);
}

}  // namespace
