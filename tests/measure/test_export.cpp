// The test export file, written from a Test filled by hand, through the headless front end's
// file popup into a fresh data home; the file is read back line by line.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "Strandline.h"
#include "archive/ExportFile.h"
#include "measure/ExportFunctions.h"
#include "platform/Headless.h"
#include "platform/UserInterface.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "tests/support/SpecialFiles.h"

namespace fs = std::filesystem;
namespace hl = rudu::headless;

namespace {

// Binary mode keeps a carriage return visible in the line. getline drops the line feed, and a
// final line feed adds no empty entry, so the last element is the last row written.
std::vector<std::string> ReadLines(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Gives an empty string when the file cannot be opened, so a caller that needs the file must check
// for that.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Message() {
  char text[512] = "";
  GetCtrlVal(mainpanel, MAINPANEL_MESSAGE, text);
  return text;
}

// Lines of the file from `first` on, up to the first line equal to `end`.
std::vector<std::string> Section(const std::vector<std::string>& lines, const std::string& first,
                                 const std::string& end) {
  std::vector<std::string> out;
  bool in = false;
  for (const auto& line : lines) {
    // The starting line is part of the result and the ending line is not. If `end` never comes,
    // the section runs to the end of the file.
    if (!in && line == first)
      in = true;
    else if (in && line == end)
      break;
    if (in) out.push_back(line);
  }
  return out;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  for (const auto& l : lines)
    if (l == line) return true;
  return false;
}

// Each test gets an empty data home, a loaded main panel and global records filled for a 600-row
// manual test. Tests alter those globals, answer the file popup through Save, then look at the
// file, the panel's message and the popup log. The records are process-wide, so SetUp fills them
// anew before each test.
class ExportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name make the folder unique, so test processes running at the same time
    // do not write into each other's data home.
    home_ = fs::temp_directory_path() /
            ("rudu-export-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removes what an earlier run with the same process id may have left, because several tests
    // count the files they find.
    fs::remove_all(home_);
    fs::create_directories(home_);
    ::setenv("STRANDLINE_HOME", home_.c_str(), 1);
    exportDir_ = home_ / "ExportFiles";

    // The front end is reset before the callbacks are registered and the panel loaded. Message()
    // reads from mainpanel, so a panel that fails to load ends the setup here.
    hl::Reset();
    RegisterStrandlineCallbacks();
    mainpanel = LoadPanel(0, "Strandline.uir", MAINPANEL);
    ASSERT_GT(mainpanel, 0) << GetUILoadError();

    // The fill functions set some of the fields, so the records are initialised first.
    // FillManualTest comes last because it computes its times from the InverseSampleRate that
    // FillBenchUnit sets.
    InitQuorvelCell(Cell);
    InitUserPreferences(UserPrefs);
    InitTestData(::Test, 1, 0, 1, 1, 1);
    FillBenchUnit();
    FillManualTest(600);
  }

  void TearDown() override {
    hl::Reset();
    fs::remove_all(home_);
  }

  // A load cell in Lbs on a 7.03 unit streaming 60 readings a second.
  static void FillBenchUnit() {
    Cell.ReportedVersion = 7.03;
    Cell.FirmwareVersion = 7.03;
    Cell.UnitSampleRate = 60;
    Cell.Setup.UnitSerialNumber = 40123;
    std::strcpy(Cell.Setup.UnitName, "BENCH");
    // Counted from zero: index 1 is the sensor that the file shows as Active Sensor 2, and its
    // record is the one filled below.
    Cell.Setup.ActiveSensor = 1;
    Cell.Setup.TempCompMode = 1;
    Cell.Setup.AutoIDMode = 0;
    Cell.Setup.AutoIDState = 0;
    Cell.Setup.AOutMode = 1;
    Cell.Setup.AOutVolts = 2.5f;
    SensorRecord& s = Cell.Sensor[1];
    // The number and the text differ on purpose: firmware 7.03 writes the text LC-12345, while the
    // old firmware case expects the number 777.
    s.SerialNumber = 777;
    std::strcpy(s.SerialText, "LC-12345");
    s.Calibration.SensorType = SENSOR_LOAD;
    s.Calibration.CalType = CAL_TWO_POINT;
    s.Calibration.RatedLoad = 1000.0;
    s.Calibration.CalUnit = UNIT_LBS;
    s.Setup.Filter = 8;
    s.Limits[0] = LimitRecord{};
    s.Limits[1] = LimitRecord{};
    // A float slightly above 1/60, and the file shows it: 600 steps give 10.0000005, written as
    // 10.000001.
    InverseSampleRate = 1.0f / 60.0f;
  }

  // A manually started and stopped test of n rows: value 10 + i / 4 at the row's time.
  static void FillManualTest(int n) {
    ::Test.Units = UNIT_LBS;
    ::Test.StartSource = 1;
    ::Test.StopSource = 1;
    std::strcpy(::Test.TestDate, "12-15-2026");
    std::strcpy(::Test.TestTime, "03:14:15");
    ::Test.TestPeak = 123.5;
    ::Test.TestValley = -2.25;
    ::Test.SampleCount = n;
    // The user-defined column holds the negated value, so a row taken from the wrong column shows
    // at once by its sign.
    for (int i = 0; i < n; i++) {
      ::Test.Samples[SAMPLE_TIME][i] = i * static_cast<double>(InverseSampleRate);
      ::Test.Samples[SAMPLE_CURRENT][i] = 10.0 + i / 4.0;
      ::Test.Samples[SAMPLE_USER_VALUE][i] = -(10.0 + i / 4.0);
    }
  }

