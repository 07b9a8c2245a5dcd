// A batch through the built program: archive stats (text and JSON) with known figures, the batch
// report read back by pdftotext, and the CSV files read back by Python's csv module as a
// spreadsheet would and compared with the archive, hostile text in the fields included.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "archive/SqliteArchive.h"
#include "tests/archive/ArchiveTestSupport.h"
#include "tests/support/ProgramRun.h"

namespace rudu::archive {
namespace {

namespace fs = std::filesystem;
using rudu::test::BinaryDir;
using rudu::test::ProgramRun;
using rudu::test::RunCommand;
using test::SpecimenTest;
using test::TempDir;

// The notes of one specimen: everything that breaks a careless CSV, JSON or report.
const std::string kHostileNotes =
    "say \"hi\", then\r\nnew line; <script>alert(1)</script> \x1b[2J " + std::string(10000, 'n');

// Fixture that fills a fresh archive in a temporary folder, then lets each test run the built
// program on it as a separate process. The tests judge the program by its exit status, its printed
// output and the files it writes, against the specimens remembered in kept_.
class BatchProgramTest : public ::testing::Test {
 protected:
  // Stores three finished tests of B12, one of C1 and one B12 test still recording. The archive
  // handle is local, so it is gone before a test body starts the program; a failed ASSERT here
  // keeps the body from running.
  void SetUp() override {
    OpenedArchive opened = OpenSqliteArchive((dir_.path() / kArchiveFileName).string());
    ASSERT_TRUE(opened.archive) << opened.error;
    // Batch B12: peaks 800, 812.5 and 700 Lbs over 0.5 sq in; the limit (peak stress >= 1500)
    // fails the third. One test of another batch is left out.
    const struct {
      const char* specimen;
      double peak, final;
      Verdict verdict;
      // Number of readings. The counts differ (120, 180, 90), so readings credited to the wrong
      // specimen show up in the CSV test.
      int rows;
    } specimens[] = {{"B12-001", 800, 10, Verdict::Pass, 120},
                     {"B12-002", 812.5, 12.5, Verdict::Pass, 180},
                     {"=B12-003", 700, -1.25, Verdict::Fail, 90}};
    // Start times rise by a minute in storing order (10:10:12, 10:11:12, 10:12:12). The CSV test
    // relies on that order when it compares result row i + 1 with kept_[i].
    int minute = 10;
    for (const auto& s : specimens) {
      ArchivedTest t = SpecimenTest(s.rows, s.specimen, "B12");
      t.header.startedAt = "2026-03-04 10:" + std::to_string(minute++) + ":12";
      t.header.peak = s.peak;
      t.header.finalReading = s.final;
      t.header.sampleArea = 0.5;
      // Load over area: 1600, 1625 and 1400, so only the third lies below the limit of 1500.
      t.header.peakStress = s.peak / 0.5;
      t.header.verdict = s.verdict;
      if (s.verdict == Verdict::Fail) t.header.notes = kHostileNotes;
      ASSERT_TRUE(opened.archive->store(t));
      kept_.push_back(t);
    }
    // Not added to kept_. Its peak of 5000 would pull the batch mean from about 770.8 up to about
    // 1828.1 if the batch filter let it through.
    ArchivedTest other = SpecimenTest(60, "C1-001", "C1");
    other.header.peak = 5000;
    ASSERT_TRUE(opened.archive->store(other));
    // A test of the batch still recording: no results yet, so none of the batch's outputs.
    TestHeader recording = SpecimenTest(0, "B12-009", "B12").header;
    // Entered with begin() and never stored as finished, so it has the batch's name but must not
    // be counted anywhere.
    recording.state = TestState::Recording;
    recording.rows = 0;
    ASSERT_TRUE(opened.archive->begin(recording));
  }

