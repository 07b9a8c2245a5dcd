#pragma once
// The chart of the Test Plot with mouse control: the wheel zooms around the pointer (time only;
// with Ctrl both axes), a left drag zooms into the rectangle drawn, a right or middle drag pans,
// a double click goes back to autoscale. Vertical markers are drawn over the plot area.

#include "platform/TestPlot.h"

#include <QChartView>

#include <vector>

namespace rudu::qt::plot {

class PlotChartView final : public QChartView {
  Q_OBJECT
 public:
  explicit PlotChartView(QChart* chart, QWidget* parent = nullptr);

  void setMarkers(std::vector<PlotMarker> markers);
  const std::vector<PlotMarker>& markers() const { return markers_; }

  // The text shown at a marker ("Relay 1 on", "Auto start", ...).
  static QString markerText(const PlotMarker& marker);

 signals:
  // The user zoomed or panned: the axes are no longer set by the data.
  void viewChangedByUser();
  // The user asked for autoscale again (double click).
  void autoscaleRequested();

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void drawForeground(QPainter* painter, const QRectF& rect) override;

 private:
  std::vector<PlotMarker> markers_;
  bool panning_ = false;
  QPointF lastPan_;
};

}  // namespace rudu::qt::plot
