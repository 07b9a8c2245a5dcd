#pragma once
// The window of one panel: its controls at their places in a fixed-size client area (a resizable
// panel's may grow, its tables and wide fields with it), the menu bar when one is attached, the
// hot keys of its buttons, and its close box.
//
// Threads: GUI thread only. The front end makes the windows and hands them the model's state;
// a window reads the model itself only once, when built from an info without its controls.

#include "platform/qt/ControlViews.h"

#include <QMainWindow>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QAction;
class QShortcut;

namespace rudu::qt {

// What a window hands to the front end: user events to run through the panel model. The
// window calls it on the GUI thread while it handles the user's input.
class EventRouter {
 public:
  virtual ~EventRouter() = default;
  // An event on a control: EVENT_COMMIT from a button click or its hot key.
  virtual void controlEvent(int panel, int control, int event, int data1 = 0, int data2 = 0) = 0;
  // An event on the panel: EVENT_CLOSE from the close box.
  virtual void panelEvent(int panel, int event) = 0;
  // A menu item was chosen.
  virtual void menuPick(int menuBar, int item) = 0;
  // The user set a control's value; commit as in InputSink::userValue.
  virtual void userValue(int panel, int control, const ui::Value& value, bool commit) = 0;
  // The user clicked a table's column heading.
  virtual void headerClick(int panel, int control, int column) = 0;
};

// One panel's window. It owns its control views, hot keys and menus; router must outlive it.
class PanelWindow final : public QMainWindow, private InputSink {
  Q_OBJECT
 public:
  // Builds every control (frames below the others), hidden; the first refreshPanel() shows it.
  // The client area keeps the panel's size.
  PanelWindow(const ui::PanelInfo& info, EventRouter& router);
  ~PanelWindow() override;

  int handle() const { return handle_; }      // the panel handle
  int resource() const { return resource_; }  // the panel's resource id
  // The client area the controls sit on (owned by the window).
  QWidget* canvas() const { return canvas_; }

  // Mirror the model: panel attributes (title, visibility, dimming, focus), one control, the
  // menu bar (null removes it; the menus are rebuilt only when another bar comes).
  void refreshPanel(const ui::PanelInfo& info);
  void refreshControl(const ui::ControlInfo& info);
  void refreshMenuBar(const ui::MenuBarInfo* info);
  int menuBarHandle() const { return menuBarHandle_; }  // 0 when none is attached

  // The view of a control id, or null.
  ControlView* view(int control) const;
  // The action of a menu item id (of a menu id: the menu's own action), or null.
  QAction* menuAction(int item) const;

  // The window closes for good (the program ends or the panel was discarded): no EVENT_CLOSE.
  void closeForGood();

 protected:
  // The close box keeps the window and sends EVENT_CLOSE: the program hides or discards it.
  void closeEvent(QCloseEvent* event) override;
  // On a dialog panel (one without a menu bar): Enter presses the default button, Esc and
  // Ctrl+W do what the close box does. Keys a control or a hot key takes never arrive here.
  void keyPressEvent(QKeyEvent* event) override;
  // A resizable panel's client area changed size: its controls follow.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int panel() const override { return handle_; }
  void userValue(int control, const ui::Value& value, bool commit) override;
  void userCommit(int control) override;
  void userDoubleClick(int control) override;
  void userHeaderClick(int control, int column) override;
  void rebuildShortcuts();
  // How a control of a resizable panel follows the client area beyond the panel's size.
  struct Anchor {
    bool growWidth = false, growHeight = false, moveRight = false, moveDown = false;
  };
  void anchorControls(const ui::PanelInfo& info);
  // The control's place in the client area as it now is.
  ui::ControlInfo placed(const ui::ControlInfo& info) const;
  void followCanvas();
  // Tab walks the controls as they are laid out: by rows, top to bottom, then left to right.
  void orderTabs();
  // The button Enter presses: the one labelled OK, else the closing button (0: none).
  int defaultButton() const;

  int handle_;
  int resource_;
  EventRouter& router_;
  QWidget* canvas_ = nullptr;  // owned by the window (central widget)
  std::map<int, std::unique_ptr<ControlView>> views_;
  std::vector<std::unique_ptr<QShortcut>> shortcuts_;
  std::vector<std::string> shortcutKeys_;
  int menuBarHandle_ = 0;
  std::map<int, QAction*> actions_;  // owned by their menus
  std::string menuSignature_;
  int activeCtrl_ = 0;
  int closeControl_ = 0;
  QSize panelSize_;                // the panel's own size, the least the client area takes
  std::map<int, Anchor> anchors_;  // only on a resizable panel
  QSize extra_{0, 0};              // the client area beyond the panel's size
  bool closing_ = false;
};

// A menu label with a mnemonic: its first letter or digit not in taken (which it joins); an
// '&' in the label stays text.
QString withMnemonic(const std::string& label, QString& taken);

// "F1".."F12", "Esc" (also "Escape", "Enter", letters with "Ctrl+") to a key sequence.
QKeySequence keyOf(const std::string& shortcut);

}  // namespace rudu::qt
