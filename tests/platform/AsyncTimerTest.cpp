// Asynchronous timers: rate, count, enable, suspend and discard.
#include "platform/AsyncTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

std::atomic<int> ticks{0};
std::atomic<int> lastId{0};

int CVICALLBACK Count(int, int timerId, int event, void*, int, int)
{
    if (event == EVENT_TIMER_TICK) {
        ++ticks;
        lastId = timerId;
    }
    return 0;
}

int CVICALLBACK DiscardItself(int, int timerId, int, void*, int, int)
{
    ++ticks;
    DiscardAsyncTimer(timerId);
    return 0;
}

TEST(AsyncTimer, FiveMillisecondTimerKeepsItsRate)
{
    ticks = 0;
    int id = NewAsyncTimer(0.005, -1, 1, Count, nullptr);
    ASSERT_GT(id, 0);
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(DiscardAsyncTimer(id), 0);
    int n = ticks.load();
    // 400 expected. Never more (the grid does not drift early); fewer only when the machine is
    // so loaded that ticks wake more than an interval late and are dropped (sanitizer builds
    // running the suite in parallel), hence the generous lower bound.
    EXPECT_GE(n, 250);
    EXPECT_LE(n, 402);
    EXPECT_EQ(lastId.load(), id);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ticks.load(), n);   // no tick after the discard returned
}

TEST(AsyncTimer, CountEnableAndSuspend)
{
    ticks = 0;
    int counted = NewAsyncTimer(0.002, 3, 1, Count, nullptr);
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(ticks.load(), 3);
    DiscardAsyncTimer(counted);

    ticks = 0;
    int idle = NewAsyncTimer(0.002, -1, 0, Count, nullptr);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(ticks.load(), 0);   // created disabled
    SetAsyncTimerEnabled(idle, 1);
    std::this_thread::sleep_for(30ms);
    EXPECT_GT(ticks.load(), 0);
    SuspendAsyncTimerCallbacks();
    std::this_thread::sleep_for(10ms);
    int atSuspend = ticks.load();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(ticks.load(), atSuspend);
    ResumeAsyncTimerCallbacks();
    std::this_thread::sleep_for(30ms);
    EXPECT_GT(ticks.load(), atSuspend);
    EXPECT_EQ(DiscardAsyncTimer(-1), 0);
    EXPECT_EQ(DiscardAsyncTimer(idle), -1);
}

TEST(AsyncTimer, BadArgumentsAndDiscardFromItsOwnCallback)
{
    EXPECT_LT(NewAsyncTimer(0, -1, 1, Count, nullptr), 0);
    EXPECT_LT(NewAsyncTimer(0.01, -1, 1, nullptr, nullptr), 0);
    ticks = 0;
    int id = NewAsyncTimer(0.002, -1, 1, DiscardItself, nullptr);
    ASSERT_GT(id, 0);
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(ticks.load(), 1);
    EXPECT_EQ(DiscardAsyncTimer(id), -1);   // already gone
}

// Two timers of one interval hand over through a one-slot buffer, as the receive handler and
// the data receive timer do: the producer fills the slot, the consumer empties it. Every few
// ticks the producer holds the timer thread for more than two intervals, so the schedule falls
// behind and catches up; the ticks must still alternate and nothing be overwritten.
std::atomic<int> slot{0};
std::atomic<int> produced{0};
std::atomic<int> overwritten{0};
std::atomic<int> consumed{0};

int CVICALLBACK Produce(int, int, int, void*, int, int)
{
    if (slot.exchange(1) != 0)
        ++overwritten;
    if (++produced % 7 == 0)
        std::this_thread::sleep_for(12ms);
    return 0;
}

int CVICALLBACK Consume(int, int, int, void*, int, int)
{
    if (slot.exchange(0) != 0)
        ++consumed;
    return 0;
}

TEST(AsyncTimer, TimersOfOneIntervalAlternateWhenLate)
{
    slot = produced = overwritten = consumed = 0;
    int producer = NewAsyncTimer(0.005, -1, 1, Produce, nullptr);
    int consumer = NewAsyncTimer(0.005, -1, 1, Consume, nullptr);
    ASSERT_GT(producer, 0);
    ASSERT_GT(consumer, 0);
    std::this_thread::sleep_for(1s);
    DiscardAsyncTimer(producer);
    DiscardAsyncTimer(consumer);
    EXPECT_GT(produced.load(), 50);
    EXPECT_EQ(overwritten.load(), 0);
    EXPECT_GE(consumed.load(), produced.load() - 1);
}

}  // namespace
