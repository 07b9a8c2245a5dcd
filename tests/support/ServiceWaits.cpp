/*
 * Runs a polling thread that samples the CommsTimer counter until highest() or the destructor
 * stops and joins it, and that can move the counter forward once.
 */
#include "tests/support/ServiceWaits.h"

#include <chrono>
#include <utility>

#include "records/Globals.h"

namespace rudu::test {

ServiceWaitWatcher::ServiceWaitWatcher(std::function<bool()> when, int jumpTo)
    : when_(std::move(when)), jumpTo_(jumpTo) {
  thread_ = std::thread([this] {
    while (!stop_) {
      const int count = CommsTimer;
      if (count > highest_) highest_ = count;
      if (when_ && !jumped_ && when_()) {
        CommsTimer = jumpTo_;
        jumped_ = true;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
}

ServiceWaitWatcher::~ServiceWaitWatcher() {
  highest();
}

int ServiceWaitWatcher::highest() {
  stop_ = true;
  // joinable() is false after the first join, so the destructor may follow an explicit highest()
  // call.
  if (thread_.joinable()) thread_.join();
  return highest_;
}

std::function<bool()> AfterWaits(int waits) {
  return [waits] { return CommsTimer >= waits; };
}

}  // namespace rudu::test
