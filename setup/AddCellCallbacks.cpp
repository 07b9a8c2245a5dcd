/*
 * Guides the user through giving a new unit its bus address. The address field checks the number,
 * keeps it in TempAddress and enables the Add button; Add puts it into Cell.Address, runs the add
 * exchange, reads the unit's configuration and switches to its active sensor. A failed add resets
 * the panel for another try, while a failed read leaves the unit added. Opening the panel calls
 * OpeningASetupPanel and closing it calls ClosingASetupPanel, so the two must stay paired.
 */
#include "setup/AddCellCallbacks.h"

#include <cstdio>

#include "Strandline.h"
#include "app/Connect.h"
#include "measure/MainPanelFunctions.h"
#include "platform/CriticalSection.h"
#include "platform/Utility.h"
#include "records/Error.h"
#include "records/Globals.h"
#include "records/RecordChecks.h"
#include "services/ConnectionServices.h"
#include "services/ReadConfiguration.h"
#include "setup/Help.h"

namespace {

// Shows text on the Add panel and on the main panel's message line.
void ShowOnBothPanels(const char* text) {
  SetCtrlVal(addcell, ADDUNITPANEL_MESSAGE, text);
  SetCtrlVal(mainpanel, MAINPANEL_MESSAGE, text);
}

}  // namespace

// Resets the controls only; TempAddress keeps its last value. Add stays dimmed until a valid
// address is committed again.
void ResetAddCellPanel(void) {
  SetCtrlVal(addcell, ADDUNITPANEL_ADDRESS, 0);
  SetCtrlAttribute(addcell, ADDUNITPANEL_ADDRESS, ATTR_CTRL_MODE, VAL_NORMAL);
  SetCtrlAttribute(addcell, ADDUNITPANEL_ADD, ATTR_DIMMED, 1);
  SetCtrlVal(addcell, ADDUNITPANEL_MESSAGE, "To begin, attach new Morvane and enter address.");
}

void CVICALLBACK LoadCellAddCB(int, int, void*, int) {
  OpeningASetupPanel();
  ResetAddCellPanel();
  DisplayPanel(addcell);
}

int CVICALLBACK AddCellAddressCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  int address = 0;
  GetCtrlVal(panel, control, &address);
  // The field's range is 0..16; a value outside it never becomes an address.
  if (address <= 0 || address > MAX_UNIT_ADDRESS) {
    SetCtrlAttribute(panel, ADDUNITPANEL_ADD, ATTR_DIMMED, 1);
    MessagePopup("Add Morvane",
                 "Cannot add a Morvane with a 0 address.  This is the default factory address of a "
                 "Morvane.\nYou must use a number between 1 and 16 for the Morvane address.");
    return 0;
  }
  // Held apart from Cell, so that the address in use does not change until Add is clicked.
  TempAddress = address;
  SetCtrlAttribute(panel, ADDUNITPANEL_ADD, ATTR_DIMMED, 0);
  SetCtrlVal(panel, ADDUNITPANEL_MESSAGE, "Click Add Morvane to System button");
  return 0;
}

int CVICALLBACK AddCellCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  if (TempAddress <= 0 || TempAddress > MAX_UNIT_ADDRESS) return 0;

  // Both controls are locked before the exchange, so a second click cannot start another one.
  // After a successful add they stay locked until the panel is reset on closing or reopening.
  SetCtrlAttribute(panel, ADDUNITPANEL_ADD, ATTR_DIMMED, 1);
  SetCtrlAttribute(panel, ADDUNITPANEL_ADDRESS, ATTR_CTRL_MODE, VAL_INDICATOR);
  SetCtrlVal(panel, ADDUNITPANEL_MESSAGE, "Adding Morvane...");
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    // AddCell takes no argument and the new address travels in Cell, so this must come first. The
    // range check above keeps the cast from losing anything.
    Cell.Address = static_cast<unsigned char>(TempAddress);
  }
  const int added = VXGUI_COMMSLIB_INTERFACE_AddCell();
  // Tested ahead of the general negative case, which would otherwise swallow -2 and its separate
  // message.
  if (added == -2) {
    UnitDidNotAcknowledge();
    ResetAddCellPanel();
    return 0;
  }
  if (added < 0) {
    MessagePopup("Add Morvane",
                 "Unable to add the Morvane to the system.\nPlease check all connections and try "
                 "again.");
    ResetAddCellPanel();
    return 0;
  }

  SetCtrlVal(panel, ADDUNITPANEL_ADDRESS, static_cast<int>(Cell.Address));
  SetupCellStatus = STATUS_READING;
  ShowOnBothPanels("Please wait. Reading Morvane information...");
  Delay(0.005);
  const int read = VXGUI_COMMSLIB_INTERFACE_ReadCellInfo();
  // -100: the read found a board that was never calibrated, which a new unit may well be.
  if (read < 0 && read != -100) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "The Morvane was added at address %d, but its information could not be read.",
                  static_cast<int>(Cell.Address));
    ShowOnBothPanels(text);
    return 0;
  }
  ChangeActiveSensor(UserPrefs, Test, Cell);
  ShowOnBothPanels("Morvane was successfully added.");
  return 0;
}

int CVICALLBACK AddCellOKCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  HidePanel(addcell);
  ResetAddCellPanel();
  ClosingASetupPanel();
  return 0;
}
