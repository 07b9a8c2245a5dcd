// Asynchronous timers: one scheduler thread runs every timer's callback, ticking on absolute
// deadlines.
//
// One thread, not one per timer: the receive handler and the data receive timer hand packets
// over through a one-slot buffer, which is only safe when their ticks alternate. On a shared
// thread, two timers of the same interval fire in a fixed order every period; on threads of
// their own, scheduling jitter lets one of them tick twice between two ticks of the other, and a
// packet is lost.
#include "platform/AsyncTimer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
  double interval = 0;
  int count = -1;  // ticks of one run before it disables itself; -1 without end
  int left = -1;   // ticks left of the current run
  AsyncTimerCallbackPtr callback = nullptr;
  void* data = nullptr;
  bool enabled = false;
  Clock::time_point start;  // the schedule's origin
  long long next = 1;       // index of the next deadline: start + next * interval

  Clock::time_point deadline() const {
    return start + std::chrono::duration_cast<Clock::duration>(
                       std::chrono::duration<double>(interval * static_cast<double>(next)));
  }
  // After a tick: the next grid point still ahead; ticks missed meanwhile are dropped, not
  // fired in a burst.
  void advance(Clock::time_point now) {
    auto behind =
        static_cast<long long>(std::chrono::duration<double>(now - start).count() / interval);
    next = std::max(next + 1, behind + 1);
  }
};

std::atomic<bool> suspended{false};

class Scheduler {
 public:
  ~Scheduler() {
    {
      std::lock_guard lock(mutex_);
      timers_.clear();
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
      if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
      else
        thread_.join();
    }
  }

  int add(const Timer& timer) {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { run(); });
      } catch (const std::system_error&) {
        return -2;
      }
    }
    int id = nextId_++;
    timers_[id] = timer;
    timers_[id].start = Clock::now();
    changed_.notify_all();
    return id;
  }

  int setEnabled(int id, bool enabled) {
    std::lock_guard lock(mutex_);
    auto it = timers_.find(id);
    if (it == timers_.end()) return -1;
    it->second.enabled = enabled;
    it->second.start = Clock::now();
    it->second.next = 1;
    it->second.left = it->second.count;
    changed_.notify_all();
    return 0;
  }

  int discard(int id) {
    std::unique_lock lock(mutex_);
    if (id == -1) {
      timers_.clear();
    } else if (timers_.erase(id) == 0) {
      return -1;
    }
    changed_.notify_all();
    // Wait for a callback of a discarded timer to return, unless this is that callback.
    if (std::this_thread::get_id() != thread_.get_id())
      idle_.wait(lock, [&] { return running_ == 0 || timers_.count(running_) != 0; });
    return 0;
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    std::vector<std::pair<Clock::time_point, int>> due;
    while (!stop_) {
      Clock::time_point earliest = Clock::time_point::max();
      for (auto& [id, t] : timers_)
        if (t.enabled) earliest = std::min(earliest, t.deadline());
      if (earliest == Clock::time_point::max()) {
        changed_.wait(lock);
        continue;
      }
      if (Clock::now() < earliest) {
        changed_.wait_until(lock, earliest);
        continue;  // woken by a change or the deadline: look again
      }

      // Every timer due by now ticks once, in deadline order (the older first on a tie), and
      // moves on to its first deadline after this same instant that is also later than the
      // deadlines of the other timers of its interval. So timers of one interval take turns
      // however late the thread wakes: none ticks twice while another waits for its turn (a
      // late tick is dropped instead).
      const Clock::time_point now = Clock::now();
      due.clear();
      for (auto& [id, t] : timers_)
        if (t.enabled && t.deadline() <= now) due.emplace_back(t.deadline(), id);
      std::sort(due.begin(), due.end());
      for (const auto& [deadline, id] : due) {
        auto it = timers_.find(id);
        if (it == timers_.end() || !it->second.enabled || it->second.deadline() != deadline)
          continue;  // discarded, disabled or restarted by an earlier callback
        Timer& t = it->second;
        t.advance(now);
        for (const auto& [otherId, other] : timers_)
          if (otherId != id && other.enabled && other.interval == t.interval)
            while (t.deadline() <= other.deadline()) ++t.next;
        if (t.left > 0 && --t.left == 0) t.enabled = false;
        if (suspended.load(std::memory_order_relaxed)) continue;
        AsyncTimerCallbackPtr callback = t.callback;
        void* data = t.data;
        running_ = id;
        lock.unlock();
        callback(0, id, EVENT_TIMER_TICK, data, 0, 0);
        lock.lock();
        running_ = 0;
        idle_.notify_all();
        if (stop_) return;
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;  // the timer set changed, or the scheduler stops
  std::condition_variable idle_;     // a callback returned
  std::map<int, Timer> timers_;
  int nextId_ = 1;
  int running_ = 0;  // id of the timer whose callback runs now
  bool stop_ = false;
  std::thread thread_;
};

Scheduler& scheduler() {
  static Scheduler s;
  return s;
}

}  // namespace

int NewAsyncTimer(double interval, int count, int initialState, AsyncTimerCallbackPtr callback,
                  void* callbackData) {
  if (!(interval > 0) || !callback || count == 0 || count < -1) return -1;
  Timer t;
  t.interval = interval;
  t.count = count;
  t.left = count;
  t.callback = callback;
  t.data = callbackData;
  t.enabled = initialState != 0;
  return scheduler().add(t);
}

int DiscardAsyncTimer(int timerId) {
  return scheduler().discard(timerId);
}

int SetAsyncTimerEnabled(int timerId, int enabled) {
  return scheduler().setEnabled(timerId, enabled != 0);
}

int SuspendAsyncTimerCallbacks(void) {
  suspended = true;
  return 0;
}

int ResumeAsyncTimerCallbacks(void) {
  suspended = false;
  return 0;
}