  // Saves through the file popup into ExportFiles/name; returns ExportTest's result.
  int Save(const std::string& name) {
    // The queued path answers the file popup that ExportTest opens, so it must be queued before
    // the call.
    hl::QueueFile((exportDir_ / name).string());
    return ExportTest(&Cell, &::Test, &UserPrefs);
  }

  std::vector<std::string> SaveAndRead(const std::string& name = "run.txt") {
    // ASSERT cannot be used in a function that returns a value. After a failed save the test goes
    // on with whatever the file holds, or with no lines if there is none.
    EXPECT_EQ(Save(name), EXPORT_SAVED) << Message();
    return ReadLines(exportDir_ / name);
  }

  fs::path home_;
  fs::path exportDir_;
};

TEST_F(ExportFileTest, ManualTestAt60PerSecondIsWrittenLineByLine) {
  // Relay 1 gets a complete rule and relay 2 stays off, so the header shows both forms. In these
  // fields item 0 is written as Load, condition 1 as > and condition 0 as <.
  SensorRecord& s = Cell.Sensor[1];
  s.Limits[0].RelayEnabled = 1;
  s.Limits[0].NormalSetting = 1;
  s.Limits[0].ChangeItem = 0;
  s.Limits[0].ChangeCondition = 1;
  s.Limits[0].ChangeUnit = UNIT_LBS;
  s.Limits[0].ChangeValue = 500.0;
  s.Limits[0].AutoReset = 1;
  s.Limits[0].ResetItem = 0;
  s.Limits[0].ResetCondition = 0;
  s.Limits[0].ResetUnit = UNIT_LBS;
  s.Limits[0].ResetValue = 25.5;

  const fs::path file = exportDir_ / "run.txt";
  const std::vector<std::string> lines = SaveAndRead();

  const std::vector<std::string> header = {
      "File\t" + file.string(),
      "Strandline RUDU Version\t200 b",
      "Morvane Firmware Version\t7.03",
      "Test Date\t12-15-2026",
      "Start Time\t03:14:15",
      "Morvane Serial Number\t40123",
      "Morvane Name\tBENCH",
      "Morvane Active Sensor\t2",
      "Morvane Sampling Rate\t60",
      "Morvane Temperature Compensation     On",
      "Morvane Auto ID Status\tDisabled",
      "Morvane Auto ID Match\tNo",
      "Sensor Serial Number\tLC-12345",
      "Sensor Calibration\t2 Pt",
      "Sensor Rating\t1000.00000 Lbs ",
      "Sensor Filter Points\t8 ",
      "Analog Out\t2.50 Volts",
      "Peak Lbs\t123.500000",
      "Valley Lbs\t-2.250000",
      "Data Points\t600",
      "Total Test Time\t10.000001\tSec.",
      "StartMethod: \tManual",
      "StopMethod: \tManual",
      "Polynomial Data Filter: Off",
      "",
      "RELAY 1",
      "     Auto Control State: Enabled",
      "     Normal Setting: Closed",
      "     Set Item: Load",
      "     Set Condition: >",
      "     Set Value: 500.000000",
      "     Set Unit: Lbs",
      "     Auto Reset: On",
      "     Reset Item: Load",
      "     Reset Condition: <",
      "     Reset Value: 25.500000",
      "     Reset Unit: Lbs",
      "RELAY 2",
      "     Auto Control State: Disabled",
      "",
      "Time(Sec)\tLoad (Lbs)",
      "",
  };
  ASSERT_EQ(lines.size(), header.size() + 600);
  for (size_t i = 0; i < header.size(); i++) EXPECT_EQ(lines[i], header[i]) << "line " << i + 1;
  for (int i = 0; i < 600; i++) {
    char row[64];
    // The step is computed as a float and then widened, as in the fixture. With a double step the
    // last time would be 9.983333 instead of 9.983334.
    std::snprintf(row, sizeof row, "%lf\t%lf", i * static_cast<double>(1.0f / 60.0f),
                  10.0 + i / 4.0);
    ASSERT_EQ(lines[header.size() + i], row) << "row " << i;
  }
  // These two rows are spelled out, so a mistake shared by the loop's own formatting would still
  // be caught. The last is row 599: 10 + 599 / 4 = 159.75.
  EXPECT_EQ(lines[header.size() + 1], "0.016667\t10.250000");
  EXPECT_EQ(lines.back(), "9.983334\t159.750000");
  EXPECT_EQ(Message(), "Test Saved.");
  // The title takes the full path after a successful save. The failing cases below check that it
  // stays empty.
  EXPECT_STREQ(::Test.TestTitle, file.c_str());
  // Only the export itself is left: the temporary file was renamed into place.
  EXPECT_EQ(std::distance(fs::directory_iterator(exportDir_), fs::directory_iterator()), 1);
}

