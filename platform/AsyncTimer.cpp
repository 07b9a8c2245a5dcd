// Asynchronous timers, one std::thread each, ticking on absolute deadlines.
#include "platform/AsyncTimer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
    int id = 0;
    double interval = 0;
    int count = -1;
    AsyncTimerCallbackPtr callback = nullptr;
    void* data = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    bool enabled = false;
    bool stop = false;
    bool restart = false;
    std::thread thread;
};

std::atomic<bool> suspended{false};

void run(const std::shared_ptr<Timer>& t)
{
    std::unique_lock lock(t->mutex);
    int ticks = 0;
    while (!t->stop) {
        if (!t->enabled) {
            t->changed.wait(lock, [&] { return t->stop || t->enabled; });
            continue;
        }
        t->restart = false;
        const auto start = Clock::now();
        const double interval = t->interval;
        auto deadlineOf = [&](long long k) {
            return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval * k));
        };
        long long k = 1;
        while (true) {
            if (t->changed.wait_until(lock, deadlineOf(k), [&] { return t->stop || !t->enabled || t->restart; }))
                break;
            // Next deadline on the grid; ticks missed meanwhile are dropped, not fired in a burst.
            auto now = Clock::now();
            long long behind = static_cast<long long>(std::chrono::duration<double>(now - start).count() / interval);
            k = std::max(k + 1, behind + 1);
            if (!suspended.load(std::memory_order_relaxed)) {
                lock.unlock();
                t->callback(0, t->id, EVENT_TIMER_TICK, t->data, 0, 0);
                lock.lock();
            }
            if (t->count > 0 && ++ticks >= t->count) {
                t->enabled = false;
                break;
            }
        }
    }
}

class Registry {
public:
    ~Registry() { discard(-1); }

    int add(std::shared_ptr<Timer> t)
    {
        std::lock_guard lock(mutex_);
        t->id = nextId_++;
        timers_[t->id] = t;
        return t->id;
    }

    std::shared_ptr<Timer> find(int id)
    {
        std::lock_guard lock(mutex_);
        auto it = timers_.find(id);
        return it == timers_.end() ? nullptr : it->second;
    }

    int discard(int id)
    {
        std::vector<std::shared_ptr<Timer>> gone;
        {
            std::lock_guard lock(mutex_);
            if (id == -1) {
                for (auto& [key, t] : timers_)
                    gone.push_back(t);
                timers_.clear();
            } else {
                auto it = timers_.find(id);
                if (it == timers_.end())
                    return -1;
                gone.push_back(it->second);
                timers_.erase(it);
            }
        }
        for (auto& t : gone) {
            {
                std::lock_guard lock(t->mutex);
                t->stop = true;
            }
            t->changed.notify_all();
            if (t->thread.get_id() == std::this_thread::get_id())
                t->thread.detach();   // discarded from its own callback: the thread ends by itself
            else if (t->thread.joinable())
                t->thread.join();
        }
        return 0;
    }

private:
    std::mutex mutex_;
    std::map<int, std::shared_ptr<Timer>> timers_;
    int nextId_ = 1;
};

Registry& registry()
{
    static Registry r;
    return r;
}

}  // namespace

int NewAsyncTimer(double interval, int count, int initialState, AsyncTimerCallbackPtr callback, void* callbackData)
{
    if (!(interval > 0) || !callback || count == 0 || count < -1)
        return -1;
    auto t = std::make_shared<Timer>();
    t->interval = interval;
    t->count = count;
    t->callback = callback;
    t->data = callbackData;
    t->enabled = initialState != 0;
    int id = registry().add(t);
    try {
        std::lock_guard lock(t->mutex);   // the thread starts once its handle is stored
        t->thread = std::thread([t] { run(t); });
    } catch (const std::system_error&) {
        registry().discard(id);
        return -2;
    }
    return id;
}

int DiscardAsyncTimer(int timerId) { return registry().discard(timerId); }

int SetAsyncTimerEnabled(int timerId, int enabled)
{
    auto t = registry().find(timerId);
    if (!t)
        return -1;
    {
        std::lock_guard lock(t->mutex);
        t->enabled = enabled != 0;
        t->restart = true;
    }
    t->changed.notify_all();
    return 0;
}

int SuspendAsyncTimerCallbacks(void)
{
    suspended = true;
    return 0;
}

int ResumeAsyncTimerCallbacks(void)
{
    suspended = false;
    return 0;
}
