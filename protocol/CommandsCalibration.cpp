// Calibration of the active sensor: type, unit, channel, points, serial number, tags.
#include "protocol/Commands.h"
#include "protocol/CommandsPacket.h"

//          function                                           code  sel  send function
VXMC_COMMAND(VXMultiChanCALGetUnit_ALLVERSIONS, 0xC8, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanCALGetChannel_ALLVERSIONS, 0xDA, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanCALGetMaxLoad_ALLVERSIONS, 0xC6, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanCALGetCalDate_ALLVERSIONS, 0xC4, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetMVV_ALLVERSIONS, 0xD4, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanCALGetShuntVal_ALLVERSIONS, 0xCA, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetChannelGain_LVDTONLY_ALLVERSIONS, 0xDE, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanCALCancel_ALLVERSIONS, 0xD8, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanCALSave_ALLVERSIONS, 0xD9, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanCALSaveLoadedData_VER601, 0xD9, 1, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetTagID1_ALLVERSIONS, 0xDC, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetTagID2_ALLVERSIONS, 0xDC, 1, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetAutoID_ALLVERSIONS, 0x5E, 0, VXMultiChanSendSC)

//               function                                          code  sel
VXMC_COMMAND_BYTE(VXMultiChanSetShuntSwitch_ALLVERSIONS, 0x61, 0)
VXMC_COMMAND_BYTE(VXMultiChanSetChannelGain_LVDTONLY_ALLVERSIONS, 0xDF, 0)
VXMC_COMMAND_BYTE(VXMultiChanSetAutoID_ALLVERSIONS, 0x5F, 0)
VXMC_COMMAND_BYTE(VXMultiChanCALSetSensorType_VER701, 0xC3, 2)

//              function                                   code
VXMC_COMMAND_BCD(VXMultiChanCALSetMaxLoad_ALLVERSIONS, 0xC7)
VXMC_COMMAND_BCD(VXMultiChanCALSetMVV_ALLVERSIONS, 0xD5)
VXMC_COMMAND_BCD(VXMultiChanCALSetShuntVal_ALLVERSIONS, 0xCB)

VXMC_COMMAND_U32(VXMultiChanCALSetSensorSerialNumber_VER540, 0xC3)

//                  function                               code  last index
VXMC_COMMAND_INDEXED(VXMultiChanGetSlope_ALLVERSIONS, 0xCC, 4)
VXMC_COMMAND_INDEXED(VXMultiChanGetIntercept_ALLVERSIONS, 0xCE, 4)
VXMC_COMMAND_INDEXED(VXMultiChanGetAveCounts_ALLVERSIONS, 0xD0, 5)
VXMC_COMMAND_INDEXED(VXMultiChanGetMass_ALLVERSIONS, 0xD2, 5)

int VXMultiChanSetCalType_ALLVERSIONS(unsigned char address, int calType) {
  // Indexed by calibration type 1..4: mV/V, two-point, six-point, shunt.
  static const unsigned char mode[] = {0, 0xC3, 0xC2, 0xC1, 0xC4};
  // This check must come before the table lookup: it keeps the index inside the five entries and
  // keeps the filler at index 0 from being sent.
  if (calType < 1 || calType > 4) return VXMC_ARGUMENT_REFUSED;
  // The mode bytes do not simply count up with the type: type 1 sends 0xC3, type 2 sends 0xC2,
  // type 3 sends 0xC1 and type 4 sends 0xC4.
  return VXMultiChanIssue(address, 0xC1, 0, mode[calType], 0, 0, 0, VXMultiChanSendSC);
}

int VXMultiChanCALSetUnit_ALLVERSIONS(unsigned char address, int unit) {
  // mV/V (0) and per cent (6) are output units only; a sensor is calibrated in a real unit.
  if (unit < 1 || unit > 8 || unit == 6) return VXMC_ARGUMENT_REFUSED;
  // The range check above also protects this cast. VXMultiChanWireUnit returns -1 for a unit
  // outside its table, which would become 0xFF as a byte. Unit 3, for example, goes out as 0x23.
  return VXMultiChanIssue(address, 0xC9, 0, (unsigned char)VXMultiChanWireUnit(unit), 0, 0, 0,
                          VXMultiChanSendSC);
}

int VXMultiChanCALSetChannel_ALLVERSIONS(unsigned char address, int channel,
                                         unsigned char unitKind) {
  // Only a unitKind of exactly 1 selects the LVDT codes; every other value takes the second code
  // of each pair.
  const int lvdt = unitKind == 1;
  unsigned char code;
  // Channel 0 sends 0x48 for LVDT and 0x45 otherwise, and channel 1 sends 0x28 or 0x23. Channel 2
  // has one code, 0x67, whatever unitKind is. Any other channel returns before a packet is built.
  switch (channel) {
    case 0:
      code = lvdt ? 0x48 : 0x45;
      break;
    case 1:
      code = lvdt ? 0x28 : 0x23;
      break;
    case 2:
      code = 0x67;
      break;
    default:
      return -1;
  }
  return VXMultiChanIssue(address, 0xDB, 0, code, 0, 0, 0, VXMultiChanSendSC);
}

