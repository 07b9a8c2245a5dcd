// Which form of a command a unit's firmware speaks, and the one-packet operations sent in it.
#include "protocol/Commands.h"
#include "protocol/CommandsPacket.h"

namespace {

// The version thresholds, oldest first; column k of the form table applies from thresholds[k-1].
const double thresholds[] = {VXMultiChanFirmware601, VXMultiChanFirmware700, VXMultiChanFirmware701,
                             VXMultiChanFirmware703};

// Form per operation: below 6.005, from 6.005, from 6.995, from 7.005, from 7.025 (0: none).
const int formTable[VXMC_OP_COUNT][5] = {
    /* VXMC_OP_SET_ACTIVE_SENSOR  */ {540, 540, 700, 700, 700},
    /* VXMC_OP_SET_OUTPUT_UNIT    */ {540, 601, 601, 601, 703},
    /* VXMC_OP_BOARD_CAL_READS    */ {540, 540, 700, 700, 700},
    /* VXMC_OP_STREAM_FLOATS      */ {540, 601, 601, 601, 601},
    /* VXMC_OP_GET_SENSOR_SERIAL  */ {540, 540, 540, 701, 701},
    /* VXMC_OP_SET_SENSOR_SERIAL  */ {540, 601, 601, 701, 701},
    /* VXMC_OP_TARE_MODE          */ {0, 601, 601, 601, 601},
    /* VXMC_OP_SAVE_LOADED_CAL    */ {0, 601, 601, 601, 601},
    /* VXMC_OP_DISPLAY_LABEL      */ {0, 0, 700, 700, 700},
    /* VXMC_OP_TEMP_COMP_READINGS */ {0, 0, 0, 701, 701},
};

}  // namespace

// Finds the form by counting how many thresholds the version has reached and using that count as
// the table column. Version 7.01 passes 6.005, 6.995 and 7.005 but not 7.025, so it uses column 3,
// where reading the sensor serial number gives 701.
int VXMultiChanFirmwareForm(int operation, double firmwareVersion) {
  // An unknown operation gives 0, the same answer as a table entry with no form, so a caller that
  // may get 0 must treat both as unsupported.
  if (operation < 0 || operation >= VXMC_OP_COUNT) return 0;
  int column = 0;
  // The thresholds lie between released version numbers, so a version such as 7.01 that a double
  // cannot hold exactly still lands in the right column. A new threshold needs a new column in
  // every row of the form table.
  for (double threshold : thresholds) {
    if (firmwareVersion >= threshold) column++;
  }
  return formTable[operation][column];
}

int VXMultiChanSetActiveSensorForFirmware(double firmwareVersion, unsigned char address,
                                          unsigned char sensor) {
  // Form 700 adds a selector, sent here as 0. Any other form falls back to the older command.
  if (VXMultiChanFirmwareForm(VXMC_OP_SET_ACTIVE_SENSOR, firmwareVersion) == 700)
    return VXMultiChanSetActiveSensor_VER700(address, sensor, 0);
  return VXMultiChanSetActiveSensor_VER540(address, sensor);
}

int VXMultiChanSetOutputUnitForFirmware(double firmwareVersion, unsigned char address, int unit) {
  // The form decides which units are accepted as well as which function is called. Version 7.00
  // gets form 601 and takes units 0 to 7, while 7.03 gets form 703 and also takes unit 8. The
  // default case handles form 540, with units 1 to 6.
  switch (VXMultiChanFirmwareForm(VXMC_OP_SET_OUTPUT_UNIT, firmwareVersion)) {
    case 703:
      return VXMultiChanSetOutputUnit_VER703(address, unit);
    case 601:
      return VXMultiChanSetOutputUnit_VER601(address, unit);
    default:
      return VXMultiChanSetOutputUnit_VER540(address, unit);
  }
}

int VXMultiChanStreamDataInFloatsForFirmware(double firmwareVersion, unsigned char address,
                                             unsigned short count) {
  // The row for this operation holds 601 in every column but the first, so only firmware below
  // 6.005 reaches the older call.
  if (VXMultiChanFirmwareForm(VXMC_OP_STREAM_FLOATS, firmwareVersion) == 601)
    return VXMultiChanStreamDataInFloats_VER601(address, count);
  return VXMultiChanStreamDataInFloats_VER540(address, count);
}

// The board-calibration reads gained a selector (sent as 0) in firmware 7.00.
static int VXMultiChanBoardCalRead(double firmwareVersion, unsigned char address,
                                   int (*oldForm)(unsigned char),
                                   int (*newForm)(unsigned char, unsigned char)) {
  // Both forms come in as function pointers, so the version test is made once here for all five
  // board calibration reads. A new read needs only its two senders, provided its form also changes
  // at the same threshold.
  if (VXMultiChanFirmwareForm(VXMC_OP_BOARD_CAL_READS, firmwareVersion) == 700)
    return newForm(address, 0);
  return oldForm(address);
}

int VXMultiChanGetFullScaleMVVForFirmware(double firmwareVersion, unsigned char address) {
  return VXMultiChanBoardCalRead(firmwareVersion, address, VXMultiChanGetFullScaleMVV_VER540,
                                 VXMultiChanGetFullScaleMVV_VER700);
}

int VXMultiChanGetAnalogGainForFirmware(double firmwareVersion, unsigned char address) {
  return VXMultiChanBoardCalRead(firmwareVersion, address, VXMultiChanGetAnalogGain_VER540,
                                 VXMultiChanGetAnalogGain_VER700);
}

int VXMultiChanGetOffsetRegistersForFirmware(double firmwareVersion, unsigned char address) {
  return VXMultiChanBoardCalRead(firmwareVersion, address, VXMultiChanGetOffsetRegisters_VER540,
                                 VXMultiChanGetOffsetRegisters_VER700);
}

int VXMultiChanGetGainRegistersForFirmware(double firmwareVersion, unsigned char address) {
  return VXMultiChanBoardCalRead(firmwareVersion, address, VXMultiChanGetGainRegisters_VER540,
                                 VXMultiChanGetGainRegisters_VER700);
}

// Passes the two QRTONLY senders, but the choice between them follows the same table row as the
// other board calibration reads.
int VXMultiChanGetBoardCalTempForFirmware(double firmwareVersion, unsigned char address) {
  return VXMultiChanBoardCalRead(firmwareVersion, address,
                                 VXMultiChanGetBoardCalTemp_VER540_QRTONLY,
                                 VXMultiChanGetBoardCalTemp_VER700_QRTONLY);
}
