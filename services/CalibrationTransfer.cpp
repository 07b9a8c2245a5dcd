#include "services/CalibrationTransfer.h"

#include <atomic>

#include "platform/CriticalSection.h"
#include "platform/UserInterface.h"
#include "protocol/Commands.h"
#include "records/Error.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "services/ServiceFrame.h"

namespace {

// Confirmation codes: the code of the command each service sends.
enum {
  ACK_BOARD_CAL_MODE = 0x01,
  ACK_ANALOG_GAIN_0 = 0x09,
  ACK_ANALOG_GAIN_1 = 0x0B,
  ACK_OFFSET_CAL = 0x0D,
  ACK_GAIN_CAL = 0x0F,
  ACK_SET_ACTIVE_SENSOR = 0x33,
  ACK_OFFSET_REGISTERS = 0x34,
  ACK_GAIN_REGISTERS = 0x36,
  ACK_SAMPLE_RATE = 0x57,
  ACK_DAC_OFFSET = 0x59,
  ACK_DAC_POS_GAIN = 0x5B,
  ACK_DAC_NEG_GAIN = 0x5D,
  ACK_SHUNT_SWITCH = 0x61,
  ACK_CAL_TYPE = 0xC1,
  ACK_SENSOR_SERIAL = 0xC3,
  ACK_CAL_DATE = 0xC5,
  ACK_MAX_LOAD = 0xC7,
  ACK_CAL_UNIT = 0xC9,
  ACK_SHUNT_VALUE = 0xCB,
  ACK_SLOPE = 0xCD,
  ACK_INTERCEPT = 0xCF,
  ACK_COUNTS = 0xD1,
  ACK_MASS = 0xD3,
  ACK_MVV = 0xD5,
  ACK_CANCEL_CALIBRATION = 0xD8,
  ACK_SAVE_CALIBRATION = 0xD9,
  ACK_CHANNEL = 0xDB,
  ACK_LVDT_GAIN = 0xDF,
};

constexpr int LAST_SEGMENT = MAX_CAL_POINTS - 2;

// What an exchange shows when it fails: on a failed (or refused) send, and on a missing
// confirmation. Null shows nothing.
struct FailurePopups {
  int (*sendFailed)(void);
  int (*noReply)(void);
};
constexpr FailurePopups NO_POPUPS = {nullptr, nullptr};
constexpr FailurePopups HEADER_POPUPS = {UnitNotResponding, UnitDidNotAcknowledge};
constexpr FailurePopups CAL_DATA_POPUPS = {UnitDidNotReceiveCalData, UnitDidNotAcknowledge};

int CalibrationModePopup(void) {
  MessagePopup("Calibration",
               "Unable to set the unit in calibration mode.\n"
               "Please check all connections and try again.");
  return 0;
}

// Codes of a command function that sent nothing because of what it was given: an argument out
// of range, or a number that has no BCD form. Not a failure of the line.
enum { COMMAND_REFUSED = -2, COMMAND_ENCODING_FAILED = -3 };

bool Refused(int sent) {
  return sent == COMMAND_REFUSED || sent == COMMAND_ENCODING_FAILED;
}

// What one exchange came to: the command function's code and the exchange's result.
struct Outcome {
  int sent;
  int result;
};

// One send-and-confirm exchange; shows nothing.
template <class Send>
Outcome QuietExchange(int expectedCode, Send send) {
  ServiceExchange exchange;
  exchange.Expect(expectedCode);
  const int sent = send();
  return {sent, exchange.Confirm(sent, SERVICE_WAIT_LIMIT)};
}

// The popup of a failed exchange: `refused` (a text titled "Calibration", when given) for a
// value the command function would not send, else the failure popups. Called once the exchange
// is over: the popups wait for the user.
void ShowFailure(Outcome outcome, FailurePopups popups, const char* refused = nullptr) {
  if (outcome.result == 0) return;
  if (outcome.sent != 0) {
    if (refused != nullptr && Refused(outcome.sent))
      MessagePopup("Calibration", refused);
    else if (popups.sendFailed)
      popups.sendFailed();
  } else if (popups.noReply) {
    popups.noReply();
  }
}

// One send-and-confirm exchange with its failure popups.
template <class Send>
int Exchange(int expectedCode, FailurePopups popups, Send send) {
  const Outcome outcome = QuietExchange(expectedCode, send);
  ShowFailure(outcome, popups);
  return outcome.result;
}

// A send-and-confirm that returns at once on the confirmation, without the usual 5 ms pause.
template <class Send>
int ExchangeWithoutPause(int expectedCode, Send send) {
  ServiceExchange exchange;
  exchange.Expect(expectedCode);
  return exchange.Confirm(send(), SERVICE_WAIT_LIMIT, 0);
}

bool ValidCalSensor(int sensor) {
  return sensor >= 0 && sensor < NUM_SENSORS;
}

// The identity step of the header, in the form the firmware speaks; shows nothing. From 7.005
// the sensor type and the two halves of the serial text are three packets, each confirmed
// before the next goes out.
Outcome SendSensorIdentity(const char* serialText, int serialNumber) {
  if (Cell.FirmwareVersion < VXMultiChanFirmware601) {
    return QuietExchange(ACK_SENSOR_SERIAL, [&] {
      return VXMultiChanCALSetSensorSerialNumber_VER540(Cell.Address,
                                                        static_cast<unsigned int>(serialNumber));
    });
  }
  if (Cell.FirmwareVersion < VXMultiChanFirmware701) {
    return QuietExchange(ACK_SENSOR_SERIAL, [&] {
      return VXMultiChanCALSetSensorSNAndType_VER601(
          Cell.Address, static_cast<unsigned int>(serialNumber), CalSensor.SensorType);
    });
  }
  Outcome outcome = QuietExchange(ACK_SENSOR_SERIAL, [&] {
    return VXMultiChanCALSetSensorType_VER701(Cell.Address, CalSensor.SensorType);
  });
  if (outcome.result != 0) return outcome;
  char serial[sizeof(SensorRecord::SerialText)] = {0};
  for (unsigned i = 0; i + 1 < sizeof serial && serialText[i] != '\0'; i++)
    serial[i] = serialText[i];
  outcome = QuietExchange(ACK_SENSOR_SERIAL, [&] {
    return VXMultiChanCALSetSensorSerialNumberPart1_VER701(Cell.Address, serial);
  });
  if (outcome.result != 0) return outcome;
  return QuietExchange(ACK_SENSOR_SERIAL, [&] {
    return VXMultiChanCALSetSensorSerialNumberPart2_VER701(Cell.Address, serial);
  });
}

// 1 from the header's calibration type, which the unit answered, until a save or a cancel is
// confirmed: the unit may be in calibration mode.
std::atomic<int> calibrationModeOn{0};

// A failed header step: the value it could not send (for the refusal popup), and what it came to.
struct HeaderFailure {
  Outcome outcome;
  const char* refused;
};

const char REFUSED_CAL_TYPE[] =
    "The calibration type is not valid.\nPlease choose another calibration type.";
const char REFUSED_ACTIVE_SENSOR[] = "The active sensor is not valid.\nPlease reconnect the unit.";
const char REFUSED_UNIT[] =
    "The calibration unit is not valid for this sensor.\nPlease choose another unit.";
const char REFUSED_RATED_LOAD[] =
    "The rated capacity cannot be sent to the unit.\nPlease enter another value.";
const char REFUSED_VALUE[] = "The calibration holds a value that cannot be sent to the unit.";

// Steps 2 to 8 of the header (after the calibration type); shows nothing. 0, or the failure.
int SendHeaderFields(const char* serialText, int serialNumber, HeaderFailure* failure) {
  auto failed = [failure](Outcome outcome, const char* refused) {
    *failure = {outcome, refused};
    return outcome.result != 0;
  };
  if (failed(QuietExchange(ACK_SET_ACTIVE_SENSOR,
                           [] {
                             return VXMultiChanSetActiveSensorForFirmware(
                                 Cell.FirmwareVersion, Cell.Address,
                                 static_cast<unsigned char>(Cell.Setup.ActiveSensor + 1));
                           }),
             REFUSED_ACTIVE_SENSOR))
    return failure->outcome.result;
  if (failed(QuietExchange(ACK_CHANNEL,
                           [] {
                             return VXMultiChanCALSetChannel_ALLVERSIONS(Cell.Address, 0,
                                                                         Cell.UnitKind);
                           }),
             REFUSED_VALUE))
    return failure->outcome.result;
  if (failed(QuietExchange(ACK_CAL_DATE,
                           [] {
                             return VXMultiChanCALSetCalDate_ALLVERSIONS(
                                 Cell.Address, CalSensor.CalMonth, CalSensor.CalDay,
                                 CalSensor.CalYear);
                           }),
             REFUSED_VALUE))
    return failure->outcome.result;
  if (failed(QuietExchange(
                 ACK_CAL_UNIT,
                 [] { return VXMultiChanCALSetUnit_ALLVERSIONS(Cell.Address, CalSensor.CalUnit); }),
             REFUSED_UNIT))
    return failure->outcome.result;
  if (failed(SendSensorIdentity(serialText, serialNumber), REFUSED_VALUE))
    return failure->outcome.result;
  if (failed(QuietExchange(ACK_MAX_LOAD,
                           [] {
                             return VXMultiChanCALSetMaxLoad_ALLVERSIONS(
                                 Cell.Address, static_cast<float>(CalSensor.RatedLoad));
                           }),
             REFUSED_RATED_LOAD))
    return failure->outcome.result;
  if (Cell.UnitKind == 1 &&
      failed(QuietExchange(ACK_LVDT_GAIN,
                           [] {
                             return VXMultiChanSetChannelGain_LVDTONLY_ALLVERSIONS(
                                 Cell.Address, static_cast<unsigned char>(CalSensor.LVDTGain));
                           }),
             REFUSED_VALUE))
    return failure->outcome.result;
  return 0;
}

// Takes the unit out of the calibration mode a failed header put it in; CalSensor is left as it
// is, so that the same header can be sent again.
void LeaveCalibrationMode(void) {
  const Outcome outcome = QuietExchange(
      ACK_CANCEL_CALIBRATION, [] { return VXMultiChanCALCancel_ALLVERSIONS(Cell.Address); });
  if (outcome.result == 0) calibrationModeOn = 0;
}

// After the unit confirmed a save: the calibration becomes the sensor's and that sensor the
// active one, under the data lock the data receive timer writes Cell with.
void StoreSavedCalibration(int sensor) {
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    SensorRecord& record = Cell.Sensor[sensor];
    record.Calibration = CalSensor;
    if (record.SetupLevel < 1) record.SetupLevel = 1;
    Cell.Setup.ActiveSensor = static_cast<unsigned char>(sensor);
  }
  InitCalData(CalSensor);
  ServicePause(5);
}

}  // namespace

