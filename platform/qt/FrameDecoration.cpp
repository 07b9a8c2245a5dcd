/*
 * Paints a hollow, rounded outline in one stored colour, which colourFromName() can supply from a
 * name; changing the colour schedules a repaint.
 */
#include "platform/qt/FrameDecoration.h"

#include <QPainter>

namespace rudu::qt {

FrameDecoration::FrameDecoration(QColor colour, QWidget* parent)
    : QWidget(parent), colour_(colour) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FrameDecoration::setColour(QColor colour) {
  if (colour_ == colour) return;
  colour_ = colour;
  update();
}

QColor FrameDecoration::colourFromName(const QString& name) {
  const QString n = name.trimmed().toLower();
  if (n == "yellow") return QColor(245, 200, 0);
  if (n == "red") return QColor(220, 30, 30);
  if (n == "green") return QColor(20, 170, 40);
  if (n == "blue") return QColor(40, 110, 255);
  if (QColor::isValidColorName(n)) return QColor::fromString(n);
  return QColor(140, 140, 140);  // a plain grey frame
}

void FrameDecoration::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal w = 3.0;
  p.setPen(QPen(colour_, w));
  p.setBrush(Qt::NoBrush);
  // The pen is centred on the path, so insetting by half its width keeps the whole stroke inside
  // the widget: 100x50 gives a 97x47 path.
  p.drawRoundedRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), 4, 4);
}

}  // namespace rudu::qt
