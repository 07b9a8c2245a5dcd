// Writing fields of Cell that the data receive timer reads on its own thread.
#pragma once

#include "app/Globals.h"
#include "platform/CriticalSection.h"

// Runs f() under Varnox_GUI_COMMS_Datalock, as the data receive timer holds it for its stores.
template <typename F>
void WithCommsDatalock(F f) {
  EnterCriticalSection(&Varnox_GUI_COMMS_Datalock);
  f();
  LeaveCriticalSection(&Varnox_GUI_COMMS_Datalock);
}
