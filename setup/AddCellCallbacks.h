// Morvane > Add Morvane...: gives a unit that answers at the factory address 0 a bus address
// from 1 to 16, then reads its configuration.
#pragma once

#include "platform/UserInterface.h"

// Menu: enters setup mode and shows the Add panel.
void CVICALLBACK LoadCellAddCB(int menuBar, int menuItem, void* callbackData, int panel);

// Address field, Add button and Close button of the Add panel.
int CVICALLBACK AddCellAddressCallback(int panel, int control, int event, void* callbackData,
                                       int eventData1, int eventData2);
int CVICALLBACK AddCellCallback(int panel, int control, int event, void* callbackData,
                                int eventData1, int eventData2);
int CVICALLBACK AddCellOKCallback(int panel, int control, int event, void* callbackData,
                                  int eventData1, int eventData2);

// Address 0 and editable, Add dimmed, the first instruction in the message box.
void ResetAddCellPanel(void);
