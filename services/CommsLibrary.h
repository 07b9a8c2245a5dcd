// Starting and ending the link to the units, for the application. StartCommsLibrary comes
// before every other service; ShutDownCommsLibrary ends the link (at exit, and before the link
// is started again on another port).
#pragma once

#include "protocol/ReceiveHandler.h"

// Opens the link on COM port `port` at 38400 baud and starts its receive timer. Returns 0; on
// failure shows the "Communications" popup and returns -1 (the port is not left open).
int VXGUI_COMMSLIB_INTERFACE_StartCommsLibrary(int port);
// Ends the link: stops the receive timer and closes the port (about 1.25 s). Does nothing when
// the link was not started.
void VXGUI_COMMSLIB_INTERFACE_ShutDownCommsLibrary(void);
// Broadcasts the stop-streaming command to every unit on the bus.
void VXGUI_COMMSLIB_INTERFACE_DisconnectFromCommsLibrary(void);
// Clears an incoming-packet record.
void VXGUI_COMMSLIB_INTERFACE_InitIncomingDataBuffer(IncomingData* record);
