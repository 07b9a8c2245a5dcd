/*
 * Has the unit restore the chosen groups of settings and then rebuilds the program's picture of
 * it. The check boxes become a mask, the mask goes to the unit, and only after the unit accepts it
 * is Cell cleared and read again. The main panel is reloaded last, because it depends on the
 * freshly read record. Failures are reported in the panel's message box, which stays open for
 * another try.
 */
#include "setup/RestoreCallbacks.h"

#include "Strandline.h"
#include "app/Connect.h"
#include "measure/MainPanelFunctions.h"
#include "platform/CriticalSection.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "services/ReadConfiguration.h"
#include "services/WriteConfiguration.h"
#include "setup/BackupCallbacks.h"
#include "setup/Help.h"

namespace {

// The clearing, dimming and mask helpers are all given this one list, so they work on the same
// boxes in the same order.
const int RESTORE_BOXES[4] = {RESTOREPANEL_SENSOR1, RESTOREPANEL_SENSOR2, RESTOREPANEL_SENSOR3,
                              RESTOREPANEL_UNIT};

// Shared by controls whose commit needs no action: the boxes are read together when Restore is
// clicked.
int HelpOnly(int panel, int control, int event) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  return 0;
}

}  // namespace

void ClearRestorePanel(void) {
  ClearSettingsSelection(restorepanel, RESTOREPANEL_ALL, RESTORE_BOXES);
  SetCtrlVal(restorepanel, RESTOREPANEL_MESSAGE, "Select options and click Restore.");
}

void CVICALLBACK MenuRestoreSystemCB(int, int, void*, int) {
  OpeningASetupPanel();
  ClearRestorePanel();
  DisplayPanel(restorepanel);
}

int CVICALLBACK RestoreAllCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event == EVENT_COMMIT) DimSettingsBoxes(panel, RESTOREPANEL_ALL, RESTORE_BOXES);
  return 0;
}

int CVICALLBACK RestoreSensorsCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  const unsigned char mask = SettingsSelectionMask(panel, RESTOREPANEL_ALL, RESTORE_BOXES);
  // With nothing selected the click has no effect, and the instruction stays in the message box.
  if (mask == 0) return 0;
  SetCtrlVal(panel, RESTOREPANEL_MESSAGE, "Restoring settings...");
  if (VXGUI_COMMSLIB_INTERFACE_RestoreSettings(mask) != 0) {
    SetCtrlVal(panel, RESTOREPANEL_MESSAGE, "Unable to restore settings.");
    return 0;
  }

  {
    // Cell is prepared under the lock, which is released before the read that fills it again.
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    InitQuorvelCellForRead(Cell);  // keeps the address
  }
  const int read = VXGUI_COMMSLIB_INTERFACE_ReadCellInfo();
  // A result of -100 is let through like a success; other negative values end the restore here,
  // before the main panel is reloaded.
  if (read < 0 && read != -100) {
    // The unit has restored its settings, but the program does not know them: say so.
    SetCtrlVal(panel, RESTOREPANEL_MESSAGE,
               "Settings were restored, but the Morvane information could not be read.");
    return 0;
  }
  // The restored settings may name another active sensor, so the sensor is switched before the
  // main panel is loaded and its selector set.
  ChangeActiveSensor(UserPrefs, Test, Cell);
  LoadMainPanel(&UserPrefs, &Test, &Cell);
  SetCtrlVal(mainpanel, MAINPANEL_SENSOR, static_cast<int>(Cell.Setup.ActiveSensor));
  SetCtrlVal(panel, RESTOREPANEL_MESSAGE, "Settings restored.");
  return 0;
}

int CVICALLBACK RestoreOKCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  HidePanel(restorepanel);
  ClosingASetupPanel();
  return 0;
}

int CVICALLBACK RestoreSensor1CB(int panel, int control, int event, void*, int, int) {
  return HelpOnly(panel, control, event);
}
int CVICALLBACK RestoreSensor2CB(int panel, int control, int event, void*, int, int) {
  return HelpOnly(panel, control, event);
}
int CVICALLBACK RestoreSensor3CB(int panel, int control, int event, void*, int, int) {
  return HelpOnly(panel, control, event);
}
int CVICALLBACK RestoreCellSettingsCB(int panel, int control, int event, void*, int, int) {
  return HelpOnly(panel, control, event);
}
int CVICALLBACK RestoreMessageCB(int panel, int control, int event, void*, int, int) {
  return HelpOnly(panel, control, event);
}
