// The about panel: the program's version and build (set once at start-up) and the connected
// Morvane.
#pragma once

#include "platform/UserInterface.h"

// Fills the connected-unit box from Cell: "No Morvane Connected." while no unit is connected,
// else the unit's address and reported firmware version.
void LoadAboutPanel(void);

// Help > About: the connected-unit box ("No Morvanes Attached" while offline or connecting), then
// the panel.
void CVICALLBACK HelpAboutVarnoxCB(int menuBar, int menuItem, void* callbackData, int panel);

// About panel OK: hides the panel on commit; a right click asks for its help (it has none).
int CVICALLBACK AboutOkCallBack(int panel, int control, int event, void* callbackData,
                                int eventData1, int eventData2);
