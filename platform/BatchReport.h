// The report of a batch as PDF: the batch's statistics, one line per specimen and the specimens'
// curves overlaid. The program fills a BatchReport (every text already formatted); the installed
// writer draws it on as many pages as the specimens need, each page whole (a page never ends in
// the middle of a line of the table), and numbers the pages.
#pragma once

#include "platform/TestPlot.h"
#include "platform/TestReport.h"

#include <cstddef>
#include <string>
#include <vector>

namespace rudu::report {

// A table: headings and rows of cells, each row as many cells as there are headings.
struct Table {
  std::vector<std::string> headings;
  std::vector<std::vector<std::string>> rows;
};

// One specimen's curve, thinned: it looks the same as the test's rows drawn whole.
struct Curve {
  std::string label;  // the specimen ID (or the test's start when it has none)
  std::vector<PlotRow> rows;
};

struct BatchReport {
  std::string labName;
  std::string logoPath;
  std::string title;         // e.g. "Batch Report"
  std::vector<Field> about;  // the batch, material, customer, the tests' dates, ...
  Table statistics;          // a row per result
  std::string verdicts;      // e.g. "Passed 2, failed 1, no limits 0"
  Table specimens;           // a row per specimen
  std::string unitLabel;     // of the curves' values
  std::vector<Curve> curves;
  std::string footer;  // program, version, when made
};

// The rows thinned to the lowest and highest value of each of `slices` equal spans of their
// time, in time order: at most 2 * slices rows.
std::vector<PlotRow> ThinnedRows(const PlotRow* rows, std::size_t count, int slices);

using BatchReportWriter = int (*)(const BatchReport& report, const std::string& path,
                                  std::string* error);
// Installed once at start by the program's entry point, beside the test report's writer.
void SetBatchReportWriter(BatchReportWriter writer);
// Through the installed writer; without one: -1, "This build cannot write reports.".
int WriteBatchReport(const BatchReport& report, const std::string& path, std::string* error);

}  // namespace rudu::report
