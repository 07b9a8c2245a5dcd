#pragma once
// The chart of the Test Plot with mouse control: the wheel zooms around the pointer (time only;
// with Ctrl both axes), a left drag zooms into the rectangle drawn, a right or middle drag pans,
// a double click goes back to autoscale. Vertical markers are drawn over the plot area.

#include "platform/TestPlot.h"

#include <QChartView>
#include <QColor>
#include <QPointF>
#include <QString>

#include <vector>

namespace rudu::qt::plot {

// A text at a point of the plot (the peak, the valley), drawn beside it inside the plot area.
struct ExtremeLabel {
  QPointF at;  // in the values of the axes
  QString text;
  QColor colour;
  bool above;  // rather above the point than below it
};

class PlotChartView final : public QChartView {
  Q_OBJECT
 public:
  explicit PlotChartView(QChart* chart, QWidget* parent = nullptr);

  void setMarkers(std::vector<PlotMarker> markers);
  const std::vector<PlotMarker>& markers() const { return markers_; }
  void setExtremeLabels(std::vector<ExtremeLabel> labels);
  const std::vector<ExtremeLabel>& extremeLabels() const { return labels_; }
  // Where a label is drawn, in scene coordinates: beside its point, moved to lie wholly inside
  // the plot area (empty when the point is out of view).
  QRectF labelRect(const ExtremeLabel& label) const;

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
  std::vector<ExtremeLabel> labels_;
  bool panning_ = false;
  QPointF lastPan_;
};

}  // namespace rudu::qt::plot
