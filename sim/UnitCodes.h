// Units of measure as the unit knows them: codes 0..8, their wire bytes, and conversions
// between units of one quantity. Pure functions: any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace sim {

enum UnitCode : std::uint8_t {
  kMvv = 0,
  kLbs = 1,
  kKg = 2,
  kIn = 3,
  kCm = 4,
  kMm = 5,
  kPercent = 6,
  kPsi = 7,
  kNm = 8,
};

// Wire byte of a unit code (0 -> 0xF0, 1 -> 0x11, ...); nullopt above 8.
std::optional<std::uint8_t> wireByteOf(std::uint8_t code);
// Unit code of a wire byte; nullopt for a byte that is no wire unit.
std::optional<std::uint8_t> unitOfWireByte(std::uint8_t wire);

// Converts value between two units of the same quantity (load: Lbs, Kg; length: In, cm, mm).
// Units of different quantities, and %, mV/V, PSI, Nm, leave the value unchanged.
double convertUnits(double value, std::uint8_t from, std::uint8_t to);

// "Lbs", "Kg", ... ("?" above 8).
std::string_view unitLabel(std::uint8_t code);
// Parses a label ("Lbs", exact case) or a decimal code 0..8; nullopt for anything else.
std::optional<std::uint8_t> parseUnit(std::string_view text);

}  // namespace sim
