// Thread pools on std::thread.
#include "platform/ThreadPool.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Worker threads sharing one queue of jobs. mutex_ guards the jobs, the queue and the stop flag;
// work_ wakes workers and done_ wakes waiters. A job stays in jobs_ until it is both finished and
// released, whichever comes last, and its id is unknown from then on.
class Pool {
 public:
  Pool() = default;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  // A pool never discarded still ends its workers at exit.
  ~Pool() { stop(); }

  // If the system refuses a thread part way, the workers already started are stopped and joined,
  // so a failed start leaves none behind.
  bool start(int threads) {
    try {
      for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      stop();
      return false;
    }
    return true;
  }

  // A call whose id the caller does not keep starts out released, so work() erases it as soon as
  // it ends.
  int schedule(ThreadFunctionPtr function, void* data, bool keepId) {
    std::lock_guard lock(mutex_);
    int id = nextId_++;
    jobs_[id] = Job{function, data, false, 0, !keepId};
    queue_.push_back(id);
    work_.notify_one();
    return id;
  }

  // A released id is refused at once, even while its function still runs. The entry may be erased
  // during the wait, so the predicate looks the id up again instead of using the iterator.
  int wait(int id) {
    std::unique_lock lock(mutex_);
    auto it = jobs_.find(id);
    if (it == jobs_.end() || it->second.released) return CMT_BAD_FUNCTION_ID;
    // A call released while it runs is erased when it ends: that ends the wait too.
    done_.wait(lock, [&] {
      auto job = jobs_.find(id);
      return job == jobs_.end() || job->second.done;
    });
    return 0;
  }

  int result(int id, int* value) {
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(id);
    if (it == jobs_.end() || !it->second.done || !value) return CMT_BAD_FUNCTION_ID;
    *value = it->second.result;
    return 0;
  }

  // A finished job is erased here; a queued or running one is only marked, still runs, and is
  // erased by work().
  int release(int id) {
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return CMT_BAD_FUNCTION_ID;
    if (it->second.done)
      jobs_.erase(it);
    else
      it->second.released = true;
    return 0;
  }

  // Lets the queue run dry, then ends the workers.
  void stop() {
    {
      // Set under the mutex, so a worker between its test and its sleep cannot miss the wake-up.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    for (auto& w : workers_)
      if (w.joinable()) w.join();
    workers_.clear();
  }

 private:
  struct Job {
    ThreadFunctionPtr function;
    void* data;
    bool done;
    int result;
    bool released;
  };

  void work() {
    std::unique_lock lock(mutex_);
    while (true) {
      work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // An empty queue after the wait means stopping_ is set; while jobs remain, they are run
      // first.
      if (queue_.empty()) return;
      int id = queue_.front();
      queue_.pop_front();
      // The job is copied and the mutex dropped for the call, so other workers go on and the
      // function can itself schedule on this pool.
      Job job = jobs_.at(id);
      lock.unlock();
      int rc = job.function(job.data);
      lock.lock();
      // The entry still exists, because release() leaves an unfinished job in the map.
      auto& j = jobs_.at(id);
      if (j.released) {
        jobs_.erase(id);
      } else {
        j.done = true;
        j.result = rc;
      }
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::deque<int> queue_;
  std::map<int, Job> jobs_;
  int nextId_ = 1;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

std::mutex poolsMutex;
std::map<int, std::shared_ptr<Pool>> pools;
int nextPool = 1;

// The shared_ptr keeps the pool alive for the caller even if another thread discards it meanwhile.
std::shared_ptr<Pool> findPool(int handle) {
  std::lock_guard lock(poolsMutex);
  auto it = pools.find(handle);
  return it == pools.end() ? nullptr : it->second;
}

}  // namespace

int CmtNewThreadPool(int numThreads, CmtThreadPoolHandle* pool) {
  if (!pool || numThreads < 1 || numThreads > 64) return CMT_BAD_ARGUMENT;
  auto p = std::make_shared<Pool>();
  if (!p->start(numThreads)) return CMT_NO_THREAD;
  std::lock_guard lock(poolsMutex);
  *pool = nextPool++;
  pools[*pool] = p;
  return 0;
}

int CmtScheduleThreadPoolFunction(CmtThreadPoolHandle pool, ThreadFunctionPtr function, void* data,
                                  CmtThreadFunctionID* functionId) {
  if (!function) return CMT_BAD_ARGUMENT;
  auto p = findPool(pool);
  if (!p) return CMT_BAD_POOL;
  int id = p->schedule(function, data, functionId != nullptr);
  if (functionId) *functionId = id;
  return 0;
}

int CmtWaitForThreadPoolFunctionCompletion(CmtThreadPoolHandle pool, CmtThreadFunctionID functionId,
                                           int) {
  auto p = findPool(pool);
  return p ? p->wait(functionId) : CMT_BAD_POOL;
}

int CmtGetThreadPoolFunctionReturnValue(CmtThreadPoolHandle pool, CmtThreadFunctionID functionId,
                                        int* returnValue) {
  auto p = findPool(pool);
  return p ? p->result(functionId, returnValue) : CMT_BAD_POOL;
}

int CmtReleaseThreadPoolFunctionID(CmtThreadPoolHandle pool, CmtThreadFunctionID functionId) {
  auto p = findPool(pool);
  return p ? p->release(functionId) : CMT_BAD_POOL;
}

int CmtDiscardThreadPool(CmtThreadPoolHandle pool) {
  std::shared_ptr<Pool> p;
  {
    std::lock_guard lock(poolsMutex);
    auto it = pools.find(pool);
    if (it == pools.end()) return CMT_BAD_POOL;
    p = it->second;
    // The handle becomes unknown before the workers are joined, and poolsMutex is free during the
    // join, so running functions can still use other pools.
    pools.erase(it);
  }
  p->stop();
  return 0;
}
