/*
 * Lays out and draws a test report on one sheet, with lengths in points. DrawReportPage works from
 * the top down: the height returned by the head places the sections, which are cut until the other
 * parts keep their least room, and the height still free is shared between plot, events and notes.
 * The notes and the foot are placed from the bottom up. Heights are worked out before anything is
 * drawn in them, so sectionHeight and notesHeight must stay in step with the functions that draw
 * those parts. Text is measured with the font set on the painter at that moment, so a font has to
 * be set before a text is elided.
 */
#include "platform/qt/report/ReportPage.h"

#include "platform/qt/report/ReportLogo.h"
#include "platform/qt/report/ReportPlot.h"
#include "platform/qt/report/ReportStyle.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace rudu::qt::report {
namespace {

using rudu::report::Event;
using rudu::report::Section;
using rudu::report::TestReport;

// Sizes, in points.
constexpr double kMargin = 36;
constexpr double kLogoWidth = 110, kLogoHeight = 44;
constexpr double kSectionTitle = 13, kFieldLine = 10.5, kSectionGap = 7, kColumnGap = 18;
constexpr double kCellHeight = 27;  // a prominent section's field: label over a large value
constexpr int kCellsPerRow = 3;
constexpr double kEventTitle = 14, kEventLine = 10, kEventGap = 8;
constexpr int kEventColumns = 2;
constexpr double kPlotLeast = 150, kPlotMost = 330, kPlotGap = 8;
constexpr double kNoteLine = 18, kNotesTitle = 12, kSignature = 28;
constexpr int kNoteLinesLeast = 1, kNoteLinesMost = 5;
constexpr double kFooter = 14;

// The height, the pairing and the drawing of a section all ask this one test; if they disagreed,
// cells would be drawn in room measured for lines. The title must match exactly, case included.
bool isProminent(const Section& section) {
  return section.prominent || section.title == "Results";
}

void drawElided(QPainter& painter, const QRectF& rect, const QString& text,
                Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
  DrawElided(painter, rect, text, align);
}

// Draws a value whole in rect: in `points` when it fits, else in the largest smaller size down
// to `least` that fits; only a text too long even then is cut with "...".
void drawWhole(QPainter& painter, const QRectF& rect, const QString& text, double points,
               double least, bool bold) {
  double size = points;
  for (;;) {
    painter.setFont(ReportFont(size, bold));
    const QFontMetricsF metrics(painter.font(), painter.device());
    // The size is tested before the width, so the loop ends at `least` even when the text is still
    // too wide. From 8 down to 5.5 that is at most 11 sizes tried.
    if (size <= least || metrics.horizontalAdvance(text) <= rect.width()) break;
    size = std::max(least, size - 0.25);
  }
  drawElided(painter, rect, text);
}

// A section with at most `most` of its fields shown (the last line says how many more).
struct ShownSection {
  const Section* section;
  std::size_t shown;   // fields drawn
  std::size_t hidden;  // fields left out, told on one more line
};

// The line that tells of the hidden fields counts towards `most`: 10 fields with most = 6 give 5
// shown and 5 hidden, 6 lines in all. With most = 1 no field is shown, just that line. The result
// points at the section, which must outlive it.
ShownSection cut(const Section& section, std::size_t most) {
  const std::size_t n = section.fields.size();
  if (n <= most) return {&section, n, 0};
  const std::size_t shown = most > 0 ? most - 1 : 0;
  return {&section, shown, n - shown};
}

// Mirrors drawCells and drawFields. A prominent section with 7 cells takes 3 rows, 13 + 3 * 27 + 7
// = 101 points; a plain one with 4 lines takes 13 + 4 * 10.5 + 7 = 62.
double sectionHeight(const ShownSection& s) {
  const std::size_t lines = s.shown + (s.hidden > 0 ? 1 : 0);
  if (isProminent(*s.section)) {
    const std::size_t rows = (lines + kCellsPerRow - 1) / kCellsPerRow;
    return kSectionTitle + static_cast<double>(rows) * kCellHeight + kSectionGap;
  }
  return kSectionTitle + static_cast<double>(lines) * kFieldLine + kSectionGap;
}

// The sections as drawn: a prominent one across the page, the others two side by side.
struct SectionRow {
  std::vector<ShownSection> sections;  // one (prominent or last) or two
  double height = 0;
};

std::vector<SectionRow> sectionRows(const std::vector<Section>& sections, std::size_t most) {
  std::vector<SectionRow> rows;
  for (const Section& section : sections) {
    const ShownSection shown = cut(section, most);
    // A section joins the row above only when that row holds a single plain section and this one
    // is plain too. A prominent section therefore ends the pairing, and the order of the report is
    // kept.
    const bool pairs = !rows.empty() && rows.back().sections.size() == 1 &&
                       !isProminent(*rows.back().sections.front().section) && !isProminent(section);
    if (!pairs) rows.push_back({});
    rows.back().sections.push_back(shown);
    // Two sections side by side take the height of the taller one.
    rows.back().height = std::max(rows.back().height, sectionHeight(shown));
  }
  return rows;
}

double totalHeight(const std::vector<SectionRow>& rows) {
  double height = 0;
  for (const SectionRow& row : rows) height += row.height;
  return height;
}

// The cut that hides nothing, where the search for a fitting one starts. It is at least 1, also
// without sections or fields, because the search counts down and stops at 1.
std::size_t mostFields(const std::vector<Section>& sections) {
  std::size_t most = 1;
  for (const Section& section : sections) most = std::max(most, section.fields.size());
  return most;
}

QString moreLine(std::size_t hidden, const char* what) {
  return QStringLiteral("... and %1 more%2").arg(hidden).arg(QString::fromLatin1(what));
}

// Leaves the thin pen of the rule and the title's font on the painter, so callers set their own
// before they go on.
void drawSectionTitle(QPainter& painter, const QRectF& at, const Section& section) {
  painter.setFont(ReportFont(9.5, true));
  painter.setPen(ReportPen(1));
  drawElided(painter, QRectF(at.left(), at.top(), at.width(), kSectionTitle - 2),
             Text(section.title));
  painter.setPen(ReportPen(0.4));
  painter.drawLine(QPointF(at.left(), at.top() + kSectionTitle - 1.5),
                   QPointF(at.right(), at.top() + kSectionTitle - 1.5));
}

void drawFields(QPainter& painter, const QRectF& at, const ShownSection& s) {
  drawSectionTitle(painter, at, *s.section);
  // The labels take 42 percent of the width, but no more than 106 points: a block 200 wide gives
  // them 84, and one across the page gives 106 and leaves the rest to the values.
  const double labelWidth = std::min(at.width() * 0.42, 106.0);
  double y = at.top() + kSectionTitle;
  painter.setPen(ReportPen(1));
  for (std::size_t i = 0; i < s.shown; ++i, y += kFieldLine) {
    const auto& field = s.section->fields[i];
    painter.setFont(ReportFont(8));
    drawElided(painter, QRectF(at.left(), y, labelWidth - 4, kFieldLine),
               Text(field.label.empty() ? std::string() : field.label + ":"));
    drawWhole(painter, QRectF(at.left() + labelWidth, y, at.width() - labelWidth, kFieldLine),
              Text(field.value), 8, 5.5, true);
  }
  // Here y is already at the line after the last field, the one sectionHeight counted for this
  // text.
  if (s.hidden > 0) {
    painter.setFont(ReportFont(8));
    drawElided(painter, QRectF(at.left(), y, at.width(), kFieldLine),
               moreLine(s.hidden, s.hidden == 1 ? " line" : " lines"));
  }
}

// Each field a cell: its label small over its value large, three cells a row, framed.
void drawCells(QPainter& painter, const QRectF& at, const ShownSection& s) {
  drawSectionTitle(painter, at, *s.section);
  const double width = at.width() / kCellsPerRow;
  const std::size_t cells = s.shown + (s.hidden > 0 ? 1 : 0);
  for (std::size_t i = 0; i < cells; ++i) {
    // Cells fill row by row: the fifth (i = 4) goes to the second column of the second row. The 2
    // points added under the title are taken from the cell's height, so the last row still ends
    // within the room sectionHeight gave it.
    const QRectF cell(
        at.left() + width * static_cast<double>(i % kCellsPerRow),
        at.top() + kSectionTitle + 2 + kCellHeight * static_cast<double>(i / kCellsPerRow), width,
        kCellHeight - 2);
    const QRectF inner = cell.adjusted(5, 1, -5, 0);
    painter.setPen(ReportPen(1));
    // The cell after the last field exists only when fields are hidden, and there is no field at
    // this index to read.
    if (i == s.shown) {
      painter.setFont(ReportFont(8));
      drawElided(painter, inner, moreLine(s.hidden, s.hidden == 1 ? " result" : " results"));
      continue;
    }
    const auto& field = s.section->fields[i];
    painter.setFont(ReportFont(7.5));
    drawElided(painter, QRectF(inner.left(), inner.top(), inner.width(), 9), Text(field.label));
    // 9 points of label and 15 of value fill the inner height of 24 exactly; a larger font for
    // either needs a larger kCellHeight.
    drawWhole(painter, QRectF(inner.left(), inner.top() + 9, inner.width(), 15), Text(field.value),
              12, 7, true);
    painter.setPen(ReportPen(0.5));
    painter.drawLine(cell.topLeft() + QPointF(0, 1), cell.bottomLeft());
  }
}

void drawSections(QPainter& painter, const QRectF& at, const std::vector<SectionRow>& rows) {
  const double half = (at.width() - kColumnGap) / 2;
  double y = at.top();
  for (const SectionRow& row : rows) {
    // Reached when the sections are too tall even when cut to one line each. The half point keeps
    // a rounding difference between the summed heights and the rectangle from dropping the last
    // row.
    if (y + row.height > at.bottom() + 0.5) break;  // the least left: nothing more fits
    for (std::size_t i = 0; i < row.sections.size(); ++i) {
      const ShownSection& s = row.sections[i];
      // A plain section alone in its row gets the full width, whether it is the last one or stands
      // before a prominent one.
      if (isProminent(*s.section) || row.sections.size() == 1) {
        const QRectF whole(at.left(), y, at.width(), row.height);
        isProminent(*s.section) ? drawCells(painter, whole, s) : drawFields(painter, whole, s);
      } else {
        const double x = at.left() + static_cast<double>(i) * (half + kColumnGap);
        drawFields(painter, QRectF(x, y, half, row.height), s);
      }
    }
    y += row.height;
  }
}

QString timeText(double seconds) {
  return std::isfinite(seconds) ? QString::number(seconds, 'f', 2) : QStringLiteral("-");
}

// The events in columns of (time, event) rows, as many as there is room for.
void drawEvents(QPainter& painter, const QRectF& at, const std::vector<Event>& events) {
  // A section made up for its title alone, so that the heading looks like those of the real
  // sections.
  Section heading;
  heading.title = "Events";
  drawSectionTitle(painter, at, heading);
  painter.setPen(ReportPen(1));
  double y = at.top() + kEventTitle;
  if (events.empty()) {
    painter.setFont(ReportFont(8));
    drawElided(painter, QRectF(at.left(), y, at.width(), kEventLine),
               QStringLiteral("No relay or automatic start/stop events."));
    return;
  }
  // The line of column headings is taken off before the rows are counted. At the least height of
  // 34 points this leaves 34 - 14 - 10 = 10, one row a column; the lower bound of 1 also keeps the
  // divisions below from dividing by zero.
  const int perColumn =
      std::max(1, static_cast<int>(std::floor((at.bottom() - y - kEventLine) / kEventLine)));
  const std::size_t room = static_cast<std::size_t>(perColumn) * kEventColumns;
  const bool cut = events.size() > room;
  // The last place is given up for the line that tells of the rest: with room for 2 and 3 events,
  // one event is drawn and then "... and 2 more events". As room is at least 2, one event is shown
  // in any case.
  const std::size_t shown = cut ? room - 1 : events.size();
  // Headings go only over columns that hold events: 5 events at 10 a column need one, at 3 a
  // column two.
  const int columns = static_cast<int>(
      std::min<std::size_t>(kEventColumns, (events.size() + perColumn - 1) / perColumn));
  const double width = (at.width() - kColumnGap * (kEventColumns - 1)) / kEventColumns;
  const double timeWidth = 48;
  for (int c = 0; c < std::max(columns, 1); ++c) {
    const double x = at.left() + c * (width + kColumnGap);
    painter.setFont(ReportFont(8, true));
    drawElided(painter, QRectF(x, y, timeWidth - 8, kEventLine), QStringLiteral("Time (s)"),
               Qt::AlignRight | Qt::AlignVCenter);
    drawElided(painter, QRectF(x + timeWidth, y, width - timeWidth, kEventLine),
               QStringLiteral("Event"));
  }
  y += kEventLine;
  painter.setFont(ReportFont(8));
  // Runs one turn past the events shown, for the line about those left out. The left column is
  // filled from top to bottom before the right one, so time runs down and then across.
  for (std::size_t i = 0; i <= shown && i < events.size() + 1; ++i) {
    const double x = at.left() + static_cast<double>(i / static_cast<std::size_t>(perColumn)) *
                                     (width + kColumnGap);
    const double rowY =
        y + static_cast<double>(i % static_cast<std::size_t>(perColumn)) * kEventLine;
    if (i == shown) {
      if (cut)
        drawElided(painter, QRectF(x, rowY, width, kEventLine),
                   moreLine(events.size() - shown, " events"));
      break;
    }
    drawElided(painter, QRectF(x, rowY, timeWidth - 8, kEventLine), timeText(events[i].time),
               Qt::AlignRight | Qt::AlignVCenter);
    drawElided(painter, QRectF(x + timeWidth, rowY, width - timeWidth, kEventLine),
               Text(events[i].text));
  }
}

// Needs a rectangle notesHeight(lines) high: the baseline of the signature lies 8 points above its
// bottom. For one line that is 50 points down in a height of 58.
void drawNotes(QPainter& painter, const QRectF& at, int lines) {
  painter.setPen(ReportPen(1));
  painter.setFont(ReportFont(9, true));
  painter.drawText(QRectF(at.left(), at.top(), at.width(), kNotesTitle),
                   Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Notes:"));
  painter.setPen(ReportPen(0.5));
  for (int i = 1; i <= lines; ++i) {
    const double y = at.top() + kNotesTitle + i * kNoteLine - 4;
    painter.drawLine(QPointF(at.left(), y), QPointF(at.right(), y));
  }
  const double y = at.top() + kNotesTitle + lines * kNoteLine + kSignature - 8;
  painter.setFont(ReportFont(9, true));
  const QFontMetricsF metrics(painter.font(), painter.device());
  const QString signature = QStringLiteral("Signature:"), date = QStringLiteral("Date:");
  const double dateX = at.left() + at.width() * 0.66;
  painter.setPen(ReportPen(1));
  painter.drawText(QPointF(at.left(), y), signature);
  painter.drawText(QPointF(dateX, y), date);
  painter.setPen(ReportPen(0.6));
  // The rules start 6 points after their words, measured in the bold font set above, and the first
  // stops 18 points short of the date.
  painter.drawLine(QPointF(at.left() + metrics.horizontalAdvance(signature) + 6, y + 1),
                   QPointF(dateX - 18, y + 1));
  painter.drawLine(QPointF(dateX + metrics.horizontalAdvance(date) + 6, y + 1),
                   QPointF(at.right(), y + 1));
}

double notesHeight(int lines) {
  return kNotesTitle + lines * kNoteLine + kSignature;
}

}  // namespace

// The font must be set on the painter beforehand. It is measured for the painter's own device, so
// that the width found here is the one the text takes when drawn there.
void DrawElided(QPainter& painter, const QRectF& rect, const QString& text, Qt::Alignment align) {
  const QFontMetricsF metrics(painter.font(), painter.device());
  painter.drawText(rect, align | Qt::TextSingleLine,
                   metrics.elidedText(text, Qt::ElideRight, rect.width()));
}

double DrawReportHead(QPainter& painter, const QRectF& content, const std::string& labName,
                      const std::string& title, const ReportLogo& logo) {
  double left = content.left();
  if (!logo.isNull()) {
    const QRectF taken =
        logo.draw(painter, QRectF(content.left(), content.top(), kLogoWidth, kLogoHeight));
    // The text starts after the width the logo really took, so a narrow logo leaves more room for
    // the names than kLogoWidth would.
    left = taken.right() + 12;
  }
  const double width = content.right() - left;
  double y = content.top();
  // 22 points for the title and 16 more for a lab's name. Beside the logo's 44 points, the 38 of
  // both start 3 lower, to stand centred.
  const double textHeight = (labName.empty() ? 0 : 16) + 22;
  if (textHeight < kLogoHeight && !logo.isNull()) y += (kLogoHeight - textHeight) / 2;
  painter.setPen(ReportPen(1));
  if (!labName.empty()) {
    painter.setFont(ReportFont(12, true));
    drawElided(painter, QRectF(left, y, width, 16), Text(labName));
    y += 16;
  }
  painter.setFont(ReportFont(17, true));
  drawElided(painter, QRectF(left, y, width, 22),
             Text(title.empty() ? std::string("Test Report") : title));
  const double bottom = content.top() + std::max(logo.isNull() ? 0.0 : kLogoHeight, textHeight);
  painter.setPen(ReportPen(1.2));
  painter.drawLine(QPointF(content.left(), bottom + 4), QPointF(content.right(), bottom + 4));
  // Counts 4 points down to the rule and 8 below it: 56 with a logo, 50 with just the lab's name
  // and title, 34 with the title alone.
  return bottom + 12 - content.top();
}

void DrawReportFoot(QPainter& painter, const QRectF& at, const std::string& footer) {
  painter.setPen(ReportPen(0.4));
  painter.drawLine(at.topLeft(), at.topRight());
  painter.setPen(ReportPen(1));
  painter.setFont(ReportFont(7));
  drawElided(painter, at.adjusted(0, 2, 0, 0), Text(footer));
}

void DrawReportPage(QPainter& painter, const QRectF& page, const TestReport& report,
                    const ReportLogo& logo) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QRectF content = page.adjusted(kMargin, kMargin, -kMargin, -kMargin);
  double y = content.top() + DrawReportHead(painter, content, report.labName, report.title, logo);
  const double bottom = content.bottom() - kFooter;

