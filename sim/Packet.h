// The 8-byte packet of the unit's serial protocol, seen from the unit's side. Values and pure
// functions: any thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>

namespace sim {

// The clock of every time in the simulator.
using Clock = std::chrono::steady_clock;
using Packet = std::array<std::uint8_t, 8>;

inline constexpr std::uint8_t kStartByte = 0x0A;
inline constexpr std::uint8_t kBroadcastAddress = 0xFF;
inline constexpr std::uint8_t kErrorReport = 0xEE;

// Error numbers a unit puts into byte 7 of an error report (0xEE).
enum class ErrorNumber : std::uint8_t {
  UnknownCommand = 1,  // not a command of this firmware or unit kind
  BadArgument = 2,     // selector or data out of range
  WrongMode = 3,       // not allowed in the unit's current operation mode
};

// Builds 0A addr cmd sel followed by the 32-bit data, most significant byte first.
Packet makePacket(std::uint8_t address, std::uint8_t command, std::uint8_t selector,
                  std::uint32_t data = 0);

// Data bytes 4..7 as one 32-bit value, byte 4 most significant.
std::uint32_t dataOf(const Packet& packet);
// Sets bytes 4..7 from one 32-bit value, byte 4 most significant.
void setData(Packet& packet, std::uint32_t data);

// A number to and from the unit's 32-bit BCD form, over the codec shared with the program.
std::uint32_t toBcd(float value);
float fromBcd(std::uint32_t word);

// "0A 01 70 00 ..." upper-case hex, bytes separated by blanks.
std::string toHex(std::span<const std::uint8_t> bytes);

}  // namespace sim
