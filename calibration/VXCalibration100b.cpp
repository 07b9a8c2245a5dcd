/*
 * Fits straight lines to calibration readings so that a raw count can be turned into a value. The
 * two-point and six-point routines share Line, which needs differing counts, so each caller deals
 * with equal counts first. The mV/V and shunt routines derive their line from a zero reading and a
 * span.
 */
#include "calibration/VXCalibration100b.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Counts of a full-scale input.
constexpr double FULL_SCALE_COUNTS = 8388607.0;

// Slope and intercept of the line through (c1, m1) and (c2, m2); the counts differ.
void Line(double m1, double m2, int c1, int c2, double* slope, double* intercept) {
  // Widened before subtracting: counts at the two ends of the 32-bit range differ by 4294967295,
  // which an int cannot hold.
  const int64_t d = static_cast<int64_t>(c2) - c1;
  // For (1000, 0) and (5000, 100) the slope is 100 / 4000 = 0.025 and the intercept 0 - 0.025 *
  // 1000 = -25.
  const double s = (m2 - m1) / static_cast<double>(d);
  *slope = s;
  *intercept = m1 - s * c1;
}

}  // namespace

int TwoPointMassCal(double mass1, double mass2, int counts1, int counts2, double* slope,
                    double* intercept) {
  if (counts1 == counts2) return -1;
  Line(mass1, mass2, counts1, counts2, slope, intercept);
  return 0;
}

int SixPointMassCal(double masses[6], int counts[6], double slopes[5], double intercepts[5]) {
  // Pass i leaves the smallest remaining mass at position i. The count is swapped along with its
  // mass so that each reading stays paired.
  for (int i = 0; i < 5; i++) {
    for (int j = i + 1; j < 6; j++) {
      if (masses[i] > masses[j]) {
        const double m = masses[i];
        masses[i] = masses[j];
        masses[j] = m;
        const int c = counts[i];
        counts[i] = counts[j];
        counts[j] = c;
      }
    }
  }
  for (int k = 0; k < 5; k++) {
    // Line would divide by zero here.
    if (counts[k] == counts[k + 1]) {
      slopes[k] = 0.0;
      intercepts[k] = masses[k];
    } else {
      Line(masses[k], masses[k + 1], counts[k], counts[k + 1], &slopes[k], &intercepts[k]);
    }
  }
  return 0;
}

int OnePointMVVCal(double fullScaleMVV, double sensorMVV, double mass, int zeroCounts,
                   double* slope, double* intercept) {
  const double quotient = sensorMVV / fullScaleMVV;
  // With a full scale of 3.0 and a sensor at 2.0 the span is 5592404.67, cut to 5592404. A zero
  // fullScaleMVV gives an infinity or NaN, which the bounds below refuse.
  const double spanValue = std::trunc(FULL_SCALE_COUNTS * quotient);
  // Outside these bounds the span is not a 32-bit count (NaN fails both comparisons).
  if (!(spanValue >= static_cast<double>(std::numeric_limits<int32_t>::min()) &&
        spanValue <= static_cast<double>(std::numeric_limits<int32_t>::max())))
    return -1;
  const int32_t span = static_cast<int32_t>(spanValue);
  if (span == 0) return -1;
  const double s = mass / span;
  *slope = s;
  *intercept = mass - s * static_cast<double>(static_cast<int64_t>(span) + zeroCounts);
  return 0;
}

int TwoPointShuntCal(double shuntValue, int shuntCounts, int zeroCounts, double* slope,
                     double* intercept) {
  const int64_t d = static_cast<int64_t>(shuntCounts) - zeroCounts;
  if (d == 0) return -1;
  // A shunt value of 10 over counts 1000 to 5000 gives a slope of 0.0025 and an intercept of -2.5.
  const double s = shuntValue / static_cast<double>(d);
  *slope = s;
  *intercept = 0.0 - s * zeroCounts;
  return 0;
}
