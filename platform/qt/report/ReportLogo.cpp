#include "platform/qt/report/ReportLogo.h"

#include "platform/qt/report/GuiApplication.h"
#include "platform/qt/report/PdfReport.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include <sys/stat.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace rudu::qt::report {
namespace {

void setError(std::string* error, const std::string& reason) {
  if (error) *error = reason;
}

bool isPng(const QByteArray& bytes) {
  return bytes.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n"));
}

// An SVG document: XML (after an optional byte order mark, white space, a declaration,
// comments or a doctype) whose first element is svg.
bool looksLikeSvg(const QByteArray& bytes) {
  QByteArray head = bytes.left(4096);
  if (head.startsWith("\xef\xbb\xbf")) head.remove(0, 3);
  qsizetype at = 0;
  while (at < head.size()) {
    while (at < head.size() && std::isspace(static_cast<unsigned char>(head[at]))) ++at;
    if (head.mid(at, 4) == "<svg") return true;
    if (head.mid(at, 4) == "<!--") {
      const qsizetype end = head.indexOf("-->", at + 4);
      if (end < 0) return false;
      at = end + 3;
    } else if (head.mid(at, 2) == "<?" || head.mid(at, 2) == "<!") {
      const qsizetype end = head.indexOf('>', at + 2);
      if (end < 0) return false;
      at = end + 1;
    } else {
      return false;
    }
  }
  return false;
}

// The file's bytes, or false with the reason.
bool readLogoFile(const std::string& path, QByteArray* bytes, std::string* error) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    setError(error, errno == ENOENT
                        ? "there is no file " + path
                        : std::string("it cannot be read (") + std::strerror(errno) + ")");
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    setError(error, "it is not a regular file");
    return false;
  }
  if (info.st_size > kMaxLogoBytes) {
    setError(error, "it is larger than 5 MB");
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    setError(error, std::string("it cannot be read (") + std::strerror(errno) + ")");
    return false;
  }
  bytes->resize(static_cast<qsizetype>(info.st_size));
  const std::size_t got =
      std::fread(bytes->data(), 1, static_cast<std::size_t>(bytes->size()), file);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    setError(error, "it cannot be read");
    return false;
  }
  bytes->resize(static_cast<qsizetype>(got));
  return true;
}

}  // namespace

ReportLogo::ReportLogo() = default;
ReportLogo::~ReportLogo() = default;
ReportLogo::ReportLogo(ReportLogo&&) noexcept = default;
ReportLogo& ReportLogo::operator=(ReportLogo&&) noexcept = default;

ReportLogo ReportLogo::load(const std::string& path, std::string* error) {
  ReportLogo logo;
  if (!EnsureGuiApplication()) {
    setError(error, "images cannot be read here");
    return logo;
  }
  QByteArray bytes;
  if (!readLogoFile(path, &bytes, error)) return logo;
  if (isPng(bytes)) {
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "png");
    QImage image = reader.read();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
      setError(error, "it is a damaged PNG image");
      return logo;
    }
    logo.image_ = std::move(image);
  } else if (looksLikeSvg(bytes)) {
    auto svg = std::make_unique<QSvgRenderer>(bytes);
    if (!svg->isValid() || svg->defaultSize().isEmpty()) {
      setError(error, "it is a damaged SVG image");
      return logo;
    }
    logo.svg_ = std::move(svg);
  } else {
    setError(error, "it is not a PNG or SVG image");
  }
  return logo;
}

bool ReportLogo::isNull() const {
  return image_.isNull() && !svg_;
}

QSizeF ReportLogo::size() const {
  if (svg_) return QSizeF(svg_->defaultSize());
  return QSizeF(image_.size());
}

QRectF ReportLogo::draw(QPainter& painter, const QRectF& box) const {
  const QSizeF natural = size();
  if (isNull() || natural.isEmpty() || box.isEmpty()) return {};
  const QSizeF fitted = natural.scaled(box.size(), Qt::KeepAspectRatio);
  const QRectF target(box.left(), box.top() + (box.height() - fitted.height()) / 2, fitted.width(),
                      fitted.height());
  if (svg_) {
    svg_->render(&painter, target);
  } else {
    // No more pixels than print shows: at most about 300 per inch of the box (72 points).
    const QSize most(static_cast<int>(target.width() * 300 / 72) + 1,
                     static_cast<int>(target.height() * 300 / 72) + 1);
    const QImage shown = image_.width() > most.width() || image_.height() > most.height()
                             ? image_.scaled(most, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                             : image_;
    painter.drawImage(target, shown);
  }
  return target;
}

}  // namespace rudu::qt::report
