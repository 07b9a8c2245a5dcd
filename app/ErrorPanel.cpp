// The error panel's reset button.
#include "Strandline.h"
#include "platform/UserInterface.h"

// Reacts to a commit only; other events leave both controls as they are.
int ResetErrorPanelCB(int panel, int, int event, void*, int, int) {
  if (event == EVENT_COMMIT) {
    SetCtrlVal(panel, ERRORPANEL_ERRORS, 0);
    SetCtrlVal(panel, ERRORPANEL_LASTERROR, 0);
  }
  return 0;
}