int VXGUI_COMMSLIB_INTERFACE_SendCalibrationInfo(void) {
  const int sensor = ActiveCalSensor;
  if (!ValidCalSensor(sensor)) return SERVICE_NO_REPLY;
  return VXGUI_COMMSLIB_INTERFACE_SendCalibrationInfoWithSerial(Cell.Sensor[sensor].SerialText,
                                                                Cell.Sensor[sensor].SerialNumber);
}

int VXGUI_COMMSLIB_INTERFACE_SendCalibrationInfoWithSerial(const char* serialText,
                                                           int serialNumber) {
  const int sensor = ActiveCalSensor;
  if (!ValidCalSensor(sensor)) return SERVICE_NO_REPLY;
  if (serialText == nullptr) serialText = "";

  const Outcome mode = QuietExchange(ACK_CAL_TYPE, [] {
    return VXMultiChanSetCalType_ALLVERSIONS(Cell.Address, CalSensor.CalType);
  });
  // Answered on the line: the unit is in calibration mode, confirmed or not.
  if (mode.sent == 0) calibrationModeOn = 1;
  HeaderFailure failure{mode, REFUSED_CAL_TYPE};
  FailurePopups popups{CalibrationModePopup, UnitDidNotAcknowledge};
  int result = mode.result;
  if (result == 0) {
    result = SendHeaderFields(serialText, serialNumber, &failure);
    popups = HEADER_POPUPS;
  }
  if (result == 0) return 0;
  // The unit must not stay in a calibration the program gave up: cancel it before the popup.
  if (calibrationModeOn) LeaveCalibrationMode();
  ShowFailure(failure.outcome, popups, failure.refused);
  return result;
}

