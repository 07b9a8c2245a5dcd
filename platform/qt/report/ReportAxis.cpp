/*
 * Turns a range of data into an axis with round ticks: niceStep picks the spacing, NiceAxis moves
 * both ends out to multiples of it, and TickLabel writes a tick.
 */
#include "platform/qt/report/ReportAxis.h"

#include <algorithm>
#include <cmath>

namespace rudu::qt::report {
namespace {

// A tick spacing of 1, 2 or 5 times a power of ten that gives about `ticks` ticks over span.
double niceStep(double span, int ticks) {
  if (!(span > 0) || !std::isfinite(span)) return 1.0;
  const double raw = span / ticks;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  // For a span of 10 and 7 ticks, raw is 1.43 and power is 1, so the step is 2.
  for (double m : {1.0, 2.0, 5.0})
    if (raw <= m * power) return m * power;
  return 10.0 * power;
}

}  // namespace

int Axis::ticks() const {
  return std::clamp(static_cast<int>(std::lround(span() / step)), 0, 50) + 1;
}

Axis NiceAxis(double low, double high, int ticks) {
  if (!(high > low)) {
    const double pad = std::max(1.0, std::abs(high) * 0.05);
    low -= pad;
    high += pad;
  }
  Axis axis;
  axis.step = niceStep(high - low, ticks);
  axis.min = std::floor(low / axis.step) * axis.step;
  axis.max = std::ceil(high / axis.step) * axis.step;
  return axis;
}

QString TickLabel(double value, double step) {
  // Rounding can leave the zero tick at something like 1e-17.
  if (std::abs(value) < step * 1e-6) value = 0;
  return QString::number(value, 'g', 7);
}

}  // namespace rudu::qt::report
