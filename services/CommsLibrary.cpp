#include "services/CommsLibrary.h"

#include "platform/Rs232.h"
#include "platform/UserInterface.h"
#include "protocol/SerialLink.h"
#include "services/ServiceFrame.h"

namespace {
// 1 between a successful start and the shutdown, so a link that never opened is not closed.
int LinkStarted = 0;
}  // namespace

int VXGUI_COMMSLIB_INTERFACE_StartCommsLibrary(int port) {
  int result = VXMultiChanInitCommunications_ALLVERSIONS(port, 38400);
  if (result != 0) {
    // The port is open when only the receive timer failed; a later start would find it taken.
    if (result == VXMULTICHAN_ERR_TIMER) CloseCom(port);
    MessagePopup(
        "Communications",
        "Could not initialize communications.  Please check comport and try to reconnect.");
    return -1;
  }
  LinkStarted = 1;
  return 0;
}

void VXGUI_COMMSLIB_INTERFACE_ShutDownCommsLibrary(void) {
  if (!LinkStarted) return;
  LinkStarted = 0;
  VXMultiChanExit_ALLVERSIONS();
}

void VXGUI_COMMSLIB_INTERFACE_DisconnectFromCommsLibrary(void) {
  ServiceExchange exchange;
  VXMultiChanDisconnect_ALLVERSIONS();
}

void VXGUI_COMMSLIB_INTERFACE_InitIncomingDataBuffer(IncomingData* record) {
  VXMultiChanInitData_ALLVERSIONS(record);
}