// Save's bytes for a test that uses every part of the header (both relay rules, automatic start
// and stop, the polynomial, the user-defined unit) and values whose six-decimal text is easy to
// get wrong: negative zero, ties at the seventh decimal, tiny and large values. The stored file
// is what Save wrote before its writer was rewritten; the File line names the place it was
// saved to, so it is compared apart.
TEST_F(ExportFileTest, SaveWritesTheGoldenFileByteForByte) {
  // The rate and its inverse must change together, and before FillManualTest, which derives the
  // row times from the inverse.
  Cell.UnitSampleRate = 120;
  InverseSampleRate = 1.0f / 120.0f;
  SensorRecord& s = Cell.Sensor[1];
  s.Limits[0] = LimitRecord{};
  s.Limits[0].RelayEnabled = 1;
  s.Limits[0].NormalSetting = 0;
  s.Limits[0].ChangeItem = 0;
  s.Limits[0].ChangeCondition = 1;
  s.Limits[0].ChangeUnit = UNIT_KG;
  // 0.0078125 is 1/128 and exact in binary, so its six-decimal text is a true tie. It goes to the
  // even digit, 0.007812.
  s.Limits[0].ChangeValue = 0.0078125;
  s.Limits[0].AutoReset = 1;
  // With item 4 the rule works on time, so the level comes from ResetTime and not from ResetValue.
  s.Limits[0].ResetItem = 4;
  s.Limits[0].ResetCondition = 0;
  s.Limits[0].ResetUnit = 1;
  s.Limits[0].ResetTime = 2.5e-7;
  s.Limits[1] = LimitRecord{};
  s.Limits[1].RelayEnabled = 1;
  s.Limits[1].NormalSetting = 1;
  s.Limits[1].ChangeItem = 0;
  s.Limits[1].ChangeCondition = 0;
  s.Limits[1].ChangeUnit = UNIT_MVV;
  // Negative zero must keep its sign in the text, as -0.000000.
  s.Limits[1].ChangeValueMVV = -0.0;
  s.Limits[1].AutoReset = 0;
  UserPrefs.UserUnitsEnabled = 1;
  // 1e15 + 0.3 is stored as 1e15 + 0.25, because doubles of that size are 0.125 apart. 0.0234375
  // is another exact tie and goes up to the even digit, 0.023438.
  const double coeff[6] = {-2.5e-7, 1e15 + 0.3, 0.0234375, -987654.3210005, 1e-300, 2.675};
  std::memcpy(UserPrefs.UserCoeff, coeff, sizeof coeff);
  UserPrefs.UserUnitsBase = UNIT_KG;
  std::strcpy(UserPrefs.UserUnitsName, "kN");
  // The label table is global and outlives the test, so the entry is blanked again at the end.
  std::strcpy(GUIUnitLabels[3], "kN");

  // Beyond ties and signed zeros, the list has values that carry through a run of nines, one too
  // large for a 64-bit integer (-1e20) and the smallest positive double (5e-324).
  const double values[] = {0.0,          -0.0,    0.0078125,  -0.0078125,     0.0234375,
                           2.5e-7,       -2.5e-7, 0.0000005,  -0.0000015,     1.0000005,
                           0.1 + 0.2,    2.675,   -2.675,     1e15 + 0.3,     -1e20,
                           123456789.12, 1e-300,  -9.9999995, 999999.9999995, 5e-324};
  const int n = static_cast<int>(sizeof values / sizeof values[0]);
  // Sets the unit and the start and stop sources back to a manual test in Lbs, so it must come
  // before the assignments that follow.
  FillManualTest(n);
  ::Test.Units = UNIT_USER;
  ::Test.StartSource = 2;
  ::Test.AutoTest.StartItem = 1;
  ::Test.AutoTest.AutoStartCondition = 1;
  ::Test.AutoTest.AutoStartValue = 0.5000005;
  ::Test.StopSource = 2;
  ::Test.AutoTest.StopItem = 3;
  ::Test.AutoTest.AutoStopCondition = 1;
  ::Test.AutoTest.AutoStopTime = 0.15;
  ::Test.TestUserPeak = 1e15 + 0.3;
  ::Test.TestUserValley = -1e20;
  // The user-defined column is filled because the unit is UNIT_USER, and that is the column Save
  // then writes.
  for (int i = 0; i < n; i++) ::Test.Samples[SAMPLE_USER_VALUE][i] = values[i];

  const std::string golden = ReadAll(fs::path(RUDU_TEST_DATA_DIR) / "export-golden.txt");
  // ReadAll gives an empty string for a missing file, so this tells a missing golden file from a
  // wrong export.
  ASSERT_FALSE(golden.empty());
  const fs::path file = exportDir_ / "golden.txt";
  // Run twice, under the C locale and under a decimal-comma one. An ASSERT inside ends the lambda
  // and not the test, so the clean-up at the end still runs.
  auto savesTheGoldenFile = [&] {
    ASSERT_EQ(Save("golden.txt"), EXPORT_SAVED) << Message();
    const std::string saved = ReadAll(file);
    const std::string fileLine = "File\t" + file.string() + "\n";
    ASSERT_EQ(saved.substr(0, fileLine.size()), fileLine);
    // Both sides are compared from their second line on: the saved text after its known File line,
    // the golden text after its first line feed.
    EXPECT_EQ(saved.substr(fileLine.size()), golden.substr(golden.find('\n') + 1));
    // and reads back
    static PlotRow rows[32];
    ExportFileInfo info{};
    char reason[PLOT_REASON_SIZE] = "";
    EXPECT_EQ(ReadTestExportFile(file.c_str(), &info, rows, 32, reason, sizeof reason),
              EXPORT_SAVED)
        << reason;
    // Row 2 was 0.0078125 in memory. The file holds the rounded text, so that is what comes back.
    EXPECT_EQ(rows[2].value, 0.007812);
  };
  savesTheGoldenFile();

  // The same bytes where numbers are written with a decimal comma (as the desktop's locale may
  // set for the Qt front end), when such a locale can be made here.
  const fs::path locales = home_ / "locales";
  // The locale is built inside the data home, so TearDown removes it with the rest.
  fs::create_directories(locales);
  const std::string make =
      "localedef -i de_DE -f UTF-8 '" + (locales / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  ::setenv("LOCPATH", locales.c_str(), 1);
  // LOCPATH has to be set before setlocale looks for the locale. The locale is tried just when
  // localedef has succeeded, since the test should pass on machines without it.
  if (std::system(make.c_str()) == 0 && std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    char comma[16];
    // Proves that the comma is really in force. Without this check the second save could pass
    // while still running with a decimal point.
    std::snprintf(comma, sizeof comma, "%.1f", 2.5);
    EXPECT_STREQ(comma, "2,5");
    savesTheGoldenFile();
    // The locale belongs to the whole process, so it is put back before other tests format
    // numbers.
    std::setlocale(LC_NUMERIC, "C");
  } else {
    std::cout << "no decimal-comma locale here: Save in it is not tried\n";
  }
  ::unsetenv("LOCPATH");
  std::strcpy(GUIUnitLabels[3], "     ");
}

// Header variants: each row sets up one case and names lines the file must hold.
struct HeaderCase {
  const char* name;
  // A plain function pointer that takes nothing, so each case works by changing the global records
  // after the loop has filled them.
  void (*setup)();
  std::vector<std::string> expected;
  // Lines that must not appear, used for levels that are set but do not apply to the case.
  std::vector<std::string> absent;
};

void PsiStar() {
  ::Test.Units = UNIT_PSI_STAR;
  ::Test.TestPeak = 88.0;
}
// Source 2 is written as AutoStart, item 1 as Peak and condition 1 as >, which together give the
// line "Peak > 50.000000".
void AutoStartOnPeak() {
  ::Test.StartSource = 2;
  ::Test.AutoTest.StartItem = 1;
  ::Test.AutoTest.AutoStartCondition = 1;
  ::Test.AutoTest.AutoStartValue = 50.0;
}
// The sensor type also decides the column heading, Extn instead of Load. Start item 2 is written
// as Min and stop item 3 as Time.
void AutoStopOnTimeExtensometer() {
  Cell.Sensor[1].Calibration.SensorType = SENSOR_EXTENSOMETER;
  ::Test.Units = UNIT_MM;
  ::Test.StartSource = 2;
  ::Test.AutoTest.StartItem = 2;
  ::Test.AutoTest.AutoStartCondition = 0;
  ::Test.AutoTest.AutoStartValue = -1.5;
  ::Test.StopSource = 2;
  ::Test.AutoTest.StopItem = 3;
  ::Test.AutoTest.AutoStopCondition = 1;
  ::Test.AutoTest.AutoStopValue = 10.0;  // the level is not used for a stop on time
  ::Test.AutoTest.AutoStopTime = 12.5;
}
void StoreFull() {
  ::Test.StopSource = 3;
}
void OldFirmware() {
  // The nearest float to 7.005 lies just above it and would print as 7.01 with two decimals. The
  // expected 7.00 is the reported version, so the header must not be written from this field.
  Cell.FirmwareVersion = static_cast<double>(7.005f);
  Cell.ReportedVersion = 7.0;
  Cell.Setup.AOutMode = 0;
  Cell.Setup.AutoIDMode = 1;
  // With state 1 the header says that the Auto ID matches. Output mode 0 is written as "Sensor" in
  // place of a voltage.
  Cell.Setup.AutoIDState = 1;
  Cell.Setup.TempCompMode = 0;
}
void GeneralSensor() {
  // A general sensor has no name or unit in the column heading, which becomes " ()", while the
  // peak line still shows Lbs.
  Cell.Sensor[1].Calibration.SensorType = SENSOR_GENERAL;
}
void RelayRulesOnTimeAndMVV() {
  LimitRecord& r1 = Cell.Sensor[1].Limits[0];
  r1.RelayEnabled = 1;
  r1.ChangeItem = 4;
  r1.ChangeUnit = 1;
  r1.ChangeTime = 7.25;
  // The 999 values here and below are decoys: they sit in the field that does not apply to the
  // rule, and the case lists them as lines that must be absent.
  r1.ChangeValue = 999.0;
  r1.AutoReset = 0;
  LimitRecord& r2 = Cell.Sensor[1].Limits[1];
  r2.RelayEnabled = 1;
  r2.NormalSetting = 0;
  r2.ChangeItem = 0;
  r2.ChangeCondition = 0;
  r2.ChangeUnit = UNIT_MVV;
  r2.ChangeValueMVV = 1.125;
  r2.ChangeValue = 999.0;
  r2.AutoReset = 1;
  r2.ResetItem = 0;
  r2.ResetCondition = 1;
  // UNIT_USER alone does not decide which level is written: the base unit set below does. The unit
  // line still shows the user's own label, Strn.
  r2.ResetUnit = UNIT_USER;  // user unit based on mV/V: the mV/V level is shown
  r2.ResetValueMVV = 0.5;
  r2.ResetValue = 999.0;
  UserPrefs.UserUnitsBase = UNIT_MVV;
  std::strcpy(GUIUnitLabels[3], "Strn");
}

TEST_F(ExportFileTest, HeaderVariants) {
  const std::vector<HeaderCase> cases = {
      {"PSI*",
       PsiStar,
       {"Peak PSI*\t88.000000", "Valley PSI*\t-2.250000", "Time(Sec)\tLoad (PSI*)"},
       {}},
      {"auto start on peak",
       AutoStartOnPeak,
       {"StartMethod: \tAutoStart", "\tPeak >\t50.000000", "StopMethod: \tManual"},
       {}},
      {"extensometer, auto stop on time",
       AutoStopOnTimeExtensometer,
       {"\tMin <\t-1.500000", "StopMethod: \tAutoStop", "\tTime >\t12.500000",
        "Time(Sec)\tExtn (mm)"},
       {"\tTime >\t10.000000"}},
      {"store full counts as manual", StoreFull, {"StopMethod: \tManual"}, {}},
      {"firmware 7.005 and analog out following the sensor",
       OldFirmware,
       {"Sensor Serial Number\t777", "Morvane Firmware Version\t7.00", "Analog Out\tSensor",
        "Morvane Auto ID Status\tEnabled", "Morvane Auto ID Match\tYes",
        "Morvane Temperature Compensation     Off"},
       {}},
      {"general sensor", GeneralSensor, {"Time(Sec)\t ()", "Peak Lbs\t123.500000"}, {}},
      {"relay rules on time and in mV/V",
       RelayRulesOnTimeAndMVV,
       {"     Set Item: Time", "     Set Value: 7.250000", "     Set Unit: (Sec)",
        "     Normal Setting: Open", "     Set Value: 1.125000", "     Set Unit: mV/V",
        "     Reset Condition: >", "     Reset Value: 0.500000", "     Reset Unit: Strn"},
       {"     Set Value: 999.000000", "     Reset Value: 999.000000"}},
  };
  // Each pass builds the records again from nothing, because a case may leave its changes in Cell,
  // the test, the preferences or the label table.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InitQuorvelCell(Cell);
    InitUserPreferences(UserPrefs);
    InitTestData(::Test, 1, 0, 1, 1, 1);
    std::strcpy(GUIUnitLabels[3], "     ");
    FillBenchUnit();
    // Three rows are enough, since the cases are about the header. The file is written over on
    // each pass.
    FillManualTest(3);
    c.setup();
    const auto lines = SaveAndRead();
    // Whole lines are compared, so tabs and leading spaces count.
    for (const auto& line : c.expected) EXPECT_TRUE(Contains(lines, line)) << "missing: " << line;
    for (const auto& line : c.absent) EXPECT_FALSE(Contains(lines, line)) << "unexpected: " << line;
  }
  std::strcpy(GUIUnitLabels[3], "     ");
}

