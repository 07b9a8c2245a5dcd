/*
 * Collects the tests of a batch and writes them as two CSV files or as one report. The list
 * functions read this bench's archive first and add the lab's tests when asked; a failure of the
 * bench's archive ends the call with -1, while a failure of the lab's only leaves a note and the
 * bench's tests stand. The writers take the listed headers, work out results from them with
 * ResultsOfTest, and load the full readings one test at a time to bound memory.
 */
#include "measure/BatchOutputs.h"

#include <cmath>
#include <cstdio>
#include <set>

#include "archive/Csv.h"
#include "archive/PgArchive.h"
#include "measure/LabArchive.h"
#include "measure/TestReport.h"
#include "platform/BatchReport.h"
#include "platform/Files.h"

namespace ar = rudu::archive;
namespace rp = rudu::report;

namespace {

// Rows of a curve on the report: the lowest and highest of this many spans of its time.
constexpr int kCurveSlices = 800;

// NaN and infinity print as "-", which is how a result that was not worked out appears in the
// tables; 1.23456 prints as 1.235. A number too long for the buffer is cut short by snprintf, not
// written past its end.
std::string Fixed(double value, int decimals = 3) {
  if (!std::isfinite(value)) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

const char* VerdictWord(ar::Verdict verdict) {
  return ar::VerdictName(verdict);
}

// The lab's tests beside this bench's (those this bench holds are not taken twice).
template <typename T, typename Id>
void AddLabs(std::vector<T>& mine, std::vector<T>& lab, Id idOf) {
  // Ids are gathered before anything is appended, so the bench's copy wins over the lab's: A, B
  // here and B, C from the lab give A, B, C. Lab tests go after the bench's, and the joined list
  // is not sorted again.
  std::set<std::string> here;
  for (const T& t : mine) here.insert(idOf(t));
  for (T& t : lab)
    if (!here.count(idOf(t))) mine.push_back(std::move(t));
}

std::string ServerNote(const std::string& why) {
  return why + " Only this bench's tests are taken.";
}

}  // namespace

int ListBatchTests(ar::Archive* local, const ar::ListFilter& filter, bool withLab,
                   std::vector<ar::TestHeader>* tests, std::string* labNote, std::string* error) {
  // Emptied first, so a call that fails early leaves no tests or note from the one before.
  tests->clear();
  labNote->clear();
  if (!local) {
    *error = "The test archive is not open.";
    return -1;
  }
  ar::Result r = local->list(filter, *tests);
  if (!r) {
    *error = r.error;
    return -1;
  }
  // With no lab address set the lab is passed over silently; labNote is filled only when a lab
  // archive was tried and failed.
  if (withLab && !LabArchiveUrl().empty()) {
    ar::OpenedPgArchive server = ar::OpenPgArchive(LabArchiveUrl());
    std::vector<ar::TestHeader> lab;
    // r still holds the local success when the server could not be opened, so the test that
    // follows must check server.archive as well as r.
    if (server.archive) r = server.archive->list(filter, lab);
    if (server.archive && r)
      AddLabs(*tests, lab, [](const ar::TestHeader& h) { return h.id; });
    else
      *labNote = ServerNote(server.archive ? r.error : server.error);
  }
  // A test still recording is not yet part of its batch (it has no results).
  std::erase_if(*tests,
                [](const ar::TestHeader& h) { return h.state == ar::TestState::Recording; });
  return 0;
}

int ListBatchResults(ar::Archive* local, const ar::ListFilter& filter, bool withLab,
                     std::vector<ar::TestResults>* results, std::string* labNote,
                     std::string* error) {
  results->clear();
  labNote->clear();
  if (!local) {
    *error = "The test archive is not open.";
    return -1;
  }
  ar::Result r = local->results(filter, *results);
  if (!r) {
    *error = r.error;
    return -1;
  }
  // The bench's results are complete at this point, and labNote is empty because nothing was
  // tried.
  if (!withLab || LabArchiveUrl().empty()) return 0;
  ar::OpenedPgArchive server = ar::OpenPgArchive(LabArchiveUrl());
  std::vector<ar::TestResults> lab;
  if (server.archive) r = server.archive->results(filter, lab);
  if (!server.archive || !r) {
    *labNote = ServerNote(server.archive ? r.error : server.error);
    return 0;
  }
  // Joined by test id, as in ListBatchTests, so a test held in both archives enters the statistics
  // once.
  AddLabs(*results, lab, [](const ar::TestResults& t) { return t.id; });
  return 0;
}

// Seven headings, in the order in which StatisticsRows fills its cells.
std::vector<std::string> StatisticsHeadings(void) {
  return {"Result", "n", "Mean", "SD", "CV %", "Min", "Max"};
}

std::vector<std::vector<std::string>> StatisticsRows(const ar::BatchStatistics& s) {
  std::vector<std::vector<std::string>> rows;
  for (const ar::UnitStatistics& u : s.units) {
    // "Peak" with unit "kN" becomes "Peak (kN)"; without a unit the bare word stays, not empty
    // brackets.
    const auto named = [](const char* what, const std::string& unit) {
      return unit.empty() ? std::string(what) : std::string(what) + " (" + unit + ")";
    };
    // The summaries are pointed to, not copied; the address also tells the peak stress row apart
    // in the loop below.
    const struct {
      std::string name;
      const ar::Summary* summary;
    } results[] = {{named("Peak", u.unitLabel), &u.peak},
                   {named("Valley", u.unitLabel), &u.valley},
                   {named("Final", u.unitLabel), &u.final},
                   {named("Peak stress", u.stressLabel), &u.peakStress}};
    // Three or four rows for each unit of measure. Peak, Valley and Final appear even when n is 0;
    // only the stress row is dropped.
    for (const auto& result : results) {
      const ar::Summary& m = *result.summary;
      if (result.summary == &u.peakStress && m.n == 0) continue;  // no test had an area
      rows.push_back({result.name, std::to_string(m.n), Fixed(m.mean), Fixed(m.sd), Fixed(m.cv, 2),
                      Fixed(m.min), Fixed(m.max)});
    }
  }
  return rows;
}

// Gives for example "1 test: 1 passed, 0 failed" or "5 tests: 3 passed, 1 failed, 1 without
// limits"; the last part appears only when it is not zero.
std::string VerdictCounts(const ar::BatchStatistics& s) {
  std::string text = std::to_string(s.tests) + (s.tests == 1 ? " test: " : " tests: ") +
                     std::to_string(s.passed) + " passed, " + std::to_string(s.failed) + " failed";
  if (s.noVerdict > 0) text += ", " + std::to_string(s.noVerdict) + " without limits";
  return text;
}

std::string ReadingsCsvPath(const std::string& resultsPath) {
  const std::size_t slash = resultsPath.rfind('/');
  // A dot counts as the start of an extension only inside the last path part and not as its first
  // character. "out/run.csv" gives "out/run-readings.csv"; "out.d/run" gives "out.d/run-readings",
  // its dot being in the folder; "out/.csv" gives "out/.csv-readings".
  const std::size_t dot = resultsPath.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot == (slash == std::string::npos ? 0 : slash + 1))
    return resultsPath + "-readings";
  return resultsPath.substr(0, dot) + "-readings" + resultsPath.substr(dot);
}

