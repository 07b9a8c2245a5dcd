#include "platform/qt/report/ReportLogo.h"

#include "platform/Files.h"
#include "platform/qt/report/GuiApplication.h"
#include "platform/qt/report/PdfReport.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPixelFormat>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include <cctype>
#include <string>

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
    } else if (head.mid(at, 9) == "<!DOCTYPE") {
      // Its internal subset, in brackets, holds declarations that end with '>' too.
      const qsizetype bracket = head.indexOf('[', at);
      qsizetype end = head.indexOf('>', at);
      if (bracket >= 0 && end > bracket) {
        const qsizetype close = head.indexOf(']', bracket);
        end = close < 0 ? -1 : head.indexOf('>', close);
      }
      if (end < 0) return false;
      at = end + 1;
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

// The file's bytes, or false with the reason. A FIFO or a device is refused without waiting on it.
bool readLogoFile(const std::string& path, QByteArray* bytes, std::string* error) {
  std::string read;
  std::string reason;
  switch (rudu::ReadRegularFile(path, static_cast<std::size_t>(kMaxLogoBytes), &read, &reason)) {
    case rudu::ReadOutcome::Read:
      *bytes = QByteArray(read.data(), static_cast<qsizetype>(read.size()));
      return true;
    case rudu::ReadOutcome::TooLarge:
      setError(error, "it is larger than 5 MB");
      return false;
    default:
      setError(error, reason);
      return false;
  }
}

// Why a decoded PNG of this size and format would be over the reader's allocation limit, or ""
// when it would not (or its header cannot tell): the reader would refuse it as if damaged.
std::string overSizeLimit(const QSize& size, QImage::Format format) {
  const int limitMb = QImageReader::allocationLimit();
  if (!size.isValid() || limitMb <= 0) return {};
  const QPixelFormat pixels = QImage::toPixelFormat(format);
  const qint64 bits = format == QImage::Format_Invalid ? 32 : pixels.bitsPerPixel();
  const qint64 bytes = static_cast<qint64>(size.width()) * size.height() * bits / 8;
  if (bytes <= static_cast<qint64>(limitMb) * 1024 * 1024) return {};
  return "it is " + std::to_string(size.width()) + " x " + std::to_string(size.height()) +
         " pixels, over the size limit of " + std::to_string(limitMb) + " MB once decoded";
}

// A reference in CSS text (a style attribute or element) to anything but a part of the document
// itself: url(...) not to "#id", or @import.
bool cssReachesOutside(QStringView css) {
  if (css.contains(QLatin1String("@import"), Qt::CaseInsensitive)) return true;
  for (qsizetype at = css.indexOf(QLatin1String("url("), 0, Qt::CaseInsensitive); at >= 0;
       at = css.indexOf(QLatin1String("url("), at + 4, Qt::CaseInsensitive)) {
    qsizetype i = at + 4;
    while (i < css.size() && (css[i].isSpace() || css[i] == u'"' || css[i] == u'\'')) ++i;
    if (i >= css.size() || css[i] != u'#') return true;
  }
  return false;
}

// A link attribute (href, xlink:href, src) that leads out of the document: anything but a
// fragment of it ("#id") or an embedded data: URI.
bool linkReachesOutside(QStringView value) {
  const QStringView link = value.trimmed();
  return !link.isEmpty() && !link.startsWith(u'#') &&
         !link.startsWith(QLatin1String("data:"), Qt::CaseInsensitive);
}

// Why an SVG document names something outside itself (a file, a URL, an outside entity or
// style sheet), or "" when it draws from its own bytes alone. The drawing would otherwise open
// such a file (a FIFO hangs it, another image is embedded in the report).
std::string outsideReference(const QByteArray& bytes) {
  QXmlStreamReader xml(bytes);
  int inStyle = 0;  // depth inside <style> elements
  while (!xml.atEnd()) {
    switch (xml.readNext()) {
      case QXmlStreamReader::DTD: {
        for (const QXmlStreamEntityDeclaration& entity : xml.entityDeclarations())
          if (!entity.systemId().isEmpty() || !entity.publicId().isEmpty())
            return "it declares the entity " + entity.name().toString().toStdString() +
                   " from outside the file";
        // Parameter entities are not reported above; the text shows them.
        static const QRegularExpression parameterEntity(QStringLiteral("<!ENTITY\\s+%"));
        if (xml.text().toString().contains(parameterEntity))
          return "it declares a parameter entity";
        // The standard SVG document types name a DTD that is never fetched; any other is refused.
        if (!xml.dtdSystemId().isEmpty() &&
            !xml.dtdPublicId().startsWith(QLatin1String("-//W3C//DTD SVG ")))
          return "its document type names the file " + xml.dtdSystemId().toString().toStdString();
        break;
      }
      case QXmlStreamReader::EntityReference:
        return "it refers to the entity " + xml.name().toString().toStdString() +
               ", which it does not declare";
      case QXmlStreamReader::ProcessingInstruction:
        if (xml.processingInstructionTarget() == QLatin1String("xml-stylesheet"))
          return "it names an outside style sheet";
        break;
      case QXmlStreamReader::StartElement: {
        if (inStyle > 0 || xml.name() == QLatin1String("style")) ++inStyle;
        for (const QXmlStreamAttribute& attribute : xml.attributes()) {
          const QStringView name = attribute.name();
          const QStringView value = attribute.value();
          if ((name == QLatin1String("href") || name == QLatin1String("src")) &&
              linkReachesOutside(value))
            return "its <" + xml.name().toString().toStdString() + "> element refers to " +
                   value.trimmed().left(200).toString().toStdString() + " outside the file";
          if (cssReachesOutside(value))
            return "its <" + xml.name().toString().toStdString() +
                   "> element names a style or image outside the file";
        }
        break;
      }
      case QXmlStreamReader::EndElement:
        if (inStyle > 0) --inStyle;
        break;
      case QXmlStreamReader::Characters:
        if (inStyle > 0 && cssReachesOutside(xml.text()))
          return "its style sheet names a style or image outside the file";
        break;
      default:
        break;
    }
  }
  return xml.hasError() ? "it is a damaged SVG image" : "";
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
    // Told from the header before the reader refuses it with a warning of its own.
    if (const std::string tooLarge = overSizeLimit(reader.size(), reader.imageFormat());
        !tooLarge.empty()) {
      setError(error, tooLarge);
      return logo;
    }
    QImage image = reader.read();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
      setError(error, "it is a damaged PNG image");
      return logo;
    }
    logo.image_ = std::move(image);
  } else if (looksLikeSvg(bytes)) {
    if (const std::string outside = outsideReference(bytes); !outside.empty()) {
      setError(error, outside);
      return logo;
    }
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
