/*
 * Connects the panel model to Qt windows in both directions. Model changes arrive on any thread as
 * keys in a queue; on the GUI thread, apply() reads the current state back from the model and
 * brings the windows into line. User input goes the other way, through dispatch calls counted by
 * dispatchDepth_, which decides when discarded windows may be freed. pump() runs the model's
 * pending callbacks and sets a timer for the next deadline, except while drawingOnly_ marks a
 * repaint during a wait. Popups and the plot and help windows are run on the GUI thread while the
 * calling thread blocks.
 */
#include "platform/qt/QtBackend.h"

#include "platform/Utility.h"
#include "platform/qt/Dialogs.h"

#include <QApplication>
#include <QFileInfo>
#include <QMouseEvent>
#include <QStyleFactory>
#include <QThread>

#include <chrono>
#include <cstring>
#include <future>

namespace rudu::qt {

namespace {

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

bool onGuiThreadNow() {
  // Needs a living application object, since its thread is what defines the GUI thread.
  return QThread::currentThread() == qApp->thread();
}

// The backend whose windows a Delay on the GUI thread repaints.
std::atomic<QtBackend*> paintingBackend{nullptr};

void paintDuringDelay() {
  if (QtBackend* backend = paintingBackend.load()) backend->processDrawEvents();
}

// The shortest wait between two loop passes while the model cannot run callbacks (a callback
// is running a modal dialog): keeps the loop from spinning on a deadline it cannot serve.
constexpr auto kMinimumWait = std::chrono::milliseconds(2);

}  // namespace

QtBackend::QtBackend()
    : queue_([this](const std::vector<UpdateQueue::Key>& keys) { apply(keys); }) {
  // Single shot, because each pump() works out the next deadline afresh and restarts the timer
  // itself.
  dispatchTimer_.setSingleShot(true);
  dispatchTimer_.setTimerType(Qt::PreciseTimer);
  connect(&dispatchTimer_, &QTimer::timeout, this, &QtBackend::pump);
  // Filtering at the application lets eventFilter() see right clicks on child widgets before the
  // widgets handle them.
  qApp->installEventFilter(this);
}

QtBackend::~QtBackend() {
  // The backend is shared, so another holder may keep it past the application's end; qApp is then
  // null.
  if (qApp) qApp->removeEventFilter(this);
  testPlot_.reset();
  // Marks each window as closing first, so that its close event is accepted instead of coming back
  // here as EVENT_CLOSE.
  for (auto& [handle, w] : windows_) w->closeForGood();
  windows_.clear();
  discarded_.clear();
}

// --- change notifications (any thread) ----------------------------------------------------------

void QtBackend::post(Kind kind, int handle, int id) {
  // Packs kind and handle into one number that sorts by kind first: handle 7 of kind k becomes k *
  // 1,000,000,000 + 7. This holds only for handles from 0 to 999,999,999. The key carries no new
  // value, as apply() reads the state when it runs.
  queue_.post({kind * 1'000'000'000LL + handle, id});
}

void QtBackend::panelLoaded(int panel) {
  post(PanelKey, panel, 0);
}
void QtBackend::panelDiscarded(int panel) {
  post(PanelKey, panel, 0);
}
void QtBackend::panelChanged(int panel, int) {
  post(PanelKey, panel, 0);
}

void QtBackend::controlChanged(int panel, int control, int attribute) {
  post(ControlKey, panel, control);
  // A timer that was switched on or re-timed may now be due before the loop's next wake-up.
  if (attribute == ATTR_ENABLED || attribute == ATTR_INTERVAL) wake();
}

void QtBackend::menuBarLoaded(int menuBar) {
  post(MenuBarKey, menuBar, 0);
}
void QtBackend::menuBarDiscarded(int menuBar) {
  post(MenuBarKey, menuBar, 0);
}
void QtBackend::menuBarChanged(int menuBar, int, int) {
  post(MenuBarKey, menuBar, 0);
}

// --- applying changes (GUI thread) --------------------------------------------------------------

void QtBackend::flush() {
  queue_.flushNow();
}

void QtBackend::apply(const std::vector<UpdateQueue::Key>& keys) {
  // Keys sort panels first, then menu bars, then controls: windows exist before their parts.
  for (const auto& [code, id] : keys) {
    // Undoes the packing in post(): the quotient is the kind, the remainder the handle.
    const auto kind = static_cast<Kind>(code / 1'000'000'000LL);
    const int handle = static_cast<int>(code % 1'000'000'000LL);
    switch (kind) {
      case PanelKey:
        syncPanel(handle);
        break;
      case MenuBarKey:
        syncMenuBar(handle);
        break;
      case ControlKey: {
        PanelWindow* w = window(handle);
        ui::ControlInfo info;
        // A control or panel that went away after the key was queued is skipped here.
        if (w && ui::GetControlInfo(handle, id, info)) w->refreshControl(info);
        break;
      }
    }
  }
}

// Makes the window match the model whatever happened to the panel: creates it, updates it or
// retires it. Loading, discarding and changing can therefore share one key, and a panel loaded and
// discarded between two flushes never gets a window.
void QtBackend::syncPanel(int panel) {
  ui::PanelInfo info;
  const bool exists = ui::GetPanelInfo(panel, info);
  auto it = windows_.find(panel);
  if (!exists) {
    if (it == windows_.end()) return;
    it->second->closeForGood();
    // A callback of this very window may still be on the stack: free it later.
    discarded_.push_back(std::move(it->second));
    windows_.erase(it);
    // Depth 0 means no dispatch is on the stack; otherwise afterDispatch() or pump() frees the
    // window once the outermost one returns.
    if (dispatchDepth_ == 0) discarded_.clear();
    return;
  }
  if (it == windows_.end()) {
    auto w = std::make_unique<PanelWindow>(info, static_cast<EventRouter&>(*this));
    it = windows_.emplace(panel, std::move(w)).first;
    // The window must already be in windows_, because syncMenuBar() looks it up there.
    if (info.menuBar > 0) syncMenuBar(info.menuBar);
  }
  // Catches a bar attached, exchanged or removed since the last pass; when the call above has just
  // attached it, the handles agree and this is skipped.
  if (info.menuBar != it->second->menuBarHandle()) {
    if (info.menuBar > 0)
      syncMenuBar(info.menuBar);
    else
      it->second->refreshMenuBar(nullptr);
  }
  // Comes last because it may show the window, which should have its menu bar by then.
  it->second->refreshPanel(info);
}

// menuBarPanel_ remembers which panel each bar was last attached to, as the model only tells where
// it is now. A bar that moved is first taken off its old window, then put on the new one.
void QtBackend::syncMenuBar(int menuBar) {
  ui::MenuBarInfo info;
  const bool exists = ui::GetMenuBarInfo(menuBar, info);
  auto attached = menuBarPanel_.find(menuBar);
  if (attached != menuBarPanel_.end() && (!exists || attached->second != info.panel)) {
    // The old window may carry another bar by now, which must stay.
    if (PanelWindow* old = window(attached->second); old && old->menuBarHandle() == menuBar)
      old->refreshMenuBar(nullptr);
    menuBarPanel_.erase(attached);
  }
  if (!exists || info.panel <= 0) return;
  menuBarPanel_[menuBar] = info.panel;
  // Without a window yet there is nothing to do: syncPanel() calls back here when it builds one.
  if (PanelWindow* w = window(info.panel)) w->refreshMenuBar(&info);
}

PanelWindow* QtBackend::window(int panel) const {
  auto it = windows_.find(panel);
  return it == windows_.end() ? nullptr : it->second.get();
}

// Prefers a window with a menu bar and falls back to the first one; null when there are no
// windows.
PanelWindow* QtBackend::mainWindow() const {
  for (const auto& [handle, w] : windows_)
    if (w->menuBarHandle() > 0) return w.get();
  return windows_.empty() ? nullptr : windows_.begin()->second.get();
}

// --- user input (GUI thread) --------------------------------------------------------------------

void QtBackend::controlEvent(int panel, int control, int event, int data1, int data2) {
  // A callback may open a dialog whose own event loop delivers more input, so dispatches nest. The
  // count returns to 0 only when the outermost is done, and until then discarded windows stay
  // allocated.
  ++dispatchDepth_;
  ui::DispatchControlEvent(panel, control, event, data1, data2);
  --dispatchDepth_;
  afterDispatch();
}

void QtBackend::panelEvent(int panel, int event) {
  ++dispatchDepth_;
  ui::DispatchPanelEvent(panel, event);
  --dispatchDepth_;
  afterDispatch();
}

void QtBackend::menuPick(int menuBar, int item) {
  ++dispatchDepth_;
  ui::DispatchMenuPick(menuBar, item);
  --dispatchDepth_;
  afterDispatch();
}

void QtBackend::userValue(int panel, int control, const ui::Value& value, bool commit) {
  ++dispatchDepth_;
  // A negative result from the model suppresses the commit event, so callbacks hear only of values
  // it took.
  if (ui::SetValueFromUser(panel, control, value) >= 0 && commit)
    ui::DispatchControlEvent(panel, control, EVENT_COMMIT);
  --dispatchDepth_;
  afterDispatch();
}

void QtBackend::headerClick(int panel, int control, int column) {
  ++dispatchDepth_;
  ui::ClickTableHeader(panel, control, column);
  --dispatchDepth_;
  afterDispatch();
}

void QtBackend::afterDispatch() {
  // An inner dispatch leaves the cleanup and the wake-up to the outermost one.
  if (dispatchDepth_ > 0) return;
  discarded_.clear();
  // Callbacks may have queued events, started timers or asked to quit.
  wake();
}

// Returning true consumes the press, so the widget under the mouse never sees it; false lets Qt
// deliver it as usual. Presses in other windows, or while a modal dialog is open, are left alone.
bool QtBackend::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::MouseButtonPress) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::RightButton || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  auto* w = qobject_cast<PanelWindow*>(widget->window());
  if (!w || windows_.find(w->handle()) == windows_.end() || QApplication::activeModalWidget())
    return false;
  // Climbs from the clicked widget towards the window, since the hit may be an inner part of a
  // control. The first ancestor bearing a control id wins; reaching the canvas without one makes
  // it a click on the panel itself.
  for (QWidget* p = widget; p && p != w; p = p->parentWidget()) {
    const QVariant id = p->property(ControlView::kControlProperty);
    if (id.isValid()) {
      // Measured from the canvas's corner, not the control's: a click 30 right of it and 12 below
      // gives event data 12, 30.
      const QPoint at = w->canvas()->mapFromGlobal(mouse->globalPosition().toPoint());
      // As every right-click event of the model: event data 1 is the y, event data 2 the x
      // coordinate.
      controlEvent(w->handle(), id.toInt(), EVENT_RIGHT_CLICK, at.y(), at.x());
      return true;
    }
    if (p == w->canvas()) {
      panelEvent(w->handle(), EVENT_RIGHT_CLICK);
      return true;
    }
  }
  return false;
}

// --- the loop ----------------------------------------------------------------------------------

void QtBackend::wake() {
  // Callable from any thread. Further calls before the queued pump() starts collapse into that one
  // pass.
  if (wakePending_.exchange(true)) return;
  QMetaObject::invokeMethod(this, &QtBackend::pump, Qt::QueuedConnection);
}

void QtBackend::pump() {
  // Cleared before dispatching, so that a wake() during the pass queues another one instead of
  // being lost.
  wakePending_ = false;
  if (drawingOnly_) {
    // Callbacks wait until the draw pass is over.
    dispatchTimer_.start(int(kMinimumWait.count()));
    return;
  }
  ++dispatchDepth_;
  const ui::Clock::time_point next = ui::DispatchPending();
  --dispatchDepth_;
  if (dispatchDepth_ == 0) discarded_.clear();
  // Outside runLoop() a quit request is left for runLoop() to find.
  if (running_ && ui::QuitRequested()) {
    QApplication::exit(ui::QuitCode());
    return;
  }
  // The largest time point means that nothing is scheduled; only wake() starts the next pass.
  if (next == ui::Clock::time_point::max()) {
    dispatchTimer_.stop();
    return;
  }
  auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - ui::Clock::now());
  // A deadline 0.4 ms away truncates to 0 and becomes 2 ms. One three hours away is cut to an
  // hour; that pass finds nothing due and sets the timer again, and the count always fits an int.
  if (wait < kMinimumWait) wait = kMinimumWait;
  if (wait > std::chrono::hours(1)) wait = std::chrono::hours(1);
  dispatchTimer_.start(int(wait.count()));
}

int QtBackend::runLoop() {
  // Applies what was queued before the loop, so the windows exist when the first callbacks run.
  flush();
  running_ = true;
  pump();
  int code = ui::QuitCode();
  // That first pump() may already have requested the quit, and QApplication::exit() has no effect
  // before exec() starts, so entering the loop then would miss it.
  if (!ui::QuitRequested()) code = QApplication::exec();
  running_ = false;
  dispatchTimer_.stop();
  flush();
  return ui::QuitRequested() ? ui::QuitCode() : code;
}

// Repaints while the program waits on the GUI thread. User input stays queued for later, and a
// pump() delivered here sees drawingOnly_ and puts itself off.
void QtBackend::processDrawEvents() {
  if (!onGuiThreadNow()) return;  // other threads' changes reach the window by the queue
  // Only the call that set the flag clears it; a nested one must leave it set for the outer
  // repaint.
  const bool outer = !drawingOnly_;
  drawingOnly_ = true;
  flush();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  if (outer) drawingOnly_ = false;
}

// --- the Test Plot
// --------------------------------------------------------------------------------

void QtBackend::testPlotRequested() {
  onGuiThread([this] { showTestPlot(); });
}

void QtBackend::testPlotShowTest(std::shared_ptr<const testplot::FinishedTest> test, bool overlay) {
  // Capturing the parameter by reference works because onGuiThread() returns only after the task
  // has run.
  onGuiThread([this, &test, overlay] {
    showTestPlot();
    if (overlay)
      testPlot_->addOverlay(std::move(test));
    else
      testPlot_->showTest(std::move(test));
  });
}

void QtBackend::testPlotClearOverlays() {
  onGuiThread([this] {
    // With no plot window there is nothing to clear, and none is opened for it.
    if (testPlot_) testPlot_->clearOverlays();
  });
}

void QtBackend::testPlotMessage(const std::string& text) {
  onGuiThread([this, &text] {
    if (testPlot_) testPlot_->showNote(QString::fromStdString(text));
  });
}

void QtBackend::showTestPlot() {
  // Made on first use and then kept, so its contents survive between requests.
  if (!testPlot_) testPlot_ = std::make_unique<plot::TestPlotWindow>();
  testPlot_->show();
  testPlot_->raise();
  testPlot_->activateWindow();
}

void QtBackend::userGuideRequested(const std::string& path) {
  onGuiThread([this, &path] {
    if (!help_) help_ = std::make_unique<HelpWindow>();
    help_->open(QString::fromStdString(path));
    help_->show();
    help_->raise();
    help_->activateWindow();
  });
}

// --- popups --------------------------------------------------------------------------------------

template <class F>
void QtBackend::onGuiThread(F&& f) {
  // Must run directly here: waiting for a queued call on the thread that has to deliver it would
  // never end.
  if (onGuiThreadNow()) {
    f();
    return;
  }
  // The task refers to this stack frame, which the wait below keeps alive until the task is done.
  // The caller must not hold a lock that f needs, or both threads stop.
  std::promise<void> done;
  runWhenNotDrawing(std::make_shared<std::function<void()>>([&] {
    f();
    done.set_value();
  }));
  done.get_future().wait();
}

void QtBackend::runWhenNotDrawing(std::shared_ptr<std::function<void()>> task) {
  QMetaObject::invokeMethod(
      this,
      [this, task] {
        // A popup from another thread never opens inside a wait's repaint: it waits for it.
        if (drawingOnly_) {
          // Tries again after 10 ms through the queue, as often as needed, while the calling
          // thread goes on waiting.
          QTimer::singleShot(10, this, [this, task] { runWhenNotDrawing(task); });
          return;
        }
        (*task)();
      },
      Qt::QueuedConnection);
}

QWidget* QtBackend::dialogParent() const {
  // The window that asked, whichever is active by the time the program asks the user.
  if (plotAsking_ && testPlot_ && testPlot_->isVisible()) return testPlot_.get();
  // Next choice is the active window, then the visible main window; otherwise the dialog has no
  // parent.
  if (QWidget* active = QApplication::activeWindow()) return active;
  PanelWindow* main = mainWindow();
  return main && main->isVisible() ? main : nullptr;
}

int QtBackend::messagePopup(const std::string& title, const std::string& message) {
  onGuiThread([&] {
    // The user should see the panels as the program has just set them, so queued changes are
    // applied before the dialog opens. The other popups do the same.
    flush();
    showMessage(dialogParent(), qs(title), qs(message));
  });
  return 1;
}

int QtBackend::confirmPopup(const std::string& title, const std::string& message) {
  bool yes = false;
  onGuiThread([&] {
    flush();
    yes = askConfirm(dialogParent(), qs(title), qs(message));
  });
  return yes ? 1 : 0;
}

int QtBackend::textPopup(const std::string& title, const std::string& message, int maxLength,
                         std::string& text) {
  bool answered = false;
  QString typed;
  onGuiThread([&] {
    flush();
    answered = askText(dialogParent(), qs(title), qs(message), maxLength, typed);
  });
  // Cancelling empties the caller's text, so the return value is what tells it from an empty
  // answer.
  text = answered ? typed.toStdString() : std::string();
  return answered ? 1 : 0;
}

int QtBackend::choicePopup(const std::string& title, const std::string& message,
                           const std::vector<std::string>& labels, int defaultIndex,
                           int cancelIndex) {
  QStringList texts;
  for (const std::string& label : labels) texts << qs(label);
  int chosen = cancelIndex;
  onGuiThread([&] {
    flush();
    chosen = askChoice(dialogParent(), qs(title), qs(message), texts, defaultIndex, cancelIndex);
  });
  return chosen;
}

int QtBackend::fileSelectPopup(const ui::FileRequest& request, std::string& path) {
  FileRequest r;
  r.directory = qs(request.directory);
  r.defaultSpec = qs(request.fileSpec);
  r.typeList = qs(request.typeList);
  r.title = qs(request.title);
  r.save = request.save;  // what the file is for, never the button label
  r.restrictDirectory = request.restrictDirectory;
  r.restrictExtension = request.restrictExtension;
  r.allowMakeDirectory = request.allowMakeDirectory;
  QString chosen;
  onGuiThread([&] {
    flush();
    chosen = selectFile(dialogParent(), r);
  });
  // Path is written only on success; cancelling and an overlong choice leave it as it was.
  if (chosen.isEmpty()) return VAL_NO_FILE_SELECTED;
  const std::string local = chosen.toStdString();
  // Counts the bytes of the UTF-8 text, where an accented letter takes two or more; the longest
  // accepted path has MAX_PATHNAME_LEN - 1 of them.
  if (local.size() >= MAX_PATHNAME_LEN) {
    onGuiThread([&] {
      showMessage(dialogParent(), r.title,
                  QStringLiteral("The path is too long (at most %1 characters).")
                      .arg(MAX_PATHNAME_LEN - 1));
    });
    return UIE_BAD_ARGUMENT;
  }
  path = local;
  // Checked on the disk after the choice, so a save onto an existing file is reported as such.
  return QFileInfo::exists(chosen) ? VAL_EXISTING_FILE_SELECTED : VAL_NEW_FILE_SELECTED;
}

int QtBackend::printPanel(int panel, const std::string& fileName, int scaling, int, int interactive,
                          std::string& why) {
  int result = 0;
  onGuiThread([&] {
    flush();
    PanelWindow* w = window(panel);
    if (!w) {
      result = UIE_BAD_PANEL;
      return;
    }
    // Lets pending layout and paint work finish before the canvas is printed, with user input held
    // back.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Prints the canvas alone, without menu bar or window frame. Success keeps result at 0, and
    // why is filled only on failure.
    const PrintOutcome outcome =
        printWidget(w->canvas(), qs(fileName), interactive != 0, scaling == VAL_FULL_PAGE);
    if (outcome.result == PrintResult::Cancelled) result = UIE_CANCELLED;
    if (outcome.result == PrintResult::Failed) {
      result = UIE_PRINT_FAILED;
      why = outcome.reason.toStdString();
    }
  });
  return result;
}

// --- the front end's lifetime -------------------------------------------------------------------

void applyDesktopLook(QApplication& app) {
  // Null when the style is unavailable; the platform's own then stays.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setStyleHint(QFont::SansSerif);
  // Set in pixels, as panels have fixed pixel sizes that text scaled by screen resolution could
  // outgrow.
  font.setPixelSize(12);
  app.setFont(font);
}

QtFrontEnd::QtFrontEnd(int& argc, char** argv) {
  // An application made by the host is used as it is: its look is not touched, and app_ stays
  // empty so that it is not destroyed here.
  if (!qApp) {
    app_ = std::make_unique<QApplication>(argc, argv);
    applyDesktopLook(*app_);
  }
  backend_ = std::make_shared<QtBackend>();
  ui::SetBackend(backend_);
  // Set before the painter is installed, so the first Delay already finds its backend.
  paintingBackend = backend_.get();
  SetDelayPainter(&paintDuringDelay);
}

QtFrontEnd::~QtFrontEnd() {
  // Undone in reverse: first Delay loses its way to the backend, then the backend goes, and the
  // application last, because widgets must not outlive it.
  SetDelayPainter(nullptr);
  paintingBackend = nullptr;
  // Hand the model back to the headless front end so no window outlives the application.
  ui::SetBackend(nullptr);
  backend_.reset();
  app_.reset();
}

}  // namespace rudu::qt
