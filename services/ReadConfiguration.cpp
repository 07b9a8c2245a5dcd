/*
 * Fills Cell with the configuration of a unit and its three sensors through a long series of
 * single-reply exchanges on the calling thread. ReadCellInfo drives the full read: board data
 * first, then the unit's setup, then ReadAllSensors, which calls ReadActiveSensorSetup for each
 * sensor. Most read commands carry no sensor number, so a sensor has to be made active before its
 * data is requested. Replies are stored by the data receive timer; the code here decides the next
 * request from the fields just stored, and takes Varnox_GUI_COMMS_Datalock only for its own writes
 * between exchanges.
 */
#include "services/ReadConfiguration.h"

#include <cstring>

#include "platform/CriticalSection.h"
#include "protocol/Commands.h"
#include "records/Error.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "records/Readings.h"
#include "services/ConnectionServices.h"
#include "services/ServiceFrame.h"

// Reply codes of the reads.
enum {
  RD_UNIT_SERIAL = 0x30,
  RD_ACTIVE_SENSOR = 0x32,
  RD_SET_ACTIVE_SENSOR = 0x33,
  RD_OFFSET_REGISTERS = 0x34,
  RD_GAIN_REGISTERS = 0x36,
  RD_ANALOG_GAIN = 0x3A,
  RD_FULL_SCALE_MVV = 0x3C,
  RD_TEMP_COMP_MODE = 0x3E,
  RD_TEMP_COMP_PERIOD = 0x40,
  RD_BOARD_CAL_TEMP = 0x48,
  RD_AOUT_MODE = 0x4A,
  RD_AOUT_VOLTS = 0x4C,
  RD_RELAYS = 0x4E,
  RD_UNIT_NAME = 0x50,
  RD_SAMPLE_RATE = 0x56,
  RD_DAC_OFFSET = 0x58,
  RD_DAC_POS_GAIN = 0x5A,
  RD_DAC_NEG_GAIN = 0x5C,
  RD_AUTO_ID = 0x5E,
  RD_PER_CENT_BASE = 0x90,
  RD_OUTPUT_UNIT = 0x92,
  RD_DIGITS = 0x94,
  RD_FILTER = 0x96,
  RD_AOUT_POS_GAIN = 0x98,
  RD_AOUT_NEG_GAIN = 0x9A,
  RD_AOUT_OFFSET = 0x9C,
  RD_DISPLAY_LABEL = 0x9E,
  RD_TEMP_COMP_STATUS = 0xBC,
  // Awaited for the sensor type request and for both halves of the serial number on firmware 7.01
  // and later, as well as for the single serial read of older firmware.
  RD_SENSOR_SERIAL = 0xC2,
  RD_CAL_DATE = 0xC4,
  RD_MAX_LOAD = 0xC6,
  RD_CAL_UNIT = 0xC8,
  RD_SHUNT_VALUE = 0xCA,
  RD_SLOPE = 0xCC,
  RD_INTERCEPT = 0xCE,
  RD_MASS = 0xD2,
  RD_MVV = 0xD4,
  RD_CHANNEL = 0xDA,
  // Both tag halves answer with this code; they are told apart by running as two separate
  // exchanges.
  RD_TAG_ID = 0xDC,
  RD_LVDT_GAIN = 0xDE,
};

// The board-calibration temperature a unit reports when its board was never calibrated.
static const float NEVER_CALIBRATED_TEMPERATURE = 90.0f;

static double Firmware(void) {
  return Cell.FirmwareVersion;
}

// One read with the default limit; the command function takes only the address.
static int Read(int expected, int (*command)(unsigned char)) {
  // The lambda is called after the expected code has been recorded, so even a very quick reply
  // finds the exchange already waiting for it.
  return ServiceSendAndConfirm(expected, SERVICE_WAIT_LIMIT, [&] { return command(Cell.Address); });
}

// One read whose command function also takes the firmware version (the ...ForFirmware forms).
static int ReadForFirmware(int expected, int (*command)(double, unsigned char)) {
  // The version must already be in Cell, so GetVersionNumber has to succeed before the first call
  // of this helper.
  return ServiceSendAndConfirm(expected, SERVICE_WAIT_LIMIT,
                               [&] { return command(Firmware(), Cell.Address); });
}

// The sensor-read forms that take a point or segment index.
static int ReadPoint(int expected, int (*command)(unsigned char, int), int point) {
  return ServiceSendAndConfirm(expected, SERVICE_WAIT_LIMIT,
                               [&] { return command(Cell.Address, point); });
}

