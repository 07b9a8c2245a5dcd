// The unit's command catalogue: one function per command the unit understands.
//
// Every command function fills the outgoing packet (start byte 0x0A, address, command code,
// selector, four data bytes), checks its arguments, hands the packet to one of the send
// functions of the serial link and returns that send function's code:
//
//   0          the unit answered (the reply's data are decoded by the receive handler)
//   -501..-507 the send failed (see SerialLink.h)
//   -2         an argument is out of range; nothing was sent
//   -3         a number could not be put into BCD form; nothing was sent
//
// Unless noted, the selector and the unused data bytes are 0 and the packet goes out with
// VXMultiChanSendSC. Numbers in BCD form and multi-byte integers travel most significant byte
// first in packet bytes 4..7.
//
// Where the unit's firmware changed a command, each form has its own function, marked by its
// suffix: _VER540 below 6.005, _VER601 from 6.005, _VER700 from 6.995, _VER701 from 7.005,
// _VER703 from 7.025. The caller picks the form (see "Firmware forms" at the end). _QRTONLY
// marks factory maintenance and test commands; _LVDTONLY commands apply to LVDT sensors only.
//
// All functions run on the caller's thread and block while the send function waits; the link
// carries one request at a time, so callers serialise them.
#ifndef RUDU_PROTOCOL_COMMANDS_H
#define RUDU_PROTOCOL_COMMANDS_H

// ---------------------------------------------------------------------------------------------
// Unit identity, mode and addressing (CommandsIdentity.cpp)
// ---------------------------------------------------------------------------------------------

// 0x70: firmware version; the reply's selector is 1 for an LVDT unit.
int VXMultiChanGetVersion_ALLVERSIONS(unsigned char address);
// 0xC0: operation mode.
int VXMultiChanGetOperationMode_ALLVERSIONS(unsigned char address);
// 0x30 / 0x31: the unit's own serial number (U32).
int VXMultiChanGetCellSerialNumber_ALLVERSIONS(unsigned char address);
int VXMultiChanSetCellSerialNumber_ALLVERSIONS_QRTONLY(unsigned char address, unsigned int serial);
// 0x50: the unit's name, five characters.
int VXMultiChanGetCellName_ALLVERSIONS(unsigned char address);
// 0x51: name as a text of up to five characters (shorter names end at a NUL and are padded
// with 0): character 4 in the selector, characters 0..3 reversed in bytes 4..7.
int VXMultiChanSetCellName_ALLVERSIONS(unsigned char address, const char* name);
// 0x11 to the factory address 0: gives the unit there the bus address newAddress.
int VXMultiChanAddCell_ALLVERSIONS(unsigned char newAddress);
// 0x10 to one address, sent with VXMultiChanSendAddressCheck.
int VXMultiChanConfirmAdd_ALLVERSIONS(unsigned char address);
// 0x13: the unit returns to the factory address.
int VXMultiChanRemoveCell_ALLVERSIONS(unsigned char address);
// 0x7C / 0x7D: unit mode; the setter takes 0 or 1 (else -2).
int VXMultiChanGetTambletMode_ALLVERSIONS(unsigned char address);
int VXMultiChanSetTambletMode_QRTONLY(unsigned char address, int mode);

// ---------------------------------------------------------------------------------------------
// Active sensor, output settings and display (CommandsOutput.cpp)
// ---------------------------------------------------------------------------------------------

// 0x32 / 0x33: active sensor 1..3 (not checked; the unit judges it).
int VXMultiChanGetActiveSensor_ALLVERSIONS(unsigned char address);
int VXMultiChanSetActiveSensor_VER540(unsigned char address, unsigned char sensor);
int VXMultiChanSetActiveSensor_VER700(unsigned char address, unsigned char sensor,
                                      unsigned char selector);
