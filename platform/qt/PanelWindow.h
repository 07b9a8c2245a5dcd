#pragma once
// The window of one panel: its controls at their places in a fixed-size client area, the menu
// bar when one is attached, the hot keys of its buttons, and its close box.

#include "platform/qt/ControlViews.h"

#include <QMainWindow>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QAction;
class QShortcut;

namespace rudu::qt {

// What a window hands to the front end: user events to run through the panel model.
class EventRouter {
public:
    virtual ~EventRouter() = default;
    virtual void controlEvent(int panel, int control, int event, int data1 = 0, int data2 = 0) = 0;
    virtual void panelEvent(int panel, int event) = 0;
    virtual void menuPick(int menuBar, int item) = 0;
    virtual void userValue(int panel, int control, const ui::Value& value, bool commit) = 0;
};

class PanelWindow final : public QMainWindow, private InputSink {
    Q_OBJECT
public:
    PanelWindow(const ui::PanelInfo& info, EventRouter& router);
    ~PanelWindow() override;

    int handle() const { return handle_; }
    int resource() const { return resource_; }
    QWidget* canvas() const { return canvas_; }

    // Mirror the model: panel attributes (title, visibility, dimming, focus), one control, the
    // menu bar (0 removes it).
    void refreshPanel(const ui::PanelInfo& info);
    void refreshControl(const ui::ControlInfo& info);
    void refreshMenuBar(const ui::MenuBarInfo* info);
    int menuBarHandle() const { return menuBarHandle_; }

    ControlView* view(int control) const;
    QAction* menuAction(int item) const;

    // The window closes for good (the program ends or the panel was discarded): no EVENT_CLOSE.
    void closeForGood();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    int panel() const override { return handle_; }
    void userValue(int control, const ui::Value& value, bool commit) override;
    void userCommit(int control) override;
    void rebuildShortcuts();

    int handle_;
    int resource_;
    EventRouter& router_;
    QWidget* canvas_ = nullptr;   // owned by the window (central widget)
    std::map<int, std::unique_ptr<ControlView>> views_;
    std::vector<std::unique_ptr<QShortcut>> shortcuts_;
    std::vector<std::string> shortcutKeys_;
    int menuBarHandle_ = 0;
    std::map<int, QAction*> actions_;   // owned by their menus
    std::string menuSignature_;
    int activeCtrl_ = 0;
    bool closing_ = false;
};

// "F1".."F12", "Esc" (also "Escape", "Enter", letters with "Ctrl+") to a key sequence.
QKeySequence keyOf(const std::string& shortcut);

}  // namespace rudu::qt
