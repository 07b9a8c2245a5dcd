/*
 * Draws a round lamp from its colour and on flag: the setters record a real change and request a
 * repaint, and paintEvent derives the lamp's shades from both.
 */
#include "platform/qt/LedWidget.h"

#include <QPainter>
#include <QRadialGradient>

namespace rudu::qt {

LedWidget::LedWidget(QColor onColour, QWidget* parent) : QWidget(parent), onColour_(onColour) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void LedWidget::setOn(bool on) {
  if (on_ == on) return;
  on_ = on;
  update();
}

void LedWidget::setOnColour(QColor colour) {
  if (onColour_ == colour) return;
  onColour_ = colour;
  update();
}

QColor LedWidget::colourFromName(const QString& name) {
  const QString n = name.trimmed().toLower();
  if (n == "red") return QColor(230, 30, 30);
  if (n == "yellow") return QColor(250, 210, 0);
  if (n == "blue") return QColor(40, 110, 255);
  if (n == "orange") return QColor(255, 140, 0);
  return QColor(20, 200, 40);  // green, the default lamp
}

void LedWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A 20 by 20 widget gives d = 18, centred with a margin of 1 on each side that leaves room for
  // the outline; the floor of 4 keeps the diameter positive in a tiny widget.
  const int d = std::max(4, std::min(width(), height()) - 2);
  const QRectF r((width() - d) / 2.0, (height() - d) / 2.0, d, d);

  QColor face = on_ ? onColour_ : onColour_.darker(330);
  // Disabled keeps hue and brightness but cuts saturation to a third, so lit and unlit stay
  // distinguishable.
  if (!isEnabled()) face = QColor::fromHsv(face.hue(), face.saturation() / 3, face.value());
  QRadialGradient g(r.center() - QPointF(d / 5.0, d / 5.0), d * 0.75);
  g.setColorAt(0.0, on_ ? face.lighter(170) : face.lighter(140));
  g.setColorAt(1.0, face);
  p.setBrush(g);
  p.setPen(QPen(palette().color(QPalette::Dark), 1.2));
  p.drawEllipse(r);
}

}  // namespace rudu::qt
