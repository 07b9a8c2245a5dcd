#pragma once
// The plot window's own copy of what it shows: the rows of the program's test (recording or
// stopped), or of the live stream, or of a finished test given to the plot, and the markers.
// refresh() brings it up to date from the program's feed, in slices of a few thousand rows, each
// under the program's data lock for a moment only. Rows are never dropped from a test; the live
// stream keeps what the program keeps.

#include "platform/FinishedTest.h"
#include "platform/TestPlot.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rudu::qt::plot {

class PlotData {
 public:
  // Rows read under the lock at a time.
  static constexpr int kSliceRows = 4096;

  // Reads what is new of the feed's choice (the test while one records or is kept, else the
  // live stream), or of the live stream. Returns true when anything changed (rows, markers,
  // source or unit).
  bool refresh(const TestPlotFeed& feed, bool live = false);
  // Holds a finished test given to the plot. Returns true unless it held this one already.
  bool show(std::shared_ptr<const testplot::FinishedTest> test);
  void clear();

  int source() const { return status_.source; }
  // The program's test stopped, or a finished test shown.
  bool finished() const { return status_.finished != 0 || source() == PLOT_SOURCE_SHOWN; }
  // The title of a finished test shown ("" for the program's own rows).
  const std::string& title() const { return title_; }
  const std::string& unitLabel() const { return unitLabel_; }
  double span() const { return status_.span; }
  std::span<const PlotRow> rows() const { return rows_; }
  const std::vector<PlotMarker>& markers() const { return markers_; }
  // The highest and the lowest row shown (the first of equal ones), if any.
  std::optional<PlotRow> peak() const;
  std::optional<PlotRow> valley() const;

 private:
  void findExtremes(std::size_t from);

  PlotStatus status_{};
  bool haveStatus_ = false;
  std::string unitLabel_;
  std::string title_;
  std::shared_ptr<const testplot::FinishedTest> shown_;
  long long next_ = 0;       // feed index of the row after the last one read
  long long firstKept_ = 0;  // feed index of rows_[0]
  std::vector<PlotRow> rows_;
  std::vector<PlotMarker> markers_;
  std::size_t peak_ = 0, valley_ = 0;
};

}  // namespace rudu::qt::plot
