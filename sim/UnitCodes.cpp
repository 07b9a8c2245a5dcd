/*
 * Translates unit codes to and from wire bytes and labels, and converts values between units. Both
 * tables are indexed by code, so their order must follow UnitCode. The reverse lookups scan the
 * same tables, which keeps the two directions in agreement.
 */
#include "sim/UnitCodes.h"

#include <array>
#include <charconv>

namespace sim {
namespace {

constexpr std::array<std::uint8_t, 9> kWireBytes{0xF0, 0x11, 0x12, 0x23, 0x24,
                                                 0x25, 0xF6, 0x37, 0x48};
constexpr std::array<std::string_view, 9> kLabels{"mV/V", "Lbs", "Kg",  "In", "cm",
                                                  "mm",   "%",   "PSI", "Nm"};

bool isLength(std::uint8_t code) {
  return code == kIn || code == kCm || code == kMm;
}
bool isLoad(std::uint8_t code) {
  return code == kLbs || code == kKg;
}

}  // namespace

std::optional<std::uint8_t> wireByteOf(std::uint8_t code) {
  // The code may come from stored data outside 0..8, so it is checked before indexing.
  if (code >= kWireBytes.size()) return std::nullopt;
  return kWireBytes[code];
}

std::optional<std::uint8_t> unitOfWireByte(std::uint8_t wire) {
  for (std::size_t code = 0; code < kWireBytes.size(); ++code)
    if (kWireBytes[code] == wire) return static_cast<std::uint8_t>(code);
  return std::nullopt;
}

double convertUnits(double value, std::uint8_t from, std::uint8_t to) {
  if (from == to) return value;
  if (isLoad(from) && isLoad(to)) return from == kLbs ? value * 0.45359237 : value * 2.2046226;
  if (isLength(from) && isLength(to)) {
    // Equal codes have already returned, so one test of the target settles which of the two
    // remaining units is meant: 2 In becomes 50.8 mm.
    if (from == kIn) return to == kCm ? value * 2.54 : value * 25.4;
    if (from == kCm) return to == kMm ? value * 10 : value * 0.3937007874015748;
    return to == kCm ? value * 0.1 : value * 0.03937007874015748;
  }
  return value;
}

std::string_view unitLabel(std::uint8_t code) {
  return code < kLabels.size() ? kLabels[code] : std::string_view{"?"};
}

std::optional<std::uint8_t> parseUnit(std::string_view text) {
  for (std::size_t code = 0; code < kLabels.size(); ++code)
    if (kLabels[code] == text) return static_cast<std::uint8_t>(code);
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text: "7" gives 7, while "7x", "9" and empty text are
  // rejected.
  if (ec == std::errc{} && end == text.data() + text.size() && value < kLabels.size())
    return static_cast<std::uint8_t>(value);
  return std::nullopt;
}

}  // namespace sim
