/*
 * Resets the connected unit to the factory address and brings both panels into line with the
 * result. The menu callback prepares the panel from Cell.Address, the Remove button runs the
 * service, and OK closes the panel and leaves setup mode. Cell is the shared state: the service
 * changes it, and the displays are then refreshed from it.
 */
#include "setup/RemoveCellCallbacks.h"

#include "Strandline.h"
#include "measure/MainPanelFunctions.h"
#include "records/Error.h"
#include "records/Globals.h"
#include "services/ConnectionServices.h"
#include "setup/Help.h"

void ResetRemoveCellPanel(void) {
  SetCtrlVal(removecell, REMOVEUNITPANEL_ADDRESS, static_cast<int>(Cell.Address));
  SetCtrlAttribute(removecell, REMOVEUNITPANEL_ADDRESS, ATTR_CTRL_MODE, VAL_INDICATOR);
  // After a failed removal this makes the button usable again for another try.
  SetCtrlAttribute(removecell, REMOVEUNITPANEL_REMOVE, ATTR_DIMMED, 0);
  SetCtrlVal(removecell, REMOVEUNITPANEL_MESSAGE,
             "To remove Morvane, click Remove Morvane button.");
}

void CVICALLBACK LoadCellRemoveCB(int, int, void*, int) {
  OpeningASetupPanel();
  SetCtrlVal(removecell, REMOVEUNITPANEL_ADDRESS, static_cast<int>(Cell.Address));
  // Address 0 is taken to mean that no unit has been added, so there is nothing to remove.
  if (Cell.Address == 0) {
    SetCtrlAttribute(removecell, REMOVEUNITPANEL_REMOVE, ATTR_DIMMED, 1);
    SetCtrlVal(removecell, REMOVEUNITPANEL_MESSAGE, "No Morvane has been added.");
  } else {
    SetCtrlAttribute(removecell, REMOVEUNITPANEL_REMOVE, ATTR_DIMMED, 0);
    SetCtrlVal(removecell, REMOVEUNITPANEL_MESSAGE, "To remove, click Remove Morvane button.");
  }
  DisplayPanel(removecell);
}

int CVICALLBACK RemoveCellCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;

  // Dimmed before the service is called; after a success it stays dimmed until OK resets the
  // panel.
  SetCtrlAttribute(panel, REMOVEUNITPANEL_REMOVE, ATTR_DIMMED, 1);
  SetCtrlVal(panel, REMOVEUNITPANEL_MESSAGE, "Removing Morvane...");
  const int removed = VXGUI_COMMSLIB_INTERFACE_RemoveCell();
  // The value -2 has its own message, so it must be tested before the general negative case.
  if (removed == -2) {
    UnitDidNotAcknowledge();
    ResetRemoveCellPanel();
    return 0;
  }
  if (removed < 0) {
    MessagePopup("Remove Morvane",
                 "Unable to remove Morvane from the system.\nPlease check all connections and "
                 "try again.");
    ResetRemoveCellPanel();
    return 0;
  }

  // The service has reset Cell, so its address is now the factory address 0.
  SetCtrlVal(panel, REMOVEUNITPANEL_ADDRESS, static_cast<int>(Cell.Address));
  SetCtrlVal(mainpanel, MAINPANEL_CONNECTEDADDRESS, static_cast<int>(Cell.Address));
  SetupCellStatus = STATUS_FACTORY_ADDRESS;
  SetMainPanelAndMenus(STATUS_FACTORY_ADDRESS);
  SetCtrlVal(panel, REMOVEUNITPANEL_MESSAGE, "Morvane was successfully removed.");
  SetCtrlVal(mainpanel, MAINPANEL_MESSAGE, "Morvane was successfully removed.");
  return 0;
}

int CVICALLBACK RemoveCellOKCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  HidePanel(removecell);
  // Puts the panel back to its starting state while hidden; the next opening decides again whether
  // Remove is dimmed.
  ResetRemoveCellPanel();
  ClosingASetupPanel();
  return 0;
}
