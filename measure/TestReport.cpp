/*
 * Turns a test into a report of sections, events and rows and has it written to a PDF file. The
 * test comes from the archive, from an export file or from memory, and each loader fills the same
 * ArchivedTest, so BuildTestReport has one kind of input; it takes some fields from the header and
 * picks others out of the export text kept with it. A request from the plot is parked in a single
 * slot by RequestTestReport and answered later on the user-interface thread. There
 * SaveReportOfTest asks for the file name, writes through WriteReportOfTest and adds the audit
 * note.
 */
#include "measure/TestReport.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "Strandline.h"
#include "archive/ExportFile.h"
#include "measure/Audit.h"
#include "measure/LabArchive.h"
#include "measure/TestArchive.h"
#include "measure/TestPlotFeed.h"
#include "platform/CriticalSection.h"
#include "platform/Settings.h"
#include "platform/TestPlot.h"
#include "platform/UserInterface.h"
#include "platform/Utility.h"
#include "records/Globals.h"

#ifndef RUDU_VERSION
// Used when the build defines no version; it is printed in the report's footer.
#define RUDU_VERSION "2.0.0"
#endif

namespace ar = rudu::archive;
namespace rp = rudu::report;

namespace {

const char kTitle[] = "Test Report";

// The separate declaration carries the attribute that lets the compiler check the arguments
// against the format.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // A longer result is cut to 511 characters, so long free text should be joined as strings and
  // not passed through here.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// Empty lines are kept, but a final line break adds none: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// A number of the export text shown with three decimals, or the text as it is.
std::string Number(const std::string& text) {
  // The whole text has to be one finite number: "50" becomes "50.000", while "50 Lbs", an empty
  // text or "inf" comes back unchanged.
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !std::isfinite(value)) return text;
  return Format("%.3f", value);
}

std::string WithUnit(double value, const std::string& unit) {
  return unit.empty() ? Format("%.3f", value) : Format("%.3f %s", value, unit.c_str());
}

// The batch's acceptance limits as the report says them: "at least 1500 lbs/sq in on the peak
// stress"; "" without a limit.
std::string LimitsText(const ar::TestHeader& h) {
  // A limit on the peak stress is in the stress unit, any other in the test unit. With both limits
  // the unit is written once, after the upper one.
  const std::string unit = h.limitOn == ar::LimitOn::PeakStress ? h.stressUnit : h.unitLabel;
  std::string text;
  if (h.limitLower && h.limitUpper)
    text = WithUnit(*h.limitLower, "") + " to " + WithUnit(*h.limitUpper, unit);
  else if (h.limitLower)
    text = "at least " + WithUnit(*h.limitLower, unit);
  else if (h.limitUpper)
    text = "at most " + WithUnit(*h.limitUpper, unit);
  else
    return {};
  return text + " on the " + ar::LimitOnName(h.limitOn);
}

// The specimen's fields that were given, for the report's head.
std::vector<rp::Field> SpecimenFields(const ar::TestHeader& h) {
  const rp::Field all[] = {{"Specimen ID", h.specimenId}, {"Batch", h.batch},
                           {"Material", h.material},      {"Customer or order", h.customer},
                           {"Operator", h.operatorName},  {"Notes", h.notes}};
  // An empty list tells BuildTestReport that no specimen was named, and the report then gets no
  // such section.
  std::vector<rp::Field> given;
  for (const rp::Field& f : all)
    if (!f.value.empty()) given.push_back(f);
  return given;
}

std::string Seconds(double time) {
  return Format("%.3f s", time);
}

