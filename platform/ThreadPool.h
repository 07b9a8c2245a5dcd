// Thread pools: functions scheduled on a fixed set of worker threads.
#pragma once

// Callback functions are marked CVICALLBACK; it expands to nothing here.
#ifndef CVICALLBACK
#define CVICALLBACK
#endif

using CmtThreadPoolHandle = int;
using CmtThreadFunctionID = int;
using ThreadFunctionPtr = int (*)(void* functionData);

enum { OPT_TP_PROCESS_EVENTS_WHILE_WAITING = 1 };

// Error codes of the thread-pool calls.
enum {
  CMT_BAD_ARGUMENT = -1,
  CMT_BAD_POOL = -2,
  CMT_BAD_FUNCTION_ID = -3,
  CMT_NO_THREAD = -4,
};

// Creates a pool of numThreads workers (1..64). Returns 0 and the handle, or a negative code.
int CmtNewThreadPool(int numThreads, CmtThreadPoolHandle* pool);
// Queues function(data) on the pool; functionId (may be null) identifies the call until released.
int CmtScheduleThreadPoolFunction(CmtThreadPoolHandle pool, ThreadFunctionPtr function, void* data,
                                  CmtThreadFunctionID* functionId);
// Blocks until the function has returned. Options are accepted and ignored: waiting never runs
// user-interface callbacks.
int CmtWaitForThreadPoolFunctionCompletion(CmtThreadPoolHandle pool, CmtThreadFunctionID functionId,
                                           int options);
// The function's return value once it has completed (else CMT_BAD_FUNCTION_ID).
int CmtGetThreadPoolFunctionReturnValue(CmtThreadPoolHandle pool, CmtThreadFunctionID functionId,
                                        int* returnValue);
// Forgets a completed call's id (calls whose id is never released are kept until discard).
int CmtReleaseThreadPoolFunctionID(CmtThreadPoolHandle pool, CmtThreadFunctionID functionId);
// Lets queued and running functions finish, then stops the workers and frees the pool.
int CmtDiscardThreadPool(CmtThreadPoolHandle pool);