// Makes sensor 0..2 active on the unit; a send failure is reported with UnitNotResponding.
static int MakeSensorActive(int sensor) {
  // The index is a parameter and not taken from Cell, so callers can update
  // Cell.Setup.ActiveSensor after the unit has confirmed the switch. Index 0 is sent as sensor 1.
  int result = ServiceSendAndConfirm(RD_SET_ACTIVE_SENSOR, SERVICE_WAIT_LIMIT, [&] {
    return VXMultiChanSetActiveSensorForFirmware(Firmware(), Cell.Address,
                                                 static_cast<unsigned char>(sensor + 1));
  });
  // A missing reply (-2) is passed up without a message; only the send error codes reach
  // UnitNotResponding.
  if (result != 0 && result != -2) UnitNotResponding();
  return result;
}

// ---------------------------------------------------------------------------------------------

void ComputeAnalogOutVolts(SensorSetup& setup) {
  // The offset volts come first because both full-scale values build on them. With AOutOffset 8192
  // and both gains 0.5, the offset is 8192 * 10 / 32768 = 2.5 V, the positive full scale 2.5 + 5 =
  // 7.5 V and the negative one 2.5 - 5 = -2.5 V.
  setup.AOutOffsetVolts = static_cast<float>(setup.AOutOffset) * 10.0f / 32768.0f;
  setup.AOutPosFullScale = setup.AOutOffsetVolts + setup.AOutPosGain * 10.0f;
  setup.AOutNegFullScale = setup.AOutOffsetVolts - setup.AOutNegGain * 10.0f;
}

// Calibration type and number of points of a sensor from the operation mode the unit reports
// while that sensor is active.
static void MapOperationMode(SensorRecord& sensor, unsigned char mode) {
  // SetupLevel records how far the sensor's data goes: 0 without a calibration, 1 once the
  // calibration type is known, and 2 when ReadSensorOutputSetup has finished. This function writes
  // into Cell, so the caller holds the datalock.
  CalibrationRecord& cal = sensor.Calibration;
  switch (mode) {
    case 1:
      cal.CalType = CAL_SIX_POINT;
      cal.NumCalPoints = 6;
      sensor.SetupLevel = 1;
      break;
    case 2:
      cal.CalType = CAL_TWO_POINT;
      cal.NumCalPoints = 2;
      sensor.SetupLevel = 1;
      break;
    case 3:
      cal.CalType = CAL_ONE_POINT_MVV;
      cal.NumCalPoints = 1;
      sensor.SetupLevel = 1;
      break;
    case 4:
      cal.CalType = CAL_SHUNT;
      cal.NumCalPoints = 2;
      sensor.SetupLevel = 1;
      break;
    // Mode 0 and any value above 4 land here, and ReadActiveSensorSetup then requests nothing more
    // for this sensor.
    default:
      cal.CalType = CAL_NONE;
      cal.NumCalPoints = 0;
      sensor.SetupLevel = 0;
      break;
  }
}

// Firmware before 6.01 keeps no sensor type: a sensor calibrated in a force unit is a load
// cell, one calibrated in a length unit an extensometer.
static void DeriveSensorType(CalibrationRecord& cal) {
  switch (cal.CalUnit) {
    case UNIT_LBS:
    case UNIT_KG:
      cal.SensorType = SENSOR_LOAD;
      break;
    case UNIT_IN:
    case UNIT_CM:
    case UNIT_MM:
      cal.SensorType = SENSOR_EXTENSOMETER;
      break;
    // Any other unit says nothing about the kind of sensor, so SensorType keeps the value it had.
    default:
      break;
  }
}

static int ReadMass(int point) {
  // Set before the request leaves, so that MassNumber already names this point when the reply is
  // handled. The same order holds for SlopeNumber and InterceptNumber below.
  MassNumber = point;
  return ReadPoint(RD_MASS, VXMultiChanGetMass_ALLVERSIONS, point);
}

static int ReadSegment(int segment) {
  // One segment takes two exchanges. If the slope fails, the intercept is not requested and
  // InterceptNumber keeps its earlier value.
  SlopeNumber = segment;
  int result = ReadPoint(RD_SLOPE, VXMultiChanGetSlope_ALLVERSIONS, segment);
  if (result != 0) return result;
  InterceptNumber = segment;
  return ReadPoint(RD_INTERCEPT, VXMultiChanGetIntercept_ALLVERSIONS, segment);
}

