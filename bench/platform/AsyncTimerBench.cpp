// The asynchronous timer's period and drift: each iteration lets a timer tick N times and
// records the time of every tick against its ideal deadline (start + k * interval).
#include "platform/AsyncTimer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Record {
  std::mutex mutex;
  std::condition_variable done;
  std::vector<Clock::time_point> ticks;
  std::size_t wanted = 0;
};

int CVICALLBACK OnTick(int, int, int event, void* data, int, int) {
  if (event != EVENT_TIMER_TICK) return 0;
  auto now = Clock::now();
  auto* r = static_cast<Record*>(data);
  std::lock_guard lock(r->mutex);
  if (r->ticks.size() < r->wanted) {
    r->ticks.push_back(now);
    if (r->ticks.size() == r->wanted) r->done.notify_all();
  }
  return 0;
}

void BM_AsyncTimer(benchmark::State& state) {
  const double interval = static_cast<double>(state.range(0)) / 1e6;  // range(0): microseconds
  const std::size_t ticks = static_cast<std::size_t>(state.range(1));
  double sumPeriod = 0, worstLate = 0, sumDrift = 0, sumLate = 0;
  long long missed = 0;
  int runs = 0;
  for (auto _ : state) {
    Record r;
    r.wanted = ticks;
    r.ticks.reserve(ticks);
    auto start = Clock::now();
    int id = NewAsyncTimer(interval, -1, 1, OnTick, &r);
    {
      std::unique_lock lock(r.mutex);
      r.done.wait(lock, [&] { return r.ticks.size() >= r.wanted; });
    }
    DiscardAsyncTimer(id);
    // Each tick against the grid start + k * interval: k is the deadline it answers, late the
    // time past that deadline (start is taken just before the timer is made, so the time to
    // start its thread counts as lateness). Drift is how much later the last tick is than the
    // first; dropped ticks are grid steps without a tick.
    const auto& t = r.ticks;
    auto at = [&](std::size_t i) { return std::chrono::duration<double>(t[i] - start).count(); };
    auto step = [&](std::size_t i) { return std::floor(at(i) / interval); };
    auto late = [&](std::size_t i) { return at(i) - step(i) * interval; };
    double steps = step(t.size() - 1) - step(0);
    sumPeriod += (at(t.size() - 1) - at(0)) / static_cast<double>(t.size() - 1);
    sumDrift += late(t.size() - 1) - late(0);
    missed += static_cast<long long>(steps) - static_cast<long long>(t.size() - 1);
    for (std::size_t i = 0; i < t.size(); ++i) {
      worstLate = std::max(worstLate, late(i));
      sumLate += late(i);
    }
    ++runs;
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.counters["period_us"] = sumPeriod / runs * 1e6;  // mean time between ticks
  state.counters["ticks_per_s"] = runs / sumPeriod;
  state.counters["drift_us"] = sumDrift / runs * 1e6;
  state.counters["late_mean_us"] =
      sumLate / (static_cast<double>(runs) * static_cast<double>(ticks)) * 1e6;
  state.counters["late_max_us"] = worstLate * 1e6;
  state.counters["dropped_ticks"] = static_cast<double>(missed) / runs;
}

// 5 ms (the receive handler's rate) for 1 s and 4 s, and 1 ms for 1 s.
BENCHMARK(BM_AsyncTimer)
    ->Args({5000, 200})
    ->Args({5000, 800})
    ->Args({1000, 1000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
