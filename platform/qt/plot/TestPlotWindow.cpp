#include "platform/qt/plot/TestPlotWindow.h"

#include "platform/qt/plot/Decimate.h"

#include <QAction>
#include <QChart>
#include <QFileDialog>
#include <QLabel>
#include <QLineSeries>
#include <QMessageBox>
#include <QPainter>
#include <QPdfWriter>
#include <QScatterSeries>
#include <QScopedValueRollback>
#include <QToolBar>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <memory>

namespace rudu::qt::plot {

namespace {

// Gives a new object to its Qt owner (adopt) and returns it; the owner deletes it.
template <class T, class Adopt>
T* handOver(std::unique_ptr<T> object, Adopt&& adopt) {
  adopt(object.get());
  return object.release();
}

std::unique_ptr<QScatterSeries> extremeSeries(const QString& name, const QColor& colour) {
  auto series = std::make_unique<QScatterSeries>();
  series->setName(name);
  series->setColor(colour);
  series->setBorderColor(colour);
  series->setMarkerSize(9);
  series->setPointLabelsVisible(true);
  series->setPointLabelsClipping(false);
  return series;
}

// A tick spacing of 1, 2 or 5 times a power of ten that gives about `ticks` ticks over span.
double niceStep(double span, int ticks) {
  if (!(span > 0)) return 1.0;
  const double raw = span / ticks;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0})
    if (raw <= m * power) return m * power;
  return 10.0 * power;
}

QString unitTitle(const std::string& label) {
  return label.empty() ? QStringLiteral("Value") : QString::fromStdString(label);
}

// Setters that leave an axis alone when it already shows what is asked: every real change of
// an axis may move the plot area, and a moved plot area asks for a redraw.
void setRange(QValueAxis* axis, double min, double max) {
  if (axis->min() != min || axis->max() != max) axis->setRange(min, max);
}

void setTickInterval(QValueAxis* axis, double interval) {
  if (axis->tickInterval() != interval) axis->setTickInterval(interval);
}

void setTickCount(QValueAxis* axis, int count) {
  if (axis->tickCount() != count) axis->setTickCount(count);
}

// The value range widened to whole tick steps, about five ticks over it.
struct NiceRange {
  double min, max;
  int ticks;
};

NiceRange niceRange(double low, double high) {
  const double step = niceStep(high - low, 5);
  NiceRange range{std::floor(low / step) * step, std::ceil(high / step) * step, 0};
  range.ticks = static_cast<int>(std::lround((range.max - range.min) / step)) + 1;
  return range;
}

}  // namespace

