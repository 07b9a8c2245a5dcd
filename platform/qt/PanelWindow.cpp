#include "platform/qt/PanelWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

namespace rudu::qt {

QKeySequence keyOf(const std::string& shortcut) {
  const QString s = QString::fromStdString(shortcut).trimmed();
  if (s.isEmpty()) return {};
  if (s.compare("Esc", Qt::CaseInsensitive) == 0) return QKeySequence(Qt::Key_Escape);
  return QKeySequence::fromString(s, QKeySequence::PortableText);
}

PanelWindow::PanelWindow(const ui::PanelInfo& info, EventRouter& router)
    : handle_(info.handle), resource_(info.resource), router_(router) {
  setObjectName(QString::fromStdString(info.constant));
  auto canvas = std::make_unique<QWidget>();
  canvas_ = canvas.get();
  canvas_->setFixedSize(std::max(1, info.width), std::max(1, info.height));
  canvas_->setAutoFillBackground(true);
  setCentralWidget(canvas.release());  // the window owns its central widget

  ui::PanelInfo full;
  const ui::PanelInfo& source =
      info.controls.empty() && ui::GetPanelInfo(handle_, full) ? full : info;
  // Frames first, so every other control lies above them.
  for (int pass = 0; pass < 2; ++pass) {
    for (const ui::ControlInfo& c : source.controls) {
      if ((c.kind == CTRL_KIND_DECORATION) != (pass == 0)) continue;
      auto view = makeControlView(c, canvas_, *this);
      view->apply(c);
      views_[c.id] = std::move(view);
    }
  }
  rebuildShortcuts();
  // The window is exactly its panel (plus the menu bar) from the first show on: fix the size
  // before anything maps it, and leave showing to the owner, which attaches the menu bar first.
  // A window mapped at another size reaches the window system as a resize that can arrive late.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  layout()->activate();
  ui::PanelInfo hidden = source;
  hidden.visible = false;
  refreshPanel(hidden);
}

PanelWindow::~PanelWindow() {
  // Views hold widgets that live inside the canvas; free them before the canvas goes.
  shortcuts_.clear();
  views_.clear();
}

void PanelWindow::refreshPanel(const ui::PanelInfo& info) {
  const QString title = QString::fromStdString(info.title);
  if (windowTitle() != title) setWindowTitle(title);
  canvas_->setEnabled(!info.dimmed);
  if (info.visible && isHidden()) {
    show();
    raise();
    activateWindow();
  } else if (!info.visible && !isHidden()) {
    hide();
  }
  if (info.activeCtrl != activeCtrl_) {
    activeCtrl_ = info.activeCtrl;
    if (ControlView* v = view(activeCtrl_); v && v->body())
      v->body()->setFocus(Qt::OtherFocusReason);
  }
}

void PanelWindow::refreshControl(const ui::ControlInfo& info) {
  ControlView* v = view(info.id);
  if (!v) return;
  const std::string before = v->shortcut();
  v->apply(info);
  if (v->shortcut() != before) rebuildShortcuts();
}

ControlView* PanelWindow::view(int control) const {
  auto it = views_.find(control);
  return it == views_.end() ? nullptr : it->second.get();
}

QAction* PanelWindow::menuAction(int item) const {
  auto it = actions_.find(item);
  return it == actions_.end() ? nullptr : it->second;
}

void PanelWindow::refreshMenuBar(const ui::MenuBarInfo* info) {
  // The menus' structure never changes after loading; rebuild only when another bar comes.
  std::string signature;
  if (info) {
    signature = std::to_string(info->handle);
    for (const auto& m : info->menus) {
      signature += "|" + m.label;
      for (const auto& i : m.items) signature += "," + std::to_string(i.id) + i.label;
    }
  }
  if (signature != menuSignature_) {
    menuSignature_ = signature;
    actions_.clear();
    menuBar()->clear();
    menuBarHandle_ = info ? info->handle : 0;
    menuBar()->setVisible(info != nullptr);
    if (info) {
      for (const ui::MenuInfo& m : info->menus) {
        QMenu* menu = menuBar()->addMenu(QString::fromStdString(m.label));
        menu->setObjectName(QString::fromStdString(m.constant));
        actions_[m.id] = menu->menuAction();
        for (const ui::MenuItemInfo& item : m.items) {
          if (item.separator) {
            menu->addSeparator();
            continue;
          }
          QAction* action = menu->addAction(QString::fromStdString(item.label));
          action->setObjectName(QString::fromStdString(item.constant));
          if (!item.shortcut.empty()) action->setShortcut(keyOf(item.shortcut));
          const int bar = info->handle;
          const int id = item.id;
          connect(action, &QAction::triggered, this,
                  [this, bar, id] { router_.menuPick(bar, id); });
          actions_[item.id] = action;
        }
      }
    }
  }
  if (!info) return;
  for (const ui::MenuInfo& m : info->menus) {
    if (QAction* a = menuAction(m.id); a && m.id > 0) a->setEnabled(!m.dimmed);
    for (const ui::MenuItemInfo& item : m.items) {
      QAction* a = item.separator ? nullptr : menuAction(item.id);
      if (!a) continue;
      a->setEnabled(!item.dimmed);
      if (item.checked != a->isChecked()) {
        a->setCheckable(item.checked || a->isCheckable());
        a->setChecked(item.checked);
      }
    }
  }
}

void PanelWindow::rebuildShortcuts() {
  std::vector<std::string> keys;
  for (const auto& [id, v] : views_)
    if (v->kind() == CTRL_KIND_COMMAND && !v->shortcut().empty())
      keys.push_back(std::to_string(id) + v->shortcut());
  if (keys == shortcutKeys_) return;
  shortcutKeys_ = keys;
  shortcuts_.clear();
  for (const auto& [id, v] : views_) {
    if (v->kind() != CTRL_KIND_COMMAND || v->shortcut().empty()) continue;
    const QKeySequence key = keyOf(v->shortcut());
    if (key.isEmpty()) continue;
    auto shortcut = std::make_unique<QShortcut>(key, this);
    shortcut->setContext(Qt::WindowShortcut);
    const int control = id;
    connect(shortcut.get(), &QShortcut::activated, this, [this, control] {
      // A hot key acts like a click, so only while the button itself could be clicked.
      if (ControlView* cv = view(control); cv && cv->operable() && canvas_->isEnabled())
        userCommit(control);
    });
    shortcuts_.push_back(std::move(shortcut));
  }
}

void PanelWindow::userValue(int control, const ui::Value& value, bool commit) {
  router_.userValue(handle_, control, value, commit);
}

void PanelWindow::userCommit(int control) {
  router_.controlEvent(handle_, control, EVENT_COMMIT);
}

void PanelWindow::userDoubleClick(int control) {
  router_.controlEvent(handle_, control, EVENT_LEFT_DOUBLE_CLICK);
}

void PanelWindow::userHeaderClick(int control, int column) {
  router_.headerClick(handle_, control, column);
}

void PanelWindow::closeForGood() {
  closing_ = true;
  close();
}

void PanelWindow::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
    return;
  }
  // The close box asks the program; the panel goes only when the program hides or discards it.
  event->ignore();
  router_.panelEvent(handle_, EVENT_CLOSE);
}

}  // namespace rudu::qt
