/*
 * Lets the user choose which settings the unit backs up, behind a password. The menu shows the
 * password panel, and only a granted password enters setup mode and opens the backup panel. When
 * Backup is clicked, SettingsSelectionMask turns the boxes into the single byte that the backup
 * service sends. The selection functions take the panel and control IDs as arguments, so they can
 * serve any panel with one "all" box and four single ones.
 */
#include "setup/BackupCallbacks.h"

#include "Strandline.h"
#include "app/AccessPassword.h"
#include "measure/MainPanelFunctions.h"
#include "records/Globals.h"
#include "services/WriteConfiguration.h"
#include "setup/Help.h"

namespace {

const int BACKUP_BOXES[4] = {BACKUPPANEL_SENSOR1, BACKUPPANEL_SENSOR2, BACKUPPANEL_SENSOR3,
                             BACKUPPANEL_UNIT};
// Runs parallel to the box arrays: box i sets BOX_BITS[i]. Any array passed as boxes must
// therefore list sensors 1 to 3 first and the unit last.
const unsigned char BOX_BITS[4] = {SETTINGS_SENSOR1, SETTINGS_SENSOR2, SETTINGS_SENSOR3,
                                   SETTINGS_UNIT};
constexpr unsigned char ALL_FOUR =
    SETTINGS_SENSOR1 | SETTINGS_SENSOR2 | SETTINGS_SENSOR3 | SETTINGS_UNIT;

// For controls that do nothing on commit; the values of the selection boxes are read when Backup
// is clicked.
int HelpOnly(int panel, int control, int event) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  return 0;
}

}  // namespace

// Returns 0 when nothing is chosen. A ticked "all" box overrides the other four, and ticking all
// four gives SETTINGS_ALL too, so both ways make the same request. With just sensors 1 and 3
// ticked the result is SETTINGS_SENSOR1 | SETTINGS_SENSOR3.
unsigned char SettingsSelectionMask(int panel, int allBox, const int boxes[4]) {
  int all = 0;
  GetCtrlVal(panel, allBox, &all);
  if (all) return SETTINGS_ALL;
  unsigned char mask = 0;
  for (int i = 0; i < 4; i++) {
    int checked = 0;
    GetCtrlVal(panel, boxes[i], &checked);
    if (checked) mask |= BOX_BITS[i];
  }
  return mask == ALL_FOUR ? static_cast<unsigned char>(SETTINGS_ALL) : mask;
}

// Changes the dimming only: ticks in the four boxes are kept and count again once "all" is
// cleared.
void DimSettingsBoxes(int panel, int allBox, const int boxes[4]) {
  int all = 0;
  GetCtrlVal(panel, allBox, &all);
  for (int i = 0; i < 4; i++) SetCtrlAttribute(panel, boxes[i], ATTR_DIMMED, all ? 1 : 0);
}

// The dimming set here has to match a ticked "all" box, the same state DimSettingsBoxes would
// produce for it.
void ClearSettingsSelection(int panel, int allBox, const int boxes[4]) {
  SetCtrlVal(panel, allBox, 1);
  SetCtrlAttribute(panel, allBox, ATTR_DIMMED, 0);
  for (int i = 0; i < 4; i++) {
    SetCtrlVal(panel, boxes[i], 0);
    SetCtrlAttribute(panel, boxes[i], ATTR_DIMMED, 1);
  }
}

void ClearBackupPanel(void) {
  ClearSettingsSelection(backuppanel, BACKUPPANEL_ALL, BACKUP_BOXES);
  SetCtrlVal(backuppanel, BACKUPPANEL_MESSAGE, "Select options and click Backup.");
}

void CVICALLBACK MenuSystemBackupCB(int, int, void*, int) {
  DisplayPanel(backuppassword);
}

int CVICALLBACK BackupPasswordOKCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  // Any other answer returns before OpeningASetupPanel, so setup mode is entered only together
  // with the panel whose OK button leaves it.
  if (CheckAccessPassword(ACCESS_BACKUP, backuppassword, BACKUPPWDPANEL_PASSWORD) != ACCESS_GRANTED)
    return 0;
  OpeningASetupPanel();
  ClearBackupPanel();
  HidePanel(backuppassword);
  DisplayPanel(backuppanel);
  return 0;
}

int CVICALLBACK CancelBackupPasswordCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  // Setup mode has not been entered at this point, so there is no ClosingASetupPanel call to make.
  CancelAccessPassword(backuppassword, BACKUPPWDPANEL_PASSWORD);
  return 0;
}

int CVICALLBACK BackupPasswordCallback(int panel, int control, int event, void*, int, int) {
  return HelpOnly(panel, control, event);
}

int CVICALLBACK BackupAllCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event == EVENT_COMMIT) DimSettingsBoxes(panel, BACKUPPANEL_ALL, BACKUP_BOXES);
  return 0;
}

int CVICALLBACK BackupSensorsCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  const unsigned char mask = SettingsSelectionMask(panel, BACKUPPANEL_ALL, BACKUP_BOXES);
  // With nothing selected no command is sent and the message line keeps its text.
  if (mask == 0) return 0;
  SetCtrlVal(panel, BACKUPPANEL_MESSAGE, "Backing up settings...");
  if (VXGUI_COMMSLIB_INTERFACE_BackupSettings(mask) != 0) {
    SetCtrlVal(panel, BACKUPPANEL_MESSAGE, "Unable to backup settings.");
    return 0;
  }
  SetCtrlVal(panel, BACKUPPANEL_MESSAGE, "Settings backed up.");
  return 0;
}

int CVICALLBACK BackupOKCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  HidePanel(backuppanel);
  ClosingASetupPanel();
  return 0;
}

int CVICALLBACK BackupSensor1CB(int panel, int control, int event, void*, int, int) {
  return HelpOnly(panel, control, event);
}
int CVICALLBACK BackupSensor2CB(int panel, int control, int event, void*, int, int) {
  return HelpOnly(panel, control, event);
}
int CVICALLBACK BackupSensor3CB(int panel, int control, int event, void*, int, int) {
  return HelpOnly(panel, control, event);
}
int CVICALLBACK BackupCellSettingsCB(int panel, int control, int event, void*, int, int) {
  return HelpOnly(panel, control, event);
}
int CVICALLBACK BackupMessageCB(int panel, int control, int event, void*, int, int) {
  return HelpOnly(panel, control, event);
}