// "AutoStart (when Peak > 50.000 Lbs)" from "StartMethod: \tAutoStart" and its condition line.
std::string MethodText(const std::vector<std::string>& lines, const std::string& key,
                       const std::string& unit) {
  for (size_t i = 0; i < lines.size(); i++) {
    // The key has to begin the line, and the first line that has it decides; a key with nothing
    // after it reads the same as a missing one.
    if (lines[i].compare(0, key.size(), key) != 0) continue;
    std::string method = ar::TrimBlanks(lines[i].substr(key.size()));
    if (method.empty()) return "not recorded";
    // The next line counts as the condition only when it starts with a tab; otherwise it belongs
    // to something else and the method is given alone.
    if (i + 1 < lines.size() && !lines[i + 1].empty() && lines[i + 1][0] == '\t') {
      // "\t<item> <sign>\t<value>"
      const std::string condition = lines[i + 1].substr(1);
      const size_t tab = condition.find('\t');
      if (tab != std::string::npos) {
        const std::string what = ar::TrimBlanks(condition.substr(0, tab));
        const std::string level = Number(ar::TrimBlanks(condition.substr(tab + 1)));
        // A condition on time is in seconds, whatever unit the test was measured in.
        const bool time = what.compare(0, 4, "Time") == 0;
        method += " (when " + what + " " + level + " " + (time ? "s" : unit) + ")";
      }
    }
    return method;
  }
  return "not recorded";
}

// One relay's block of the export text as "key" -> value.
struct RelayBlock {
  bool found = false;
  std::vector<std::pair<std::string, std::string>> fields;
  // A missing key gives an empty text, and the first of two equal keys wins. RelayText and
  // RuleText compare or join the result without a further check.
  std::string get(const std::string& key) const {
    for (const auto& [k, v] : fields)
      if (k == key) return v;
    return {};
  }
};

// The heading must match a whole line. The block then runs as long as lines begin with five
// spaces, so the fields of one relay cannot run on into the next heading. found tells a missing
// block from one without fields.
RelayBlock ReadRelayBlock(const std::vector<std::string>& lines, const std::string& heading) {
  RelayBlock block;
  size_t i = 0;
  while (i < lines.size() && lines[i] != heading) i++;
  if (i == lines.size()) return block;
  block.found = true;
  for (i++; i < lines.size() && lines[i].compare(0, 5, "     ") == 0; i++) {
    const std::string line = ar::TrimBlanks(lines[i]);
    const size_t colon = line.find(": ");
    // A line without ": " is passed over, so get returns an empty text for its key.
    if (colon == std::string::npos) continue;
    block.fields.emplace_back(line.substr(0, colon), ar::TrimBlanks(line.substr(colon + 2)));
  }
  return block;
}

// The prefix, "Set" or "Reset", picks which of the relay's two rules is read. Item "Peak",
// condition ">", value "50" and unit "Lbs" give "Peak > 50.000 Lbs"; for the item "Time" the unit
// in the block is replaced by seconds.
std::string RuleText(const RelayBlock& r, const char* prefix) {
  const std::string item = r.get(std::string(prefix) + " Item");
  const std::string sign = r.get(std::string(prefix) + " Condition");
  const std::string value = Number(r.get(std::string(prefix) + " Value"));
  std::string unit = r.get(std::string(prefix) + " Unit");
  if (item == "Time") unit = "s";
  std::string text = item + " " + sign + " " + value;
  if (!unit.empty()) text += " " + unit;
  return text;
}

std::string RelayText(const RelayBlock& r) {
  if (!r.found) return "not recorded";
  // Any state but the exact word "Enabled" counts as disabled, a missing one included; the reset
  // below treats "On" the same way.
  if (r.get("Auto Control State") != "Enabled") return "Automatic control disabled";
  std::string text =
      "Enabled, normally " + r.get("Normal Setting") + "; switches when " + RuleText(r, "Set");
  if (r.get("Auto Reset") == "On")
    text += "; resets when " + RuleText(r, "Reset");
  else
    text += "; no automatic reset";
  return text;
}

const char* EventWord(int kind) {
  switch (kind) {
    case PLOT_MARK_RELAY_ON:
      return "on";
    case PLOT_MARK_RELAY_OFF:
      return "off";
    case PLOT_MARK_AUTO_START:
      return "Auto start";
    case PLOT_MARK_AUTO_STOP:
      return "Auto stop";
    default:
      return "Event";
  }
}

