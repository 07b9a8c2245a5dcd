// Asynchronous timers: rate, count, enable, suspend and discard.
#include "platform/AsyncTimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

std::atomic<int> ticks{0};
std::atomic<int> lastId{0};

int CVICALLBACK Count(int, int timerId, int event, void*, int, int) {
  if (event == EVENT_TIMER_TICK) {
    ++ticks;
    lastId = timerId;
  }
  return 0;
}

// Waits (up to a generous limit) until the condition holds; true when it did.
template <typename Condition>
bool WaitFor(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

int CVICALLBACK DiscardItself(int, int timerId, int, void*, int, int) {
  ++ticks;
  DiscardAsyncTimer(timerId);
  return 0;
}

// Tick times of RecordTick, for the grid check.
constexpr int kMaxRecorded = 1000;
std::chrono::steady_clock::time_point tickTimes[kMaxRecorded];

int CVICALLBACK RecordTick(int, int timerId, int event, void*, int, int) {
  if (event != EVENT_TIMER_TICK) return 0;
  const int n = ticks.load();
  if (n < kMaxRecorded) tickTimes[n] = std::chrono::steady_clock::now();
  ticks = n + 1;
  lastId = timerId;
  return 0;
}

// The k-th tick never comes before its deadline, start + k * 5 ms: the schedule does not drift
// early and a late thread drops ticks rather than firing them in a burst. However loaded the
// machine, this holds; the rate itself is measured by the benchmarks, not here.
TEST(AsyncTimer, FiveMillisecondTimerTicksOnItsGrid) {
  ticks = 0;
  const auto before = std::chrono::steady_clock::now();
  int id = NewAsyncTimer(0.005, -1, 1, RecordTick, nullptr);
  ASSERT_GT(id, 0);
  EXPECT_TRUE(WaitFor([] { return ticks.load() >= 100; }));
  EXPECT_EQ(DiscardAsyncTimer(id), 0);
  const auto elapsed = std::chrono::steady_clock::now() - before;
  const int n = ticks.load();
  EXPECT_LE(n, elapsed / 5ms + 1);
  for (int k = 1; k <= std::min(n, kMaxRecorded); k++)
    ASSERT_GE(tickTimes[k - 1] - before, k * 5ms) << "tick " << k;
  EXPECT_EQ(lastId.load(), id);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(ticks.load(), n);  // no tick after the discard returned
}

TEST(AsyncTimer, CountEnableAndSuspend) {
  ticks = 0;
  int counted = NewAsyncTimer(0.002, 3, 1, Count, nullptr);
  EXPECT_TRUE(WaitFor([] { return ticks.load() >= 3; }));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(ticks.load(), 3);  // and no fourth
  DiscardAsyncTimer(counted);

  ticks = 0;
  int idle = NewAsyncTimer(0.002, -1, 0, Count, nullptr);
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(ticks.load(), 0);  // created disabled
  SetAsyncTimerEnabled(idle, 1);
  EXPECT_TRUE(WaitFor([] { return ticks.load() > 0; }));
  SuspendAsyncTimerCallbacks();
  std::this_thread::sleep_for(50ms);  // a callback that had already begun completes
  int atSuspend = ticks.load();
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(ticks.load(), atSuspend);
  ResumeAsyncTimerCallbacks();
  EXPECT_TRUE(WaitFor([&] { return ticks.load() > atSuspend; }));
  EXPECT_EQ(DiscardAsyncTimer(-1), 0);
  EXPECT_EQ(DiscardAsyncTimer(idle), -1);
}

TEST(AsyncTimer, BadArgumentsAndDiscardFromItsOwnCallback) {
  EXPECT_LT(NewAsyncTimer(0, -1, 1, Count, nullptr), 0);
  EXPECT_LT(NewAsyncTimer(0.01, -1, 1, nullptr, nullptr), 0);
  ticks = 0;
  int id = NewAsyncTimer(0.002, -1, 1, DiscardItself, nullptr);
  ASSERT_GT(id, 0);
  EXPECT_TRUE(WaitFor([] { return ticks.load() >= 1; }));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(ticks.load(), 1);
  EXPECT_EQ(DiscardAsyncTimer(id), -1);  // already gone
}

// Two timers of one interval hand over through a one-slot buffer, as the receive handler and
// the data receive timer do: the producer fills the slot, the consumer empties it. Every few
// ticks one of them holds the timer thread for more than an interval, so the schedule falls
// behind and catches up; the ticks must still alternate and nothing be overwritten.
std::atomic<int> slot{0};
std::atomic<int> produced{0};
std::atomic<int> overwritten{0};
std::atomic<int> consumed{0};

int CVICALLBACK Produce(int, int, int, void*, int, int) {
  if (slot.exchange(1) != 0) ++overwritten;
  if (++produced % 7 == 0) std::this_thread::sleep_for(12ms);
  return 0;
}

std::atomic<int> consumerTicks{0};

int CVICALLBACK Consume(int, int, int, void*, int, int) {
  if (slot.exchange(0) != 0) ++consumed;
  if (++consumerTicks % 5 == 0) std::this_thread::sleep_for(7ms);
  return 0;
}

TEST(AsyncTimer, TimersOfOneIntervalAlternateWhenLate) {
  slot = produced = overwritten = consumed = consumerTicks = 0;
  // The consumer first: alone it ticks on an empty slot, while a producer alone would fill it
  // twice before a slow start-up created the consumer. Their grids lie half an interval apart,
  // as those of timers created at different times do.
  int consumer = NewAsyncTimer(0.005, -1, 1, Consume, nullptr);
  std::this_thread::sleep_for(2500us);
  int producer = NewAsyncTimer(0.005, -1, 1, Produce, nullptr);
  ASSERT_GT(producer, 0);
  ASSERT_GT(consumer, 0);
  EXPECT_TRUE(WaitFor([] { return produced.load() > 50; }));
  DiscardAsyncTimer(producer);
  DiscardAsyncTimer(consumer);
  EXPECT_EQ(overwritten.load(), 0);
  EXPECT_GE(consumed.load(), produced.load() - 1);
}

}  // namespace
