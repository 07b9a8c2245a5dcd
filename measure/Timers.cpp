/*
 * Takes one reply per timer tick from the receive side and stores what it carries in the shared
 * state: Cell for the unit and its sensors, Test for a running test, and globals such as
 * CurrentValue. QuorvelDataReceiveTimer reads the reply, takes the data lock and lets
 * QuorvelOpMode choose the decoder: configuration replies go to StoreConfigurationReply, streamed
 * values to ProcessReading. DecodeAlwaysReply then handles the codes that matter in every mode.
 * The reply is acknowledged last, so a service waiting for it finds its values already stored.
 * ProcessReading also drives automatic start and stop, and RecordSample fills the test's rows.
 */
#include "measure/Timers.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Strandline.h"
#include "limits/LimitFunctions.h"
#include "measure/MainPanelFunctions.h"
#include "measure/TestArchive.h"
#include "measure/TestControl.h"
#include "measure/TestPlotFeed.h"
#include "measure/UnitFunctions.h"
#include "platform/CriticalSection.h"
#include "platform/UserInterface.h"
#include "protocol/ReceiveHandler.h"
#include "records/Globals.h"
#include "services/ServiceFrame.h"

// Codes of the replies the data receive timer acts on.
enum {
  RX_OFFSET_CAL = 0x0D,
  RX_GAIN_CAL = 0x0F,
  RX_ADDRESS = 0x10,
  RX_UNIT_SERIAL = 0x30,
  RX_ACTIVE_SENSOR = 0x32,
  RX_OFFSET_REGISTERS = 0x34,
  RX_GAIN_REGISTERS = 0x36,
  RX_ANALOG_GAIN = 0x3A,
  RX_FULL_SCALE_MVV = 0x3C,
  RX_TEMP_COMP_MODE = 0x3E,
  RX_TEMP_COMP_PERIOD = 0x40,
  RX_BOARD_CAL_TEMP = 0x48,
  RX_AOUT_MODE = 0x4A,
  RX_AOUT_VOLTS = 0x4C,
  RX_RELAYS = 0x4E,
  RX_UNIT_NAME = 0x50,
  RX_SAMPLE_RATE = 0x56,
  RX_DAC_OFFSET = 0x58,
  RX_DAC_POS_GAIN = 0x5A,
  RX_DAC_NEG_GAIN = 0x5C,
  RX_AUTO_ID = 0x5E,
  RX_VERSION = 0x70,
  // Counts are decoded in every mode, while the two stream value codes below are acted on only in
  // OPMODE_STREAMING.
  RX_STREAM_COUNTS = 0x80,
  RX_STREAM_VALUE = 0x82,
  RX_STREAM_VALUE_ALT = 0x8C,
  RX_PER_CENT_BASE = 0x90,
  RX_OUTPUT_UNIT = 0x92,
  RX_DIGITS = 0x94,
  RX_FILTER = 0x96,
  RX_AOUT_POS_GAIN = 0x98,
  RX_AOUT_NEG_GAIN = 0x9A,
  RX_AOUT_OFFSET = 0x9C,
  RX_DISPLAY_LABEL = 0x9E,
  RX_TEMP_COMP_STATUS = 0xBC,
  RX_OPERATION_MODE = 0xC0,
  RX_SENSOR_SERIAL = 0xC2,
  RX_CAL_DATE = 0xC4,
  RX_MAX_LOAD = 0xC6,
  RX_CAL_UNIT = 0xC8,
  RX_SHUNT_VALUE = 0xCA,
  RX_SLOPE = 0xCC,
  RX_INTERCEPT = 0xCE,
  RX_MASS = 0xD2,
  RX_MVV = 0xD4,
  RX_CHANNEL = 0xDA,
  RX_TAG_ID = 0xDC,
  RX_LVDT_GAIN = 0xDE,
  RX_ERROR = 0xEE
};

// Bounds the writes to CountDataArray, so it must not exceed that array's real length.
static const int COUNT_ARRAY_SIZE = 120;
// If MAX_TEST_SAMPLES were 1000, the last row written would be 998 and a full test would hold 999
// samples.
static const int LAST_RECORDED_SAMPLE = MAX_TEST_SAMPLES - 1;  // the store stops one row short

// Firmware thresholds, as the single-precision values widened to double.
static const double VERSION_6_005 = static_cast<double>(6.005f);
// The widened value is not equal to the double literal 7.005. Replacing the cast with a plain
// literal would shift the border for a version that arrived in single precision.
static const double VERSION_7_005 = static_cast<double>(7.005f);