// The value of the last row at or before time (the first row when time comes before it).
double ValueAt(const std::vector<ar::Row>& rows, double time) {
  // Needs at least one row, and rows in rising time, since the search ends at the first later one.
  // With rows at 0, 0.1 and 0.2 s, an event at 0.15 s gets the value of the row at 0.1 s.
  double value = rows.front().value;
  for (const ar::Row& row : rows) {
    if (row.time > time) break;
    value = row.value;
  }
  return value;
}

// The time of the row whose value is closest to value (the first of equals).
double TimeOfValue(const std::vector<ar::Row>& rows, double value) {
  // Needs at least one row. The search is for the closest value and not an equal one, so a peak
  // that no row holds exactly still gets a time.
  double best = rows.front().time, distance = std::fabs(rows.front().value - value);
  for (const ar::Row& row : rows)
    if (std::fabs(row.value - value) < distance) {
      distance = std::fabs(row.value - value);
      best = row.time;
    }
  return best;
}

// An imported test archived before imports kept a stop time shows its start there: it stopped
// its duration after it started.
std::string StopTimeOf(const ar::TestHeader& h) {
  // Both conditions must hold: an imported test with a stop time of its own keeps it. Otherwise
  // 600 rows with a step of 0.1 s put the stop 60 s after the start.
  if (h.state != ar::TestState::Imported || h.stoppedAt != h.startedAt) return h.stoppedAt;
  return ar::LocalTimeAfter(h.startedAt, h.step * static_cast<double>(h.rows));
}

// The unit keeps a calibration date as month/day/year (a two-digit year when the calibration
// panel took the PC's date); the report writes every date as YYYY-MM-DD. A text that is not
// such a date is shown as it is.
std::string IsoCalibrationDate(const std::string& text) {
  int month = 0, day = 0, year = 0, end = 0;
  // %n stores how many characters were read, and comparing that with the size turns away a date
  // with other text after it. The day is checked against 31 in each month, so 2/31 passes.
  if (std::sscanf(text.c_str(), "%2d/%2d/%4d%n", &month, &day, &year, &end) != 3 ||
      static_cast<size_t>(end) != text.size() || month < 1 || month > 12 || day < 1 || day > 31)
    return text;
  // sscanf would also take a year of one or three digits, so the digits are counted in the text.
  // "3/7/24" has two and becomes 2024-03-07; "3/7/2024" is kept as 2024, and "3/7/024" is returned
  // as it is.
  const size_t yearDigits = text.size() - text.rfind('/') - 1;
  if (yearDigits == 2)
    year += 2000;
  else if (yearDigits != 4)
    return text;
  return Format("%04d-%02d-%02d", year, month, day);
}

std::string LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string ReportsDirectory() {
  char directory[MAX_PATHNAME_LEN] = "";
  // The 9 is the eight characters of "/Reports" and the closing null. On failure the result is
  // empty, and the file popup is then given no directory.
  if (GetProjectDir(directory) != 0 || strlen(directory) + 9 >= sizeof directory) return {};
  strcat(directory, "/Reports");
  // The result is not looked at, so a folder that is already there does not stop the report.
  MakeDir(directory);
  return directory;
}

}  // namespace

// Settings that are not set become empty texts; an empty logo path makes WriteReportOfTest skip
// the logo check. The time is that of this call, so the extras should be fetched anew for each
// report.
ReportExtras CurrentReportExtras(void) {
  ReportExtras extras;
  extras.labName = RuduSetting(REPORT_LAB_SETTING).value_or("");
  extras.logoPath = RuduSetting(REPORT_LOGO_SETTING).value_or("");
  extras.version = RUDU_VERSION;
  extras.madeAt = LocalNow();
  return extras;
}

