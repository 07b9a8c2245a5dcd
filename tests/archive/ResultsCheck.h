// The result columns an archive reads for statistics are those of the tests its listing selects:
// each archive's own query checked against the listing, filter by filter.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "archive/Archive.h"
#include "archive/Statistics.h"
#include "tests/archive/ArchiveTestSupport.h"

namespace rudu::archive::test {

inline std::vector<std::string> ResultsText(std::vector<TestResults> results) {
  std::vector<std::string> out;
  for (const TestResults& r : results) {
    const auto number = [](double v) {
      return std::isnan(v) ? std::string("none") : std::to_string(v);
    };
    out.push_back(r.id + " " + r.unitLabel + " " + r.stressLabel + " " + number(r.peak) + " " +
                  number(r.valley) + " " + number(r.final) + " " + number(r.peakStress) + " " +
                  std::to_string(static_cast<int>(r.verdict)));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Stores a few tests of batches B12, B1 and C1, one of none and one still recording, then
// compares archive.results with the listing's for each filter.
inline void ExpectResultsAsListed(Archive& archive) {
  ArchivedTest a = SpecimenTest(5, "B12-001", "B12", "03-04-2026");
  ArchivedTest b = SpecimenTest(5, "B12-002", "B12", "03-05-2026");
  b.header.verdict = Verdict::Fail;
  b.header.finalReading.reset();
  b.header.peakStress.reset();
  b.header.stressUnit.clear();
  ArchivedTest c = SpecimenTest(5, "C1-001", "C1", "03-06-2026");
  c.header.unitLabel = "kg";
  c.header.peak = -3.5;
  ArchivedTest d = SampleTest(5, "03-07-2026");
  ArchivedTest e = SpecimenTest(5, "B1-001", "B1", "03-08-2026");
  e.header.verdict = Verdict::None;
  for (const ArchivedTest* t : {&a, &b, &c, &d, &e}) ASSERT_TRUE(archive.store(*t));
  TestHeader recording = SpecimenTest(0, "B12-003", "B12", "03-09-2026").header;
  recording.state = TestState::Recording;
  recording.rows = 0;
  ASSERT_TRUE(archive.begin(recording));

  const struct {
    const char* name;
    std::string batch, since, until, text;
    std::size_t expected;
  } cases[] = {
      {"all", "", "", "", "", 5},
      {"batch B12 (not B1, not the one recording)", "B12", "", "", "", 2},
      {"batch B1", "B1", "", "", "", 1},
      {"no such batch", "NOPE", "", "", "", 0},
      {"since", "", "2026-03-05", "", "", 4},
      {"until", "", "", "2026-03-06", "", 2},
      {"text", "", "", "", "c1-0", 1},
      {"text and batch", "B12", "", "", "MKELLER", 2},
      {"batch and dates", "B12", "2026-03-05", "2026-03-09", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListFilter filter;
    filter.batch = c.batch;
    filter.since = c.since;
    filter.until = c.until;
    filter.text = c.text;
    std::vector<TestResults> own, listed;
    ASSERT_TRUE(archive.results(filter, own));
    ASSERT_TRUE(archive.Archive::results(filter, listed));
    EXPECT_EQ(c.expected, own.size());
    EXPECT_EQ(ResultsText(listed), ResultsText(own));
  }
}

}  // namespace rudu::archive::test