// Drops the bits above the low 16: 0x1FFFE gives 0xFFFE, which callers that cast the result to
// int16_t then read as -2.
static unsigned short Low16(uint32_t value) {
  return static_cast<unsigned short>(value & 0xFFFF);
}

// Calibration point index from a read-back selector; -1 when out of range.
static int PointIndex(int selector) {
  // Callers take -1 as "drop this reply", so a stray selector cannot write outside the calibration
  // points.
  return (selector >= 0 && selector < MAX_CAL_POINTS) ? selector : -1;
}

// Active sensor from the 1-based number the unit reports; -1 when out of range.
static int ActiveSensorFromReply(unsigned char number) {
  // A reported 1 gives index 0 and a reported NUM_SENSORS gives the last index. A reported 0
  // becomes -1 and is refused by the range check.
  int s = static_cast<int>(number) - 1;
  return (s >= 0 && s < NUM_SENSORS) ? s : -1;
}

// Codes from the line land in Cell only when they mean something: every later use (labels,
// rings, tables, the configuration file) relies on a known unit code and sensor type.
static bool IsKnownSensorType(int type) {
  return type >= 0 && type < NUM_SENSOR_TYPES;
}

// An unknown code leaves the field's earlier value in place.
static void StoreUnitCode(unsigned char& field, unsigned char code) {
  if (IsValidUnitCode(code)) field = code;
}

// The type is checked as an int before it is narrowed, so 256 is refused rather than stored as 0.
static void StoreSensorType(CalibrationRecord& cal, int type) {
  if (IsKnownSensorType(type)) cal.SensorType = static_cast<unsigned char>(type);
}

// Four data-text bytes in reverse order, as the unit sends identification texts.
static void CopyReversed(unsigned char* dest, const IncomingData& in) {
  // Bytes received as D, C, B, A are stored as A, B, C, D. Exactly four bytes are written and no
  // terminator, so the caller must provide the room and end the text itself.
  for (int i = 0; i < 4; i++) dest[i] = static_cast<unsigned char>(in.DataText[3 - i]);
}

// ---------------------------------------------------------------------------------------------
// Configuration replies (setup mode). sensor is null when the active sensor index is invalid;
// sensor fields are then left alone.

