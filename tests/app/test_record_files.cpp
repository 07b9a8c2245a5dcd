// Binary record files: every format round-trips byte for byte, every damaged file is refused
// whole with the caller's record untouched, and a failed write leaves the older file whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
#include <string>
#include <vector>

#include "records/Init.h"
#include "records/RecordFileSystem.h"
#include "records/RecordFiles.h"
#include "tests/support/FileBytes.h"
#include "tests/support/SpecialFiles.h"

namespace fs = std::filesystem;

namespace {

using rudu::test::Bytes;
using rudu::test::Put;
using rudu::test::ReadBytes;
using rudu::test::WriteBytes;

// The 7 bytes that open a file in the current format. The record follows at once, so a field at
// offset n of the first stored item sits at file offset 7 + n, which is how the byte numbers in
// these tests are formed.
const unsigned char HEADER[] = {0x32, 0x30, 0x30, 0x20, 0x62, 0x00, 0x00};
// Comparisons such as < and > are false for NaN, so a range check that refuses what is too small
// or too large lets it through. The reader needs a test of its own for it, which the NaN damages
// exercise.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// One way to spoil a valid file: apply edits the bytes in place, and expected is the code the
// reader must then return.
struct Damage {
  const char* name;
  int expected;
  std::function<void(Bytes&)> apply;
};

// Damages every format shares: its size and its header.
std::vector<Damage> FramingDamages(std::vector<Damage> specific) {
  // The size damages leave the header alone or remove it with the rest, while the bad header keeps
  // the right size. Each refusal therefore has one cause to report. The literal gives 7 bytes:
  // five characters, the written zero and the terminator.
  std::vector<Damage> all = {
      {"empty", RECORD_FILE_WRONG_SIZE, [](Bytes& b) { b.clear(); }},
      {"one byte short", RECORD_FILE_WRONG_SIZE, [](Bytes& b) { b.pop_back(); }},
      {"one byte long", RECORD_FILE_WRONG_SIZE, [](Bytes& b) { b.push_back(0); }},
      {"much longer", RECORD_FILE_WRONG_SIZE, [](Bytes& b) { b.resize(100000, 'A'); }},
      {"bad header", RECORD_FILE_WRONG_HEADER,
       [](Bytes& b) { std::memcpy(b.data(), "XYZ b\0", 7); }},
  };
  all.insert(all.end(), specific.begin(), specific.end());
  return all;
}

// Gives each test an empty folder with one file path in it. Tests may swap entries in the global
// RecordFileSystem table or change the folder's mode, and TearDown undoes both.
class RecordFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/rudu-records-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ / "file.bin";
  }
  void TearDown() override {
    // The real calls and the folder's full permissions come back before the removal, because a
    // test that stopped at a failed assertion may have left either changed, and a read-only folder
    // could not be emptied.
    RecordFileSystem = RECORD_FILE_SYSTEM_CALLS;
    fs::permissions(dir_, fs::perms::owner_all);
    fs::remove_all(dir_);
  }

  // Writes good, checks size and header, reads it back equal, writes the read record again to the
  // same bytes; then refuses every damaged copy with the record untouched.
  template <class R>
  void CheckFormat(int (*write)(const char*, const R&), int (*read)(const char*, R&), const R& good,
                   int size, const std::vector<Damage>& damages) {
    // The file made here is the master for all that follows: it is read back, rewritten and then
    // copied for each damage. A failure at this point stops the check, since the later steps would
    // have nothing valid to compare with.
    ASSERT_EQ(write(path_.c_str(), good), RECORD_FILE_OK) << RecordFileError();
    const Bytes valid = ReadBytes(path_);
    ASSERT_EQ(valid.size(), static_cast<std::size_t>(size));
    EXPECT_EQ(std::memcmp(valid.data(), HEADER, sizeof HEADER), 0);

    R back;
    // The fill makes any byte the reader leaves unset show up in the comparison below. That
    // comparison covers padding too, so good has to be built from a zeroed record and the reader
    // has to deliver zero padding.
    std::memset(static_cast<void*>(&back), 0x5A, sizeof back);
    ASSERT_EQ(read(path_.c_str(), back), RECORD_FILE_OK) << RecordFileError();
    EXPECT_EQ(std::memcmp(&back, &good, sizeof good), 0);
    EXPECT_STREQ(RecordFileError(), "");
    ASSERT_EQ(write(path_.c_str(), back), RECORD_FILE_OK);
    EXPECT_EQ(ReadBytes(path_), valid);

    for (const Damage& d : damages) {
      SCOPED_TRACE(d.name);
      // Each damage starts from a fresh copy of the valid bytes, so damages do not add up and the
      // code returned belongs to this one alone.
      Bytes bytes = valid;
      d.apply(bytes);
      WriteBytes(path_, bytes);
      R record;
      std::memset(static_cast<void*>(&record), 0x5A, sizeof record);
      // Together with the fill this shows that a refusal is all or nothing: a reader that copied
      // the fields ahead of the bad one into the caller's record would change some 0x5A bytes and
      // fail the comparison.
      const R before = record;
      EXPECT_EQ(read(path_.c_str(), record), d.expected);
      EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
      EXPECT_STRNE(RecordFileError(), "");
      EXPECT_EQ(ReadBytes(path_), bytes);  // a refused file is left as it is
    }
  }

  fs::path dir_;
  fs::path path_;
};

