// Watching a service's wait counter (CommsTimer) from a test thread: the highest count it
// reached, and a fast-forward so that a test of a long limit (8200 waits, 492000 waits) does not
// spend the seconds or minutes the real wait takes.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace rudu::test {

class ServiceWaitWatcher {
 public:
  // Polls CommsTimer every 100 microseconds and records the highest count. Once `when` is true
  // (checked only when given), moves CommsTimer to jumpTo, a single time.
  explicit ServiceWaitWatcher(std::function<bool()> when = nullptr, int jumpTo = 0);
  ~ServiceWaitWatcher();
  ServiceWaitWatcher(const ServiceWaitWatcher&) = delete;
  ServiceWaitWatcher& operator=(const ServiceWaitWatcher&) = delete;

  // Stops watching; the highest count seen.
  int highest();
  // Whether the jump was made.
  bool jumped() const { return jumped_; }

 private:
  std::function<bool()> when_;
  int jumpTo_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> jumped_{false};
  std::atomic<int> highest_{0};
  std::thread thread_;
};

// Whether a wait whose highest watched count is `highest` ended at `limit`: the count never went
// past the limit and came within 30 waits of it (a busy machine may keep the watcher from
// seeing the last counts, each of which lasts about a millisecond). Limits that differ by more
// than that (125, 4100, 8200) are told apart.
inline bool EndedAtLimit(int highest, int limit) {
  return highest <= limit && highest >= limit - 30;
}

// A trigger for ServiceWaitWatcher: true once CommsTimer has reached `waits`.
std::function<bool()> AfterWaits(int waits);

}  // namespace rudu::test