// 0x92: output unit (the reply carries the unit code in its low nibble).
int VXMultiChanGetOutputUnit_ALLVERSIONS(unsigned char address);
// 0x93: output unit as its wire byte (VXMultiChanWireUnit). Unit codes accepted:
// VER540 1..6, VER601 0..7, VER703 0..8; any other code is refused with -2.
int VXMultiChanSetOutputUnit_VER540(unsigned char address, int unit);
int VXMultiChanSetOutputUnit_VER601(unsigned char address, int unit);
int VXMultiChanSetOutputUnit_VER703(unsigned char address, int unit);
// 0x94 / 0x95: displayed digits.
int VXMultiChanGetOutputDigits_ALLVERSIONS(unsigned char address);
int VXMultiChanSetOutputDigits_ALLVERSIONS(unsigned char address, unsigned char digits);
// 0x96 / 0x97: filter, 0..128 (else -2).
int VXMultiChanGetFilter_ALLVERSIONS(unsigned char address);
int VXMultiChanSetFilter_ALLVERSIONS(unsigned char address, int filter);
// 0x90 / 0x91: per-cent base (BCD).
int VXMultiChanGetPerCentBase_ALLVERSIONS(unsigned char address);
int VXMultiChanSetPerCentBase_ALLVERSIONS(unsigned char address, float base);
// 0x9E / 0x9F: four-character display label, in order; the selector of 0x9F is the
// default-label flag. A label shorter than four characters ends at its NUL and is padded
// with 0.
int VXMultiChanGetDisplayLabel_VER700(unsigned char address);
int VXMultiChanSetDisplayLabel_VER700(unsigned char address, unsigned char defaultLabelFlag,
                                      const char* label);
// 0x71: shows a number on the unit's display (BCD).
int VXMultiChanWriteToDisplay_ALLVERSIONS_QRTONLY(unsigned char address, float value);
// 0x73: the two arguments in bytes 4 and 5.
int VXMultiChanSetCellLED_ALLVERSIONS_QRTONLY(unsigned char address, unsigned char first,
                                              unsigned char second);

// ---------------------------------------------------------------------------------------------
// Tare, peak and valley, samples (CommandsTare.cpp)
// ---------------------------------------------------------------------------------------------

int VXMultiChanTareLoad_ALLVERSIONS(unsigned char address);                    // 0xB1
int VXMultiChanGetTareMode_VER601(unsigned char address);                      // 0x62
int VXMultiChanSetTareMode_VER601(unsigned char address, unsigned char mode);  // 0x63
int VXMultiChanEnablePeakValley_ALLVERSIONS(unsigned char address);            // 0xB3
int VXMultiChanDisablePeakValley_ALLVERSIONS(unsigned char address);           // 0xB5
int VXMultiChanResetPeakValley_ALLVERSIONS(unsigned char address);             // 0xB7
int VXMultiChanGetPeak_ALLVERSIONS(unsigned char address);                     // 0xB2, byte 4 = 0
int VXMultiChanGetValley_ALLVERSIONS(unsigned char address);                   // 0xB2, byte 4 = 1
int VXMultiChanGetSample_ALLVERSIONS(unsigned char address);                   // 0x8C

// ---------------------------------------------------------------------------------------------
// Streaming (CommandsStream.cpp). The start commands go out with
// VXMultiChanSendStreamingCommand and return once the first reading has arrived; count is the
// number of readings (U16), 0 streams until stopped.
// ---------------------------------------------------------------------------------------------

int VXMultiChanStreamDataInCounts_ALLVERSIONS(unsigned char address, unsigned short count);  // 0x80
int VXMultiChanStreamDataInFloats_VER540(unsigned char address, unsigned short count);       // 0x82
int VXMultiChanStreamMultiChannel_VER601(unsigned char address, unsigned char channel,
                                         unsigned short count);  // 0x82, selector = channel
int VXMultiChanStreamDataInFloats_VER601(unsigned char address, unsigned short count);  // channel 0
// 0x83 with VXMultiChanSendSC; the acknowledgement ends the stream.
int VXMultiChanStopDataStream_ALLVERSIONS(unsigned char address);

// ---------------------------------------------------------------------------------------------
// Calibration of the active sensor (CommandsCalibration.cpp)
// ---------------------------------------------------------------------------------------------

