/*
 * Sends settings from Cell, or from arguments, to the unit one command at a time. Each wrapper
 * hands ServiceSendAndConfirm a confirmation code, a wait limit and a lambda that sends the
 * packet. The services that send several commands return the first non-zero result, so a failure
 * partway leaves the earlier settings new and the later ones old. Relay switching and
 * temperature-compensation changes also coordinate through two flags, TaringData and
 * ChangingTempCompensationReadings, which they poll before their exchange starts.
 */
#include "services/WriteConfiguration.h"

#include <atomic>

#include "platform/CriticalSection.h"
#include "protocol/Commands.h"
#include "records/Error.h"
#include "records/Globals.h"
#include "services/ConnectionServices.h"
#include "services/ServiceFrame.h"

// Confirmation codes of the writes (and of the two read-backs).
enum {
  WR_SET_ACTIVE_SENSOR = 0x33,
  WR_TEMP_COMP_MODE = 0x3F,
  WR_TEMP_COMP_PERIOD = 0x41,
  WR_AOUT_MODE = 0x4B,
  WR_AOUT_VOLTS = 0x4D,
  WR_RELAYS = 0x4F,
  WR_UNIT_NAME = 0x51,
  WR_PER_CENT_BASE = 0x91,
  WR_OUTPUT_UNIT = 0x93,
  WR_DIGITS = 0x95,
  WR_FILTER = 0x97,
  WR_AOUT_POS_GAIN = 0x99,
  WR_AOUT_NEG_GAIN = 0x9B,
  WR_AOUT_OFFSET = 0x9D,
  WR_DISPLAY_LABEL = 0x9F,
  WR_TEMP_COMP_READINGS = 0xBD,
  WR_TAG_ID = 0xDD,
  WR_BACKUP = 0xF1,
  WR_RESTORE = 0xF3,
};

// Checks of a flag before relay switching or a change of temperature-compensation readings.
static const int FLAG_WAIT_CHECKS = 41000;

// Waits while flag is 1, outside the exchange lock and on its own count (the exchange that set
// the flag may be counting in CommsTimer on another thread): 0 once the flag is clear, failCode
// after FLAG_WAIT_CHECKS waits of 1 ms or when the program is quitting.
static int WaitWhileSet(const std::atomic<int>& flag, int failCode) {
  return ServiceWaitWhileFlag(FLAG_WAIT_CHECKS, [&] { return flag == 1; }) ? failCode : 0;
}

// Takes the sensor index as Cell stores it, counted from 0, and sends the number counted from 1:
// index 0 goes out as 1, index 2 as 3. Both setup services select the sensor through here, so
// callers must not add the 1 themselves.
static int SendActiveSensor(unsigned char sensor) {
  return ServiceSendAndConfirm(WR_SET_ACTIVE_SENSOR, SERVICE_WAIT_LIMIT, [&] {
    return VXMultiChanSetActiveSensorForFirmware(Cell.FirmwareVersion, Cell.Address,
                                                 static_cast<unsigned char>(sensor + 1));
  });
}

// ---------------------------------------------------------------------------------------------