// Works from its arguments alone and reads no global record, so a test in memory has to be put
// into an ArchivedTest first. It fails only for a null report; seal may be null, and the report
// then has no seal fields.
int BuildTestReport(const ar::ArchivedTest& test, const ReportExtras& extras,
                    rp::TestReport* report, const ReportSeal* seal) {
  if (!report) return -1;
  *report = rp::TestReport{};
  const ar::TestHeader& h = test.header;
  // The tail of the export text is where the start and stop methods and the relay blocks are
  // looked up; the sensor and analog fields come from its head.
  const std::vector<std::string> tail = Lines(h.exportTail);
  const std::string& unit = h.unitLabel;
  auto orNot = [](const std::string& text) { return text.empty() ? "not recorded" : text; };

  report->labName = extras.labName;
  report->logoPath = extras.logoPath;
  report->title = kTitle;
  report->unitLabel = unit;
  report->footer = "Strandline RUDU " + extras.version + ", report made " + extras.madeAt;

  rp::Section bench{"Bench and unit", {}};
  bench.fields = {
      {"Bench", orNot(h.host)},
      {"Unit name", orNot(h.unitName)},
      {"Unit serial number", Format("%lld", h.unitSerial)},
      {"Firmware version", Format("%.2f", h.firmware)},
      {"Sensor serial number", orNot(h.sensorSerial)},
      {"Sensor rating", orNot(ar::ExportHeaderValue(h.exportHead, "Sensor Rating\t"))},
      {"Calibration", orNot(h.calibration)},
      {"Calibration date", orNot(IsoCalibrationDate(h.calibrationDate))},
      {"Filter points", orNot(ar::ExportHeaderValue(h.exportHead, "Sensor Filter Points\t"))},
      {"Analog out", orNot(ar::ExportHeaderValue(h.exportHead, "Analog Out\t"))},
  };

  // Readings counts the rows that were loaded, while the duration is worked out from the header: a
  // step of 0.1 s and 600 rows give 60.000 s.
  rp::Section run{"Test", {}};
  run.fields = {
      {"Started", orNot(h.startedAt)},
      {"Stopped", orNot(StopTimeOf(h))},
      {"Start method", MethodText(tail, "StartMethod: \t", unit)},
      {"Stop method", MethodText(tail, "StopMethod: \t", unit)},
      {"Test unit", orNot(unit)},
      {"Sample area", h.sampleArea > 0 ? Format("%.4f sq in", h.sampleArea) : "not set"},
      {"Sample rate", Format("%d readings/s", h.sampleRate)},
      {"Readings", Format("%lld", static_cast<long long>(test.rows.size()))},
      {"Duration", Seconds(h.step * static_cast<double>(h.rows))},
      {"Polynomial data filter",
       orNot(ar::ExportHeaderValue(h.exportTail, "Polynomial Data Filter: "))},
      {"Test id", orNot(h.id)},
  };
  // A test that was stopped in the normal way gets no state field; the others are named.
  if (h.state != ar::TestState::Stopped) run.fields.push_back({"State", ar::StateName(h.state)});
  // An empty state means that no seal was checked. An unsigned test has a state but no digest, so
  // the digest and signer are left out for it.
  if (seal && !seal->state.empty()) {
    if (!seal->digest.empty()) {
      run.fields.push_back({"Digest", seal->digest});
      run.fields.push_back({"Signed by", orNot(seal->bench)});
    }
    run.fields.push_back({"Seal", seal->state});
  }

  rp::Section results{"Results", {}, true};
  report->peak = h.peak;
  report->valley = h.valley;
  // The peak and valley are the header's, and the rows serve to find their times. Without rows
  // there are no times to give, and TimeOfValue and back() must not be reached.
  if (!test.rows.empty()) {
    report->peakTime = TimeOfValue(test.rows, h.peak);
    report->valleyTime = TimeOfValue(test.rows, h.valley);
    const ar::Row& last = test.rows.back();
    results.fields = {
        {"Peak", WithUnit(h.peak, unit) + " at " + Seconds(report->peakTime)},
        {"Valley", WithUnit(h.valley, unit) + " at " + Seconds(report->valleyTime)},
        {"Final reading", WithUnit(last.value, unit) + " at " + Seconds(last.time)},
    };
  } else {
    results.fields = {{"Peak", WithUnit(h.peak, unit)},
                      {"Valley", WithUnit(h.valley, unit)},
                      {"Final reading", "no readings"}};
  }

  if (h.peakStress)
    results.fields.push_back({"Peak stress", WithUnit(*h.peakStress, h.stressUnit)});
  // The verdict is shown only together with the limits it was judged by.
  if (const std::string limits = LimitsText(h); !limits.empty()) {
    results.fields.push_back({"Acceptance limits", limits});
    if (h.verdict != ar::Verdict::None)
      results.fields.push_back({"Verdict", ar::VerdictName(h.verdict)});
  }

  rp::Section relays{"Relay settings", {}};
  relays.fields = {{"Relay 1", RelayText(ReadRelayBlock(tail, "RELAY 1"))},
                   {"Relay 2", RelayText(ReadRelayBlock(tail, "RELAY 2"))}};

  // A test of a specimen names it first, beside the bench; the relays then go beside the test.
  rp::Section specimen{"Specimen", SpecimenFields(h)};
  // The sections are moved out of the local variables here, so code added below must read them
  // from the report.
  if (specimen.fields.empty())
    report->sections = {std::move(bench), std::move(run), std::move(results), std::move(relays)};
  else
    report->sections = {std::move(specimen), std::move(bench), std::move(run), std::move(relays),
                        std::move(results)};

  for (const ar::Event& e : test.events) {
    rp::Event event;
    event.time = e.time;
    event.kind = e.kind;
    event.relay = e.relay;
    // Relays are numbered from 0 in the events and from 1 in the text, so relay 0 switching on
    // reads "Relay 1 on".
    std::string text = e.kind == PLOT_MARK_RELAY_ON || e.kind == PLOT_MARK_RELAY_OFF
                           ? Format("Relay %lld %s", e.relay + 1LL, EventWord(e.kind))
                           : std::string(EventWord(e.kind));
    // ValueAt needs a row, so without rows the event is named without a value.
    if (!test.rows.empty()) text += ", " + WithUnit(ValueAt(test.rows, e.time), unit);
    event.text = text;
    report->events.push_back(std::move(event));
  }

  report->rows.reserve(test.rows.size());
  for (const ar::Row& row : test.rows) report->rows.push_back({row.time, row.value});
  return 0;
}

