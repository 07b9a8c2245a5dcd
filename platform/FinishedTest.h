#pragma once
// The plot's own copy of a finished test (PlotTestView points into the caller's memory).

#include "platform/TestPlot.h"

#include <optional>
#include <string>
#include <vector>

namespace rudu::testplot {

struct FinishedTest {
  std::string title;
  std::string unitLabel;
  std::vector<PlotRow> rows;
  std::vector<PlotMarker> markers;
  std::string key;  // PlotTestView::key ("" for none)
};

// A copy of view, or nothing when view is null or its counts are negative or its arrays
// missing for a count above zero.
std::optional<FinishedTest> CopyFinishedTest(const PlotTestView* view);

}  // namespace rudu::testplot
