// Export files written from the archive and read into it.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "archive/ExportFile.h"
#include "tests/archive/ArchiveTestSupport.h"
#include "tests/support/SpecialFiles.h"

namespace rudu::archive {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::SampleTest;
using test::TempDir;
using test::WriteBytes;

TEST(ExportFile, WritesTheHeaderTotalsAndRowsAsTheProgramDoes) {
  ArchivedTest t = SampleTest(600);
  const std::string text = RenderExport(t.header, t.rows, "/data/ExportFiles/a.txt");
  EXPECT_EQ(text.rfind("File\t/data/ExportFiles/a.txt\nStrandline RUDU Version\t200 b\n", 0), 0u);
  EXPECT_NE(text.find("\nPeak Lbs\t159.750000\nValley Lbs\t0.000000\nData Points\t600\n"
                      "Total Test Time\t10.000001\tSec.\nStartMethod: \tManual\n"),
            std::string::npos);
  EXPECT_NE(text.find("Time(Sec)\tLoad (Lbs)\n\n0.000000\t10.000000\n0.016667\t10.250000\n"),
            std::string::npos);

  // Streamed in blocks, the same text; a block not taken stops the stream.
  const ArchivedTest big = SampleTest(20000);
  std::string streamed;
  int blocks = 0;
  EXPECT_TRUE(StreamExport(big.header, big.rows, "/x.txt", [&](std::string_view block) {
    streamed += block;
    return ++blocks > 0;
  }));
  EXPECT_GT(blocks, 2);
  EXPECT_EQ(streamed, RenderExport(big.header, big.rows, "/x.txt"));
  blocks = 0;
  EXPECT_FALSE(
      StreamExport(big.header, big.rows, "/x.txt", [&](std::string_view) { return ++blocks < 2; }));
  EXPECT_EQ(blocks, 2);
}

// The writer's numbers are printf's in the C locale, byte for byte: a table of values whose
// six-decimal text is easy to get wrong (ties at the seventh decimal, which round to even, negative
// zero and negatives that round to it, the bounds of the fast path, the largest and smallest
// doubles), then a sweep of many values of the same shapes.
TEST(ExportFile, NumbersAreWrittenAsPrintfWritesThem) {
  const double tricky[] = {0.0,        -0.0,           0.0078125,         -0.0078125,
                           0.0234375,  2.5e-7,         -2.5e-7,           0.0000005,
                           -0.0000005, 0.0000015,      1.0000005,         999999.9999995,
                           -9.9999995, 2.675,          0.1 + 0.2,         1.0 / 3,
                           -2.0 / 3,   1099511.627775, 1099511.627776,    1099511.6277765,
                           -123456.25, 1e15 + 0.3,     123456789.1234565, 1e20,
                           1e300,      -DBL_MAX,       DBL_MIN,           5e-324,
                           HUGE_VAL,   -HUGE_VAL,      std::nan(""),      -std::nan("")};
  std::vector<double> values(std::begin(tricky), std::end(tricky));
  std::mt19937_64 random(46);
  for (int i = 0; i < 200000; i++) {
    double v = 0;
    switch (i % 4) {
      case 0:  // a binary fraction: many are ties at the seventh decimal
        v = std::ldexp(static_cast<double>(random() >> 20), -static_cast<int>(random() % 60));
        break;
      case 1:  // halfway between two six-decimal values, as near as a double gets
        v = static_cast<double>(random() % 2000000000000) / 1e6 + 5e-7;
        break;
      case 2:  // seven decimals
        v = static_cast<double>(random() % 20000000000) / 1e7;
        break;
      default: {  // any finite double
        const std::uint64_t bits = random();
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v)) v = 0;
      }
    }
    values.push_back(i % 2 ? -v : v);
  }
  ArchivedTest t = SampleTest(0);
  std::string expected;
  for (double v : values) {
    t.rows.push_back({v, -v});
    char line[800];
    std::snprintf(line, sizeof line, "%lf\t%lf\n", v, -v);
    expected += line;
  }
  t.header.rows = static_cast<long long>(t.rows.size());
  const std::string text = RenderExport(t.header, t.rows, "/x.txt");
  ASSERT_GE(text.size(), expected.size());
  const std::string written = text.substr(text.size() - expected.size());
  if (written != expected) {
    std::size_t at = 0;
    while (written[at] == expected[at]) at++;
    const std::size_t line = expected.rfind('\n', at) + 1;
    ADD_FAILURE() << "first difference in the row written\n"
                  << written.substr(line, written.find('\n', line) - line)
                  << "\nwhere printf writes\n"
                  << expected.substr(line, expected.find('\n', line) - line);
  }
  // The header's fewer decimals too.
  for (double v : tricky)
    for (int decimals : {2, 5}) {
      char line[400];
      std::snprintf(line, sizeof line, "%.*f", decimals, v);
      EXPECT_EQ(FixedText(v, decimals), line) << decimals << " decimals of " << v;
    }
}

