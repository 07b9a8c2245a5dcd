#pragma once
// The lab's logo in the report's header: a PNG or an SVG file, told apart by content.

#include <QByteArray>
#include <QImage>
#include <QRectF>

#include <memory>
#include <string>

class QPainter;
class QSvgRenderer;

namespace rudu::qt::report {

class ReportLogo {
 public:
  // Reads and decodes the file: a null logo (and the reason in *error) when it is not a
  // readable regular PNG or SVG file of at most kMaxLogoBytes.
  static ReportLogo load(const std::string& path, std::string* error);

  ReportLogo();
  ~ReportLogo();
  ReportLogo(ReportLogo&&) noexcept;
  ReportLogo& operator=(ReportLogo&&) noexcept;

  bool isNull() const;
  // Its natural size (pixels of a PNG, the SVG's default size), positive for a non-null logo.
  QSizeF size() const;
  // Draws it as large as fits in box, keeping its aspect, centred vertically and at the left.
  // Returns the rectangle it took.
  QRectF draw(QPainter& painter, const QRectF& box) const;

 private:
  QImage image_;
  std::unique_ptr<QSvgRenderer> svg_;
};

}  // namespace rudu::qt::report
