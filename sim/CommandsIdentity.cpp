// Version, operation mode, unit serial number and name, adding and removing the unit.
#include "sim/Commands.h"
#include "sim/Unit.h"

namespace sim {
namespace {

Reply getVersion(Unit& unit, const Request& req) {
  const UnitState& s = unit.state();
  const bool lvdt = s.kind == UnitKind::Lvdt;
  // LVDT units report their version minus 4.0 and mark themselves with selector 1.
  const float reported = static_cast<float>(lvdt ? s.firmware - 4.0 : s.firmware);
  return makePacket(unit.address(), req.command(), lvdt ? 1 : 0, toBcd(reported));
}

Reply getOperationMode(Unit& unit, const Request& req) {
  return reply(unit, req, byte4(unit.operationMode()));
}

Reply getSerial(Unit& unit, const Request& req) {
  return reply(unit, req, unit.state().settings.serialNumber);
}

Reply setSerial(Unit& unit, const Request& req) {
  unit.state().settings.serialNumber = req.data();
  return reply(unit, req);
}

// The name travels as character 4 in the selector and characters 3, 2, 1, 0 in bytes 4..7.
Reply getName(Unit& unit, const Request& req) {
  const auto& n = unit.state().settings.name;
  Packet p = makePacket(unit.address(), req.command(), static_cast<std::uint8_t>(n[4]));
  p[4] = static_cast<std::uint8_t>(n[3]);
  p[5] = static_cast<std::uint8_t>(n[2]);
  p[6] = static_cast<std::uint8_t>(n[1]);
  p[7] = static_cast<std::uint8_t>(n[0]);
  return p;
}

Reply setName(Unit& unit, const Request& req) {
  auto& n = unit.state().settings.name;
  n[0] = static_cast<char>(req.byte(7));
  n[1] = static_cast<char>(req.byte(6));
  n[2] = static_cast<char>(req.byte(5));
  n[3] = static_cast<char>(req.byte(4));
  n[4] = static_cast<char>(req.selector());
  return reply(unit, req);
}

Reply addressQuery(Unit& unit, const Request& req) {
  return makePacket(unit.address(), 0x10, req.selector(), byte4(unit.address()));
}

// Sent to the factory address 0: only a unit there takes the new address from byte 4.
Reply addUnit(Unit& unit, const Request& req) {
  const std::uint8_t newAddress = req.byte(4);
  if (newAddress < 1 || newAddress > 16) return errorReply(unit, req, ErrorNumber::BadArgument);
  unit.state().address = newAddress;
  return makePacket(newAddress, req.command(), req.selector(), byte4(newAddress));
}

// Acknowledged from the old address; the unit then returns to the factory address.
Reply removeUnit(Unit& unit, const Request& req) {
  Packet ack = reply(unit, req);
  unit.stopStream();
  unit.state().address = 0;
  return ack;
}

constexpr auto tambletMode = [](Unit& u) -> std::uint8_t& { return u.state().factory.tambletMode; };

Reply setTambletMode(Unit& unit, const Request& req) {
  if (req.byte(4) > 1) return errorReply(unit, req, ErrorNumber::BadArgument);
  return writeByte<tambletMode>(unit, req);
}

}  // namespace

void addIdentityCommands(CommandTable& t) {
  t.add(0x70, {getVersion});
  t.add(0xC0, {getOperationMode});
  t.add(0x30, {getSerial});
  t.add(0x31, {setSerial});
  t.add(0x50, {getName});
  t.add(0x51, {setName});
  t.add(0x10, {addressQuery, 0, false, true});
  t.add(0x11, {addUnit});
  t.add(0x13, {removeUnit});
  t.add(0x7C, {readByte<tambletMode>});
  t.add(0x7D, {setTambletMode});
}

}  // namespace sim