TEST_F(ExportFileTest, UserDefinedUnitWritesItsValuesAndThePolynomial) {
  UserPrefs.UserUnitsEnabled = 1;
  // Written in this order as a to f, so -1.0 must appear beside e.
  const double coeff[6] = {0.0, 0.0, 0.0, 0.001, -1.0, 0.25};
  std::memcpy(UserPrefs.UserCoeff, coeff, sizeof coeff);
  UserPrefs.UserUnitsBase = UNIT_KG;
  std::strcpy(UserPrefs.UserUnitsName, "kN");
  std::strcpy(GUIUnitLabels[3], "kN");
  // Called before the unit is changed, because it sets the unit back to Lbs.
  FillManualTest(4);
  ::Test.Units = UNIT_USER;
  ::Test.TestUserPeak = 4.5;
  ::Test.TestUserValley = -3.75;

  const auto lines = SaveAndRead();
  const std::vector<std::string> poly = {
      "Polynomial Data Filter: On", "     a = 0.000000",
      "     b = 0.000000",          "     c = 0.000000",
      "     d = 0.001000",          "     e = -1.000000",
      "     f = 0.250000",          "     BaseUnit = Kg",
      "     Unit Label: kN",        "",
  };
  // The section stops before RELAY 1 and so includes the blank line that closes the polynomial
  // block.
  EXPECT_EQ(Section(lines, "Polynomial Data Filter: On", "RELAY 1"), poly);
  EXPECT_TRUE(Contains(lines, "Peak kN\t4.500000"));
  EXPECT_TRUE(Contains(lines, "Valley kN\t-3.750000"));
  EXPECT_TRUE(Contains(lines, "Time(Sec)\tLoad (kN)"));
  ASSERT_GE(lines.size(), 4u);
  // The rows come from the stored user-defined column, -(10 + i / 4). Row 3 is at 3/60 = 0.05 s
  // with -10.75, and the coefficients are listed in the header without being applied again.
  EXPECT_EQ(lines[lines.size() - 4], "0.000000\t-10.000000");
  EXPECT_EQ(lines.back(), "0.050000\t-10.750000");
  std::strcpy(GUIUnitLabels[3], "     ");
}