  // What must fit beside the sections: the plot at its least, a line of events, one note line.
  const double eventsLeast = kEventTitle + 2 * kEventLine + kEventGap;
  // The height at which no event is cut: 5 events in two columns need 3 rows, 14 + 10 + 30 + 8 =
  // 62. With two events or fewer it equals eventsLeast, never less, as the clamp below requires.
  const double eventsNatural =
      kEventTitle + kEventLine +
      (report.events.empty()
           ? kEventLine
           : std::ceil(static_cast<double>(report.events.size()) / kEventColumns) * kEventLine) +
      kEventGap;
  const double notesLeast = notesHeight(kNoteLinesLeast);
  // Holds back 150 + 8 + 42 + 58 = 258 points for the other parts. On a sheet too small for that
  // it is 0 and no section is drawn.
  const double sectionRoom =
      std::max(0.0, bottom - y - kPlotLeast - kPlotGap - eventsLeast - notesLeast);

  // The sections, their longest cut until they fit.
  std::size_t most = mostFields(report.sections);
  std::vector<SectionRow> rows = sectionRows(report.sections, most);
  while (totalHeight(rows) > sectionRoom && most > 1) rows = sectionRows(report.sections, --most);
  // When even one line a section is too much, the height is held to the room, and drawSections
  // leaves out the rows that do not fit.
  const double sectionsHeight = std::min(totalHeight(rows), sectionRoom);
  drawSections(painter, QRectF(content.left(), y, content.width(), sectionsHeight), rows);
  y += sectionsHeight;

