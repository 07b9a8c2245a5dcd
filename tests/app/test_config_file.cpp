// The configuration file: its byte image, and refusal of damaged files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/ConfigFile.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "tests/support/FileBytes.h"
#include "tests/support/SpecialFiles.h"

namespace fs = std::filesystem;

namespace {

using rudu::test::Put;

// The bytes of a value, to patch into a file image.
template <typename T>
std::vector<unsigned char> Bytes(T value) {
  // The literal's type decides how many bytes a patch covers: Bytes(3) gives four bytes and
  // Bytes(1e300) eight, in the host's byte order. A value of the wrong type would spill into the
  // next field or leave part of the old one in place.
  std::vector<unsigned char> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}
using rudu::test::ReadBytes;
using rudu::test::WriteBytes;

// A unit record with something distinctive in every part of the image.
void FillCell(CellRecord& cell) {
  // Defaults go in first and the distinctive values on top of them. The result must still be a
  // record the loader accepts, because the round-trip test reads it back and the damage test uses
  // it as its valid starting image.
  InitQuorvelCell(cell);
  cell.Address = 12;
  cell.UnitKind = 1;
  cell.ReportedVersion = 3.03;
  cell.FirmwareVersion = 7.03;
  cell.Status = STATUS_IDLE;
  cell.BoardCalTemperature = 23.5f;
  cell.OffsetRegisters[1] = 0xAB;
  cell.Setup.ActiveSensor = 2;
  std::strcpy(cell.Setup.UnitName, "BENCH");
  cell.Sensor[2].Calibration.SensorType = SENSOR_PRESSURE;
  cell.Sensor[2].Calibration.CalType = CAL_SIX_POINT;
  // The count has to agree with the six-point type set above; index 5 below is then the last of
  // the six points, so the far end of the point array is exercised too.
  cell.Sensor[2].Calibration.NumCalPoints = 6;
  cell.Sensor[2].Calibration.Points[5].MVV = 2.0012;
  std::strcpy(cell.Sensor[2].SerialText, "AB123456");
  cell.Sensor[2].SetupLevel = 2;
  cell.Sensor[1].Limits[1].ChangeValue = 250.0;
  cell.DACOffset = -1234;
  cell.DACNegGain = -0.987;
}

// Gives each test its own folder and resets the globals Comport, Cell and UserPrefs, which the
// loader writes into. Without the reset, a value loaded by one test could satisfy or upset the
// checks of the next.
class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/rudu-config-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ / CONFIG_FILE_NAME;
    setenv("STRANDLINE_HOME", dir_.c_str(), 1);
    // Later checks rely on this 1: after a missing, refused or unreadable file they expect Comport
    // to be 1 still, while the files they write carry another port where that matters.
    Comport = 1;
    InitQuorvelCell(Cell);
    InitUserPreferences(UserPrefs);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  fs::path path_;
};

