/*
 * Routes the main panel's events. A commit on the mode switch goes to SetModeSwitch, a right click
 * on a display, LED or the switch asks for that control's help, and closing the panel ends the
 * program. The display and LED callbacks differ only in name and share one helper, which tells
 * them apart by the control it is passed.
 */
#include "measure/MainPanelCallbacks.h"

#include "app/Exit.h"
#include "measure/MainPanelFunctions.h"
#include "setup/Help.h"

namespace {

int HelpOnly(int panel, int control, int event) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  return 0;
}

}  // namespace

int CVICALLBACK ModeSwitchCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_COMMIT) {
    int position = 0;
    // A failed read is dropped, or the initial 0 would be taken for a switch position. The result
    // is not needed here: SetModeSwitch shows its own messages and sets the switch back when it
    // refuses.
    if (GetCtrlVal(panel, control, &position) >= 0) SetModeSwitch(position);
  }
  return HelpOnly(panel, control, event);
}

int CVICALLBACK MainDisplayCallback(int panel, int control, int event, void*, int, int) {
  return HelpOnly(panel, control, event);
}

int CVICALLBACK MainPeakCallback(int panel, int control, int event, void*, int, int) {
  return HelpOnly(panel, control, event);
}

int CVICALLBACK MainValleyCallback(int panel, int control, int event, void*, int, int) {
  return HelpOnly(panel, control, event);
}

int CVICALLBACK MainMessageCallback(int panel, int control, int event, void*, int, int) {
  return HelpOnly(panel, control, event);
}

int CVICALLBACK TestLEDCallback(int panel, int control, int event, void*, int, int) {
  return HelpOnly(panel, control, event);
}

int CVICALLBACK DataLEDCallback(int panel, int control, int event, void*, int, int) {
  return HelpOnly(panel, control, event);
}

int CVICALLBACK AutoIDLEDCallback(int panel, int control, int event, void*, int, int) {
  return HelpOnly(panel, control, event);
}

int CVICALLBACK TempCompLEDCallback(int panel, int control, int event, void*, int, int) {
  return HelpOnly(panel, control, event);
}

int CVICALLBACK CommsLEDCallback(int panel, int control, int event, void*, int, int) {
  return HelpOnly(panel, control, event);
}

int CVICALLBACK MainSensorCallback(int panel, int control, int event, void*, int, int) {
  return HelpOnly(panel, control, event);
}

int CVICALLBACK MainTambletAddressCB(int panel, int control, int event, void*, int, int) {
  return HelpOnly(panel, control, event);
}

int CVICALLBACK CloseCellViewCB(int, int, int event, void*, int, int) {
  // Serves both a window's close event and a commit on a control.
  if (event == EVENT_CLOSE || event == EVENT_COMMIT) ExitQuorvel();
  return 0;
}
