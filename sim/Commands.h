// The unit's command catalogue: one handler per command code, with the firmware that first
// knows it. Handlers are grouped by subject in the Commands*.cpp files.
//
// Threads: a handler works on its Unit and runs wherever Unit::handle is called (in a
// Simulator: on the serving thread, under the simulator's mutex). The table is built once and
// only read after.
#pragma once

#include "sim/Packet.h"

#include <array>
#include <cstdint>
#include <optional>

namespace sim {

class Unit;

// One request as a handler sees it: the packet, when it arrived, whether it was broadcast.
struct Request {
  const Packet& packet;
  Clock::time_point now;
  bool broadcast = false;

  std::uint8_t command() const { return packet[2]; }
  std::uint8_t selector() const { return packet[3]; }
  std::uint8_t byte(std::size_t i) const { return packet[i]; }  // packet byte 0..7
  std::uint32_t data() const { return dataOf(packet); }         // bytes 4..7
  std::uint16_t word() const { return static_cast<std::uint16_t>(packet[4] << 8 | packet[5]); }
  float value() const { return fromBcd(dataOf(packet)); }  // bytes 4..7 as BCD
};

// A handler's answer; nullopt: the unit stays silent.
using Reply = std::optional<Packet>;
using Handler = Reply (*)(Unit&, const Request&);

struct CommandSpec {
  Handler handler = nullptr;
  double minFirmware = 0;  // effective firmware version that first knows the command
  bool lvdtOnly = false;   // strain-gauge units report it as unknown
  bool broadcast = false;  // acted on when broadcast (no reply except the address query)
};

// Command code -> its entry.
class CommandTable {
 public:
  // Sets the entry of code (a later add replaces it).
  void add(std::uint8_t code, CommandSpec spec) { specs_[code] = spec; }
  // The entry of code, or null when no handler is registered for it.
  const CommandSpec* find(std::uint8_t code) const {
    return specs_[code].handler != nullptr ? &specs_[code] : nullptr;
  }

 private:
  std::array<CommandSpec, 256> specs_{};
};

// The whole catalogue, built on first use from the add*Commands functions below.
const CommandTable& commandTable();

void addIdentityCommands(CommandTable& table);  // version, mode, serial, name, addressing
void addOutputCommands(CommandTable& table);    // active sensor, output unit, digits, filter, label
void addMeasureCommands(CommandTable& table);   // tare, peak and valley, samples, streams
void addCalibrationCommands(CommandTable& table);  // sensor calibration, identity, tags, auto ID
void addSetupCommands(
    CommandTable& table);  // analog output, temperature compensation, relays, backup
void addBoardCommands(CommandTable& table);    // board calibration
void addFactoryCommands(CommandTable& table);  // maintenance and test commands

// Reply with the request's code and selector and the given data, from this unit's address.
Packet reply(const Unit& unit, const Request& req, std::uint32_t data = 0);
// Error report 0xEE: byte 4 the command in error, byte 7 the error number.
Packet errorReply(const Unit& unit, const Request& req, ErrorNumber error);

// Data helpers: one byte in byte 4, two in bytes 4 and 5, a BCD number, a 16-bit value.
inline std::uint32_t byte4(std::uint8_t b) {
  return std::uint32_t{b} << 24;
}
inline std::uint32_t bytes45(std::uint8_t b4, std::uint8_t b5) {
  return std::uint32_t{b4} << 24 | std::uint32_t{b5} << 16;
}
inline std::uint32_t word45(std::uint16_t w) {
  return std::uint32_t{w} << 16;
}

// Handlers of commands that read or write one stored field. Field is a captureless lambda
// that returns a reference to the field: a float travels as a BCD number, a byte in byte 4, a
// 16-bit value in bytes 4 and 5.
template <auto Field>
Reply readNumber(Unit& unit, const Request& req) {
  return reply(unit, req, toBcd(Field(unit)));
}
template <auto Field>
Reply writeNumber(Unit& unit, const Request& req) {
  Field(unit) = req.value();
  return reply(unit, req);
}
template <auto Field>
Reply readByte(Unit& unit, const Request& req) {
  return reply(unit, req, byte4(Field(unit)));
}
template <auto Field>
Reply writeByte(Unit& unit, const Request& req) {
  Field(unit) = req.byte(4);
  return reply(unit, req);
}
template <auto Field>
Reply readWord(Unit& unit, const Request& req) {
  return reply(unit, req, word45(Field(unit)));
}
template <auto Field>
Reply writeWord(Unit& unit, const Request& req) {
  Field(unit) = req.word();
  return reply(unit, req);
}

}  // namespace sim
