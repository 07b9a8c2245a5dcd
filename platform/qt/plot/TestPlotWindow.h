#pragma once
// The Test Plot window: the test's value against time in the test's unit, or the live stream
// of the last minute while no test records, with the peak and the valley marked and the relay
// and automatic start/stop events as vertical lines. A stopped test stays until the next one
// starts or the program lets go of its rows; "Live" switches to the stream and back. File >
// Open Test File... shows a saved test instead, as does the program (ShowTestOnPlot), which can
// also draw finished tests beside it as overlays. File > Report... asks the program for a
// one-page report of the test shown (the program asks for the file). It reads the program's feed at
// the display rate and draws at most a few points per pixel column, however long the test.

#include "platform/qt/plot/PlotChartView.h"
#include "platform/qt/plot/PlotData.h"

#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QAction;
class QChart;
class QLabel;
class QLineSeries;
class QScatterSeries;
class QValueAxis;

namespace rudu::qt::plot {

// A round tick spacing (1, 2, 2.5 or 5 times a power of ten) that gives about `ticks` ticks over
// span; 1 for an empty span.
double niceStep(double span, int ticks);

class TestPlotWindow final : public QWidget {
  Q_OBJECT
 public:
  // How often the window reads the feed: the main panel's display rate.
  static constexpr int kRefreshMs = 200;

  explicit TestPlotWindow(QWidget* parent = nullptr);
  ~TestPlotWindow() override;

  // Reads the installed feed and redraws when anything changed (the refresh timer's work).
  void refresh();
  // Draws the rows held for the current axes (the axes first follow the data under autoscale).
  void redraw();

  // Redraws and feed reads since the window was made: a redraw follows a read that brought
  // something new, a change of view by the user or a resize, and nothing else.
  long long redraws() const { return redraws_; }
  long long refreshes() const { return refreshes_; }

  bool autoscale() const { return autoscale_; }
  void setAutoscale(bool on);

  // The live stream (the "Live" toggle), or the test.
  bool live() const { return live_; }
  void setLive(bool on);
  QAction* liveAction() const { return liveAction_; }

  // File > Report... (and on the toolbar): enabled while the plot shows a test the program can
  // report on and the feed takes report requests.
  QAction* reportAction() const { return reportAction_; }
  // Asks the feed for a report of what is shown; false when nothing reportable is shown or the
  // feed did not take the request.
  bool requestReport();

  // Shows a finished test in place of the program's until another is shown or a test starts.
  void showTest(std::shared_ptr<const testplot::FinishedTest> test);
  // Reads a saved test file and shows it; false, with the reason, when the file is not one.
  bool openTestFile(const QString& path, QString* reason);
  // Finished tests drawn beside what the plot shows, until cleared.
  void addOverlay(std::shared_ptr<const testplot::FinishedTest> test);
  void clearOverlays();
  int overlayCount() const { return static_cast<int>(overlays_.size()); }
  QLineSeries* overlaySeries(int index) const { return overlays_.at(index).series; }

  // The plot as shown, as a PNG image or an A4 PDF page at path: false, with why in *reason when it
  // is not null, when it could not be written (platform/Files.h: WriteOutputFile).
  bool savePng(const QString& path, std::string* reason = nullptr);
  // A confirmation for the user of this window (a report written), under the plot.
  void showNote(const QString& text);
  QString note() const;
  bool savePdf(const QString& path, std::string* reason = nullptr);

  const PlotData& data() const { return data_; }
  QLineSeries* valueSeries() const { return values_; }
  QScatterSeries* peakSeries() const { return peak_; }
  QScatterSeries* valleySeries() const { return valley_; }
  QValueAxis* timeAxis() const { return timeAxis_; }
  QValueAxis* valueAxis() const { return valueAxis_; }
  PlotChartView* chartView() const { return view_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void saveWithDialog(const QString& title, const QString& pattern,
                      bool (TestPlotWindow::*save)(const QString&, std::string*));
  bool writeOutput(const QString& path, const QByteArray& bytes, std::string* reason);
  void followData();
  void openWithDialog();
  // The source and key a report request names for what is shown; false for nothing reportable.
  bool reportable(int* source, std::string* key) const;
  void updateReportAction();
  QString shownTitle() const;
  void scheduleRedraw();
  void plotAreaChanged(const QRectF& area);
  static int columnsFor(const QRectF& area);

  PlotData data_;
  QChart* chart_ = nullptr;  // owned by view_
  PlotChartView* view_ = nullptr;
  QLineSeries* values_ = nullptr;  // series and axes are owned by the chart
  QScatterSeries* peak_ = nullptr;
  QScatterSeries* valley_ = nullptr;
  QValueAxis* timeAxis_ = nullptr;
  QValueAxis* valueAxis_ = nullptr;
  QAction* autoscaleAction_ = nullptr;
  QAction* liveAction_ = nullptr;
  QAction* reportAction_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* note_ = nullptr;  // what the program confirmed to the user of this window
  QTimer refreshTimer_;
  QTimer redrawSoon_;
  bool autoscale_ = true;
  bool live_ = false;          // the user chose the stream over the test
  unsigned followedTest_ = 0;  // serial of the program's test last seen starting
  std::shared_ptr<const testplot::FinishedTest> shown_;
  struct Overlay {
    std::shared_ptr<const testplot::FinishedTest> test;
    QLineSeries* series;  // owned by the chart
  };
  std::vector<Overlay> overlays_;
  QString openFolder_;
  bool drawing_ = false;  // within redraw(): what changes now is the redraw's own doing
  int drawnColumns_ = 0;  // pixel columns the rows were last thinned for
  long long redraws_ = 0;
  long long refreshes_ = 0;
};

}  // namespace rudu::qt::plot
