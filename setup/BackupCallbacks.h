// Maintenance > Backup Settings...: behind the backup password, tells the unit to keep a backup
// copy of a selection of its settings (sensors 1..3, the unit setup). Nothing travels to the PC.
#pragma once

#include "platform/UserInterface.h"

// Selection mask bits, shared with the Restore panel. All four together are sent as "all".
enum SettingsMaskBits {
  SETTINGS_SENSOR1 = 0x01,
  SETTINGS_SENSOR2 = 0x02,
  SETTINGS_SENSOR3 = 0x04,
  SETTINGS_UNIT = 0x80,
  SETTINGS_ALL = 0xFF,
};

// The mask a panel's All box and four boxes (sensor 1, 2, 3, unit setup) select: 0xFF for All or
// for all four boxes, 0 for none.
unsigned char SettingsSelectionMask(int panel, int allBox, const int boxes[4]);
// The All box checked, the four boxes cleared and dimmed while it is.
void ClearSettingsSelection(int panel, int allBox, const int boxes[4]);
// The four boxes dimmed while the All box is checked.
void DimSettingsBoxes(int panel, int allBox, const int boxes[4]);

// Menu: shows the backup password panel.
void CVICALLBACK MenuSystemBackupCB(int menuBar, int menuItem, void* callbackData, int panel);

// Password panel: OK checks the password and opens the Backup panel; Cancel hides it.
int CVICALLBACK BackupPasswordOKCB(int panel, int control, int event, void* callbackData,
                                   int eventData1, int eventData2);
int CVICALLBACK CancelBackupPasswordCB(int panel, int control, int event, void* callbackData,
                                       int eventData1, int eventData2);
int CVICALLBACK BackupPasswordCallback(int panel, int control, int event, void* callbackData,
                                       int eventData1, int eventData2);

// Backup panel.
void ClearBackupPanel(void);
int CVICALLBACK BackupAllCB(int panel, int control, int event, void* callbackData, int eventData1,
                            int eventData2);
int CVICALLBACK BackupSensorsCB(int panel, int control, int event, void* callbackData,
                                int eventData1, int eventData2);
int CVICALLBACK BackupOKCallback(int panel, int control, int event, void* callbackData,
                                 int eventData1, int eventData2);
int CVICALLBACK BackupSensor1CB(int panel, int control, int event, void* callbackData,
                                int eventData1, int eventData2);
int CVICALLBACK BackupSensor2CB(int panel, int control, int event, void* callbackData,
                                int eventData1, int eventData2);
int CVICALLBACK BackupSensor3CB(int panel, int control, int event, void* callbackData,
                                int eventData1, int eventData2);
int CVICALLBACK BackupCellSettingsCB(int panel, int control, int event, void* callbackData,
                                     int eventData1, int eventData2);
int CVICALLBACK BackupMessageCB(int panel, int control, int event, void* callbackData,
                                int eventData1, int eventData2);
