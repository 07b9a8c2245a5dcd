// The calibration routines: the lines they compute, the cases they refuse and the extremes of
// 32-bit counts.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "calibration/VXCalibration100b.h"

namespace {

// Both outputs are preset to this value before a call that may be refused. The number is only
// stored and copied, never computed, so an exact EXPECT_EQ can tell an unwritten output from a
// written one.
constexpr double kUntouched = -777.0;

TEST(TwoPointMassCal, LineThroughBothPoints) {
  double slope = kUntouched, intercept = kUntouched;
  // Mass 0 is at 1000 counts and mass 100 at 501000, so the slope is 100 / 500000 = 0.0002 and the
  // intercept is 0 - 0.0002 * 1000 = -0.2.
  ASSERT_EQ(TwoPointMassCal(0, 100, 1000, 501000, &slope, &intercept), 0);
  EXPECT_DOUBLE_EQ(slope, 0.0002);
  EXPECT_DOUBLE_EQ(intercept, -0.2);
}

TEST(TwoPointMassCal, EqualCountsAreRefusedWithOutputsUnchanged) {
  double slope = kUntouched, intercept = kUntouched;
  EXPECT_EQ(TwoPointMassCal(0, 100, 1234, 1234, &slope, &intercept), -1);
  EXPECT_EQ(slope, kUntouched);
  EXPECT_EQ(intercept, kUntouched);
}

TEST(TwoPointMassCal, CountsAtTheExtremesDoNotOverflow) {
  double slope = 0, intercept = 0;
  // INT_MAX - INT_MIN overflows 32 bits; the difference is 2^32 - 1.
  ASSERT_EQ(TwoPointMassCal(-1000, 1000, INT_MIN, INT_MAX, &slope, &intercept), 0);
  EXPECT_DOUBLE_EQ(slope, 2000.0 / 4294967295.0);
  EXPECT_GT(slope, 0);
  // The line is evaluated at both end counts instead of pinning the intercept, which is a tiny
  // remainder here: -1000 + slope * 2^31 is about 2.3e-7. The absolute tolerance leaves room for
  // rounding in products near 1000.
  EXPECT_NEAR(slope * INT_MAX + intercept, 1000, 1e-6);
  EXPECT_NEAR(slope * INT_MIN + intercept, -1000, 1e-6);
}

TEST(SixPointMassCal, DescendingMassesAreOrderedWithTheirCounts) {
  // Both arrays are input and output: the routine sorts them in place by rising mass, and each
  // count must move with its mass. Mass 500 starts at index 0 with 501000 counts and must end at
  // index 5 with the same count.
  double masses[6] = {500, 400, 300, 200, 100, 0};
  int counts[6] = {501000, 401000, 301000, 201000, 101000, 1000};
  double slopes[5], intercepts[5];
  ASSERT_EQ(SixPointMassCal(masses, counts, slopes, intercepts), 0);
  for (int p = 0; p < 6; p++) {
    EXPECT_EQ(masses[p], 100.0 * p);
    EXPECT_EQ(counts[p], 1000 + 100000 * p);
  }
  // Six points give five segments, each between neighbours in the sorted order. Here all lie on
  // one line: 100 / 100000 = 0.001, and 0 - 0.001 * 1000 = -1.
  for (int k = 0; k < 5; k++) {
    EXPECT_DOUBLE_EQ(slopes[k], 0.001);
    EXPECT_NEAR(intercepts[k], -1.0, 1e-9);
  }
}

TEST(SixPointMassCal, EqualNeighbouringCountsGiveOneFlatSegment) {
  double masses[6] = {0, 100, 200, 300, 400, 500};
  int counts[6] = {0, 1000, 2000, 2000, 5000, 6000};
  double slopes[5], intercepts[5];
  ASSERT_EQ(SixPointMassCal(masses, counts, slopes, intercepts), 0);
  // Two equal counts make TwoPointMassCal return -1, but here the call succeeds and only the
  // segment from 200 to 300 turns flat. It reads the mass of its lower point, 200, and its
  // neighbours keep their own lines.
  EXPECT_EQ(slopes[2], 0.0);
  EXPECT_EQ(intercepts[2], 200.0);
  EXPECT_DOUBLE_EQ(slopes[0], 0.1);
  EXPECT_DOUBLE_EQ(slopes[1], 0.1);
  EXPECT_DOUBLE_EQ(slopes[3], 100.0 / 3000.0);
  // The segment starts at mass 300 and 2000 counts, so its intercept is 300 - 2000 / 30, about
  // 233.33.
  EXPECT_DOUBLE_EQ(intercepts[3], 300 - (100.0 / 3000.0) * 2000);
  EXPECT_DOUBLE_EQ(slopes[4], 0.1);
}

TEST(SixPointMassCal, EqualMassesKeepTheirOrderAndExtremeCountsDoNotOverflow) {
  // The two masses of 10 carry counts 7 and 8 to show that the sort is stable: mass 0 must move
  // ahead of both without swapping them.
  double masses[6] = {10, 0, 10, 20, 30, 40};
  int counts[6] = {7, INT_MIN, 8, 9, 10, INT_MAX};
  double slopes[5], intercepts[5];
  ASSERT_EQ(SixPointMassCal(masses, counts, slopes, intercepts), 0);
  const double orderedMasses[6] = {0, 10, 10, 20, 30, 40};
  const int orderedCounts[6] = {INT_MIN, 7, 8, 9, 10, INT_MAX};
  for (int p = 0; p < 6; p++) {
    EXPECT_EQ(masses[p], orderedMasses[p]) << p;
    EXPECT_EQ(counts[p], orderedCounts[p]) << p;
  }
  EXPECT_GT(slopes[0], 0);  // 10 / (7 - INT_MIN), not a wrapped negative difference
  EXPECT_DOUBLE_EQ(slopes[0], 10.0 / (7.0 + 2147483648.0));
  EXPECT_GT(slopes[4], 0);
  EXPECT_DOUBLE_EQ(slopes[4], 10.0 / (2147483647.0 - 10.0));
}

// The rows below fill these fields by position, so a change of field order must be made in the
// table too.
struct OnePointCase {
  const char* name;
  double fullScale, sensor, mass;
  int zero;
  int result;
  long long span;  // expected span when the result is 0
};
// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in place
// of the bytes of the struct.
void PrintTo(const OnePointCase& c, std::ostream* os) {
  *os << c.name;
}

class OnePointMVVCalTable : public ::testing::TestWithParam<OnePointCase> {};

TEST_P(OnePointMVVCalTable, SpanAndLine) {
  const OnePointCase& c = GetParam();
  double slope = kUntouched, intercept = kUntouched;
  ASSERT_EQ(OnePointMVVCal(c.fullScale, c.sensor, c.mass, c.zero, &slope, &intercept), c.result);
  // A refused row has no line to check, and its span of 0 must not reach the division below.
  if (c.result != 0) {
    EXPECT_EQ(slope, kUntouched);
    EXPECT_EQ(intercept, kUntouched);
    return;
  }
  // Converting the span first makes span + zero a double sum. In SumPastIntMax it is 1677721400 +
  // 2147483647 = 3825205047, which an int could not hold.
  const double span = static_cast<double>(c.span);
  EXPECT_DOUBLE_EQ(slope, c.mass / span);
  EXPECT_DOUBLE_EQ(intercept, c.mass - slope * (span + c.zero));
}

// The expected spans are sensor / fullScale * 8388607 with the fraction dropped: 2 / 3 gives
// 5592404.67, so 5592404, and 3.0e-7 / 3 gives 0.84, so 0 and a refusal. Row names become test
// names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, OnePointMVVCalTable,
    ::testing::Values(OnePointCase{"TwoThirdsOfFullScale", 3.0, 2.0, 1000, 1000, 0, 5592404},
                      OnePointCase{"NegativeOutputTruncatesTowardZero", 3.0, -2.0, 1000, 0, 0,
                                   -5592404},
                      OnePointCase{"SpanBelowOneCount", 3.0, 3.0e-7, 1000, 0, -1, 0},
                      OnePointCase{"ZeroFullScale", 0.0, 2.0, 1000, 0, -1, 0},
                      OnePointCase{"ZeroOverZero", 0.0, 0.0, 1000, 0, -1, 0},
                      OnePointCase{"NotANumber", 3.0, std::nan(""), 1000, 0, -1, 0},
                      OnePointCase{"InfiniteOutput", 3.0, INFINITY, 1000, 0, -1, 0},
                      // 256 times full scale: 2^31 - 256 counts still fit; 257 times do not.
                      OnePointCase{"LargestSpanThatFits", 1.0, 256.0, 1000, 0, 0, 2147483392LL},
                      OnePointCase{"SpanPastThirtyTwoBits", 1.0, 257.0, 1000, 0, -1, 0},
                      OnePointCase{"NegativeSpanPastThirtyTwoBits", 1.0, -257.0, 1000, 0, -1, 0},
                      // span + zeroCounts passes INT_MAX: formed in 64 bits.
                      OnePointCase{"SumPastIntMax", 1.0, 200.0, 1000, INT_MAX, 0, 1677721400LL}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OnePointMVVCal, TheSpecExampleInterceptIsAboutMinusPointOneSevenEightEight) {
  double slope = 0, intercept = 0;
  ASSERT_EQ(OnePointMVVCal(3.0, 2.0, 1000, 1000, &slope, &intercept), 0);
  // The slope is 1000 / 5592404, and the line passes through mass 1000 at 5592404 + 1000 counts,
  // which leaves -1000 * slope, about -0.17881.
  EXPECT_NEAR(intercept, -0.1788, 1e-4);
  EXPECT_NEAR(slope * 1000 + intercept, 0.0, 1e-9);  // the zero reading reads 0
}

TEST(TwoPointShuntCal, LineThroughZeroAndTheShuntReading) {
  double slope = 0, intercept = 0;
  // The shunt reading comes before the zero reading in the arguments. Swapping them would turn the
  // count difference of 299000 negative.
  ASSERT_EQ(TwoPointShuntCal(500, 300000, 1000, &slope, &intercept), 0);
  EXPECT_DOUBLE_EQ(slope, 500.0 / 299000.0);
  EXPECT_DOUBLE_EQ(intercept, -slope * 1000);
}

TEST(TwoPointShuntCal, EqualCountsAreRefusedWithOutputsUnchanged) {
  double slope = kUntouched, intercept = kUntouched;
  EXPECT_EQ(TwoPointShuntCal(500, 1000, 1000, &slope, &intercept), -1);
  EXPECT_EQ(slope, kUntouched);
  EXPECT_EQ(intercept, kUntouched);
}

TEST(TwoPointShuntCal, ExtremeCountsDoNotOverflow) {
  double slope = 0, intercept = 0;
  ASSERT_EQ(TwoPointShuntCal(500, INT_MAX, INT_MIN, &slope, &intercept), 0);
  // INT_MAX - INT_MIN is 2^32 - 1, so the difference has to be formed in a type wider than 32 bits
  // to keep the slope positive.
  EXPECT_DOUBLE_EQ(slope, 500.0 / 4294967295.0);
  EXPECT_NEAR(slope * INT_MAX + intercept, 500, 1e-6);
}

}  // namespace
