// The main panel's display timer.
//
// UpdateGUI runs on the user-interface thread from the main panel's display timer: it shows
// the values, carries out the automatic start and stop the data receive timer decided, and
// counts display ticks without a reading to detect a lost connection.
#pragma once

// The main panel's display timer: calls UpdateGUI on EVENT_TIMER_TICK, ignores other events.
int GuiUpdateTimerCallback(int panel, int control, int event, void* callbackData, int eventData1,
                           int eventData2);

// One display tick: lost-connection count, automatic start/stop, store-full stop, the values.
void UpdateGUI(void);
