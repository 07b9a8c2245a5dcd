/*
 * Reduces test headers to their results, and results to count, mean, spread and extremes. Listing
 * and summing are separate steps: one yields a vector of results, which a caller can hand to the
 * other. The summing keeps one group of running sums for each unit label and reads them out only
 * after the last test.
 */
#include "archive/Statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rudu::archive {

// For 10, 12, 14 the shift is 10 and x runs 0, 2, 4; mean_ goes 0, 1, 2 and m2_ goes 0, 2, 8, so
// summary() gives a mean of 12 and an sd of sqrt(8 / 2) = 2.
void RunningStats::add(double value) {
  if (!std::isfinite(value)) return;
  if (n_ == 0) {
    shift_ = value;
    min_ = max_ = value;
  } else {
    if (value < min_) min_ = value;
    if (value > max_) max_ = value;
  }
  n_++;
  const double x = value - shift_;
  const double delta = x - mean_;
  mean_ += delta / static_cast<double>(n_);
  // delta is taken from the old mean and the second factor from the new one, so mean_ must be
  // updated in between.
  m2_ += delta * (x - mean_);
}

Summary RunningStats::summary() const {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  Summary s{n_, nan, nan, nan, nan, nan};
  if (n_ == 0) return s;
  s.mean = shift_ + mean_;
  s.min = min_;
  s.max = max_;
  if (n_ < 2) return s;
  s.sd = std::sqrt(std::max(0.0, m2_) / static_cast<double>(n_ - 1));
  if (s.mean != 0) s.cv = 100.0 * s.sd / std::fabs(s.mean);
  return s;
}

Summary Summarize(const double* values, std::size_t count) {
  RunningStats stats;
  for (std::size_t i = 0; i < count; i++) stats.add(values[i]);
  return stats.summary();
}

BatchStatistics SummarizeResults(const std::vector<TestResults>& tests) {
  struct Running {
    UnitStatistics unit;
    RunningStats peak, valley, final, peakStress;
  };
  std::vector<Running> units;
  BatchStatistics out;
  for (const TestResults& t : tests) {
    out.tests++;
    if (t.verdict == Verdict::Pass)
      out.passed++;
    else if (t.verdict == Verdict::Fail)
      out.failed++;
    else
      out.noVerdict++;
    std::size_t u = 0;
    while (u < units.size() && units[u].unit.unitLabel != t.unitLabel) u++;
    // The braces follow the member order of UnitStatistics and Running. r is bound only after
    // this, since growing the vector can move its elements.
    if (u == units.size()) units.push_back({{t.unitLabel, {}, 0, {}, {}, {}, {}}, {}, {}, {}, {}});
    Running& r = units[u];
    r.unit.tests++;
    r.peak.add(t.peak);
    r.valley.add(t.valley);
    r.final.add(t.final);
    // Stresses in another unit than the group's first are not mixed in (n tells).
    if (std::isfinite(t.peakStress)) {
      if (r.peakStress.count() == 0) r.unit.stressLabel = t.stressLabel;
      if (t.stressLabel == r.unit.stressLabel) r.peakStress.add(t.peakStress);
    }
  }
  for (Running& r : units) {
    r.unit.peak = r.peak.summary();
    r.unit.valley = r.valley.summary();
    r.unit.final = r.final.summary();
    r.unit.peakStress = r.peakStress.summary();
    out.units.push_back(std::move(r.unit));
  }
  return out;
}

TestResults ResultsOfTest(const TestHeader& h) {
  TestResults r;
  r.id = h.id;
  r.unitLabel = h.unitLabel;
  r.peak = h.peak;
  r.valley = h.valley;
  r.final = h.finalReading.value_or(std::numeric_limits<double>::quiet_NaN());
  r.peakStress = h.peakStress.value_or(std::numeric_limits<double>::quiet_NaN());
  r.stressLabel = h.stressUnit;
  r.verdict = h.verdict;
  return r;
}

// out is empty after a failed listing. Tests still in the Recording state are skipped, so out may
// be shorter than the list.
Result Archive::results(const ListFilter& filter, std::vector<TestResults>& out) {
  out.clear();
  std::vector<TestHeader> tests;
  Result r = list(filter, tests);
  if (!r) return r;
  out.reserve(tests.size());
  for (const TestHeader& h : tests)
    if (h.state != TestState::Recording) out.push_back(ResultsOfTest(h));
  return {};
}

}  // namespace rudu::archive