int VXGUI_COMMSLIB_INTERFACE_UnitInCalibrationMode(void) {
  return calibrationModeOn.load();
}

int VXGUI_COMMSLIB_INTERFACE_SendCalibrationCounts(int point) {
  if (point < 0 || point >= MAX_CAL_POINTS) {
    UnitDidNotReceiveCalData();
    return SERVICE_NO_REPLY;
  }
  return Exchange(ACK_COUNTS, CAL_DATA_POPUPS, [point] {
    return VXMultiChanCALSetAveCounts_ALLVERSIONS(
        Cell.Address, static_cast<unsigned char>(point),
        static_cast<unsigned int>(CalSensor.Points[point].Counts));
  });
}

int VXGUI_COMMSLIB_INTERFACE_SendCalibrationMass(int point) {
  if (point < 0 || point >= MAX_CAL_POINTS) {
    UnitDidNotReceiveCalData();
    return SERVICE_NO_REPLY;
  }
  return Exchange(ACK_MASS, CAL_DATA_POPUPS, [point] {
    return VXMultiChanCALSetMasses_ALLVERSIONS(Cell.Address, static_cast<unsigned char>(point),
                                               static_cast<float>(CalSensor.Points[point].Mass));
  });
}

int VXGUI_COMMSLIB_INTERFACE_SendCalibrationMVV(void) {
  return Exchange(ACK_MVV, CAL_DATA_POPUPS, [] {
    return VXMultiChanCALSetMVV_ALLVERSIONS(Cell.Address,
                                            static_cast<float>(CalSensor.Points[0].MVV));
  });
}

