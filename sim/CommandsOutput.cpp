// Active sensor and the active sensor's output settings.
#include "sim/Commands.h"
#include "sim/Unit.h"
#include "sim/UnitCodes.h"

namespace sim {
namespace {

// Chooses which of three sensors is active and reads or changes that sensor's output settings.
// setupOf looks up the active slot on each call, so after setActiveSensor the same commands
// address another sensor's setup. Writes go straight into the slot, with no pending copy as in
// calibration.
SensorSetup& setupOf(Unit& unit) {
  return unit.state().activeSlot().setup;
}

Reply getActiveSensor(Unit& unit, const Request& req) {
  // Sensors are 1..3 on the wire and 0..2 in the settings.
  return reply(unit, req, byte4(static_cast<std::uint8_t>(unit.state().settings.activeSensor + 1)));
}

Reply setActiveSensor(Unit& unit, const Request& req) {
  const std::uint8_t sensor = req.byte(4);
  if (sensor < 1 || sensor > 3) return errorReply(unit, req, ErrorNumber::BadArgument);
  // Choosing the sensor that is already active is acknowledged without running the selection
  // again.
  if (unit.state().settings.activeSensor != sensor - 1)
    unit.selectSensor(static_cast<std::uint8_t>(sensor - 1));
  return reply(unit, req);
}

Reply getOutputUnit(Unit& unit, const Request& req) {
  return reply(unit, req, byte4(wireByteOf(setupOf(unit).units).value_or(0)));
}

// Firmware before 6.01 streams in units 1..6; 6.01 adds mV/V and PSI, 7.03 adds Nm.
Reply setOutputUnit(Unit& unit, const Request& req) {
  const auto code = unitOfWireByte(req.byte(4));
  const double fw = unit.state().firmware;
  const std::uint8_t low = fw < kFirmware601 ? 1 : 0;
  // The limits apply to the decoded unit code, not to the wire byte. Code 7 is refused on 6.00 and
  // accepted from 6.01; code 8 needs 7.03.
  const std::uint8_t high = fw < kFirmware601 ? 6 : fw < kFirmware703 ? 7 : 8;
  if (!code || *code < low || *code > high) return errorReply(unit, req, ErrorNumber::BadArgument);
  setupOf(unit).units = *code;
  return reply(unit, req);
}

constexpr auto digits = [](Unit& u) -> std::uint8_t& { return setupOf(u).digits; };
constexpr auto filter = [](Unit& u) -> std::uint8_t& { return setupOf(u).filter; };
constexpr auto perCentBase = [](Unit& u) -> float& { return setupOf(u).perCentBase; };

Reply setFilter(Unit& unit, const Request& req) {
  // 128 itself is accepted.
  if (req.byte(4) > 128) return errorReply(unit, req, ErrorNumber::BadArgument);
  return writeByte<filter>(unit, req);
}

Reply getDisplayLabel(Unit& unit, const Request& req) {
  const auto& label = setupOf(unit).displayLabel;
  Packet p = reply(unit, req);
  // Characters go out in order, unlike the unit name, which travels reversed.
  for (std::size_t i = 0; i < 4; ++i) p[4 + i] = static_cast<std::uint8_t>(label[i]);
  return p;
}

Reply setDisplayLabel(Unit& unit, const Request& req) {
  SensorSetup& setup = setupOf(unit);
  // The selector is a value to store here, not an index.
  setup.defaultLabelFlag = req.selector();
  for (std::size_t i = 0; i < 4; ++i) setup.displayLabel[i] = static_cast<char>(req.byte(4 + i));
  return reply(unit, req);
}

}  // namespace

void addOutputCommands(CommandTable& t) {
  t.add(0x32, {getActiveSensor});
  t.add(0x33, {setActiveSensor, 0, false, true});
  t.add(0x92, {getOutputUnit});
  t.add(0x93, {setOutputUnit});
  t.add(0x94, {readByte<digits>});
  t.add(0x95, {writeByte<digits>});
  t.add(0x96, {readByte<filter>});
  t.add(0x97, {setFilter});
  t.add(0x90, {readNumber<perCentBase>});
  t.add(0x91, {writeNumber<perCentBase>});
  // The label handlers do not test the firmware themselves; the version stands in their table
  // entries.
  t.add(0x9E, {getDisplayLabel, kFirmware700});
  t.add(0x9F, {setDisplayLabel, kFirmware700});
}

}  // namespace sim
