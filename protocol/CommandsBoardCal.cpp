// Factory board calibration: full scale, analog gain, sample rate, ADC offset and gain.
#include "protocol/Commands.h"
#include "protocol/CommandsPacket.h"

//          function                                     code  sel  send function
VXMC_COMMAND(VXMultiChanSetBoardCalMode_ALLVERSIONS, 0x01, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetFullScaleMVV_VER540, 0x3C, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetAnalogGain_VER540, 0x3A, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetSampleRate_ALLVERSIONS, 0x56, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanExecuteOffsetCal_ALLVERSIONS, 0x0D, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetOffsetRegisters_VER540, 0x34, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetGainRegisters_VER540, 0x36, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetBoardCalTemp_VER540_QRTONLY, 0x48, 0, VXMultiChanSendSC)

//                   function                                    code
VXMC_COMMAND_SELECTED(VXMultiChanGetFullScaleMVV_VER700, 0x3C)
VXMC_COMMAND_SELECTED(VXMultiChanGetAnalogGain_VER700, 0x3A)
VXMC_COMMAND_SELECTED(VXMultiChanGetOffsetRegisters_VER700, 0x34)
VXMC_COMMAND_SELECTED(VXMultiChanGetGainRegisters_VER700, 0x36)
VXMC_COMMAND_SELECTED(VXMultiChanGetBoardCalTemp_VER700_QRTONLY, 0x48)

VXMC_COMMAND_BCD(VXMultiChanExecuteGainCal_ALLVERSIONS, 0x0F)

int VXMultiChanSetAnalogGain_ALLVERSIONS(unsigned char address, int gain) {
  // Each gain has a command code of its own.
  unsigned char code;
  // A gain of 0 picks code 0x09 and a gain of 1 picks 0x0B. Any other value returns from the
  // default case, so nothing is sent and the call below never reads an unset code.
  switch (gain) {
    case 0:
      code = 0x09;
      break;
    case 1:
      code = 0x0B;
      break;
    default:
      return VXMC_ARGUMENT_REFUSED;
  }
  // The gain travels in the command code alone, which is why the selector and all four data bytes
  // are 0.
  return VXMultiChanIssue(address, code, 0, 0, 0, 0, 0, VXMultiChanSendSC);
}

int VXMultiChanSetSampleRate_ALLVERSIONS(unsigned char address, unsigned char rate) {
  // Zero is the one rate refused here; 1 to 255 go to the unit unchanged in the first data byte.
  if (rate == 0) return VXMC_ARGUMENT_REFUSED;
  return VXMultiChanIssue(address, 0x57, 0, rate, 0, 0, 0, VXMultiChanSendSC);
}

// The register bytes go out in reverse behind a leading 0, the layout a 24-bit number has when its
// highest byte is sent first. With first 0x11, second 0x22 and third 0x33, the data bytes are 00
// 33 22 11.
int VXMultiChanSetOffsetRegisters_ALLVERSIONS(unsigned char address, unsigned char first,
                                              unsigned char second, unsigned char third) {
  return VXMultiChanIssue(address, 0x35, 0, 0, third, second, first, VXMultiChanSendSC);
}

// Takes its bytes in the same order as the offset registers, so first again ends up in the last
// data byte.
int VXMultiChanSetGainRegisters_ALLVERSIONS(unsigned char address, unsigned char first,
                                            unsigned char second, unsigned char third) {
  return VXMultiChanIssue(address, 0x37, 0, 0, third, second, first, VXMultiChanSendSC);
}
