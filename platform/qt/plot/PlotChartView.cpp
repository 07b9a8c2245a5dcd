/*
 * Adds mouse zooming and panning to a Qt chart and paints labels and marker lines over it. The
 * wheel and pan handlers change the chart's range themselves and then emit a signal, so that the
 * owner can fit its data to the new range. Labels and markers are stored by their setters and
 * placed in drawForeground() from the current axes, so they follow a zoom without being set again.
 * Positions go from axis values through chart coordinates to scene coordinates, using the axes of
 * the chart's first series.
 */
#include "platform/qt/plot/PlotChartView.h"

#include <QChart>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace rudu::qt::plot {

namespace {

QColor markerColor(int kind) {
  switch (kind) {
    case PLOT_MARK_RELAY_ON:
      return QColor(0xc0, 0x20, 0x20);
    case PLOT_MARK_RELAY_OFF:
      return QColor(0x20, 0x90, 0x30);
    default:
      return QColor(0x20, 0x50, 0xc0);
  }
}

// Null when the chart has no axis in this direction or its first one is not a QValueAxis; the
// caller must check.
QValueAxis* axis(QChart* chart, Qt::Orientation orientation) {
  const auto axes = chart->axes(orientation);
  return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis*>(axes.first());
}

}  // namespace

PlotChartView::PlotChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {
  setRubberBand(QChartView::RectangleRubberBand);
  setRenderHint(QPainter::Antialiasing, false);
  setMouseTracking(false);
}

QString PlotChartView::markerText(const PlotMarker& marker) {
  switch (marker.kind) {
    case PLOT_MARK_RELAY_ON:
      // Relays count from 0 in the marker and from 1 in the text: relay 0 reads "Relay 1 on".
      return QStringLiteral("Relay %1 on").arg(marker.relay + 1);
    case PLOT_MARK_RELAY_OFF:
      return QStringLiteral("Relay %1 off").arg(marker.relay + 1);
    case PLOT_MARK_AUTO_START:
      return QStringLiteral("Auto start");
    case PLOT_MARK_AUTO_STOP:
      return QStringLiteral("Auto stop");
    default:
      return {};
  }
}

void PlotChartView::setMarkers(std::vector<PlotMarker> markers) {
  markers_ = std::move(markers);
  viewport()->update();
}

void PlotChartView::setExtremeLabels(std::vector<ExtremeLabel> labels) {
  // The sizes are compared first because this form of std::equal reads as many labels from the
  // second list as the first one has. Equal labels cause no repaint.
  const bool same =
      labels.size() == labels_.size() &&
      std::equal(labels.begin(), labels.end(), labels_.begin(), [](const auto& a, const auto& b) {
        return a.at == b.at && a.text == b.text && a.above == b.above;
      });
  if (same) return;
  labels_ = std::move(labels);
  viewport()->update();
}

QRectF PlotChartView::labelRect(const ExtremeLabel& label) const {
  if (chart()->series().isEmpty()) return {};
  const QRectF area = chart()->mapRectToScene(chart()->plotArea());
  const QPointF point =
      chart()->mapToScene(chart()->mapToPosition(label.at, chart()->series().first()));
  // One unit of slack keeps a point that lies exactly on the border from being lost to rounding.
  if (!area.adjusted(-1, -1, 1, 1).contains(point)) return {};
  const QSizeF size = QFontMetricsF(font()).size(Qt::TextSingleLine, label.text) + QSizeF(4, 2);
  constexpr double gap = 7;  // clear of the point's marker
  // With a point at (200, 100) and a 60 x 16 box, the box starts at x 207 and spans y 77 to 93. If
  // the plot area begins at y 80, the next step moves it below the point, to y 107.
  QRectF box(QPointF(point.x() + gap, 0), size);
  box.moveBottom(point.y() - gap);
  if (!label.above || box.top() < area.top()) box.moveTop(point.y() + gap);
  if (box.bottom() > area.bottom()) box.moveBottom(point.y() - gap);
  // Wholly inside: to the left of the point at the right edge, and within the top and bottom.
  if (box.right() > area.right()) box.moveRight(point.x() - gap);
  // The inner max matters when the text is wider than the plot area: std::clamp needs an upper
  // bound that is not below the lower one. The box then starts at the left edge.
  box.moveLeft(
      std::clamp(box.left(), area.left(), std::max(area.left(), area.right() - size.width())));
  box.moveTop(
      std::clamp(box.top(), area.top(), std::max(area.top(), area.bottom() - size.height())));
  return box;
}

