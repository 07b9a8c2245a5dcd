// Maintenance > Restore Settings...: tells the unit to restore a selection of the settings it
// backed up, then reads its configuration again.
#pragma once

#include "platform/UserInterface.h"

// Menu: enters setup mode and shows the Restore panel.
void CVICALLBACK MenuRestoreSystemCB(int menuBar, int menuItem, void* callbackData, int panel);

void ClearRestorePanel(void);
int CVICALLBACK RestoreAllCB(int panel, int control, int event, void* callbackData, int eventData1,
                             int eventData2);
int CVICALLBACK RestoreSensorsCB(int panel, int control, int event, void* callbackData,
                                 int eventData1, int eventData2);
int CVICALLBACK RestoreOKCallback(int panel, int control, int event, void* callbackData,
                                  int eventData1, int eventData2);
int CVICALLBACK RestoreSensor1CB(int panel, int control, int event, void* callbackData,
                                 int eventData1, int eventData2);
int CVICALLBACK RestoreSensor2CB(int panel, int control, int event, void* callbackData,
                                 int eventData1, int eventData2);
int CVICALLBACK RestoreSensor3CB(int panel, int control, int event, void* callbackData,
                                 int eventData1, int eventData2);
int CVICALLBACK RestoreCellSettingsCB(int panel, int control, int event, void* callbackData,
                                      int eventData1, int eventData2);
int CVICALLBACK RestoreMessageCB(int panel, int control, int event, void* callbackData,
                                 int eventData1, int eventData2);