std::string ReportFileName(const ar::TestHeader& header) {
  // All six numbers are needed: "2024-05-03 14:07:09" gives "Test 2024-05-03 140709.pdf", and a
  // start time that cannot be read gives "Test.pdf".
  int y = 0, mo = 0, d = 0, hh = 0, mi = 0, ss = 0;
  if (std::sscanf(header.startedAt.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &y, &mo, &d, &hh, &mi,
                  &ss) != 6)
    return "Test.pdf";
  return Format("Test %04d-%02d-%02d %02d%02d%02d.pdf", y, mo, d, hh, mi, ss);
}

// An empty state in the result means there was nothing to check or the check itself failed, and
// the report then says nothing of a seal.
ReportSeal SealForReport(ar::Archive* archive, const ar::ArchivedTest& test) {
  ReportSeal out;
  if (!archive || test.header.id.empty()) return out;
  ar::SealCheck check;
  ar::TestSeal seal;
  if (CheckArchivedTestSeal(archive, test, &check, &seal) != 0) return out;
  switch (check.state) {
    case ar::SealState::Verified:
      out.state = "verified";
      break;
    case ar::SealState::Unsigned:
      out.state = "unsigned (kept before tests were signed)";
      // Leaves before the digest and bench are filled in, since a test without a signature has
      // neither; the other two states go on to them.
      return out;
    case ar::SealState::Altered:
      out.state = "WARNING: altered: " + check.what;
      break;
  }
  // The first 16 characters are enough for the report; a shorter digest is taken whole.
  out.digest = seal.digest.substr(0, 16);
  out.bench = seal.bench;
  return out;
}

