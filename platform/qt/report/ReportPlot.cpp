/*
 * Draws the curve of a test into a box on the page, with its legend, axes, events, peak and
 * valley. DrawReportPlot starts with the legend, whose height comes off the box, then finds the
 * extent of the data and makes both axes from it. The width of the value labels fixes the plotting
 * area, and from then on toPage turns times and values into points on the page. What is drawn
 * later covers what is earlier: grid, events, curve, extremes. The legend and the plot both take
 * their event styles from eventStyle, so they agree.
 */
#include "platform/qt/report/ReportPlot.h"

#include "platform/qt/report/ReportAxis.h"
#include "platform/qt/report/ReportStyle.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace rudu::qt::report {
namespace {

using rudu::report::Event;
using rudu::report::TestReport;

// How an event's kind is drawn: the line's dash, the marker's shape and fill, and the legend's
// words.
struct EventStyle {
  Qt::PenStyle dash;
  bool square;
  bool filled;
  const char* legend;
};

EventStyle eventStyle(int kind) {
  switch (kind) {
    case PLOT_MARK_RELAY_OFF:
      return {Qt::DotLine, false, true, "Relay off"};
    case PLOT_MARK_AUTO_START:
      return {Qt::DashDotLine, true, false, "Auto start"};
    case PLOT_MARK_AUTO_STOP:
      return {Qt::DashDotDotLine, true, true, "Auto stop"};
    // Serves PLOT_MARK_RELAY_ON and also a kind not listed here, which then gets this line and
    // marker but no entry in the legend, as that looks for the four kinds by value.
    default:
      return {Qt::DashLine, false, false, "Relay on"};
  }
}

void drawEventMarker(QPainter& painter, const QPointF& at, const EventStyle& style, double size) {
  painter.setPen(ReportPen(0.7));
  // An open marker is filled with white, not left unfilled, so that the line it sits on does not
  // show through.
  painter.setBrush(style.filled ? QBrush(Qt::black) : QBrush(Qt::white));
  const QRectF box(at.x() - size / 2, at.y() - size / 2, size, size);
  if (style.square)
    painter.drawRect(box);
  else
    painter.drawEllipse(box);
}

// A triangle pointing up (the peak, filled) or down (the valley, open) centred on at.
void drawExtremeMarker(QPainter& painter, const QPointF& at, bool up, double size) {
  // 0.87 is about half the square root of 3, the height of a triangle with equal sides. Two thirds
  // of it on one side of the point and one third on the other put its centre of gravity there:
  // size 7 gives 4.06 and 2.03.
  const double h = size * 0.87;
  QPolygonF triangle;
  if (up)
    triangle << QPointF(at.x(), at.y() - h * 2 / 3) << QPointF(at.x() + size / 2, at.y() + h / 3)
             << QPointF(at.x() - size / 2, at.y() + h / 3);
  else
    triangle << QPointF(at.x(), at.y() + h * 2 / 3) << QPointF(at.x() + size / 2, at.y() - h / 3)
             << QPointF(at.x() - size / 2, at.y() - h / 3);
  painter.setPen(ReportPen(0.8));
  painter.setBrush(up ? QBrush(Qt::black) : QBrush(Qt::white));
  painter.drawPolygon(triangle);
}

// The rows thinned to the lowest and the highest value of each of `columns` time slices, in time
// order: the curve looks the same, however many rows the test has.
QPolygonF thinnedCurve(const std::vector<PlotRow>& rows, const Axis& time, int columns,
                       const std::function<QPointF(double, double)>& toPage) {
  struct Slice {
    long long low = -1, high = -1;
  };
  std::vector<Slice> slices(static_cast<std::size_t>(std::max(1, columns)));
  for (long long i = 0; i < static_cast<long long>(rows.size()); ++i) {
    const PlotRow& row = rows[static_cast<std::size_t>(i)];
    // A NaN value taken as a slice's first would stay its lowest and highest, since no comparison
    // with it is true, and a NaN time would give no valid index.
    if (!std::isfinite(row.time) || !std::isfinite(row.value)) continue;
    const double at = (row.time - time.min) / time.span() * static_cast<double>(slices.size());
    // A time at the very end of the axis falls one past the last slice and is brought back: on an
    // axis from 0 to 10 with 100 slices, 2.57 goes to slice 25, and 10 to slice 99 instead of 100.
    const auto index =
        static_cast<std::size_t>(std::clamp(at, 0.0, static_cast<double>(slices.size() - 1)));
    Slice& slice = slices[index];
    // Strict comparisons keep the first of equal values, so a slice where the value does not
    // change has the same row as low and high and gives one point.
    if (slice.low < 0 || row.value < rows[static_cast<std::size_t>(slice.low)].value) slice.low = i;
    if (slice.high < 0 || row.value > rows[static_cast<std::size_t>(slice.high)].value)
      slice.high = i;
  }
  QPolygonF curve;
  for (const Slice& slice : slices) {
    if (slice.low < 0) continue;
    // The row with the smaller index comes first, which is the order of time only when the rows
    // themselves are in that order.
    const long long first = std::min(slice.low, slice.high),
                    second = std::max(slice.low, slice.high);
    const PlotRow& a = rows[static_cast<std::size_t>(first)];
    curve << toPage(a.time, a.value);
    if (second != first) {
      const PlotRow& b = rows[static_cast<std::size_t>(second)];
      curve << toPage(b.time, b.value);
    }
  }
  return curve;
}

QString valueAxisTitle(const std::string& unit) {
  if (unit.empty()) return QStringLiteral("Value");
  return QStringLiteral("Value (%1)").arg(Text(unit));
}

// The legend above the plot: one entry per thing drawn. Returns its height.
double drawLegend(QPainter& painter, const QRectF& box, const TestReport& report) {
  const QFont font = ReportFont(7.5);
  const QFontMetricsF metrics(font, painter.device());
  painter.setFont(font);
  const double height = 11, sample = 16, gap = 12;
  double x = box.left();
  const double mid = box.top() + height / 2;
  const auto label = [&](const QString& text) {
    const double width = metrics.horizontalAdvance(text);
    painter.setPen(ReportPen(1));
    painter.drawText(QRectF(x, box.top(), width + 2, height), Qt::AlignLeft | Qt::AlignVCenter,
                     text);
    x += width + gap;
  };

  painter.setPen(ReportPen(1.1));
  painter.drawLine(QPointF(x, mid), QPointF(x + sample, mid));
  x += sample + 3;
  label(valueAxisTitle(report.unitLabel));
  if (!report.rows.empty()) {
    drawExtremeMarker(painter, QPointF(x + 4, mid), true, 6);
    x += 11;
    label(QStringLiteral("Peak"));
    drawExtremeMarker(painter, QPointF(x + 4, mid), false, 6);
    x += 11;
    label(QStringLiteral("Valley"));
  }
  for (int kind :
       {PLOT_MARK_RELAY_ON, PLOT_MARK_RELAY_OFF, PLOT_MARK_AUTO_START, PLOT_MARK_AUTO_STOP}) {
    // A kind gets one entry however many events have it, and none when no event does.
    const bool present = std::any_of(report.events.begin(), report.events.end(),
                                     [kind](const Event& e) { return e.kind == kind; });
    if (!present) continue;
    const EventStyle style = eventStyle(kind);
    painter.setPen(ReportPen(0.8, style.dash));
    painter.drawLine(QPointF(x, mid), QPointF(x + sample, mid));
    drawEventMarker(painter, QPointF(x + sample / 2, mid), style, 5);
    x += sample + 3;
    label(QString::fromLatin1(style.legend));
  }
  return height;
}

}  // namespace

