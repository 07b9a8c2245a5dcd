// The one-page report's data built from an archived test: the header's fields with their units,
// the start and stop methods and the relay rules read back from the export header's text, the
// results and events from the rows, and the report's file name.
#include <gtest/gtest.h>

#include <string>

#include "ArchiveTestSupport.h"
#include "measure/TestReport.h"
#include "platform/TestPlot.h"

namespace ar = rudu::archive;
namespace rp = rudu::report;
using ar::test::SampleTest;

namespace {

// The value of a field of the report, or "<missing>".
std::string Field(const rp::TestReport& report, const std::string& label) {
  for (const rp::Section& section : report.sections)
    for (const rp::Field& field : section.fields)
      if (field.label == label) return field.value;
  return "<missing>";
}

rp::TestReport Build(const ar::ArchivedTest& test) {
  ReportExtras extras{"Acme Test Lab", "/data/ReportLogo.png", "2.0.0", "2026-12-15 21:45:00"};
  rp::TestReport report;
  EXPECT_EQ(BuildTestReport(test, extras, &report), 0);
  return report;
}

const char kRelayTail[] =
    "StartMethod: \tAutoStart\n\tPeak >\t50.000000\nStopMethod: \tAutoStop\n\tTime >\t2.500000\n"
    "Polynomial Data Filter: Off\n\nRELAY 1\n"
    "     Auto Control State: Enabled\n     Normal Setting: Open\n     Set Item: Load\n"
    "     Set Condition: >\n     Set Value: 50.000000\n     Set Unit: Lbs\n"
    "     Auto Reset: On\n     Reset Item: Load\n     Reset Condition: <\n"
    "     Reset Value: 10.000000\n     Reset Unit: Lbs\n"
    "RELAY 2\n     Auto Control State: Enabled\n     Normal Setting: Closed\n"
    "     Set Item: Time\n     Set Condition: >\n     Set Value: 2.500000\n     Set Unit: Lbs\n"
    "     Auto Reset: Off\n\nTime(Sec)\tLoad (Lbs)\n\n";

TEST(TestReportData, HeaderFieldsCarryTheirUnits) {
  ar::ArchivedTest test = SampleTest(30);
  test.header.sampleArea = 0.5;
  const rp::TestReport report = Build(test);
  EXPECT_EQ(report.labName, "Acme Test Lab");
  EXPECT_EQ(report.logoPath, "/data/ReportLogo.png");
  EXPECT_EQ(report.title, "Test Report");
  EXPECT_EQ(report.footer, "Strandline RUDU 2.0.0, report made 2026-12-15 21:45:00");
  EXPECT_EQ(report.unitLabel, "Lbs");
  ASSERT_EQ(report.rows.size(), 30u);

  const struct {
    const char* label;
    const char* value;
  } cases[] = {
      {"Bench", "bench1"},
      {"Unit name", "RUDU1"},
      {"Unit serial number", "100200"},
      {"Firmware version", "7.03"},
      {"Sensor serial number", "LC001234"},
      {"Sensor rating", "1000.00000 Lbs"},
      {"Calibration", "2 Pt"},
      {"Calibration date", "not recorded"},
      {"Filter points", "1"},
      {"Analog out", "Sensor"},
      {"Started", "2026-03-04 10:11:12"},
      {"Start method", "Manual"},
      {"Stop method", "Manual"},
      {"Test unit", "Lbs"},
      {"Sample area", "0.5000 sq in"},
      {"Sample rate", "60 readings/s"},
      {"Readings", "30"},
      {"Duration", "0.500 s"},
      {"Polynomial data filter", "Off"},
      // 10 + 0.25 i: the peak and the last reading are row 29, at 29/60 s.
      {"Peak", "17.250 Lbs at 0.483 s"},
      {"Valley", "0.000 Lbs at 0.000 s"},
      {"Final reading", "17.250 Lbs at 0.483 s"},
      {"Relay 1", "Automatic control disabled"},
      {"Relay 2", "Automatic control disabled"},
      {"State", "<missing>"},  // only for a test not stopped as usual
  };
  for (const auto& c : cases) EXPECT_EQ(Field(report, c.label), c.value) << c.label;
  EXPECT_DOUBLE_EQ(report.peak, 17.25);
  EXPECT_NEAR(report.peakTime, 29.0 / 60.0, 1e-6);
}

// The report writes the unit's month/day/year calibration date as YYYY-MM-DD, as every date on
// it; what is no such date is shown as the unit has it.
TEST(TestReportData, TheCalibrationDateIsWrittenAsYearMonthDay) {
  const struct {
    const char* kept;
    const char* shown;
  } cases[] = {
      {"3/14/2026", "2026-03-14"},  {"12/01/2026", "2026-12-01"}, {"3/4/26", "2026-03-04"},
      {"13/1/2026", "13/1/2026"},   {"3/14/202", "3/14/202"},     {"3/14/2026x", "3/14/2026x"},
      {"2026-03-14", "2026-03-14"}, {"", "not recorded"},
  };
  for (const auto& c : cases) {
    ar::ArchivedTest test = SampleTest(3);
    test.header.calibrationDate = c.kept;
    EXPECT_EQ(Field(Build(test), "Calibration date"), c.shown) << c.kept;
  }
}

TEST(TestReportData, MethodsAndRelayRulesAreReadFromTheExportText) {
  ar::ArchivedTest test = SampleTest(10);
  test.header.exportTail = kRelayTail;
  test.header.startMethod = "AutoStart";
  test.header.stopMethod = "AutoStop";
  test.header.calibrationDate = "3/14/2026";
  test.header.state = ar::TestState::Imported;
  const rp::TestReport report = Build(test);
  const struct {
    const char* label;
    const char* value;
  } cases[] = {
      {"Start method", "AutoStart (when Peak > 50.000 Lbs)"},
      {"Stop method", "AutoStop (when Time > 2.500 s)"},
      {"Relay 1",
       "Enabled, normally Open; switches when Load > 50.000 Lbs; resets when Load < "
       "10.000 Lbs"},
      // A rule on time is in seconds, whatever unit the rule was written with.
      {"Relay 2", "Enabled, normally Closed; switches when Time > 2.500 s; no automatic reset"},
      {"Calibration date", "2026-03-14"},  // as every date on the report
      {"State", "imported"},
  };
  for (const auto& c : cases) EXPECT_EQ(Field(report, c.label), c.value) << c.label;
}

TEST(TestReportData, EventsGetTheirTextAndTheReadingAtTheirTime) {
  ar::ArchivedTest test = SampleTest(60);  // one second, 10 + 0.25 i
  test.events = {{0.25, PLOT_MARK_RELAY_ON, 0},
                 {0.5, PLOT_MARK_RELAY_OFF, 1},
                 {0.0, PLOT_MARK_AUTO_START, 0},
                 {0.9, PLOT_MARK_AUTO_STOP, 0}};
  const rp::TestReport report = Build(test);
  ASSERT_EQ(report.events.size(), 4u);
  // The reading of the last row at or before the event: row 14 at 0.2333 s is 13.5 Lbs.
  EXPECT_EQ(report.events[0].text, "Relay 1 on, 13.500 Lbs");
  EXPECT_EQ(report.events[1].text, "Relay 2 off, 17.250 Lbs");
  EXPECT_EQ(report.events[2].text, "Auto start, 10.000 Lbs");
  EXPECT_EQ(report.events[3].text, "Auto stop, 23.250 Lbs");
  EXPECT_EQ(report.events[1].relay, 1);
  EXPECT_EQ(report.events[1].kind, PLOT_MARK_RELAY_OFF);
  EXPECT_DOUBLE_EQ(report.events[3].time, 0.9);
}

TEST(TestReportData, ATestWithoutRowsOrExportTextStillHasEveryField) {
  ar::ArchivedTest test = SampleTest(0);
  test.header.exportHead.clear();
  test.header.exportTail.clear();
  test.events.clear();
  const rp::TestReport report = Build(test);
  EXPECT_EQ(Field(report, "Final reading"), "no readings");
  EXPECT_EQ(Field(report, "Peak"), "0.000 Lbs");
  EXPECT_EQ(Field(report, "Sensor rating"), "not recorded");
  EXPECT_EQ(Field(report, "Start method"), "not recorded");
  EXPECT_EQ(Field(report, "Relay 1"), "not recorded");
  EXPECT_EQ(Field(report, "Sample area"), "not set");
  EXPECT_TRUE(report.rows.empty());
}

TEST(TestReportData, FileNameFollowsTheStart) {
  ar::TestHeader h;
  h.startedAt = "2026-12-15 21:45:00";
  EXPECT_EQ(ReportFileName(h), "Test 2026-12-15 214500.pdf");
  h.startedAt = "";
  EXPECT_EQ(ReportFileName(h), "Test.pdf");
}

}  // namespace