int VXGUI_COMMSLIB_INTERFACE_SendCellSetup(void) {
  // A reference into Cell, not a copy: each lambda reads its field when it is called, so a change
  // to Cell.Setup during the sequence reaches the commands not yet sent.
  const CellSetup& setup = Cell.Setup;
  char name[6];
  // Exactly five characters are copied, whatever they hold, and the sixth byte ends the string
  // even when all five are in use.
  for (int i = 0; i < 5; i++) name[i] = setup.UnitName[i];
  name[5] = '\0';

  int result = ServiceSendAndConfirm(WR_UNIT_NAME, SERVICE_WAIT_LIMIT, [&] {
    return VXMultiChanSetCellName_ALLVERSIONS(Cell.Address, name);
  });
  if (result != 0) return result;
  result = SendActiveSensor(setup.ActiveSensor);
  if (result != 0) return result;
  result = ServiceSendAndConfirm(WR_AOUT_MODE, SERVICE_WAIT_LIMIT, [&] {
    return VXMultiChanSetAnalogOutMode_ALLVERSIONS(Cell.Address,
                                                   static_cast<unsigned char>(setup.AOutMode));
  });
  if (result != 0) return result;
  result = ServiceSendAndConfirm(WR_AOUT_VOLTS, SERVICE_WAIT_LIMIT, [&] {
    return VXMultiChanSetAnalogOutVolts_ALLVERSIONS(Cell.Address, setup.AOutVolts);
  });
  if (result != 0) return result;
  // A period the command refuses ends the sequence here: name, sensor and analog output are
  // already in the unit, while the compensation mode and automatic identification are not sent.
  result = ServiceSendAndConfirm(WR_TEMP_COMP_PERIOD, SERVICE_WAIT_LIMIT, [&] {
    return VXMultiChanSetTempCompensationPeriod_ALLVERSIONS(Cell.Address, setup.TempCompPeriod);
  });
  if (result != 0) return result;
  result = ServiceSendAndConfirm(WR_TEMP_COMP_MODE, SERVICE_WAIT_LIMIT, [&] {
    return VXMultiChanSetTempCompensationMode_ALLVERSIONS(
        Cell.Address, static_cast<unsigned char>(setup.TempCompMode));
  });
  if (result != 0) return result;
  result = VXGUI_COMMSLIB_INTERFACE_SetAutoID(static_cast<unsigned char>(setup.AutoIDMode));
  if (result != 0) return result;
  // The unit may pick another sensor once automatic identification is on.
  result = VXGUI_COMMSLIB_INTERFACE_GetAutoID();
  if (result != 0) return result;
  // The result of this last read becomes the result of the whole service, so a non-zero value can
  // also mean that all the writes were confirmed and just the read-back failed.
  return VXGUI_COMMSLIB_INTERFACE_GetActiveSensor();
}

// The output commands below pass no sensor number, so the sensor has to be selected before any of
// them is sent.
int VXGUI_COMMSLIB_INTERFACE_SendSensorSetup(void) {
  // An index of NUM_SENSORS or more would reach past the end of Cell.Sensor, so sensor 0 stands in
  // for it. That fallback is also what the unit is told to make active, while
  // Cell.Setup.ActiveSensor keeps its value.
  const unsigned char s = Cell.Setup.ActiveSensor < NUM_SENSORS ? Cell.Setup.ActiveSensor : 0;
  const SensorSetup& setup = Cell.Sensor[s].Setup;

  int result = SendActiveSensor(s);
  if (result != 0) return result;
  result = ServiceSendAndConfirm(WR_FILTER, SERVICE_WAIT_LIMIT, [&] {
    return VXMultiChanSetFilter_ALLVERSIONS(Cell.Address, setup.Filter);
  });
  if (result != 0) return result;
  // Below 7.00 the label is skipped without an error, so a result of 0 does not by itself show
  // that a label was sent.
  if (Cell.FirmwareVersion >= VXMultiChanFirmware700) {
    char label[5];
    for (int i = 0; i < 4; i++) label[i] = setup.DisplayLabel[i];
    label[4] = '\0';
    result = ServiceSendAndConfirm(WR_DISPLAY_LABEL, SERVICE_WAIT_LIMIT, [&] {
      return VXMultiChanSetDisplayLabel_VER700(
          Cell.Address, static_cast<unsigned char>(setup.DefaultLabelFlag), label);
    });
    if (result != 0) return result;
  }
  result = ServiceSendAndConfirm(WR_DIGITS, SERVICE_WAIT_LIMIT, [&] {
    return VXMultiChanSetOutputDigits_ALLVERSIONS(Cell.Address, setup.Digits);
  });
  if (result != 0) return result;
  result = ServiceSendAndConfirm(WR_AOUT_OFFSET, SERVICE_WAIT_LIMIT, [&] {
    return VXMultiChanSetAnalogOutOffset_ALLVERSIONS(Cell.Address, setup.AOutOffset);
  });
  if (result != 0) return result;
  result = ServiceSendAndConfirm(WR_AOUT_POS_GAIN, SERVICE_WAIT_LIMIT, [&] {
    return VXMultiChanSetAnalogOutPositiveGain_ALLVERSIONS(Cell.Address, setup.AOutPosGain);
  });
  if (result != 0) return result;
  result = ServiceSendAndConfirm(WR_AOUT_NEG_GAIN, SERVICE_WAIT_LIMIT, [&] {
    return VXMultiChanSetAnalogOutNegativeGain_ALLVERSIONS(Cell.Address, setup.AOutNegGain);
  });
  if (result != 0) return result;
  result = ServiceSendAndConfirm(WR_PER_CENT_BASE, SERVICE_WAIT_LIMIT, [&] {
    return VXMultiChanSetPerCentBase_ALLVERSIONS(Cell.Address,
                                                 static_cast<float>(setup.PerCentBase));
  });
  if (result != 0) return result;

  // Copied once, so that the range check and the indexing use the same value. This is the sensor
  // last calibrated, which may differ from s, the one just configured.
  const int calSensor = ActiveCalSensor;
  if (calSensor >= 0 && calSensor < NUM_SENSORS) {
    {
      CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
      // Reached only after all the commands above were confirmed. Level 1 becomes 2, and level 0
      // stays 0, so a sensor without a first setup level is not promoted.
      if (Cell.Sensor[calSensor].SetupLevel >= 1) Cell.Sensor[calSensor].SetupLevel = 2;
    }
  }
  return 0;
}

