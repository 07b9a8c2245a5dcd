// Morvane > Remove Morvane...: sets the connected unit's address back to the factory address 0,
// so that it can be detached from the bus.
#pragma once

#include "platform/UserInterface.h"

// Menu: enters setup mode and shows the Remove panel (Remove dimmed while the address is 0).
void CVICALLBACK LoadCellRemoveCB(int menuBar, int menuItem, void* callbackData, int panel);

// Remove and OK buttons of the Remove panel.
int CVICALLBACK RemoveCellCallback(int panel, int control, int event, void* callbackData,
                                   int eventData1, int eventData2);
int CVICALLBACK RemoveCellOKCallback(int panel, int control, int event, void* callbackData,
                                     int eventData1, int eventData2);

// The address shown as an indicator, Remove undimmed, the instruction in the message box.
void ResetRemoveCellPanel(void);