// Starts from a zeroed record so that the padding is zero, then moves fields to distinct values,
// so that a swapped or dropped field shows in the file. Tests that need a second, different record
// change Filter from 128 to 4.
SensorSetup GoodSensorSetup() {
  SensorSetup setup{};
  InitSensorSetupData(setup);
  setup.AOutOffset = 1638;
  setup.AOutOffsetVolts = 0.5f;
  setup.Filter = 128;
  setup.Digits = 3;
  setup.Units = UNIT_KG;
  setup.PerCentBase = 250.0;
  setup.DefaultLabelFlag = 1;
  std::memcpy(setup.DisplayLabel, "AB   ", 5);  // blank-padded, no terminator
  return setup;
}

// The direct byte checks pin the layout, which a round trip alone cannot do: a writer and a reader
// that share the same wrong offset would still agree with each other.
TEST_F(RecordFilesTest, SensorSetupFile) {
  const SensorSetup good = GoodSensorSetup();
  ASSERT_EQ(RecordFileWriteSensorSetup(path_.c_str(), good), RECORD_FILE_OK);
  const Bytes b = ReadBytes(path_);
  ASSERT_EQ(b.size(), 63u);
  // 1638 is 6 * 256 + 102, so byte 15 must hold 102 and byte 16 must hold 6.
  EXPECT_EQ(b[15], 1638 & 0xFF);  // AOutOffset, little-endian
  EXPECT_EQ(b[16], 1638 >> 8);
  EXPECT_EQ(b[17], 0);  // padding is zero
  EXPECT_EQ(b[33], UNIT_KG);
  // The length is given because the label fills its 5 bytes, 51 to 55, without a terminator. The
  // bytes from 56 to the end of the file are padding.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[51]), 5), "AB   ");
  for (int i = 56; i < 63; i++) EXPECT_EQ(b[i], 0) << i;

  CheckFormat(RecordFileWriteSensorSetup, RecordFileReadSensorSetup, good, SENSOR_SETUP_FILE_SIZE,
              FramingDamages({
                  {"unit code 9", RECORD_FILE_BAD_VALUE, [](Bytes& b) { b[33] = 9; }},
                  {"NaN base", RECORD_FILE_BAD_VALUE, [](Bytes& b) { Put(b, 39, NaN); }},
                  {"infinite gain", RECORD_FILE_BAD_VALUE,
                   [](Bytes& b) { Put(b, 7, static_cast<float>(Inf)); }},
              }));
}

TEST_F(RecordFilesTest, CellSetupFile) {
  CellSetup good{};
  InitCellSetupData(good);
  // Five characters are the longest name accepted; the damage list below shows that six are
  // refused.
  std::strcpy(good.UnitName, "BENCH");
  good.AOutMode = 1;
  good.AOutVolts = 2.5f;
  good.TempCompMode = 1;
  good.TempCompPeriod = 600;
  ASSERT_EQ(RecordFileWriteCellSetup(path_.c_str(), good), RECORD_FILE_OK);
  const Bytes b = ReadBytes(path_);
  ASSERT_EQ(b.size(), 43u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[11])), "BENCH");
  // The shift binds tighter than the |, so this is low byte plus high byte times 256: 88 + 2 * 256
  // = 600.
  EXPECT_EQ(b[31] | b[32] << 8, 600);

  CheckFormat(RecordFileWriteCellSetup, RecordFileReadCellSetup, good, CELL_SETUP_FILE_SIZE,
              FramingDamages({
                  {"name of 6 characters", RECORD_FILE_BAD_VALUE,
                   [](Bytes& b) { std::memcpy(&b[11], "ABCDEF", 6); }},
                  {"active sensor 3", RECORD_FILE_BAD_VALUE, [](Bytes& b) { b[40] = 3; }},
                  {"NaN control voltage", RECORD_FILE_BAD_VALUE,
                   [](Bytes& b) { Put(b, 23, static_cast<float>(NaN)); }},
                  // a sensor setup file is not read as a unit setup
                  {"a sensor setup file", RECORD_FILE_WRONG_SIZE, [](Bytes& b) { b.resize(63); }},
              }));
}

