/*
 * Shows a test or the live stream as a chart that can be zoomed, compared with other tests, saved
 * and reported. While the window is visible a timer calls refresh(), which decides between the
 * live stream, a test handed in and the program's own test, brings data_ up to date and redraws
 * only on a change. redraw() is the one place that turns rows into drawn points: it sets the axes
 * under autoscale, thins the rows to the pixel width, and then updates labels, titles and markers.
 * Zooming, resizing and overlays lead back to it.
 */
#include "platform/qt/plot/TestPlotWindow.h"

#include "platform/Files.h"
#include "platform/qt/Dialogs.h"
#include "platform/qt/plot/Decimate.h"

#include <QAction>
#include <QBuffer>
#include <QChart>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPdfWriter>
#include <QScatterSeries>
#include <QScopedValueRollback>
#include <QSignalBlocker>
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
  // The unique_ptr still owns the object while adopt runs, so an exception there does not leak it.
  // It lets go only once the Qt owner has the object.
  adopt(object.get());
  return object.release();
}

std::unique_ptr<QScatterSeries> extremeSeries(const QString& name, const QColor& colour) {
  auto series = std::make_unique<QScatterSeries>();
  series->setName(name);
  series->setColor(colour);
  series->setBorderColor(colour);
  series->setMarkerSize(9);
  series->setPointLabelsVisible(false);  // the view draws the labels, inside the plot area
  return series;
}

}  // namespace

// The smallest of 1, 2, 2.5, 5 or 10 times a power of ten that covers the span in at most the
// given number of steps. A span of 60 over 8 ticks is 7.5 raw, which becomes 10; a span of 15 over
// 5 is 3, which becomes 5.
double niceStep(double span, int ticks) {
  // Written as a negation so that NaN also ends here, as do zero and negative spans; the logarithm
  // below needs a positive number.
  if (!(span > 0) || ticks < 1) return 1.0;
  const double raw = span / ticks;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 2.5, 5.0})
    if (raw <= m * power) return m * power;
  return 10.0 * power;
}

namespace {

// The colours of the overlaid tests, in the order they are added: apart from each other, from
// the theme's blue of the test the plot shows and from the peak's red.
QColor overlayColour(std::size_t index) {
  static const char* const colours[] = {"#2ca02c", "#ff7f0e", "#9467bd", "#8c564b",
                                        "#e377c2", "#7f7f7f", "#17becf", "#bcbd22"};
  // The colours repeat from the ninth overlay on: index 8 takes the first one again.
  return QColor(colours[index % std::size(colours)]);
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

// The value range widened to whole tick steps, about five ticks over it.
struct NiceRange {
  double min, max;
};

// Rounds outwards, so the result still contains both ends. From -0.8 to 10.8 the step is 2.5 and
// the range becomes -2.5 to 12.5.
NiceRange niceRange(double low, double high) {
  const double step = niceStep(high - low, 5);
  return {std::floor(low / step) * step, std::ceil(high / step) * step};
}

}  // namespace

TestPlotWindow::TestPlotWindow(QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("Test Plot"));
  resize(900, 560);

  auto chart = std::make_unique<QChart>();
  // The chart stays owned by the local pointer until the view takes it further down; chart_ is
  // used to fill it in the meantime.
  chart_ = chart.get();
  chart_->legend()->setAlignment(Qt::AlignBottom);
  values_ =
      handOver(std::make_unique<QLineSeries>(), [&](QLineSeries* s) { chart_->addSeries(s); });
  // Without OpenGL the line is painted with the rest of the chart's scene, which savePdf()
  // renders, and not on a separate widget laid over it.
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
  // Ticks lie at whole multiples of the interval counted from 0, whatever the visible range starts
  // with. redraw() sets the interval.
  timeAxis_->setTickAnchor(0.0);
  timeAxis_->setLabelFormat(QStringLiteral("%g"));
  // Ticks at round values however the user zooms or pans.
  valueAxis_->setTickType(QValueAxis::TicksDynamic);
  valueAxis_->setTickAnchor(0.0);
  valueAxis_->setLabelFormat(QStringLiteral("%g"));
  // Series and axes must both belong to the chart before they can be attached. The overlays, which
  // come later, are attached in addOverlay().
  for (QAbstractSeries* series : chart_->series()) {
    series->attachAxis(timeAxis_);
    series->attachAxis(valueAxis_);
  }

