// Asynchronous timers: one timer thread, apart from the user-interface thread, runs the callbacks
// of all of them, one at a time, on absolute deadlines (start + k * interval), so the rate does
// not drift; a tick that is late by more than an interval is dropped rather than fired in a burst.
// Timers of the same interval take turns in a fixed order, even when the thread wakes late.
#pragma once

#include "platform/UiConstants.h"

// Called with EVENT_TIMER_TICK on the timer's thread (and with no other event).
using AsyncTimerCallbackPtr = int (*)(int reserved, int timerId, int event, void* callbackData,
                                      int eventData1, int eventData2);

// interval in seconds (> 0); count: ticks before it stops, -1 without end; initialState 1 to
// start enabled. Returns the timer id (> 0), or a negative code (-1 bad argument, -2 no thread).
int NewAsyncTimer(double interval, int count, int initialState, AsyncTimerCallbackPtr callback,
                  void* callbackData);
// Stops the timer and waits for a running callback of it to return (unless called from a timer
// callback).
// -1 discards every timer. Returns 0, or -1 for an unknown id.
int DiscardAsyncTimer(int timerId);
// Enables (1) or disables (0) a timer; a re-enabled timer starts a fresh schedule.
int SetAsyncTimerEnabled(int timerId, int enabled);
// While suspended no timer calls its callback; the schedule keeps running.
int SuspendAsyncTimerCallbacks(void);
int ResumeAsyncTimerCallbacks(void);
