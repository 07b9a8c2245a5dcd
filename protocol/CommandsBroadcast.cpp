// Commands to every unit on the bus at once (address 0xFF).
#include "protocol/Commands.h"
#include "protocol/CommandsPacket.h"

//            function                                           code
VXMC_BROADCAST(VXMultiChanBroadcastTare_ALLVERSIONS, 0xB1)
VXMC_BROADCAST(VXMultiChanBroadcastEnablePeakVall_ALLVERSIONS, 0xB3)
VXMC_BROADCAST(VXMultiChanBroadcastDisablePeakVall_ALLVERSIONS, 0xB5)
VXMC_BROADCAST(VXMultiChanBroadcastResetPeakVall_ALLVERSIONS, 0xB7)
VXMC_BROADCAST(VXMultiChanBroadcastTakeSample_ALLVERSIONS, 0x8D)
VXMC_BROADCAST(VXMultiChanBroadcastStopDataStream_ALLVERSIONS, 0x83)

int VXMultiChanBroadcastSetActiveSensor_ALLVERSIONS(unsigned char sensor) {
  return VXMultiChanIssue(VXMC_BROADCAST_ADDRESS, 0x33, 0, sensor, 0, 0, 0,
                          VXMultiChanSendBroadcast);
}

int VXMultiChanBroadcastGetAddress_ALLVERSIONS(void) {
  // The one broadcast that is answered: each unit replies with its address.
  return VXMultiChanIssue(VXMC_BROADCAST_ADDRESS, 0x10, 0, 0, 0, 0, 0, VXMultiChanSendAddressCheck);
}
