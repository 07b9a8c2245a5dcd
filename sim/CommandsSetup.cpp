// Analog output and its calibration, temperature compensation, relays, backup and restore.
#include "sim/Commands.h"
#include "sim/Unit.h"

namespace sim {
namespace {

// Serves the analog output, temperature compensation and relays, and copies settings to and from a
// backup. The values live in different places: output mode and volts in the unit settings, output
// gains and offset in the active sensor's setup, DAC values in the factory state. Switching the
// sensor therefore changes which output gains are addressed. The backup covers the sensor slots
// and the unit settings under separate mask bits, but not the factory state or the relays.
constexpr auto aoutMode = [](Unit& u) -> std::uint8_t& { return u.state().settings.aoutMode; };
constexpr auto aoutVolts = [](Unit& u) -> float& { return u.state().settings.aoutVolts; };
constexpr auto aoutPosGain = [](Unit& u) -> float& {
  return u.state().activeSlot().setup.aoutPosGain;
};
constexpr auto aoutNegGain = [](Unit& u) -> float& {
  return u.state().activeSlot().setup.aoutNegGain;
};
constexpr auto aoutOffset = [](Unit& u) -> std::uint16_t& {
  return u.state().activeSlot().setup.aoutOffset;
};
constexpr auto dacPosGain = [](Unit& u) -> float& { return u.state().factory.dacPosGain; };
constexpr auto dacNegGain = [](Unit& u) -> float& { return u.state().factory.dacNegGain; };
constexpr auto dacOffset = [](Unit& u) -> std::uint16_t& { return u.state().factory.dacOffset; };
constexpr auto savedDacPosGain = [](Unit& u) -> float& {
  return u.state().factory.savedDacPosGain;
};
constexpr auto savedDacNegGain = [](Unit& u) -> float& {
  return u.state().factory.savedDacNegGain;
};
constexpr auto savedDacOffset = [](Unit& u) -> std::uint16_t& {
  return u.state().factory.savedDacOffset;
};
constexpr auto tempCompMode = [](Unit& u) -> std::uint8_t& {
  return u.state().settings.tempCompMode;
};
constexpr auto tempCompPeriod = [](Unit& u) -> std::uint16_t& {
  return u.state().settings.tempCompPeriod;
};

// An analog-output calibration value takes effect at once; with a non-zero selector (the save
// flag) the unit also keeps it.
template <auto InEffect, auto Saved>
Reply writeDacNumber(Unit& unit, const Request& req) {
  InEffect(unit) = req.value();
  // With selector 0 the two values may differ: after a saved 1.0, an unsaved write of 1.1 leaves
  // 1.1 in effect and 1.0 saved.
  if (req.selector() != 0) Saved(unit) = InEffect(unit);
  return reply(unit, req);
}

// The counterpart of writeDacNumber for the 16-bit offset, which arrives as a plain word and not
// as a number to decode.
template <auto InEffect, auto Saved>
Reply writeDacWord(Unit& unit, const Request& req) {
  InEffect(unit) = req.word();
  if (req.selector() != 0) Saved(unit) = InEffect(unit);
  return reply(unit, req);
}

Reply setTempCompPeriod(Unit& unit, const Request& req) {
  // 60 is the shortest period accepted; the 16-bit word limits the longest to 65535.
  if (req.word() < 60) return errorReply(unit, req, ErrorNumber::BadArgument);
  return writeWord<tempCompPeriod>(unit, req);
}

Reply getTempCompReadingStatus(Unit& unit, const Request& req) {
  return reply(unit, req, byte4(unit.state().tempCompSuspended ? 1 : 0));
}

// Byte 4: 1 suspends the compensation readings, 0 resumes them.
Reply setTempCompReadings(Unit& unit, const Request& req) {
  if (req.byte(4) > 1) return errorReply(unit, req, ErrorNumber::BadArgument);
  // Suspending leaves tempCompMode and the period as they are, so resuming needs no other command.
  unit.state().tempCompSuspended = req.byte(4) == 1;
  return reply(unit, req);
}

Reply getRelays(Unit& unit, const Request& req) {
  const auto& r = unit.state().relays;
  return reply(unit, req, bytes45(r[0], r[1]));
}

Reply setRelays(Unit& unit, const Request& req) {
  unit.state().relays = {req.byte(4), req.byte(5)};
  return reply(unit, req);
}

// Mask bits 0..2: sensors 1..3 (calibration, setup and tag); bit 7: the unit setup.
Reply backupSettings(Unit& unit, const Request& req) {
  UnitState& s = unit.state();
  const std::uint8_t mask = req.byte(4);
  // Mask 0x81 copies sensor 1 and the unit settings. Sensors whose bit is clear keep the backup
  // they had before.
  for (std::size_t i = 0; i < 3; ++i)
    if (mask & (1u << i)) s.backupSensors[i] = s.sensors[i];
  if (mask & 0x80) s.backupSettings = s.settings;
  return reply(unit, req);
}

// Restores what the mask selects and what was backed up; the physical sensor stays as it is.
Reply restoreSettings(Unit& unit, const Request& req) {
  UnitState& s = unit.state();
  const std::uint8_t mask = req.byte(4);
  for (std::size_t i = 0; i < 3; ++i) {
    // A selected sensor that was never backed up is skipped, and the command is still
    // acknowledged.
    if ((mask & (1u << i)) && s.backupSensors[i]) {
      // The assignment below replaces the whole slot, including the model held at backup time, so
      // the current model is set aside first and put back afterwards.
      const SensorModel model = s.sensors[i].model;
      s.sensors[i] = *s.backupSensors[i];
      s.sensors[i].model = model;
    }
  }
  if ((mask & 0x80) && s.backupSettings) {
    // The serial number is kept in the same way, while the other settings, such as the unit name
    // and the active sensor, come from the backup.
    const std::uint32_t serial = s.settings.serialNumber;
    s.settings = *s.backupSettings;
    s.settings.serialNumber = serial;
  }
  // Has to follow both restores: the settings may name another active sensor, and even the same
  // sensor may now have a different calibration and setup.
  unit.selectSensor(s.settings.activeSensor);
  // The restored settings may carry a different automatic identification mode.
  unit.updateAutoId();
  return reply(unit, req);
}

}  // namespace

void addSetupCommands(CommandTable& t) {
  t.add(0x4A, {readByte<aoutMode>});
  t.add(0x4B, {writeByte<aoutMode>});
  t.add(0x4C, {readNumber<aoutVolts>});
  t.add(0x4D, {writeNumber<aoutVolts>});
  t.add(0x98, {readNumber<aoutPosGain>});
  t.add(0x99, {writeNumber<aoutPosGain>});
  t.add(0x9A, {readNumber<aoutNegGain>});
  t.add(0x9B, {writeNumber<aoutNegGain>});
  t.add(0x9C, {readWord<aoutOffset>});
  t.add(0x9D, {writeWord<aoutOffset>});
  // The DAC read commands return the value in effect, which after an unsaved write is not the
  // saved one.
  t.add(0x5A, {readNumber<dacPosGain>});
  t.add(0x5B, {writeDacNumber<dacPosGain, savedDacPosGain>});
  t.add(0x5C, {readNumber<dacNegGain>});
  t.add(0x5D, {writeDacNumber<dacNegGain, savedDacNegGain>});
  t.add(0x58, {readWord<dacOffset>});
  t.add(0x59, {writeDacWord<dacOffset, savedDacOffset>});
  t.add(0x3E, {readByte<tempCompMode>});
  t.add(0x3F, {writeByte<tempCompMode>});
  t.add(0x40, {readWord<tempCompPeriod>});
  t.add(0x41, {setTempCompPeriod});
  t.add(0xBC, {getTempCompReadingStatus, kFirmware701});
  t.add(0xBD, {setTempCompReadings, kFirmware701});
  t.add(0x4E, {getRelays});
  t.add(0x4F, {setRelays});
  t.add(0xF1, {backupSettings});
  t.add(0xF3, {restoreSettings});
}

}  // namespace sim
