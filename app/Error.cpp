/*
 * Tells the user about failed exchanges and files, and clears the error panel. The functions that
 * return a value return 0 whatever happened, so callers learn nothing from it.
 */
#include "app/Error.h"

#include <cstdio>

#include "Strandline.h"
#include "platform/UserInterface.h"

int UnitNotResponding(void) {
  MessagePopup("Communications",
               "The unit is not responding.  Please check all connections and try again.");
  return 0;
}

int UnitDidNotAcknowledge(void) {
  MessagePopup("Communications",
               "The unit did not respond.  Please check all connections and try again.");
  return 0;
}

int UnitDidNotReceiveCalData(void) {
  MessagePopup(
      "Calibration",
      "Unable to set the unit calibration data.\nPlease check all connections and try again.");
  return 0;
}

int ResetErrorPanelCB(int panel, int, int event, void*, int, int) {
  if (event == EVENT_COMMIT) {
    SetCtrlVal(panel, ERRORPANEL_ERRORS, 0);
    SetCtrlVal(panel, ERRORPANEL_LASTERROR, 0);
  }
  return 0;
}

// A null or empty reason gives the short text alone. A long reason is cut to fit the 512 bytes,
// terminator included.
void UnableToOpenFilePopup(const char* title, const char* reason) {
  char text[512];
  if (reason != nullptr && reason[0] != '\0')
    snprintf(text, sizeof text, "Unable to open file.\nThe file was refused: %s.", reason);
  else
    snprintf(text, sizeof text, "Unable to open file.");
  MessagePopup(title, text);
}