// Serial number and sensor type, in the form of the firmware (step 4 of a sensor's read).
static int ReadSensorIdentity(SensorRecord& sensor) {
  int result;
  // Three firmware ranges differ in when the limits are set up. Below 6.01 they wait until
  // ReadActiveSensorSetup has derived the sensor type from the calibration unit; from 6.01 up to
  // 7.01 they follow the serial read; from 7.01 they follow a separate type request.
  if (Firmware() < VXMultiChanFirmware701) {
    result = Read(RD_SENSOR_SERIAL, VXMultiChanCALGetSensorSerialNumber_VER540);
    if (result != 0) return result;
    if (Firmware() >= VXMultiChanFirmware601) {
      CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
      InitLimitsData(sensor);
    }
    return 0;
  }
  result = Read(RD_SENSOR_SERIAL, VXMultiChanCALGetSensorType_VER701);
  if (result != 0) return result;
  {
    // Done between the type request and the serial requests, and in a scope of its own, so the
    // datalock is released before the next exchange starts to wait.
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    InitLimitsData(sensor);
  }
  result = Read(RD_SENSOR_SERIAL, VXMultiChanCALGetSensorSerialNumberPart1_VER701);
  if (result != 0) return result;
  return Read(RD_SENSOR_SERIAL, VXMultiChanCALGetSensorSerialNumberPart2_VER701);
}

// Masses, slopes and intercepts of the calibration (steps 8 to 10).
static int ReadCalibrationPoints(int calType) {
  int result = ReadMass(0);
  if (result != 0) return result;
  // A one-point calibration has no second mass; its mV/V value is read in that place. Two-point,
  // shunt and six-point calibrations all read mass 1 here.
  if (calType == CAL_ONE_POINT_MVV)
    result = Read(RD_MVV, VXMultiChanGetMVV_ALLVERSIONS);
  else
    result = ReadMass(1);
  if (result != 0) return result;
  // Segment 0 is the only segment for every type except the six-point calibration, so the other
  // types end after it.
  result = ReadSegment(0);
  if (result != 0) return result;
  if (calType != CAL_SIX_POINT) return 0;
  for (int point = 2; point < MAX_CAL_POINTS; point++) {
    result = ReadMass(point);
    if (result != 0) return result;
  }
  // Neighbouring points bound a segment, so there is one segment fewer than points. If
  // MAX_CAL_POINTS is 6, the loops read masses 2 to 5 and then segments 1 to 4, completing six
  // masses and five segments.
  for (int segment = 1; segment < MAX_CAL_POINTS - 1; segment++) {
    result = ReadSegment(segment);
    if (result != 0) return result;
  }
  return 0;
}

// The output setup of the active sensor (steps 11 to 14).
static int ReadSensorOutputSetup(SensorRecord& sensor) {
  static const struct {
    int code;
    int (*command)(unsigned char);
  } reads[] = {
      {RD_FILTER, VXMultiChanGetFilter_ALLVERSIONS},
      {RD_OUTPUT_UNIT, VXMultiChanGetOutputUnit_ALLVERSIONS},
      {RD_DIGITS, VXMultiChanGetOutputDigits_ALLVERSIONS},
      {RD_AOUT_POS_GAIN, VXMultiChanGetAnalogOutPositiveGain_ALLVERSIONS},
      {RD_AOUT_NEG_GAIN, VXMultiChanGetAnalogOutNegativeGain_ALLVERSIONS},
      {RD_AOUT_OFFSET, VXMultiChanGetAnalogOutOffset_ALLVERSIONS},
  };
  int result;
  SetupCellStatus = 5;
  // Older firmware has no display label, so the request is left out instead of waiting through the
  // full limit for a reply.
  if (Firmware() >= VXMultiChanFirmware700) {
    result = Read(RD_DISPLAY_LABEL, VXMultiChanGetDisplayLabel_VER700);
    if (result != 0) return result;
  }
  for (const auto& read : reads) {
    result = Read(read.code, read.command);
    if (result != 0) return result;
  }
  {
    // Both gains and the offset must have been stored by the loop above, since the volts are
    // computed from them.
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    ComputeAnalogOutVolts(sensor.Setup);
  }
  result = Read(RD_PER_CENT_BASE, VXMultiChanGetPerCentBase_ALLVERSIONS);
  if (result != 0) return result;
  SetupCellStatus = 5;
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    // Reached only after every output read was confirmed. A failure earlier in this function
    // leaves the sensor at level 1, which marks its output setup as incomplete.
    sensor.SetupLevel = 2;
  }
  return 0;
}

