#pragma once
// The Qt 6 Widgets front end of the panel model: a window per loaded panel, the menu bar on
// its panel's window, modal popups, the file dialog, printing, and the event loop.
//
// Threads: the backend lives on the GUI thread (the thread that made the QApplication, which
// must be the user-interface thread that calls RunUserInterface). Model changes on any thread
// reach the windows through an UpdateQueue (merged, at most ~25 repaints a second). Popups
// called on another thread run on the GUI thread while the caller waits.

#include "platform/Backend.h"
#include "platform/qt/HelpWindow.h"
#include "platform/qt/PanelWindow.h"
#include "platform/qt/UpdateQueue.h"
#include "platform/qt/plot/TestPlotWindow.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QApplication;

namespace rudu::qt {

class QtBackend final : public QObject, public ui::Backend, private EventRouter {
  Q_OBJECT
 public:
  QtBackend();
  ~QtBackend() override;

  // --- ui::Backend ---
  void panelLoaded(int panel) override;
  void panelDiscarded(int panel) override;
  void panelChanged(int panel, int attribute) override;
  void controlChanged(int panel, int control, int attribute) override;
  void menuBarLoaded(int menuBar) override;
  void menuBarDiscarded(int menuBar) override;
  void menuBarChanged(int menuBar, int item, int attribute) override;
  int messagePopup(const std::string& title, const std::string& message) override;
  int confirmPopup(const std::string& title, const std::string& message) override;
  int textPopup(const std::string& title, const std::string& message, int maxLength,
                std::string& text) override;
  int choicePopup(const std::string& title, const std::string& message,
                  const std::vector<std::string>& labels, int defaultIndex,
                  int cancelIndex) override;
  int fileSelectPopup(const ui::FileRequest& request, std::string& path) override;
  int printPanel(int panel, const std::string& fileName, int scaling, int area, int interactive,
                 std::string& why) override;
  int runLoop() override;
  void wake() override;
  void processDrawEvents() override;
  void testPlotRequested() override;
  void testPlotShowTest(std::shared_ptr<const testplot::FinishedTest> test, bool overlay) override;
  void testPlotClearOverlays() override;
  void testPlotMessage(const std::string& text) override;
  void testPlotAsking(bool asking) override { plotAsking_ = asking; }
  void userGuideRequested(const std::string& path) override;

  // --- for tests and the program ---
  // Applies every pending model change to the windows now (GUI thread).
  void flush();
  // The window of a panel handle, or null (after a flush, every loaded panel has one).
  PanelWindow* window(int panel) const;
  // The window that carries the menu bar of the first loaded panel with one, else the first.
  PanelWindow* mainWindow() const;
  // How many times model changes were applied to the windows (each a repaint at most).
  int frames() const { return queue_.frames(); }
  // The Test Plot window once the program asked for it, else null.
  plot::TestPlotWindow* testPlot() const { return testPlot_.get(); }
  // The help window once the program asked for the guide, else null.
  HelpWindow* helpWindow() const { return help_.get(); }

 private:
  enum Kind { PanelKey = 0, MenuBarKey = 1, ControlKey = 2 };

  // EventRouter: user input from the windows, run through the model on the GUI thread.
  void controlEvent(int panel, int control, int event, int data1, int data2) override;
  void panelEvent(int panel, int event) override;
  void menuPick(int menuBar, int item) override;
  void userValue(int panel, int control, const ui::Value& value, bool commit) override;
  void headerClick(int panel, int control, int column) override;

  void post(Kind kind, int handle, int id);
  void apply(const std::vector<UpdateQueue::Key>& keys);
  void syncPanel(int panel);
  void syncMenuBar(int menuBar);
  void pump();
  void afterDispatch();
  bool eventFilter(QObject* watched, QEvent* event) override;
  QWidget* dialogParent() const;
  template <class F>
  void onGuiThread(F&& f);
  void runWhenNotDrawing(std::shared_ptr<std::function<void()>> task);
  void showTestPlot();

  UpdateQueue queue_;
  std::map<int, std::unique_ptr<PanelWindow>> windows_;
  std::vector<std::unique_ptr<PanelWindow>> discarded_;  // freed once no callback runs
  std::unique_ptr<plot::TestPlotWindow> testPlot_;
  std::unique_ptr<HelpWindow> help_;
  std::map<int, int> menuBarPanel_;  // menu bar -> panel it is attached to
  QTimer dispatchTimer_;
  std::atomic<bool> wakePending_{false};
  int dispatchDepth_ = 0;     // > 0 while a user event is being run through the model
  bool drawingOnly_ = false;  // inside processDrawEvents: run no callbacks
  bool running_ = false;
  std::atomic<bool> plotAsking_{false};  // popups go over the Test Plot window
};

// Creates the QApplication when there is none (desktop style, one font everywhere), installs
// a QtBackend as the panel model's front end and keeps both for its lifetime.
class QtFrontEnd {
 public:
  QtFrontEnd(int& argc, char** argv);
  ~QtFrontEnd();
  QtFrontEnd(const QtFrontEnd&) = delete;
  QtFrontEnd& operator=(const QtFrontEnd&) = delete;

  QtBackend& backend() { return *backend_; }

 private:
  std::unique_ptr<QApplication> app_;
  std::shared_ptr<QtBackend> backend_;
};

// Sets the look shared by every window: Fusion style, a 12 px sans-serif font.
void applyDesktopLook(QApplication& app);

}  // namespace rudu::qt
