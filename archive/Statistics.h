// Statistics of a result over a set of tests (a batch, a selection): count, mean, sample
// standard deviation, coefficient of variation, minimum and maximum, taken in one pass.
//
// The pass is Welford's update on the values less the first one, so that a large common offset
// (a batch of 1,000,000.1, 1,000,000.2, ... ) loses nothing of the spread to rounding.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "archive/Archive.h"

namespace rudu::archive {

struct Summary {
  long long n = 0;
  // NaN where the value has no meaning: every one for n = 0, sd and cv for n = 1, cv for a
  // mean of 0.
  double mean;
  double sd;  // sample standard deviation (n - 1)
  double cv;  // sd / |mean| in per cent
  double min;
  double max;
};

class RunningStats {
 public:
  // Values that are not finite are not counted.
  void add(double value);
  Summary summary() const;
  long long count() const { return n_; }

 private:
  long long n_ = 0;
  double shift_ = 0;  // the first value: the others are taken relative to it
  double mean_ = 0;   // of value - shift_
  double m2_ = 0;     // sum of squared deviations from the mean
  double min_ = 0, max_ = 0;
};

Summary Summarize(const double* values, std::size_t count);

// What statistics take of a test: its results and verdict, nothing of its rows.
struct TestResults {
  std::string id;
  std::string unitLabel;    // of peak, valley and final
  std::string stressLabel;  // of peak stress ("" when the test has none)
  double peak = 0;
  double valley = 0;
  double final = 0;       // NaN when not kept (tests kept before it was)
  double peakStress = 0;  // NaN when the test had no sample area
  Verdict verdict = Verdict::None;
};

// The statistics of the tests of one unit (the results of tests in other units are not
// mixed with them).
struct UnitStatistics {
  std::string unitLabel;
  std::string stressLabel;  // "" when none of them has a peak stress
  long long tests = 0;
  Summary peak, valley, final, peakStress;
};

struct BatchStatistics {
  long long tests = 0;
  long long passed = 0, failed = 0, noVerdict = 0;
  std::vector<UnitStatistics> units;  // in the order their first test came
};

BatchStatistics SummarizeResults(const std::vector<TestResults>& tests);

// The results of a test as its header keeps them.
TestResults ResultsOfTest(const TestHeader& header);

}  // namespace rudu::archive
