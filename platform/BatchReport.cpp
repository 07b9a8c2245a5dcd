/*
 * Thins curves for drawing and hands reports to an installed writer. Thinning makes one pass for
 * the finite time range and one for each slice's extremes. Reports go through one shared function
 * pointer, null until set.
 */
#include "platform/BatchReport.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace rudu::report {
namespace {

std::atomic<BatchReportWriter> installedWriter{nullptr};

}  // namespace

std::vector<PlotRow> ThinnedRows(const PlotRow* rows, std::size_t count, int slices) {
  std::vector<PlotRow> out;
  if (count == 0 || slices < 1) return out;
  double first = INFINITY, last = -INFINITY;
  for (std::size_t i = 0; i < count; i++)
    if (std::isfinite(rows[i].time) && std::isfinite(rows[i].value)) {
      first = std::min(first, rows[i].time);
      last = std::max(last, rows[i].time);
    }
  // Fails when no row is finite, as first and last keep their opposite infinities.
  if (!(first <= last)) return out;
  // Rows all at one time would divide by zero; 1 puts them in slice 0.
  const double span = last > first ? last - first : 1;
  struct Slice {
    std::size_t low = 0, high = 0;
    bool used = false;
  };
  std::vector<Slice> slice(static_cast<std::size_t>(slices));
  for (std::size_t i = 0; i < count; i++) {
    if (!std::isfinite(rows[i].time) || !std::isfinite(rows[i].value)) continue;
    const double at = (rows[i].time - first) / span * slices;
    // With times 0 to 10 and 5 slices, time 10 gives 5, clamped to 4.
    Slice& s = slice[static_cast<std::size_t>(std::clamp(at, 0.0, slices - 1.0))];
    if (!s.used) {
      s = {i, i, true};
      continue;
    }
    if (rows[i].value < rows[s.low].value) s.low = i;
    if (rows[i].value > rows[s.high].value) s.high = i;
  }
  for (const Slice& s : slice) {
    if (!s.used) continue;
    // Index order is time order only if the input is sorted by time.
    out.push_back(rows[std::min(s.low, s.high)]);
    if (s.low != s.high) out.push_back(rows[std::max(s.low, s.high)]);
  }
  return out;
}

void SetBatchReportWriter(BatchReportWriter writer) {
  installedWriter = writer;
}

int WriteBatchReport(const BatchReport& report, const std::string& path, std::string* error) {
  // Loaded once, so the pointer tested is the one called.
  const BatchReportWriter writer = installedWriter.load();
  if (!writer) {
    if (error) *error = "This build cannot write reports.";
    return -1;
  }
  return writer(report, path, error);
}

}  // namespace rudu::report
