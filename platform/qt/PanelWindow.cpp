#include "platform/qt/PanelWindow.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextEdit>

#include <algorithm>

namespace rudu::qt {

QKeySequence keyOf(const std::string& shortcut) {
  const QString s = QString::fromStdString(shortcut).trimmed();
  if (s.isEmpty()) return {};
  if (s.compare("Esc", Qt::CaseInsensitive) == 0) return QKeySequence(Qt::Key_Escape);
  return QKeySequence::fromString(s, QKeySequence::PortableText);
}

QString withMnemonic(const std::string& label, QString& taken) {
  QString text = QString::fromStdString(label);
  text.replace(QLatin1Char('&'), QStringLiteral("&&"));  // an '&' in a label is text
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i].toLower();
    if (!c.isLetterOrNumber() || taken.contains(c)) continue;
    if (i > 0 && text[i - 1] == QLatin1Char('&')) continue;
    taken += c;
    return text.left(i) + QLatin1Char('&') + text.mid(i);
  }
  return text;  // every letter taken: none
}

PanelWindow::PanelWindow(const ui::PanelInfo& info, EventRouter& router)
    : handle_(info.handle), resource_(info.resource), router_(router), closeControl_(0) {
  setObjectName(QString::fromStdString(info.constant));
  auto canvas = std::make_unique<QWidget>();
  canvas_ = canvas.get();
  panelSize_ = QSize(std::max(1, info.width), std::max(1, info.height));
  canvas_->setFixedSize(panelSize_);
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
  closeControl_ = source.closeControl;
  if (source.resizable) anchorControls(source);
  rebuildShortcuts();
  orderTabs();
  if (ControlView* v = view(defaultButton()))
    if (auto* button = qobject_cast<QPushButton*>(v->body())) button->setDefault(true);
  // The window is exactly its panel (plus the menu bar) from the first show on: fix the size
  // before anything maps it, and leave showing to the owner, which attaches the menu bar first.
  // A window mapped at another size reaches the window system as a resize that can arrive late.
  // A resizable panel's window starts at the panel's size and may grow from there.
  if (source.resizable) {
    bool taller = false;  // only a table or text box takes more height
    for (const auto& [id, a] : anchors_) taller = taller || a.growHeight;
    canvas_->setMinimumSize(panelSize_);
    canvas_->setMaximumSize(QWIDGETSIZE_MAX, taller ? QWIDGETSIZE_MAX : panelSize_.height());
    canvas_->installEventFilter(this);
    layout()->setSizeConstraint(QLayout::SetMinimumSize);
    layout()->activate();
    resize(sizeHint());
  } else {
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    layout()->activate();
  }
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
  v->apply(placed(info));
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
      QString menuKeys;
      for (const ui::MenuInfo& m : info->menus) {
        QMenu* menu = menuBar()->addMenu(withMnemonic(m.label, menuKeys));
        QString itemKeys;
        menu->setObjectName(QString::fromStdString(m.constant));
        actions_[m.id] = menu->menuAction();
        for (const ui::MenuItemInfo& item : m.items) {
          if (item.separator) {
            menu->addSeparator();
            continue;
          }
          QAction* action = menu->addAction(withMnemonic(item.label, itemKeys));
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

void PanelWindow::anchorControls(const ui::PanelInfo& info) {
  // Tables and text boxes take the extra room; what lies below them moves down with them.
  int growingBottom = -1;
  for (const ui::ControlInfo& c : info.controls)
    if (c.kind == CTRL_KIND_TABLE || c.kind == CTRL_KIND_TEXTBOX)
      growingBottom = std::max(growingBottom, c.top + c.height);
  for (const ui::ControlInfo& c : info.controls) {
    Anchor a;
    const bool grows = c.kind == CTRL_KIND_TABLE || c.kind == CTRL_KIND_TEXTBOX;
    a.growWidth = grows || c.width * 2 >= info.width;
    a.growHeight = grows;
    a.moveDown = !grows && growingBottom >= 0 && c.top >= growingBottom;
    // Buttons keep to the right edge: those in its half, and a row of them below a table.
    a.moveRight =
        !a.growWidth && c.kind == CTRL_KIND_COMMAND && (c.left * 2 >= info.width || a.moveDown);
    anchors_[c.id] = a;
  }
}

ui::ControlInfo PanelWindow::placed(const ui::ControlInfo& info) const {
  auto it = anchors_.find(info.id);
  if (it == anchors_.end() || extra_ == QSize(0, 0)) return info;
  const Anchor& a = it->second;
  ui::ControlInfo c = info;
  if (a.growWidth) c.width += extra_.width();
  if (a.growHeight) c.height += extra_.height();
  if (a.moveRight) c.left += extra_.width();
  if (a.moveDown) c.top += extra_.height();
  return c;
}

void PanelWindow::followCanvas() {
  const QSize extra(std::max(0, canvas_->width() - panelSize_.width()),
                    std::max(0, canvas_->height() - panelSize_.height()));
  if (extra == extra_) return;
  extra_ = extra;
  for (const auto& [id, v] : views_) {
    ui::ControlInfo info;
    if (ui::GetControlInfo(handle_, id, info)) v->apply(placed(info));
  }
}

bool PanelWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == canvas_ && event->type() == QEvent::Resize) followCanvas();
  return QMainWindow::eventFilter(watched, event);
}

void PanelWindow::orderTabs() {
  std::vector<QWidget*> order;
  for (const auto& [id, v] : views_)
    if (QWidget* body = v->body(); body && body->focusPolicy() & Qt::TabFocus)
      order.push_back(body);
  // Controls whose tops lie within a few pixels share a row.
  std::stable_sort(order.begin(), order.end(), [](const QWidget* a, const QWidget* b) {
    const int rowA = a->y() / 8, rowB = b->y() / 8;
    return rowA != rowB ? rowA < rowB : a->x() < b->x();
  });
  for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

int PanelWindow::defaultButton() const {
  for (const auto& [id, v] : views_)
    if (auto* button = qobject_cast<QPushButton*>(v->body());
        button && v->kind() == CTRL_KIND_COMMAND && button->text() == QStringLiteral("OK"))
      return id;
  return closeControl_;
}

void PanelWindow::keyPressEvent(QKeyEvent* event) {
  const bool dialog = menuBarHandle_ == 0;
  if (dialog && event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_Escape) {
    router_.panelEvent(handle_, EVENT_CLOSE);
    return;
  }
  if (dialog && event->matches(QKeySequence::Close)) {  // Ctrl+W closes a secondary window
    router_.panelEvent(handle_, EVENT_CLOSE);
    return;
  }
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (dialog && enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    const int control = defaultButton();
    // Pressed as a click would be: only while the button could be clicked.
    // A field being edited took its Enter first (it commits on Enter, then passes the key on):
    // that Enter presses OK, never the closing button, so typing into a field and ending it with
    // Enter does not close the panel.
    QWidget* focus = focusWidget();
    bool fromField = false;
    if (auto* line = qobject_cast<QLineEdit*>(focus)) fromField = !line->isReadOnly();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(focus)) fromField = !spin->isReadOnly();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) fromField = !plain->isReadOnly();
    if (auto* text = qobject_cast<QTextEdit*>(focus)) fromField = !text->isReadOnly();
    if (ControlView* v = view(control);
        v && v->operable() && canvas_->isEnabled() && !(fromField && control == closeControl_)) {
      userCommit(control);
      return;
    }
  }
  QMainWindow::keyPressEvent(event);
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
