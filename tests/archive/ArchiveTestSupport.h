// A fresh folder per test and a small archived test to store.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "archive/Archive.h"
#include "archive/ExportFile.h"

namespace rudu::archive::test {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/rudu-archive-XXXXXX";
    if (::mkdtemp(tmpl)) path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The test's export file at path, as the program writes it; true when written.
inline bool WriteExport(const std::filesystem::path& path, const ArchivedTest& test) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << RenderExport(test.header, test.rows, path.string());
  return static_cast<bool>(out.flush());
}

// A stopped load test of n rows at 60 a second, as the program records it.
inline ArchivedTest SampleTest(int n, const std::string& date = "03-04-2026") {
  ArchivedTest t;
  TestHeader& h = t.header;
  h.id = NewTestId();
  h.host = "bench1";
  h.testDate = date;
  h.testTime = "10:11:12";
  h.startedAt = date.substr(6, 4) + "-" + date.substr(0, 2) + "-" + date.substr(3, 2) + " 10:11:12";
  h.stoppedAt = h.startedAt;
  h.state = TestState::Stopped;
  h.unitSerial = 100200;
  h.unitName = "RUDU1";
  h.firmware = 7.03;
  h.sensorSerial = "LC001234";
  h.calibration = "2 Pt";
  h.unitLabel = "Lbs";
  h.units = 1;
  h.sampleRate = 60;
  h.startMethod = "Manual";
  h.stopMethod = "Manual";
  h.step = static_cast<double>(1.0f / 60.0f);
  h.exportHead =
      "Strandline RUDU Version\t200 b\nMorvane Firmware Version\t7.03\nTest Date\t" + date +
      "\nStart Time\t10:11:12\nMorvane Serial Number\t100200\nMorvane Name\tRUDU1\n"
      "Morvane Active Sensor\t1\nMorvane Sampling Rate\t60\n"
      "Morvane Temperature Compensation     Off\nMorvane Auto ID Status\tDisabled\n"
      "Morvane Auto ID Match\tNo\nSensor Serial Number\tLC001234\nSensor Calibration\t2 Pt\n"
      "Sensor Rating\t1000.00000 Lbs \nSensor Filter Points\t1 \nAnalog Out\tSensor\n";
  h.exportTail =
      "StartMethod: \tManual\nStopMethod: \tManual\nPolynomial Data Filter: Off\n\nRELAY 1\n"
      "     Auto Control State: Disabled\nRELAY 2\n     Auto Control State: Disabled\n\n"
      "Time(Sec)\tLoad (Lbs)\n\n";
  double time = 0;
  for (int i = 0; i < n; i++) {
    const double value = 10.0 + 0.25 * i;
    t.rows.push_back({time, value});
    time += h.step;
    if (value > h.peak) h.peak = value;
  }
  h.rows = n;
  t.events.push_back({0.5, 0, 0});
  return t;
}

// A sample test of a specimen of batch, with results, upper and lower limits on the peak stress
// and its verdict; hostile text in the notes (quotes, markup, and a character beyond ASCII).
inline ArchivedTest SpecimenTest(int n, const std::string& specimen, const std::string& batch,
                                 const std::string& date = "03-04-2026") {
  ArchivedTest t = SampleTest(n, date);
  TestHeader& h = t.header;
  h.specimenId = specimen;
  h.batch = batch;
  h.material = "PA66 GF30";
  h.customer = "Order 7781";
  h.operatorName = "mkeller";
  h.notes = "\"notched\" <script>alert('x')</script> \xC3\xA9";
  h.peak = 812.5;
  h.finalReading = 0.25;
  h.peakStress = 1625;
  h.stressUnit = "Lbs/sq in";
  h.limitOn = LimitOn::PeakStress;
  h.limitLower = 1500;
  h.limitUpper = std::nullopt;
  h.verdict = Verdict::Pass;
  return t;
}

inline void ExpectSameSpecimen(const TestHeader& a, const TestHeader& b) {
  EXPECT_EQ(a.specimenId, b.specimenId);
  EXPECT_EQ(a.batch, b.batch);
  EXPECT_EQ(a.material, b.material);
  EXPECT_EQ(a.customer, b.customer);
  EXPECT_EQ(a.operatorName, b.operatorName);
  EXPECT_EQ(a.notes, b.notes);
  EXPECT_EQ(a.finalReading, b.finalReading);
  EXPECT_EQ(a.peakStress, b.peakStress);
  EXPECT_EQ(a.stressUnit, b.stressUnit);
  EXPECT_EQ(a.limitOn, b.limitOn);
  EXPECT_EQ(a.limitLower, b.limitLower);
  EXPECT_EQ(a.limitUpper, b.limitUpper);
  EXPECT_EQ(a.verdict, b.verdict);
}

// Takes a local archive back from the step that added the specimen, results, limits and
// verdict (so that a test can build an archive of an older schema).
inline const char kUndoSpecimenStep[] =
    "DROP INDEX tests_by_batch; "
    "ALTER TABLE tests DROP COLUMN specimen_id; "
    "ALTER TABLE tests DROP COLUMN batch; "
    "ALTER TABLE tests DROP COLUMN material; "
    "ALTER TABLE tests DROP COLUMN customer; "
    "ALTER TABLE tests DROP COLUMN operator_name; "
    "ALTER TABLE tests DROP COLUMN notes; "
    "ALTER TABLE tests DROP COLUMN final_reading; "
    "ALTER TABLE tests DROP COLUMN peak_stress; "
    "ALTER TABLE tests DROP COLUMN stress_unit; "
    "ALTER TABLE tests DROP COLUMN limit_on; "
    "ALTER TABLE tests DROP COLUMN limit_lower; "
    "ALTER TABLE tests DROP COLUMN limit_upper; "
    "ALTER TABLE tests DROP COLUMN verdict; ";

}  // namespace rudu::archive::test