int WriteReportOfTest(const ar::ArchivedTest& test, const std::string& path, std::string* error,
                      std::string* logoNote, ar::Archive* archive) {
  rp::TestReport report;
  // The caller may name the archive the test came from; without one the program's own is used for
  // the seal check.
  const ReportSeal seal = SealForReport(archive ? archive : TestArchive(), test);
  BuildTestReport(test, CurrentReportExtras(), &report, &seal);
  // Cleared first, so that afterwards a text in it means that the logo was left out.
  if (logoNote) logoNote->clear();
  std::string reason;
  // A logo that cannot be used does not stop the report: its path is emptied, the reason goes into
  // the note and the rest is written.
  if (!report.logoPath.empty() && rp::CheckReportLogo(report.logoPath, &reason) != 0) {
    if (logoNote)
      *logoNote = "The logo " + report.logoPath + " is left out of the report: " + reason + ".";
    report.logoPath.clear();
  }
  return rp::WriteTestReport(report, path, error);
}

// Returns 0 when the file was written, 1 when the user cancelled and -1 on an error.
// AnswerReportRequest needs the 1 to keep quiet after a cancel.
int SaveReportOfTest(const ar::ArchivedTest& test, std::string* written) {
  const std::string directory = ReportsDirectory();
  const std::string name = ReportFileName(test.header);
  char path[MAX_PATHNAME_LEN] = "";
  const int picked = FileSelectPopup(directory.c_str(), name.c_str(), "*.pdf", "Save Test Report",
                                     VAL_OK_BUTTON, VAL_SELECT_TO_SAVE, 0, 0, 1, 1, path);
  if (picked == 0) return 1;
  if (picked < 0) return -1;
  std::string error;
  std::string logoNote;
  if (WriteReportOfTest(test, path, &error, &logoNote) != 0) {
    const std::string text = "The report could not be written:\n" + error;
    MessagePopup(kTitle, text.c_str());
    return -1;
  }
  if (!logoNote.empty()) MessagePopup(kTitle, logoNote.c_str());
  // Noted only after the file has been written, so a cancelled or failed report leaves no entry. A
  // test without an id is noted as not archived.
  AuditNote("report made",
            test.header.id.empty() ? "test not archived" : AuditTestObject(test.header.id), "",
            path);
  if (written) *written = path;
  return 0;
}

int ArchivedTestForReport(const std::string& key, ar::ArchivedTest* test, std::string* error) {
  std::string id;
  const ar::Result r = LoadTestFromArchives(TestArchive(), key, &id, test);
  if (!r) *error = r.error;
  return r ? 0 : -1;
}

int ExportFileForReport(const std::string& path, ar::ArchivedTest* test, std::string* error) {
  ar::Result r = ar::ReadExportFile(path, *test);
  if (!r) {
    *error = r.error;
    return -1;
  }
  return 0;
}

int ProgramTestForReport(ar::ArchivedTest* test, std::string* error) {
  const std::string kept = KeptIdOfProgramTest();
  // The archive's copy comes first. When there is none, or loading it fails, the test is emptied
  // of whatever the attempt left and filled from memory.
  if (!kept.empty() && TestArchive() && TestArchive()->load(kept, *test)) return 0;
  *test = ar::ArchivedTest{};
  {
    // Held over the header and the rows, so both belong to the same moment. It is released at the
    // end of the block, before the feed takes the same lock for itself.
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    const int n = Test.SampleCount < 0 ? 0 : std::min(Test.SampleCount, MAX_TEST_SAMPLES);
    if (n == 0) {
      *error = "There is no test to report: run a test first.";
      return -1;
    }
    ArchiveHeaderOfTest(&Cell, &Test, &UserPrefs, &test->header);
    const double* values =
        Test.Units == UNIT_USER ? Test.Samples[SAMPLE_USER_VALUE] : Test.Samples[SAMPLE_CURRENT];
    test->rows.reserve(n);
    for (int i = 0; i < n; i++) test->rows.push_back({Test.Samples[SAMPLE_TIME][i], values[i]});
  }
  // Not kept by the archive: it stopped its duration after it started.
  test->header.stoppedAt = ar::LocalTimeAfter(
      test->header.startedAt, test->header.step * static_cast<double>(test->header.rows));
  // The relay and automatic start or stop events the plot keeps for the test.
  const TestPlotFeed* feed = TestPlotFeedOfProgram();
  PlotStatus status{};
  feed->Status(&status);
  // When the plot has gone back to the live stream, for example after a change of the test unit,
  // its markers are not the test's and the report gets no events.
  if (status.source == PLOT_SOURCE_TEST) {
    PlotMarker markers[PLOT_MAX_MARKERS];
    // Status and ReadMarkers lock separately. If a new test begins between them, the serial no
    // longer matches, n is -1 and the loop adds nothing.
    const int n = feed->ReadMarkers(status.source, status.serial, markers, PLOT_MAX_MARKERS);
    for (int i = 0; i < n; i++)
      test->events.push_back({markers[i].time, markers[i].kind, markers[i].relay});
  }
  return 0;
}