int VXGUI_COMMSLIB_INTERFACE_ReadActiveSensorSetup(int sensor) {
  if (sensor < 0 || sensor >= NUM_SENSORS) return -2;
  SensorRecord& record = Cell.Sensor[sensor];
  // A reference into Cell, not a copy: the tests of CalType and SensorType further down see the
  // values that the replies and the helpers have written meanwhile.
  CalibrationRecord& cal = record.Calibration;

  int result = MakeSensorActive(sensor);
  if (result != 0) return result;
  {
    // Written after the unit has confirmed, so a failed switch does not leave Cell naming a sensor
    // the unit is not using.
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    Cell.Setup.ActiveSensor = static_cast<unsigned char>(sensor);
  }

  result = VXGUI_COMMSLIB_INTERFACE_GetOperationMode();
  if (result != 0) return result;
  {
    // The mode just read belongs to the sensor made active above, which is why the switch has to
    // come before GetOperationMode.
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    MapOperationMode(record, Cell.OperationMode);
  }

  if (cal.CalType == CAL_NONE) {
    {
      // Clears the serial number so that one from an earlier read does not stay with a sensor that
      // has no calibration. The return of 0 lets ReadAllSensors go on to the next sensor.
      CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
      record.SerialText[0] = '\0';
      record.SerialNumber = 0;
    }
    return 0;
  }

  result = ReadSensorIdentity(record);
  if (result != 0) return result;

  result = VXGUI_COMMSLIB_INTERFACE_GetAutoIDTag();
  if (result != 0) return result;
  result = Read(RD_CHANNEL, VXMultiChanCALGetChannel_ALLVERSIONS);
  if (result != 0) return result;
  result = Read(RD_CAL_UNIT, VXMultiChanCALGetUnit_ALLVERSIONS);
  if (result != 0) return result;
  // Has to follow the calibration unit read, because the sensor type is derived from that unit and
  // the limits are set up after the type. On 6.01 and later, ReadSensorIdentity has already set up
  // the limits.
  if (Firmware() < VXMultiChanFirmware601) {
    {
      CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
      DeriveSensorType(cal);
      InitLimitsData(record);
    }
  }

  result = Read(RD_CAL_DATE, VXMultiChanCALGetCalDate_ALLVERSIONS);
  if (result != 0) return result;
  result = Read(RD_MAX_LOAD, VXMultiChanCALGetMaxLoad_ALLVERSIONS);
  if (result != 0) return result;

  // An LVDT is asked for its channel gain and any other type for its shunt value, so the sensor
  // type must be settled before this point.
  if (cal.SensorType == SENSOR_LVDT)
    result = Read(RD_LVDT_GAIN, VXMultiChanGetChannelGain_LVDTONLY_ALLVERSIONS);
  else
    result = Read(RD_SHUNT_VALUE, VXMultiChanCALGetShuntVal_ALLVERSIONS);
  if (result != 0) return result;

  result = ReadCalibrationPoints(cal.CalType);
  if (result != 0) return result;

  return ReadSensorOutputSetup(record);
}

