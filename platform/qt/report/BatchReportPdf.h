#pragma once
// The batch report's writer of builds with Qt: the first page holds what the batch is, its
// statistics, the verdicts and the specimens' curves overlaid, then the table of specimens, which
// goes on over as many pages as it needs; a page holds only whole lines, and each names its
// number and the count. Installed with rudu::report::SetBatchReportWriter(WritePdfBatchReport).

#include "platform/BatchReport.h"

#include <string>

namespace rudu::qt::report {

// Into path through a temporary file beside it, on the locale's paper: 0, or -1 with the reason
// in *error; a failed write leaves no file at path. Call on the main thread (or the GUI thread).
int WritePdfBatchReport(const rudu::report::BatchReport& report, const std::string& path,
                        std::string* error);

}  // namespace rudu::qt::report