TestPlotWindow::TestPlotWindow(QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("Test Plot"));
  resize(900, 560);

  auto chart = std::make_unique<QChart>();
  chart_ = chart.get();
  chart_->legend()->setAlignment(Qt::AlignBottom);
  values_ =
      handOver(std::make_unique<QLineSeries>(), [&](QLineSeries* s) { chart_->addSeries(s); });
  values_->setUseOpenGL(false);
  peak_ = handOver(extremeSeries(QStringLiteral("Peak"), QColor(0xc0, 0x30, 0x30)),
                   [&](QScatterSeries* s) { chart_->addSeries(s); });
  valley_ = handOver(extremeSeries(QStringLiteral("Valley"), QColor(0x30, 0x60, 0xc0)),
                     [&](QScatterSeries* s) { chart_->addSeries(s); });
  timeAxis_ = handOver(std::make_unique<QValueAxis>(),
                       [&](QValueAxis* a) { chart_->addAxis(a, Qt::AlignBottom); });
  valueAxis_ = handOver(std::make_unique<QValueAxis>(),
                        [&](QValueAxis* a) { chart_->addAxis(a, Qt::AlignLeft); });
  timeAxis_->setTitleText(QStringLiteral("Time (s)"));
  timeAxis_->setTickType(QValueAxis::TicksDynamic);
  timeAxis_->setTickAnchor(0.0);
  timeAxis_->setLabelFormat(QStringLiteral("%g"));
  valueAxis_->setLabelFormat(QStringLiteral("%g"));
  for (QAbstractSeries* series : chart_->series()) {
    series->attachAxis(timeAxis_);
    series->attachAxis(valueAxis_);
  }

  auto layout = std::make_unique<QVBoxLayout>();
  layout->setContentsMargins(4, 4, 4, 4);
  auto toolbar = std::make_unique<QToolBar>();
  autoscaleAction_ = toolbar->addAction(QStringLiteral("Autoscale"));
  autoscaleAction_->setCheckable(true);
  autoscaleAction_->setChecked(true);
  connect(autoscaleAction_, &QAction::toggled, this, &TestPlotWindow::setAutoscale);
  toolbar->addSeparator();
  connect(toolbar->addAction(QStringLiteral("Save as PNG...")), &QAction::triggered, this, [this] {
    saveWithDialog(QStringLiteral("Save as PNG"), QStringLiteral("PNG image (*.png)"),
                   QStringLiteral(".png"), &TestPlotWindow::savePng);
  });
  connect(toolbar->addAction(QStringLiteral("Save as PDF...")), &QAction::triggered, this, [this] {
    saveWithDialog(QStringLiteral("Save as PDF"), QStringLiteral("PDF document (*.pdf)"),
                   QStringLiteral(".pdf"), &TestPlotWindow::savePdf);
  });
  layout->addWidget(toolbar.release());
  // The view takes the chart.
  view_ = handOver(std::make_unique<PlotChartView>(chart.release()),
                   [&](PlotChartView* v) { layout->addWidget(v); });
  status_ = handOver(std::make_unique<QLabel>(), [&](QLabel* l) { layout->addWidget(l); });
  status_->setToolTip(QStringLiteral(
      "Wheel: zoom time (Ctrl: both axes). Left drag: zoom to the rectangle. Right drag: pan. "
      "Double click: autoscale."));
  setLayout(layout.release());

  connect(view_, &PlotChartView::viewChangedByUser, this, [this] {
    setAutoscale(false);
    redraw();
  });
  connect(view_, &PlotChartView::autoscaleRequested, this, [this] { setAutoscale(true); });
  connect(chart_, &QChart::plotAreaChanged, this, &TestPlotWindow::plotAreaChanged);

  refreshTimer_.setInterval(kRefreshMs);
  connect(&refreshTimer_, &QTimer::timeout, this, &TestPlotWindow::refresh);
  redrawSoon_.setSingleShot(true);
  connect(&redrawSoon_, &QTimer::timeout, this, &TestPlotWindow::redraw);
  redraw();
}

TestPlotWindow::~TestPlotWindow() = default;

void TestPlotWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh();
  refreshTimer_.start();
}

void TestPlotWindow::hideEvent(QHideEvent* event) {
  refreshTimer_.stop();
  redrawSoon_.stop();
  QWidget::hideEvent(event);
}

void TestPlotWindow::refresh() {
  ++refreshes_;
  const TestPlotFeed* feed = GetTestPlotFeed();
  if (!feed) return;
  if (data_.refresh(*feed)) redraw();
}

// Only a plot area of another width needs the rows thinned again; a change that the redraw
// itself caused (an axis label grown wider), or one while the window is hidden, does not.
void TestPlotWindow::plotAreaChanged(const QRectF& area) {
  if (drawing_ || !isVisible()) return;
  if (columnsFor(area) != drawnColumns_) scheduleRedraw();
}

int TestPlotWindow::columnsFor(const QRectF& area) {
  return std::max(1, static_cast<int>(area.width()));
}

void TestPlotWindow::setAutoscale(bool on) {
  if (autoscale_ == on) return;
  autoscale_ = on;
  autoscaleAction_->setChecked(on);
  if (on) redraw();
}

void TestPlotWindow::scheduleRedraw() {
  if (isVisible() && !redrawSoon_.isActive()) redrawSoon_.start(0);
}

