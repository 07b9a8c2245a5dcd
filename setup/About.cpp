/*
 * Fills the about panel's connected-unit box and shows or hides the panel. The menu callback goes
 * by QuorvelOpMode: below OPMODE_CONNECTED it writes its own line, otherwise LoadAboutPanel builds
 * the text from Cell.
 */
#include "setup/About.h"

#include <cstdio>

#include "Strandline.h"
#include "platform/CriticalSection.h"
#include "records/Globals.h"
#include "setup/Help.h"

void LoadAboutPanel(void) {
  int address = 0;
  double version = 0.0;
  {
    // Address and version are copied under one lock so that the line shows a matching pair, and
    // the panel is updated after its release. Address 0 also clears the version stored in Cell,
    // not just the text.
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    if (Cell.Address == 0) Cell.ReportedVersion = 0.0;
    address = Cell.Address;
    version = Cell.ReportedVersion;
  }
  ResetTextBox(aboutpanel, ABOUTPANEL_UNITS, "");
  if (SetupCellStatus == STATUS_NO_UNIT) {
    InsertTextBoxLine(aboutpanel, ABOUTPANEL_UNITS, -1, "No Morvane Connected.");
    return;
  }
  char line[64];
  std::snprintf(line, sizeof line, "Address %i      Version %.2f", address, version);
  InsertTextBoxLine(aboutpanel, ABOUTPANEL_UNITS, -1, line);
}

void CVICALLBACK HelpAboutVarnoxCB(int, int, void*, int) {
  if (QuorvelOpMode < OPMODE_CONNECTED) {
    ResetTextBox(aboutpanel, ABOUTPANEL_UNITS, "");
    InsertTextBoxLine(aboutpanel, ABOUTPANEL_UNITS, -1, "No Morvanes Attached");
  } else {
    LoadAboutPanel();
  }
  DisplayPanel(aboutpanel);
}

int CVICALLBACK AboutOkCallBack(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_COMMIT)
    HidePanel(aboutpanel);
  else if (event == EVENT_RIGHT_CLICK)
    Help(panel, control);
  return 0;
}
