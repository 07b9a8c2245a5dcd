// Factory maintenance and test commands.
#include "protocol/Commands.h"
#include "protocol/CommandsPacket.h"

//          function                                                       code  sel  send function
VXMC_COMMAND(VXMultiChanTest1_ALLVERSIONS_QRTONLY, 0x18, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanTest2_ALLVERSIONS_QRTONLY, 0x1A, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanTest3_ALLVERSIONS_QRTONLY, 0x1C, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanTest4_ALLVERSIONS_QRTONLY, 0x1E, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetCalTemp_ALLVERSIONS_QRTONLY, 0xD6, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetAveRawData_ALLVERSIONS_QRTONLY, 0x86, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetAveTempData_ALLVERSIONS_QRTONLY, 0x88, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetTempCompensationSlope_ALLVERSIONS_QRTONLY, 0x44, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetTempCompensationIntercept_ALLVERSIONS_QRTONLY, 0x46, 0,
             VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetTempCompensationAveDuration_ALLVERSIONS_QRTONLY, 0x42, 0,
             VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanResetFlash_ALLVERSIONS_QRTONLY, 0x7F, 0, VXMultiChanSendSC)

//              function                                                      code
VXMC_COMMAND_BCD(VXMultiChanSetCalTemperature_ALLVERSIONS_QRTONLY, 0xD7)
VXMC_COMMAND_BCD(VXMultiChanSetBoardCalTemperature_ALLVERSIONS_QRTONLY, 0x49)
VXMC_COMMAND_BCD(VXMultiChanSetTempCompensationSlope_ALLVERSIONS_QRTONLY, 0x45)
VXMC_COMMAND_BCD(VXMultiChanSetTempCompensationIntercept_ALLVERSIONS_QRTONLY, 0x47)
VXMC_COMMAND_BCD(VXMultiChanSetFullMVV_ALLVERSIONS_QRTONLY, 0x3D)

VXMC_COMMAND_U32(VXMultiChanSetAclkRegister_ALLVERSIONS_QRTONLY, 0x39)
VXMC_COMMAND_U32(VXMultiChanSetAdconRegisters_ALLVERSIONS_QRTONLY, 0x3B)

int VXMultiChanSetTempCompensationAveDuration_ALLVERSIONS_QRTONLY(unsigned char address,
                                                                  unsigned char duration) {
  // A zero duration is no change: nothing to tell the unit.
  if (duration == 0) return 0;
  // The duration here is 1 to 255 and fits the first data byte; the other three stay 0. The early
  // return above gives 0, the value VXMultiChanCALSetSensorSerialNumber_VER701 treats as success,
  // without touching the packet buffer. A zero sample rate, by contrast, is refused with
  // VXMC_ARGUMENT_REFUSED.
  return VXMultiChanIssue(address, 0x43, 0, duration, 0, 0, 0, VXMultiChanSendSC);
}
