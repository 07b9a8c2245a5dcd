#pragma once
// A number input, or a number display in indicator mode, that shows its value with a given
// precision (digits after the point) in decimal, scientific or hexadecimal notation.
// Normal mode reports a change when the user presses Enter, leaves the field or steps with
// the arrows; hot mode reports every accepted keystroke. Text is read and written in the C
// locale (the point is always '.'). GUI thread only.

#include <QDoubleSpinBox>

namespace rudu::qt {

class NumericField : public QDoubleSpinBox {
  Q_OBJECT
 public:
  enum class Format { Decimal, Scientific, Hex };

  explicit NumericField(QWidget* parent = nullptr);

  // Digits after the point (clamped to 0..15); the shown text follows at once, as it does
  // for setFormat and setIntegral.
  void setPrecision(int digits);
  int precision() const { return precision_; }
  void setFormat(Format format);
  Format format() const { return format_; }
  // Integer fields accept and show whole numbers only.
  void setIntegral(bool integral);
  bool isIntegral() const { return integral_; }
  // Indicator: read-only, no arrows, takes no focus.
  void setIndicator(bool indicator);
  // Hot: report every accepted keystroke, not only a finished edit.
  void setHot(bool hot);

  // Shows a value without reporting a change.
  void showValue(double value);

  // The text this field shows for a value (what the user reads).
  QString textFor(double value) const;

  // The spin box's hooks: text in the field's notation; text that does not parse keeps the
  // current value; a number being typed ("-", "1e") or out of range is Intermediate.
  QString textFromValue(double value) const override;
  double valueFromText(const QString& text) const override;
  QValidator::State validate(QString& text, int& pos) const override;

 signals:
  // The user changed the value (never emitted by showValue).
  void userChanged(double value);

 private:
  bool parse(const QString& text, double* out) const;

  int precision_ = 2;
  Format format_ = Format::Decimal;
  bool integral_ = false;
  bool showing_ = false;
};

}  // namespace rudu::qt