void DrawReportPlot(QPainter& painter, const QRectF& box, const TestReport& report) {
  painter.save();
  const double legendHeight = drawLegend(painter, box, report);

  const QFont tickFont = ReportFont(7);
  const QFontMetricsF tickMetrics(tickFont, painter.device());

  // The extent: the whole test, its events, and every value.
  double lastTime = 0, low = INFINITY, high = -INFINITY;
  for (const PlotRow& row : report.rows) {
    // The same test as in thinnedCurve, so the axes are stretched only by rows that the curve can
    // show.
    if (!std::isfinite(row.time) || !std::isfinite(row.value)) continue;
    lastTime = std::max(lastTime, row.time);
    low = std::min(low, row.value);
    high = std::max(high, row.value);
  }
  for (const Event& event : report.events)
    if (std::isfinite(event.time)) lastTime = std::max(lastTime, event.time);
  // Without a finite row, low is still above high. The range 0 to 1 then gives an axis from -0.2
  // to 1.2, on which events can still be drawn.
  if (!(low <= high)) low = 0, high = 1;
  // Keeps the curve off the frame by 6 percent at both ends. It is 0 for a flat curve, which
  // NiceAxis widens itself: a constant 200 gets an axis from 190 to 210.
  const double margin = (high - low) * 0.06;
  // The lower bound keeps the range from being empty; NiceAxis would pad 0 to 0 into an axis from
  // -1 to 1, with times before the start. A test of 37 s gets 0 to 40 in steps of 5.
  const Axis time = NiceAxis(0, std::max(lastTime, 1e-3), 8);
  const Axis value = NiceAxis(low - margin, high + margin, 7);

  // The value labels' widest decides the left gutter.
  double labelWidth = 0;
  for (int i = 0; i < value.ticks(); ++i)
    labelWidth =
        std::max(labelWidth, tickMetrics.horizontalAdvance(TickLabel(value.tick(i), value.step)));
  const double titleRoom = 12;
  // The 24 points below the area hold the tick labels, down to 13, and the title of the time axis,
  // the 11 after that.
  const QRectF area(box.left() + titleRoom + labelWidth + 6, box.top() + legendHeight + 8,
                    box.width() - titleRoom - labelWidth - 6 - 6,
                    box.height() - legendHeight - 8 - 24);
  // Too small to plot in. The legend is already drawn and stays; the painter is restored here
  // because the end of the function is not reached.
  if (area.width() < 20 || area.height() < 20) {
    painter.restore();
    return;
  }
  // The y of the page grows downwards, so values are measured up from the bottom of the area.
  const auto toPage = [&](double t, double v) {
    return QPointF(area.left() + (t - time.min) / time.span() * area.width(),
                   area.bottom() - (v - value.min) / value.span() * area.height());
  };

  // Grid and ticks.
  painter.setFont(tickFont);
  for (int i = 0; i < time.ticks(); ++i) {
    const double t = time.tick(i);
    // Only x is used, and it does not depend on the value passed.
    const double x = toPage(t, 0).x();
    painter.setPen(ReportPen(0.3, Qt::SolidLine, QColor(0xbb, 0xbb, 0xbb)));
    painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    painter.setPen(ReportPen(0.6));
    painter.drawLine(QPointF(x, area.bottom()), QPointF(x, area.bottom() + 3));
    painter.drawText(QRectF(x - 30, area.bottom() + 3, 60, 10), Qt::AlignHCenter | Qt::AlignTop,
                     TickLabel(t, time.step));
  }
  for (int i = 0; i < value.ticks(); ++i) {
    const double v = value.tick(i);
    const double y = toPage(0, v).y();
    painter.setPen(ReportPen(0.3, Qt::SolidLine, QColor(0xbb, 0xbb, 0xbb)));
    painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    painter.setPen(ReportPen(0.6));
    painter.drawLine(QPointF(area.left() - 3, y), QPointF(area.left(), y));
    // The labels end 2 points left of the tick marks, in the gutter measured for the widest of
    // them.
    painter.drawText(QRectF(area.left() - 5 - labelWidth, y - 5, labelWidth, 10),
                     Qt::AlignRight | Qt::AlignVCenter, TickLabel(v, value.step));
  }
  painter.setPen(ReportPen(0.8));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(area);

  // Axis titles.
  const QFont titleFont = ReportFont(8);
  painter.setFont(titleFont);
  painter.drawText(QRectF(area.left(), area.bottom() + 13, area.width(), 11), Qt::AlignCenter,
                   QStringLiteral("Time (s)"));
  painter.save();
  // After the turn, x runs up the page and y to the right. The rectangle is thus as long as the
  // area is high, centred on its middle, and titleRoom wide.
  painter.translate(box.left(), area.center().y());
  painter.rotate(-90);
  painter.drawText(QRectF(-area.height() / 2, 0, area.height(), titleRoom), Qt::AlignCenter,
                   valueAxisTitle(report.unitLabel));
  painter.restore();

  // Events under the curve, the curve, then the peak and the valley on top.
  painter.save();
  // Six points wider than the area, so that markers on its edge stay whole.
  painter.setClipRect(area.adjusted(-6, -6, 6, 6));
  for (const Event& event : report.events) {
    if (!std::isfinite(event.time)) continue;
    const EventStyle style = eventStyle(event.kind);
    const double x = toPage(event.time, 0).x();
    painter.setPen(ReportPen(0.6, style.dash));
    painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    drawEventMarker(painter, QPointF(x, area.top() + 4), style, 5);
    if (event.kind == PLOT_MARK_RELAY_ON || event.kind == PLOT_MARK_RELAY_OFF) {
      // Which relay, beside its marker.
      painter.setFont(tickFont);
      painter.setPen(ReportPen(1));
      // Relays are counted from 0 in the event and from 1 on the page.
      painter.drawText(QRectF(x + 3.5, area.top() + 1, 12, 8), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::number(event.relay + 1LL));
    }
  }
  // The curve itself may not leave the frame.
  painter.setClipRect(area);
  // Two slices a point, with at most two points of the curve in each: an area 450 wide has 900
  // slices and draws no more than 1800 points.
  const int columns = static_cast<int>(area.width() * 2);
  const QPolygonF curve = thinnedCurve(report.rows, time, columns, toPage);
  QPen line = ReportPen(0.9);
  line.setJoinStyle(Qt::RoundJoin);
  painter.setPen(line);
  painter.setBrush(Qt::NoBrush);
  painter.drawPolyline(curve);
  // Widened again, as a peak or valley close to the frame would lose part of its triangle. Both
  // come from the report's own figures, not from the thinned curve.
  painter.setClipRect(area.adjusted(-6, -6, 6, 6));
  if (!report.rows.empty()) {
    if (std::isfinite(report.peakTime) && std::isfinite(report.peak))
      drawExtremeMarker(painter, toPage(report.peakTime, report.peak), true, 7);
    if (std::isfinite(report.valleyTime) && std::isfinite(report.valley))
      drawExtremeMarker(painter, toPage(report.valleyTime, report.valley), false, 7);
  }
  painter.restore();
  painter.restore();
}

}  // namespace rudu::qt::report
