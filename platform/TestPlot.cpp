#include "platform/TestPlot.h"

#include "platform/Backend.h"

#include <atomic>

namespace {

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
