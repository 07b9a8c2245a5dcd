#pragma once
// The widgets of one control, built from the panel model's description of it, and kept in
// step with the model by apply(). What the user does goes to an InputSink.
//
// Threads: GUI thread only. A view never reads the model itself: it shows the ControlInfo it
// is handed (a password box alone asks the model for the typed text).

#include "platform/Backend.h"

#include <QLabel>
#include <QWidget>

#include <memory>
#include <string>

namespace rudu::qt {

// Receives what the user does to the controls of one panel (GUI thread).
class InputSink {
 public:
  virtual ~InputSink() = default;
  // The panel handle of the controls.
  virtual int panel() const = 0;
  // The user set a value. commit: the edit is finished (Enter, a pick, a click; for a hot
  // control every change), so the control's callback gets EVENT_COMMIT.
  virtual void userValue(int control, const ui::Value& value, bool commit) = 0;
  // The user pressed a button.
  virtual void userCommit(int control) = 0;
  // Tables: the user double-clicked a row (it is selected already), or clicked a heading.
  virtual void userDoubleClick(int control) = 0;
  virtual void userHeaderClick(int control, int column) = 0;
};

// The widgets of one control: its main widget (the body) and its label (the caption), both
// children of the panel's canvas and owned by the view. One subclass per control kind.
class ControlView {
 public:
  ControlView(const ui::ControlInfo& info, InputSink& sink);
  virtual ~ControlView();
  ControlView(const ControlView&) = delete;
  ControlView& operator=(const ControlView&) = delete;

  int id() const { return id_; }
  int kind() const { return kind_; }  // CTRL_KIND_*
  // The hot key as the model gives it ("F1", "Esc", ...); empty when none.
  const std::string& shortcut() const { return shortcut_; }

  // Brings the widgets up to the model's state of the control: place, size, dimming,
  // visibility, the kind's own parts and the caption. Reports no user input meanwhile.
  void apply(const ui::ControlInfo& info);

  // The control's main widget (null for a timer) and its label (null when it has none).
  QWidget* body() const { return body_.get(); }
  QLabel* caption() const { return caption_.get(); }
  // Whether the user may operate it now (visible, not dimmed, not an indicator).
  bool operable() const { return operable_; }

  // Marks every widget of the control so input on it (or inside it) can be traced back.
  static constexpr const char* kControlProperty = "ruduControl";

 protected:
  // Takes the main widget, puts it on canvas, marks it with kControlProperty, turns off its
  // own context menus, and makes the caption when captionPlace() asks for one.
  void setBody(std::unique_ptr<QWidget> body, QWidget* canvas);
  // Mirrors the kind-specific parts: value, items, lines, precision, colour, mode.
  virtual void applyKind(const ui::ControlInfo& info) = 0;
  // Where the label goes; None for kinds that draw their own (buttons, check boxes) or have
  // none (frames).
  enum class CaptionPlace { None, Above, Right };
  virtual CaptionPlace captionPlace() const { return CaptionPlace::Above; }
  InputSink& sink() { return sink_; }
  // True while apply() runs: widget signals then come from the model, not from the user.
  bool updating() const { return updating_; }

 private:
  void placeCaption(const ui::ControlInfo& info);

  int id_;
  int kind_;
  std::string shortcut_;
  InputSink& sink_;
  std::unique_ptr<QWidget> body_;
  std::unique_ptr<QLabel> caption_;
  bool operable_ = false;
  bool updating_ = false;
};

// Builds the view for a control of any kind; its widgets are children of canvas. A kind
// without widgets (a timer) gets a view with no body. Call apply() to show the state.
std::unique_ptr<ControlView> makeControlView(const ui::ControlInfo& info, QWidget* canvas,
                                             InputSink& sink);

// 0xRRGGBB to a colour.
QColor colourOf(int rgb);

}  // namespace rudu::qt
