// The data receive timer (the display timer is in DisplayTimer.h).
//
// QuorvelDataReceiveTimer is the single consumer of the unit's replies: every 5 ms, on its
// asynchronous-timer thread, it takes the one reply the receive handler decoded since the last
// tick, stores configuration replies into Cell (setup mode), turns streamed readings into the
// current, peak and valley values and rows of Test (streaming), decodes the replies every mode
// needs, and publishes the reply code in PLMAckCommand for the service waiting on it. It holds
// Varnox_GUI_COMMS_Datalock for the whole of that work, so a reply's effects appear together.
#pragma once

// Timer callback of the data receive timer; its arguments are not looked at. Returns 0.
int QuorvelDataReceiveTimer(int reserved, int timerId, int event, void* callbackData,
                            int eventData1, int eventData2);

// SetTimerSampleRate and CalculateAverageCounts, which the services call too.
#include "records/Readings.h"
