/*
 * Shows the controls of a panel as Qt widgets and reports what the user does with them.
 * makeControlView picks a view class by control kind; its constructor builds the widget, connects
 * its signals and hands it to setBody, which gives the view ownership. From then on state flows
 * one way through apply, which pushes a ControlInfo into the widget, and user input flows the
 * other way through the InputSink. apply marks itself as updating so that signals raised by its
 * own changes are not reported as input. Several views also remember what they last showed, to
 * leave the user's typing, selection or scrolling alone.
 */
#include "platform/qt/ControlViews.h"

#include "platform/PasswordCtrl.h"
#include "platform/qt/FrameDecoration.h"
#include "platform/qt/LedWidget.h"
#include "platform/qt/NumericField.h"
#include "platform/qt/SlideSwitch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <functional>
#include <tuple>

namespace rudu::qt {

// Takes a colour packed as 0xRRGGBB and ignores higher bits: 0xFF8000 gives red 255, green 128,
// blue 0.
QColor colourOf(int rgb) {
  return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

namespace {

constexpr int kCaptionHeight = 16;
constexpr int kCaptionGap = 2;
constexpr int kRightCaptionGap = 6;

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

// The return code is dropped; starting from 0 keeps the result defined when the conversion fails
// without writing.
double asDouble(const ui::Value& v) {
  double d = 0;
  ui::NumberFromValue(v, &d);
  return d;
}

int toInt(const ui::Value& v) {
  int i = 0;
  ui::ToInt(v, &i);
  return i;
}

// Gives "" for a value that holds no string; numbers are not turned into text here.
std::string toText(const ui::Value& v) {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  return {};
}

}  // namespace

// --- the common part ---------------------------------------------------------------------------

ControlView::ControlView(const ui::ControlInfo& info, InputSink& sink)
    : id_(info.id), kind_(info.kind), shortcut_(info.shortcut), sink_(sink) {}

ControlView::~ControlView() = default;

// Call this from the constructor of the concrete view, not from ControlView's own: captionPlace()
// is virtual, and the override is not yet in force while the base is being built. The view owns
// the widget although canvas becomes its Qt parent, so the view has to be destroyed before the
// canvas, which would otherwise delete the widget first.
void ControlView::setBody(std::unique_ptr<QWidget> body, QWidget* canvas) {
  body_ = std::move(body);
  body_->setParent(canvas);
  body_->setProperty(kControlProperty, id_);
  // A right click shows the control's help; no widget offers its own context menu.
  body_->setContextMenuPolicy(Qt::PreventContextMenu);
  // Composite widgets such as text boxes and tables hold inner widgets with a menu policy of their
  // own, so those have to be set too.
  for (QWidget* child : body_->findChildren<QWidget*>()) {
    child->setContextMenuPolicy(Qt::PreventContextMenu);
  }
  if (captionPlace() != CaptionPlace::None) {
    caption_ = std::make_unique<QLabel>(canvas);
    caption_->setProperty(kControlProperty, id_);
    // Plain text keeps a label that contains markup characters from being rendered as rich text.
    caption_->setTextFormat(Qt::PlainText);
  }
}

// Brings the widget in line with the model. The shortcut and the operable flag are refreshed
// before the test for a body, so they are also right for a view without a widget.
void ControlView::apply(const ui::ControlInfo& info) {
  shortcut_ = info.shortcut;
  operable_ =
      info.visible && !info.dimmed && info.mode != VAL_INDICATOR && kind_ != CTRL_KIND_TIMER;
  if (!body_) return;
  // Setters below may emit the same signals as user input, and hiding or disabling a widget can
  // take its focus away. The signal handlers test this flag and stay silent meanwhile.
  updating_ = true;
  // A width or height below 1 is raised to 1, so the widget never gets an empty rectangle.
  const QRect r(info.left, info.top, std::max(1, info.width), std::max(1, info.height));
  if (body_->geometry() != r) body_->setGeometry(r);
  body_->setEnabled(!info.dimmed);
  applyKind(info);
  // isHidden() is the widget's own flag, while isVisible() is also false as long as the panel is
  // not shown. Visibility comes after applyKind, so a control appears with its new content already
  // in place.
  if (body_->isHidden() == info.visible) body_->setVisible(info.visible);
  placeCaption(info);
  updating_ = false;
}

void ControlView::placeCaption(const ui::ControlInfo& info) {
  if (!caption_) return;
  const QString text = qs(info.label);
  if (caption_->text() != text) caption_->setText(text);
  // The 4 extra pixels are slack so that the last letter is not cut off.
  const int textWidth = caption_->fontMetrics().horizontalAdvance(text) + 4;
  QRect r;
  // With the control's top at 100, a caption above it starts at 100 - 16 - 2 = 82. It is at least
  // as wide as the control, but a longer text may run past the right edge.
  if (captionPlace() == CaptionPlace::Above) {
    r = QRect(info.left, info.top - kCaptionHeight - kCaptionGap, std::max(info.width, textWidth),
              kCaptionHeight);
  } else {
    // Centred on the control's height: a control at left 10, top 50, 20 wide and 24 high gets its
    // caption at x 36, y 54.
    r = QRect(info.left + info.width + kRightCaptionGap,
              info.top + (info.height - kCaptionHeight) / 2, textWidth, kCaptionHeight);
  }
  if (caption_->geometry() != r) caption_->setGeometry(r);
  caption_->setEnabled(!info.dimmed);
  // An empty label hides the caption even when the control itself is visible.
  const bool show = info.visible && !text.isEmpty();
  if (caption_->isHidden() == show) caption_->setVisible(show);
}

namespace {

// --- numbers -----------------------------------------------------------------------------------

class NumericView final : public ControlView {
 public:
  NumericView(const ui::ControlInfo& info, QWidget* canvas, InputSink& sink)
      : ControlView(info, sink) {
    auto field = std::make_unique<NumericField>();
    // The raw pointer is taken before ownership moves to the base; it stays valid as long as the
    // view keeps its body. The other views do the same.
    field_ = field.get();
    setBody(std::move(field), canvas);
    QObject::connect(field_, &NumericField::userChanged, field_, [this](double v) {
      if (updating()) return;
      // An integer control must hand the model an int, not a double. llround rounds halves away
      // from zero, so 2.5 is sent as 3.
      const ui::Value value = integral_ ? ui::Value(int(std::llround(v))) : ui::Value(v);
      this->sink().userValue(id(), value, true);
    });
  }

 protected:
  void applyKind(const ui::ControlInfo& info) override {
    // Data type, precision, format and range are all set before the value, so that showValue
    // already works by the new rules.
    integral_ = info.dataType == VAL_INTEGER;
    field_->setIntegral(integral_);
    field_->setPrecision(info.precision);
    field_->setFormat(info.format == VAL_SCIENTIFIC_FORMAT ? NumericField::Format::Scientific
                      : info.format == VAL_HEX_FORMAT      ? NumericField::Format::Hex
                                                           : NumericField::Format::Decimal);
    // A missing or inverted range opens the field to every finite double.
    if (info.hasRange && info.min <= info.max)
      field_->setRange(info.min, info.max);
    else
      field_->setRange(-DBL_MAX, DBL_MAX);
    field_->setIndicator(info.mode == VAL_INDICATOR);
    field_->setHot(info.mode == VAL_HOT);
    // A tall field is a big readout (Track, Peak, Valley): its digits grow with it.
    if (info.height != height_) {
      height_ = info.height;
      // Starts from the parent's font, not the field's current one, so a field that becomes low
      // again loses its large digits. A height of 34 gives 17 pixels; from 64 on the size stays at
      // 32. height_ begins at -1, which makes the first apply set the font.
      QFont font = field_->parentWidget() ? field_->parentWidget()->font() : field_->font();
      if (height_ >= 34) font.setPixelSize(std::min(32, height_ / 2));
      field_->setFont(font);
    }
    const double v = asDouble(info.value);
    // Leave a field the user is typing in alone unless the model really holds another value.
    if (!(field_->hasFocus() && field_->value() == v)) field_->showValue(v);
  }

 private:
  NumericField* field_ = nullptr;
  bool integral_ = false;
  int height_ = -1;
};

// --- text --------------------------------------------------------------------------------------

class StringView final : public ControlView {
 public:
  StringView(const ui::ControlInfo& info, QWidget* canvas, InputSink& sink)
      : ControlView(info, sink) {
    auto edit = std::make_unique<QLineEdit>();
    edit_ = edit.get();
    setBody(std::move(edit), canvas);
    // textEdited is emitted for the user's edits and not for setText. A hot control sends its text
    // on every such edit; others wait for editingFinished.
    QObject::connect(edit_, &QLineEdit::textEdited, edit_, [this](const QString& text) {
      if (updating() || !hot_) return;
      send(text.toStdString());
    });
    // Emitted on Enter and when the field loses the focus.
    QObject::connect(edit_, &QLineEdit::editingFinished, edit_, [this] {
      if (updating() || edit_->isReadOnly()) return;
      std::string text = edit_->text().toStdString();
      // A hot control has already sent this text with the last keystroke, so it is not sent twice.
      // A password control cannot be tested this way, because shown_ is kept empty for it.
      if (hot_ && !password_ && text == shown_) return;
      send(std::move(text));
    });
  }

 protected:
  void applyKind(const ui::ControlInfo& info) override {
    hot_ = info.mode == VAL_HOT;
    edit_->setReadOnly(info.mode == VAL_INDICATOR);
    password_ = info.password;
    edit_->setEchoMode(info.password ? QLineEdit::Password : QLineEdit::Normal);
    // Without a positive limit, QLineEdit's own default of 32767 is restored, which also undoes a
    // limit set earlier.
    edit_->setMaxLength(info.maxLength > 0 ? info.maxLength : 32767);
    if (info.password) {
      showPasswordText();
      return;
    }
    const std::string text = toText(info.value);
    // Compares with the text last shown or sent, not with the field. An apply caused by some other
    // attribute therefore does not overwrite a half-typed entry. The second test spares a setText
    // that would only move the cursor.
    if (text != shown_) {
      shown_ = text;
      if (edit_->text().toStdString() != text) edit_->setText(QString::fromStdString(text));
    }
  }

 private:
  // Hands the typed text to the model. The text of a password control is kept nowhere here:
  // the copies made on the way are wiped.
  void send(std::string text) {
    ui::Value value(std::move(text));
    // Recorded before the sink is called, so that an apply made during that call finds the text
    // already known.
    if (!password_) shown_ = std::get<std::string>(value);
    this->sink().userValue(id(), value, true);
    if (password_) wipeText(std::get<std::string>(value));
  }

  // A password control's value is only its mask; the field shows the typed text (masked),
  // read from the model into a buffer that is wiped after.
  void showPasswordText() {
    char typed[MAX_PATHNAME_LEN + 1] = {};
    // A failed read is treated like an empty password, so the field is then emptied even while it
    // has the focus.
    if (PasswordCtrl_GetAttribute(this->sink().panel(), id(), ATTR_PASSWORD_VAL, typed) < 0)
      typed[0] = '\0';
    const QString text = QString::fromUtf8(typed);
    // Has to be worked out before the buffer is wiped, after which the first byte is always 0.
    // explicit_bzero is used because a plain memset of a buffer that is not read again may be
    // optimised away.
    const bool cleared = typed[0] == '\0';
    explicit_bzero(typed, sizeof typed);
    // A field being typed in is left alone unless the program cleared it.
    if (edit_->text() != text && (cleared || !edit_->hasFocus())) edit_->setText(text);
    // Drops plain text that may be left from before the control was made a password control.
    shown_.clear();
  }

  // Overwrites the characters in place with zeros; the length of the string stays the same.
  static void wipeText(std::string& text) {
    if (!text.empty()) explicit_bzero(text.data(), text.size());
  }

  bool password_ = false;

  QLineEdit* edit_ = nullptr;
  std::string shown_;
  bool hot_ = false;
};

// QPlainTextEdit has no editingFinished signal, so the loss of focus is passed on through a
// callback. The base class handles the event first, and an unset callback is skipped.
class TextBox final : public QPlainTextEdit {
 public:
  std::function<void()> focusLost;

 protected:
  void focusOutEvent(QFocusEvent* event) override {
    QPlainTextEdit::focusOutEvent(event);
    if (focusLost) focusLost();
  }
};

class TextBoxView final : public ControlView {
 public:
  TextBoxView(const ui::ControlInfo& info, QWidget* canvas, InputSink& sink)
      : ControlView(info, sink) {
    auto box = std::make_unique<TextBox>();
    box_ = box.get();
    box_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setBody(std::move(box), canvas);
    // Typed text is reported once, when the box loses the focus, and only if it differs from the
    // text last shown or sent.
    box_->focusLost = [this] {
      if (updating() || box_->isReadOnly()) return;
      const std::string text = box_->toPlainText().toStdString();
      if (text == joined_) return;
      joined_ = text;
      this->sink().userValue(id(), ui::Value(text), true);
    };
  }

 protected:
  void applyKind(const ui::ControlInfo& info) override {
    box_->setReadOnly(info.mode == VAL_INDICATOR);
    // Unchanged lines leave the box alone, including what the user has typed but not yet sent and
    // the place scrolled to.
    if (info.lines == lines_) return;
    QScrollBar* bar = box_->verticalScrollBar();
    const bool appendOnly = info.lines.size() > lines_.size() &&
                            std::equal(lines_.begin(), lines_.end(), info.lines.begin());
    // An empty lines_ is a prefix of any list, so it is excluded here and the first fill goes
    // through setPlainText.
    if (appendOnly && !lines_.empty()) {
      for (std::size_t i = lines_.size(); i < info.lines.size(); ++i)
        box_->appendPlainText(QString::fromStdString(info.lines[i]));
    } else {
      QStringList all;
      for (const auto& l : info.lines) all << QString::fromStdString(l);
      box_->setPlainText(all.join('\n'));
    }
    // Any change of the lines scrolls to the end, so the newest line of a growing list is in view.
    bar->setValue(bar->maximum());
    lines_ = info.lines;
    // Read back from the box and not joined from lines_, because focusLost compares with
    // toPlainText(), and the two must be in the same form.
    joined_ = box_->toPlainText().toStdString();
  }

 private:
  TextBox* box_ = nullptr;
  std::vector<std::string> lines_;
  std::string joined_;
};

class TextMsgView final : public ControlView {
 public:
  TextMsgView(const ui::ControlInfo& info, QWidget* canvas, InputSink& sink)
      : ControlView(info, sink) {
    auto label = std::make_unique<QLabel>();
    label_ = label.get();
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setBody(std::move(label), canvas);
  }

 protected:
  void applyKind(const ui::ControlInfo& info) override {
    const QString text = QString::fromStdString(toText(info.value));
    // A text message as tall as a big readout is one (a verdict beside the results): one line in
    // large bold letters. Shorter ones keep the panel's font and wrap.
    if (info.height != height_) {
      height_ = info.height;
      QFont font = label_->parentWidget() ? label_->parentWidget()->font() : label_->font();
      // A height of 52 gives letters of 52 * 2 / 3 = 34 pixels; from 54 on they stay at 36.
      // Starting from the parent's font also removes the bold when the control becomes lower.
      if (height_ >= kBigTextHeight) {
        font.setPixelSize(std::min(36, height_ * 2 / 3));
        font.setBold(true);
      }
      label_->setFont(font);
    }
    // Wraps only where two lines fit: with a line spacing of 15 the control must be at least 30
    // high. The metrics depend on the font, so this has to follow the font change above.
    label_->setWordWrap(height_ < kBigTextHeight &&
                        info.height >= 2 * label_->fontMetrics().lineSpacing());
    if (label_->text() != text) label_->setText(text);
  }

 private:
  static constexpr int kBigTextHeight = 52;
  QLabel* label_ = nullptr;
  int height_ = -1;
};

// --- lists and switches ------------------------------------------------------------------------

class RingBox final : public QComboBox {
 public:
  bool indicator = false;
  void showPopup() override {
    if (!indicator) QComboBox::showPopup();
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (indicator)
      event->ignore();
    else
      QComboBox::keyPressEvent(event);
  }
  void wheelEvent(QWheelEvent* event) override {
    if (!indicator) QComboBox::wheelEvent(event);
  }
};

class RingView final : public ControlView {
 public:
  RingView(const ui::ControlInfo& info, QWidget* canvas, InputSink& sink)
      : ControlView(info, sink) {
    auto box = std::make_unique<RingBox>();
    box_ = box.get();
    box_->setFocusPolicy(Qt::StrongFocus);
    setBody(std::move(box), canvas);
    // activated comes from the user's choice and not from setCurrentIndex. The model receives the
    // value of the item, not its index.
    QObject::connect(box_, &QComboBox::activated, box_, [this](int index) {
      if (updating() || index < 0 || index >= int(items_.size())) return;
      this->sink().userValue(id(), items_[std::size_t(index)].value, true);
    });
  }

 protected:
  void applyKind(const ui::ControlInfo& info) override {
    box_->indicator = info.mode == VAL_INDICATOR;
    // Only labels are compared, as they are all the box shows. New values under the same labels
    // are still taken over by the assignment to items_, without rebuilding the list.
    bool same = info.items.size() == items_.size();
    for (std::size_t i = 0; same && i < items_.size(); ++i)
      same = items_[i].label == info.items[i].label;
    items_ = info.items;
    if (!same) {
      box_->clear();
      for (const auto& item : items_) box_->addItem(QString::fromStdString(item.label));
    }
    // Must follow the refill: adding items to an emptied box makes the first one current by
    // itself. An index of -1 leaves nothing selected.
    if (box_->currentIndex() != info.index) box_->setCurrentIndex(info.index);
  }

 private:
  RingBox* box_ = nullptr;
  std::vector<ui::ItemInfo> items_;
};

class SwitchView final : public ControlView {
 public:
  SwitchView(const ui::ControlInfo& info, QWidget* canvas, InputSink& sink)
      : ControlView(info, sink) {
    auto sw = std::make_unique<SlideSwitch>();
    switch_ = sw.get();
    setBody(std::move(sw), canvas);
    QObject::connect(switch_, &SlideSwitch::activated, switch_, [this](int index) {
      if (updating()) return;
      // A binary switch reports the position itself, 0 or 1; a slide reports the value of the item
      // at that position.
      if (kind() == CTRL_KIND_BINARY) {
        this->sink().userValue(id(), ui::Value(index), true);
      } else if (index >= 0 && index < int(items_.size())) {
        this->sink().userValue(id(), items_[std::size_t(index)].value, true);
      }
    });
  }

  SlideSwitch* widget() const { return switch_; }

 protected:
  void applyKind(const ui::ControlInfo& info) override {
    items_ = info.items;
    QStringList labels;
    for (const auto& item : items_) labels << QString::fromStdString(item.label);
    if (kind() == CTRL_KIND_BINARY) {
      // A binary switch needs exactly two labels. None gives "Off" and "On", a single "Stop" gives
      // "Stop" and "On", and of three or more the first two are used.
      while (labels.size() < 2)
        labels << (labels.isEmpty() ? QStringLiteral("Off") : QStringLiteral("On"));
      labels = labels.mid(0, 2);
    }
    if (labels != switch_->labels()) switch_->setLabels(labels);
    switch_->setInteractive(info.mode != VAL_INDICATOR);
    // Any non-zero value puts a binary switch in position 1. The labels are set earlier because
    // the index refers to them.
    const int index = kind() == CTRL_KIND_BINARY ? (toInt(info.value) != 0 ? 1 : 0) : info.index;
    switch_->setCurrentIndex(index);
  }

 private:
  SlideSwitch* switch_ = nullptr;
  std::vector<ui::ItemInfo> items_;
};

class CheckBoxView final : public ControlView {
 public:
  CheckBoxView(const ui::ControlInfo& info, QWidget* canvas, InputSink& sink)
      : ControlView(info, sink) {
    auto box = std::make_unique<QCheckBox>();
    box_ = box.get();
    setBody(std::move(box), canvas);
    // clicked follows the user's action, whereas toggled would also fire for the setChecked in
    // applyKind.
    QObject::connect(box_, &QCheckBox::clicked, box_, [this](bool checked) {
      if (!updating()) this->sink().userValue(id(), ui::Value(checked ? 1 : 0), true);
    });
  }

 protected:
  // The check box draws the label itself, so a separate caption would show it twice.
  CaptionPlace captionPlace() const override { return CaptionPlace::None; }
  void applyKind(const ui::ControlInfo& info) override {
    const QString text = QString::fromStdString(info.label);
    if (box_->text() != text) box_->setText(text);
    const bool indicator = info.mode == VAL_INDICATOR;
    // An indicator stays enabled, so it is not drawn dimmed. Blocking the mouse is not enough:
    // without the focus it cannot be toggled with the space bar either.
    box_->setAttribute(Qt::WA_TransparentForMouseEvents, indicator);
    box_->setFocusPolicy(indicator ? Qt::NoFocus : Qt::StrongFocus);
    box_->setChecked(toInt(info.value) != 0);
  }

 private:
  QCheckBox* box_ = nullptr;
};

// --- indicators, buttons, frames ---------------------------------------------------------------

class LedView final : public ControlView {
 public:
  LedView(const ui::ControlInfo& info, QWidget* canvas, InputSink& sink) : ControlView(info, sink) {
    auto led = std::make_unique<LedWidget>(colourOf(info.color));
    led_ = led.get();
    setBody(std::move(led), canvas);
  }

 protected:
  CaptionPlace captionPlace() const override { return CaptionPlace::Right; }
  void applyKind(const ui::ControlInfo& info) override {
    // Set on every apply, so the colour can change after the control has been created; any
    // non-zero value lights the LED.
    led_->setOnColour(colourOf(info.color));
    led_->setOn(toInt(info.value) != 0);
  }

 private:
  LedWidget* led_ = nullptr;
};

class CommandView final : public ControlView {
 public:
  CommandView(const ui::ControlInfo& info, QWidget* canvas, InputSink& sink)
      : ControlView(info, sink) {
    auto button = std::make_unique<QPushButton>();
    button_ = button.get();
    // Otherwise a button placed in a dialog could become its default and be pressed by Enter.
    button_->setAutoDefault(false);
    setBody(std::move(button), canvas);
    QObject::connect(button_, &QPushButton::clicked, button_, [this] {
      // A button has no value to send, so only the commit is reported.
      if (!updating()) this->sink().userCommit(id());
    });
  }

 protected:
  CaptionPlace captionPlace() const override { return CaptionPlace::None; }
  void applyKind(const ui::ControlInfo& info) override {
    const QString text = QString::fromStdString(info.label);
    if (button_->text() != text) button_->setText(text);
    QString tip;
    if (!info.shortcut.empty())
      tip = QStringLiteral("Hot key: %1").arg(QString::fromStdString(info.shortcut));
    // Set even when empty, which removes the tip of a shortcut that has been taken away.
    button_->setToolTip(tip);
  }

 private:
  QPushButton* button_ = nullptr;
};

class DecorationView final : public ControlView {
 public:
  DecorationView(const ui::ControlInfo& info, QWidget* canvas, InputSink& sink)
      : ControlView(info, sink) {
    auto frame = std::make_unique<FrameDecoration>(colourOf(info.color));
    frame_ = frame.get();
    setBody(std::move(frame), canvas);
    // Puts the frame under its siblings so it does not cover the controls it surrounds. It has to
    // come after setBody, since the stacking order applies among the children of the canvas.
    frame_->lower();
  }

 protected:
  CaptionPlace captionPlace() const override { return CaptionPlace::None; }
  void applyKind(const ui::ControlInfo& info) override { frame_->setColour(colourOf(info.color)); }

 private:
  FrameDecoration* frame_ = nullptr;
};

// --- tables --------------------------------------------------------------------------------------

// Whether b holds the rows of a in another order.
bool sameRowsInAnyOrder(std::vector<ui::TableRow> a, std::vector<ui::TableRow> b) {
  if (a.size() != b.size()) return false;
  auto less = [](const ui::TableRow& x, const ui::TableRow& y) {
    return std::tie(x.tag, x.cells) < std::tie(y.tag, y.cells);
  };
  std::sort(a.begin(), a.end(), less);
  std::sort(b.begin(), b.end(), less);
  return a == b;
}

// Rows of text cells under clickable headings; the model sorts, the widget only shows the order.
class TableView final : public ControlView {
 public:
  TableView(const ui::ControlInfo& info, QWidget* canvas, InputSink& sink)
      : ControlView(info, sink) {
    auto table = std::make_unique<QTableWidget>();
    table_ = table.get();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The widget must not sort by itself: its row numbers are used as the model's row indexes, in
    // both directions.
    table_->setSortingEnabled(false);
    table_->setWordWrap(false);
    table_->setTabKeyNavigation(false);  // Tab leaves the table, the arrows walk its rows
    table_->verticalHeader()->setVisible(false);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->horizontalHeader()->setSectionsClickable(true);
    table_->horizontalHeader()->setHighlightSections(false);
    table_->horizontalHeader()->setStretchLastSection(true);
    setBody(std::move(table), canvas);
    // Reports the row index, or -1 when the selection is cleared, and not the row's tag.
    // shownIndex_ keeps a row that is already known from being reported again.
    QObject::connect(table_, &QTableWidget::itemSelectionChanged, table_, [this] {
      if (updating() || indicator_) return;
      const int row = selectedRow();
      if (row == shownIndex_) return;
      shownIndex_ = row;
      this->sink().userValue(id(), ui::Value(row), true);
    });
    QObject::connect(table_, &QTableWidget::cellDoubleClicked, table_, [this](int row, int) {
      if (updating() || indicator_ || row < 0) return;
      // The first click has normally selected and reported the row already. If not, the selection
      // is sent first, so that the double click arrives with the right row selected.
      if (row != shownIndex_) {
        shownIndex_ = row;
        this->sink().userValue(id(), ui::Value(row), true);
      }
      this->sink().userDoubleClick(id());
    });
    QObject::connect(table_->horizontalHeader(), &QHeaderView::sectionClicked, table_,
                     [this](int column) {
                       // Nothing is sorted here: the click goes to the sink, and a new order comes
                       // back through apply. An indicator table reports heading clicks too.
                       if (!updating()) this->sink().userHeaderClick(id(), column);
                     });
  }

 protected:
  void applyKind(const ui::ControlInfo& info) override {
    indicator_ = info.mode == VAL_INDICATOR;
    // Columns come before rows, because the loop that fills the cells runs over columns_.
    if (info.columns != columns_) {
      columns_ = info.columns;
      QStringList headings;
      for (const auto& c : columns_) headings << qs(c);
      table_->setColumnCount(int(columns_.size()));
      table_->setHorizontalHeaderLabels(headings);
    }
    if (info.rows != rows_) {
      // Has to be asked before rows_ is overwritten with the new rows.
      const bool reordered = sameRowsInAnyOrder(rows_, info.rows);
      rows_ = info.rows;
      // Also deletes the items of surplus rows; the loop then reuses the items that are left and
      // creates those that are missing.
      table_->setRowCount(int(rows_.size()));
      for (std::size_t r = 0; r < rows_.size(); ++r)
        for (std::size_t c = 0; c < columns_.size(); ++c) {
          // A row with fewer cells than there are columns is filled up with blanks, which also
          // clears text left from an earlier row.
          const QString text = c < rows_[r].cells.size() ? qs(rows_[r].cells[c]) : QString();
          QTableWidgetItem* item = table_->item(int(r), int(c));
          if (!item) {
            item = new QTableWidgetItem(text);
            table_->setItem(int(r), int(c), item);  // the table owns it
          } else if (item->text() != text) {
            item->setText(text);
          }
          bool number = false;
          // Cells that read as a number are aligned right: "12.5" goes right, "n/a" and an empty
          // cell go left.
          text.toDouble(&number);
          item->setTextAlignment(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
        }
      // A sort only reorders the rows: the column widths shown (or set by the user) stay.
      if (!reordered) table_->resizeColumnsToContents();
    }
    QHeaderView* header = table_->horizontalHeader();
    // A negative sort column means no sort order to show, so the arrow is hidden. With sorting
    // disabled in the table, setting the indicator draws the arrow without moving rows.
    header->setSortIndicatorShown(info.sortColumn >= 0);
    if (info.sortColumn >= 0)
      header->setSortIndicator(info.sortColumn,
                               info.sortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
    shownIndex_ = info.index;
    // After a sort the widget still has the old row number selected while the model's index has
    // moved with the row. If the selected row went from 2 to 0, row 0 is selected here.
    if (selectedRow() != info.index) {
      if (info.index < 0)
        table_->clearSelection();
      else
        table_->selectRow(info.index);
    }
  }

 private:
  // Single selection allows one row at most, so the first entry is the whole answer; -1 matches
  // the model's index for no selection.
  int selectedRow() const {
    const auto rows = table_->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
  }

  QTableWidget* table_ = nullptr;
  std::vector<std::string> columns_;
  std::vector<ui::TableRow> rows_;
  int shownIndex_ = -1;
  bool indicator_ = false;
};

// User-interface timers tick in the panel model; they have no widget.
class TimerView final : public ControlView {
 public:
  using ControlView::ControlView;

 protected:
  // Not reached through apply, which returns early because this view never calls setBody.
  void applyKind(const ui::ControlInfo&) override {}
};

}  // namespace

// The new view has its widget but not yet its position, content or visibility; those come with the
// first apply. The sink is held by reference and must outlive the view.
std::unique_ptr<ControlView> makeControlView(const ui::ControlInfo& info, QWidget* canvas,
                                             InputSink& sink) {
  switch (info.kind) {
    case CTRL_KIND_NUMERIC:
      return std::make_unique<NumericView>(info, canvas, sink);
    case CTRL_KIND_STRING:
      return std::make_unique<StringView>(info, canvas, sink);
    case CTRL_KIND_TEXTBOX:
      return std::make_unique<TextBoxView>(info, canvas, sink);
    case CTRL_KIND_TEXTMSG:
      return std::make_unique<TextMsgView>(info, canvas, sink);
    case CTRL_KIND_RING:
      return std::make_unique<RingView>(info, canvas, sink);
    case CTRL_KIND_SLIDE:
    // Both kinds share one class, which tells them apart by kind() when it builds labels and
    // reports values.
    case CTRL_KIND_BINARY:
      return std::make_unique<SwitchView>(info, canvas, sink);
    case CTRL_KIND_CHECKBOX:
      return std::make_unique<CheckBoxView>(info, canvas, sink);
    case CTRL_KIND_LED:
      return std::make_unique<LedView>(info, canvas, sink);
    case CTRL_KIND_COMMAND:
      return std::make_unique<CommandView>(info, canvas, sink);
    case CTRL_KIND_DECORATION:
      return std::make_unique<DecorationView>(info, canvas, sink);
    case CTRL_KIND_TABLE:
      return std::make_unique<TableView>(info, canvas, sink);
    // Takes timers and any kind not listed above: such a control gets a view without a widget
    // instead of a null pointer.
    default:
      return std::make_unique<TimerView>(info, sink);
  }
}

}  // namespace rudu::qt