  auto layout = std::make_unique<QVBoxLayout>();
  layout->setContentsMargins(4, 4, 4, 4);
  auto menuBar = std::make_unique<QMenuBar>();
  QMenu* file = menuBar->addMenu(QStringLiteral("&File"));
  QAction* open = file->addAction(QStringLiteral("Open Test File..."));
  open->setShortcut(QKeySequence::Open);
  connect(open, &QAction::triggered, this, &TestPlotWindow::openWithDialog);
  file->addSeparator();
  QAction* savePngAction = file->addAction(QStringLiteral("Save as PNG..."));
  connect(savePngAction, &QAction::triggered, this, [this] {
    // The two save actions differ only in title, pattern and the member function that makes the
    // bytes.
    saveWithDialog(QStringLiteral("Save as PNG"), QStringLiteral("*.png"),
                   &TestPlotWindow::savePng);
  });
  QAction* savePdfAction = file->addAction(QStringLiteral("Save as PDF..."));
  connect(savePdfAction, &QAction::triggered, this, [this] {
    saveWithDialog(QStringLiteral("Save as PDF"), QStringLiteral("*.pdf"),
                   &TestPlotWindow::savePdf);
  });
  file->addSeparator();
  reportAction_ = file->addAction(QStringLiteral("Report..."));
  reportAction_->setToolTip(QStringLiteral("A one-page PDF report of the test shown"));
  reportAction_->setEnabled(false);
  connect(reportAction_, &QAction::triggered, this, &TestPlotWindow::requestReport);
  file->addSeparator();
  QAction* close = file->addAction(QStringLiteral("Close"));
  close->setShortcut(QKeySequence::Close);  // Ctrl+W
  connect(close, &QAction::triggered, this, &QWidget::close);
  layout->setMenuBar(menuBar.release());

  auto toolbar = std::make_unique<QToolBar>();
  autoscaleAction_ = toolbar->addAction(QStringLiteral("Autoscale"));
  autoscaleAction_->setCheckable(true);
  autoscaleAction_->setChecked(true);
  // Connected after setChecked(true), so that setting the first state does not call the slot while
  // the window is half built.
  connect(autoscaleAction_, &QAction::toggled, this, &TestPlotWindow::setAutoscale);
  // Checked: the live stream; unchecked: the test (recording, stopped, or opened).
  liveAction_ = toolbar->addAction(QStringLiteral("Live"));
  liveAction_->setCheckable(true);
  liveAction_->setChecked(true);
  // There is nothing to switch to yet; refresh() enables it once there is a test to show.
  liveAction_->setEnabled(false);
  connect(liveAction_, &QAction::toggled, this, &TestPlotWindow::setLive);
  toolbar->addSeparator();
  toolbar->addAction(savePngAction);
  toolbar->addAction(savePdfAction);
  toolbar->addAction(reportAction_);
  layout->addWidget(toolbar.release());
  // The view takes the chart.
  view_ = handOver(std::make_unique<PlotChartView>(chart.release()),
                   [&](PlotChartView* v) { layout->addWidget(v); });
  status_ = handOver(std::make_unique<QLabel>(), [&](QLabel* l) { layout->addWidget(l); });
  status_->setToolTip(QStringLiteral(
      "Wheel: zoom time (Ctrl: both axes). Left drag: zoom to the rectangle. Right drag: pan. "
      "Double click: autoscale."));
  note_ = handOver(std::make_unique<QLabel>(), [&](QLabel* l) { layout->addWidget(l); });
  note_->setTextFormat(Qt::PlainText);
  note_->setVisible(false);
  setLayout(layout.release());

  connect(view_, &PlotChartView::viewChangedByUser, this, [this] {
    // Autoscale goes off first, otherwise redraw() would put the axes back to the data and undo
    // the user's zoom.
    setAutoscale(false);
    redraw();
  });
  connect(view_, &PlotChartView::autoscaleRequested, this, [this] { setAutoscale(true); });
  connect(chart_, &QChart::plotAreaChanged, this, &TestPlotWindow::plotAreaChanged);

  refreshTimer_.setInterval(kRefreshMs);
  connect(&refreshTimer_, &QTimer::timeout, this, &TestPlotWindow::refresh);
  // A single shot, started by scheduleRedraw(), that gathers several changes of the plot area into
  // one redraw.
  redrawSoon_.setSingleShot(true);
  connect(&redrawSoon_, &QTimer::timeout, this, &TestPlotWindow::redraw);
  // Gives the axes, titles and status text their first contents before there are any rows.
  redraw();
}