// 0xC1: calibration type 1 mV/V, 2 two-point, 3 six-point, 4 shunt (else -2); the unit enters
// calibration mode.
int VXMultiChanSetCalType_ALLVERSIONS(unsigned char address, int calType);
// 0xC8 / 0xC9: calibration unit; the setter takes unit codes 1, 2, 3, 4, 5, 7, 8 (else -2).
int VXMultiChanCALGetUnit_ALLVERSIONS(unsigned char address);
int VXMultiChanCALSetUnit_ALLVERSIONS(unsigned char address, int unit);
// 0xDA / 0xDB: input channel 0..2; the setter's byte depends on the unit kind (1 = LVDT).
// A channel outside 0..2 returns -1 without sending.
int VXMultiChanCALGetChannel_ALLVERSIONS(unsigned char address);
int VXMultiChanCALSetChannel_ALLVERSIONS(unsigned char address, int channel,
                                         unsigned char unitKind);
// 0xC6 / 0xC7: rated load (BCD).
int VXMultiChanCALGetMaxLoad_ALLVERSIONS(unsigned char address);
int VXMultiChanCALSetMaxLoad_ALLVERSIONS(unsigned char address, float ratedLoad);
// 0xC4 / 0xC5: calibration date; month in byte 4, day in byte 5, year in bytes 6..7.
int VXMultiChanCALGetCalDate_ALLVERSIONS(unsigned char address);
int VXMultiChanCALSetCalDate_ALLVERSIONS(unsigned char address, unsigned char month,
                                         unsigned char day, unsigned short year);
// 0xD4 / 0xD5: mV/V of a one-point calibration (BCD).
int VXMultiChanGetMVV_ALLVERSIONS(unsigned char address);
int VXMultiChanCALSetMVV_ALLVERSIONS(unsigned char address, float mvv);
// 0xCC / 0xCD and 0xCE / 0xCF: slope and intercept of a segment; the getters take segments
// 0..4 (else -2), the setters send the point as selector.
int VXMultiChanGetSlope_ALLVERSIONS(unsigned char address, int segment);
int VXMultiChanCALSetSlopes_ALLVERSIONS(unsigned char address, unsigned char point, float slope);
int VXMultiChanGetIntercept_ALLVERSIONS(unsigned char address, int segment);
int VXMultiChanCALSetIntercepts_ALLVERSIONS(unsigned char address, unsigned char point,
                                            float intercept);
// 0xD0 / 0xD1 and 0xD2 / 0xD3: averaged counts (U32) and mass (BCD) of a point; the getters
// take points 0..5 (else -2).
int VXMultiChanGetAveCounts_ALLVERSIONS(unsigned char address, int point);
int VXMultiChanCALSetAveCounts_ALLVERSIONS(unsigned char address, unsigned char point,
                                           unsigned int counts);
int VXMultiChanGetMass_ALLVERSIONS(unsigned char address, int point);
int VXMultiChanCALSetMasses_ALLVERSIONS(unsigned char address, unsigned char point, float mass);
// 0xCA / 0xCB: shunt value (BCD); 0x61: shunt switch, 1 closed, 0 open.
int VXMultiChanCALGetShuntVal_ALLVERSIONS(unsigned char address);
int VXMultiChanCALSetShuntVal_ALLVERSIONS(unsigned char address, float shuntValue);
int VXMultiChanSetShuntSwitch_ALLVERSIONS(unsigned char address, unsigned char closed);
// 0xDE / 0xDF: LVDT channel gain code.
int VXMultiChanGetChannelGain_LVDTONLY_ALLVERSIONS(unsigned char address);
int VXMultiChanSetChannelGain_LVDTONLY_ALLVERSIONS(unsigned char address, unsigned char gain);
// 0xD8: leave calibration mode without saving; 0xD9: store it (selector 1: a calibration that
// was sent from a file).
int VXMultiChanCALCancel_ALLVERSIONS(unsigned char address);
int VXMultiChanCALSave_ALLVERSIONS(unsigned char address);
int VXMultiChanCALSaveLoadedData_VER601(unsigned char address);
// 0xC2 / 0xC3: sensor serial number and type. The reads set VXMultiChanGetSensorSNFlag so that
// the receive handler decodes the reply in the matching form (540 or 701).
int VXMultiChanCALGetSensorSerialNumber_VER540(unsigned char address);
int VXMultiChanCALSetSensorSerialNumber_VER540(unsigned char address, unsigned int serial);
int VXMultiChanCALSetSensorSNAndType_VER601(unsigned char address, unsigned int serial,
                                            unsigned char sensorType);
