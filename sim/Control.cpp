/*
 * Turns one line of text into calls on the simulator and a text reply. execute cuts the line into
 * words, compares the first with the known commands, converts the others with strict parsers and
 * then acts on the bus or on the selected unit. The parsers and the argument check report bad
 * input by throwing, and the catch at the end of execute turns that into an "error:" reply. The
 * selected address is the state that carries over from one line to the next.
 */
#include "sim/Control.h"

#include <charconv>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace sim {
namespace {

// Splits at spaces, tabs and carriage returns, so a line ending in CRLF gives the same words as
// one ending in LF. The views point into line, which must outlive them.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> list;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    // Trailing blanks leave start at the end of the line, and this test keeps them from adding an
    // empty word.
    if (i > start) list.push_back(line.substr(start, i - start));
  }
  return list;
}

// The whole text must be a number: "5kg" stops at the k, so end falls short and it is refused.
// Empty text fails through ec.
double toNumber(std::string_view text, const char* what) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size())
    throw std::invalid_argument(std::string(what) + " is not a number: '" + std::string(text) +
                                "'");
  return value;
}

// from_chars takes no minus sign for an unsigned type and reports overflow through ec, so "-1" is
// refused rather than wrapped to a huge value.
unsigned long long toUnsigned(std::string_view text, const char* what, unsigned long long max) {
  unsigned long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value > max)
    throw std::invalid_argument(std::string(what) + " must be a whole number up to " +
                                std::to_string(max));
  return value;
}

std::array<std::uint8_t, 8> toTag(std::string_view hex) {
  // Length and digits are checked up front, which is why the conversions below can ignore their
  // results.
  if (hex.size() != 16 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
    throw std::invalid_argument("a tag is 16 hex digits");
  std::array<std::uint8_t, 8> tag{};
  // Two digits make one byte, in reading order: "0A1B..." gives 0x0A, then 0x1B.
  for (std::size_t i = 0; i < 8; ++i)
    std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, tag[i], 16);
  return tag;
}

}  // namespace

Control::Control(Simulator& simulator, std::function<void()> onQuit)
    : sim_(simulator), onQuit_(std::move(onQuit)) {
  // On an empty bus selected_ keeps its initial 0.
  sim_.withBus([&](Bus& bus) {
    const auto units = bus.units();
    if (!units.empty()) selected_ = units.front()->address();
  });
}

std::string Control::help() {
  return "commands:\n"
         "  units                      list the units on the bus\n"
         "  select ADDR                direct the following commands at the unit at ADDR\n"
         "  state [ADDR]               the unit's state as JSON\n"
         "  load VALUE                 constant load on the active sensor\n"
         "  profile SPEC               constant:V | ramp:FROM:TO:SECONDS[:repeat] | "
         "sine:MEAN:AMP:PERIOD |\n"
         "                             break:PEAK:RISE[:AFTER] | csv:PATH[:loop]\n"
         "  noise SIGMA [SEED]         gaussian noise on the load (0 switches it off)\n"
         "  attach TAG | detach        identification tag (16 hex digits) of the sensor plugged "
         "in\n"
         "  fault SPEC                 arm a fault, e.g. no-answer, late:300,cmd=0x70, "
         "silence-after:10\n"
         "  faults | clear-faults      list or disarm the faults\n"
         "  pace on|off                write bytes at 38400 baud\n"
         "  log [N]                    the last N packets (default 20)\n"
         "  power-cycle                switch the unit off and on (kept settings come back)\n"
         "  quit                       end the simulator\n";
}

// Empty text stands for the selected unit. An address is decimal: "0x10" is refused because
// parsing stops at the x.
std::uint8_t Control::target(std::string_view addressText) const {
  if (addressText.empty()) return selected_;
  return static_cast<std::uint8_t>(toUnsigned(addressText, "the address", 255));
}