namespace {

// The plot's request waiting for the user-interface thread: filled while Pending is 0, then
// handed over by setting it to 1.
struct ReportRequest {
  int source;
  char key[MAX_PATHNAME_LEN];
};
ReportRequest Request;
// 0 means free, 2 that a request is being filled in and 1 that it is waiting to be answered.
std::atomic<int> RequestPending{0};

void MainMessage(const char* text) {
  if (mainpanel > 0) SetCtrlVal(mainpanel, MAINPANEL_MESSAGE, text);
}

void AnswerReportRequest(const ReportRequest& request) {
  ar::ArchivedTest test;
  std::string error;
  int rc;
  // The program's test needs no key. For a shown test, a key with a slash is the path of an export
  // file and one without is looked up in the archives, so a file has to be given with its
  // directory.
  if (request.source == PLOT_SOURCE_TEST)
    rc = ProgramTestForReport(&test, &error);
  else if (std::strchr(request.key, '/'))
    rc = ExportFileForReport(request.key, &test, &error);
  else
    rc = ArchivedTestForReport(request.key, &test, &error);
  if (rc != 0) {
    const std::string text = "No report can be made of this test:\n" + error;
    MessagePopup(kTitle, text.c_str());
    return;
  }
  std::string path;
  rc = SaveReportOfTest(test, &path);
  // The plot asked: it shows the answer, and the main panel as before.
  const std::string text = rc == 0 ? "Report written to " + path : "The report was not written.";
  // A cancelled file popup, 1, leaves both messages as they were; success and failure are both
  // reported.
  if (rc <= 0) {
    ShowPlotMessage(text.c_str());
    MainMessage(text.c_str());
  }
}

void RunReportRequest(void*) {
  // The request is copied before the slot is freed. The popups may stay open for long, and the
  // plot can park another request in the meantime without changing this one.
  const ReportRequest request = Request;
  RequestPending = 0;
  // The plot asked: its questions and answers open over the plot window.
  SetPlotAsking(1);
  AnswerReportRequest(request);
  // The flag is lowered here and not in AnswerReportRequest, which has an early return that would
  // otherwise leave it raised.
  SetPlotAsking(0);
}

}  // namespace

// A return of 0 means that the request was queued, not that a report exists; the outcome is shown
// later by AnswerReportRequest. While an earlier request is still waiting, the new one is refused
// with -1.
int RequestTestReport(int source, const char* key) {
  if (source != PLOT_SOURCE_TEST && source != PLOT_SOURCE_SHOWN) return -1;
  // The length is checked here so that the copy into Request.key below cannot cut a path short.
  if (source == PLOT_SOURCE_SHOWN && (!key || !*key || strlen(key) >= sizeof Request.key))
    return -1;
  int idle = 0;
  // The change from 0 to 2 is one atomic step, so of two callers at once only one gets to fill the
  // request.
  if (!RequestPending.compare_exchange_strong(idle, 2)) return -1;
  Request.source = source;
  std::snprintf(Request.key, sizeof Request.key, "%s", key ? key : "");
  // Set before the call is posted, because RunReportRequest may run at once and set it to 0. In
  // the other order that 0 would be overwritten and later requests refused.
  RequestPending = 1;
  if (PostDeferredCall(RunReportRequest, nullptr) != 0) {
    // Nothing will come to answer the request, so the slot is freed again.
    RequestPending = 0;
    return -1;
  }
  return 0;
}
