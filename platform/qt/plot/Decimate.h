#pragma once
// Thinning a long series for drawing: per pixel column, the first, lowest, highest and last
// point of the rows that fall in it, in time order. The drawn line keeps every peak and valley
// and its true end points; the rows themselves are untouched.

#include "platform/TestPlot.h"

#include <QList>
#include <QPointF>

#include <span>

namespace rudu::qt::plot {

// The rows of `rows` (sorted by time) between x0 and x1, thinned to `columns` pixel columns.
// Columns with up to four rows keep them all; below one row per column nothing is thinned.
QList<QPointF> decimateMinMax(std::span<const PlotRow> rows, double x0, double x1, int columns);

// The index range [first, last) of the rows whose time lies within [x0, x1], widened by one row
// on each side so that a line drawn from them reaches the edges of the range.
std::pair<std::size_t, std::size_t> visibleRange(std::span<const PlotRow> rows, double x0,
                                                 double x1);

}  // namespace rudu::qt::plot