namespace {

// Must keep the same 29 columns in the same order as ResultsRecord, which fills them by position
// alone.
std::vector<std::string> ResultsHeadings() {
  return {"test_id",     "started",     "stopped",     "state",         "bench",
          "specimen_id", "batch",       "material",    "customer",      "operator",
          "notes",       "unit_name",   "unit_serial", "sensor_serial", "calibration",
          "unit",        "sample_rate", "sample_area", "readings",      "duration_s",
          "peak",        "valley",      "final",       "peak_stress",   "stress_unit",
          "limit_on",    "lower_limit", "upper_limit", "verdict"};
}

std::vector<std::string> ResultsRecord(const ar::TestHeader& h) {
  using ar::CsvInteger;
  using ar::CsvNumber;
  using ar::CsvText;
  // Results come from the header, so this file is written without loading a single reading.
  const ar::TestResults r = ar::ResultsOfTest(h);
  // Absent values become empty cells and not zeros: a sample area that is not positive, a limit
  // that is not set, and the limit's kind when neither limit is. The duration is step times rows,
  // so 500 rows at 0.01 s give 5 s.
  return {CsvText(h.id),
          CsvText(h.startedAt),
          CsvText(h.stoppedAt),
          CsvText(ar::StateName(h.state)),
          CsvText(h.host),
          CsvText(h.specimenId),
          CsvText(h.batch),
          CsvText(h.material),
          CsvText(h.customer),
          CsvText(h.operatorName),
          CsvText(h.notes),
          CsvText(h.unitName),
          CsvInteger(h.unitSerial),
          CsvText(h.sensorSerial),
          CsvText(h.calibration),
          CsvText(h.unitLabel),
          CsvInteger(h.sampleRate),
          h.sampleArea > 0 ? CsvNumber(h.sampleArea) : std::string(),
          CsvInteger(h.rows),
          CsvNumber(h.step * static_cast<double>(h.rows)),
          CsvNumber(r.peak),
          CsvNumber(r.valley),
          CsvNumber(r.final),
          CsvNumber(r.peakStress),
          CsvText(r.stressLabel),
          CsvText(h.limitLower || h.limitUpper ? ar::LimitOnName(h.limitOn) : ""),
          h.limitLower ? CsvNumber(*h.limitLower) : std::string(),
          h.limitUpper ? CsvNumber(*h.limitUpper) : std::string(),
          CsvText(VerdictWord(r.verdict))};
}

}  // namespace