// The sensor type takes bytes 7 to 10, then come two relay blocks of 96 bytes each, at 11 and 107,
// which end the file at 203. Offsets below are written as block start plus field offset.
TEST_F(RecordFilesTest, RelaySetupFile) {
  RelaySetupFileRecord good{};
  SensorRecord sensor{};
  InitLimitsData(sensor);
  std::memcpy(good.Limits, sensor.Limits, sizeof good.Limits);
  good.SensorType = SENSOR_LVDT;
  good.Limits[0].RelayEnabled = 1;
  good.Limits[0].ChangeItem = 4;
  good.Limits[0].ChangeUnit = 2;
  good.Limits[0].ChangeTime = 90.0;
  good.Limits[1].ResetUnit = UNIT_USER;
  good.Limits[1].ResetValue = -12.5;
  ASSERT_EQ(RecordFileWriteRelaySetup(path_.c_str(), good), RECORD_FILE_OK);
  const Bytes b = ReadBytes(path_);
  ASSERT_EQ(b.size(), 203u);
  EXPECT_EQ(b[7], SENSOR_LVDT);
  EXPECT_EQ(b[11 + 8], 4);
  // Each block has padding at its offsets 20 and 92, checked here in both blocks: bytes 31, 103,
  // 127 and 199.
  for (int pad : {11 + 20, 11 + 92, 107 + 20, 107 + 92}) EXPECT_EQ(b[pad], 0) << pad;

  CheckFormat(
      RecordFileWriteRelaySetup, RecordFileReadRelaySetup, good, RELAY_SETUP_FILE_SIZE,
      FramingDamages({
          {"sensor type 6", RECORD_FILE_BAD_VALUE, [](Bytes& b) { Put(b, 7, 6); }},
          {"sensor type -1", RECORD_FILE_BAD_VALUE, [](Bytes& b) { Put(b, 7, -1); }},
          {"change item 5", RECORD_FILE_BAD_VALUE, [](Bytes& b) { Put(b, 11 + 8, 5); }},
          {"reset item -1", RECORD_FILE_BAD_VALUE, [](Bytes& b) { Put(b, 107 + 52, -1); }},
          {"change unit 9", RECORD_FILE_BAD_VALUE, [](Bytes& b) { Put(b, 11 + 12, 9); }},
          {"reset unit 104", RECORD_FILE_BAD_VALUE, [](Bytes& b) { Put(b, 107 + 84, 104); }},
          {"infinite change value", RECORD_FILE_BAD_VALUE, [](Bytes& b) { Put(b, 11 + 24, Inf); }},
          {"NaN reset time", RECORD_FILE_BAD_VALUE, [](Bytes& b) { Put(b, 107 + 72, NaN); }},
      }));
}