TestPlotWindow::~TestPlotWindow() = default;

void TestPlotWindow::showNote(const QString& text) {
  note_->setText(text);
  // An empty text hides the label, so it takes no room in the layout.
  note_->setVisible(!text.isEmpty());
}

QString TestPlotWindow::note() const {
  return note_->text();
}

void TestPlotWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Catches up at once with what happened while the window was hidden, without waiting for the
  // first tick of the timer.
  refresh();
  refreshTimer_.start();
}

void TestPlotWindow::hideEvent(QHideEvent* event) {
  // A hidden window neither polls the feed nor draws.
  refreshTimer_.stop();
  redrawSoon_.stop();
  QWidget::hideEvent(event);
}

// Runs on the timer and also directly from showEvent(), setLive() and showTest(), which only
// change the choice and leave the work to this method.
void TestPlotWindow::refresh() {
  ++refreshes_;
  const TestPlotFeed* feed = GetTestPlotFeed();
  PlotStatus status{};
  if (feed) feed->Status(&status);
  const bool programTest = feed && status.source == PLOT_SOURCE_TEST;
  // A test that starts takes the place of the stream and of a test shown.
  if (programTest && !status.finished && status.serial != followedTest_) {
    followedTest_ = status.serial;
    shown_.reset();
    live_ = false;
  }
  const bool testToShow = shown_ || programTest;
  {
    // Signals are blocked because a toggle would go through setLive() back into refresh().
    const QSignalBlocker quiet(liveAction_);
    liveAction_->setEnabled(testToShow);
    // With no test to show the action stays checked and disabled, as only the stream is left.
    liveAction_->setChecked(live_ || !testToShow);
  }

  const int source = data_.source();
  bool changed = false;
  // A test handed in is kept in shown_ while the live stream is on view, so switching Live off
  // brings it back. Without a feed and without such a test data_ stays as it is.
  if (shown_ && !live_)
    changed = data_.show(shown_);
  else if (feed)
    changed = data_.refresh(*feed, live_);
  if (data_.source() != source && !autoscale_) {
    // Another source: all of it is shown.
    const QSignalBlocker quiet(autoscaleAction_);
    autoscaleAction_->setChecked(true);
    autoscale_ = true;
  }
  if (changed) redraw();
  // Done even when no rows changed, because whether a report is possible also depends on the feed.
  updateReportAction();
}

// The program's test once it stopped, or a finished test that the program gave a key; not the
// live stream, nor a test still recording (its report would miss the end).
bool TestPlotWindow::reportable(int* source, std::string* key) const {
  const TestPlotFeed* feed = GetTestPlotFeed();
  if (!feed || !feed->RequestReport) return false;
  // Without a key the program could not be told which finished test is meant, so such a test has
  // no report.
  if (data_.source() == PLOT_SOURCE_SHOWN && shown_ && !live_ && !shown_->key.empty()) {
    *source = PLOT_SOURCE_SHOWN;
    *key = shown_->key;
    return true;
  }
  if (data_.source() == PLOT_SOURCE_TEST && data_.finished()) {
    *source = PLOT_SOURCE_TEST;
    // The source alone names the program's own test.
    key->clear();
    return true;
  }
  return false;
}

void TestPlotWindow::updateReportAction() {
  int source = 0;
  std::string key;
  // Only the answer matters here; source and key are filled in and dropped.
  reportAction_->setEnabled(reportable(&source, &key));
}

bool TestPlotWindow::requestReport() {
  int source = 0;
  std::string key;
  // Asked again at the moment of the request, since the state may have changed after the action
  // was last enabled. A true result also means that the feed and its RequestReport exist, which
  // the call below relies on.
  if (!reportable(&source, &key)) {
    updateReportAction();
    return false;
  }
  // The program asks for the file and writes the report later, on its own turn.
  return GetTestPlotFeed()->RequestReport(source, key.c_str()) == 0;
}

void TestPlotWindow::setLive(bool on) {
  // Ends here when the state is already the one wanted, so a repeated call costs no refresh.
  if (live_ == on) return;
  live_ = on;
  refresh();
}

