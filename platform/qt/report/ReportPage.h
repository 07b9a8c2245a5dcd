#pragma once
// The report's one page: the header (logo, lab, title), the sections as label/value blocks (a
// section marked prominent, or titled "Results", large across the page), the plot, the table of
// events, the lines for notes and a signature, and the footer. Whatever the report holds, it
// fits the page: long texts are elided, a section too long for the room shows its first fields
// and "... and N more", the table of events as many as fit and "... and N more events".

#include "platform/TestReport.h"

#include <QRectF>
#include <QString>

#include <string>

class QPainter;

namespace rudu::qt::report {

class ReportLogo;

// The parts every report's pages share, in points: the head (logo, lab's name, title and a rule
// under them; returns its height), the foot line, and a line of text cut with "..." at its end
// when it is wider than rect.
double DrawReportHead(QPainter& painter, const QRectF& content, const std::string& labName,
                      const std::string& title, const ReportLogo& logo);
void DrawReportFoot(QPainter& painter, const QRectF& at, const std::string& footer);
void DrawElided(QPainter& painter, const QRectF& rect, const QString& text,
                Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);

// Draws on page (in points, the whole sheet).
void DrawReportPage(QPainter& painter, const QRectF& page, const rudu::report::TestReport& report,
                    const ReportLogo& logo);

}  // namespace rudu::qt::report
