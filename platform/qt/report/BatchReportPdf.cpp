/*
 * Draws a batch report as a PDF in memory and hands the finished bytes to rudu::WriteOutputFile.
 * WritePdfBatchReport is the way in: it secures a GUI application, has renderPdf draw, and turns a
 * failure into -1 with a reason. renderPdf moves a running y down the first page by the height
 * each block took and fits the curves into what is left. It splits the specimens' rows into pages
 * before it draws a foot, because a foot states the page count. The helpers share one QPainter
 * whose unit is a point.
 */
#include "platform/qt/report/BatchReportPdf.h"

#include "platform/Files.h"
#include "platform/qt/report/GuiApplication.h"
#include "platform/qt/report/ReportAxis.h"
#include "platform/qt/report/ReportLogo.h"
#include "platform/qt/report/ReportPage.h"
#include "platform/qt/report/ReportStyle.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <vector>

namespace rudu::qt::report {
namespace {

using rudu::report::BatchReport;
using rudu::report::Table;

// Sizes, in points.
constexpr double kMargin = 36;
constexpr double kFooter = 14;
constexpr double kTitle = 14, kLine = 10.5, kGap = 8;
constexpr double kPlotHeight = 230;
constexpr int kLegendMost = 12;  // more curves than this are counted, not named

// Returns -1 so that a caller can fail and return in one statement; error may be null, and the
// reason is then dropped.
int fail(std::string* error, const std::string& path, const std::string& reason) {
  if (error) *error = "cannot write " + path + ": " + reason;
  return -1;
}

// The text gets the upper 11 points and the rule lies at 11.5, so what follows at top + kTitle
// starts 2.5 points under the rule.
void drawTitle(QPainter& painter, const QRectF& at, const QString& title) {
  painter.setFont(ReportFont(9.5, true));
  painter.setPen(ReportPen(1));
  DrawElided(painter, QRectF(at.left(), at.top(), at.width(), kTitle - 3), title);
  painter.setPen(ReportPen(0.4));
  painter.drawLine(QPointF(at.left(), at.top() + kTitle - 2.5),
                   QPointF(at.right(), at.top() + kTitle - 2.5));
}

// The about fields two a line: label and value.
double drawAbout(QPainter& painter, const QRectF& at, const BatchReport& report) {
  const double half = (at.width() - 18) / 2;
  const double labelWidth = 90;
  double y = at.top();
  for (std::size_t i = 0; i < report.about.size(); i++) {
    const double x = at.left() + static_cast<double>(i % 2) * (half + 18);
    // Even indexes start a new line, except the first, which is already on one.
    if (i > 0 && i % 2 == 0) y += kLine;
    painter.setPen(ReportPen(1));
    painter.setFont(ReportFont(8));
    DrawElided(painter, QRectF(x, y, labelWidth - 4, kLine),
               Text(report.about[i].label.empty() ? std::string() : report.about[i].label + ":"));
    painter.setFont(ReportFont(8, true));
    DrawElided(painter, QRectF(x + labelWidth, y, half - labelWidth, kLine),
               Text(report.about[i].value));
  }
  // The height used, with the gap below it, for the caller to add to its y. Five fields take three
  // lines: y has moved 21 points, so the result is 21 + 10.5 + 8 = 39.5. With no fields it is 0,
  // and not even the gap is spent.
  return report.about.empty() ? 0 : y + kLine - at.top() + kGap;
}

// Column widths over width, each after the widest of its heading and cells (no column more than
// two fifths of the width), the room left shared in the same proportions.
std::vector<double> columnWidths(QPainter& painter, const Table& table, double width) {
  const std::size_t n = std::max<std::size_t>(1, table.headings.size());
  // Measured against the painter's device: metrics for the screen could differ from those of the
  // PDF, and the widths would not match the text drawn.
  const QFontMetricsF bold(ReportFont(8, true), painter.device());
  const QFontMetricsF plain(ReportFont(8), painter.device());
  // The headings set the number of columns, at least one, and cells beyond it are ignored. The 24
  // points are a floor before scaling, so an empty column still has some width.
  std::vector<double> widths(n, 24);
  for (std::size_t c = 0; c < n && c < table.headings.size(); c++)
    widths[c] = std::max(widths[c], bold.horizontalAdvance(Text(table.headings[c])) + 8);
  for (const auto& row : table.rows)
    for (std::size_t c = 0; c < n && c < row.size(); c++)
      if (row[c].size() < 200)  // a longer text is cut whatever its column's width
        widths[c] = std::max(widths[c], plain.horizontalAdvance(Text(row[c])) + 8);
  double total = 0;
  // The cap comes before the sharing out, so a column can end wider than two fifths. Over 500
  // points, natural widths of 300 and 100 are capped to 200 and 100, then scaled by 500 / 300 to
  // about 333 and 167. The same scaling shrinks columns that together exceed the width.
  for (double& w : widths) total += (w = std::min(w, width * 0.4));
  for (double& w : widths) w *= width / total;
  return widths;
}

// Draws one line of cells, the first column to the left and the others to the right. A row with
// fewer cells than widths leaves the rest blank.
void drawTableRow(QPainter& painter, double left, double y, const std::vector<double>& widths,
                  const std::vector<std::string>& cells, bool heading) {
  painter.setPen(ReportPen(1));
  painter.setFont(ReportFont(8, heading));
  double x = left;
  for (std::size_t c = 0; c < widths.size(); c++) {
    const QString text = c < cells.size() ? Text(cells[c]) : QString();
    const Qt::Alignment align = (c == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
    const QRectF cell(x + 2, y, widths[c] - 6, kLine);
    // A heading is drawn whole in a smaller size when it must; a value too long is cut.
    for (double size = 8; heading && size > 5.5; size -= 0.25) {
      // Each heading cell starts again at 8 points and steps down by 0.25 to 5.75. If that is
      // still too wide, the font stays at 5.75 and DrawElided shortens the text.
      painter.setFont(ReportFont(size, true));
      if (QFontMetricsF(painter.font(), painter.device()).horizontalAdvance(text) <= cell.width())
        break;
    }
    DrawElided(painter, cell, text, align);
    x += widths[c];
  }
  if (heading) {
    painter.setPen(ReportPen(0.4));
    painter.drawLine(QPointF(left, y + kLine), QPointF(x, y + kLine));
  }
}

// The table's heading and rows [first, first + count) from at's top.
void drawTable(QPainter& painter, const QRectF& at, const Table& table, std::size_t first,
               std::size_t count) {
  // Measured over the whole table, not just the rows drawn here, so the columns of a table
  // continued on another page line up with those before it.
  const std::vector<double> widths = columnWidths(painter, table, at.width());
  drawTableRow(painter, at.left(), at.top(), widths, table.headings, true);
  double y = at.top() + kLine + 1;
  for (std::size_t r = first; r < first + count && r < table.rows.size(); r++, y += kLine)
    drawTableRow(painter, at.left(), y, widths, table.rows[r], false);
}

// Must agree with how drawTable steps: a heading line, one point for its rule, then kLine a row.
// The caller places the next block by it.
double tableHeight(std::size_t rows) {
  return kLine + 1 + static_cast<double>(rows) * kLine;
}

// Colours repeat after eight curves, and curveDash changes the dash at the same point, so 32
// curves can be told apart. Index 10 gets the third colour and, as 10 / 8 is 1, a dashed line. The
// 8 in curveDash has to follow the palette's length.
QColor curveColour(std::size_t i) {
  static const QColor palette[] = {QColor(0x1f, 0x4e, 0x9c), QColor(0xc0, 0x39, 0x2b),
                                   QColor(0x1e, 0x84, 0x49), QColor(0x8e, 0x44, 0xad),
                                   QColor(0xd3, 0x54, 0x00), QColor(0x2c, 0x3e, 0x50),
                                   QColor(0x16, 0xa0, 0x85), QColor(0x7f, 0x6a, 0x00)};
  return palette[i % (sizeof palette / sizeof palette[0])];
}

Qt::PenStyle curveDash(std::size_t i) {
  static const Qt::PenStyle dashes[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine};
  return dashes[(i / 8) % 4];
}

// The curves overlaid on one pair of axes, a legend of their labels above.
void drawCurves(QPainter& painter, const QRectF& box, const BatchReport& report) {
  painter.save();
  const QFont small = ReportFont(7);
  const QFontMetricsF metrics(small, painter.device());
  painter.setFont(small);

  // The legend: a sample of each curve's line and its label, as many lines as it needs.
  double x = box.left(), y = box.top();
  const double entryHeight = 10;
  // Past kLegendMost a single line with the count replaces the legend, so the legend cannot eat up
  // the plot's height in a large batch.
  if (report.curves.size() > static_cast<std::size_t>(kLegendMost)) {
    painter.setPen(ReportPen(1));
    painter.drawText(QRectF(x, y, box.width(), entryHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("%1 specimens overlaid").arg(report.curves.size()));
    y += entryHeight;
  } else if (!report.curves.empty()) {
    for (std::size_t i = 0; i < report.curves.size(); i++) {
      const QString label = metrics.elidedText(Text(report.curves[i].label), Qt::ElideRight, 110);
      const double width = 18 + metrics.horizontalAdvance(label) + 10;
      // An entry that would cross the right edge moves to a new line, unless it is already the
      // first on its line, where moving it would gain nothing and only leave an empty line.
      if (x + width > box.right() && x > box.left()) {
        x = box.left();
        y += entryHeight;
      }
      painter.setPen(ReportPen(1.2, curveDash(i), curveColour(i)));
      painter.drawLine(QPointF(x, y + entryHeight / 2), QPointF(x + 14, y + entryHeight / 2));
      painter.setPen(ReportPen(1));
      painter.drawText(QRectF(x + 18, y, width, entryHeight), Qt::AlignLeft | Qt::AlignVCenter,
                       label);
      x += width;
    }
    y += entryHeight;
  }

  // One range over the rows of all curves, so that they share the axes. The infinities make the
  // first finite row set both ends; rows with a time or value that is not finite are passed over.
  double lastTime = 0, low = INFINITY, high = -INFINITY;
  for (const auto& curve : report.curves)
    for (const PlotRow& row : curve.rows) {
      if (!std::isfinite(row.time) || !std::isfinite(row.value)) continue;
      lastTime = std::max(lastTime, row.time);
      low = std::min(low, row.value);
      high = std::max(high, row.value);
    }
  // With no finite row, low is still above high, and the axis falls back to 0 to 1. Otherwise 6 %
  // of the range is added at each end: values from 0 to 50 ask NiceAxis for -3 to 53. Time starts
  // at 0 and spans at least a millisecond, so it is not an empty range.
  if (!(low <= high)) low = 0, high = 1;
  const double margin = (high - low) * 0.06;
  const Axis time = NiceAxis(0, std::max(lastTime, 1e-3), 8);
  const Axis value = NiceAxis(low - margin, high + margin, 7);
  // The widest tick label decides how far the plot area is moved in from the left, so the value
  // axis has to be settled before the area can be.
  double labelWidth = 0;
  for (int i = 0; i < value.ticks(); ++i)
    labelWidth =
        std::max(labelWidth, metrics.horizontalAdvance(TickLabel(value.tick(i), value.step)));
  const double titleRoom = 12;
  // Beside the plot there is room for the rotated title, the tick labels and a 6 point gap, with 6
  // points left over at the right. The 24 points below hold the tick labels and the time title,
  // which ends at 13 + 11.
  const QRectF area(box.left() + titleRoom + labelWidth + 6, y + 6,
                    box.width() - titleRoom - labelWidth - 12, box.bottom() - y - 6 - 24);
  // Too small a box gets no axes or curves. The restore here matches the save at the top, as the
  // one at the end does.
  if (area.width() < 20 || area.height() < 20) {
    painter.restore();
    return;
  }
  // Maps time and value to the page. Page y grows downwards, so the value is taken off the bottom
  // edge: value.min lands on area.bottom() and the top of the axis on area.top().
  const auto toPage = [&](double t, double v) {
    return QPointF(area.left() + (t - time.min) / time.span() * area.width(),
                   area.bottom() - (v - value.min) / value.span() * area.height());
  };
  for (int i = 0; i < time.ticks(); ++i) {
    const double px = toPage(time.tick(i), 0).x();
    painter.setPen(ReportPen(0.3, Qt::SolidLine, QColor(0xbb, 0xbb, 0xbb)));
    painter.drawLine(QPointF(px, area.top()), QPointF(px, area.bottom()));
    painter.setPen(ReportPen(0.6));
    painter.drawText(QRectF(px - 30, area.bottom() + 3, 60, 10), Qt::AlignHCenter | Qt::AlignTop,
                     TickLabel(time.tick(i), time.step));
  }
  for (int i = 0; i < value.ticks(); ++i) {
    const double py = toPage(0, value.tick(i)).y();
    painter.setPen(ReportPen(0.3, Qt::SolidLine, QColor(0xbb, 0xbb, 0xbb)));
    painter.drawLine(QPointF(area.left(), py), QPointF(area.right(), py));
    painter.setPen(ReportPen(0.6));
    painter.drawText(QRectF(area.left() - 5 - labelWidth, py - 5, labelWidth, 10),
                     Qt::AlignRight | Qt::AlignVCenter, TickLabel(value.tick(i), value.step));
  }
  painter.setPen(ReportPen(0.8));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(area);
  painter.setFont(ReportFont(8));
  painter.drawText(QRectF(area.left(), area.bottom() + 13, area.width(), 11), Qt::AlignCenter,
                   QStringLiteral("Time (s)"));
  // After the turn by -90 degrees x runs up the page and y to the right, so the rectangle is a
  // strip titleRoom wide at the box's left edge, centred on the plot's height. The inner save and
  // restore keep the turn from the curves.
  painter.save();
  painter.translate(box.left(), area.center().y());
  painter.rotate(-90);
  const QString valueTitle = report.unitLabel.empty()
                                 ? QStringLiteral("Value")
                                 : QStringLiteral("Value (%1)").arg(Text(report.unitLabel));
  painter.drawText(QRectF(-area.height() / 2, 0, area.height(), titleRoom), Qt::AlignCenter,
                   valueTitle);
  painter.restore();

  // Set after the labels and titles, which lie outside the area and would be cut off. The final
  // restore lifts the clip again for the table that follows.
  painter.setClipRect(area);
  for (std::size_t i = 0; i < report.curves.size(); i++) {
    QPolygonF line;
    line.reserve(static_cast<qsizetype>(report.curves[i].rows.size()));
    // A row left out does not break the curve: the polyline joins its neighbours with a straight
    // segment.
    for (const PlotRow& row : report.curves[i].rows)
      if (std::isfinite(row.time) && std::isfinite(row.value)) line << toPage(row.time, row.value);
    QPen pen = ReportPen(0.8, curveDash(i), curveColour(i));
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawPolyline(line);
  }
  painter.restore();
}

// Which rows of the specimens' table each page holds: [first, first + count).
struct PageRows {
  std::size_t first = 0, count = 0;
};

// False when the buffer, the painter or a new page fails; pdf may then hold part of a document, so
// the caller must not use it.
bool renderPdf(const BatchReport& report, bool letter, QByteArray* pdf) {
  ReportLogo logo;
  if (!report.logoPath.empty()) logo = ReportLogo::load(report.logoPath, nullptr);
  QBuffer buffer(pdf);
  if (!buffer.open(QIODevice::WriteOnly)) return false;
  QPdfWriter writer(&buffer);
  // At 72 dots an inch a painter unit is one point, which the sizes above and fullRectPoints()
  // below rely on. The layout's own margins are zero because kMargin is applied to the content
  // instead.
  writer.setResolution(72);
  writer.setPageLayout(QPageLayout(QPageSize(letter ? QPageSize::Letter : QPageSize::A4),
                                   QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                   QPageLayout::Point));
  writer.setTitle(Text(report.title));
  writer.setCreator(QStringLiteral("Strandline RUDU"));
  QPainter painter;
  if (!painter.begin(&writer)) return false;
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QRectF page(QPointF(0, 0), writer.pageLayout().fullRectPoints().size());
  const QRectF content = page.adjusted(kMargin, kMargin, -kMargin, -kMargin);
  const double bottom = content.bottom() - kFooter;
  const std::string title = report.title.empty() ? std::string("Batch Report") : report.title;

  // The first page: the head, what the batch is, its statistics and verdicts, the curves.
  double y = content.top() + DrawReportHead(painter, content, report.labName, title, logo);
  y += drawAbout(painter, QRectF(content.left(), y, content.width(), 0), report);
  drawTitle(painter, QRectF(content.left(), y, content.width(), kTitle),
            QStringLiteral("Statistics"));
  y += kTitle;
  drawTable(painter, QRectF(content.left(), y, content.width(), 0), report.statistics, 0,
            report.statistics.rows.size());
  y += tableHeight(report.statistics.rows.size()) + 2;
  if (!report.verdicts.empty()) {
    painter.setFont(ReportFont(8.5, true));
    painter.setPen(ReportPen(1));
    DrawElided(painter, QRectF(content.left(), y, content.width(), kLine + 2),
               Text(report.verdicts));
    y += kLine + 2;
  }
  y += kGap;
  // Holds back 57 points, 14 for the table's title and 43 for tableHeight(3), so the table can
  // start on this page. The plot takes the rest, at most kPlotHeight, and shrinks down to nothing
  // when the blocks above are long.
  const double plot = std::min(kPlotHeight, std::max(0.0, bottom - y - kTitle - tableHeight(3)));
  drawCurves(painter, QRectF(content.left(), y, content.width(), plot), report);
  y += plot + kGap;

  // The specimens, whole lines a page: the rest of the first page, then pages of their own.
  const std::size_t total = report.specimens.rows.size();
  // Rows that fit below a title and a heading starting at top. Less than a line of room, negative
  // included, gives 0 before the cast, as converting a negative double to an unsigned type is
  // undefined. On A4 a continued page has 674.5 points of room, so 64 rows.
  const auto rowsFitting = [&](double top) {
    const double room = bottom - top - kTitle - (kLine + 1);
    return room < kLine ? std::size_t{0} : static_cast<std::size_t>(room / kLine);
  };
  // The first page is listed even when it holds no rows. With 150 rows on A4 and 10 fitting there,
  // the pages take 10, 64, 64 and 12.
  std::vector<PageRows> pages{{0, std::min(total, rowsFitting(y))}};
  // Below the head of a page: at most the logo's height and its rule.
  const double continuedTop = content.top() + 56;
  for (std::size_t next = pages.back().count; next < total;) {
    // At least one row a page, so next moves on and the loop ends.
    const std::size_t count = std::max<std::size_t>(1, rowsFitting(continuedTop));
    pages.push_back({next, std::min(count, total - next)});
    next += pages.back().count;
  }
  const auto foot = [&](std::size_t number) {
    const QRectF at(content.left(), content.bottom() - kFooter + 3, content.width(), kFooter - 3);
    DrawReportFoot(painter, at, report.footer);
    painter.setFont(ReportFont(7));
    DrawElided(painter, at.adjusted(0, 2, 0, 0),
               QStringLiteral("Page %1 of %2").arg(number).arg(pages.size()),
               Qt::AlignRight | Qt::AlignVCenter);
  };
  // On the first page y still stands below the curves; later pages begin with a repeated head and
  // start at continuedTop, the same top their row counts were worked out from.
  for (std::size_t p = 0; p < pages.size(); p++) {
    if (p > 0) {
      if (!writer.newPage()) return false;
      DrawReportHead(painter, content, report.labName, title, logo);
      y = continuedTop;
    }
    drawTitle(painter, QRectF(content.left(), y, content.width(), kTitle),
              p == 0 ? QStringLiteral("Specimens") : QStringLiteral("Specimens (continued)"));
    drawTable(painter, QRectF(content.left(), y + kTitle, content.width(), 0), report.specimens,
              pages[p].first, pages[p].count);
    foot(p + 1);
  }
  // Ending the painter completes the document in the buffer, so the bytes are whole only after
  // this succeeds.
  return painter.end();
}

}  // namespace

// The application must exist before the drawing, which uses fonts. The PDF is finished in memory
// before path is touched, so a failure to draw leaves the target as it was. The string_view
// borrows the bytes of pdf, which outlives the call.
int WritePdfBatchReport(const BatchReport& report, const std::string& path, std::string* error) {
  if (path.empty()) return fail(error, path, "no file name");
  if (!EnsureGuiApplication()) return fail(error, path, "reports cannot be drawn here");
  QByteArray pdf;
  if (!renderPdf(report, rudu::report::PaperIsLetter(), &pdf) || pdf.isEmpty())
    return fail(error, path, "the report could not be drawn");
  std::string reason;
  if (rudu::WriteOutputFile(path,
                            std::string_view(pdf.constData(), static_cast<std::size_t>(pdf.size())),
                            &reason) != 0)
    return fail(error, path, reason);
  return 0;
}

}  // namespace rudu::qt::report
