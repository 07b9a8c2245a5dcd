// Callbacks of the main panel's mode switch, displays and LEDs, and of its close box. Each
// shows the control's help text on a right click.
#pragma once

#include "platform/UserInterface.h"

// Operation Mode switch: on commit moves the program to the mode of the switch's value.
int CVICALLBACK ModeSwitchCB(int panel, int control, int event, void* callbackData, int eventData1,
                             int eventData2);

// Displays and LEDs: help only.
int CVICALLBACK MainDisplayCallback(int panel, int control, int event, void* callbackData,
                                    int eventData1, int eventData2);
int CVICALLBACK MainPeakCallback(int panel, int control, int event, void* callbackData,
                                 int eventData1, int eventData2);
int CVICALLBACK MainValleyCallback(int panel, int control, int event, void* callbackData,
                                   int eventData1, int eventData2);
int CVICALLBACK MainMessageCallback(int panel, int control, int event, void* callbackData,
                                    int eventData1, int eventData2);
int CVICALLBACK TestLEDCallback(int panel, int control, int event, void* callbackData,
                                int eventData1, int eventData2);
int CVICALLBACK DataLEDCallback(int panel, int control, int event, void* callbackData,
                                int eventData1, int eventData2);
int CVICALLBACK AutoIDLEDCallback(int panel, int control, int event, void* callbackData,
                                  int eventData1, int eventData2);
int CVICALLBACK TempCompLEDCallback(int panel, int control, int event, void* callbackData,
                                    int eventData1, int eventData2);
int CVICALLBACK CommsLEDCallback(int panel, int control, int event, void* callbackData,
                                 int eventData1, int eventData2);
int CVICALLBACK MainSensorCallback(int panel, int control, int event, void* callbackData,
                                   int eventData1, int eventData2);
int CVICALLBACK MainTambletAddressCB(int panel, int control, int event, void* callbackData,
                                     int eventData1, int eventData2);

// Main panel's close box: ends the program (ExitQuorvel).
int CVICALLBACK CloseCellViewCB(int panel, int control, int event, void* callbackData,
                                int eventData1, int eventData2);
