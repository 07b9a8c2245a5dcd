#include "platform/qt/report/PdfReport.h"

#include "platform/Files.h"
#include "platform/qt/report/GuiApplication.h"
#include "platform/qt/report/ReportLogo.h"
#include "platform/qt/report/ReportPage.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace rudu::qt::report {
namespace {

int fail(std::string* error, const std::string& path, const std::string& reason) {
  if (error) *error = "cannot write " + path + ": " + reason;
  return -1;
}

// The page as PDF in memory: true, or false when the painter could not draw it.
bool renderPdf(const rudu::report::TestReport& report, Paper paper, QByteArray* pdf) {
  // A logo that cannot be read now (moved since it was chosen) leaves the header without one:
  // the report is still worth having.
  ReportLogo logo;
  if (!report.logoPath.empty()) logo = ReportLogo::load(report.logoPath, nullptr);

  QBuffer buffer(pdf);
  if (!buffer.open(QIODevice::WriteOnly)) return false;
  QPdfWriter writer(&buffer);
  writer.setResolution(72);  // one unit a point
  writer.setPageLayout(
      QPageLayout(QPageSize(paper == Paper::Letter ? QPageSize::Letter : QPageSize::A4),
                  QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
  writer.setTitle(QString::fromStdString(report.title));
  writer.setCreator(QStringLiteral("Strandline RUDU"));
  QPainter painter;
  if (!painter.begin(&writer)) return false;
  const QRectF page(QPointF(0, 0), writer.pageLayout().fullRectPoints().size());
  DrawReportPage(painter, page, report, logo);
  return painter.end();
}

}  // namespace

int WritePdfReportOn(const rudu::report::TestReport& report, const std::string& path, Paper paper,
                     std::string* error) {
  if (path.empty()) return fail(error, path, "no file name");
  if (!EnsureGuiApplication()) return fail(error, path, "reports cannot be drawn here");
  QByteArray pdf;
  if (!renderPdf(report, paper, &pdf) || pdf.isEmpty())
    return fail(error, path, "the report could not be drawn");

  // Through the run-time layer's output writer: never a device, a FIFO or the program's own
  // files, and written beside the target and renamed over it when whole.
  std::string reason;
  if (rudu::WriteOutputFile(path,
                            std::string_view(pdf.constData(), static_cast<std::size_t>(pdf.size())),
                            &reason) != 0)
    return fail(error, path, reason);
  return 0;
}

int WritePdfReport(const rudu::report::TestReport& report, const std::string& path,
                   std::string* error) {
  return WritePdfReportOn(report, path, rudu::report::PaperIsLetter() ? Paper::Letter : Paper::A4,
                          error);
}

int CheckLogoFile(const std::string& path, std::string* error) {
  std::string reason;
  if (ReportLogo::load(path, &reason).isNull()) {
    if (error) *error = reason.empty() ? "it cannot be read" : reason;
    return -1;
  }
  return 0;
}

}  // namespace rudu::qt::report
