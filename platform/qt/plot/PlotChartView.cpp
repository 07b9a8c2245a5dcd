#include "platform/qt/plot/PlotChartView.h"

#include <QChart>
#include <QMouseEvent>
#include <QPainter>
#include <QValueAxis>
#include <QWheelEvent>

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

void PlotChartView::wheelEvent(QWheelEvent* event) {
  const double steps = event->angleDelta().y() / 120.0;
  if (steps == 0) return;
  const double factor = std::pow(0.8, steps);  // up zooms in
  const QRectF area = chart()->plotArea();
  const QPointF at = chart()->mapFromScene(mapToScene(event->position().toPoint()));
  QRectF zoomed = area;
  zoomed.setWidth(area.width() * factor);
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
    chart()->scroll(-delta.x(), delta.y());
    emit viewChangedByUser();
    event->accept();
    return;
  }
  QChartView::mouseMoveEvent(event);
}

void PlotChartView::mouseReleaseEvent(QMouseEvent* event) {
  if (panning_ && (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton)) {
    panning_ = false;
    unsetCursor();
    event->accept();
    return;
  }
  const bool zoomed = event->button() == Qt::LeftButton && rubberBand() != NoRubberBand;
  QChartView::mouseReleaseEvent(event);
  if (zoomed) emit viewChangedByUser();
}

void PlotChartView::mouseDoubleClickEvent(QMouseEvent* event) {
  emit autoscaleRequested();
  event->accept();
}

void PlotChartView::drawForeground(QPainter* painter, const QRectF& rect) {
  QChartView::drawForeground(painter, rect);
  QValueAxis* x = axis(chart(), Qt::Horizontal);
  if (!x || markers_.empty() || chart()->series().isEmpty()) return;
  const QRectF area = chart()->mapRectToScene(chart()->plotArea());
  QAbstractSeries* series = chart()->series().first();
  painter->save();
  painter->setClipRect(area.adjusted(0, -1, 1, 1));
  int row = 0;
  for (const PlotMarker& marker : markers_) {
    if (marker.time < x->min() || marker.time > x->max()) continue;
    const double sx = chart()->mapToScene(chart()->mapToPosition({marker.time, 0}, series)).x();
    QPen pen(markerColor(marker.kind), 1, Qt::DashLine);
    painter->setPen(pen);
    painter->drawLine(QPointF(sx, area.top()), QPointF(sx, area.bottom()));
    painter->drawText(QPointF(sx + 3, area.top() + 12 + 13 * (row++ % 3)), markerText(marker));
  }
  painter->restore();
}

}  // namespace rudu::qt::plot