int WriteBatchCsv(ar::Archive* local, const std::vector<ar::TestHeader>& tests,
                  const std::string& resultsPath, std::string* error) {
  // The results file is written first and stays on disk if the readings file fails afterwards.
  std::string text = ar::CsvRecord(ResultsHeadings());
  for (const ar::TestHeader& h : tests) text += ar::CsvRecord(ResultsRecord(h));
  std::string reason;
  if (rudu::WriteOutputFile(resultsPath, text, &reason) != 0) {
    *error = "Cannot write " + resultsPath + ": " + reason + ".";
    return -1;
  }
  // The readings, a test at a time: a batch of full tests is never in memory at once.
  const std::string readingsPath = ReadingsCsvPath(resultsPath);
  // Tells a test that could not be loaded from a file that could not be written: only a failed
  // load sets it, and the message below then prefers it to the writer's reason.
  std::string failed;
  const auto produce = [&](const rudu::OutputSink& sink) {
    std::string chunk = ar::CsvRecord({"test_id", "specimen_id", "time_s", "value"});
    for (const ar::TestHeader& h : tests) {
      std::string id;
      ar::ArchivedTest test;
      ar::Result r = LoadTestFromArchives(local, h.id, &id, &test);
      if (!r) {
        failed = r.error;
        return false;
      }
      // The same for every row of a test, so it is built once; the id repeats on each line to tie
      // a reading to its row in the results file.
      const std::string head = ar::CsvText(h.id) + "," + ar::CsvText(h.specimenId) + ",";
      for (const ar::Row& row : test.rows) {
        chunk += head;
        chunk += ar::CsvNumber(row.time);
        chunk += ',';
        chunk += ar::CsvNumber(row.value);
        chunk += "\r\n";
        // Handed on once it reaches 1,048,576 bytes, so the pending text stays bounded however
        // long the tests are. A false from the sink ends the work at once.
        if (chunk.size() >= (1 << 20)) {
          if (!sink(chunk)) return false;
          chunk.clear();
        }
      }
    }
    // Writes what is left below the limit; with no tests at all that is the heading line alone.
    return sink(chunk);
  };
  if (rudu::WriteOutputFile(readingsPath, produce, &reason) != 0) {
    *error = "Cannot write " + readingsPath + ": " + (failed.empty() ? reason : failed) + ".";
    return -1;
  }
  return 0;
}