void PlotChartView::wheelEvent(QWheelEvent* event) {
  // One notch of a common wheel is 120 units, so a notch up gives a factor of 0.8 and a notch down
  // 1.25. Finer devices give fractions of a step.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps == 0) return;
  const double factor = std::pow(0.8, steps);  // up zooms in
  const QRectF area = chart()->plotArea();
  const QPointF at = chart()->mapFromScene(mapToScene(event->position().toPoint()));
  QRectF zoomed = area;
  zoomed.setWidth(area.width() * factor);
  // Keeps the value under the pointer in place. With the area from 100 to 600, the pointer at 300
  // and factor 0.8, the new rectangle runs from 140 to 540, and the pointer is still 40% of the
  // way across.
  zoomed.moveLeft(at.x() - (at.x() - area.left()) * factor);
  if (event->modifiers() & Qt::ControlModifier) {
    zoomed.setHeight(area.height() * factor);
    zoomed.moveTop(at.y() - (at.y() - area.top()) * factor);
  }
  chart()->zoomIn(zoomed);
  emit viewChangedByUser();
  event->accept();
}

void PlotChartView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton) {
    panning_ = true;
    lastPan_ = event->position();
    setCursor(Qt::ClosedHandCursor);
    event->accept();
    return;
  }
  QChartView::mousePressEvent(event);
}

void PlotChartView::mouseMoveEvent(QMouseEvent* event) {
  if (panning_) {
    const QPointF delta = event->position() - lastPan_;
    lastPan_ = event->position();
    // The signs make the plot follow the hand: a drag to the right scrolls towards earlier times,
    // and a drag down, where widget y grows, scrolls towards higher values.
    chart()->scroll(-delta.x(), delta.y());
    emit viewChangedByUser();
    event->accept();
    return;
  }
  QChartView::mouseMoveEvent(event);
}

void PlotChartView::mouseReleaseEvent(QMouseEvent* event) {
  // Returns before the base class sees the release, because QChartView zooms out on a right button
  // release and would undo the pan.
  if (panning_ && (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton)) {
    panning_ = false;
    unsetCursor();
    event->accept();
    return;
  }
  const bool zoomed = event->button() == Qt::LeftButton && rubberBand() != NoRubberBand;
  QChartView::mouseReleaseEvent(event);
  // Emitted after the base class has handled the release, so that a slot reads the axis ranges as
  // they are afterwards.
  if (zoomed) emit viewChangedByUser();
}

void PlotChartView::mouseDoubleClickEvent(QMouseEvent* event) {
  emit autoscaleRequested();
  event->accept();
}

void PlotChartView::drawForeground(QPainter* painter, const QRectF& rect) {
  QChartView::drawForeground(painter, rect);
  for (const ExtremeLabel& label : labels_) {
    const QRectF box = labelRect(label);
    if (box.isEmpty()) continue;
    painter->save();
    painter->setPen(label.colour);
    painter->setFont(font());
    painter->drawText(box, Qt::AlignCenter, label.text);
    painter->restore();
  }
  QValueAxis* x = axis(chart(), Qt::Horizontal);
  // The series is needed as well as the axis, since mapToPosition() finds the axes through it.
  if (!x || markers_.empty() || chart()->series().isEmpty()) return;
  const QRectF area = chart()->mapRectToScene(chart()->plotArea());
  QAbstractSeries* series = chart()->series().first();
  painter->save();
  painter->setClipRect(area.adjusted(0, -1, 1, 1));
  int row = 0;
  for (const PlotMarker& marker : markers_) {
    if (marker.time < x->min() || marker.time > x->max()) continue;
    // Only x is used, so the value 0 passed for y has no effect on the line, even when 0 is out of
    // view.
    const double sx = chart()->mapToScene(chart()->mapToPosition({marker.time, 0}, series)).x();
    QPen pen(markerColor(marker.kind), 1, Qt::DashLine);
    painter->setPen(pen);
    painter->drawLine(QPointF(sx, area.top()), QPointF(sx, area.bottom()));
    // Texts step through three heights, 12, 25 and 38 below the top, so that markers close
    // together stay readable. Only markers in view advance the count.
    painter->drawText(QPointF(sx + 3, area.top() + 12 + 13 * (row++ % 3)), markerText(marker));
  }
  painter->restore();
}

}  // namespace rudu::qt::plot
