#include "app/Exit.h"

#include <string>

#include "Strandline.h"
#include "app/ConfigFile.h"
#include "measure/TestArchive.h"
#include "measure/TestControl.h"
#include "platform/AsyncTimer.h"
#include "platform/ThreadPool.h"
#include "platform/UserInterface.h"
#include "platform/Utility.h"
#include "records/Globals.h"
#include "services/CommsLibrary.h"
#include "services/ReadConfiguration.h"
#include "services/WriteConfiguration.h"

int ExitQuorvel(void) {
  // A stopped test, or one kept after the unit was lost, is not thrown away unasked.
  // One the archive kept stays there: only its file is missing.
  if (Cell.Status == STATUS_STOPPED || UnsavedTestInMemory()) {
    const std::string question =
        KeptIdOfProgramTest().empty()
            ? std::string(
                  "You have an unsaved test in memory.\n"
                  "Exiting will mean losing the data.\n"
                  "Do you wish to continue to exit Strandline?")
            : UnsavedTestQuestion("Do you wish to continue to exit Strandline?");
    if (ConfirmPopup("Exit Strandline RUDU", question.c_str()) != 1) return 0;
  }
  // A test still recording is kept; one the archive cannot keep is lost only when the user says.
  if (ArchiveTestEndedBeforeClearing("Exit Strandline RUDU") != 0) return 0;

  // A unit left with its temperature-compensation readings suspended would stay so after we
  // are gone: resume them. Off line there is no unit to ask.
  if (Cell.Status >= 0) {
    if (VXGUI_COMMSLIB_INTERFACE_GetTempCompensationStatus(Cell.Address) < 0)
      SetCtrlVal(mainpanel, MAINPANEL_MESSAGE,
                 "Could not get the Morvane's temperature compensation status.");
    else if (TempCompStatus == 1 &&
             VXGUI_COMMSLIB_INTERFACE_ResumeTempCompReadings(Cell.Address) < 0)
      SetCtrlVal(mainpanel, MAINPANEL_MESSAGE,
                 "Unable to resume temperature compensation readings.  Call tech support.");
  }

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

void ExitQuorvelCB(int, int, void*, int) {
  ExitQuorvel();
}
