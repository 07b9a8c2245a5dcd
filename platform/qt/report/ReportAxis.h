#pragma once
// The axes of the report's plots: a range widened to whole ticks of 1, 2 or 5 times a power of
// ten, and the ticks' labels.

#include <QString>

namespace rudu::qt::report {

struct Axis {
  double min = 0, max = 1, step = 1;
  double span() const { return max - min; }
  // The ticks: min, min + step, ... max (counted, so that a step too small for the magnitude
  // cannot loop for ever).
  int ticks() const;
  double tick(int i) const { return min + step * i; }
};

// low..high widened to whole steps, about `ticks` of them.
Axis NiceAxis(double low, double high, int ticks);

QString TickLabel(double value, double step);

}  // namespace rudu::qt::report