int VXGUI_COMMSLIB_INTERFACE_SendCalibrationSlope(int segment) {
  if (segment < 0 || segment > LAST_SEGMENT) {
    UnitDidNotReceiveCalData();
    return SERVICE_NO_REPLY;
  }
  return Exchange(ACK_SLOPE, CAL_DATA_POPUPS, [segment] {
    return VXMultiChanCALSetSlopes_ALLVERSIONS(Cell.Address, static_cast<unsigned char>(segment),
                                               static_cast<float>(CalSensor.Points[segment].Slope));
  });
}

int VXGUI_COMMSLIB_INTERFACE_SendCalibrationIntercept(int segment) {
  if (segment < 0 || segment > LAST_SEGMENT) {
    UnitDidNotReceiveCalData();
    return SERVICE_NO_REPLY;
  }
  return Exchange(ACK_INTERCEPT, CAL_DATA_POPUPS, [segment] {
    return VXMultiChanCALSetIntercepts_ALLVERSIONS(
        Cell.Address, static_cast<unsigned char>(segment),
        static_cast<float>(CalSensor.Points[segment].Intercept));
  });
}

int VXGUI_COMMSLIB_INTERFACE_SendCalibrationShuntVal(void) {
  return Exchange(ACK_SHUNT_VALUE, NO_POPUPS, [] {
    return VXMultiChanCALSetShuntVal_ALLVERSIONS(Cell.Address,
                                                 static_cast<float>(CalSensor.ShuntValue));
  });
}

int VXGUI_COMMSLIB_INTERFACE_CloseShuntSwitch(void) {
  return ExchangeWithoutPause(
      ACK_SHUNT_SWITCH, [] { return VXMultiChanSetShuntSwitch_ALLVERSIONS(Cell.Address, 1); });
}

int VXGUI_COMMSLIB_INTERFACE_OpenShuntSwitch(void) {
  return ExchangeWithoutPause(
      ACK_SHUNT_SWITCH, [] { return VXMultiChanSetShuntSwitch_ALLVERSIONS(Cell.Address, 0); });
}

int VXGUI_COMMSLIB_INTERFACE_SaveCalibration(void) {
  const int sensor = ActiveCalSensor;
  if (!ValidCalSensor(sensor)) return SERVICE_NO_REPLY;
  const int result = Exchange(ACK_SAVE_CALIBRATION, NO_POPUPS,
                              [] { return VXMultiChanCALSave_ALLVERSIONS(Cell.Address); });
  if (result != 0) return result;
  calibrationModeOn = 0;
  StoreSavedCalibration(sensor);
  return 0;
}

int VXGUI_COMMSLIB_INTERFACE_SaveLoadedCalibration(void) {
  const int sensor = ActiveCalSensor;
  if (!ValidCalSensor(sensor)) return SERVICE_NO_REPLY;
  // Older firmware has no way to store a calibration sent from a file.
  if (VXMultiChanFirmwareForm(VXMC_OP_SAVE_LOADED_CAL, Cell.FirmwareVersion) == 0)
    return SERVICE_NO_REPLY;
  const int result = Exchange(ACK_SAVE_CALIBRATION, NO_POPUPS,
                              [] { return VXMultiChanCALSaveLoadedData_VER601(Cell.Address); });
  if (result != 0) return result;
  calibrationModeOn = 0;
  StoreSavedCalibration(sensor);
  return 0;
}