// The rows read back as they were written, down to the last bit of the text.
TEST(ExportFile, TrickyValuesReadBackAsWritten) {
  ArchivedTest t = SampleTest(0);
  const double values[] = {0.0,  -0.0,   0.0000005, -0.0000005, 0.0000015,         1e20,
                           -1e7, 2.5e-7, 1e300,     1.0 / 3,    123456789.1234565, -2.0 / 3};
  for (double v : values) t.rows.push_back({static_cast<double>(t.rows.size()) * t.header.step, v});
  t.header.rows = static_cast<long long>(t.rows.size());
  const std::string text = RenderExport(t.header, t.rows, "/x.txt");
  TempDir dir;
  const fs::path path = dir.path() / "odd.txt";
  WriteBytes(path, text);
  ArchivedTest read;
  const Result r = ReadExportFile(path.string(), read);
  ASSERT_TRUE(r) << r.error;
  EXPECT_EQ(RenderExport(read.header, read.rows, "/x.txt"), text);
}

TEST(ExportFile, ReadsAnExportFileBackExactly) {
  TempDir dir;
  // The file keeps no stop time: an imported test stopped its duration after its start.
  const struct {
    int rows;
    const char* stopped;
  } cases[] = {
      {0, "2026-03-04 10:11:12"}, {1, "2026-03-04 10:11:12"}, {600, "2026-03-04 10:11:22"}};
  for (const auto& [rows, stopped] : cases) {
    SCOPED_TRACE(rows);
    ArchivedTest t = SampleTest(rows);
    const fs::path path = dir.path() / "in.txt";
    ASSERT_TRUE(test::WriteExport(path, t));

    ArchivedTest read;
    const Result r = ReadExportFile(path.string(), read);
    ASSERT_TRUE(r) << r.error;
    EXPECT_EQ(read.header.state, TestState::Imported);
    EXPECT_EQ(read.header.id.size(), 32u);
    EXPECT_NE(read.header.id, t.header.id);
    EXPECT_EQ(read.header.unitName, "RUDU1");
    EXPECT_EQ(read.header.unitSerial, 100200);
    EXPECT_EQ(read.header.firmware, 7.03);
    EXPECT_EQ(read.header.sensorSerial, "LC001234");
    EXPECT_EQ(read.header.unitLabel, "Lbs");
    EXPECT_EQ(read.header.sampleRate, 60);
    EXPECT_EQ(read.header.startedAt, "2026-03-04 10:11:12");
    EXPECT_EQ(read.header.stoppedAt, stopped);
    EXPECT_EQ(read.header.step, t.header.step);
    EXPECT_EQ(read.rows.size(), static_cast<std::size_t>(rows));
    EXPECT_EQ(RenderExport(read.header, read.rows, path.string()), ReadBytes(path));
  }
}