int VXMultiChanCALGetSensorType_VER701(unsigned char address);
int VXMultiChanCALSetSensorType_VER701(unsigned char address, unsigned char sensorType);
int VXMultiChanCALGetSensorSerialNumberPart1_VER701(unsigned char address);
int VXMultiChanCALGetSensorSerialNumberPart2_VER701(unsigned char address);
// Eight-character serial text in two packets (selector 0: characters 0..3 reversed, selector
// 1: characters 4..7 reversed); the second goes out only when the first succeeded, otherwise
// the first's code is returned. A shorter text ends at its NUL and is padded with 0.
int VXMultiChanCALSetSensorSerialNumber_VER701(unsigned char address, const char* serialText);
// Each half alone (Part1: selector 0, characters 0..3; Part2: selector 1, characters 4..7), for
// a caller that confirms each packet before it sends the next.
int VXMultiChanCALSetSensorSerialNumberPart1_VER701(unsigned char address, const char* serialText);
int VXMultiChanCALSetSensorSerialNumberPart2_VER701(unsigned char address, const char* serialText);
// 0xDC / 0xDD: the two 4-byte halves of the identification tag; the setters send tag[0..3]
// reversed (tag[0] in byte 7).
int VXMultiChanGetTagID1_ALLVERSIONS(unsigned char address);
int VXMultiChanGetTagID2_ALLVERSIONS(unsigned char address);
int VXMultiChanSetTagID1_ALLVERSIONS(unsigned char address, const unsigned char tag[4]);
int VXMultiChanSetTagID2_ALLVERSIONS(unsigned char address, const unsigned char tag[4]);
// 0x5E / 0x5F: automatic sensor identification, 0 off or 1 on.
int VXMultiChanGetAutoID_ALLVERSIONS(unsigned char address);
int VXMultiChanSetAutoID_ALLVERSIONS(unsigned char address, unsigned char mode);

// ---------------------------------------------------------------------------------------------
// Unit setup, analog output, temperature compensation, relays (CommandsUnitSetup.cpp)
// ---------------------------------------------------------------------------------------------

int VXMultiChanGetAnalogOutMode_ALLVERSIONS(unsigned char address);                      // 0x4A
int VXMultiChanSetAnalogOutMode_ALLVERSIONS(unsigned char address, unsigned char mode);  // 0x4B
int VXMultiChanGetAnalogOutVolts_ALLVERSIONS(unsigned char address);                     // 0x4C
int VXMultiChanSetAnalogOutVolts_ALLVERSIONS(unsigned char address, float volts);        // 0x4D
int VXMultiChanGetAnalogOutPositiveGain_ALLVERSIONS(unsigned char address);              // 0x98
int VXMultiChanSetAnalogOutPositiveGain_ALLVERSIONS(unsigned char address, float gain);  // 0x99
int VXMultiChanGetAnalogOutNegativeGain_ALLVERSIONS(unsigned char address);              // 0x9A
int VXMultiChanSetAnalogOutNegativeGain_ALLVERSIONS(unsigned char address, float gain);  // 0x9B
int VXMultiChanGetAnalogOutOffset_ALLVERSIONS(unsigned char address);                    // 0x9C
int VXMultiChanSetAnalogOutOffset_ALLVERSIONS(unsigned char address, short offset);      // 0x9D
// Analog-output calibration: the setters send the third argument as selector.
int VXCALMultiChanGetAnalogOutPositiveGain_ALLVERSIONS(unsigned char address);  // 0x5A
int VXCALMultiChanSetAnalogOutPositiveGain_ALLVERSIONS(unsigned char address, float gain,
                                                       unsigned char selector);  // 0x5B
