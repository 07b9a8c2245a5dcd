// Calibration mathematics: slopes and intercepts of the straight lines the unit uses to turn raw
// counts into a value (value = slope * counts + intercept), from the readings of a sensor
// calibration. Pure routines: they read and write only their arguments.
//
// Every routine returns 0, or -1 when the calculation cannot be made; on -1 the outputs are left
// untouched. Count differences and sums are formed in 64 bits, so no pair of 32-bit counts
// overflows.
#pragma once

// The line through (counts1, mass1) and (counts2, mass2). -1 when the counts are equal: such a
// line would read the same value whatever the load.
int TwoPointMassCal(double mass1, double mass2, int counts1, int counts2, double* slope,
                    double* intercept);

// Five segments between neighbouring points after ordering the six (mass, counts) pairs by
// ascending mass; both arrays are left in that order (equal masses keep their order). Segment k
// runs from point k to point k + 1; a segment whose two counts are equal is flat at its lower
// mass (slope 0). Always 0.
int SixPointMassCal(double masses[6], int counts[6], double slopes[5], double intercepts[5]);

// One-point mV/V: a sensor output of fullScaleMVV spans 8 388 607 counts, so sensorMVV spans
// 8388607 * (sensorMVV / fullScaleMVV) counts, truncated toward zero. The line runs through
// (zeroCounts, 0) and (zeroCounts + span, mass). -1 when the span is 0, not finite, or does not
// fit a signed 32-bit count.
int OnePointMVVCal(double fullScaleMVV, double sensorMVV, double mass, int zeroCounts,
                   double* slope, double* intercept);

// Shunt: the line through (zeroCounts, 0) and (shuntCounts, shuntValue). -1 when the two counts
// are equal.
int TwoPointShuntCal(double shuntValue, int shuntCounts, int zeroCounts, double* slope,
                     double* intercept);
