#pragma once
// The plot of the whole test on the report: the values as a solid line against time, the peak
// and the valley marked, each event a vertical line whose dash and top marker tell its kind, a
// legend of what is drawn above it, axes with ticks, and the unit in the value axis's title.

#include "platform/TestReport.h"

#include <QRectF>

class QPainter;

namespace rudu::qt::report {

void DrawReportPlot(QPainter& painter, const QRectF& box, const rudu::report::TestReport& report);

}  // namespace rudu::qt::report