int VXCALMultiChanGetAnalogOutNegativeGain_ALLVERSIONS(unsigned char address);   // 0x5C
int VXCALMultiChanSetAnalogOutNegativeGain_ALLVERSIONS(unsigned char address, float gain,
                                                       unsigned char selector);  // 0x5D
int VXCALMultiChanGetAnalogOutOffset_ALLVERSIONS(unsigned char address);         // 0x58
int VXCALMultiChanSetAnalogOutOffset_ALLVERSIONS(unsigned char address, short offset,
                                                 unsigned char selector);  // 0x59
// Temperature compensation: mode 0x3E / 0x3F; period in seconds 0x40 / 0x41 (U16, at least
// 60, else -2); reading status 0xBC; suspend (byte 4 = 1) and resume (0) 0xBD.
int VXMultiChanGetTempCompensationMode_ALLVERSIONS(unsigned char address);
int VXMultiChanSetTempCompensationMode_ALLVERSIONS(unsigned char address, unsigned char mode);
int VXMultiChanGetTempCompensationPeriod_ALLVERSIONS(unsigned char address);
int VXMultiChanSetTempCompensationPeriod_ALLVERSIONS(unsigned char address, unsigned short seconds);
int VXMultiChanGetTempCompensationReadingStatus_VER701(unsigned char address);
int VXMultiChanSuspendTempCompensationReadings_VER701(unsigned char address);
int VXMultiChanResumeTempCompensationReadings_VER701(unsigned char address);
// 0x4E: relay states. 0x4F: relay 1 in byte 4, relay 2 in byte 5, the fourth argument as
// selector; sent with VXMultiChanSendRelays.
int VXMultiChanGetRelays_ALLVERSIONS(unsigned char address);
int VXMultiChanSetRelays_ALLVERSIONS(unsigned char address, unsigned char relay1,
                                     unsigned char relay2, unsigned char selector);
// 0xF1 / 0xF3: back up or restore the unit's settings; what in byte 4.
int VXMultiChanBackupSettings_ALLVERSIONS(unsigned char address, unsigned char what);
int VXMultiChanRestoreSettings_ALLVERSIONS(unsigned char address, unsigned char what);

// ---------------------------------------------------------------------------------------------
// Board calibration, factory (CommandsBoardCal.cpp). The VER700 reads send their second
// argument as selector (callers pass 0).
// ---------------------------------------------------------------------------------------------

int VXMultiChanSetBoardCalMode_ALLVERSIONS(unsigned char address);  // 0x01
int VXMultiChanGetFullScaleMVV_VER540(unsigned char address);       // 0x3C
int VXMultiChanGetFullScaleMVV_VER700(unsigned char address, unsigned char selector);
// 0x09 for gain 0, 0x0B for gain 1 (else -2).
int VXMultiChanSetAnalogGain_ALLVERSIONS(unsigned char address, int gain);
int VXMultiChanGetAnalogGain_VER540(unsigned char address);  // 0x3A
int VXMultiChanGetAnalogGain_VER700(unsigned char address, unsigned char selector);
// 0x57: sample-rate code, 0 refused (-2); 0x56 reads it.
int VXMultiChanSetSampleRate_ALLVERSIONS(unsigned char address, unsigned char rate);
int VXMultiChanGetSampleRate_ALLVERSIONS(unsigned char address);
int VXMultiChanExecuteOffsetCal_ALLVERSIONS(unsigned char address);             // 0x0D
int VXMultiChanExecuteGainCal_ALLVERSIONS(unsigned char address, float value);  // 0x0F, BCD
// 0x34 / 0x36 read three register bytes; 0x35 / 0x37 write them: byte 5 = third, byte 6 =
// second, byte 7 = first register argument.
int VXMultiChanGetOffsetRegisters_VER540(unsigned char address);
int VXMultiChanGetOffsetRegisters_VER700(unsigned char address, unsigned char selector);
int VXMultiChanSetOffsetRegisters_ALLVERSIONS(unsigned char address, unsigned char first,
                                              unsigned char second, unsigned char third);
