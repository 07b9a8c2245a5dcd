// Two calculations over the global records that the data receive timer and the services share.
#pragma once

// InverseSampleRate from Cell.UnitSampleRate (30, 60 or 120 a second, as single precision);
// any other rate leaves it unchanged.
void SetTimerSampleRate(void);

// Integer mean of CountDataArray[0 .. n-1]; 0 when n is below 1. At most the 120 stored counts
// are averaged.
int CalculateAverageCounts(int n);