void TestPlotWindow::showTest(std::shared_ptr<const testplot::FinishedTest> test) {
  if (!test) return;
  // A test recording now goes on without taking the plot back; the next one does.
  if (const TestPlotFeed* feed = GetTestPlotFeed()) {
    PlotStatus status{};
    feed->Status(&status);
    // Marks the running test as already followed. With serial 7 recording, refresh() sees 7 and
    // keeps the test just handed in; serial 8 would take the plot.
    if (status.source == PLOT_SOURCE_TEST && !status.finished) followedTest_ = status.serial;
  }
  shown_ = std::move(test);
  // refresh() prefers the live stream over shown_, so it has to be switched off for the test to
  // appear.
  live_ = false;
  refresh();
}

bool TestPlotWindow::openTestFile(const QString& path, QString* reason) {
  const TestPlotFeed* feed = GetTestPlotFeed();
  if (!feed || !feed->ReadTestFile) {
    // reason may be null here and below; the caller then learns only that the file was not opened.
    if (reason) *reason = QStringLiteral("Test files cannot be read here.");
    return false;
  }
  PlotTestView view{};
  char why[PLOT_REASON_SIZE] = "";
  // Kept in a variable because ReadTestFile() gets a pointer into these bytes.
  const QByteArray name = QFile::encodeName(path);
  if (feed->ReadTestFile(name.constData(), &view, why, sizeof why) != 0) {
    if (reason) *reason = QString::fromLocal8Bit(why);
    return false;
  }
  // The result can be empty even after a successful read, which is reported as a failure of its
  // own.
  auto test = testplot::CopyFinishedTest(&view);
  if (!test) {
    if (reason) *reason = QStringLiteral("The test file could not be read.");
    return false;
  }
  showTest(std::make_shared<const testplot::FinishedTest>(std::move(*test)));
  return true;
}

void TestPlotWindow::openWithDialog() {
  FileRequest request;
  request.title = QStringLiteral("Open Test File");
  request.directory = openFolder_;
  request.typeList = QStringLiteral("*.txt");
  const QString path = selectFile(this, request);
  if (path.isEmpty()) return;
  // Remembered before the file is read, so the next dialog starts in this folder even if the file
  // turns out to be unreadable.
  openFolder_ = QFileInfo(path).absolutePath();
  QString reason;
  if (!openTestFile(path, &reason))
    QMessageBox::warning(
        this, QStringLiteral("Open Test File"),
        QStringLiteral("%1 was not opened. %2").arg(QFileInfo(path).fileName(), reason));
}

void TestPlotWindow::addOverlay(std::shared_ptr<const testplot::FinishedTest> test) {
  if (!test) return;
  auto series = std::make_unique<QLineSeries>();
  series->setName(
      QString::fromStdString(test->title.empty() ? std::string("Overlay") : test->title));
  QLineSeries* added = handOver(std::move(series), [&](QLineSeries* s) { chart_->addSeries(s); });
  // The size is taken before the overlay is added to the list, so the first one gets colour 0.
  added->setColor(overlayColour(overlays_.size()));  // after addSeries, which sets the theme's
  added->attachAxis(timeAxis_);
  added->attachAxis(valueAxis_);
  // The overlay keeps its test alive beside the series, because redraw() thins the full rows again
  // for each new time range.
  overlays_.push_back({std::move(test), added});
  redraw();
}

void TestPlotWindow::clearOverlays() {
  if (overlays_.empty()) return;
  for (const Overlay& overlay : overlays_) {
    chart_->removeSeries(overlay.series);
    // removeSeries() hands ownership back to the caller, so the series is deleted at the end of
    // this step. The pointers left in overlays_ are not used again before the list is emptied
    // below.
    std::unique_ptr<QLineSeries> removed(overlay.series);  // the chart gave it back
  }
  overlays_.clear();
  redraw();
}

// Only a plot area of another width needs the rows thinned again; a change that the redraw
// itself caused (an axis label grown wider), or one while the window is hidden, does not.
void TestPlotWindow::plotAreaChanged(const QRectF& area) {
  if (drawing_ || !isVisible()) return;
  // A change of height alone, or of a fraction of a pixel within the same whole width, needs no
  // new points.
  if (columnsFor(area) != drawnColumns_) scheduleRedraw();
}

int TestPlotWindow::columnsFor(const QRectF& area) {
  // At least one column, also for a plot area that has no width yet; 640.7 counts as 640.
  return std::max(1, static_cast<int>(area.width()));
}

void TestPlotWindow::setAutoscale(bool on) {
  if (autoscale_ == on) return;
  autoscale_ = on;
  // This emits toggled, which calls setAutoscale() again; that call returns at once because
  // autoscale_ was set first.
  autoscaleAction_->setChecked(on);
  // Switching it off leaves the axes where they are, as the starting point for the user's own
  // view.
  if (on) redraw();
}

