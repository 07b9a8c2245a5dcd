// Thread pools and critical sections.
#include "platform/CriticalSection.h"
#include "platform/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Counts the calls of Square on the pool's threads. It must be zeroed before the pool starts,
// since the test checks an exact total.
std::atomic<int> ran{0};

// data is read after the sleep, so the int it points to must outlive the call; inputs does,
// because the pool is discarded before the array goes.
int CVICALLBACK Square(void* data) {
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ++ran;
  int v = *static_cast<int*>(data);
  return v * v;
}

TEST(ThreadPool, FunctionsRunAndReturnTheirValues) {
  ran = 0;
  CmtThreadPoolHandle pool = 0;
  ASSERT_EQ(CmtNewThreadPool(3, &pool), 0);
  int inputs[8];
  CmtThreadFunctionID ids[8];
  for (int i = 0; i < 8; i++) {
    inputs[i] = i;
    ASSERT_EQ(CmtScheduleThreadPoolFunction(pool, Square, &inputs[i], &ids[i]), 0);
  }
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(
        CmtWaitForThreadPoolFunctionCompletion(pool, ids[i], OPT_TP_PROCESS_EVENTS_WHILE_WAITING),
        0);
    // No square is -1, so a result that was never written fails the check.
    int result = -1;
    EXPECT_EQ(CmtGetThreadPoolFunctionReturnValue(pool, ids[i], &result), 0);
    EXPECT_EQ(result, i * i);
    EXPECT_EQ(CmtReleaseThreadPoolFunctionID(pool, ids[i]), 0);
  }
  // Releasing ids[0] in the loop ended its life.
  EXPECT_EQ(CmtWaitForThreadPoolFunctionCompletion(pool, ids[0], 0), CMT_BAD_FUNCTION_ID);

  // Discarding lets queued functions finish.
  for (int i = 0; i < 6; i++) CmtScheduleThreadPoolFunction(pool, Square, &inputs[i], nullptr);
  EXPECT_EQ(CmtDiscardThreadPool(pool), 0);
  // 8 awaited and 6 discarded calls.
  EXPECT_EQ(ran.load(), 14);
  EXPECT_EQ(CmtScheduleThreadPoolFunction(pool, Square, &inputs[0], nullptr), CMT_BAD_POOL);
  EXPECT_EQ(CmtNewThreadPool(0, &pool), CMT_BAD_ARGUMENT);
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
  static CRITICAL_SECTION lock;
  InitializeCriticalSection(&lock);
  int counter = 0;
  // Each thread enters twice and must leave twice; a lock that was not recursive would hang at the
  // second enter.
  auto work = [&] {
    for (int i = 0; i < 10000; i++) {
      EnterCriticalSection(&lock);
      EnterCriticalSection(&lock);
      ++counter;
      LeaveCriticalSection(&lock);
      LeaveCriticalSection(&lock);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 20000);
  DeleteCriticalSection(&lock);
}

}  // namespace
