/*
 * Draws a knob on a labelled track and turns clicks, drags and keys into a choice of position.
 * Painting and hit-testing both take their geometry from trackRect through positionCentre, so the
 * knob is drawn where a click finds it. A drag moves only dragIndex_, which painting prefers over
 * index_; releasing the button hands the position to userSelect. Keys go to userSelect directly,
 * and it is the one place that emits activated, whereas setCurrentIndex changes index_ silently.
 */
#include "platform/qt/SlideSwitch.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace rudu::qt {

namespace {
constexpr int kKnobLong = 22;   // knob size along the track
constexpr int kKnobShort = 16;  // knob size across the track
constexpr int kTrackThickness = 6;
}  // namespace

SlideSwitch::SlideSwitch(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setLabels({QStringLiteral("Off"), QStringLiteral("On")});
}

void SlideSwitch::setLabels(const QStringList& labels) {
  // One blank label keeps count() at 1 or more, which the clamp below needs for a valid range.
  // Going from five labels to three moves index 4 to 2, without a signal.
  labels_ = labels.isEmpty() ? QStringList{QString()} : labels;
  index_ = std::clamp(index_, 0, count() - 1);
  updateGeometry();
  update();
}

void SlideSwitch::setCurrentIndex(int index) {
  if (index < 0 || index >= count() || index == index_) return;
  index_ = index;
  update();
}

QSize SlideSwitch::sizeHint() const {
  const QFontMetrics fm = fontMetrics();
  int widest = 0;
  for (const QString& l : labels_) widest = std::max(widest, fm.horizontalAdvance(l));
  // Each position gets the width of the widest label plus 8 px: three labels, the widest 40 px,
  // ask for 48 * 3 = 144, while two of 20 px get the minimum of 80.
  return {std::max(80, (widest + 8) * count()), kKnobShort + fm.height() + 8};
}

// The track runs between the centres of the first and last positions. Labels go below a
// horizontal track and to the right of a vertical one.
QRect SlideSwitch::trackRect() const {
  const QFontMetrics fm = fontMetrics();
  if (horizontal()) {
    int firstHalf = kKnobLong / 2 + 2;
    int lastHalf = firstHalf;
    if (!labels_.isEmpty()) {
      // Half of an end label sticks out past its position, so the track is shortened to fit it: a
      // first label 40 px wide starts the track at 22 instead of 13.
      firstHalf = std::max(firstHalf, fm.horizontalAdvance(labels_.front()) / 2 + 2);
      lastHalf = std::max(lastHalf, fm.horizontalAdvance(labels_.back()) / 2 + 2);
    }
    const int labelSpace = fm.height() + 2;
    const int y = std::max(kKnobShort / 2 + 1, (height() - labelSpace) / 2);
    return QRect(QPoint(firstHalf, y), QPoint(width() - lastHalf, y));
  }
  const int half = std::max(kKnobLong / 2 + 1, fm.height() / 2 + 1);
  const int x = kKnobShort / 2 + 3;
  return QRect(QPoint(x, half), QPoint(x, height() - half));
}

QPoint SlideSwitch::positionCentre(int index) const {
  const QRect t = trackRect();
  // Three positions give the fractions 0, 0.5 and 1; a single one sits mid-track, which also
  // avoids dividing by zero.
  const double f = count() > 1 ? double(index) / (count() - 1) : 0.5;
  if (horizontal()) return {int(std::lround(t.left() + f * t.width())), t.top()};
  return {t.left(), int(std::lround(t.top() + f * t.height()))};
}

