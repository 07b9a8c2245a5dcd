// Active sensor, output unit, digits, filter, per-cent base and the unit's display.
#include "protocol/Commands.h"
#include "protocol/CommandsPacket.h"

//          function                                   code  sel  send function
VXMC_COMMAND(VXMultiChanGetActiveSensor_ALLVERSIONS, 0x32, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetOutputUnit_ALLVERSIONS, 0x92, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetOutputDigits_ALLVERSIONS, 0x94, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetFilter_ALLVERSIONS, 0x96, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetPerCentBase_ALLVERSIONS, 0x90, 0, VXMultiChanSendSC)
VXMC_COMMAND(VXMultiChanGetDisplayLabel_VER700, 0x9E, 0, VXMultiChanSendSC)

//               function                                 code  sel
VXMC_COMMAND_BYTE(VXMultiChanSetActiveSensor_VER540, 0x33, 0)
VXMC_COMMAND_BYTE(VXMultiChanSetOutputDigits_ALLVERSIONS, 0x95, 0)

VXMC_COMMAND_BCD(VXMultiChanSetPerCentBase_ALLVERSIONS, 0x91)
VXMC_COMMAND_BCD(VXMultiChanWriteToDisplay_ALLVERSIONS_QRTONLY, 0x71)

int VXMultiChanWireUnit(int unit) {
  // Indexed by unit code 0 to 8. The low hex digit of each entry repeats the index, as in 0x23 for
  // unit 3 and 0xF6 for unit 6, which is a quick check when adding one.
  static const unsigned char wire[] = {0xF0, 0x11, 0x12, 0x23, 0x24, 0x25, 0xF6, 0x37, 0x48};
  // The entries are single bytes, so sizeof gives their count, 9. The cast keeps the comparison
  // signed. Callers must rule out the -1 before narrowing the result to a byte, where it would
  // turn into 0xFF.
  if (unit < 0 || unit >= (int)sizeof wire) return -1;
  return wire[unit];
}

int VXMultiChanSetActiveSensor_VER700(unsigned char address, unsigned char sensor,
                                      unsigned char selector) {
  // The selector is the caller's here, unlike in the 5.40 form;
  // VXMultiChanSetActiveSensorForFirmware passes 0.
  return VXMultiChanIssue(address, 0x33, selector, sensor, 0, 0, 0, VXMultiChanSendSC);
}

// The output-unit forms differ only in the range of unit codes the firmware knows.
static int VXMultiChanSetOutputUnit(unsigned char address, int unit, int lowest, int highest) {
  // This check also keeps the lookup below inside the wire table. Raising highest above 8
  // therefore needs a new table entry first.
  if (unit < lowest || unit > highest) return VXMC_ARGUMENT_REFUSED;
  return VXMultiChanIssue(address, 0x93, 0, (unsigned char)VXMultiChanWireUnit(unit), 0, 0, 0,
                          VXMultiChanSendSC);
}

int VXMultiChanSetOutputUnit_VER540(unsigned char address, int unit) {
  // The oldest form knows neither unit 0 nor units 7 and 8.
  return VXMultiChanSetOutputUnit(address, unit, 1, 6);
}

int VXMultiChanSetOutputUnit_VER601(unsigned char address, int unit) {
  return VXMultiChanSetOutputUnit(address, unit, 0, 7);
}

int VXMultiChanSetOutputUnit_VER703(unsigned char address, int unit) {
  return VXMultiChanSetOutputUnit(address, unit, 0, 8);
}

int VXMultiChanSetFilter_ALLVERSIONS(unsigned char address, int filter) {
  // The limits 0 and 128 are both accepted, and the whole range fits the byte it is cast to.
  if (filter < 0 || filter > 128) return VXMC_ARGUMENT_REFUSED;
  return VXMultiChanIssue(address, 0x97, 0, (unsigned char)filter, 0, 0, 0, VXMultiChanSendSC);
}

int VXMultiChanSetDisplayLabel_VER700(unsigned char address, unsigned char defaultLabelFlag,
                                      const char* label) {
  unsigned char text[4];
  // A label of fewer than four characters is filled up with zeros and a longer one is cut, so text
  // holds four defined bytes but no guaranteed terminator.
  VXMultiChanCopyText(label, 4, text);
  return VXMultiChanIssue(address, 0x9F, defaultLabelFlag, text[0], text[1], text[2], text[3],
                          VXMultiChanSendSC);
}

int VXMultiChanSetCellLED_ALLVERSIONS_QRTONLY(unsigned char address, unsigned char first,
                                              unsigned char second) {
  return VXMultiChanIssue(address, 0x73, 0, first, second, 0, 0, VXMultiChanSendSC);
}
