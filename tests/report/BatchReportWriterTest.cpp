// The batch report's PDF read back as a user would (pdftotext, pdfinfo): the statistics and every
// specimen's line, over as many pages as the specimens need, each line whole on one page and each
// page numbered; hostile text drawn as text.

#include "platform/BatchReport.h"
#include "platform/qt/report/BatchReportPdf.h"
#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <string>

namespace fs = std::filesystem;
using rudu::report::BatchReport;
using rudu::test::RunCommand;

namespace {

class BatchReportWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so the name has to be a writable array and not a
    // string literal.
    char name[] = "/tmp/rudu-batch-report-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override {
    // Setting RUDU_KEEP_REPORTS to anything, even an empty value, keeps the directory so that the
    // PDFs can be looked at after a run.
    if (!std::getenv("RUDU_KEEP_REPORTS")) fs::remove_all(dir_);
  }
  std::string write(const BatchReport& report) {
    std::string error;
    const std::string path = (dir_ / "batch.pdf").string();
    // EXPECT and not ASSERT, because a function that returns a value cannot use ASSERT. The path
    // comes back even after a failed write, and the caller's own checks then fail too.
    EXPECT_EQ(rudu::qt::report::WritePdfBatchReport(report, path, &error), 0) << error;
    return path;
  }
  static std::string text(const std::string& pdf) {
    return RunCommand("pdftotext -layout '" + pdf + "' - 2>&1").output;
  }
  static int pages(const std::string& pdf) {
    std::smatch m;
    // The output needs a named string: the match keeps iterators into it, which a temporary would
    // leave dangling. Output without a page count gives -1, which no real document has.
    const std::string info = RunCommand("pdfinfo '" + pdf + "' 2>&1").output;
    return std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)")) ? std::stoi(m[1]) : -1;
  }
  fs::path dir_;
};

// A batch of n specimens "B7-001" ..., every third failing.
BatchReport Batch(int n) {
  BatchReport r;
  r.title = "Batch Report";
  r.labName = "Northfield Materials Lab";
  r.about = {{"Batch", "B7"}, {"Material", "PA6 GF30"}, {"Tests", std::to_string(n)}};
  r.statistics.headings = {"Result", "n", "Mean", "SD", "CV %", "Min", "Max"};
  r.statistics.rows = {
      {"Peak (Lbs)", std::to_string(n), "101.000", "2.000", "1.98", "99.000", "103.000"}};
  // Integer division agrees with the verdict of each row below: for n = 40 it gives 13 failed and
  // 27 passed, and i % 3 == 0 holds for 13 of the numbers 1 to 40.
  r.verdicts = "Passed " + std::to_string(n - n / 3) + ", failed " + std::to_string(n / 3);
  r.specimens.headings = {"Specimen", "Peak", "Valley", "Final", "Verdict"};
  r.unitLabel = "Lbs";
  for (int i = 1; i <= n; i++) {
    char id[16];
    std::snprintf(id, sizeof id, "B7-%03d", i);
    r.specimens.rows.push_back({id, "101.000", "-1.000", "99.000", i % 3 == 0 ? "FAIL" : "PASS"});
    rudu::report::Curve curve{id, {}};
    // Each curve has 200 points from 0 to 19.9 s. Adding i lifts every specimen's sine by one
    // unit, so no two curves coincide.
    for (int k = 0; k < 200; k++) curve.rows.push_back({k * 0.1, 100.0 * std::sin(k * 0.03) + i});
    r.curves.push_back(std::move(curve));
  }
  r.footer = "Strandline RUDU 2.0.0, report made 2026-12-18 06:00:00";
  return r;
}

TEST_F(BatchReportWriterTest, EverySpecimenIsOnAWholeLineOfANumberedPage) {
  // 3 specimens have to fit one page and 150 need at least three. For 40 no count is fixed; only
  // the page labels have to agree with the count pdfinfo gives.
  for (const int n : {3, 40, 150}) {
    SCOPED_TRACE(n);
    const std::string pdf = write(Batch(n));
    const std::string words = text(pdf);
    for (const char* expected : {"Batch Report", "Northfield Materials Lab", "Statistics",
                                 "Peak (Lbs)", "Specimens", "Time (s)", "Value (Lbs)"})
      EXPECT_NE(words.find(expected), std::string::npos) << expected << "\n" << words;
    // Each specimen once, with its verdict on the same line: no line is split between pages.
    for (int i = 1; i <= n; i++) {
      char line[64];
      // The layout mode of pdftotext pads columns with a varying number of spaces, hence " +"
      // between the cells. For i = 3 the pattern asks for B7-003, the three readings and FAIL with
      // nothing but spaces between them, so a row broken over two lines does not match.
      std::snprintf(line, sizeof line, "B7-%03d +101\\.000 +-1\\.000 +99\\.000 +%s", i,
                    i % 3 == 0 ? "FAIL" : "PASS");
      const std::regex pattern(line);
      const auto found = std::distance(std::sregex_iterator(words.begin(), words.end(), pattern),
                                       std::sregex_iterator());
      EXPECT_EQ(1, found) << line;
    }
    const int count = pages(pdf);
    if (n == 3) {
      EXPECT_EQ(1, count);
    } else if (n == 150) {
      EXPECT_GE(count, 3);
    }
    for (int p = 1; p <= count; p++)
      EXPECT_NE(words.find("Page " + std::to_string(p) + " of " + std::to_string(count)),
                std::string::npos)
          << p;
  }
}

TEST_F(BatchReportWriterTest, HostileTextIsDrawnAsTextAndBreaksNothing) {
  BatchReport r = Batch(3);
  // In turn: a word with no place to break, markup, control characters, bytes that are not valid
  // UTF-8, and quotes with a leading formula sign.
  const std::string hostile[] = {std::string(10000, 'W'), "<script>alert(1)</script>",
                                 "esc\x1b[2J bell\a", "bad \xff\xfe utf-8", "\"q\",=1+1"};
  for (const std::string& h : hostile) {
    // Each text goes through the three places that draw caller text: the facts at the top, the
    // specimen table and the curve names. The lab name below takes the 10000-letter word as well.
    r.about.push_back({"Notes", h});
    r.specimens.rows.push_back({h, h, "", "", "PASS"});
    r.curves.push_back({h, {{0, 1}, {1, 2}}});
  }
  r.labName = hostile[0];
  const std::string pdf = write(r);
  EXPECT_EQ(1, pages(pdf));
  const std::string words = text(pdf);
  EXPECT_NE(words.find("<script>alert(1)</script>"), std::string::npos) << words;
  // The last ordinary specimen still being readable shows that the hostile rows after it did not
  // push out or garble the batch's own rows.
  EXPECT_NE(words.find("B7-003"), std::string::npos) << words;
}

TEST_F(BatchReportWriterTest, AnEmptyBatchStillMakesAPage) {
  // A default report has no title, rows or curves, yet the words "Batch Report" are expected, so
  // they have to come from the writer itself.
  const std::string pdf = write(BatchReport{});
  EXPECT_EQ(1, pages(pdf));
  EXPECT_NE(text(pdf).find("Batch Report"), std::string::npos);
}

}  // namespace
