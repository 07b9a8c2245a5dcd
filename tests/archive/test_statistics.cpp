// Batch statistics against known values, the classic hard cases among them (a large offset with
// a tiny spread, where the sum of squares loses everything), and the CSV writer read back by
// Python's csv module as a spreadsheet would, hostile text and all.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "archive/Csv.h"
#include "archive/SqliteArchive.h"
#include "archive/Statistics.h"
#include "tests/archive/ArchiveTestSupport.h"
#include "tests/archive/ResultsCheck.h"

namespace rudu::archive {
namespace {

// Checks three areas of the archive: the statistics of a batch, the results read back through an
// SQLite archive, and the CSV text. Tables of values go through Summarize and SummarizeResults and
// are compared with figures worked out by hand, where NaN in a table means that no value is
// expected. The CSV functions are first compared with exact strings. Then a file made with them is
// read by a separate Python process, so that test needs python3 on the path and a POSIX shell.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// n values: first, then pairs of (first - d, first + d): mean first, sd d * sqrt(n-1 / n-1).
std::vector<double> Alternating(double first, double low, double high, int pairs) {
  // With 500 pairs and a distance of 0.1 this gives 1001 values whose squared deviations sum to
  // 1000 * 0.01 = 10; divided by n - 1 = 1000 that is 0.01, so the sd is 0.1. low and high must
  // lie equally far from first, or first is no longer the mean.
  std::vector<double> values{first};
  for (int i = 0; i < pairs; i++) {
    values.push_back(low);
    values.push_back(high);
  }
  return values;
}

// NaN needs its own branch because a comparison with NaN is false, so EXPECT_NEAR would fail even
// when both sides are NaN. A tolerance of 0 demands equality.
void ExpectNear(double expected, double actual, double tolerance, const char* what) {
  if (std::isnan(expected))
    EXPECT_TRUE(std::isnan(actual)) << what << " is " << actual << ", expected none";
  else
    EXPECT_NEAR(expected, actual, tolerance) << what;
}

TEST(Statistics, KnownValues) {
  const struct Case {
    const char* name;
    std::vector<double> values;
    // Counts the finite values, not the length of the vector: 1, NaN, 3 and both infinities give n
    // = 2, mean 2 and sd sqrt(2).
    long long n;
    // sd divides by n - 1: the textbook row has mean 40 / 8 = 5 and squared deviations summing to
    // 32, hence sqrt(32 / 7). cv is a percentage of the mean's magnitude, so mean -4 with sd 2
    // gives 50, and a mean of 0 gives none.
    double mean, sd, cv, min, max;
    double tolerance;  // on mean and sd
  } cases[] = {
      {"none", {}, 0, kNaN, kNaN, kNaN, kNaN, kNaN, 0},
      {"one value has no spread", {5.5}, 1, 5.5, kNaN, kNaN, 5.5, 5.5, 0},
      {"all equal", {3.25, 3.25, 3.25, 3.25, 3.25}, 5, 3.25, 0, 0, 3.25, 3.25, 0},
      {"textbook",
       {2, 4, 4, 4, 5, 5, 7, 9},
       8,
       5,
       std::sqrt(32.0 / 7),
       100 * std::sqrt(32.0 / 7) / 5,
       2,
       9,
       1e-15},
      {"offset 1e7, spread 1",
       {10000001, 10000003, 10000002},
       3,
       10000002,
       1,
       1e-5,
       10000001,
       10000003,
       1e-9},
      {"offset 1e9, whole spread",
       {1e9 + 4, 1e9 + 7, 1e9 + 13, 1e9 + 16},
       4,
       1e9 + 10,
       std::sqrt(30.0),
       100 * std::sqrt(30.0) / (1e9 + 10),
       1e9 + 4,
       1e9 + 16,
       1e-9},
      // The two certified accuracy sets of 1001 values: sd 0.1 beside an offset of 1e6 and 1e7.
      {"offset 1e6, spread 0.1", Alternating(1000000.2, 1000000.1, 1000000.3, 500), 1001, 1000000.2,
       0.1, 1e-5, 1000000.1, 1000000.3, 1e-8},
      {"offset 1e7, spread 0.1", Alternating(10000000.2, 10000000.1, 10000000.3, 500), 1001,
       10000000.2, 0.1, 1e-6, 10000000.1, 10000000.3, 1e-7},
      {"negative mean: cv of its size", {-2, -4, -6}, 3, -4, 2, 50, -6, -2, 1e-15},
      {"mean 0: no cv", {-1, 1}, 2, 0, std::sqrt(2.0), kNaN, -1, 1, 1e-15},
      {"not finite: not counted",
       {1, kNaN, 3, kInf, -kInf},
       2,
       2,
       std::sqrt(2.0),
       100 * std::sqrt(2.0) / 2,
       1,
       3,
       1e-15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Summary s = Summarize(c.values.data(), c.values.size());
    EXPECT_EQ(c.n, s.n);
    // Neighbouring doubles near 1e9 lie about 1.2e-7 apart, so the 1e-9 tolerance in that row
    // really asks for the exact mean.
    ExpectNear(c.mean, s.mean, c.tolerance, "mean");
    ExpectNear(c.sd, s.sd, c.tolerance, "sd");
    // The tolerance is relative because the table rounds some cvs: 100 * 1 / 10000002 is entered
    // as 1e-5, about 2e-7 of its size off. The added 1e-12 leaves some room when the expected cv
    // is 0.
    ExpectNear(c.cv, s.cv, std::isnan(c.cv) ? 0 : std::fabs(c.cv) * 1e-6 + 1e-12, "cv");
    // min and max are values taken from the input, not computed, so they must match exactly.
    ExpectNear(c.min, s.min, 0, "min");
    ExpectNear(c.max, s.max, 0, "max");
  }
}

TEST(Statistics, ResultsOfABatchAreCountedByVerdictAndKeptApartByUnit) {
  std::vector<TestResults> tests = {
      {"a", "Lbs", "psi", 100, -1, 90, 400, Verdict::Pass},
      {"b", "Lbs", "psi", 110, -2, 95, 440, Verdict::Pass},
      {"c", "Lbs", "", 80, -3, 70, kNaN, Verdict::Fail},
      {"d", "kg", "", 50, 0, 40, kNaN, Verdict::None},
      {"e", "Lbs", "kPa", 120, -4, 99, 5000, Verdict::Pass},  // a stress in another unit
  };
  const BatchStatistics s = SummarizeResults(tests);
  EXPECT_EQ(5, s.tests);
  EXPECT_EQ(3, s.passed);
  EXPECT_EQ(1, s.failed);
  EXPECT_EQ(1, s.noVerdict);
  ASSERT_EQ(2u, s.units.size());
  const UnitStatistics& lbs = s.units[0];
  EXPECT_EQ("Lbs", lbs.unitLabel);
  // Tests a, b, c and e: a failed verdict does not keep a test out, nor does a stress in another
  // unit. The peak mean is (100 + 110 + 80 + 120) / 4 = 102.5.
  EXPECT_EQ(4, lbs.tests);
  EXPECT_EQ(4, lbs.peak.n);
  EXPECT_DOUBLE_EQ(102.5, lbs.peak.mean);
  EXPECT_DOUBLE_EQ(-4, lbs.valley.min);
  EXPECT_DOUBLE_EQ(99, lbs.final.max);
  EXPECT_EQ("psi", lbs.stressLabel);
  // Just the two psi stresses, 400 and 440: test c has none and the 5000 kPa of test e must not be
  // mixed in. The mean is 420 and the sd sqrt((400 + 400) / 1).
  EXPECT_EQ(2, lbs.peakStress.n);
  EXPECT_DOUBLE_EQ(420, lbs.peakStress.mean);
  EXPECT_NEAR(std::sqrt(800.0), lbs.peakStress.sd, 1e-12);
  EXPECT_EQ("kg", s.units[1].unitLabel);
  EXPECT_EQ(1, s.units[1].peak.n);
  EXPECT_TRUE(std::isnan(s.units[1].peak.sd));
  EXPECT_EQ(0, s.units[1].peakStress.n);
}

TEST(SqliteArchive, ReadsTheResultsOfTheTestsItsListingSelects) {
  // Declared before the archive, so it is destroyed after it.
  test::TempDir dir;
  OpenedArchive opened = OpenSqliteArchive((dir.path() / kArchiveFileName).string());
  ASSERT_TRUE(opened.archive) << opened.error;
  test::ExpectResultsAsListed(*opened.archive);
}

TEST(Csv, FieldsAndNumbers) {
  const struct {
    // A std::string rather than a char pointer, so that the case with an embedded NUL keeps its
    // full five characters.
    std::string text, field;
  } texts[] = {
      {"B12-004", "B12-004"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
      {"+1", "'+1"},
      {"-5", "'-5"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"esc\x1b[31m", "esc\\x1b[31m"},
      {std::string("nul\0z", 5), "nul\\x00z"},
      {"c1\xc2\x85", "c1\\u0085"},
      {"bad\xff", "bad\xef\xbf\xbd"},
      {"<script>alert(1)</script>", "<script>alert(1)</script>"},
  };
  // Commas, quotes and line breaks put the field in quotes, with inner quotes doubled. A leading
  // =, +, -, @ or tab gets an apostrophe, which goes inside the quotes. Control characters become
  // visible escapes and an invalid UTF-8 byte becomes U+FFFD.
  for (const auto& t : texts) EXPECT_EQ(t.field, CsvText(t.text)) << t.text;

  // A negative number keeps its bare minus, unlike the text "-5", so it stays a number. Negative
  // zero loses its sign, and NaN and infinity become an empty field.
  const struct {
    double value;
    const char* field;
  } numbers[] = {
      {12.5, "12.5"},  {-0.001, "-0.001"}, {0.1, "0.1"}, {-0.0, "0"},
      {1e20, "1e+20"}, {kNaN, ""},         {kInf, ""},   {123456789.125, "123456789.125"}};
  for (const auto& n : numbers) EXPECT_EQ(n.field, CsvNumber(n.value)) << n.value;
  // CsvRecord joins the fields as they come, without quoting them again, and ends the record with
  // CRLF.
  EXPECT_EQ("a,\"b,c\",3\r\n", CsvRecord({"a", CsvText("b,c"), CsvInteger(3)}));
}

// Writes the records with the writer and reads them back with Python's csv module.
TEST(Csv, PythonReadsBackEveryHostileTextAsWritten) {
  test::TempDir dir;
  const std::string long_text(10000, 'x');
  const std::vector<std::string> texts = {
      "plain",
      "a,b",
      "\"quoted\"",
      "line\nbreak",
      "cr\rlf\r\n",
      "<script>x</script>",
      "=1+1",
      "-3",
      "@cmd",
      "tab\tinside",
      long_text,
      "",
      "trailing space ",
      "é ü 中",
      "\xff\xfe broken",
      "esc\x1b",
  };
  std::string csv = CsvRecord({"text", "number"});
  for (std::size_t i = 0; i < texts.size(); i++)
    csv += CsvRecord({CsvText(texts[i]), CsvNumber(-1.5 * static_cast<double>(i))});
  const auto path = dir.path() / "hostile.csv";
  test::WriteBytes(path, csv);

  // newline='' lets the csv module see the line breaks inside quoted fields unchanged. json.dumps
  // escapes non-ASCII characters by default, so the encoding of Python's output does not matter.
  const std::string script =
      "import csv,json,sys\n"
      "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
      "    print(json.dumps(list(csv.reader(f))))\n";
  test::WriteBytes(dir.path() / "read.py", script);
  const std::string command =
      "python3 '" + (dir.path() / "read.py").string() + "' '" + path.string() + "'";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  std::string out;
  char buffer[65536];
  // Read to the end before pclose, so the child cannot block on a full pipe while it is being
  // waited for.
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    out.append(buffer, got);
  // Nonzero when Python is not found or the script fails; stopping here keeps the parser from
  // throwing on output that is not JSON.
  ASSERT_EQ(0, ::pclose(pipe)) << out;
  const nlohmann::json rows = nlohmann::json::parse(out);
  ASSERT_EQ(texts.size() + 1, rows.size());
  EXPECT_EQ((std::vector<std::string>{"text", "number"}), rows[0].get<std::vector<std::string>>());
  for (std::size_t i = 0; i < texts.size(); i++) {
    SCOPED_TRACE(i);
    const auto row = rows[i + 1].get<std::vector<std::string>>();
    ASSERT_EQ(2u, row.size());
    // As written, but a formula's mark, a stray byte's U+FFFD and a control character's escape.
    std::string expected = texts[i];
    if (expected == "=1+1" || expected == "-3" || expected == "@cmd") expected = "'" + expected;
    // Two invalid bytes, so two replacement characters.
    if (expected == "\xff\xfe broken") expected = "\xef\xbf\xbd\xef\xbf\xbd broken";
    if (expected == "esc\x1b") expected = "esc\\x1b";
    EXPECT_EQ(expected, row[0]);
    // Multiples of 1.5 are exact in binary, so equality is fair. For i = 0 the value is -0.0,
    // written as "0", and the two compare equal.
    EXPECT_EQ(-1.5 * static_cast<double>(i), std::stod(row[1]));
  }
}

}  // namespace
}  // namespace rudu::archive