int SlideSwitch::nearestIndex(QPoint p) const {
  int best = 0;
  int bestDistance = INT32_MAX;
  for (int i = 0; i < count(); ++i) {
    const QPoint c = positionCentre(i);
    // Only the distance along the track counts, so a click beside it, say on a label, works too.
    // On a tie the lower index stays, because the comparison below is strict.
    const int d = horizontal() ? std::abs(p.x() - c.x()) : std::abs(p.y() - c.y());
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

void SlideSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPalette& pal = palette();
  const bool enabled = isEnabled();
  const QRect t = trackRect();

  // Track.
  QRectF track =
      horizontal() ? QRectF(t.left(), t.top() - kTrackThickness / 2.0, t.width(), kTrackThickness)
                   : QRectF(t.left() - kTrackThickness / 2.0, t.top(), kTrackThickness, t.height());
  p.setPen(QPen(pal.color(QPalette::Dark), 1));
  p.setBrush(pal.color(enabled ? QPalette::Mid : QPalette::Midlight));
  p.drawRoundedRect(track, 3, 3);

  // Position ticks and labels.
  const QFontMetrics fm = fontMetrics();
  for (int i = 0; i < count(); ++i) {
    const QPoint c = positionCentre(i);
    p.setPen(QPen(pal.color(enabled ? QPalette::WindowText : QPalette::Mid), 1));
    const QString& text = labels_[i];
    if (horizontal()) {
      p.drawLine(c.x(), c.y() + kKnobShort / 2 + 1, c.x(), c.y() + kKnobShort / 2 + 3);
      const int w = fm.horizontalAdvance(text);
      p.drawText(QPoint(c.x() - w / 2, c.y() + kKnobShort / 2 + 3 + fm.ascent()), text);
    } else {
      p.drawLine(c.x() + kKnobShort / 2 + 1, c.y(), c.x() + kKnobShort / 2 + 4, c.y());
      // drawText takes the baseline: with ascent 12 and descent 4 it lies 4 px below the centre,
      // which centres the text on the tick.
      p.drawText(QPoint(c.x() + kKnobShort / 2 + 7, c.y() + (fm.ascent() - fm.descent()) / 2),
                 text);
    }
  }

  // Knob.
  const int shown = dragIndex_ >= 0 ? dragIndex_ : index_;
  const QPoint c = positionCentre(shown);
  const QSize knob = horizontal() ? QSize(kKnobLong, kKnobShort) : QSize(kKnobShort, kKnobLong);
  QRectF k(c.x() - knob.width() / 2.0, c.y() - knob.height() / 2.0, knob.width(), knob.height());
  QLinearGradient g(k.topLeft(), k.bottomLeft());
  const QColor base = enabled ? pal.color(QPalette::Button) : pal.color(QPalette::Window);
  g.setColorAt(0, base.lighter(115));
  g.setColorAt(1, base.darker(115));
  p.setBrush(g);
  p.setPen(QPen(pal.color(hasFocus() ? QPalette::Highlight : QPalette::Shadow), 1.2));
  p.drawRoundedRect(k, 3, 3);
  p.setPen(QPen(pal.color(QPalette::Dark), 1));
  if (horizontal()) {
    p.drawLine(QPointF(c.x(), k.top() + 4), QPointF(c.x(), k.bottom() - 4));
  } else {
    p.drawLine(QPointF(k.left() + 4, c.y()), QPointF(k.right() - 4, c.y()));
  }
}

void SlideSwitch::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !interactive_) {
    QWidget::mousePressEvent(event);
    return;
  }
  dragIndex_ = nearestIndex(event->position().toPoint());
  update();
}

void SlideSwitch::mouseMoveEvent(QMouseEvent* event) {
  if (dragIndex_ < 0) return;
  const int i = nearestIndex(event->position().toPoint());
  if (i != dragIndex_) {
    dragIndex_ = i;
    update();
  }
}

void SlideSwitch::mouseReleaseEvent(QMouseEvent* event) {
  if (dragIndex_ < 0 || event->button() != Qt::LeftButton) return;
  const int i = dragIndex_;
  // Cleared before userSelect emits, so a repaint while a slot is running already shows index_.
  dragIndex_ = -1;
  userSelect(i);
  update();
}

void SlideSwitch::keyPressEvent(QKeyEvent* event) {
  if (!interactive_) {
    QWidget::keyPressEvent(event);
    return;
  }
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      // Stepping past an end passes -1 here, or count() below, which userSelect rejects, so the
      // switch stops there rather than wrapping round.
      userSelect(index_ - 1);
      break;
    case Qt::Key_Right:
    case Qt::Key_Down:
      userSelect(index_ + 1);
      break;
    case Qt::Key_Home:
      userSelect(0);
      break;
    case Qt::Key_End:
      userSelect(count() - 1);
      break;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
}

void SlideSwitch::userSelect(int index) {
  if (index < 0 || index >= count() || index == index_) return;
  // Stored before the signal, so a slot reads the new currentIndex() and can set another one.
  index_ = index;
  update();
  emit activated(index);
}

}  // namespace rudu::qt