TEST_F(ExportFileTest, NothingToSaveAndCancelLeaveNoFile) {
  ::Test.SampleCount = 0;
  EXPECT_EQ(ExportTest(&Cell, &::Test, &UserPrefs), EXPORT_NOTHING_SAVED);
  auto log = hl::PopupLog();
  // The single entry is the message itself: with no samples, the file popup is not opened at all.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].title, "Save Test");
  EXPECT_EQ(log[0].text, "There is no data to save.  Run a test before exporting data.");

  // Empties the log so that the count of one below belongs to the cancelled save alone.
  hl::ClearPopupLog();
  ::Test.SampleCount = 5;
  hl::QueueFile("");  // the file popup is cancelled
  EXPECT_EQ(ExportTest(&Cell, &::Test, &UserPrefs), EXPORT_CANCELLED);
  EXPECT_EQ(Message(), "Save canceled");
  log = hl::PopupLog();
  // The one entry is the file popup. Cancelling raises no message of its own beyond the text in
  // the main panel.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].kind, "file");
  EXPECT_EQ(log[0].title, "Save Strandline Test Data");
  EXPECT_EQ(log[0].text, exportDir_.string() + "/*.txt");  // the folder was made for it
  EXPECT_TRUE(fs::is_directory(exportDir_));
  EXPECT_TRUE(fs::is_empty(exportDir_));
}

TEST_F(ExportFileTest, FolderRemovedBeforeSavingIsReportedAndNothingIsWritten) {
  // ExportTest makes its own ExportFiles folder but not a folder named in the popup's answer, so
  // this path cannot be opened.
  hl::QueueFile((home_ / "gone" / "run.txt").string());
  EXPECT_EQ(ExportTest(&Cell, &::Test, &UserPrefs), EXPORT_OPEN_FAILED);
  EXPECT_EQ(Message(), "Unable to open file, data not saved.");
  EXPECT_FALSE(fs::exists(home_ / "gone"));
  EXPECT_STREQ(::Test.TestTitle, "");
}