// Checks the layout in two ways. Reading back and writing again shows that both directions agree,
// and the fixed offsets pin the absolute positions, which a matching change to reader and writer
// would otherwise move unnoticed.
TEST_F(ConfigFileTest, ImageRoundTripsByteForByte) {
  // Value-initialised because the memcmp further down compares the whole record, including any
  // padding bytes that no assignment touches.
  CellRecord cell{};
  UserPrefsRecord prefs;
  FillCell(cell);
  InitUserPreferences(prefs);
  prefs.UserUnitsEnabled = 1;
  prefs.UserCoeff[0] = 1.5e-3;
  std::strcpy(prefs.UserUnitsName, "kN");
  // The port is not a parameter of the writer, which takes it from this global. It is set to 3 for
  // the write and back to 1 before the read, so a 3 afterwards can only have come from the file.
  Comport = 3;
  ASSERT_EQ(WriteConfigInfoToFile(path_.c_str(), cell, prefs), 0);

  const std::vector<unsigned char> first = ReadBytes(path_);
  // The size is the sum of 7 header bytes, 4 for Comport, 1912 for the cell record and 320 for the
  // preferences. The cell record therefore starts at 11 and the preferences at 1923.
  ASSERT_EQ(first.size(), 2243u);
  const unsigned char header[] = {0x32, 0x30, 0x30, 0x20, 0x62, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(first.data(), header, sizeof header), 0);
  EXPECT_EQ(first[7], 3);               // Comport, little-endian
  EXPECT_EQ(first[11], 12);             // Cell.Address
  // Setup follows a 72-byte head and three sensor blocks of 584 bytes: 72 + 3 * 584 = 1824. The
  // active sensor is therefore byte 11 + 1824 + 33 = 1868 of the file.
  EXPECT_EQ(first[11 + 1824 + 33], 2);  // Cell.Setup.ActiveSensor
  EXPECT_EQ(first[1923 + 260], 1);      // UserPrefs.UserUnitsEnabled

  Comport = 1;
  ASSERT_EQ(ReadConfigInfoFromFile(path_.c_str(), Cell, UserPrefs), 0);
  EXPECT_EQ(Comport, 3);
  EXPECT_EQ(std::memcmp(&Cell, &cell, sizeof cell), 0);
  EXPECT_EQ(std::memcmp(&UserPrefs, &prefs, sizeof prefs), 0);
  EXPECT_STREQ(ConfigFileRefusalText(), "");

  ASSERT_EQ(WriteConfigInfoToFile(path_.c_str(), Cell, UserPrefs), 0);
  EXPECT_EQ(ReadBytes(path_), first);
  // the temporary file was renamed into place: nothing else is left in the folder
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// The replacement has to be made on the way to the file and not in the caller's record, so both
// the record in memory and the one read back are checked for each status.
TEST_F(ConfigFileTest, TestAndSetupStatesAreStoredAsIdle) {
  // The list covers both edges of the replaced range: 5 and 10 lie just outside it, 6 and 9 just
  // inside. Status 3 is absent because the loader refuses it, as the damage table below expects.
  for (int status : {-1, 0, 1, 5, 6, 7, 8, 9, 10}) {
    CellRecord cell{};
    InitQuorvelCell(cell);
    cell.Status = status;
    ASSERT_EQ(WriteConfigInfoToFile(path_.c_str(), cell, UserPrefs), 0);
    EXPECT_EQ(cell.Status, status);  // memory keeps its state
    ASSERT_EQ(ReadConfigInfoFromFile(path_.c_str(), Cell, UserPrefs), 0);
    // For example, 7 comes back as 5, while 10 and -1 come back unchanged.
    const int expected = (status >= 6 && status <= 9) ? 5 : status;
    EXPECT_EQ(Cell.Status, expected) << "status " << status;
  }
}

// A missing file returns the same code as one that cannot be read. The empty refusal text is what
// tells the two apart, so a caller can stay quiet at a first start.
TEST_F(ConfigFileTest, MissingFileLeavesDefaultsSilently) {
  CellRecord defaults{};
  InitQuorvelCell(defaults);
  EXPECT_EQ(ReadConfigInfoFromFile(path_.c_str(), Cell, UserPrefs), CONFIG_CANNOT_OPEN);
  EXPECT_EQ(Comport, 1);
  EXPECT_EQ(std::memcmp(&Cell, &defaults, sizeof defaults), 0);
  EXPECT_STREQ(ConfigFileRefusalText(), "");
}

TEST_F(ConfigFileTest, WriteIntoMissingFolderFailsAndLeavesNothing) {
  // The folder "gone" is deliberately not created: the writer is expected to fail and not to make
  // the folder itself.
  const fs::path inside = dir_ / "gone" / CONFIG_FILE_NAME;
  EXPECT_EQ(WriteConfigInfoToFile(inside.c_str(), Cell, UserPrefs), -1);
  EXPECT_FALSE(fs::exists(inside));
}

// Each case changes one thing in a fresh copy of a valid image, so the refusal can be put down to
// that change. The file names port 4 and memory holds 1, which would expose a loader that applies
// the port before it has checked the rest.
TEST_F(ConfigFileTest, DamagedFilesAreRefusedWholeAndDefaultsStay) {
  CellRecord good{};
  FillCell(good);
  Comport = 4;
  ASSERT_EQ(WriteConfigInfoToFile(path_.c_str(), good, UserPrefs), 0);
  const std::vector<unsigned char> valid = ReadBytes(path_);
  Comport = 1;

  // Turns an offset inside the cell record into a file offset by adding the 11 bytes in front of
  // it: at(72) is 83, where the first sensor block starts, and its calibration part follows at
  // 163.
  auto at = [](int cellOffset) { return static_cast<std::size_t>(11 + cellOffset); };
  const std::size_t sensor0 = at(72);
  const std::size_t cal0 = sensor0 + 80;
  struct Case {
    const char* name;
    int expected;
    // A plain function pointer, so the lambdas in the table cannot capture anything. The positions
    // they need come in as arguments: the image, the first sensor block, that sensor's
    // calibration, and the preferences.
    void (*damage)(std::vector<unsigned char>&, std::size_t, std::size_t, std::size_t);
  };
  // Within a sensor block, s + 24 starts the setup, s + 80 (passed as c) the calibration and s +
  // 392 the first of two 96-byte relay parts; adding 584 moves to the next sensor. Size is judged
  // before the header, and the header before the values, so a case for a later check must keep the
  // earlier parts intact.
  const Case cases[] = {
      {"empty", CONFIG_WRONG_SIZE, [](auto& b, auto, auto, auto) { b.clear(); }},
      {"truncated", CONFIG_WRONG_SIZE, [](auto& b, auto, auto, auto) { b.resize(1000); }},
      {"one byte short", CONFIG_WRONG_SIZE, [](auto& b, auto, auto, auto) { b.pop_back(); }},
      {"oversized", CONFIG_WRONG_SIZE, [](auto& b, auto, auto, auto) { b.push_back(0); }},
      {"much larger", CONFIG_WRONG_SIZE, [](auto& b, auto, auto, auto) { b.resize(100000, 0x41); }},
      {"wrong header", CONFIG_WRONG_HEADER, [](auto& b, auto, auto, auto) { b[0] = '1'; }},
      {"text garbage", CONFIG_WRONG_HEADER,
       [](auto& b, auto, auto, auto) { std::fill(b.begin(), b.end(), 'x'); }},
      {"COM port 0", CONFIG_BAD_VALUE,
       [](auto& b, auto, auto, auto) { std::fill_n(b.begin() + 7, 4, 0); }},
      {"active sensor 3", CONFIG_BAD_VALUE,
       [](auto& b, auto, auto, auto) { b[11 + 1824 + 33] = 3; }},
      {"active sensor 255", CONFIG_BAD_VALUE,
       [](auto& b, auto, auto, auto) { b[11 + 1824 + 33] = 255; }},
      {"unit code 9", CONFIG_BAD_VALUE, [](auto& b, auto s, auto, auto) { b[s + 24 + 26] = 9; }},
      {"unit code 104", CONFIG_BAD_VALUE,
       [](auto& b, auto s, auto, auto) { b[s + 584 + 24 + 26] = 104; }},
      {"calibration unit 200", CONFIG_BAD_VALUE,
       [](auto& b, auto, auto c, auto) { b[c + 20] = 200; }},
      {"sensor type 6", CONFIG_BAD_VALUE, [](auto& b, auto, auto c, auto) { b[c + 0] = 6; }},
      {"calibration type 5", CONFIG_BAD_VALUE, [](auto& b, auto, auto c, auto) { b[c + 2] = 5; }},
      {"7 calibration points", CONFIG_BAD_VALUE, [](auto& b, auto, auto c, auto) { b[c + 3] = 7; }},
      {"relay unit code -1", CONFIG_BAD_VALUE,
       [](auto& b, auto s, auto, auto) {
         // Four bytes of 0xFF make the int -1. The relay's unit code is four bytes wide, unlike
         // the sensor's own unit code above, which is patched as a single byte.
         std::fill_n(b.begin() + static_cast<long>(s + 392 + 12), 4, 0xFF);
       }},
      {"user unit base 50", CONFIG_BAD_VALUE, [](auto& b, auto, auto, auto p) { b[p + 312] = 50; }},
      {"user unit name of 6", CONFIG_BAD_VALUE,
       [](auto& b, auto, auto, auto p) { std::memcpy(&b[p + 313], "ABCDEF", 7); }},
      {"serial text without end", CONFIG_BAD_VALUE,
       [](auto& b, auto s, auto, auto) {
         // Nine characters fill the whole field, which has room for eight and a terminator, so no
         // zero byte is left to end the text.
         std::fill_n(b.begin() + static_cast<long>(s + 4), 9, 'Z');
       }},
      // What the program's panels would not have stored.
      {"user unit coefficient 1e300", CONFIG_BAD_VALUE,
       [](auto& b, auto, auto, auto p) { Put(b, p + 264, 1e300); }},
      {"user unit coefficient just beyond 1e100", CONFIG_BAD_VALUE,
       [](auto& b, auto, auto, auto p) { Put(b, p + 264 + 5 * 8, -1.000001e100); }},
      {"user unit flag 2", CONFIG_BAD_VALUE, [](auto& b, auto, auto, auto p) { b[p + 260] = 2; }},
      {"user unit based on per cent", CONFIG_BAD_VALUE,
       [](auto& b, auto, auto, auto p) { b[p + 312] = UNIT_PERCENT; }},
      {"user unit name with a control byte", CONFIG_BAD_VALUE,
       [](auto& b, auto, auto, auto p) { b[p + 313] = 0x01; }},
      {"relay 2 enable flag 3", CONFIG_BAD_VALUE,
       [](auto& b, auto s, auto, auto) { b[s + 488] = 3; }},
      {"relay time 3600 s", CONFIG_BAD_VALUE,
       [](auto& b, auto s, auto, auto) { Put(b, s + 392 + 40, 3600.0); }},
      // What the unit could not hold nor the panels send, as the other loaders refuse it.
      {"unit address 17", CONFIG_BAD_VALUE, [](auto& b, auto, auto, auto) { b[11] = 17; }},
      {"status 99", CONFIG_BAD_VALUE, [](auto& b, auto, auto, auto) { Put<int>(b, 11 + 24, 99); }},
      {"status 3", CONFIG_BAD_VALUE, [](auto& b, auto, auto, auto) { Put<int>(b, 11 + 24, 3); }},
      {"firmware version -1", CONFIG_BAD_VALUE,
       [](auto& b, auto, auto, auto) { Put(b, 11 + 16, -1.0); }},
      {"sample rate -1", CONFIG_BAD_VALUE,
       [](auto& b, auto, auto, auto) { Put<int>(b, 11 + 32, -1); }},
      {"sample rate 1000", CONFIG_BAD_VALUE,
       [](auto& b, auto, auto, auto) { Put<int>(b, 11 + 32, 1000); }},
      {"board calibration flag 2", CONFIG_BAD_VALUE,
       [](auto& b, auto, auto, auto) { Put<int>(b, 11 + 40, 2); }},
      {"analog gain 7", CONFIG_BAD_VALUE,
       [](auto& b, auto, auto, auto) { Put<int>(b, 11 + 56, 7); }},
      {"analog-output calibration voltage 3e38", CONFIG_BAD_VALUE,
       [](auto& b, auto, auto, auto) { Put(b, 11 + 1872, 3e38); }},
      {"setup level 3", CONFIG_BAD_VALUE, [](auto& b, auto s, auto, auto) { b[s + 16] = 3; }},
      {"serial text with a control byte", CONFIG_BAD_VALUE,
       [](auto& b, auto s, auto, auto) { b[s + 584 + 4] = 0x1B; }},
      {"filter 255", CONFIG_BAD_VALUE, [](auto& b, auto s, auto, auto) { b[s + 24 + 24] = 255; }},
      {"digits 200", CONFIG_BAD_VALUE, [](auto& b, auto s, auto, auto) { b[s + 24 + 25] = 200; }},
      {"reading voltage 3e38", CONFIG_BAD_VALUE,
       [](auto& b, auto s, auto, auto) { Put(b, s + 24 + 16, 3e38f); }},
      {"per-cent base 1e300", CONFIG_BAD_VALUE,
       [](auto& b, auto s, auto, auto) { Put(b, s + 24 + 32, 1e300); }},
      {"label with a zero byte inside", CONFIG_BAD_VALUE,
       [](auto& b, auto s, auto, auto) { std::memcpy(&b[s + 24 + 44], "A\0BC", 4); }},
      {"input channel 255", CONFIG_BAD_VALUE, [](auto& b, auto, auto c, auto) { b[c + 1] = 255; }},
      {"LVDT gain -1", CONFIG_BAD_VALUE,
       [](auto& b, auto, auto c, auto) { Put<int>(b, c + 60, -1); }},
      {"calibration month 13", CONFIG_BAD_VALUE,
       [](auto& b, auto, auto c, auto) { b[c + 15] = 13; }},
      {"calibration day 0", CONFIG_BAD_VALUE, [](auto& b, auto, auto c, auto) { b[c + 16] = 0; }},
      {"rated load 1e300", CONFIG_BAD_VALUE,
       [](auto& b, auto, auto c, auto) { Put(b, c + 24, 1e300); }},
      {"two-point calibration with equal counts", CONFIG_BAD_VALUE,
       [](auto& b, auto, auto c, auto) {
         // Type and point count are made to agree first, so that the equal counts are what gets
         // refused. The points are 40 bytes apart, and two points with the same count define no
         // slope.
         b[c + 2] = CAL_TWO_POINT;
         b[c + 3] = 2;
         Put<int>(b, c + 64 + 16, 5000);
         Put<int>(b, c + 64 + 40 + 16, 5000);
       }},
      {"control voltage 50", CONFIG_BAD_VALUE,
       [](auto& b, auto, auto, auto) { Put(b, 11 + 1824 + 16, 50.0f); }},
      {"unit name with a control byte", CONFIG_BAD_VALUE,
       [](auto& b, auto, auto, auto) { b[11 + 1824 + 4] = 0x07; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> bytes = valid;
    c.damage(bytes, sensor0, cal0, 1923);
    WriteBytes(path_, bytes);

    // Memory is put back to defaults for each case and then copied, so the comparisons after the
    // read catch a loader that stores some fields before it meets the bad one.
    InitQuorvelCell(Cell);
    InitUserPreferences(UserPrefs);
    CellRecord cellBefore = Cell;
    UserPrefsRecord prefsBefore = UserPrefs;
    EXPECT_EQ(ReadConfigInfoFromFile(path_.c_str(), Cell, UserPrefs), c.expected);
    EXPECT_EQ(Comport, 1);
    EXPECT_EQ(std::memcmp(&Cell, &cellBefore, sizeof Cell), 0);
    EXPECT_EQ(std::memcmp(&UserPrefs, &prefsBefore, sizeof UserPrefs), 0);
    EXPECT_STRNE(ConfigFileRefusalText(), "");
    EXPECT_EQ(ReadBytes(path_), bytes);  // the file on disk is left as it is
  }
  // The refusal names the field, and the sensor it belongs to.
  const struct {
    // Here the exact wording is checked, not just that there is some. Offsets count sensors and
    // relays from 0 while the messages count from 1: sensor0 + 2 * 584 + 392 + 96 is reported as
    // "sensor 3, relay 2".
    std::size_t offset;
    std::vector<unsigned char> value;
    const char* reason;
  } named[] = {
      {1923 + 264, Bytes(1e300),
       "the user-defined unit coefficient 1 is 1e+300, outside -1e+100 to 1e+100"},
      {sensor0 + 584 + 24 + 24, {255}, "sensor 2: the filter averaging is 255, above 128"},
      {cal0 + 1, {255}, "sensor 1: the input channel is 255, outside 0 to 2"},
      {sensor0 + 2 * 584 + 392 + 96, Bytes(3),
       "sensor 3, relay 2: the enable flag is 3, not 0 or 1"},
      {at(0), {17}, "the unit address is 17, outside 0 to 16"},
      {at(24), Bytes(99), "the unit status is 99, not a status code"},
      {at(32), Bytes(-1), "the sample rate code is -1, outside 0 to 255"},
      {at(1864), Bytes(3e38), "the analog-output offset voltage is 3e+38 V, outside -10 to 10 V"},
  };
  for (const auto& n : named) {
    std::vector<unsigned char> bytes = valid;
    // The length of the value sets how much is overwritten: {255} replaces one byte, Bytes(99)
    // four and Bytes(3e38) eight.
    std::copy(n.value.begin(), n.value.end(), bytes.begin() + static_cast<long>(n.offset));
    WriteBytes(path_, bytes);
    EXPECT_EQ(ReadConfigInfoFromFile(path_.c_str(), Cell, UserPrefs), CONFIG_BAD_VALUE);
    EXPECT_STREQ(ConfigFileRefusalText(), n.reason);
  }
}

// A file that exists but cannot be read is no first start: it is reported, naming the file and
// the reason, and a FIFO in its place is never waited on.
TEST_F(ConfigFileTest, ASpecialFileInPlaceOfTheConfigurationIsReportedAtOnce) {
  for (const rudu::test::SpecialFile& special : rudu::test::SpecialFiles()) {
    SCOPED_TRACE(special.kind);
    special.make(path_);
    int result = 0;
    // The read runs through this helper because opening a FIFO for reading normally blocks until a
    // writer appears; a direct call could hang the whole test run.
    EXPECT_TRUE(rudu::test::ReturnsWithoutWaiting(
        [&] { result = ReadConfigInfoFromFile(path_.c_str(), Cell, UserPrefs); }, path_));
    EXPECT_EQ(result, CONFIG_CANNOT_OPEN);
    EXPECT_STREQ(ConfigFileRefusalText(), special.reason);
    EXPECT_EQ(Comport, 1);
    // The path must be free again before the next kind of special file can be made there.
    fs::remove(path_);
  }
}

// Renaming a temporary file into place needs write permission on the folder, not on the file being
// replaced. Mode 0444 alone would therefore not stop the writer, which has to honour it by a check
// of its own.
TEST_F(ConfigFileTest, AWriteProtectedConfigurationIsNotReplaced) {
  ASSERT_EQ(WriteConfigInfoToFile(path_.c_str(), Cell, UserPrefs), 0);
  const std::vector<unsigned char> before = ReadBytes(path_);
  ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
  // A port other than the stored one makes the new image differ from the old, so the byte
  // comparison would reveal a replacement.
  Comport = 9;
  EXPECT_EQ(WriteConfigInfoToFile(path_.c_str(), Cell, UserPrefs), -1);
  EXPECT_EQ(ReadBytes(path_), before);
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
}

}  // namespace