  // The rest goes to the plot first (up to its most), then to the events, then to notes.
  const double rest = bottom - y - notesLeast;
  // The plot gets what the full list of events leaves, so a long list pushes it down to its least
  // before an event is cut. With rest = 500 and 10 events (82 points) the plot gets 330, its most,
  // and 80 are spare.
  double plot = std::clamp(rest - eventsNatural - kPlotGap, kPlotLeast, kPlotMost);
  const double events = std::clamp(rest - plot - kPlotGap, eventsLeast, eventsNatural);
  // Changes the plot only when rest is under 200 and both parts cannot have their least: at 180
  // the events keep 42 and the plot shrinks from 150 to 130.
  plot = std::min(kPlotMost, rest - events - kPlotGap);
  const double spare = rest - plot - kPlotGap - events;
  // Not negative, since the plot took no more than was left. The 80 spare points of the example
  // give 4 whole lines more, 5 in all.
  const int noteLines = std::clamp(kNoteLinesLeast + static_cast<int>(spare / kNoteLine),
                                   kNoteLinesLeast, kNoteLinesMost);

  DrawReportPlot(painter, QRectF(content.left(), y, content.width(), plot), report);
  y += plot + kPlotGap;
  drawEvents(painter, QRectF(content.left(), y, content.width(), events - kEventGap),
             report.events);
  y += events;
  // Notes and the signature sit at the foot, above the footer.
  const double notes = notesHeight(noteLines);
  drawNotes(painter, QRectF(content.left(), bottom - notes, content.width(), notes), noteLines);
  DrawReportFoot(
      painter, QRectF(content.left(), content.bottom() - kFooter + 3, content.width(), kFooter - 3),
      report.footer);
  painter.restore();
}

}  // namespace rudu::qt::report
