#pragma once
// A round indicator lamp: lit in its on colour, a dark shade of it when off, greyed when
// disabled. GUI thread only.

#include <QColor>
#include <QWidget>

namespace rudu::qt {

class LedWidget : public QWidget {
  Q_OBJECT
 public:
  explicit LedWidget(QColor onColour, QWidget* parent = nullptr);

  // Both repaint only when the state or the colour changes.
  void setOn(bool on);
  bool isOn() const { return on_; }
  void setOnColour(QColor colour);
  QColor onColour() const { return onColour_; }

  QSize sizeHint() const override { return {20, 20}; }

  // Maps the resource's colour names ("green", "red", "yellow", "blue", "orange") to a lamp
  // colour; any other name gives green.
  static QColor colourFromName(const QString& name);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor onColour_;
  bool on_ = false;
};

}  // namespace rudu::qt