// Builds a six-point record in which the type, the point count and the filled points agree,
// because the reader refuses a six-point calibration that claims 2 points. Both texts fill their
// fields to the last byte, terminator included: 9 bytes for the serial text and 11 for the date.
CalFileRecord GoodCalFile() {
  CalFileRecord good{};
  InitCalData(good.Calibration);
  good.FormatNumber = CAL_FILE_FORMAT;
  good.FirmwareVersion = 7.01;
  std::strcpy(good.SerialText, "SN-0042A");
  good.SerialNumber = 42;
  CalibrationRecord& cal = good.Calibration;
  cal.SensorType = SENSOR_TORQUE;
  cal.CalType = CAL_SIX_POINT;
  cal.NumCalPoints = 6;
  std::strcpy(cal.CalDateText, "12/15/2026");
  cal.CalYear = 2026;
  cal.CalUnit = UNIT_NM;
  // Each value depends on k, so a point read from the wrong place is noticed; the sixth point, k =
  // 5, has 5000 counts.
  for (int k = 0; k < MAX_CAL_POINTS; k++)
    cal.Points[k] = {1.0 + k, 0.5 * k, 1000 * k, 10.0 * k, 0.2 * k};
  std::memcpy(cal.AutoIDTag, "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  return good;
}

// The file holds the header, 8 bytes of firmware version at 7, 9 of serial text at 15, 4 of serial
// number at 24 and the 312-byte calibration from 28, together 340. A calibration point takes 40
// bytes, so the slope of point 6 lies at 28 + 64 + 5 * 40.
TEST_F(RecordFilesTest, CalibrationFile) {
  const CalFileRecord good = GoodCalFile();
  ASSERT_EQ(RecordFileWriteCalibration(path_.c_str(), good), RECORD_FILE_OK);
  const Bytes b = ReadBytes(path_);
  ASSERT_EQ(b.size(), 340u);
  double version = 0;
  std::memcpy(&version, &b[7], 8);
  EXPECT_EQ(version, 7.01);
  EXPECT_STREQ(reinterpret_cast<const char*>(&b[15]), "SN-0042A");
  EXPECT_EQ(b[24], 42);
  EXPECT_EQ(b[28], SENSOR_TORQUE);
  EXPECT_EQ(b[28 + 17], 0);   // padding
  EXPECT_EQ(b[28 + 304], 1);  // AutoIDTag

  CheckFormat(
      RecordFileWriteCalibration, RecordFileReadCalibration, good, CAL_FILE_SIZE,
      FramingDamages({
          {"331 bytes with a 200 header", RECORD_FILE_WRONG_SIZE, [](Bytes& b) { b.resize(331); }},
          {"sensor type 6", RECORD_FILE_BAD_VALUE, [](Bytes& b) { b[28] = 6; }},
          {"calibration type 5", RECORD_FILE_BAD_VALUE, [](Bytes& b) { b[30] = 5; }},
          {"7 points", RECORD_FILE_BAD_VALUE, [](Bytes& b) { b[31] = 7; }},
          {"six-point with 2 points", RECORD_FILE_BAD_VALUE, [](Bytes& b) { b[31] = 2; }},
          {"calibration unit 99", RECORD_FILE_BAD_VALUE, [](Bytes& b) { b[48] = 99; }},
          {"date without end", RECORD_FILE_BAD_VALUE,
           [](Bytes& b) { std::memset(&b[32], 'D', 11); }},
          {"serial text without end", RECORD_FILE_BAD_VALUE,
           [](Bytes& b) { std::memset(&b[15], 'S', 9); }},
          {"NaN slope of point 6", RECORD_FILE_BAD_VALUE,
           [](Bytes& b) { Put(b, 28 + 64 + 200, NaN); }},
          {"infinite firmware version", RECORD_FILE_BAD_VALUE, [](Bytes& b) { Put(b, 7, -Inf); }},
      }));
}

TEST_F(RecordFilesTest, OlderCalibrationFileIsReadInItsShorterLayout) {
  const CalFileRecord good = GoodCalFile();
  // The older layout has no serial text, so the calibration starts 9 bytes earlier, at 19 instead
  // of 28, and the file ends at 19 + 312 = 331. The file is built by hand here because the writer
  // is tested with the current format.
  Bytes b(331, 0);
  std::memcpy(b.data(), "150 b\0", 7);
  Put(b, 7, 6.01);
  Put(b, 15, 123456);
  std::memcpy(&b[19], &good.Calibration, sizeof good.Calibration);
  WriteBytes(path_, b);

  CalFileRecord read;
  // With this fill the empty SerialText expected below has to be set by the reader, since the
  // older file has no bytes for it.
  std::memset(static_cast<void*>(&read), 0x5A, sizeof read);
  ASSERT_EQ(RecordFileReadCalibration(path_.c_str(), read), RECORD_FILE_OK) << RecordFileError();
  EXPECT_EQ(read.FormatNumber, 150);
  EXPECT_EQ(read.FirmwareVersion, 6.01);
  EXPECT_EQ(read.SerialNumber, 123456);
  EXPECT_STREQ(read.SerialText, "");
  EXPECT_EQ(read.Calibration.SensorType, SENSOR_TORQUE);
  EXPECT_EQ(read.Calibration.Points[5].Counts, 5000);

  // an older header on a file of the newer size, and a header with no format number
  b.resize(340);
  // 340 bytes is right for the current format but wrong after a 150 header, so the expected size
  // must follow from the header and not from a list of acceptable sizes.
  WriteBytes(path_, b);
  EXPECT_EQ(RecordFileReadCalibration(path_.c_str(), read), RECORD_FILE_WRONG_SIZE);
  // The same characters with the number no longer in front: the reader must refuse the header
  // before it can choose a size to compare with.
  std::memcpy(b.data(), "b 150\0", 7);
  WriteBytes(path_, b);
  EXPECT_EQ(RecordFileReadCalibration(path_.c_str(), read), RECORD_FILE_WRONG_HEADER);
  EXPECT_EQ(read.FormatNumber, 150);  // untouched by the refusals
}

TEST_F(RecordFilesTest, ConfigurationFileKeepsTheImageOfTheRecords) {
  ConfigFileRecord good{};
  good.Comport = 3;
  InitQuorvelCell(good.Cell);
  InitUserPreferences(good.Prefs);
  good.Cell.Address = 12;
  good.Cell.FirmwareVersion = 7.03;
  good.Cell.Setup.ActiveSensor = 2;
  std::memcpy(good.Cell.Sensor[1].Setup.DisplayLabel, "KGF  ", 5);  // as the setup panel stores it
  good.Prefs.UserCoeff[4] = 1.5;

  // With zero padding in memory the file is exactly the records' memory image.
  ASSERT_EQ(RecordFileWriteConfig(path_.c_str(), good), RECORD_FILE_OK);
  // Put together from three separate objects because ConfigFileRecord itself may hold padding
  // between its members, which the file does not have. The cell starts at 7 + 4 = 11 and the
  // preferences at 11 + 1912 = 1923.
  Bytes image(HEADER, HEADER + 7);
  const auto* comport = reinterpret_cast<const unsigned char*>(&good.Comport);
  const auto* cell = reinterpret_cast<const unsigned char*>(&good.Cell);
  const auto* prefs = reinterpret_cast<const unsigned char*>(&good.Prefs);
  image.insert(image.end(), comport, comport + 4);
  image.insert(image.end(), cell, cell + sizeof good.Cell);
  image.insert(image.end(), prefs, prefs + sizeof good.Prefs);
  EXPECT_EQ(ReadBytes(path_), image);

  // File offset of Cell.Sensor[1]: the cell starts at 11, its sensor array 72 bytes further on,
  // and each sensor takes 584 bytes, which gives 667. The second relay block of a sensor starts
  // 488 bytes into it.
  const std::size_t sensor1 = 11 + 72 + 584;
  CheckFormat(
      RecordFileWriteConfig, RecordFileReadConfig, good, CONFIG_FILE_SIZE,
      FramingDamages({
          {"COM port 256", RECORD_FILE_BAD_VALUE, [](Bytes& b) { Put(b, 7, 256); }},
          {"active sensor 3", RECORD_FILE_BAD_VALUE, [](Bytes& b) { b[11 + 1824 + 33] = 3; }},
          {"sensor 2 sensor type 6", RECORD_FILE_BAD_VALUE,
           [sensor1](Bytes& b) { b[sensor1 + 80] = 6; }},
          {"sensor 2 relay 2 change item 7", RECORD_FILE_BAD_VALUE,
           [sensor1](Bytes& b) { Put(b, sensor1 + 488 + 8, 7); }},
          {"NaN polynomial coefficient", RECORD_FILE_BAD_VALUE,
           [](Bytes& b) { Put(b, 1923 + 264 + 16, NaN); }},
          {"default path without end", RECORD_FILE_BAD_VALUE,
           [](Bytes& b) { std::memset(&b[1923], 'p', 260); }},
      }));

  // The refusal names where the fault is.
  Bytes b = ReadBytes(path_);
  // CheckFormat leaves its last damaged copy on disk, here the one whose default path has no end,
  // so this file has two faults. The text expected below shows that the relay's is the one
  // reported.
  Put(b, sensor1 + 488 + 8, 7);
  WriteBytes(path_, b);
  ConfigFileRecord record{};
  EXPECT_EQ(RecordFileReadConfig(path_.c_str(), record), RECORD_FILE_BAD_VALUE);
  // The message counts from one: Sensor[1] and the second relay block appear as sensor 2, relay 2.
  EXPECT_STREQ(RecordFileError(), "sensor 2, relay 2: the change item is 7, outside 0 to 4");
}

// ---- failed writes ---------------------------------------------------------------------------

struct WriteFailure {
  // One stage at which a save can break: arrange replaces a single entry of the call table and
  // leaves the others real, so the save runs normally up to that stage.
  const char* name;
  void (*arrange)(RecordFileSystemCalls&);
};

// The four cases follow a save from start to end: creating the temporary file, filling it,
// flushing it and renaming it over the old one. After each the folder must look as it did before.
TEST_F(RecordFilesTest, AFailedWriteLeavesTheOlderFileWholeAndNoTemporaryFile) {
  const SensorSetup older = GoodSensorSetup();
  SensorSetup newer = older;
  newer.Filter = 4;
  const WriteFailure failures[] = {
      {"folder refuses new files",
       [](RecordFileSystemCalls& c) { c.createTemp = [](char*) { return errno = EACCES, -1; }; }},
      {"disk full after a few bytes",
       [](RecordFileSystemCalls& c) {
         // A request above 10 bytes writes the first 10 and reports 10, a legal short write, so
         // the writer has to come back for the rest. If the 63 bytes are offered whole, six calls
         // leave 3, and that last request fails with the disk full. The return type is spelled out
         // because the two returns differ in type.
         c.write = [](int fd, const void* data, std::size_t size) -> ssize_t {
           if (size > 10) return ::write(fd, data, 10);
           return errno = ENOSPC, -1;
         };
       }},
      {"flush fails",
       [](RecordFileSystemCalls& c) { c.fsync = [](int) { return errno = EIO, -1; }; }},
      {"killed before the rename",
       [](RecordFileSystemCalls& c) {
         c.rename = [](const char*, const char*) { return errno = EIO, -1; };
       }},
  };
  for (const WriteFailure& f : failures) {
    SCOPED_TRACE(f.name);
    // The older file has to be written with the real calls, not with those the previous case left
    // behind.
    RecordFileSystem = RECORD_FILE_SYSTEM_CALLS;
    ASSERT_EQ(RecordFileWriteSensorSetup(path_.c_str(), older), RECORD_FILE_OK);
    const Bytes before = ReadBytes(path_);
    f.arrange(RecordFileSystem);
    EXPECT_EQ(RecordFileWriteSensorSetup(path_.c_str(), newer), RECORD_FILE_ERROR);
    EXPECT_STRNE(RecordFileError(), "");
    RecordFileSystem = RECORD_FILE_SYSTEM_CALLS;
    EXPECT_EQ(ReadBytes(path_), before);
    // One entry means file.bin alone, so the temporary file was removed on the way out of the
    // failed write.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  }
}

TEST_F(RecordFilesTest, WriteIntoAVanishedOrReadOnlyFolderFails) {
  const fs::path gone = dir_ / "gone";
  // Created and removed again, so the path is well formed but its folder is missing; the writer
  // must report that and not create the folder anew.
  fs::create_directory(gone);
  fs::remove(gone);
  EXPECT_EQ(RecordFileWriteCellSetup((gone / "a.cst").c_str(), CellSetup{}), RECORD_FILE_ERROR);
  EXPECT_FALSE(fs::exists(gone));

  // A read-only folder. Root ignores the folder's mode, so as root the write is made by a child
  // process that has given up root.
  CellSetup older{};
  std::strcpy(older.UnitName, "OLD");
  ASSERT_EQ(RecordFileWriteCellSetup(path_.c_str(), older), RECORD_FILE_OK);
  const Bytes before = ReadBytes(path_);
  int result = 0;
  if (geteuid() == 0) {
    // mkdtemp makes the folder 0700. Without read and search rights for others, the child could
    // not even reach the file, and the write would fail for another reason than the missing write
    // permission.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group goes first, because a process that has given up its root user may no longer
      // change it. The status 100 is kept apart for a failure here, so that it is not taken for a
      // result of the write.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
      // An exit status holds 8 bits without a sign, so the negative code is sent negated, -3 as 3,
      // and the parent turns it back. _exit ends the child without running the test program's own
      // exit handlers.
      _exit(-RecordFileWriteCellSetup(path_.c_str(), CellSetup{}));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 100) << "cannot drop root";
    result = -WEXITSTATUS(status);
  } else {
    // Read and search without write: the owner can still reach file.bin but cannot create a
    // temporary file beside it.
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    result = RecordFileWriteCellSetup(path_.c_str(), CellSetup{});
    fs::permissions(dir_, fs::perms::owner_all);
  }
  EXPECT_EQ(result, RECORD_FILE_ERROR);
  EXPECT_EQ(ReadBytes(path_), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(RecordFilesTest, MissingFilesAndFoldersAreReadErrors) {
  SensorSetup setup{};
  EXPECT_EQ(RecordFileReadSensorSetup((dir_ / "none.set").c_str(), setup), RECORD_FILE_ERROR);
  EXPECT_STREQ(RecordFileError(), "it cannot be opened (No such file or directory)");
  EXPECT_EQ(RecordFileSystemError(), ENOENT);
  EXPECT_EQ(RecordFileReadSensorSetup(dir_.c_str(), setup), RECORD_FILE_ERROR);
  // The read before this one left ENOENT here, so 0 shows that each call sets the value anew and
  // that a folder is refused for what it is, not because a system call failed.
  EXPECT_EQ(RecordFileSystemError(), 0);
  EXPECT_EQ(RecordFileReadSensorSetup("", setup), RECORD_FILE_ERROR);
  EXPECT_STRNE(RecordFileError(), "");
}

// ---- special files, protected files, modes, links -----------------------------------------------

// One reader and one writer per format, over a record of that format.
struct FormatCalls {
  const char* name;
  std::function<int(const char*)> read;
  std::function<int(const char*)> write;
};

// R is deduced from the two function pointers, so the same two lambdas serve all formats. Each
// lambda has its own static record, so a read cannot alter what a later write sends, and that
// written record is all zeros.
template <class R>
FormatCalls Calls(const char* name, int (*read)(const char*, R&),
                  int (*write)(const char*, const R&)) {
  return {name,
          [read](const char* path) {
            static R record;
            return read(path, record);
          },
          [write](const char* path) {
            static R record{};
            return write(path, record);
          }};
}

// The cell setup must stay last: the test of file modes takes it with back().
std::vector<FormatCalls> AllFormats() {
  return {Calls("config", RecordFileReadConfig, RecordFileWriteConfig),
          Calls("x.arc", RecordFileReadRelaySetup, RecordFileWriteRelaySetup),
          Calls("x.cal", RecordFileReadCalibration, RecordFileWriteCalibration),
          Calls("x.set", RecordFileReadSensorSetup, RecordFileWriteSensorSetup),
          Calls("x.cst", RecordFileReadCellSetup, RecordFileWriteCellSetup)};
}

// Each format meets each kind of special file in an otherwise empty folder, first as a read and
// then as a save, and both must give the same reason.
TEST_F(RecordFilesTest, SpecialFilesAreRefusedAtOnceAndLeftAlone) {
  for (const FormatCalls& format : AllFormats()) {
    for (const rudu::test::SpecialFile& special : rudu::test::SpecialFiles()) {
      SCOPED_TRACE(std::string(format.name) + " as " + special.kind);
      const fs::path path = dir_ / format.name;
      special.make(path);
      struct stat before {};
      // lstat looks at the entry itself without following a link. An unchanged inode number and
      // mode afterwards show that no rename put a regular file in its place.
      ASSERT_EQ(::lstat(path.c_str(), &before), 0);
      int result = 0;
      // Opening some special files, a FIFO for one, can block until another process opens the
      // other end. The helper turns such a wait into a failed check instead of a hanging test run.
      EXPECT_TRUE(
          rudu::test::ReturnsWithoutWaiting([&] { result = format.read(path.c_str()); }, path))
          << "the read waited on the file";
      EXPECT_EQ(result, RECORD_FILE_ERROR);
      EXPECT_STREQ(RecordFileError(), special.reason);
      EXPECT_EQ(RecordFileSystemError(), 0);

      EXPECT_EQ(format.write(path.c_str()), RECORD_FILE_ERROR);
      EXPECT_STREQ(RecordFileError(), special.reason);
      struct stat after {};
      ASSERT_EQ(::lstat(path.c_str(), &after), 0);
      EXPECT_EQ(after.st_mode, before.st_mode) << "the special file was replaced";
      EXPECT_EQ(after.st_ino, before.st_ino);
      fs::remove(path);
      EXPECT_TRUE(fs::is_empty(dir_)) << "a temporary file was left";
    }
  }
}

// The mask drops the file type bits and keeps the permission bits, set-id and sticky bits
// included. A file that cannot be examined gives 0, which none of the callers expects.
mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A rename needs write permission on the folder, not on the file it replaces, so the system alone
// would let a save overwrite a 0444 file. The writer has to look at the file's own mode.
TEST_F(RecordFilesTest, AWriteProtectedFileIsNotReplaced) {
  for (const FormatCalls& format : AllFormats()) {
    SCOPED_TRACE(format.name);
    const fs::path path = dir_ / format.name;
    WriteBytes(path, Bytes{'o', 'l', 'd'});
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(format.write(path.c_str()), RECORD_FILE_ERROR);
    EXPECT_STREQ(RecordFileError(), "it is write-protected (Permission denied)");
    EXPECT_EQ(ReadBytes(path), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(ModeOf(path), 0444u);
    fs::remove(path);
    EXPECT_TRUE(fs::is_empty(dir_));
  }
}

TEST_F(RecordFilesTest, AReplacedFileKeepsItsModeAndANewOneFollowsTheUmask) {
  // The umask belongs to the whole process, so the old one is kept and put back before the second
  // half. A new file asks for 0666, and 027 takes away group write and all rights of others,
  // leaving 0640.
  const mode_t umaskBefore = ::umask(027);
  const FormatCalls cst = AllFormats().back();
  const fs::path fresh = dir_ / "new.cst";
  EXPECT_EQ(cst.write(fresh.c_str()), RECORD_FILE_OK);
  EXPECT_EQ(ModeOf(fresh), 0640u);
  ::umask(0);
  EXPECT_EQ(cst.write((dir_ / "open.cst").c_str()), RECORD_FILE_OK);
  EXPECT_EQ(ModeOf(dir_ / "open.cst"), 0666u);
  ::umask(umaskBefore);

  // All four modes let the owner write, so none counts as write-protected. 0664 has the group
  // write bit that a umask of 022 would clear, so the old mode has to be set on the new file
  // explicitly.
  for (const mode_t mode : {0600u, 0640u, 0664u, 0200u}) {
    SCOPED_TRACE(mode);
    WriteBytes(fresh, Bytes{'o', 'l', 'd'});
    ASSERT_EQ(::chmod(fresh.c_str(), mode), 0);
    EXPECT_EQ(cst.write(fresh.c_str()), RECORD_FILE_OK) << RecordFileError();
    EXPECT_EQ(ReadBytes(fresh).size(), static_cast<std::size_t>(CELL_SETUP_FILE_SIZE));
    EXPECT_EQ(ModeOf(fresh), mode);
  }
}

TEST_F(RecordFilesTest, ASaveWritesThroughALinkAndKeepsTheLink) {
  const fs::path target = dir_ / "real.set";
  const fs::path link = dir_ / "link.set";
  WriteBytes(target, Bytes{'o', 'l', 'd'});
  // The relative target is resolved from the link's own folder, so it names real.set beside it
  // whatever the working directory is.
  fs::create_symlink("real.set", link);
  const SensorSetup setup = GoodSensorSetup();
  // A rename onto the link's own path would replace the link with a regular file and leave the old
  // data in real.set, so the writer has to find the target first and replace that.
  ASSERT_EQ(RecordFileWriteSensorSetup(link.c_str(), setup), RECORD_FILE_OK) << RecordFileError();
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadBytes(target).size(), static_cast<std::size_t>(SENSOR_SETUP_FILE_SIZE));
  SensorSetup back{};
  EXPECT_EQ(RecordFileReadSensorSetup(link.c_str(), back), RECORD_FILE_OK);
  EXPECT_EQ(std::memcmp(&back, &setup, sizeof setup), 0);

  // A link to a file that is not there is refused, and stays as it was.
  fs::remove(target);
  EXPECT_EQ(RecordFileWriteSensorSetup(link.c_str(), setup), RECORD_FILE_ERROR);
  EXPECT_STREQ(RecordFileError(),
               "it is a link to a file that cannot be reached (No such file or directory)");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_FALSE(fs::exists(target));
}

// By the time the folder is flushed the new content is already in place under its name. Reporting
// an error would tell the caller that the older file is still there, so the result is OK and the
// trouble goes into the warning.
TEST_F(RecordFilesTest, AFolderThatCannotBeFlushedAfterTheRenameIsNoFailure) {
  const SensorSetup setup = GoodSensorSetup();
  ASSERT_EQ(RecordFileWriteSensorSetup(path_.c_str(), setup), RECORD_FILE_OK);
  EXPECT_STREQ(RecordFileWarning(), "");
  // The file's own flush works; the folder's fails.
  RecordFileSystem.fsync = [](int fd) {
    struct stat st {};
    // fstat tells the two flushes apart by the descriptor's type, so the data reaches the disk
    // normally and only the directory's flush fails.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) return errno = EIO, -1;
    return ::fsync(fd);
  };
  SensorSetup newer = setup;
  newer.Filter = 4;
  EXPECT_EQ(RecordFileWriteSensorSetup(path_.c_str(), newer), RECORD_FILE_OK);
  EXPECT_STREQ(RecordFileError(), "");
  EXPECT_STREQ(RecordFileWarning(),
               "its folder could not be flushed to the disk (Input/output error)");
  RecordFileSystem = RECORD_FILE_SYSTEM_CALLS;
  SensorSetup back{};
  ASSERT_EQ(RecordFileReadSensorSetup(path_.c_str(), back), RECORD_FILE_OK);
  EXPECT_EQ(back.Filter, 4);
  // The warning was set by the save above, so an empty text here has to be the work of the read.
  EXPECT_STREQ(RecordFileWarning(), "") << "a read clears the warning";
}

}  // namespace
