/*
 * Shows which device each COM port maps to and moves the program's link to the port picked.
 * Picking in the ring changes nothing by itself: ChangeComportCallback reads it, tears the old
 * link down, and only then opens and connects the new one. Comport is the state both sides share.
 */
#include "app/EditCommsCallbacks.h"

#include <cstdio>
#include <string>

#include "Strandline.h"
#include "app/Connect.h"
#include "app/Main.h"
#include "measure/TestControl.h"
#include "measure/Timers.h"
#include "platform/AsyncTimer.h"
#include "platform/Rs232.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "services/CommsLibrary.h"
#include "setup/Help.h"

void LoadEditCommsPanel(void) {
  int count = 0;
  GetNumListItems(editcomms, COMMSPANEL_COMPORT, &count);
  for (int i = 0; i < count; i++) {
    int port = 0;
    if (GetValueFromIndex(editcomms, COMMSPANEL_COMPORT, i, &port) < 0) continue;
    char label[MAX_PATHNAME_LEN + 16];
    std::snprintf(label, sizeof label, "COM%d  %s", port, ComPortDevicePath(port).c_str());
    // The item's value stays the port number, so the lookup by Comport below still finds it under
    // its new label.
    ReplaceListItem(editcomms, COMMSPANEL_COMPORT, i, label, port);
  }
  int index = 0;
  if (GetIndexFromValue(editcomms, COMMSPANEL_COMPORT, &index, Comport) >= 0)
    SetCtrlIndex(editcomms, COMMSPANEL_COMPORT, index);
}

int CVICALLBACK ChangeComportCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;

  int port = Comport;
  GetCtrlVal(panel, COMMSPANEL_COMPORT, &port);
  // Connecting on the new port clears the test data.
  if (!MayDiscardUnsavedTest("Communications")) return 0;

  // The -1 discards every async timer, the receive timer included, so the handle in DataTimer is
  // dead and is cleared.
  VXGUI_COMMSLIB_INTERFACE_ShutDownCommsLibrary();
  DiscardAsyncTimer(-1);
  DataTimer = 0;

  LoadConfiguration();

  if (VXGUI_COMMSLIB_INTERFACE_StartCommsLibrary(port) != 0) {
    MessagePopup(
        "Communications",
        "Could not initialize communications.  Please check comport and try to reconnect.");
    return -1;
  }
  // Assigned only once the port is open, so a failed start keeps the previous number.
  Comport = port;
  // Ticks every 5 ms with no end count (-1) and starts enabled (1).
  DataTimer = NewAsyncTimer(0.005, -1, 1, QuorvelDataReceiveTimer, nullptr);

  ConnectToUnitOrGoOffline();
  ShowConnectedUnit();
  SetCtrlVal(mainpanel, MAINPANEL_MESSAGE, "Comport has been set.");
  SetCtrlVal(panel, COMMSPANEL_MESSAGE, "Comport has been set.");
  return 0;
}

int CVICALLBACK CommsOKCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event == EVENT_COMMIT) HidePanel(panel);
  return 0;
}

int CVICALLBACK ComportCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  return 0;
}