int VXGUI_COMMSLIB_INTERFACE_ReadAllSensors(void) {
  // Remembered before the loop, because each sensor read overwrites Cell.Setup.ActiveSensor. A
  // stored value outside the range, such as 5, falls back to sensor 0.
  const int active = Cell.Setup.ActiveSensor < NUM_SENSORS ? Cell.Setup.ActiveSensor : 0;
  for (int sensor = 0; sensor < NUM_SENSORS; sensor++) {
    int result = VXGUI_COMMSLIB_INTERFACE_ReadActiveSensorSetup(sensor);
    // A failure ends the loop at once, without the switch back below, so the sensor last made
    // active stays selected.
    if (result < 0) return result;
  }
  int result = MakeSensorActive(active);
  if (result != 0) return result;
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    Cell.Setup.ActiveSensor = static_cast<unsigned char>(active);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------

// Board data (steps 1 to 4 of the unit's read).
static int ReadBoardData(void) {
  // The version comes first because the requests sent through ReadForFirmware are formed from
  // Cell.FirmwareVersion.
  int result = VXGUI_COMMSLIB_INTERFACE_GetVersionNumber();
  if (result != 0) return result;
  result = ReadForFirmware(RD_FULL_SCALE_MVV, VXMultiChanGetFullScaleMVVForFirmware);
  if (result != 0) return result;
  result = ReadForFirmware(RD_ANALOG_GAIN, VXMultiChanGetAnalogGainForFirmware);
  if (result != 0) return result;
  result = Read(RD_SAMPLE_RATE, VXMultiChanGetSampleRate_ALLVERSIONS);
  if (result != 0) return result;
  {
    // Follows the sample rate read, so the timer setting is made after the unit's current rate has
    // arrived.
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    SetTimerSampleRate();
  }
  result = ReadForFirmware(RD_GAIN_REGISTERS, VXMultiChanGetGainRegistersForFirmware);
  if (result != 0) return result;
  result = ReadForFirmware(RD_OFFSET_REGISTERS, VXMultiChanGetOffsetRegistersForFirmware);
  if (result != 0) return result;
  return ReadForFirmware(RD_BOARD_CAL_TEMP, VXMultiChanGetBoardCalTempForFirmware);
}

// Analog-output calibration and the unit's own setup (steps 6 and 7).
static int ReadUnitSetup(void) {
  static const struct {
    int code;
    int (*command)(unsigned char);
  } reads[] = {
      {RD_DAC_POS_GAIN, VXCALMultiChanGetAnalogOutPositiveGain_ALLVERSIONS},
      {RD_DAC_NEG_GAIN, VXCALMultiChanGetAnalogOutNegativeGain_ALLVERSIONS},
      {RD_DAC_OFFSET, VXCALMultiChanGetAnalogOutOffset_ALLVERSIONS},
      {RD_UNIT_SERIAL, VXMultiChanGetCellSerialNumber_ALLVERSIONS},
      {RD_UNIT_NAME, VXMultiChanGetCellName_ALLVERSIONS},
      {RD_AOUT_MODE, VXMultiChanGetAnalogOutMode_ALLVERSIONS},
      {RD_AOUT_VOLTS, VXMultiChanGetAnalogOutVolts_ALLVERSIONS},
      {RD_ACTIVE_SENSOR, VXMultiChanGetActiveSensor_ALLVERSIONS},
      {RD_TEMP_COMP_MODE, VXMultiChanGetTempCompensationMode_ALLVERSIONS},
      {RD_TEMP_COMP_PERIOD, VXMultiChanGetTempCompensationPeriod_ALLVERSIONS},
      {RD_RELAYS, VXMultiChanGetRelays_ALLVERSIONS},
      {RD_AUTO_ID, VXMultiChanGetAutoID_ALLVERSIONS},
  };
  // The requests go out in table order and the first failure ends them. ReadCellInfo relies on two
  // of the results afterwards: the automatic identification mode, which decides whether to suspend
  // it, and the active sensor, which ReadAllSensors restores.
  for (const auto& read : reads) {
    int result = Read(read.code, read.command);
    if (result != 0) return result;
  }
  return 0;
}

int VXGUI_COMMSLIB_INTERFACE_ReadCellInfo(void) {
  int result = ReadBoardData();
  if (result != 0) return result;

  // An exact comparison: 90.0 has an exact float form, so only that very value counts as never
  // calibrated, while 89.5 or 90.5 passes as calibrated.
  const int calibrated = Cell.BoardCalTemperature != NEVER_CALIBRATED_TEMPERATURE;
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    Cell.BoardCalibrated = calibrated;
  }
  if (!calibrated) {
    // SetupCellStatus marks progress: 1 stops here without a board calibration, 2 means the board
    // data is in, 3 that the unit setup is in, and 5 is set while a sensor's output setup is read.
    SetupCellStatus = 1;
    return -100;
  }
  SetupCellStatus = 2;

  result = ReadUnitSetup();
  if (result != 0) return result;

  SetupCellStatus = 3;
  // Automatic identification would switch sensors under the read: off while the sensors are
  // read, on again after.
  const int autoIDMode = Cell.Setup.AutoIDMode;
  // The mode was copied to a local before this exchange, so the decision to switch identification
  // on again does not depend on what Cell holds after the sensor reads.
  if (autoIDMode == 1) {
    result = VXGUI_COMMSLIB_INTERFACE_SetAutoID(0);
    if (result != 0) return result;
  }

  result = VXGUI_COMMSLIB_INTERFACE_ReadAllSensors();
  if (result < 0) return result;

  if (autoIDMode == 1) {
    result = VXGUI_COMMSLIB_INTERFACE_SetAutoID(1);
    if (result != 0) return result;
    // Mode and state are read afresh after the restart. Only when the state is 1 is the active
    // sensor requested again, as identification may have selected a different one from the sensor
    // restored by ReadAllSensors.
    result = VXGUI_COMMSLIB_INTERFACE_GetAutoID();
    if (result != 0) return result;
    if (Cell.Setup.AutoIDState == 1) {
      result = VXGUI_COMMSLIB_INTERFACE_GetActiveSensor();
      if (result != 0) return result;
    }
  }

  // A confirmed exchange clears only its own reply code, so the code of a reading that came in
  // after it can still be here; the full read ends with none pending.
  PLMAckCommand = 0;
  return 0;
}

