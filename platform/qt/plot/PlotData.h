#pragma once
// The plot window's own copy of what it shows: the rows of the running test, or of the live
// stream, and the markers. refresh() brings it up to date from the program's feed, in slices of
// a few thousand rows, each under the program's data lock for a moment only. Rows are never
// dropped from a test; the live stream keeps what the program keeps.

#include "platform/TestPlot.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rudu::qt::plot {

class PlotData {
 public:
  // Rows read under the lock at a time.
  static constexpr int kSliceRows = 4096;

  // Reads what is new. Returns true when anything changed (rows, markers, source or unit).
  bool refresh(const TestPlotFeed& feed);
  void clear();

  int source() const { return status_.source; }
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
  long long next_ = 0;       // feed index of the row after the last one read
  long long firstKept_ = 0;  // feed index of rows_[0]
  std::vector<PlotRow> rows_;
  std::vector<PlotMarker> markers_;
  std::size_t peak_ = 0, valley_ = 0;
};

}  // namespace rudu::qt::plot
