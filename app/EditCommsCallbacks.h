// The communication settings panel: choosing the COM port the program talks to the unit on.
// The panel is opened from the menu while the program is off line.
#pragma once

#include "platform/UserInterface.h"

// Labels each entry of the Comport Setting ring with its port number and the device it maps to,
// and selects the port in use (Comport).
void LoadEditCommsPanel(void);

// Change Comport: closes the link, reads the configuration file again, opens the chosen port,
// restarts the data receive timer and connects. Returns 0; -1 when the port cannot be opened
// (the port in use stays as it was and no data receive timer runs).
int CVICALLBACK ChangeComportCallback(int panel, int control, int event, void* callbackData,
                                      int eventData1, int eventData2);
// OK: hides the panel.
int CVICALLBACK CommsOKCallback(int panel, int control, int event, void* callbackData,
                                int eventData1, int eventData2);
// Comport Setting ring: the choice takes effect with Change Comport.
int CVICALLBACK ComportCallback(int panel, int control, int event, void* callbackData,
                                int eventData1, int eventData2);