// Save writes only a regular file of the user's: a FIFO, a folder or the program's own archive of
// that name is refused with the reason, and stays as it was.
TEST_F(ExportFileTest, SaveRefusesWhatIsNotTheUsersRegularFile) {
  // Made here because no save has run yet in this test and the obstacles must be in place first.
  fs::create_directories(exportDir_);
  ::mkfifo((exportDir_ / "fifo.txt").c_str(), 0644);
  fs::create_directory(exportDir_ / "folder.txt");
  std::ofstream(home_ / "TestArchive.sqlite") << "archive";
  // The link has a harmless name inside the export folder, so a check of the name alone would let
  // the archive be overwritten through it.
  fs::create_symlink(home_ / "TestArchive.sqlite", exportDir_ / "archive.txt");
  FillManualTest(2);
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {
      {"fifo.txt", "it is a FIFO (named pipe), not a regular file"},
      {"folder.txt", "it is a folder, not a regular file"},
      {"archive.txt", "it is one of the program's own files in the data home"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hl::ClearPopupLog();
    EXPECT_EQ(Save(c.name), EXPORT_OPEN_FAILED);
    EXPECT_EQ(Message(), "Unable to open file, data not saved.");
    const auto log = hl::PopupLog();
    // Save's own file popup can be in the log as well, so the reason is looked for in the last
    // entry.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().title, "Save Test");
    EXPECT_NE(log.back().text.find(c.reason), std::string::npos) << log.back().text;
  }
  EXPECT_TRUE(fs::is_fifo(exportDir_ / "fifo.txt"));
  EXPECT_TRUE(fs::is_empty(exportDir_ / "folder.txt"));
  EXPECT_EQ(ReadAll(home_ / "TestArchive.sqlite"), "archive");
  // Exactly the three prepared entries remain, so the refused saves left no temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(exportDir_), fs::directory_iterator()), 3);
  EXPECT_STREQ(::Test.TestTitle, "");
}

TEST_F(ExportFileTest, OverwritingReplacesTheWholeFile) {
  fs::create_directories(exportDir_);
  std::string older;
  // 20000 lines of 11 bytes make 220000 bytes, far more than the new export. Writing over the
  // start of the old file would leave a long tail of old lines.
  for (int i = 0; i < 20000; i++) older += "OLDER LINE\n";
  std::ofstream(exportDir_ / "run.txt") << older;
  FillManualTest(2);
  const auto lines = SaveAndRead();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "0.016667\t10.250000");
  EXPECT_EQ(ReadAll(exportDir_ / "run.txt").find("OLDER"), std::string::npos);
}

// A write that fails part way (here the process's file-size limit, as a full disk would) is
// reported, and the older file of that name stays as it was.
TEST_F(ExportFileTest, FailedWriteKeepsTheOlderFileAndLeavesNoPartialFile) {
  fs::create_directories(exportDir_);
  std::ofstream(exportDir_ / "run.txt") << "older export\n";
  // A row takes at least 19 bytes, so 20000 rows need at least 380000 bytes and are sure to pass
  // the limit set below.
  FillManualTest(20000);

  // Passing the limit raises SIGXFSZ, which ends the process by default. Ignored, it turns into an
  // ordinary write error that the export can report.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // A copy with the soft limit alone lowered. The hard limit is unchanged, so the process may
  // raise the soft one again afterwards.
  rlimit limit = saved;
  limit.rlim_cur = 100000;  // room for the header and a few thousand rows only
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  // The result is kept and checked after the limit is restored, so the test's own output is not
  // cut off by it.
  const int result = Save("run.txt");
  ::setrlimit(RLIMIT_FSIZE, &saved);

  EXPECT_EQ(result, EXPORT_WRITE_FAILED);
  EXPECT_EQ(Message(), "Unable to write file, data not saved.");
  const auto log = hl::PopupLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().title, "Save Test");
  // The old text survives because the new rows go to a temporary file that is not renamed until it
  // is complete.
  EXPECT_EQ(ReadAll(exportDir_ / "run.txt"), "older export\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(exportDir_), fs::directory_iterator()), 1);
  EXPECT_STREQ(::Test.TestTitle, "");
}

// --- reading an export back (File > Open of the Test Plot)

// A saved test reads back whole: every row as written, its unit and when it ran; a general
// sensor and a user-defined unit read back too.
TEST_F(ExportFileTest, ASavedTestReadsBackRowForRow) {
  ASSERT_EQ(Save("run.txt"), EXPORT_SAVED) << Message();
  // Static, to keep the 110000 rows off the stack.
  static PlotRow rows[MAX_TEST_SAMPLES];
  ExportFileInfo info{};
  char reason[PLOT_REASON_SIZE] = "";
  ASSERT_EQ(ReadTestExportFile((exportDir_ / "run.txt").c_str(), &info, rows, MAX_TEST_SAMPLES,
                               reason, sizeof reason),
            EXPORT_SAVED)
      << reason;
  ASSERT_EQ(info.rowCount, 600);
  EXPECT_STREQ(info.unitLabel, UnitLabel(UNIT_LBS));
  EXPECT_STREQ(info.testDate, "12-15-2026");
  EXPECT_STREQ(info.startTime, "03:14:15");
  // The first two rows, one in the middle and the last, which is enough to show a shifted or cut
  // table.
  for (int i : {0, 1, 299, 599}) {
    // The file holds six decimals, so a value may come back up to half a millionth away from the
    // one in memory.
    EXPECT_NEAR(rows[i].time, ::Test.Samples[SAMPLE_TIME][i], 1e-6) << i;
    EXPECT_NEAR(rows[i].value, ::Test.Samples[SAMPLE_CURRENT][i], 1e-6) << i;
  }

  // The fullest store the recorder leaves reads back whole; a row more is none of the program's.
  const int most = static_cast<int>(rudu::archive::kMostExportRows);
  // Ties the reader's limit to the size of the store: with room for 110000 samples, the fullest
  // readable test has 109999.
  ASSERT_EQ(most, MAX_TEST_SAMPLES - 1);
  FillManualTest(most);
  ASSERT_EQ(Save("full.txt"), EXPORT_SAVED) << Message();
  ASSERT_EQ(ReadTestExportFile((exportDir_ / "full.txt").c_str(), &info, rows, MAX_TEST_SAMPLES,
                               reason, sizeof reason),
            EXPORT_SAVED)
      << reason;
  EXPECT_EQ(info.rowCount, most);
  EXPECT_NEAR(rows[most - 1].value, ::Test.Samples[SAMPLE_CURRENT][most - 1], 1e-6);
  // Fills the sample arrays to their last element. Save still writes that many rows, and it is the
  // reader that refuses them, by the count given in the header.
  FillManualTest(MAX_TEST_SAMPLES);
  ASSERT_EQ(Save("over.txt"), EXPORT_SAVED) << Message();
  EXPECT_EQ(ReadTestExportFile((exportDir_ / "over.txt").c_str(), &info, rows, MAX_TEST_SAMPLES,
                               reason, sizeof reason),
            EXPORT_DAMAGED_FILE);
  EXPECT_NE(
      std::string(reason).find("line 20 gives 110000 data points; a test holds at most 109999"),
      std::string::npos)
      << reason;
}

