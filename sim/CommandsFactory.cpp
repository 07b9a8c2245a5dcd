// Maintenance and test commands of the factory build.
#include "sim/Commands.h"
#include "sim/Unit.h"

namespace sim {
namespace {

// Gives a host access to maintenance values, most of them plain fields of the factory state. The
// accessors return references that the shared read and write templates turn into handlers; the
// handlers written out here add a check, store raw request data or call the unit.
constexpr auto displayValue = [](Unit& u) -> float& { return u.state().factory.displayValue; };
constexpr auto calTemperature = [](Unit& u) -> float& { return u.state().factory.calTemperature; };
constexpr auto tempCompSlope = [](Unit& u) -> float& { return u.state().factory.tempCompSlope; };
constexpr auto tempCompIntercept = [](Unit& u) -> float& {
  return u.state().factory.tempCompIntercept;
};
constexpr auto tempCompAveDuration = [](Unit& u) -> std::uint8_t& {
  return u.state().factory.tempCompAveDuration;
};
constexpr auto fullScaleMvv = [](Unit& u) -> float& { return u.state().board.fullScaleMvv; };

Reply echo(Unit& unit, const Request& req) {
  return reply(unit, req);
}

Reply setLed(Unit& unit, const Request& req) {
  unit.state().factory.led = {req.byte(4), req.byte(5)};
  return reply(unit, req);
}

Reply getAveRawData(Unit& unit, const Request& req) {
  // One reading taken at the request's time, sent as a BCD number and not as the bit pattern
  // getCounts uses.
  return reply(unit, req, toBcd(static_cast<float>(unit.rawCounts(req.now))));
}

Reply setTempCompAveDuration(Unit& unit, const Request& req) {
  if (req.byte(4) == 0) return errorReply(unit, req, ErrorNumber::BadArgument);
  return writeByte<tempCompAveDuration>(unit, req);
}

Reply setAclk(Unit& unit, const Request& req) {
  unit.state().factory.aclkRegister = req.data();
  return reply(unit, req);
}

Reply setAdcon(Unit& unit, const Request& req) {
  unit.state().factory.adconRegisters = req.data();
  return reply(unit, req);
}

Reply resetFlash(Unit& unit, const Request& req) {
  // The reply is built after the reset, whereas removeUnit builds its acknowledgement before it
  // changes the unit.
  unit.resetFlash();
  return reply(unit, req);
}

}  // namespace

void addFactoryCommands(CommandTable& t) {
  for (std::uint8_t code : {0x18, 0x1A, 0x1C, 0x1E}) t.add(code, {echo});
  t.add(0x71, {writeNumber<displayValue>});
  t.add(0x73, {setLed});
  t.add(0xD6, {readNumber<calTemperature>});
  t.add(0xD7, {writeNumber<calTemperature>});
  t.add(0x86, {getAveRawData});
  // Reads the same field as 0xD6, so a write through 0xD7 shows up in both; executeGainCal also
  // copies that field into the board temperature.
  t.add(0x88, {readNumber<calTemperature>});  // the averaged temperature reading
  t.add(0x44, {readNumber<tempCompSlope>});
  t.add(0x45, {writeNumber<tempCompSlope>});
  t.add(0x46, {readNumber<tempCompIntercept>});
  t.add(0x47, {writeNumber<tempCompIntercept>});
  t.add(0x42, {readByte<tempCompAveDuration>});
  t.add(0x43, {setTempCompAveDuration});
  t.add(0x39, {setAclk});
  t.add(0x3B, {setAdcon});
  // Changes the field that executeGainCal sets, but leaves the gain registers alone.
  t.add(0x3D, {writeNumber<fullScaleMvv>});
  t.add(0x7F, {resetFlash});
}

}  // namespace sim