  // Runs one archive command with the home folder set to the fixture's. The arguments go into a
  // shell command as they are, so callers must quote the paths in them. Error output is joined to
  // the normal output, which lets tests search run.output for messages.
  ProgramRun Archive(const std::string& args) const {
    return RunCommand("STRANDLINE_HOME='" + dir_.path().string() + "' STRANDLINE_COM1='" +
                      (dir_.path() / "no-port").string() + "' '" + BinaryDir() +
                      "/strandline-rudu' archive " + args + " 2>&1");
  }
  std::string file(const char* name) const { return (dir_.path() / name).string(); }

  // The CSV file as Python's csv module reads it: a list of rows of cells.
  nlohmann::json ReadCsv(const std::string& path) const {
    const std::string script = file("read.py");
    // The stream is a temporary, closed at the end of this statement, so the script is complete on
    // disk before Python starts. newline='' makes Python leave the line ends inside quoted cells
    // alone, which the CR LF in the hostile notes needs.
    std::ofstream(script) << "import csv, json, sys\n"
                             "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                             "    print(json.dumps(list(csv.reader(f))))\n";
    const ProgramRun run = RunCommand("python3 '" + script + "' '" + path + "' 2>&1");
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // Unparsable output gives a discarded value instead of an exception, which callers catch with
    // is_array().
    EXPECT_EQ(0, run.status) << run.output;
    return nlohmann::json::parse(run.output, nullptr, false);
  }