int WriteBatchReportOfTests(ar::Archive* local, const std::vector<ar::TestHeader>& tests,
                            const std::string& batch, const std::string& path, std::string* error,
                            std::string* logoNote) {
  const ReportExtras extras = CurrentReportExtras();
  rp::BatchReport report;
  report.labName = extras.labName;
  report.logoPath = extras.logoPath;
  report.title = "Batch Report";
  report.footer = "Strandline RUDU " + extras.version + ", report made " + extras.madeAt;
  if (logoNote) logoNote->clear();
  std::string reason;
  // A logo that cannot be used costs only the logo: its path is cleared so that the report is made
  // without it, and the reason goes to logoNote if the caller gave one.
  if (!report.logoPath.empty() && rp::CheckReportLogo(report.logoPath, &reason) != 0) {
    if (logoNote)
      *logoNote = "The logo " + report.logoPath + " is left out of the report: " + reason + ".";
    report.logoPath.clear();
  }

  // Kept in step with tests: the loop over the specimens takes results[i] for tests[i], so neither
  // list may be sorted or filtered in between.
  std::vector<ar::TestResults> results;
  for (const ar::TestHeader& h : tests) results.push_back(ar::ResultsOfTest(h));
  const ar::BatchStatistics stats = ar::SummarizeResults(results);

  // What the batch is: the fields its tests share, and the span of their starts.
  const auto shared = [&](auto field) {
    // Materials "A", "A" give "A"; "A", "B" give "(several)", and so do "A" and an empty field.
    // All empty, or no tests, gives "-".
    std::string value = tests.empty() ? std::string() : field(tests.front());
    for (const ar::TestHeader& h : tests)
      if (field(h) != value) return std::string("(several)");
    return value.empty() ? std::string("-") : value;
  };
  std::string first, last;
  for (const ar::TestHeader& h : tests) {
    // Start times are compared as text, which finds the first and last as long as they share one
    // format that sorts by time.
    if (first.empty() || h.startedAt < first) first = h.startedAt;
    if (h.startedAt > last) last = h.startedAt;
  }
  report.about = {
      {"Batch", batch.empty() ? shared([](const ar::TestHeader& h) { return h.batch; }) : batch},
      {"Material", shared([](const ar::TestHeader& h) { return h.material; })},
      {"Customer", shared([](const ar::TestHeader& h) { return h.customer; })},
      {"Tests", std::to_string(tests.size())},
      {"First test", first.empty() ? "-" : first},
      {"Last test", last.empty() ? "-" : last},
  };
  report.statistics.headings = StatisticsHeadings();
  report.statistics.rows = StatisticsRows(stats);
  report.verdicts = VerdictCounts(stats);

  const std::string unit = shared([](const ar::TestHeader& h) { return h.unitLabel; });
  const auto valueHeading = [&](const char* what) {
    return unit == "-" || unit == "(several)" ? std::string(what)
                                              : std::string(what) + " (" + unit + ")";
  };
  // The stress unit in the heading when the tests share one, else beside each value.
  std::string stressUnit;
  // Only tests with a peak stress have a say. Two in MPa put "(MPa)" in the heading; one in MPa
  // and one in psi leave the heading bare, and each value carries its own unit.
  bool oneStressUnit = true;
  for (const ar::TestHeader& h : tests) {
    if (!h.peakStress) continue;
    if (stressUnit.empty()) stressUnit = h.stressUnit;
    oneStressUnit = oneStressUnit && h.stressUnit == stressUnit;
  }
  report.specimens.headings = {
      "Specimen",
      valueHeading("Peak"),
      valueHeading("Valley"),
      valueHeading("Final"),
      oneStressUnit && !stressUnit.empty() ? "Peak stress (" + stressUnit + ")" : "Peak stress",
      "Verdict"};
  report.unitLabel = unit == "-" || unit == "(several)" ? std::string() : unit;

  // A test at a time: only its thinned curve stays.
  for (std::size_t i = 0; i < tests.size(); i++) {
    const ar::TestHeader& h = tests[i];
    const ar::TestResults& r = results[i];
    // A test without a specimen id goes by its start time, in the table and on its curve alike, so
    // the two can be matched.
    const std::string name = h.specimenId.empty() ? h.startedAt : h.specimenId;
    std::string stress = Fixed(r.peakStress);
    // The unit is added to real numbers only, so a missing stress stays a plain "-".
    if (!oneStressUnit && std::isfinite(r.peakStress) && !r.stressLabel.empty())
      stress += " " + r.stressLabel;
    std::string verdict = VerdictWord(r.verdict);
    report.specimens.rows.push_back({name, Fixed(r.peak), Fixed(r.valley), Fixed(r.final), stress,
                                     verdict.empty() ? "-" : verdict});
    std::string id;
    ar::ArchivedTest test;
    ar::Result loaded = LoadTestFromArchives(local, h.id, &id, &test);
    // One test that cannot be loaded ends the whole report. The file is written only after this
    // loop, so no report lacking a curve is produced.
    if (!loaded) {
      *error = loaded.error;
      return -1;
    }
    std::vector<PlotRow> rows(test.rows.size());
    for (std::size_t k = 0; k < test.rows.size(); k++)
      rows[k] = {test.rows[k].time, test.rows[k].value};
    // Frees the loaded readings before thinning, so that just one full copy, in rows, is held;
    // rows itself goes at the end of each pass.
    test = {};
    report.curves.push_back({name, rp::ThinnedRows(rows.data(), rows.size(), kCurveSlices)});
  }
  return rp::WriteBatchReport(report, path, error);
}
