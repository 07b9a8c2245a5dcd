#pragma once
// The report's one page: the header (logo, lab, title), the sections as label/value blocks (a
// section marked prominent, or titled "Results", large across the page), the plot, the table of
// events, the lines for notes and a signature, and the footer. Whatever the report holds, it
// fits the page: long texts are elided, a section too long for the room shows its first fields
// and "... and N more", the table of events as many as fit and "... and N more events".

#include "platform/TestReport.h"

#include <QRectF>

class QPainter;

namespace rudu::qt::report {

class ReportLogo;

// Draws on page (in points, the whole sheet).
void DrawReportPage(QPainter& painter, const QRectF& page, const rudu::report::TestReport& report,
                    const ReportLogo& logo);

}  // namespace rudu::qt::report
