/*
 * Answers the menu bar's choices: exporting a test, opening password and setup panels, showing the
 * user's guide. The callbacks share no data of their own and mostly hand straight over to a panel
 * or an action. The communication settings choice is the strict one, since it must get off line
 * before it changes the status and shows its panel.
 */
#include "setup/MenuFunctions.h"

#include "Strandline.h"
#include "app/EditCommsCallbacks.h"
#include "measure/MainPanelFunctions.h"
#include "measure/TestControl.h"
#include "platform/CriticalSection.h"
#include "platform/UserGuide.h"
#include "protocol/Commands.h"
#include "records/Globals.h"

void CVICALLBACK MenuSaveTestCallback(int, int, void*, int) {
  SaveRecordedTest();
}

void CVICALLBACK MenuEditCommsSettingsCB(int, int, void*, int) {
  // A nonzero result ends the callback here, before the status changes or the panel opens.
  if (SetModeSwitch(MODESWITCH_OFFLINE) != 0) return;
  SetCtrlVal(mainpanel, MAINPANEL_MODESWITCH, QuorvelOpMode.load());
  {
    // Both status copies change under one lock, so code holding the same lock cannot see them
    // differ.
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    SetupCellStatus = STATUS_EDIT_COMMS;
    Cell.Status = STATUS_EDIT_COMMS;
  }
  SetMainPanelAndMenus(STATUS_EDIT_COMMS);
  LoadEditCommsPanel();
  SetCtrlVal(editcomms, COMMSPANEL_MESSAGE,
             "Off line while the port is set: click Change Comport to reconnect.");
  DisplayPanel(editcomms);
}

void CVICALLBACK QRTBoardCalibration(int, int, void*, int) {
  DisplayPanel(bcalpassword);
}

void CVICALLBACK MenuDacCalCallback(int, int, void*, int) {
  DisplayPanel(daccalpassword);
}

void CVICALLBACK HelpHelpCallbackCB(int, int, void*, int) {
  if (ShowUserGuide() != 0)
    MessagePopup("Help",
                 "The user's guide (user-guide.md) was not found with the program's "
                 "documentation. Please reinstall Strandline RUDU.");
}

void CVICALLBACK MenuCalSensorCB(int, int, void*, int) {
  OpeningASetupPanel();
  ViewingSensor = 0;
  const bool canLoad = Cell.FirmwareVersion >= VXMultiChanFirmware601;
  if (!canLoad)
    MessagePopup("Calibration Options",
                 "The Load File feature will be unavailable.  Morvane firmware version is not "
                 "compatible with this feature.");
  // The attribute is written both ways, so a button dimmed on an earlier opening is undimmed once
  // the firmware qualifies.
  SetCtrlAttribute(caloptions, CALOPTIONSPANEL_LOAD, ATTR_DIMMED, canLoad ? 0 : 1);
  DisplayPanel(caloptions);
}