// The code is not translated here, so the caller must choose it for the unit's firmware: 0 is
// refused with -2 on 6.00 but sent on 6.01. Cell is not updated with the new unit either.
int VXGUI_COMMSLIB_INTERFACE_SetTestUnits(unsigned char unit) {
  return ServiceSendAndConfirm(WR_OUTPUT_UNIT, SERVICE_WAIT_LIMIT, [&] {
    return VXMultiChanSetOutputUnitForFirmware(Cell.FirmwareVersion, Cell.Address, unit);
  });
}

int VXGUI_COMMSLIB_INTERFACE_SetSensorDigits(void) {
  // Copied before the exchange, so the value sent is the one the record held on entry, even if the
  // active sensor changes before the packet goes out.
  const unsigned char digits = ActiveSensorRecord().Setup.Digits;
  return ServiceSendAndConfirm(WR_DIGITS, SERVICE_WAIT_LIMIT, [&] {
    return VXMultiChanSetOutputDigits_ALLVERSIONS(Cell.Address, digits);
  });
}

// One half of a tag: the command function reverses its four bytes, so they are handed over
// reversed and arrive in order in packet bytes 4..7.
static int SendTagHalf(int (*command)(unsigned char, const unsigned char*),
                       const unsigned char* half) {
  // For a half of 1, 2, 3, 4 this array holds 4, 3, 2, 1, which the command function turns back
  // into 1, 2, 3, 4.
  const unsigned char reversed[4] = {half[3], half[2], half[1], half[0]};
  int result = ServiceSendAndConfirm(WR_TAG_ID, SERVICE_WAIT_LIMIT,
                                     [&] { return command(Cell.Address, reversed); });
  if (result == -2)
    UnitDidNotAcknowledge();
  else if (result != 0)
    UnitDidNotReceiveCalData();
  return result;
}

// The tag must have eight readable bytes. A null tag returns -2 silently, whereas a -2 from
// SendTagHalf has already shown its message. When the second half fails, the first is already in
// the unit, so a retry has to send the whole tag.
int VXGUI_COMMSLIB_INTERFACE_SendAutoIDTag(const unsigned char* tag) {
  if (tag == nullptr) return -2;
  int result = SendTagHalf(VXMultiChanSetTagID1_ALLVERSIONS, tag);
  if (result != 0) return result;
  return SendTagHalf(VXMultiChanSetTagID2_ALLVERSIONS, tag + 4);
}