int VXMultiChanCALSetCalDate_ALLVERSIONS(unsigned char address, unsigned char month,
                                         unsigned char day, unsigned short year) {
  // The year takes the last two data bytes, high byte first: 2024 is sent as 7 and 232, since 7 *
  // 256 + 232 = 2024.
  return VXMultiChanIssue(address, 0xC5, 0, month, day, (unsigned char)(year / 256),
                          (unsigned char)(year % 256), VXMultiChanSendSC);
}

// The point number rides in the selector byte because the BCD value fills all four data bytes. If
// the value cannot be encoded, VXMC_ENCODING_FAILED comes back and nothing is sent. The intercept
// and mass setters work the same way.
int VXMultiChanCALSetSlopes_ALLVERSIONS(unsigned char address, unsigned char point, float slope) {
  return VXMultiChanIssueBCD(address, 0xCD, point, slope);
}

int VXMultiChanCALSetIntercepts_ALLVERSIONS(unsigned char address, unsigned char point,
                                            float intercept) {
  return VXMultiChanIssueBCD(address, 0xCF, point, intercept);
}

int VXMultiChanCALSetMasses_ALLVERSIONS(unsigned char address, unsigned char point, float mass) {
  return VXMultiChanIssueBCD(address, 0xD3, point, mass);
}

// Counts are whole numbers, so they go out as a plain 32-bit binary word, highest byte first, and
// not as BCD like the slopes, intercepts and masses.
int VXMultiChanCALSetAveCounts_ALLVERSIONS(unsigned char address, unsigned char point,
                                           unsigned int counts) {
  return VXMultiChanIssueU32(address, 0xD1, point, counts);
}

// The serial number fills the data bytes, so the sensor type has to travel in the selector.
int VXMultiChanCALSetSensorSNAndType_VER601(unsigned char address, unsigned int serial,
                                            unsigned char sensorType) {
  return VXMultiChanIssueU32(address, 0xC3, sensorType, serial);
}

// The 0xC2 reply carries a number for old firmware and text or a type from 7.01 on; the flag
// tells the receive handler which form to decode.
static int VXMultiChanGetSensorIdentity(unsigned char address, unsigned char selector, int form) {
  // The flag is set before the request goes out so that it is already right when the reply
  // arrives. It is one shared value, not tied to an address, so a request for the other form must
  // not overlap one still waiting for its reply.
  VXMultiChanGetSensorSNFlag = form;
  return VXMultiChanIssue(address, 0xC2, selector, 0, 0, 0, 0, VXMultiChanSendSC);
}

// Uses the same code and selector as the first text part from 7.01 on; only the form value 540
// makes the reply decode as a number.
int VXMultiChanCALGetSensorSerialNumber_VER540(unsigned char address) {
  return VXMultiChanGetSensorIdentity(address, 0, 540);
}

int VXMultiChanCALGetSensorType_VER701(unsigned char address) {
  return VXMultiChanGetSensorIdentity(address, 2, 701);
}

int VXMultiChanCALGetSensorSerialNumberPart1_VER701(unsigned char address) {
  return VXMultiChanGetSensorIdentity(address, 0, 701);
}

int VXMultiChanCALGetSensorSerialNumberPart2_VER701(unsigned char address) {
  return VXMultiChanGetSensorIdentity(address, 1, 701);
}

// Sends characters 1 to 4 of the serial text, last one first. For "AB12CD" the data bytes are '2',
// '1', 'B', 'A'. Shorter text is padded with zeros and anything after the eighth character is
// dropped.
int VXMultiChanCALSetSensorSerialNumberPart1_VER701(unsigned char address, const char* serialText) {
  unsigned char text[8];
  VXMultiChanCopyText(serialText, 8, text);
  return VXMultiChanIssue(address, 0xC3, 0, text[3], text[2], text[1], text[0], VXMultiChanSendSC);
}

// Sends characters 5 to 8 under selector 1, again reversed. It takes the whole serial text, not
// its second half: "AB12CD" gives 0, 0, 'D', 'C'.
int VXMultiChanCALSetSensorSerialNumberPart2_VER701(unsigned char address, const char* serialText) {
  unsigned char text[8];
  VXMultiChanCopyText(serialText, 8, text);
  return VXMultiChanIssue(address, 0xC3, 1, text[7], text[6], text[5], text[4], VXMultiChanSendSC);
}

int VXMultiChanCALSetSensorSerialNumber_VER701(unsigned char address, const char* serialText) {
  const int first = VXMultiChanCALSetSensorSerialNumberPart1_VER701(address, serialText);
  // A result other than 0 from the first part is handed back and the second part is not sent. If
  // the second part fails instead, the first has already gone out.
  if (first != 0) return first;
  return VXMultiChanCALSetSensorSerialNumberPart2_VER701(address, serialText);
}

// The array size in the parameter is not enforced by the language, so the caller must pass at
// least four readable bytes. They are sent last to first; the second tag differs only in its
// selector of 1.
int VXMultiChanSetTagID1_ALLVERSIONS(unsigned char address, const unsigned char tag[4]) {
  return VXMultiChanIssue(address, 0xDD, 0, tag[3], tag[2], tag[1], tag[0], VXMultiChanSendSC);
}

int VXMultiChanSetTagID2_ALLVERSIONS(unsigned char address, const unsigned char tag[4]) {
  return VXMultiChanIssue(address, 0xDD, 1, tag[3], tag[2], tag[1], tag[0], VXMultiChanSendSC);
}
