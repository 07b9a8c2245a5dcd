// Tare, peak and valley, single samples.
#include "protocol/Commands.h"
#include "protocol/CommandsPacket.h"

//          function                                     code  sel  send function
VXMC_COMMAND(VXMultiChanTareLoad_ALLVERSIONS, 0xB1, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetTareMode_VER601, 0x62, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanEnablePeakValley_ALLVERSIONS, 0xB3, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanDisablePeakValley_ALLVERSIONS, 0xB5, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanResetPeakValley_ALLVERSIONS, 0xB7, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetSample_ALLVERSIONS, 0x8C, 0, VXMultiChanSendSC)

//                function                              code  sel  byte 4
VXMC_COMMAND_FIXED(VXMultiChanGetPeak_ALLVERSIONS, 0xB2, 0, 0)
VXMC_COMMAND_FIXED(VXMultiChanGetValley_ALLVERSIONS, 0xB2, 0, 1)

VXMC_COMMAND_BYTE(VXMultiChanSetTareMode_VER601, 0x63, 0)
