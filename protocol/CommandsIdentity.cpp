// Unit identity, operation mode and bus addressing.
#include "protocol/Commands.h"
#include "protocol/CommandsPacket.h"

//          function                                     code  sel  send function
VXMC_COMMAND(VXMultiChanGetVersion_ALLVERSIONS, 0x70, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetOperationMode_ALLVERSIONS, 0xC0, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetCellSerialNumber_ALLVERSIONS, 0x30, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetCellName_ALLVERSIONS, 0x50, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanConfirmAdd_ALLVERSIONS, 0x10, 0, VXMultiChanSendAddressCheck)
VXMC_COMMAND(VXMultiChanRemoveCell_ALLVERSIONS, 0x13, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetTambletMode_ALLVERSIONS, 0x7C, 0, VXMultiChanSendSC)

VXMC_COMMAND_U32(VXMultiChanSetCellSerialNumber_ALLVERSIONS_QRTONLY, 0x31)

int VXMultiChanSetCellName_ALLVERSIONS(unsigned char address, const char* name) {
  unsigned char text[5];
  VXMultiChanCopyText(name, 5, text);
  // The fifth character rides in the selector, the first four reversed in the data.
  return VXMultiChanIssue(address, 0x51, text[4], text[3], text[2], text[1], text[0],
                          VXMultiChanSendSC);
}

int VXMultiChanAddCell_ALLVERSIONS(unsigned char newAddress) {
  // Only a unit still at the factory address takes a new one.
  return VXMultiChanIssue(VXMC_FACTORY_ADDRESS, 0x11, 0, newAddress, 0, 0, 0, VXMultiChanSendSC);
}

int VXMultiChanSetTambletMode_QRTONLY(unsigned char address, int mode) {
  if (mode != 0 && mode != 1) return VXMC_ARGUMENT_REFUSED;
  return VXMultiChanIssue(address, 0x7D, 0, (unsigned char)mode, 0, 0, 0, VXMultiChanSendSC);
}
