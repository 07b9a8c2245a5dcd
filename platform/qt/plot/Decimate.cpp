/*
 * Reduces a long time series to few enough points to draw while keeping its peaks. visibleRange
 * cuts the rows to the shown time span, and decimateMinMax then thins them column by column. Both
 * need rows sorted by time.
 */
#include "platform/qt/plot/Decimate.h"

#include <algorithm>
#include <array>

namespace rudu::qt::plot {

std::pair<std::size_t, std::size_t> visibleRange(std::span<const PlotRow> rows, double x0,
                                                 double x1) {
  const auto byTime = [](const PlotRow& row, double t) { return row.time < t; };
  auto first = std::lower_bound(rows.begin(), rows.end(), x0, byTime);
  auto last = std::upper_bound(rows.begin(), rows.end(), x1,
                               [](double t, const PlotRow& row) { return t < row.time; });
  // One extra row on each side lets the line run on past the edges: for times 0 to 4 and a span of
  // 1.5 to 2.5, rows 1 to 3 are returned.
  if (first != rows.begin()) --first;
  if (last != rows.end()) ++last;
  return {static_cast<std::size_t>(first - rows.begin()),
          static_cast<std::size_t>(last - rows.begin())};
}

QList<QPointF> decimateMinMax(std::span<const PlotRow> rows, double x0, double x1, int columns) {
  QList<QPointF> points;
  const auto [first, last] = visibleRange(rows, x0, x1);
  const std::span<const PlotRow> shown = rows.subspan(first, last - first);
  columns = std::max(columns, 1);
  // The second test also catches a NaN bound and keeps the division below away from zero.
  if (shown.size() <= static_cast<std::size_t>(columns) * 4 || !(x1 > x0)) {
    points.reserve(static_cast<qsizetype>(shown.size()));
    for (const PlotRow& row : shown) points.append({row.time, row.value});
    return points;
  }

  points.reserve(static_cast<qsizetype>(columns) * 4 + 4);
  const double perColumn = columns / (x1 - x0);
  const auto columnOf = [&](double t) {
    return std::clamp(static_cast<long long>((t - x0) * perColumn), -1LL,
                      static_cast<long long>(columns));
  };
  std::size_t i = 0;
  while (i < shown.size()) {
    const long long column = columnOf(shown[i].time);
    std::size_t lo = i, hi = i, end = i + 1;
    while (end < shown.size() && columnOf(shown[end].time) == column) {
      if (shown[end].value < shown[lo].value) lo = end;
      if (shown[end].value > shown[hi].value) hi = end;
      ++end;
    }
    // Ascending row order keeps the line moving forward in time and puts duplicates side by side:
    // values 9, 4, 1 give picks 0, 0, 2, 2, so rows 0 and 2 are kept.
    std::array<std::size_t, 4> picks{i, std::min(lo, hi), std::max(lo, hi), end - 1};
    std::size_t previous = shown.size();
    for (std::size_t k : picks) {
      if (k == previous) continue;
      points.append({shown[k].time, shown[k].value});
      previous = k;
    }
    i = end;
  }
  return points;
}

}  // namespace rudu::qt::plot