static void StoreConfigurationReply(const IncomingData& in, SensorRecord* sensor) {
  // cal is null exactly when sensor is null, so the one null check between the two switches covers
  // both pointers.
  CalibrationRecord* cal = sensor ? &sensor->Calibration : nullptr;
  switch (in.PacketCommand) {
    // Both codes carry the same three register bytes, one each in DataByte and the low eight bits
    // of DataWord and DataLong. The gain pair below works the same way.
    case RX_OFFSET_CAL:
    case RX_OFFSET_REGISTERS:
      Cell.OffsetRegisters[0] = in.DataByte;
      Cell.OffsetRegisters[1] = static_cast<unsigned char>(in.DataWord);
      Cell.OffsetRegisters[2] = static_cast<unsigned char>(in.DataLong);
      return;
    case RX_GAIN_CAL:
    case RX_GAIN_REGISTERS:
      Cell.GainRegisters[0] = in.DataByte;
      Cell.GainRegisters[1] = static_cast<unsigned char>(in.DataWord);
      Cell.GainRegisters[2] = static_cast<unsigned char>(in.DataLong);
      return;
    case RX_UNIT_SERIAL:
      Cell.Setup.UnitSerialNumber = in.DataLong;
      return;
    case RX_ACTIVE_SENSOR: {
      int s = ActiveSensorFromReply(in.DataByte);
      // An out-of-range number keeps the earlier active sensor. A valid one takes effect for
      // sensor fields from the next tick, because the sensor pointer is already chosen for this
      // one.
      if (s >= 0) Cell.Setup.ActiveSensor = static_cast<unsigned char>(s);
      return;
    }
    case RX_ANALOG_GAIN:
      Cell.AnalogGain = in.DataByte;
      return;
    case RX_FULL_SCALE_MVV:
      Cell.FullScaleMVV = in.DataValue;
      return;
    case RX_TEMP_COMP_MODE:
      Cell.Setup.TempCompMode = in.DataByte;
      return;
    case RX_TEMP_COMP_PERIOD:
      Cell.Setup.TempCompPeriod = Low16(in.DataWord);
      return;
    case RX_BOARD_CAL_TEMP:
      Cell.BoardCalTemperature = in.DataValue;
      return;
    case RX_AOUT_MODE:
      Cell.Setup.AOutMode = in.DataByte;
      return;
    case RX_AOUT_VOLTS:
      Cell.Setup.AOutVolts = in.DataValue;
      return;
    case RX_UNIT_NAME:
      // The name is five characters with the terminator added here, so it ends properly even when
      // the unit fills all five.
      for (int i = 0; i < 5; i++) Cell.Setup.UnitName[i] = static_cast<char>(in.DataText[i]);
      Cell.Setup.UnitName[5] = '\0';
      return;
    case RX_SAMPLE_RATE:
      Cell.UnitSampleRate = in.DataByte;
      return;
    case RX_DAC_OFFSET:
      // The word carries a signed number: 0xFFFE is stored as -2.
      Cell.DACOffset = static_cast<int16_t>(Low16(in.DataWord));
      return;
    case RX_DAC_POS_GAIN:
      Cell.DACPosGain = in.DataValue;
      return;
    case RX_DAC_NEG_GAIN:
      Cell.DACNegGain = in.DataValue;
      return;
    case RX_AUTO_ID:
      Cell.Setup.AutoIDMode = in.DataByte;
      Cell.Setup.AutoIDState = static_cast<unsigned char>(in.DataWord);
      return;
  }

  // Replies about the unit as a whole have returned by now. Every case below writes through sensor
  // or cal, so a new case that needs neither belongs in the switch above.
  if (!sensor) return;
  switch (in.PacketCommand) {
    case RX_PER_CENT_BASE:
      sensor->Setup.PerCentBase = in.DataValue;
      return;
    case RX_DIGITS:
      sensor->Setup.Digits = in.DataByte;
      return;
    case RX_FILTER:
      sensor->Setup.Filter = in.DataByte;
      return;
    case RX_AOUT_POS_GAIN:
      sensor->Setup.AOutPosGain = in.DataValue;
      return;
    case RX_AOUT_NEG_GAIN:
      sensor->Setup.AOutNegGain = in.DataValue;
      return;
    case RX_AOUT_OFFSET:
      sensor->Setup.AOutOffset = static_cast<int16_t>(Low16(in.DataWord));
      return;
    case RX_DISPLAY_LABEL:
      for (int i = 0; i < 4; i++) sensor->Setup.DisplayLabel[i] = static_cast<char>(in.DataText[i]);
      sensor->Setup.DisplayLabel[4] = '\0';
      return;
    case RX_SENSOR_SERIAL:
      // The layout depends on the firmware. Below 7.005 the serial is a number, with the sensor
      // type in the selector's low three bits from 6.005 on. From 7.005 the selector tells the
      // parts apart: 2 is the type, 0 the first four characters, anything else the last four.
      // FirmwareVersion must therefore be set before this reply is decoded.
      if (Cell.FirmwareVersion < VERSION_7_005) {
        sensor->SerialNumber = static_cast<int>(in.DataLong);
        if (Cell.FirmwareVersion >= VERSION_6_005) StoreSensorType(*cal, in.PacketSelector & 7);
      } else if (in.PacketSelector == 2) {
        StoreSensorType(*cal, in.DataByte);
      } else if (in.PacketSelector == 0) {
        CopyReversed(reinterpret_cast<unsigned char*>(sensor->SerialText), in);
      } else {
        CopyReversed(reinterpret_cast<unsigned char*>(sensor->SerialText + 4), in);
        // Only the second half ends the text, at index 8; the first half leaves the terminator
        // alone.
        sensor->SerialText[8] = '\0';
      }
      return;
    case RX_CAL_DATE:
      cal->CalMonth = in.DataByte;
      cal->CalDay = static_cast<unsigned char>(in.DataWord);
      cal->CalYear = Low16(in.DataLong);
      {
        // Numbers out of any calendar are cut to the field rather than overrunning it.
        char text[16];
        snprintf(text, sizeof text, "%i/%i/%i", cal->CalMonth, cal->CalDay, cal->CalYear);
        // Counts at most the field's size less one, which keeps room for the terminator. Month 12,
        // day 5 and year 2024 give "12/5/2024", if the field is long enough.
        size_t n = strnlen(text, sizeof cal->CalDateText - 1);
        memcpy(cal->CalDateText, text, n);
        cal->CalDateText[n] = '\0';
      }
      return;
    case RX_MAX_LOAD:
      cal->RatedLoad = in.DataValue;
      return;
    case RX_CAL_UNIT:
      StoreUnitCode(cal->CalUnit, in.DataByte);
      return;
    case RX_SHUNT_VALUE:
      // While a calibration is being checked, the value read back goes to its own field and the
      // stored ShuntValue stays as it was.
      if (CheckingCalibration == 1)
        cal->CheckShuntValue = in.DataValue;
      else
        cal->ShuntValue = in.DataValue;
      return;
    case RX_SLOPE: {
      // The point comes from SlopeNumber, not from the reply, so SlopeNumber must still name the
      // requested point when the reply is handled. Intercept and mass depend on their own numbers
      // in the same way.
      int p = PointIndex(SlopeNumber);
      if (p >= 0) cal->Points[p].Slope = in.DataValue;
      return;
    }
    case RX_INTERCEPT: {
      int p = PointIndex(InterceptNumber);
      if (p >= 0) cal->Points[p].Intercept = in.DataValue;
      return;
    }
    case RX_MASS: {
      int p = PointIndex(MassNumber);
      if (p >= 0) cal->Points[p].Mass = in.DataValue;
      return;
    }
    case RX_MVV:
      cal->Points[0].MVV = in.DataValue;
      return;
    case RX_CHANNEL:
      cal->InputChannel = in.DataByte;
      return;
    case RX_TAG_ID:
      // A tag arrives in two replies: selector 0 fills bytes 0 to 3, any other selector bytes 4 to
      // 7.
      CopyReversed(cal->AutoIDTag + (in.PacketSelector == 0 ? 0 : 4), in);
      return;
    case RX_LVDT_GAIN:
      cal->LVDTGain = in.DataByte;
      return;
  }
}