// Under autoscale the time axis shows the whole test, or the last minute of the live stream.
void TestPlotWindow::followData() {
  const auto rows = data_.rows();
  const double last = rows.empty() ? 0.0 : rows.back().time;
  if (data_.source() == PLOT_SOURCE_LIVE) {
    const double span = data_.span() > 0 ? data_.span() : 60.0;
    const double right = std::max(last, span);
    setRange(timeAxis_, right - span, right);
  } else {
    setRange(timeAxis_, 0.0, std::max(last, 1.0));
  }
}

void TestPlotWindow::redraw() {
  ++redraws_;
  const QScopedValueRollback<bool> drawing(drawing_, true);
  redrawSoon_.stop();
  if (autoscale_) followData();
  drawnColumns_ = columnsFor(chart_->plotArea());
  const QList<QPointF> points =
      decimateMinMax(data_.rows(), timeAxis_->min(), timeAxis_->max(), drawnColumns_);
  values_->replace(points);

  if (autoscale_) {
    double low = 0.0, high = 1.0;
    if (!points.isEmpty()) {
      const auto [lo, hi] =
          std::minmax_element(points.begin(), points.end(),
                              [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
      low = lo->y();
      high = hi->y();
    }
    const double margin = high > low ? (high - low) * 0.08 : std::max(1.0, std::abs(high) * 0.05);
    const NiceRange nice = niceRange(low - margin, high + margin);
    setRange(valueAxis_, nice.min, nice.max);
    setTickCount(valueAxis_, nice.ticks);
  }
  setTickInterval(timeAxis_, niceStep(timeAxis_->max() - timeAxis_->min(), 8));

  const auto showExtreme = [](QScatterSeries* series, const std::optional<PlotRow>& row) {
    if (!row) {
      if (series->count() > 0) series->clear();
      return;
    }
    const QString format = series->name() + ' ' + QString::number(row->value, 'f', 3);
    if (series->pointLabelsFormat() != format) series->setPointLabelsFormat(format);
    const QPointF at(row->time, row->value);
    if (series->count() != 1 || series->at(0) != at) series->replace(QList<QPointF>{at});
  };
  showExtreme(peak_, data_.peak());
  showExtreme(valley_, data_.valley());

  const QString unit = unitTitle(data_.unitLabel());
  if (values_->name() != unit) values_->setName(unit);
  if (valueAxis_->titleText() != unit) valueAxis_->setTitleText(unit);
  const bool live = data_.source() == PLOT_SOURCE_LIVE;
  const QString title = live ? QStringLiteral("Live stream, last minute") : QStringLiteral("Test");
  if (chart_->title() != title) chart_->setTitle(title);
  status_->setText(QStringLiteral("%1: %2 readings, %3 drawn")
                       .arg(live ? QStringLiteral("Live") : QStringLiteral("Test"))
                       .arg(data_.rows().size())
                       .arg(points.size()));
  view_->setMarkers(data_.markers());
}

bool TestPlotWindow::savePng(const QString& path) {
  return view_->grab().save(path, "PNG");
}

bool TestPlotWindow::savePdf(const QString& path) {
  QPdfWriter writer(path);
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setPageOrientation(QPageLayout::Landscape);
  writer.setTitle(windowTitle());
  QPainter painter;
  if (!painter.begin(&writer)) return false;
  view_->render(&painter);
  return painter.end();
}

void TestPlotWindow::saveWithDialog(const QString& title, const QString& filter,
                                    const QString& suffix,
                                    bool (TestPlotWindow::*save)(const QString&)) {
  QString path = QFileDialog::getSaveFileName(this, title, QString(), filter);
  if (path.isEmpty()) return;
  if (!path.endsWith(suffix, Qt::CaseInsensitive)) path += suffix;
  if (!(this->*save)(path))
    QMessageBox::warning(this, title,
                         QStringLiteral("The plot could not be written to %1.").arg(path));
}

}  // namespace rudu::qt::plot
