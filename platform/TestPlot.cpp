/*
 * Passes plot requests to the current backend and holds the feed pointer that readers fetch. A
 * finished test is checked and deep-copied first, then handed over as a shared constant object, so
 * the caller may free its arrays once the call returns. The feed pointer and the request count are
 * the only state kept here, both atomic.
 */
#include "platform/TestPlot.h"

#include "platform/Backend.h"
#include "platform/FinishedTest.h"

#include <atomic>
#include <memory>

namespace {

// Only the pointer is kept, so the table must outlive its readers.
std::atomic<const TestPlotFeed*> installedFeed{nullptr};
std::atomic<int> requests{0};

}  // namespace

void SetTestPlotFeed(const TestPlotFeed* feed) {
  installedFeed = feed;
}

const TestPlotFeed* GetTestPlotFeed(void) {
  return installedFeed.load();
}

int ShowTestPlot(void) {
  ++requests;
  rudu::ui::CurrentBackend().testPlotRequested();
  return 0;
}

int TestPlotRequests(void) {
  return requests.load();
}

namespace rudu::testplot {

std::optional<FinishedTest> CopyFinishedTest(const PlotTestView* view) {
  if (!view || view->rowCount < 0 || view->markerCount < 0) return std::nullopt;
  // A null array passes with a count of 0, since null plus 0 is a valid empty range for assign
  // below.
  if ((view->rowCount > 0 && !view->rows) || (view->markerCount > 0 && !view->markers))
    return std::nullopt;
  FinishedTest test;
  test.title = view->title ? view->title : "";
  test.unitLabel = view->unitLabel ? view->unitLabel : "";
  test.rows.assign(view->rows, view->rows + view->rowCount);
  test.markers.assign(view->markers, view->markers + view->markerCount);
  test.key = view->key ? view->key : "";
  return test;
}

}  // namespace rudu::testplot

namespace {

int GiveToPlot(const PlotTestView* view, bool overlay) {
  auto test = rudu::testplot::CopyFinishedTest(view);
  if (!test) return -1;
  // Reached only after a successful copy, so a rejected view is not counted.
  ++requests;
  rudu::ui::CurrentBackend().testPlotShowTest(
      std::make_shared<const rudu::testplot::FinishedTest>(std::move(*test)), overlay);
  return 0;
}

}  // namespace

int ShowTestOnPlot(const PlotTestView* test) {
  return GiveToPlot(test, false);
}

int OverlayTestOnPlot(const PlotTestView* test) {
  return GiveToPlot(test, true);
}

int ShowPlotMessage(const char* text) {
  rudu::ui::CurrentBackend().testPlotMessage(text ? text : "");
  return 0;
}

int SetPlotAsking(int on) {
  rudu::ui::CurrentBackend().testPlotAsking(on != 0);
  return 0;
}

int ClearPlotOverlays(void) {
  rudu::ui::CurrentBackend().testPlotClearOverlays();
  return 0;
}
