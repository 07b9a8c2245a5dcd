// Unit setup: analog output and its calibration, temperature compensation, relays, backup.
#include "protocol/Commands.h"
#include "protocol/CommandsPacket.h"

//          function                                                      code  sel  send function
VXMC_COMMAND(VXMultiChanGetAnalogOutMode_ALLVERSIONS, 0x4A, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetAnalogOutVolts_ALLVERSIONS, 0x4C, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetAnalogOutPositiveGain_ALLVERSIONS, 0x98, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetAnalogOutNegativeGain_ALLVERSIONS, 0x9A, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetAnalogOutOffset_ALLVERSIONS, 0x9C, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXCALMultiChanGetAnalogOutPositiveGain_ALLVERSIONS, 0x5A, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXCALMultiChanGetAnalogOutNegativeGain_ALLVERSIONS, 0x5C, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXCALMultiChanGetAnalogOutOffset_ALLVERSIONS, 0x58, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetTempCompensationMode_ALLVERSIONS, 0x3E, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetTempCompensationPeriod_ALLVERSIONS, 0x40, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetTempCompensationReadingStatus_VER701, 0xBC, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetRelays_ALLVERSIONS, 0x4E, 0, VXMultiChanSendSC)

//                function                                             code  sel  byte 4
VXMC_COMMAND_FIXED(VXMultiChanSuspendTempCompensationReadings_VER701, 0xBD, 0, 1)
VXMC_COMMAND_FIXED(VXMultiChanResumeTempCompensationReadings_VER701, 0xBD, 0, 0)

//               function                                          code  sel
VXMC_COMMAND_BYTE(VXMultiChanSetAnalogOutMode_ALLVERSIONS, 0x4B, 0)
VXMC_COMMAND_BYTE(VXMultiChanSetTempCompensationMode_ALLVERSIONS, 0x3F, 0)
VXMC_COMMAND_BYTE(VXMultiChanBackupSettings_ALLVERSIONS, 0xF1, 0)
VXMC_COMMAND_BYTE(VXMultiChanRestoreSettings_ALLVERSIONS, 0xF3, 0)

//              function                                              code
VXMC_COMMAND_BCD(VXMultiChanSetAnalogOutVolts_ALLVERSIONS, 0x4D)
VXMC_COMMAND_BCD(VXMultiChanSetAnalogOutPositiveGain_ALLVERSIONS, 0x99)
VXMC_COMMAND_BCD(VXMultiChanSetAnalogOutNegativeGain_ALLVERSIONS, 0x9B)

int VXMultiChanSetAnalogOutOffset_ALLVERSIONS(unsigned char address, short offset) {
  // The cast keeps the two's complement bits, so negative offsets survive the unsigned parameter:
  // -2 becomes 0xFFFE and leaves as 0xFF, 0xFE in bytes 4 and 5.
  return VXMultiChanIssueU16(address, 0x9D, 0, (unsigned short)offset, VXMultiChanSendSC);
}

// Written out because VXMC_COMMAND_BCD fixes the selector at 0, while this write carries the
// caller's in byte 3. A gain that cannot be encoded as BCD gives -3.
int VXCALMultiChanSetAnalogOutPositiveGain_ALLVERSIONS(unsigned char address, float gain,
                                                       unsigned char selector) {
  return VXMultiChanIssueBCD(address, 0x5B, selector, gain);
}

int VXCALMultiChanSetAnalogOutNegativeGain_ALLVERSIONS(unsigned char address, float gain,
                                                       unsigned char selector) {
  return VXMultiChanIssueBCD(address, 0x5D, selector, gain);
}

// The selector comes last in the argument list but goes out in byte 3, ahead of the offset in
// bytes 4..5. It is passed on without a range check.
int VXCALMultiChanSetAnalogOutOffset_ALLVERSIONS(unsigned char address, short offset,
                                                 unsigned char selector) {
  return VXMultiChanIssueU16(address, 0x59, selector, (unsigned short)offset, VXMultiChanSendSC);
}

// Periods of 0..59 return -2 and nothing is sent. The largest is 65535, the limit of the 16-bit
// argument; 3600 goes out as 0x0E, 0x10.
int VXMultiChanSetTempCompensationPeriod_ALLVERSIONS(unsigned char address,
                                                     unsigned short seconds) {
  // The unit cannot compensate more often than once a minute.
  if (seconds < 60) return VXMC_ARGUMENT_REFUSED;
  return VXMultiChanIssueU16(address, 0x41, 0, seconds, VXMultiChanSendSC);
}

// The reply to 0x4F raises VXMultiChanRelaysReady and not VXMultiChanComReady, so this command
// must go through VXMultiChanSendRelays; with VXMultiChanSendSC the acknowledgement would go
// unnoticed and the wait would run out. Both relay values are sent unchecked in bytes 4 and 5, the
// same positions from which the reply to the 0x4E read is decoded.
int VXMultiChanSetRelays_ALLVERSIONS(unsigned char address, unsigned char relay1,
                                     unsigned char relay2, unsigned char selector) {
  return VXMultiChanIssue(address, 0x4F, selector, relay1, relay2, 0, 0, VXMultiChanSendRelays);
}