// ---------------------------------------------------------------------------------------------
// Replies decoded in every mode.

static void DecodeAlwaysReply(const IncomingData& in, SensorRecord* sensor) {
  // None of these codes is also a case in StoreConfigurationReply, so a reply is not decoded twice
  // in setup mode.
  switch (in.PacketCommand) {
    case RX_OPERATION_MODE:
      Cell.OperationMode = in.DataByte;
      return;
    case RX_ADDRESS:
      // Works once per request: the flag is cleared below, and later address replies are ignored
      // until it is set again. Address 0 is tested before the comparison with Cell.Address, so it
      // always counts as AdddaCell.
      if (GetAddressFlag == 1) {
        IncomingAddress = in.DataByte;
        if (in.DataByte == 0)
          AdddaCell = 1;
        else if (in.DataByte == Cell.Address)
          AddressConfirmed = 1;
        else
          NewAddressedCell = 1;
        GetAddressFlag = 0;
      }
      return;
    case RX_OUTPUT_UNIT:
      if (sensor) StoreUnitCode(sensor->Setup.Units, in.DataByte);
      return;
    case RX_VERSION:
      Cell.ReportedVersion = in.DataValue;
      Cell.UnitKind = in.PacketSelector;
      // Selector 1 adds 4 to the version: a reported 3.01 becomes 7.01 and takes the 7.005 path
      // for serial numbers. ReportedVersion keeps the number as sent.
      Cell.FirmwareVersion = Cell.ReportedVersion + (in.PacketSelector == 1 ? 4.0 : 0.0);
      return;
    case RX_STREAM_COUNTS: {
      int index = CountArrayIndex;
      if (index >= 0 && index < COUNT_ARRAY_SIZE)
        CountDataArray[index] = static_cast<int>(in.StreamCounts);
      // The index advances even when the count was not stored, so it can exceed COUNT_ARRAY_SIZE
      // and must be bounded before it is used to read the array.
      CountArrayIndex = index + 1;
      return;
    }
    case RX_ERROR:
      ErrorCommand = in.DataByte;
      ErrorCode = static_cast<int>(in.DataWord);
      return;
    case RX_RELAYS:
      if (sensor) {
        // A relay is open or closed: any other byte counts as closed.
        sensor->Limits[0].RelayState = in.DataByte != 0 ? 1 : 0;
        // Only the low byte decides the second relay: 0x0100 gives 0, 0x0001 gives 1.
        sensor->Limits[1].RelayState = (in.DataWord & 0xFF) != 0 ? 1 : 0;
      }
      return;
    case RX_TEMP_COMP_STATUS:
      TempCompStatus = in.DataByte;
      return;
  }
}

// ---------------------------------------------------------------------------------------------
// Streamed readings.