int VXMultiChanGetGainRegisters_VER540(unsigned char address);
int VXMultiChanGetGainRegisters_VER700(unsigned char address, unsigned char selector);
int VXMultiChanSetGainRegisters_ALLVERSIONS(unsigned char address, unsigned char first,
                                            unsigned char second, unsigned char third);
// 0x48: temperature stored at board calibration (used by the application despite the suffix).
int VXMultiChanGetBoardCalTemp_VER540_QRTONLY(unsigned char address);
int VXMultiChanGetBoardCalTemp_VER700_QRTONLY(unsigned char address, unsigned char selector);

// ---------------------------------------------------------------------------------------------
// Broadcasts (CommandsBroadcast.cpp): address byte 0xFF, sent with VXMultiChanSendBroadcast;
// units do not answer, except to the address request.
// ---------------------------------------------------------------------------------------------

int VXMultiChanBroadcastTare_ALLVERSIONS(void);                             // 0xB1
int VXMultiChanBroadcastEnablePeakVall_ALLVERSIONS(void);                   // 0xB3
int VXMultiChanBroadcastDisablePeakVall_ALLVERSIONS(void);                  // 0xB5
int VXMultiChanBroadcastResetPeakVall_ALLVERSIONS(void);                    // 0xB7
int VXMultiChanBroadcastTakeSample_ALLVERSIONS(void);                       // 0x8D
int VXMultiChanBroadcastStopDataStream_ALLVERSIONS(void);                   // 0x83
int VXMultiChanBroadcastSetActiveSensor_ALLVERSIONS(unsigned char sensor);  // 0x33, byte 4
// 0x10 with VXMultiChanSendAddressCheck: every unit answers with its address in byte 4.
int VXMultiChanBroadcastGetAddress_ALLVERSIONS(void);

// ---------------------------------------------------------------------------------------------
// Factory maintenance and test commands (CommandsFactory.cpp); not used by the application.
// ---------------------------------------------------------------------------------------------

int VXMultiChanTest1_ALLVERSIONS_QRTONLY(unsigned char address);                          // 0x18
int VXMultiChanTest2_ALLVERSIONS_QRTONLY(unsigned char address);                          // 0x1A
int VXMultiChanTest3_ALLVERSIONS_QRTONLY(unsigned char address);                          // 0x1C
int VXMultiChanTest4_ALLVERSIONS_QRTONLY(unsigned char address);                          // 0x1E
int VXMultiChanGetCalTemp_ALLVERSIONS_QRTONLY(unsigned char address);                     // 0xD6
int VXMultiChanSetCalTemperature_ALLVERSIONS_QRTONLY(unsigned char address, float temp);  // 0xD7
int VXMultiChanSetBoardCalTemperature_ALLVERSIONS_QRTONLY(unsigned char address,
                                                          float temp);               // 0x49
int VXMultiChanGetAveRawData_ALLVERSIONS_QRTONLY(unsigned char address);             // 0x86
int VXMultiChanGetAveTempData_ALLVERSIONS_QRTONLY(unsigned char address);            // 0x88
int VXMultiChanGetTempCompensationSlope_ALLVERSIONS_QRTONLY(unsigned char address);  // 0x44
int VXMultiChanSetTempCompensationSlope_ALLVERSIONS_QRTONLY(unsigned char address,
                                                            float slope);                // 0x45
int VXMultiChanGetTempCompensationIntercept_ALLVERSIONS_QRTONLY(unsigned char address);  // 0x46
int VXMultiChanSetTempCompensationIntercept_ALLVERSIONS_QRTONLY(unsigned char address,
                                                                float intercept);          // 0x47
int VXMultiChanGetTempCompensationAveDuration_ALLVERSIONS_QRTONLY(unsigned char address);  // 0x42
// 0x43: a duration of 0 returns 0 without sending.
int VXMultiChanSetTempCompensationAveDuration_ALLVERSIONS_QRTONLY(unsigned char address,
                                                                  unsigned char duration);
