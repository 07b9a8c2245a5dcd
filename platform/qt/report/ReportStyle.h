#pragma once
// The report's fonts and pens, in points (the page is drawn at 72 units per inch), black on
// white so that it stays legible printed or copied in black and white.

#include <QColor>
#include <QFont>
#include <QPen>
#include <QString>

#include <string>

namespace rudu::qt::report {

inline QFont ReportFont(double points, bool bold = false) {
  QFont font;
  font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                    QStringLiteral("Sans Serif")});
  font.setStyleHint(QFont::SansSerif);
  // Unhinted glyph advances: the page is laid out in points, not pixels.
  font.setHintingPreference(QFont::PreferNoHinting);
  // One glyph a character: no ligatures ("ff", "fi"), so that text copied or extracted from the
  // PDF reads as written.
  font.setStyleStrategy(QFont::PreferNoShaping);
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

inline QPen ReportPen(double width, Qt::PenStyle style = Qt::SolidLine,
                      const QColor& colour = Qt::black) {
  QPen pen(colour, width, style);
  pen.setCapStyle(Qt::FlatCap);
  return pen;
}

inline QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace rudu::qt::report