// The value an automatic start or stop compares for an item: with the user-defined unit the
// reading, its peak or its valley in that unit; otherwise the current value for all three.
static int LevelCrossed(int item, int condition, double level) {
  double x;
  if (Test.Units == UNIT_USER) {
    switch (item) {
      case 0:
        x = ConvertedTestVal;
        break;
      case 1:
        x = UserDefinedUnitPeak;
        break;
      case 2:
        x = UserDefinedUnitValley;
        break;
      default:
        return 0;
    }
  } else {
    if (item < 0 || item > 2) return 0;
    x = CurrentValue;
  }
  // Both comparisons are strict: with condition 1 and level 100, a value of 100 does not fire and
  // 100.5 does. A condition other than 0 or 1 never fires.
  return (condition == 0 && x < level) || (condition == 1 && x > level);
}

// Appends the reading as row SampleCount and does nothing once the store is full. ProcessReading
// must have updated the value, peaks and valleys first, since they are copied as they stand.
static void RecordSample(void) {
  int n = Test.SampleCount;
  if (n < 0 || n >= LAST_RECORDED_SAMPLE) return;
  Test.Samples[SAMPLE_CURRENT][n] = CurrentValue;
  Test.Samples[SAMPLE_PEAK][n] = Peak;
  Test.Samples[SAMPLE_VALLEY][n] = Valley;
  Test.Samples[SAMPLE_USER_VALUE][n] = ConvertedTestVal;
  Test.Samples[SAMPLE_USER_PEAK][n] = UserDefinedUnitPeak;
  Test.Samples[SAMPLE_USER_VALLEY][n] = UserDefinedUnitValley;
  // Row times are computed, not measured: LastTime steps by InverseSampleRate per row. Starting
  // from 0 with a step of 0.5, the rows are stamped 0, 0.5, 1.0.
  Test.Samples[SAMPLE_TIME][n] = LastTime;
  for (int r = 0; r < NUM_RELAYS; r++) {
    // Must come before LastTime is advanced, so that the relay clocks carry this row's time and
    // not the next one's.
    Test.RelayEvents[r].ChangeClock = LastTime;
    Test.RelayEvents[r].ResetClock = LastTime;
  }
  LastTime = Test.Samples[SAMPLE_TIME][n] + InverseSampleRate;
  Test.SampleCount = n + 1;
  // The row that fills the store ends the test. With the status no longer STATUS_RUNNING, the
  // automatic stop check later in the same tick is skipped and places no marker.
  if (Test.SampleCount == LAST_RECORDED_SAMPLE) {
    Cell.Status = STATUS_STOPPED;
    Test.AutoTestState = 2;
    NoRoomForMoreData = 1;
  }
}

