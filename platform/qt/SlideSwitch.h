#pragma once
// A multi-position switch: a knob that sits on one of several labelled positions along a
// track. Used for the operation-mode switch (three positions) and for binary switches
// (two positions, off and on). Horizontal when wider than tall, vertical otherwise. The user
// clicks or drags the knob to a position, or steps it with the arrow, Home and End keys.
// GUI thread only.

#include <QStringList>
#include <QWidget>

namespace rudu::qt {

class SlideSwitch : public QWidget {
  Q_OBJECT
 public:
  explicit SlideSwitch(QWidget* parent = nullptr);

  // One position per label (an empty list gives one unlabelled position); the current
  // position is clamped into the new range. A new switch has "Off" and "On".
  void setLabels(const QStringList& labels);
  QStringList labels() const { return labels_; }
  int count() const { return static_cast<int>(labels_.size()); }  // number of positions

  // Selects a position without emitting activated(); out-of-range indexes are ignored.
  void setCurrentIndex(int index);
  int currentIndex() const { return index_; }

  // A switch in indicator mode shows its position but does not move under the user's hand.
  void setInteractive(bool interactive) { interactive_ = interactive; }
  bool isInteractive() const { return interactive_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {40, 24}; }

  // Centre of position i, in widget coordinates (also used by tests to click a position).
  QPoint positionCentre(int index) const;

 signals:
  // The user moved the switch to a new position.
  void activated(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool horizontal() const { return width() >= height(); }
  QRect trackRect() const;
  int nearestIndex(QPoint p) const;
  void userSelect(int index);

  QStringList labels_;
  int index_ = 0;
  int dragIndex_ = -1;
  bool interactive_ = true;
};

}  // namespace rudu::qt
