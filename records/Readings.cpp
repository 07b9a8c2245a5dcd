#include "records/Readings.h"

#include <cstdint>

#include "records/Globals.h"

// The counts the data receive timer keeps.
static const int COUNT_ARRAY_SIZE =
    static_cast<int>(sizeof CountDataArray / sizeof CountDataArray[0]);

void SetTimerSampleRate(void) {
  switch (Cell.UnitSampleRate) {
    case 30:
      InverseSampleRate = 1.0f / 30.0f;
      break;
    case 60:
      InverseSampleRate = 1.0f / 60.0f;
      break;
    case 120:
      InverseSampleRate = 1.0f / 120.0f;
      break;
    default:
      break;
  }
}

int CalculateAverageCounts(int n) {
  if (n < 1) return 0;
  if (n > COUNT_ARRAY_SIZE) n = COUNT_ARRAY_SIZE;
  // A 64-bit sum: 120 large counts can overflow 32 bits.
  int64_t sum = 0;
  for (int i = 0; i < n; i++) sum += CountDataArray[i];
  return static_cast<int>(sum / n);
}