// ---------------------------------------------------------------------------------------------

int VXGUI_COMMSLIB_INTERFACE_GetAutoIDTag(void) {
  // The halves are stored by separate exchanges, so when the second fails the first half has
  // already been updated. Both have to succeed for a complete tag.
  int result = Read(RD_TAG_ID, VXMultiChanGetTagID1_ALLVERSIONS);
  if (result != 0) return result;
  return Read(RD_TAG_ID, VXMultiChanGetTagID2_ALLVERSIONS);
}

int VXGUI_COMMSLIB_INTERFACE_GetTempCompensationStatus(unsigned char) {
  // The 0 returned for older firmware means that nothing was asked, so TempCompStatus is not
  // refreshed by the call.
  if (Firmware() < VXMultiChanFirmware701) return 0;
  return Read(RD_TEMP_COMP_STATUS, VXMultiChanGetTempCompensationReadingStatus_VER701);
}

int VXGUI_COMMSLIB_INTERFACE_GetActiveSensorDisplayLabel(void) {
  // As with the compensation status, 0 covers both a label that was read and firmware that was not
  // asked for one.
  if (Firmware() < VXMultiChanFirmware700) return 0;
  return Read(RD_DISPLAY_LABEL, VXMultiChanGetDisplayLabel_VER700);
}

int VXGUI_COMMSLIB_INTERFACE_GetFullScaleMVV(void) {
  int result = ReadForFirmware(RD_FULL_SCALE_MVV, VXMultiChanGetFullScaleMVVForFirmware);
  // Only a missing reply brings up the message; send errors go back to the caller without one. A
  // wait cut short because the program is quitting also returns -2 and so takes this path.
  if (result == -2) UnitDidNotAcknowledge();
  return result;
}

int VXGUI_COMMSLIB_INTERFACE_GetDACCalAOutPosGain(void) {
  int result = Read(RD_DAC_POS_GAIN, VXCALMultiChanGetAnalogOutPositiveGain_ALLVERSIONS);
  if (result != 0) return result;
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    // The record is looked up under the datalock, after the exchange, so it is the sensor active
    // at that moment. AOutOffsetVolts is used as it stands: with 0.5 V and a gain of 1.0, the
    // positive full scale becomes 10.5 V.
    SensorSetup& s = ActiveSensorRecord().Setup;
    s.AOutPosFullScale = s.AOutOffsetVolts + s.AOutPosGain * 10.0f;
  }
  return 0;
}

int VXGUI_COMMSLIB_INTERFACE_GetDACCalAOutNegGain(void) {
  int result = Read(RD_DAC_NEG_GAIN, VXCALMultiChanGetAnalogOutNegativeGain_ALLVERSIONS);
  if (result != 0) return result;
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    SensorSetup& s = ActiveSensorRecord().Setup;
    // The negative side subtracts the gain's share: with 0.5 V offset and a gain of 1.0 the result
    // is 0.5 - 10 = -9.5 V.
    s.AOutNegFullScale = s.AOutOffsetVolts - s.AOutNegGain * 10.0f;
  }
  return 0;
}

int VXGUI_COMMSLIB_INTERFACE_GetDACCalAOutOffset(void) {
  int result = Read(RD_DAC_OFFSET, VXCALMultiChanGetAnalogOutOffset_ALLVERSIONS);
  if (result != 0) return result;
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    SensorSetup& s = ActiveSensorRecord().Setup;
    // The cast comes before the multiplication, so the scaling runs in floating point and keeps
    // fractions: an AOutOffset of 4096 gives 1.25 V.
    s.AOutOffsetVolts = static_cast<float>(s.AOutOffset) * 10.0f / 32768.0f;
  }
  return 0;
}
