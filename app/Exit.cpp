#include "app/Exit.h"

#include "app/ConfigFile.h"
#include "app/Globals.h"
#include "platform/AsyncTimer.h"
#include "platform/ThreadPool.h"
#include "platform/UserInterface.h"
#include "platform/Utility.h"
#include "services/CommsLibrary.h"

int ExitQuorvel(void) {
  if (Cell.Status == STATUS_STOPPED &&
      ConfirmPopup("Exit Strandline RUDU",
                   "You have an unsaved test in memory.\n"
                   "Exiting will mean losing the data.\n"
                   "Do you wish to continue to exit Strandline?") != 1)
    return 0;

  // Later steps add here: asking the unit for its temperature-compensation reading status
  // (VXGUI_COMMSLIB_INTERFACE_GetTempCompensationStatus) and resuming suspended readings.

  Quitting = 1;
  if (LimitThreadPoolHandle > 0) {
    const int pending = LimitMonitorID;
    if (pending > 0)
      CmtWaitForThreadPoolFunctionCompletion(LimitThreadPoolHandle, pending,
                                             OPT_TP_PROCESS_EVENTS_WHILE_WAITING);
    CmtDiscardThreadPool(LimitThreadPoolHandle);
    LimitThreadPoolHandle = 0;
  }

  SuspendTimerCallbacks();
  DisplayPanel(waitpanel);
  HidePanel(mainpanel);

  if (Cell.Status >= STATUS_READY && Cell.Status <= STATUS_SETUP) Cell.Status = STATUS_IDLE;

  if (Cell.Status >= 0) {
    if (QuorvelOpMode >= OPMODE_CONNECTED) {
      VXGUI_COMMSLIB_INTERFACE_DisconnectFromCommsLibrary();
      Delay(0.5);
    }
    VXGUI_COMMSLIB_INTERFACE_ShutDownCommsLibrary();
    WriteConfigInfoToFile(ConfigFile, Cell, UserPrefs);
  }

  SuspendAsyncTimerCallbacks();
  DiscardAsyncTimer(-1);
  QuitUserInterface(0);
  return 0;
}

void ExitQuorvelCB(int, int, void *, int) { ExitQuorvel(); }