int VXGUI_COMMSLIB_INTERFACE_SetAnalogOutMode(int mode) {
  // Checked before the cast to unsigned char, which would otherwise turn 256 into mode 0 and -255
  // into mode 1.
  if (mode != 0 && mode != 1) return -3;
  return ServiceSendAndConfirm(WR_AOUT_MODE, SERVICE_WAIT_LIMIT, [&] {
    return VXMultiChanSetAnalogOutMode_ALLVERSIONS(Cell.Address, static_cast<unsigned char>(mode));
  });
}

int VXGUI_COMMSLIB_INTERFACE_SetAnalogOutVoltage(float volts) {
  return ServiceSendAndConfirm(WR_AOUT_VOLTS, SERVICE_WAIT_LIMIT, [&] {
    return VXMultiChanSetAnalogOutVolts_ALLVERSIONS(Cell.Address, volts);
  });
}

// The two waits run one after the other, each with its own count, so at 1 ms a check a call can
// hold its thread for more than 80 seconds before the exchange begins. The result tells which flag
// was in the way.
int VXGUI_COMMSLIB_INTERFACE_SetRelaySwitches(unsigned char relay1, unsigned char relay2) {
  int result = WaitWhileSet(ChangingTempCompensationReadings, -5);
  if (result != 0) return result;
  result = WaitWhileSet(TaringData, -6);
  if (result != 0) return result;
  return ServiceSendAndConfirm(WR_RELAYS, SERVICE_WAIT_LIMIT, [&] {
    return VXMultiChanSetRelays_ALLVERSIONS(Cell.Address, relay1, relay2, 1);
  });
}

// Shared path of suspend and resume, which differ only in the command passed in and are confirmed
// by the same code. Older firmware returns before the wait, so there a running tare causes no
// delay and the flag is not touched.
static int ChangeTempCompReadings(int (*command)(unsigned char)) {
  if (Cell.FirmwareVersion < VXMultiChanFirmware701) return 0;
  int result = WaitWhileSet(TaringData, -6);
  if (result != 0) return result;
  // Raised after the tare wait, so a timeout there leaves the flag as it was, and before the send,
  // so that relay switching on another thread already holds off when the packet goes out.
  ChangingTempCompensationReadings = 1;
  result = ServiceSendAndConfirm(WR_TEMP_COMP_READINGS, SERVICE_WAIT_LIMIT,
                                 [&] { return command(Cell.Address); });
  if (result != 0) return result;  // the flag stays set: relay switching holds off
  ChangingTempCompensationReadings = 0;
  return 0;
}

int VXGUI_COMMSLIB_INTERFACE_SuspendTempCompReadings(unsigned char) {
  return ChangeTempCompReadings(VXMultiChanSuspendTempCompensationReadings_VER701);
}

int VXGUI_COMMSLIB_INTERFACE_ResumeTempCompReadings(unsigned char) {
  return ChangeTempCompReadings(VXMultiChanResumeTempCompensationReadings_VER701);
}

int VXGUI_COMMSLIB_INTERFACE_BackupSettings(unsigned char what) {
  return ServiceSendAndConfirm(WR_BACKUP, SERVICE_WAIT_LIMIT, [&] {
    return VXMultiChanBackupSettings_ALLVERSIONS(Cell.Address, what);
  });
}

// Allows the long wait limit, where the backup uses the ordinary one. The restored settings are
// not read back into Cell here; that is left to the caller.
int VXGUI_COMMSLIB_INTERFACE_RestoreSettings(unsigned char what) {
  return ServiceSendAndConfirm(WR_RESTORE, SERVICE_LONG_WAIT_LIMIT, [&] {
    return VXMultiChanRestoreSettings_ALLVERSIONS(Cell.Address, what);
  });
}