void TestPlotWindow::scheduleRedraw() {
  // A delay of 0 runs the redraw when control is back in the event loop. Further requests before
  // then find the timer active and add nothing.
  if (isVisible() && !redrawSoon_.isActive()) redrawSoon_.start(0);
}

// Under autoscale the time axis shows the whole test (and the overlays), or the last minute of
// the live stream.
void TestPlotWindow::followData() {
  const auto rows = data_.rows();
  double last = rows.empty() ? 0.0 : rows.back().time;
  if (data_.source() == PLOT_SOURCE_LIVE) {
    const double span = data_.span() > 0 ? data_.span() : 60.0;
    // The window slides only once it is full. With a span of 60, a last row at 25 s gives 0 to 60,
    // and one at 95 s gives 35 to 95.
    const double right = std::max(last, span);
    setRange(timeAxis_, right - span, right);
  } else {
    for (const Overlay& overlay : overlays_)
      if (!overlay.test->rows.empty()) last = std::max(last, overlay.test->rows.back().time);
    // At least one second wide, so that a test without rows, or with a single row at 0, still has
    // a usable axis.
    setRange(timeAxis_, 0.0, std::max(last, 1.0));
  }
}

// The order matters: the time range decides which rows are thinned, the thinned points decide the
// value range, and the tick steps follow from both final ranges.
void TestPlotWindow::redraw() {
  ++redraws_;
  // While this is set plotAreaChanged() ignores changes that the redraw causes, which would
  // otherwise ask for another redraw. It is put back on leaving.
  const QScopedValueRollback<bool> drawing(drawing_, true);
  // This redraw also serves a request still waiting on the timer.
  redrawSoon_.stop();
  if (autoscale_) followData();
  drawnColumns_ = columnsFor(chart_->plotArea());
  const QList<QPointF> points =
      decimateMinMax(data_.rows(), timeAxis_->min(), timeAxis_->max(), drawnColumns_);
  values_->replace(points);
  double low = INFINITY, high = -INFINITY;
  const auto widen = [&](const QList<QPointF>& drawn) {
    // The drawn points are enough for the value range, since thinning keeps the lowest and highest
    // row of a column.
    for (const QPointF& p : drawn) low = std::min(low, p.y()), high = std::max(high, p.y());
  };
  widen(points);
  for (const Overlay& overlay : overlays_) {
    const QList<QPointF> drawn =
        decimateMinMax(overlay.test->rows, timeAxis_->min(), timeAxis_->max(), drawnColumns_);
    overlay.series->replace(drawn);
    widen(drawn);
  }

  if (autoscale_) {
    // Nothing was drawn if low is still above high; the axis then gets a range around 0 to 1.
    if (!(low <= high)) low = 0.0, high = 1.0;
    // Leaves 8% of the height free above and below: values from 0 to 10 are widened to -0.8 and
    // 10.8 before rounding. A flat line has no height, so it gets 5% of its value but at least 1;
    // at 200 that gives 190 to 210.
    const double margin = high > low ? (high - low) * 0.08 : std::max(1.0, std::abs(high) * 0.05);
    const NiceRange nice = niceRange(low - margin, high + margin);
    setRange(valueAxis_, nice.min, nice.max);
  }
  // Computed under manual zoom too, so that the number of ticks stays moderate at any
  // magnification.
  setTickInterval(timeAxis_, niceStep(timeAxis_->max() - timeAxis_->min(), 8));
  setTickInterval(valueAxis_, niceStep(valueAxis_->max() - valueAxis_->min(), 5));

  std::vector<ExtremeLabel> labels;
  // Puts the series' single point on the given row, or empties the series if there is none, and
  // adds the matching label.
  const auto showExtreme = [&labels](QScatterSeries* series, const std::optional<PlotRow>& row,
                                     bool above) {
    if (!row) {
      if (series->count() > 0) series->clear();
      return;
    }
    const QPointF at(row->time, row->value);
    // Replaced only if the point moved, which spares the chart an update when the extreme is
    // unchanged.
    if (series->count() != 1 || series->at(0) != at) series->replace(QList<QPointF>{at});
    labels.push_back(
        {at, series->name() + ' ' + QString::number(row->value, 'f', 3), series->color(), above});
  };
  // The extremes come from the rows held in data_, not only from those in view. The view leaves
  // out a label whose point is outside the plot area.
  showExtreme(peak_, data_.peak(), true);
  showExtreme(valley_, data_.valley(), false);
  view_->setExtremeLabels(std::move(labels));

  // The legend names the test shown as it names the overlays beside it.
  const QString unit = unitTitle(data_.unitLabel());
  const QString name = data_.source() == PLOT_SOURCE_LIVE    ? QStringLiteral("Live")
                       : data_.source() == PLOT_SOURCE_SHOWN ? shownTitle()
                                                             : QStringLiteral("Test");
  // The name and titles are set only when they differ, as a new text can change the layout and
  // with it the plot area.
  if (values_->name() != name) values_->setName(name);
  if (valueAxis_->titleText() != unit) valueAxis_->setTitleText(unit);
  const QString title = shownTitle();
  if (chart_->title() != title) chart_->setTitle(title);
  const QString what = data_.source() == PLOT_SOURCE_LIVE ? QStringLiteral("Live")
                       : data_.finished()                 ? QStringLiteral("Finished test")
                                                          : QStringLiteral("Test");
  status_->setText(QStringLiteral("%1: %2 readings, %3 drawn")
                       .arg(what)
                       .arg(data_.rows().size())
                       .arg(points.size()));
  view_->setMarkers(data_.markers());
}