int VXGUI_COMMSLIB_INTERFACE_CancelCalibration(void) {
  const int result = Exchange(ACK_CANCEL_CALIBRATION, NO_POPUPS,
                              [] { return VXMultiChanCALCancel_ALLVERSIONS(Cell.Address); });
  if (result != 0) return result;
  calibrationModeOn = 0;
  InitCalData(CalSensor);
  return 0;
}

int VXGUI_COMMSLIB_INTERFACE_BoardCalStart(void) {
  int result = Exchange(ACK_BOARD_CAL_MODE, NO_POPUPS,
                        [] { return VXMultiChanSetBoardCalMode_ALLVERSIONS(Cell.Address); });
  if (result != 0) return result;
  if (Cell.FirmwareVersion >= VXMultiChanFirmware700) {
    result = Exchange(ACK_CHANNEL, NO_POPUPS, [] {
      return VXMultiChanCALSetChannel_ALLVERSIONS(Cell.Address, 0, Cell.UnitKind);
    });
    if (result != 0) return result;
  }
  CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
  InitBoardCalData(Cell);
  return 0;
}

int VXGUI_COMMSLIB_INTERFACE_BoardCalSetAnalogGain(void) {
  const int gain = Cell.AnalogGain;
  // The unit confirms with the code of the gain it set, whichever was asked.
  ServiceExchange exchange;
  exchange.Expect(ACK_ANALOG_GAIN_0, ACK_ANALOG_GAIN_1);
  return exchange.Confirm(VXMultiChanSetAnalogGain_ALLVERSIONS(Cell.Address, gain),
                          SERVICE_WAIT_LIMIT);
}

int VXGUI_COMMSLIB_INTERFACE_BoardCalSetSampleRate(void) {
  return Exchange(ACK_SAMPLE_RATE, NO_POPUPS, [] {
    return VXMultiChanSetSampleRate_ALLVERSIONS(Cell.Address,
                                                static_cast<unsigned char>(Cell.UnitSampleRate));
  });
}

int VXGUI_COMMSLIB_INTERFACE_BoardCalOffset(void) {
  return Exchange(ACK_OFFSET_CAL, NO_POPUPS,
                  [] { return VXMultiChanExecuteOffsetCal_ALLVERSIONS(Cell.Address); });
}

int VXGUI_COMMSLIB_INTERFACE_BoardCalGain(void) {
  int result = Exchange(ACK_GAIN_CAL, NO_POPUPS, [] {
    return VXMultiChanExecuteGainCal_ALLVERSIONS(Cell.Address,
                                                 static_cast<float>(Cell.FullScaleMVV));
  });
  if (result != 0) return result;
  result = Exchange(ACK_GAIN_REGISTERS, NO_POPUPS, [] {
    return VXMultiChanGetGainRegistersForFirmware(Cell.FirmwareVersion, Cell.Address);
  });
  if (result != 0) return result;
  return Exchange(ACK_OFFSET_REGISTERS, NO_POPUPS, [] {
    return VXMultiChanGetOffsetRegistersForFirmware(Cell.FirmwareVersion, Cell.Address);
  });
}

int VXGUI_COMMSLIB_INTERFACE_SetDACCalAOutPosGain(float gain, unsigned char selector) {
  return Exchange(ACK_DAC_POS_GAIN, NO_POPUPS, [&] {
    return VXCALMultiChanSetAnalogOutPositiveGain_ALLVERSIONS(Cell.Address, gain, selector);
  });
}

int VXGUI_COMMSLIB_INTERFACE_SetDACCalAOutNegGain(float gain, unsigned char selector) {
  return Exchange(ACK_DAC_NEG_GAIN, NO_POPUPS, [&] {
    return VXCALMultiChanSetAnalogOutNegativeGain_ALLVERSIONS(Cell.Address, gain, selector);
  });
}

int VXGUI_COMMSLIB_INTERFACE_SetDACCalAOutOffset(short offset, unsigned char selector) {
  return Exchange(ACK_DAC_OFFSET, NO_POPUPS, [&] {
    return VXCALMultiChanSetAnalogOutOffset_ALLVERSIONS(Cell.Address, offset, selector);
  });
}
