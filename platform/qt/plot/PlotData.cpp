/*
 * Keeps a local copy of plotted rows and markers and reports whether it changed. refresh()
 * compares the feed's status with the last one, starts over if the source is another, drops rows
 * the feed has forgotten, and then reads the new rows and the markers. show() fills the same
 * members from a finished test instead. Rows are tracked by their index in the feed, while the
 * extremes are positions in rows_, so they must be found again whenever rows leave the front.
 */
#include "platform/qt/plot/PlotData.h"

#include <algorithm>
#include <array>

namespace rudu::qt::plot {

namespace {

constexpr int kMaxMarkers = 256;

// The form of std::equal with four iterators also compares the lengths.
bool sameMarkers(const std::vector<PlotMarker>& a, std::span<const PlotMarker> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const PlotMarker& x, const PlotMarker& y) {
                      return x.time == y.time && x.kind == y.kind && x.relay == y.relay;
                    });
}

}  // namespace

void PlotData::clear() {
  // Without a known status the next refresh() starts from feed index 0.
  haveStatus_ = false;
  status_ = {};
  unitLabel_.clear();
  title_.clear();
  shown_.reset();
  next_ = firstKept_ = 0;
  rows_.clear();
  markers_.clear();
  peak_ = valley_ = 0;
}

bool PlotData::show(std::shared_ptr<const testplot::FinishedTest> test) {
  // The same test is recognised by its pointer, not by its content.
  if (!test || test == shown_) return false;
  clear();
  haveStatus_ = true;
  status_.source = PLOT_SOURCE_SHOWN;
  status_.end = std::ssize(test->rows);
  unitLabel_ = test->unitLabel;
  title_ = test->title;
  rows_ = test->rows;
  markers_ = test->markers;
  next_ = status_.end;
  shown_ = std::move(test);
  findExtremes(0);
  return true;
}

bool PlotData::refresh(const TestPlotFeed& feed, bool live) {
  bool changed = false;
  PlotStatus status{};
  if (live && feed.LiveStatus)
    feed.LiveStatus(&status);
  else
    feed.Status(&status);
  // An end below next_ means that the feed now has fewer rows than were already read, so the copy
  // cannot be continued.
  if (!haveStatus_ || status.source != status_.source || status.serial != status_.serial ||
      status.units != status_.units || status.end < next_) {
    clear();
    changed = true;
  }
  if (status.finished != status_.finished) changed = true;  // the test stopped
  haveStatus_ = true;
  status_ = status;
  unitLabel_ = status.unitLabel;

  // The live stream forgets its oldest rows; so does this copy.
  if (status.first > firstKept_ && !rows_.empty()) {
    // Limited to the rows held: if the feed moved on by 30 rows and only 20 are here, 20 are
    // erased.
    const auto drop =
        static_cast<std::size_t>(std::min<long long>(status.first - firstKept_, std::ssize(rows_)));
    rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(drop));
    firstKept_ += static_cast<long long>(drop);
    // Positions have shifted and the old peak or valley may be gone, so the remaining rows are
    // searched again.
    findExtremes(0);
    changed = true;
  }

  std::array<PlotRow, kSliceRows> slice;
  while (next_ < status.end) {
    long long from = next_;
    // from goes in as the row wanted and is read back as the index of the slice's first row. With
    // full slices, 10000 new rows arrive as 4096, 4096 and 1808.
    const int n = feed.ReadRows(status.source, status.serial, &from, kSliceRows, slice.data());
    if (n <= 0) break;  // the source moved on: the next refresh starts over
    if (rows_.empty()) firstKept_ = from;
    const std::size_t before = rows_.size();
    rows_.insert(rows_.end(), slice.begin(), slice.begin() + n);
    next_ = from + n;
    // Only the rows just added are compared with the extremes so far.
    findExtremes(before);
    changed = true;
  }

  std::array<PlotMarker, kMaxMarkers> marks;
  const int m = feed.ReadMarkers(status.source, status.serial, marks.data(), kMaxMarkers);
  // A negative count is taken as no markers.
  const std::span<const PlotMarker> got(marks.data(), static_cast<std::size_t>(std::max(m, 0)));
  if (!sameMarkers(markers_, got)) {
    markers_.assign(got.begin(), got.end());
    changed = true;
  }
  return changed;
}

void PlotData::findExtremes(std::size_t from) {
  if (from == 0) peak_ = valley_ = 0;
  for (std::size_t i = from; i < rows_.size(); ++i) {
    // The strict comparison keeps the first of equal rows: for 3, 7, 7 the peak is at position 1.
    if (rows_[i].value > rows_[peak_].value) peak_ = i;
    if (rows_[i].value < rows_[valley_].value) valley_ = i;
  }
}

std::optional<PlotRow> PlotData::peak() const {
  // peak_ is 0 also when there are no rows, so it cannot tell by itself whether a peak exists.
  if (rows_.empty()) return std::nullopt;
  return rows_[peak_];
}

std::optional<PlotRow> PlotData::valley() const {
  if (rows_.empty()) return std::nullopt;
  return rows_[valley_];
}

}  // namespace rudu::qt::plot
