#pragma once
// The report writer of builds with Qt: draws a TestReport on one PDF page with QPainter (text
// stays text, the plot is vector). It needs no display: without an application object it makes
// an offscreen one for the rest of the process. Installed into the program with
// rudu::report::SetReportWriter(WritePdfReport, CheckLogoFile).

#include "platform/TestReport.h"

#include <string>

namespace rudu::qt::report {

enum class Paper { A4, Letter };

// The report on the locale's paper (rudu::report::PaperIsLetter) into path, through a temporary
// file beside it that is renamed into place when complete: 0, or -1 with the reason in *error
// ("cannot write <path>: <reason>"); a failed write leaves no file at path and an older one as
// it was. Call on the main thread, or on the GUI thread when the program has a window.
int WritePdfReport(const rudu::report::TestReport& report, const std::string& path,
                   std::string* error);
// The same on the given paper.
int WritePdfReportOn(const rudu::report::TestReport& report, const std::string& path, Paper paper,
                     std::string* error);

// Whether path can be the report's logo: a readable regular PNG or SVG file, told by its
// content, not larger than kMaxLogoBytes, that decodes. 0, or -1 with the reason in *error
// (e.g. "it is not a PNG or SVG image").
int CheckLogoFile(const std::string& path, std::string* error);

inline constexpr long long kMaxLogoBytes = 5 * 1024 * 1024;

}  // namespace rudu::qt::report