std::string Control::execute(std::string_view line) {
  const auto w = words(line);
  if (w.empty()) return "ok";
  const std::string_view cmd = w[0];
  // Counts arguments without the command word, hence the + 1: need(1, 2) accepts two or three
  // words. It has to run before w[1] is read, since a missing word would be an access past the
  // end.
  auto need = [&](std::size_t min, std::size_t max) {
    if (w.size() < min + 1 || w.size() > max + 1)
      throw std::invalid_argument("wrong number of arguments for '" + std::string(cmd) +
                                  "' (try help)");
  };
  try {
    if (cmd == "help") {
      return help();
    }
    if (cmd == "units") {
      std::ostringstream out;
      out << "ok";
      sim_.withBus([&](Bus& bus) {
        for (const Unit* unit : bus.units()) {
          const UnitState& s = unit->state();
          // int{} makes the byte-sized values print as numbers instead of characters. std::hex
          // stays in force on the stream, so std::dec must follow before the sensor number, which
          // is counted from 0 inside and shown from 1.
          out << "\n"
              << int{s.address} << " firmware " << s.firmware
              << (s.kind == UnitKind::Lvdt ? " lvdt" : " strain-gauge") << " mode 0x" << std::hex
              << int{unit->operationMode()} << std::dec << " sensor " << s.settings.activeSensor + 1
              << (unit->streamKind() == StreamKind::None ? "" : " streaming")
              << (s.address == selected_ ? " (selected)" : "");
        }
      });
      return out.str();
    }
    if (cmd == "select") {
      need(1, 1);
      const std::uint8_t address = target(w[1]);
      // Does nothing to the unit; it makes withUnit look up the address first. If that throws, the
      // earlier selection stays in place.
      sim_.withUnit(address, [](Unit&) {});
      selected_ = address;
      return "ok selected " + std::to_string(address);
    }
    if (cmd == "state") {
      need(0, 1);
      // Without an argument the empty text makes target pick the selected unit.
      return sim_.withUnit(target(w.size() > 1 ? w[1] : ""),
                           [](Unit& unit) { return describeUnit(unit); });
    }
    if (cmd == "load") {
      need(1, 1);
      sim_.setLoad(selected_, toNumber(w[1], "the load"));
      return "ok load " + std::string(w[1]);
    }
    if (cmd == "profile") {
      need(1, 1);
      auto profile = LoadProfile::parse(w[1]);
      // The text is taken before the profile is moved into the simulator; afterwards the local
      // object can no longer be relied on.
      const std::string text = profile.describe();
      sim_.setProfile(selected_, std::move(profile));
      return "ok profile " + text;
    }
    if (cmd == "noise") {
      need(1, 2);
      const double sigma = toNumber(w[1], "sigma");
      // ~0ULL lets the seed use the full 64-bit range; without a third word it is 1.
      const auto seed = w.size() > 2 ? toUnsigned(w[2], "the seed", ~0ULL) : 1ULL;
      sim_.setNoise(selected_, sigma, seed);
      return "ok noise " + std::string(w[1]);
    }
    if (cmd == "attach" || cmd == "detach") {
      need(cmd == "attach" ? 1 : 0, cmd == "attach" ? 1 : 0);
      // Both commands share one path: detach stores eight zero bytes where attach stores the
      // parsed tag.
      const auto tag = cmd == "attach" ? toTag(w[1]) : std::array<std::uint8_t, 8>{};
      sim_.withUnit(selected_, [&](Unit& unit) {
        // The tag is stored before updateAutoId runs, and both happen inside one withUnit call.
        unit.state().attachedTag = tag;
        unit.updateAutoId();
      });
      return "ok " + std::string(cmd);
    }
    if (cmd == "fault") {
      need(1, 1);
      Fault fault = Fault::parse(w[1]);
      // Described before the move, as for a profile.
      const std::string text = fault.describe();
      sim_.addFault(std::move(fault));
      return "ok fault " + text;
    }
    if (cmd == "faults") {
      std::string out = "ok";
      for (const Fault& fault : sim_.faults()) out += "\n" + fault.describe();
      return out;
    }
    if (cmd == "clear-faults") {
      sim_.clearFaults();
      return "ok faults cleared";
    }
    if (cmd == "pace") {
      need(1, 1);
      if (w[1] != "on" && w[1] != "off") throw std::invalid_argument("pace on or pace off");
      sim_.setPacing(w[1] == "on");
      return "ok pace " + std::string(w[1]);
    }
    if (cmd == "log") {
      need(0, 1);
      // The upper limit bounds the size of the reply, which is built as one string.
      const auto n = w.size() > 1 ? toUnsigned(w[1], "the count", 100000) : 20ULL;
      std::string out = "ok";
      for (const LogEntry& entry : sim_.log().last(n))
        out += "\n" + PacketLog::format(entry, sim_.origin());
      return out;
    }
    if (cmd == "power-cycle") {
      need(0, 0);
      sim_.withUnit(selected_, [](Unit& unit) { unit.powerCycle(); });
      return "ok power-cycle";
    }
    if (cmd == "quit") {
      // The callback is optional, and calling an empty std::function would throw. It runs before
      // the reply is returned.
      if (onQuit_) onQuit_();
      return "ok bye";
    }
    return "error: unknown command '" + std::string(cmd) + "' (try help)";
  } catch (const std::exception& e) {
    // Also catches exceptions thrown by the simulator calls, so their text reaches the user in the
    // same form as a parse error.
    return std::string("error: ") + e.what();
  }
}

}  // namespace sim