// Whatever the program does not write is refused by the one reader with the file and the line
// named, the same for the Test Plot's Open Test File (ReadTestExportFile) and for import and the
// report (the archive's reader), and what the caller holds stays as it was.
TEST_F(ExportFileTest, DamagedExportsAreRefusedAlikeNamingTheFileAndTheLine) {
  FillManualTest(3);
  ASSERT_EQ(Save("run.txt"), EXPORT_SAVED) << Message();
  const std::string good = ReadAll(exportDir_ / "run.txt");
  const std::string rows = "0.000000\t10.000000\n0.016667\t10.250000\n0.033333\t10.500000\n";
  // Makes sure the file really ends with these rows, because the header is found by cutting their
  // length off the end.
  ASSERT_EQ(good.substr(good.size() - rows.size()), rows);
  const std::string header = good.substr(0, good.size() - rows.size());
  // Changes the first match in the good file. A text that is not found fails the test, since
  // otherwise the case would go on with an undamaged file.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  std::string crlf;
  for (char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);

  struct Case {
    const char* name;
    std::string text;
    int result;
    const char* reasonHas;  // after the file's name
  };
  // Each row here has 19 bytes: 38 bytes are two whole rows, while 57 - 20 = 37 bytes stop just
  // short of the second row's line end. A total time of 0.050000 belongs to three steps of 1/60 s.
  // Most cases break one thing, so the message can be pinned to one line.
  const Case cases[] = {
      {"empty", "", EXPORT_NOT_A_TEST_FILE, "it does not end with a line end"},
      {"other text", "hello\nworld\n", EXPORT_NOT_A_TEST_FILE, "line 1 is not"},
      {"header only, cut before the heading", header.substr(0, 120), EXPORT_NOT_A_TEST_FILE,
       "it does not end with a line end"},
      {"cut in a row", header + rows.substr(0, rows.size() - 20), EXPORT_NOT_A_TEST_FILE,
       "it does not end with a line end"},
      {"one row missing", header + rows.substr(0, 38), EXPORT_DAMAGED_FILE,
       "it says 3 data points but holds 2 rows"},
      {"a row too many", header + rows + "0.050000\t10.750000\n", EXPORT_DAMAGED_FILE,
       "it says 3 data points but holds 4 rows"},
      {"letters in a row", replace("0.016667\t10.250000", "0.016667\tten"), EXPORT_DAMAGED_FILE,
       "line 34 is not \"time<TAB>value\""},
      {"not a number in a row", replace("0.016667\t10.250000", "0.016667\tnan"),
       EXPORT_DAMAGED_FILE, "line 34 holds a value that is not a number"},
      {"infinity in a row", replace("0.033333\t10.500000", "inf\t10.500000"), EXPORT_DAMAGED_FILE,
       "line 35 holds a value that is not a number"},
      {"time running back", replace("0.033333\t10.500000", "0.010000\t10.500000"),
       EXPORT_DAMAGED_FILE, "line 35: its times do not rise by its step of 0.016667 s"},
      {"time skipping a row", replace("0.033333\t10.500000", "0.050000\t10.500000"),
       EXPORT_DAMAGED_FILE, "line 35: its times do not rise"},
      {"not a number as the peak", replace("Peak Lbs\t123.500000", "Peak Lbs\tnan"),
       EXPORT_DAMAGED_FILE, "line 18 does not hold a peak"},
      {"infinity as the valley", replace("Valley Lbs\t-2.250000", "Valley Lbs\t-inf"),
       EXPORT_DAMAGED_FILE, "line 19 does not hold a valley"},
      {"infinity as the total time", replace("Total Test Time\t0.050000", "Total Test Time\tinf"),
       EXPORT_DAMAGED_FILE, "line 21: the total test time does not match"},
      {"not a number as the firmware version",
       replace("Morvane Firmware Version\t7.03", "Morvane Firmware Version\tnan"),
       EXPORT_DAMAGED_FILE, "line 3: the firmware version is not a number"},
      {"infinity as the sensor rating", replace("Sensor Rating\t1000.00000", "Sensor Rating\tinf"),
       EXPORT_DAMAGED_FILE, "line 15: the sensor rating is not a number"},
      {"not a number as the analog output",
       replace("Analog Out\t2.50 Volts", "Analog Out\tnan Volts"), EXPORT_DAMAGED_FILE,
       "line 17: the analog output is not a number"},
      {"a sampling rate the unit has not", replace("Sampling Rate\t60", "Sampling Rate\t50"),
       EXPORT_DAMAGED_FILE, "line 9 gives a sampling rate of 50; the unit samples 30, 60 or 120"},
      {"more rows than a test holds", replace("Data Points\t3", "Data Points\t10000000"),
       EXPORT_DAMAGED_FILE, "line 20 gives 10000000 data points; a test holds at most 109999"},
      {"a header line of 10 kB",
       replace("Morvane Name\tBENCH", "Morvane Name\t" + std::string(10000, 'B')),
       EXPORT_DAMAGED_FILE, "line 7 is longer than any line the program writes"},
      {"no such day", replace("Test Date\t12-15-2026", "Test Date\t02-30-2026"),
       EXPORT_DAMAGED_FILE, "line 4 does not hold a real test date"},
      {"a date in another form", replace("Test Date\t12-15-2026", "Test Date\t2026-12-15"),
       EXPORT_DAMAGED_FILE, "line 4 does not hold a real test date"},
      {"no such time", replace("Start Time\t03:14:15", "Start Time\t25:14:15"), EXPORT_DAMAGED_FILE,
       "line 5 does not hold a real start time"},
      {"a second block of totals",
       replace("StopMethod: \tManual\n", "StopMethod: \tManual\nPeak Lbs\t999.000000\n"),
       EXPORT_DAMAGED_FILE, "line 24 starts a second block of totals"},
      {"a control character", replace("Morvane Name\tBENCH", "Morvane Name\tBEN\aCH"),
       EXPORT_DAMAGED_FILE, "line 7 holds a character that is not printable text"},
      {"not UTF-8", replace("Morvane Name\tBENCH", "Morvane Name\tB\xE9NCH"), EXPORT_DAMAGED_FILE,
       "line 7 is not valid UTF-8 text"},
      {"windows line ends", crlf, EXPORT_DAMAGED_FILE, "line 1 holds a character that is not"},
      {"text after the rows", header + rows + "\nextra\n", EXPORT_DAMAGED_FILE,
       "it says 3 data points but holds 5 rows"},
  };
  // Room for four rows, enough for the case with a row too many, so that refusal comes from the
  // file's own count and not from lack of space.
  static PlotRow held[4];
  const fs::path path = exportDir_ / "bad.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Binary mode writes the damaged bytes as they are. The unnamed stream closes at the end of
    // the statement, so the file is complete before it is read.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    ExportFileInfo info{};
    // Marker values that no reader would produce, so that even a partial write to the caller's
    // data shows.
    info.rowCount = 77;
    held[0] = {-1.0, -1.0};
    char reason[PLOT_REASON_SIZE] = "";
    EXPECT_EQ(ReadTestExportFile(path.c_str(), &info, held, 4, reason, sizeof reason), c.result);
    EXPECT_EQ(info.rowCount, 77) << "the caller's record is untouched";
    EXPECT_EQ(held[0].time, -1.0) << "the caller's rows are untouched";
    const std::string expected =
        path.string() + " is not a test export file of Strandline RUDU: " + c.reasonHas;
    // Compares the beginning of the reason, which lets the message carry more detail after the
    // expected words.
    EXPECT_EQ(std::string(reason).substr(0, expected.size()), expected);

    rudu::archive::ArchivedTest imported;
    // The same kind of marker for the archive's reader, which must also leave the caller's test
    // alone when it fails.
    imported.header.unitName = "kept";
    const rudu::archive::Result r = rudu::archive::ReadExportFile(path.string(), imported);
    EXPECT_FALSE(r);
    EXPECT_EQ(r.error, reason) << "import and the plot say the same";
    EXPECT_EQ(imported.header.unitName, "kept");
  }

  // More readings than the caller has room for; a file that is not there.
  ExportFileInfo info{};
  char reason[PLOT_REASON_SIZE] = "";
  // The file is the good one with three rows, but there is room for two. It is refused instead of
  // being cut short.
  EXPECT_EQ(
      ReadTestExportFile((exportDir_ / "run.txt").c_str(), &info, held, 2, reason, sizeof reason),
      EXPORT_DAMAGED_FILE);
  EXPECT_NE(std::string(reason).find("at most 2"), std::string::npos) << reason;
  // A missing file has its own result, apart from that of a file that can be opened but is not an
  // export.
  EXPECT_EQ(
      ReadTestExportFile((exportDir_ / "none.txt").c_str(), &info, held, 4, reason, sizeof reason),
      EXPORT_OPEN_FAILED);
  EXPECT_NE(std::string(reason).find("Cannot open"), std::string::npos) << reason;
  // A FIFO or a folder is refused at once as what it is.
  for (const auto& special : rudu::test::SpecialFiles()) {
    SCOPED_TRACE(special.kind);
    const fs::path path = exportDir_ / "special.txt";
    special.make(path);
    // Opening a FIFO for reading normally waits until someone opens it for writing, so a reader
    // that did not check the kind of file first could hang here.
    EXPECT_TRUE(rudu::test::ReturnsWithoutWaiting(
        [&] {
          EXPECT_EQ(ReadTestExportFile(path.c_str(), &info, held, 4, reason, sizeof reason),
                    EXPORT_NOT_A_TEST_FILE);
        },
        path));
    EXPECT_EQ(
        std::string(reason),
        path.string() + " is not a test export file of Strandline RUDU: " + special.reason + ".");
    // Clears the name so that the next kind of special file can be made at the same path.
    fs::remove(path);
  }
}

}  // namespace