// The order matters: the value is scaled first, then converted, then compared with the peaks,
// plotted and tested against the rules, and only then recorded.
static void ProcessReading(const IncomingData& in) {
  int u = Test.Units;
  int b = UserPrefs.UserUnitsBase;

  DataReceived = 1;
  CurrentValue = in.StreamValue;

  // The unit streams load for PSI*/MPa* and PSI for MPa: the rest is done here.
  if (u == UNIT_PSI_STAR || u == UNIT_MPA_STAR ||
      (u == UNIT_USER && (b == UNIT_PSI_STAR || b == UNIT_MPA_STAR))) {
    // For PSI* the load is multiplied by PSIFactor, and for MPa* by MPA_PER_PSI as well: a load of
    // 1000 with a factor of 0.5 gives 500 PSI, then 500 * MPA_PER_PSI. The base unit b counts only
    // when the test uses UNIT_USER.
    CurrentValue = CurrentValue * Test.SampleInfo.PSIFactor;
    if (u == UNIT_MPA_STAR || (u == UNIT_USER && b == UNIT_MPA_STAR))
      CurrentValue = CurrentValue * MPA_PER_PSI;
  }
  if (u == UNIT_MPA || (u == UNIT_USER && b == UNIT_MPA)) CurrentValue = CurrentValue * MPA_PER_PSI;

  UpdateRelayInputs();

  // Computed whatever the unit is, because RecordSample stores it in every row.
  ConvertedTestVal = UserPolynomial(Test.YUnitConvertFactor * CurrentValue);

  bool running = Cell.Status == STATUS_RUNNING;
  // Only the peak and valley pair of the unit in use is updated. The two comparisons are
  // independent, so one reading can set both.
  if (u == UNIT_USER) {
    if (ConvertedTestVal > UserDefinedUnitPeak) {
      UserDefinedUnitPeak = ConvertedTestVal;
      if (running) Test.TestUserPeak = ConvertedTestVal;
    }
    if (ConvertedTestVal < UserDefinedUnitValley) {
      UserDefinedUnitValley = ConvertedTestVal;
      if (running) Test.TestUserValley = ConvertedTestVal;
    }
  } else {
    if (CurrentValue > Peak) {
      Peak = CurrentValue;
      if (running) Test.TestPeak = CurrentValue;
    }
    if (CurrentValue < Valley) {
      Valley = CurrentValue;
      if (running) Test.TestValley = CurrentValue;
    }
  }

  PlotLiveReading(u == UNIT_USER ? ConvertedTestVal : CurrentValue);
  EvaluateRelayRules();  // schedules the limit monitor when a rule fires

  const AutoTestSettings& autoTest = Test.AutoTest;
  // AutoTestState goes from 0 (waiting) to 1 (started) to 2 (finished). Nothing here sets it back
  // to 0, so a test starts automatically once until other code resets it.
  if (autoTest.AutoStartEnabled == 1 && Test.AutoTestState == 0 && Cell.Status == STATUS_READY &&
      LevelCrossed(autoTest.StartItem, autoTest.AutoStartCondition, autoTest.AutoStartValue)) {
    Cell.Status = STATUS_RUNNING;
    Test.AutoTestState = 1;
    AutoTestStatusChanged = 1;
  }

  // Placed between the start and stop checks so that the reading that starts a test and the one
  // that stops it are both recorded.
  if (Cell.Status == STATUS_RUNNING) RecordSample();

  if (autoTest.AutoStopEnabled == 1 && Test.AutoTestState == 1 && Cell.Status == STATUS_RUNNING) {
    // RecordSample has already moved LastTime one step on, and the added InverseSampleRate makes
    // up for it. With a stop time of 10 and a step of 0.5, the row at 10.0 leaves LastTime at 10.5
    // and does not fire; the row at 10.5 leaves 11.0 and does.
    bool fire = autoTest.StopItem == 3 ? LastTime > autoTest.AutoStopTime + InverseSampleRate
                                       : LevelCrossed(autoTest.StopItem, autoTest.AutoStopCondition,
                                                      autoTest.AutoStopValue);
    if (fire) {
      PlotMarkEvent(PLOT_MARK_AUTO_STOP, 0);
      ArchiveMarkEvent(PLOT_MARK_AUTO_STOP, 0);
      Cell.Status = STATUS_STOPPED;
      Test.AutoTestState = 2;
      AutoTestStatusChanged = 1;
    }
  }
}

// ---------------------------------------------------------------------------------------------

int QuorvelDataReceiveTimer(int, int, int, void*, int, int) {
  // Identifies the exchange the reply belongs to and is handed on to ServiceReplyTaken below.
  unsigned exchange = 0;
  VXMultiChanReadIncomingTagged(&DataIn, &exchange);

  int s;
  {
    // Held to the end of this block, so the stored values and their acknowledgement change under
    // one lock.
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);

    // Sensor fields written on this tick belong to the sensor active when it began.
    s = Cell.Setup.ActiveSensor;
    SensorRecord* sensor = (s >= 0 && s < NUM_SENSORS) ? &Cell.Sensor[s] : nullptr;

    switch (QuorvelOpMode) {
      case OPMODE_CONNECTED:
        // In this mode the active sensor is the only configuration reply taken; the others are
        // ignored.
        if (DataIn.PacketCommand == RX_ACTIVE_SENSOR) {
          int active = ActiveSensorFromReply(DataIn.DataByte);
          if (active >= 0) Cell.Setup.ActiveSensor = static_cast<unsigned char>(active);
        }
        break;
      case OPMODE_CONFIG:
        StoreConfigurationReply(DataIn, sensor);
        break;
      case OPMODE_STREAMING:
        if (DataIn.PacketCommand == RX_STREAM_VALUE || DataIn.PacketCommand == RX_STREAM_VALUE_ALT)
          ProcessReading(DataIn);
        break;
      default:
        break;
    }

    DecodeAlwaysReply(DataIn, sensor);

    // Command 0 means there is no reply to acknowledge, so PLMAckCommand keeps its earlier value.
    if (DataIn.PacketCommand != 0) {
      PLMAckCommand = DataIn.PacketCommand;
      // Confirms the service waiting for this very reply, whatever replaces PLMAckCommand next.
      ServiceReplyTaken(DataIn.PacketCommand, exchange);
    }
  }
  return 0;
}
