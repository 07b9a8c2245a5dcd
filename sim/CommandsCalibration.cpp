// Sensor calibration of the active sensor, sensor identity, identification tags and automatic
// identification. While the unit is in calibration mode the calibration commands work on a
// pending record that a save stores and a cancel drops.
#include "sim/Commands.h"
#include "sim/Unit.h"
#include "sim/UnitCodes.h"

namespace sim {
namespace {

// Handlers here take one request, change or read the unit's state and answer with a packet, or
// with an error reply when an argument or the mode does not fit. The calibration and
// sensor-identity handlers reach their record through calOf, which returns the pending copy while
// calibrationMode is non-zero and the active slot's stored record otherwise. The same write is
// therefore provisional in one case and immediate in the other. setCalType has to come first for a
// provisional edit, because it fills the pending copy that saveCalibration later writes back. Tags
// and automatic identification stay outside that cycle.
SensorCalibration& calOf(Unit& unit) {
  UnitState& s = unit.state();
  return s.calibrationMode != 0 ? s.pendingCalibration : s.activeSlot().calibration;
}

// Relies on setCalType having limited the mode to 0xC1..0xC4, so the default branch stands for
// 0xC4 alone. A further mode needs a case here as well as a wider check there.
std::uint8_t calTypeOfMode(std::uint8_t mode) {
  switch (mode) {
    case 0xC1:
      return kCalSixPoint;
    case 0xC2:
      return kCalTwoPoint;
    case 0xC3:
      return kCalMvv;
    default:
      return kCalShunt;
  }
}

Reply setCalType(Unit& unit, const Request& req) {
  const std::uint8_t mode = req.byte(4);
  if (mode < 0xC1 || mode > 0xC4) return errorReply(unit, req, ErrorNumber::BadArgument);
  UnitState& s = unit.state();
  // Copying the stored record first means that fields the host never sends survive a save. Sending
  // this command again during calibration copies afresh and loses the edits made so far.
  s.pendingCalibration = s.activeSlot().calibration;
  s.pendingCalibration.calType = calTypeOfMode(mode);
  // From here on calOf returns the pending copy.
  s.calibrationMode = mode;
  return reply(unit, req);
}

Reply getCalUnit(Unit& unit, const Request& req) {
  // A unit code that has no wire byte is reported as 0, not as an error.
  return reply(unit, req, byte4(wireByteOf(calOf(unit).calUnit).value_or(0)));
}

Reply setCalUnit(Unit& unit, const Request& req) {
  const auto code = unitOfWireByte(req.byte(4));
  // An unknown wire byte leaves code empty, so that test must stay ahead of the dereferences. kMvv
  // and kPercent are known units but are refused as a calibration unit.
  if (!code || *code == kMvv || *code == kPercent)
    return errorReply(unit, req, ErrorNumber::BadArgument);
  calOf(unit).calUnit = *code;
  return reply(unit, req);
}

// Each accessor calls calOf when it is used, so the shared read and write templates follow the
// calibration mode without testing it themselves.
constexpr auto ratedLoad = [](Unit& u) -> float& { return calOf(u).ratedLoad; };
constexpr auto sensorMvv = [](Unit& u) -> float& { return calOf(u).mvv; };
constexpr auto shuntValue = [](Unit& u) -> float& { return calOf(u).shuntValue; };
constexpr auto lvdtGain = [](Unit& u) -> std::uint8_t& { return calOf(u).lvdtGain; };
constexpr auto channel = [](Unit& u) -> std::uint8_t& { return calOf(u).channelByte; };

// Channel bytes: 0x45 / 0x48 (LVDT) for channel 0, 0x23 / 0x28 for channel 1, 0x67 for channel 2.
Reply setChannel(Unit& unit, const Request& req) {
  const std::uint8_t b = req.byte(4);
  // The wire bytes themselves are checked, not channel numbers: 0, 1 or 2 in byte 4 is refused.
  if (b != 0x48 && b != 0x45 && b != 0x28 && b != 0x23 && b != 0x67)
    return errorReply(unit, req, ErrorNumber::BadArgument);
  return writeByte<channel>(unit, req);
}

// Month in byte 4, day in byte 5, the year in bytes 6..7, high byte first.
Reply getCalDate(Unit& unit, const Request& req) {
  const SensorCalibration& c = calOf(unit);
  // The year fills the low 16 bits left free by month and day: 15 March 2024 gives 0x030F07E8.
  return reply(unit, req, bytes45(c.month, c.day) | c.year);
}

Reply setCalDate(Unit& unit, const Request& req) {
  SensorCalibration& c = calOf(unit);
  c.month = req.byte(4);
  c.day = req.byte(5);
  // Bytes 0x07 and 0xE8 give 0x07E8, the year 2024.
  c.year = static_cast<std::uint16_t>(req.byte(6) << 8 | req.byte(7));
  return reply(unit, req);
}

// Per-point values: segments 0..4 for slopes and intercepts, points 0..5 for counts and masses.
template <std::size_t Last>
bool pointInRange(const Request& req) {
  // Last is inclusive, so 4 admits five segments and 5 admits six points. Callers must run this
  // check before they index points with the selector.
  return req.selector() <= Last;
}

// Segment i keeps its slope in points[i], beside the counts and mass of point i. Six points bound
// five segments, so selector 5 is refused here although getCounts accepts it.
Reply getSlope(Unit& unit, const Request& req) {
  if (!pointInRange<4>(req)) return errorReply(unit, req, ErrorNumber::BadArgument);
  return reply(unit, req, toBcd(calOf(unit).points[req.selector()].slope));
}

// Writes the slope alone. The intercept, counts and mass in the same entry stay as they are, so a
// host that changes a segment has to send each of them.
Reply setSlope(Unit& unit, const Request& req) {
  if (!pointInRange<4>(req)) return errorReply(unit, req, ErrorNumber::BadArgument);
  calOf(unit).points[req.selector()].slope = req.value();
  return reply(unit, req);
}

Reply getIntercept(Unit& unit, const Request& req) {
  if (!pointInRange<4>(req)) return errorReply(unit, req, ErrorNumber::BadArgument);
  return reply(unit, req, toBcd(calOf(unit).points[req.selector()].intercept));
}

Reply setIntercept(Unit& unit, const Request& req) {
  if (!pointInRange<4>(req)) return errorReply(unit, req, ErrorNumber::BadArgument);
  calOf(unit).points[req.selector()].intercept = req.value();
  return reply(unit, req);
}

Reply getCounts(Unit& unit, const Request& req) {
  if (!pointInRange<5>(req)) return errorReply(unit, req, ErrorNumber::BadArgument);
  // Counts travel as a plain 32-bit pattern, not as BCD like the slope or mass: -1 is sent as
  // 0xFFFFFFFF.
  return reply(unit, req, static_cast<std::uint32_t>(calOf(unit).points[req.selector()].counts));
}

Reply setCounts(Unit& unit, const Request& req) {
  if (!pointInRange<5>(req)) return errorReply(unit, req, ErrorNumber::BadArgument);
  // The cast undoes the one in getCounts, so 0xFFFFFFFF is stored as -1.
  calOf(unit).points[req.selector()].counts = static_cast<std::int32_t>(req.data());
  return reply(unit, req);
}

Reply getMass(Unit& unit, const Request& req) {
  if (!pointInRange<5>(req)) return errorReply(unit, req, ErrorNumber::BadArgument);
  return reply(unit, req, toBcd(calOf(unit).points[req.selector()].mass));
}

Reply setMass(Unit& unit, const Request& req) {
  if (!pointInRange<5>(req)) return errorReply(unit, req, ErrorNumber::BadArgument);
  calOf(unit).points[req.selector()].mass = req.value();
  return reply(unit, req);
}

Reply setShuntSwitch(Unit& unit, const Request& req) {
  if (req.byte(4) > 1) return errorReply(unit, req, ErrorNumber::BadArgument);
  // The switch belongs to the unit state, not to the calibration record, so it changes at once in
  // either mode. Both saving and cancelling open it again.
  unit.state().shuntClosed = req.byte(4) == 1;
  return reply(unit, req);
}

// The pending record is not cleared; with the mode at 0 calOf no longer returns it, and the next
// setCalType overwrites it. Outside calibration mode the command is accepted too and just opens
// the shunt switch.
Reply cancelCalibration(Unit& unit, const Request& req) {
  unit.state().calibrationMode = 0;
  unit.state().shuntClosed = false;
  return reply(unit, req);
}

// Selector 0 stores a calibration made on the unit, 1 one loaded from a file (6.01 and later).
Reply saveCalibration(Unit& unit, const Request& req) {
  UnitState& s = unit.state();
  if (req.selector() > 1 || (req.selector() == 1 && s.firmware < kFirmware601))
    return errorReply(unit, req, ErrorNumber::BadArgument);
  // Without this test a save outside calibration mode would overwrite the stored calibration with
  // whatever the pending record last held.
  if (s.calibrationMode == 0) return errorReply(unit, req, ErrorNumber::WrongMode);
  SensorSlot& slot = s.activeSlot();
  slot.calibration = s.pendingCalibration;
  // The output unit follows the calibration unit, which replaces an earlier choice made through
  // setOutputUnit.
  slot.setup.units = slot.calibration.calUnit;
  s.calibrationMode = 0;
  s.shuntClosed = false;
  // Selects the sensor that is already active. It runs after the slot and the mode are updated, so
  // the selection works from the new calibration.
  unit.selectSensor(s.settings.activeSensor);
  return reply(unit, req);
}

// Sensor identity. Before 6.01 a numeric serial number; from 6.01 the selector carries the
// sensor type; from 7.01 an 8-character serial number in two halves (selectors 0 and 1,
// characters reversed in bytes 4..7) and the type under selector 2.
Reply getSensorSerial(Unit& unit, const Request& req) {
  const SensorCalibration& c = calOf(unit);
  const double fw = unit.state().firmware;
  if (fw < kFirmware601) return reply(unit, req, c.serialNumber);
  // The type shares the packet with the number by taking the selector's place, cut to three bits;
  // the setter admits types 0..5, which fit.
  if (fw < kFirmware701)
    return makePacket(unit.address(), req.command(), static_cast<std::uint8_t>(c.sensorType & 7),
                      c.serialNumber);
  if (req.selector() == 2) return reply(unit, req, byte4(c.sensorType));
  if (req.selector() > 2) return errorReply(unit, req, ErrorNumber::BadArgument);
  const std::size_t first = req.selector() == 0 ? 0 : 4;
  Packet p = reply(unit, req);
  // With serial text ABCDEFGH and selector 1, first is 4, so E goes to byte 7 and H to byte 4:
  // bytes 4..7 read H, G, F, E.
  for (std::size_t i = 0; i < 4; ++i) p[7 - i] = static_cast<std::uint8_t>(c.serialText[first + i]);
  return p;
}

Reply setSensorSerial(Unit& unit, const Request& req) {
  SensorCalibration& c = calOf(unit);
  const double fw = unit.state().firmware;
  if (fw < kFirmware601) {
    c.serialNumber = req.data();
  } else if (fw < kFirmware701) {
    // Tested before either field is written, so a refused type leaves the serial number unchanged
    // as well.
    if (req.selector() > 5) return errorReply(unit, req, ErrorNumber::BadArgument);
    c.serialNumber = req.data();
    c.sensorType = req.selector();
  } else if (req.selector() == 2) {
    if (req.byte(4) > 5) return errorReply(unit, req, ErrorNumber::BadArgument);
    c.sensorType = req.byte(4);
  } else if (req.selector() <= 1) {
    const std::size_t first = req.selector() == 0 ? 0 : 4;
    for (std::size_t i = 0; i < 4; ++i)
      c.serialText[first + i] = static_cast<char>(req.byte(7 - i));
  } else {
    return errorReply(unit, req, ErrorNumber::BadArgument);
  }
  return reply(unit, req);
}

// Tag half 1 (selector 0) is tag bytes 0..3, half 2 bytes 4..7, in bytes 4..7 in order.
Reply getTag(Unit& unit, const Request& req) {
  if (req.selector() > 1) return errorReply(unit, req, ErrorNumber::BadArgument);
  const auto& tag = unit.state().activeSlot().tag;
  Packet p = reply(unit, req);
  // Selector 1 with i = 2 puts tag[6] in byte 6. The selector check above keeps the index at 7 or
  // below.
  for (std::size_t i = 0; i < 4; ++i) p[4 + i] = tag[req.selector() * 4u + i];
  return p;
}

// The tag is written to the active slot directly, so it changes at once even during calibration,
// and a cancel does not bring the old one back.
Reply setTag(Unit& unit, const Request& req) {
  if (req.selector() > 1) return errorReply(unit, req, ErrorNumber::BadArgument);
  auto& tag = unit.state().activeSlot().tag;
  for (std::size_t i = 0; i < 4; ++i) tag[req.selector() * 4u + i] = req.byte(4 + i);
  return reply(unit, req);
}

Reply getAutoId(Unit& unit, const Request& req) {
  const UnitState& s = unit.state();
  return reply(unit, req, bytes45(s.settings.autoIdMode, s.autoIdState));
}

Reply setAutoId(Unit& unit, const Request& req) {
  if (req.byte(4) > 1) return errorReply(unit, req, ErrorNumber::BadArgument);
  unit.state().settings.autoIdMode = req.byte(4);
  // updateAutoId gets no argument, so the new mode has to be in the settings before the call.
  unit.updateAutoId();
  return reply(unit, req);
}

}  // namespace

// The values 0xC1..0xC4 serve twice, as command codes here and as modes in byte 4 of setCalType.
// Command 0xC2 reads the sensor serial, while command 0xC1 with 0xC2 in byte 4 starts a two-point
// calibration.
void addCalibrationCommands(CommandTable& t) {
  t.add(0xC1, {setCalType});
  t.add(0xC8, {getCalUnit});
  t.add(0xC9, {setCalUnit});
  t.add(0xDA, {readByte<channel>});
  t.add(0xDB, {setChannel});
  t.add(0xC6, {readNumber<ratedLoad>});
  t.add(0xC7, {writeNumber<ratedLoad>});
  t.add(0xC4, {getCalDate});
  t.add(0xC5, {setCalDate});
  t.add(0xD4, {readNumber<sensorMvv>});
  t.add(0xD5, {writeNumber<sensorMvv>});
  t.add(0xCC, {getSlope});
  t.add(0xCD, {setSlope});
  t.add(0xCE, {getIntercept});
  t.add(0xCF, {setIntercept});
  t.add(0xD0, {getCounts});
  t.add(0xD1, {setCounts});
  t.add(0xD2, {getMass});
  t.add(0xD3, {setMass});
  t.add(0xCA, {readNumber<shuntValue>});
  t.add(0xCB, {writeNumber<shuntValue>});
  t.add(0x61, {setShuntSwitch});
  t.add(0xDE, {readByte<lvdtGain>, 0, true});
  t.add(0xDF, {writeByte<lvdtGain>, 0, true});
  t.add(0xD8, {cancelCalibration});
  t.add(0xD9, {saveCalibration});
  t.add(0xC2, {getSensorSerial});
  t.add(0xC3, {setSensorSerial});
  t.add(0xDC, {getTag});
  t.add(0xDD, {setTag});
  t.add(0x5E, {getAutoId});
  t.add(0x5F, {setAutoId});
}

}  // namespace sim