// The chart's title for the current source. For a finished test it also serves as the name in the
// legend, with a general text when the test has no title.
QString TestPlotWindow::shownTitle() const {
  switch (data_.source()) {
    case PLOT_SOURCE_LIVE:
      return QStringLiteral("Live stream, last minute");
    case PLOT_SOURCE_SHOWN:
      return data_.title().empty() ? QStringLiteral("Finished test")
                                   : QString::fromStdString(data_.title());
    default:
      return data_.finished() ? QStringLiteral("Test, stopped") : QStringLiteral("Test");
  }
}

bool TestPlotWindow::savePng(const QString& path, std::string* reason) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // The image is built in memory first, so a failure here never reaches the output file. It shows
  // the view at its present size, zoom and labels.
  if (!buffer.open(QIODevice::WriteOnly) || !view_->grab().save(&buffer, "PNG")) {
    if (reason) *reason = "the image could not be made";
    return false;
  }
  return writeOutput(path, bytes, reason);
}

bool TestPlotWindow::savePdf(const QString& path, std::string* reason) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (buffer.open(QIODevice::WriteOnly)) {
    // Declared before the painter, so the writer outlives it.
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageOrientation(QPageLayout::Landscape);
    writer.setTitle(windowTitle());
    QPainter painter;
    if (painter.begin(&writer)) {
      view_->render(&painter);
      // Ending the painter completes the document; the bytes must not be written out before that,
      // and a failure there counts as a page not drawn.
      if (painter.end()) return writeOutput(path, bytes, reason);
    }
  }
  if (reason) *reason = "the page could not be drawn";
  return false;
}

// Through the run-time layer's output writer: never a device, a FIFO or the program's own files,
// and an older file stays whole until the new one is.
bool TestPlotWindow::writeOutput(const QString& path, const QByteArray& bytes,
                                 std::string* reason) {
  std::string why;
  // A result of 0 means written. The explanation is collected locally, so the caller's reason is
  // touched only on failure and may be null.
  const bool written =
      rudu::WriteOutputFile(
          QFile::encodeName(path).toStdString(),
          std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), &why) == 0;
  if (!written && reason) *reason = why;
  return written;
}

void TestPlotWindow::saveWithDialog(const QString& title, const QString& pattern,
                                    bool (TestPlotWindow::*save)(const QString&, std::string*)) {
  // A save dialog: the pattern's extension is added to a name typed without one before the
  // dialog asks about replacing an existing file, and only that kind of file is taken.
  FileRequest request;
  request.title = title;
  request.typeList = pattern;
  request.save = true;
  request.restrictExtension = true;
  const QString path = selectFile(this, request);
  // An empty path means that no file was chosen, which is not an error.
  if (path.isEmpty()) return;
  std::string reason;
  // save is savePng or savePdf, called on this window. Their reasons are parts of a sentence
  // without a full stop, since the message supplies the rest.
  if (!(this->*save)(path, &reason))
    QMessageBox::warning(this, title,
                         QStringLiteral("The plot could not be written to %1: %2.")
                             .arg(path, QString::fromStdString(reason)));
}

}  // namespace rudu::qt::plot