int VXMultiChanSetAclkRegister_ALLVERSIONS_QRTONLY(unsigned char address,
                                                   unsigned int value);  // 0x39, U32
int VXMultiChanSetAdconRegisters_ALLVERSIONS_QRTONLY(unsigned char address,
                                                     unsigned int value);         // 0x3B, U32
int VXMultiChanSetFullMVV_ALLVERSIONS_QRTONLY(unsigned char address, float mvv);  // 0x3D, BCD
int VXMultiChanResetFlash_ALLVERSIONS_QRTONLY(unsigned char address);             // 0x7F

// ---------------------------------------------------------------------------------------------
// Wire encodings shared with the services
// ---------------------------------------------------------------------------------------------

// The byte that carries unit code 0..8 on the wire (high nibble quantity, low nibble unit):
// 0xF0, 0x11, 0x12, 0x23, 0x24, 0x25, 0xF6, 0x37, 0x48. Returns -1 for any other code.
int VXMultiChanWireUnit(int unit);

// ---------------------------------------------------------------------------------------------
// Firmware forms (CommandsFirmware.cpp)
//
// A version threshold lies half a hundredth below the version it names. The thresholds are the
// single-precision values widened to double (6.995 is 6.994999885559082), and a firmware
// version meets a threshold when it is at least that value.
// ---------------------------------------------------------------------------------------------

inline constexpr double VXMultiChanFirmware601 = static_cast<double>(6.005f);
inline constexpr double VXMultiChanFirmware700 = static_cast<double>(6.995f);
inline constexpr double VXMultiChanFirmware701 = static_cast<double>(7.005f);
inline constexpr double VXMultiChanFirmware703 = static_cast<double>(7.025f);

// Operations whose command changed with the firmware.
enum VXMultiChanVersionedOperation {
  VXMC_OP_SET_ACTIVE_SENSOR,  // 540, 700
  VXMC_OP_SET_OUTPUT_UNIT,    // 540, 601, 703
  VXMC_OP_BOARD_CAL_READS,  // full-scale mV/V, analog gain, registers, board-cal temperature: 540,
                            // 700
  VXMC_OP_STREAM_FLOATS,    // 540, 601
  VXMC_OP_GET_SENSOR_SERIAL,   // 540, 701
  VXMC_OP_SET_SENSOR_SERIAL,   // 540, 601, 701
  VXMC_OP_TARE_MODE,           // none below 6.005, then 601
  VXMC_OP_SAVE_LOADED_CAL,     // none below 6.005, then 601
  VXMC_OP_DISPLAY_LABEL,       // none below 6.995, then 700
  VXMC_OP_TEMP_COMP_READINGS,  // none below 7.005, then 701
  VXMC_OP_COUNT
};

// The form of an operation that a unit of the given firmware version speaks: 540, 601, 700,
// 701 or 703, or 0 when that firmware has no such command (or the operation is unknown).
int VXMultiChanFirmwareForm(int operation, double firmwareVersion);

// One-packet operations sent in the form the firmware speaks (same arguments and results as
// the forms they choose; the VER700 reads are sent with selector 0).
int VXMultiChanSetActiveSensorForFirmware(double firmwareVersion, unsigned char address,
                                          unsigned char sensor);
int VXMultiChanSetOutputUnitForFirmware(double firmwareVersion, unsigned char address, int unit);
int VXMultiChanStreamDataInFloatsForFirmware(double firmwareVersion, unsigned char address,
                                             unsigned short count);
int VXMultiChanGetFullScaleMVVForFirmware(double firmwareVersion, unsigned char address);
int VXMultiChanGetAnalogGainForFirmware(double firmwareVersion, unsigned char address);
int VXMultiChanGetOffsetRegistersForFirmware(double firmwareVersion, unsigned char address);
int VXMultiChanGetGainRegistersForFirmware(double firmwareVersion, unsigned char address);
int VXMultiChanGetBoardCalTempForFirmware(double firmwareVersion, unsigned char address);

#endif
