#pragma once
// A frame drawn around other controls, e.g. the yellow frame that marks an automatic start.
// It never takes the mouse: clicks reach the controls it surrounds. GUI thread only.

#include <QColor>
#include <QWidget>

namespace rudu::qt {

class FrameDecoration : public QWidget {
  Q_OBJECT
 public:
  explicit FrameDecoration(QColor colour, QWidget* parent = nullptr);

  // Repaints when the colour changes.
  void setColour(QColor colour);
  QColor colour() const { return colour_; }

  // "yellow", "red", "green", "blue" in the frame's shades, any other Qt colour name as it
  // is; grey for a name that is no colour.
  static QColor colourFromName(const QString& name);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor colour_;
};

}  // namespace rudu::qt