// What is not a regular file is refused at once and as what it is, never as "far too large",
// which is said of a file larger than any export; a /proc file, whose size reads 0, is read and
// refused for its content.
TEST(ExportFile, ReadingRefusesWhatIsNotARegularFileAsWhatItIs) {
  TempDir dir;
  for (const auto& special : rudu::test::SpecialFiles()) {
    SCOPED_TRACE(special.kind);
    const fs::path path = dir.path() / "special.txt";
    special.make(path);
    ArchivedTest read;
    Result r;
    EXPECT_TRUE(
        rudu::test::ReturnsWithoutWaiting([&] { r = ReadExportFile(path.string(), read); }, path));
    EXPECT_FALSE(r);
    EXPECT_EQ(r.error, path.string() + " is not a test export file of Strandline RUDU: " +
                           special.reason + ".");
    fs::remove(path);
  }
  // A file of more lines than any export, though not larger than one: refused at the first line
  // too many, without a place kept for each of them.
  const fs::path blank = dir.path() / "blank.txt";
  WriteBytes(blank, "File\t/x.txt\n" + std::string(1000000, '\n'));
  ArchivedTest lines;
  EXPECT_EQ(ReadExportFile(blank.string(), lines).error,
            blank.string() +
                " is not a test export file of Strandline RUDU: line 110200: it has more lines "
                "than any export.");
  // A file larger than any the program writes (sparse here: nothing of it is read).
  const fs::path huge = dir.path() / "huge.txt";
  WriteBytes(huge, "File\t/x.txt\n");
  fs::resize_file(huge, std::uintmax_t{1} << 30);
  ArchivedTest read;
  EXPECT_EQ(ReadExportFile(huge.string(), read).error,
            huge.string() + " is not a test export file of Strandline RUDU: it is far too large.");
  const Result r = ReadExportFile("/proc/self/status", read);
  EXPECT_EQ(r.error,
            "/proc/self/status is not a test export file of Strandline RUDU: line 1 is "
            "not \"File<TAB>path\".");
}

TEST(ExportFile, TheLocalTimeAfterAStartCarriesIntoTheNextDay) {
  const struct {
    const char* start;
    double seconds;
    const char* after;
  } cases[] = {
      {"2026-03-04 10:11:12", 10.4, "2026-03-04 10:11:22"},
      {"2026-12-31 23:59:55", 10.0, "2027-01-01 00:00:05"},
      {"2026-03-04 10:11:12", -1.0, "2026-03-04 10:11:12"},
      {"2026-03-04 10:11:12", std::nan(""), "2026-03-04 10:11:12"},
      {"not a time", 5.0, "not a time"},
      {"", 5.0, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LocalTimeAfter(c.start, c.seconds), c.after) << c.start << " + " << c.seconds;
}

TEST(ExportFile, RefusesWhatIsNotAnExportFileWithTheReason) {
  TempDir dir;
  ArchivedTest t = SampleTest(3);
  const std::string good = RenderExport(t.header, t.rows, "/x/a.txt");
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  struct Case {
    const char* name;
    std::string bytes;
    const char* why;
  };
  std::string crlf;
  for (char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const Case cases[] = {
      {"empty", "", "line end"},
      {"other text", "hello\nworld\n", "line 1"},
      {"no final line end", good.substr(0, good.size() - 1), "line end"},
      {"a row missing", good.substr(0, good.rfind('\n', good.size() - 2) + 1), "holds 2 rows"},
      {"garbled row", replace("0.016667\t10.250000", "0.016667\tten"), "time<TAB>value"},
      {"row written otherwise", replace("0.016667\t10.250000", "0.016667\t10.25"),
       "not written the way"},
      {"row with a plus", replace("0.016667\t10.250000", "+0.016667\t10.250000"), "time<TAB>value"},
      {"no totals", replace("Data Points\t3", "Points\t3"), "Data Points"},
      {"changed header line", replace("Sensor Calibration\t2 Pt", "Sensor Calibration: 2 Pt"),
       "line 14"},
      {"total time not a number", replace("Total Test Time\t0.050000", "Total Test Time\tsoon"),
       "total test time"},
      {"header line of another kind", replace("Sensor Calibration\t2 Pt", "Operator\tJo"),
       "line 14"},
      {"relay blocks missing", replace("RELAY 2\n", ""), "RELAY 2"},
      {"windows line ends", crlf, "line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.path() / "bad.txt";
    WriteBytes(path, c.bytes);
    ArchivedTest read;
    const Result r = ReadExportFile(path.string(), read);
    EXPECT_FALSE(r);
    EXPECT_NE(r.error.find(c.why), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("bad.txt"), std::string::npos) << r.error;
  }
}

}  // namespace
}  // namespace rudu::archive