  TempDir dir_;
  // The three finished B12 tests in the order stored: the expected content of the CSV files.
  std::vector<ArchivedTest> kept_;
};

TEST_F(BatchProgramTest, StatsGivesTheBatchsFiguresAsJsonAndText) {
  const ProgramRun run = Archive("stats --batch B12 --json 2>/dev/null");
  ASSERT_EQ(0, run.status) << run.output;
  const nlohmann::json s = nlohmann::json::parse(run.output, nullptr, false);
  ASSERT_FALSE(s.is_discarded()) << run.output;
  EXPECT_EQ("B12", s["batch"]);
  EXPECT_EQ(3, s["tests"]);
  EXPECT_EQ(2, s["passed"]);
  EXPECT_EQ(1, s["failed"]);
  EXPECT_EQ(0, s["no_verdict"]);
  // All three specimens are in Lbs, so their figures share one entry.
  ASSERT_EQ(1u, s["results"].size());
  const nlohmann::json& lbs = s["results"][0];
  EXPECT_EQ("Lbs", lbs["unit"]);
  EXPECT_EQ("Lbs/sq in", lbs["stress_unit"]);
  // Peaks 800, 812.5, 700: mean 770.8333..., sd sqrt(3802.083.../1)...
  const double mean = (800 + 812.5 + 700) / 3;
  // Sample standard deviation, dividing by n - 1 = 2: the squared deviations sum to about 7604.17,
  // giving about 61.66.
  const double sd = std::sqrt(
      (std::pow(800 - mean, 2) + std::pow(812.5 - mean, 2) + std::pow(700 - mean, 2)) / 2);
  EXPECT_EQ(3, lbs["peak"]["n"]);
  EXPECT_NEAR(mean, lbs["peak"]["mean"].get<double>(), 1e-9);
  EXPECT_NEAR(sd, lbs["peak"]["sd"].get<double>(), 1e-9);
  EXPECT_NEAR(100 * sd / mean, lbs["peak"]["cv_percent"].get<double>(), 1e-9);
  EXPECT_EQ(700, lbs["peak"]["min"]);
  EXPECT_EQ(812.5, lbs["peak"]["max"]);
  // Every area is 0.5, so each stress is twice its load, and mean and spread double with it.
  EXPECT_NEAR(2 * mean, lbs["peak_stress"]["mean"].get<double>(), 1e-9);
  EXPECT_NEAR(2 * sd, lbs["peak_stress"]["sd"].get<double>(), 1e-9);
  EXPECT_NEAR((10 + 12.5 - 1.25) / 3, lbs["final"]["mean"].get<double>(), 1e-12);

  const ProgramRun text = Archive("stats --batch B12");
  EXPECT_EQ(0, text.status) << text.output;
  EXPECT_NE(text.output.find("Batch B12: 3 tests: 2 passed, 1 failed."), std::string::npos)
      << text.output;
  // The spaces between columns may vary in number; the mean must show three decimals.
  EXPECT_TRUE(std::regex_search(text.output, std::regex("Peak \\(Lbs\\) +3 +770\\.833 +61\\.")))
      << text.output;

  // Every test, and none: one test has no spread, no test has no figures (null, not NaN).
  const nlohmann::json all = nlohmann::json::parse(Archive("stats --json 2>/dev/null").output);
  // The three finished B12 tests and C1-001; the one still recording is left out here too.
  EXPECT_EQ(4, all["tests"]);
  EXPECT_TRUE(all["batch"].is_null());
  const nlohmann::json none =
      nlohmann::json::parse(Archive("stats --batch NOPE --since 2030-01-01 --json").output);
  EXPECT_EQ(0, none["tests"]);
  EXPECT_EQ(0u, none["results"].size());
}

TEST_F(BatchProgramTest, TheBatchReportHoldsEverySpecimenWithItsVerdict) {
#ifndef RUDU_WITH_REPORTS
  GTEST_SKIP() << "this build has no report writer";
#endif
  const ProgramRun run = Archive("report --batch B12 '" + file("b12.pdf") + "'");
  ASSERT_EQ(0, run.status) << run.output;
  // -layout keeps a table row on one line of text. The dot in these patterns does not match a line
  // end, so a specimen and its verdict must stand in the same row.
  const std::string words = RunCommand("pdftotext -layout '" + file("b12.pdf") + "' - 2>&1").output;
  for (const char* line : {"B12-001 .* PASS", "B12-002 .* PASS", "=B12-003 .* FAIL",
                           "3 tests: 2 passed, 1 failed", "Peak \\(Lbs\\) +3 +770\\.833"})
    EXPECT_TRUE(std::regex_search(words, std::regex(line))) << line << "\n" << words;
  for (const char* absent : {"C1-001", "B12-009"})
    EXPECT_EQ(std::string::npos, words.find(absent)) << absent << "\n" << words;
}

TEST_F(BatchProgramTest, TheCsvReadBackByPythonMatchesTheArchive) {
  const ProgramRun run = Archive("export --csv --batch B12 '" + file("b12.csv") + "'");
  ASSERT_EQ(0, run.status) << run.output;
  const nlohmann::json results = ReadCsv(file("b12.csv"));
  ASSERT_TRUE(results.is_array());
  ASSERT_EQ(kept_.size() + 1, results.size());
  const auto headings = results[0].get<std::vector<std::string>>();
  // Finds a cell by its heading, so the test does not depend on the order of the columns.
  const auto column = [&](const char* name) {
    const auto at = std::find(headings.begin(), headings.end(), name);
    EXPECT_NE(at, headings.end()) << name;
    return static_cast<std::size_t>(at - headings.begin());
  };
  for (std::size_t i = 0; i < kept_.size(); i++) {
    SCOPED_TRACE(i);
    const TestHeader& h = kept_[i].header;
    const auto row = results[i + 1].get<std::vector<std::string>>();
    ASSERT_EQ(headings.size(), row.size());
    EXPECT_EQ(h.id, row[column("test_id")]);
    // A formula is shown as text: a single quote in front of it.
    EXPECT_EQ(h.specimenId[0] == '=' ? "'" + h.specimenId : h.specimenId,
              row[column("specimen_id")]);
    EXPECT_EQ(h.batch, row[column("batch")]);
    EXPECT_EQ(h.material, row[column("material")]);
    EXPECT_EQ(h.customer, row[column("customer")]);
    EXPECT_EQ(h.operatorName, row[column("operator")]);
    // Control characters are written escaped, everything else as kept.
    std::string notes = std::regex_replace(h.notes, std::regex("\x1b"), "\\x1b");
    EXPECT_EQ(notes, row[column("notes")]);
    // Compared exactly, without a tolerance: the text must carry enough digits to give back the
    // same double.
    EXPECT_EQ(h.peak, std::stod(row[column("peak")]));
    EXPECT_EQ(h.valley, std::stod(row[column("valley")]));
    EXPECT_EQ(*h.finalReading, std::stod(row[column("final")]));
    EXPECT_EQ(*h.peakStress, std::stod(row[column("peak_stress")]));
    EXPECT_EQ(h.stressUnit, row[column("stress_unit")]);
    EXPECT_EQ("peak stress", row[column("limit_on")]);
    EXPECT_EQ(*h.limitLower, std::stod(row[column("lower_limit")]));
    // With no upper limit the cell is empty, not 0.
    EXPECT_EQ("", row[column("upper_limit")]);
    EXPECT_EQ(VerdictName(h.verdict), row[column("verdict")]);
    EXPECT_EQ(std::to_string(kept_[i].rows.size()), row[column("readings")]);
  }

  const nlohmann::json readings = ReadCsv(file("b12-readings.csv"));
  ASSERT_TRUE(readings.is_array());
  EXPECT_EQ((std::vector<std::string>{"test_id", "specimen_id", "time_s", "value"}),
            readings[0].get<std::vector<std::string>>());
  // Row 0 is the heading. The index then runs on through all the tests, 120 + 180 + 90 = 390
  // readings, and must end at 391, so neither a missing nor an extra row passes.
  std::size_t at = 1;
  for (const ArchivedTest& t : kept_)
    for (const Row& r : t.rows) {
      ASSERT_LT(at, readings.size());
      const auto row = readings[at++].get<std::vector<std::string>>();
      ASSERT_EQ(4u, row.size());
      ASSERT_EQ(t.header.id, row[0]);
      ASSERT_EQ(r.time, std::stod(row[2]));  // every digit: the same double
      ASSERT_EQ(r.value, std::stod(row[3]));
    }
  EXPECT_EQ(readings.size(), at);

  // One test by its id.
  const ProgramRun one =
      Archive("export --csv " + kept_[0].header.id.substr(0, 8) + " '" + file("one.csv") + "'");
  ASSERT_EQ(0, one.status) << one.output;
  EXPECT_EQ(2u, ReadCsv(file("one.csv")).size());
  // The heading and the 120 readings of the first specimen, 121 rows.
  EXPECT_EQ(kept_[0].rows.size() + 1, ReadCsv(file("one-readings.csv")).size());
}

TEST_F(BatchProgramTest, BatchCommandsSayWhatIsWrongWithTheirStatus) {
  // Status 2 goes with arguments that are missing, malformed or unknown, such as month 13; status
  // 1 with a well-formed request that matches no test.
  const struct {
    const char* args;
    int status;
    const char* says;
  } cases[] = {
      {"stats --batch", 2, "--batch needs a batch"},
      {"stats --since 2026-13-01", 2, "--since takes a date"},
      {"stats --bogus", 2, "stats does not take"},
      {"report --batch B12", 2, "report --batch takes a batch and a PDF file"},
      {"report --batch NOPE x.pdf", 1, "No test in the archive is of batch \"NOPE\""},
      {"export --csv", 2, "export --csv takes a test id or --batch BATCH"},
      {"export --csv --batch NOPE x.csv", 1, "No test in the archive is of batch"},
      {"export --csv ffffffff x.csv", 1, "No test in the archive has the id"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = Archive(c.args);
    EXPECT_EQ(c.status, run.status) << c.args << "\n" << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << c.args << "\n" << run.output;
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "x.pdf"));
  EXPECT_FALSE(fs::exists(dir_.path() / "x.csv"));
}

}  // namespace
}  // namespace rudu::archive
