#include "services/ServiceFrame.h"

#include "platform/UserInterface.h"
#include "platform/Utility.h"

namespace {
// Repainting on every 1 ms wait would cost more than the wait itself; every 40th keeps the
// window live at about 25 frames a second.
const int REPAINT_EVERY = 40;
}  // namespace

void ServiceWaitStep(void) {
  // Per thread: the relay service also waits on a thread-pool thread.
  thread_local int steps = 0;
  if (++steps >= REPAINT_EVERY) {
    steps = 0;
    ProcessDrawEvents();
  }
  Delay(0.001);
}

void ServicePause(int milliseconds) {
  for (int i = 0; i < milliseconds; i++) ServiceWaitStep();
}

void ServiceBeginExchange(void) {
  CommsTimer = 0;
  PLMAckCommand = 0;
}

int ServiceConfirmExchange(int sendResult, int expectedCode, int limit) {
  if (sendResult != 0) return sendResult;
  const int confirmed =
      ServiceWaitUntil(limit, [expectedCode] { return PLMAckCommand == expectedCode; });
  CommsTimer = 0;
  if (!confirmed) return SERVICE_NO_REPLY;
  PLMAckCommand = 0;
  ServicePause(5);
  return 0;
}
