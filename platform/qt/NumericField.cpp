#include "platform/qt/NumericField.h"

#include <QLineEdit>
#include <QSignalBlocker>

#include <cfloat>
#include <cmath>

namespace rudu::qt {

namespace {
// Digits the spin box keeps internally: it rounds every value to this many decimals, so it is
// set far beyond what any display precision asks for.
constexpr int kInternalDecimals = 60;
}  // namespace

NumericField::NumericField(QWidget* parent) : QDoubleSpinBox(parent) {
  setDecimals(kInternalDecimals);
  setRange(-DBL_MAX, DBL_MAX);
  setKeyboardTracking(false);
  setAccelerated(true);
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  connect(this, &QDoubleSpinBox::valueChanged, this, [this](double v) {
    if (!showing_) emit userChanged(v);
  });
}

void NumericField::setPrecision(int digits) {
  digits = std::clamp(digits, 0, 15);
  if (digits == precision_) return;
  precision_ = digits;
  lineEdit()->setText(textFromValue(value()));
}

void NumericField::setFormat(Format format) {
  if (format == format_) return;
  format_ = format;
  lineEdit()->setText(textFromValue(value()));
}

void NumericField::setIntegral(bool integral) {
  integral_ = integral;
  lineEdit()->setText(textFromValue(value()));
}

void NumericField::setIndicator(bool indicator) {
  setReadOnly(indicator);
  setButtonSymbols(indicator ? QAbstractSpinBox::NoButtons : QAbstractSpinBox::UpDownArrows);
  setFocusPolicy(indicator ? Qt::NoFocus : Qt::StrongFocus);
}

void NumericField::setHot(bool hot) {
  setKeyboardTracking(hot);
}

void NumericField::showValue(double value) {
  showing_ = true;
  setValue(value);
  // setValue keeps the text when the rounded value is unchanged; refresh it anyway so a new
  // precision or format always shows.
  lineEdit()->setText(textFromValue(this->value()));
  showing_ = false;
}

QString NumericField::textFor(double value) const {
  if (format_ == Format::Hex) {
    const auto whole = static_cast<long long>(std::llround(value));
    return whole < 0 ? QStringLiteral("-") + QString::number(-whole, 16).toUpper()
                     : QString::number(whole, 16).toUpper();
  }
  if (integral_) {
    if (format_ == Format::Scientific) return QString::number(std::round(value), 'e', precision_);
    return QString::number(std::llround(value));
  }
  return QString::number(value, format_ == Format::Scientific ? 'e' : 'f', precision_);
}

QString NumericField::textFromValue(double value) const {
  return textFor(value);
}

bool NumericField::parse(const QString& text, double* out) const {
  const QString t = text.trimmed();
  bool ok = false;
  double v = 0;
  if (format_ == Format::Hex) {
    const bool negative = t.startsWith('-');
    v = double(t.mid(negative ? 1 : 0).toLongLong(&ok, 16));
    if (negative) v = -v;
  } else {
    v = t.toDouble(&ok);  // C locale: the point is always '.'
  }
  if (!ok || !std::isfinite(v)) return false;
  if (integral_) v = std::round(v);
  *out = v;
  return true;
}

double NumericField::valueFromText(const QString& text) const {
  double v = value();
  parse(text, &v);
  return v;
}

QValidator::State NumericField::validate(QString& text, int&) const {
  const QString t = text.trimmed();
  if (t.isEmpty() || t == "-" || t == "+" || t == "." || t == "-.") return QValidator::Intermediate;
  double v = 0;
  if (!parse(t, &v)) {
    // Part of a number in scientific notation ("1e", "1e-") is still being typed.
    if (format_ != Format::Hex && (t.endsWith('e') || t.endsWith('E') || t.endsWith("e-") ||
                                   t.endsWith("e+") || t.endsWith("E-") || t.endsWith("E+")))
      return QValidator::Intermediate;
    return QValidator::Invalid;
  }
  if (v < minimum() || v > maximum()) return QValidator::Intermediate;
  return QValidator::Acceptable;
}

}  // namespace rudu::qt
