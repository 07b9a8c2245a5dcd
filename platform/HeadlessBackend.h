// Internal: the headless front end. Popups are answered from queues and logged, every visible
// change of a text is logged to stderr, the loop runs on the calling thread and plays a script.
#pragma once

#include "platform/Headless.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace rudu::headless {

class Script;

class HeadlessBackend final : public ui::Backend {
 public:
  HeadlessBackend();
  ~HeadlessBackend() override;

  void panelLoaded(int panel) override;
  void panelDiscarded(int panel) override;
  void panelChanged(int panel, int attribute) override;
  void controlChanged(int panel, int control, int attribute) override;
  void menuBarLoaded(int menuBar) override;
  void menuBarDiscarded(int menuBar) override;
  void menuBarChanged(int menuBar, int item, int attribute) override;

  int messagePopup(const std::string& title, const std::string& message) override;
  int confirmPopup(const std::string& title, const std::string& message) override;
  int choicePopup(const std::string& title, const std::string& message,
                  const std::vector<std::string>& labels, int defaultIndex,
                  int cancelIndex) override;
  int textPopup(const std::string& title, const std::string& message, int maxLength,
                std::string& text) override;
  int fileSelectPopup(const ui::FileRequest& request, std::string& path) override;
  int printPanel(int panel, const std::string& fileName, int scaling, int area, int interactive,
                 std::string& why) override;

  int runLoop() override;
  void wake() override;
  void processDrawEvents() override {}

  // Runs the loop for a while, without the script and regardless of a quit request.
  void pump(std::chrono::milliseconds duration);

  void queueAnswer(const std::string& answer);  // "yes", "no", "ok"
  void queueChoice(const std::string& label);   // a choice popup's button, or "cancel"
  void queueText(const std::string& text);      // a text popup's answer
  void queueFile(const std::string& path);
  std::vector<Popup> popupLog();
  void clearPopupLog();
  void clearQueues();

  void setScript(std::unique_ptr<Script> script);
  Script* script() { return script_.get(); }

 private:
  void log(const Popup& popup);
  void waitUntil(ui::Clock::time_point deadline);

  std::mutex mutex_;
  std::condition_variable wakeup_;
  bool woken_ = false;
  std::deque<std::string> answers_;
  std::deque<std::string> files_;
  std::vector<Popup> popups_;
  bool trace_ = false;
  std::unique_ptr<Script> script_;
};

// The headless backend in use (created on first use).
std::shared_ptr<HeadlessBackend> headless();

}  // namespace rudu::headless
