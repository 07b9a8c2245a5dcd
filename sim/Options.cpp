/*
 * Turns the command line into an Options value with its units already built. parseOptions walks
 * the arguments once and checks values as it meets them, reporting bad ones by exception. Unit
 * options are gathered in a UnitOptions, either that of the last --unit or a shared one while no
 * unit has been named. Units are made from these after the walk, because an option may follow the
 * --unit it belongs to.
 */
#include "sim/Options.h"

#include <charconv>
#include <optional>
#include <stdexcept>

namespace sim {
namespace {

// The optional fields tell "not given" from a given value, so apply can leave a unit's own setting
// alone.
struct UnitOptions {
  std::optional<double> firmware;
  bool lvdt = false;
  bool uncalibratedBoard = false;
  std::optional<int> rate;
  std::optional<std::string> profile;
  std::optional<std::pair<double, std::uint64_t>> noise;
};

// The whole text must be a number: "60x" is refused because parsing stops at the x. option is
// there for the message.
double number(const std::string& text, const std::string& option) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size())
    throw std::runtime_error(option + ": '" + text + "' is not a number");
  return value;
}

void apply(const UnitOptions& o, Unit& unit) {
  UnitState& s = unit.state();
  // False means the option was not given, so the unit keeps the kind it has.
  if (o.lvdt) s.kind = UnitKind::Lvdt;
  if (o.firmware) s.firmware = *o.firmware;
  if (o.uncalibratedBoard) s.board.temperature = kNeverCalibratedTemperature;
  // parseOptions lets through just 30, 60 and 120, so the value fits a byte.
  if (o.rate) s.board.sampleRate = static_cast<std::uint8_t>(*o.rate);
  // Parsed anew for the unit, so units sharing these options do not share a profile object. The
  // current time is handed over with it.
  if (o.profile) unit.setProfile(LoadProfile::parse(*o.profile), Clock::now());
  if (o.noise) unit.setNoise(o.noise->first, o.noise->second);
}

}  // namespace

// Plain text that nothing checks against the parsers; a change to the options here or to the
// syntax in Fault::parse has to be repeated in it.
std::string usage() {
  return "usage: morvane-sim [options]\n"
         "Simulates Morvane signal-conditioning units on one serial bus behind a pseudo-terminal.\n"
         "Prints the path of the serial port (the pseudo-terminal's slave side) on the first line "
         "of\n"
         "standard output, then reads control commands from standard input (type 'help').\n"
         "\n"
         "  --scenario FILE      units, profiles and faults from a JSON file (docs/simulator.md)\n"
         "  --unit ADDR          add a unit at bus address 0..16 with a calibrated 1000 Lbs load "
         "cell;\n"
         "                       repeatable. Without --unit and --scenario: one unit at address "
         "1.\n"
         "Unit options apply to the last --unit, or to every unit when no --unit was given:\n"
         "  --firmware VERSION   5.40, 6.01, 7.00, 7.01 or 7.03 (default 7.03)\n"
         "  --lvdt               an LVDT unit (reports its version minus 4.0)\n"
         "  --uncalibrated-board the board was never calibrated (temperature 90.0)\n"
         "  --rate N             sample rate: 30, 60 or 120 a second\n"
         "  --load VALUE         constant load on the active sensor\n"
         "  --profile SPEC       constant:V | ramp:FROM:TO:SECONDS[:repeat] | sine:MEAN:AMP:PERIOD "
         "|\n"
         "                       break:PEAK:RISE[:AFTER] | csv:PATH[:loop]\n"
         "  --noise SIGMA[:SEED] gaussian noise on the load, seeded (default seed 1)\n"
         "Bus and program options:\n"
         "  --fault SPEC         arm a fault, repeatable: no-answer, late:MS, "
         "wrong-address[:ADDR],\n"
         "                       garbage[:HEX], split[:AT[:MS]], error[:NUMBER],\n"
         "                       set-byte:INDEX:VALUE, silence-after:N,\n"
         "                       each optionally followed by ,cmd=CODE ,addr=ADDR ,count=N|always\n"
         "  --pace               write bytes at the real line speed (38400 baud, 10 bits a byte)\n"
         "  --link PATH          make a symlink at PATH to the serial port (removed at exit)\n"
         "  --control PATH       also take control commands on a unix socket at PATH\n"
         "  --no-stdin           do not read control commands from standard input\n"
         "  --log                print every packet received and sent on standard error\n"
         "  --help               this text\n";
}

Options parseOptions(const std::vector<std::string>& args) {
  Options options;
  std::vector<std::pair<int, UnitOptions>> named;  // --unit ADDR and its options
  UnitOptions global;
  bool haveScenario = false;

  // Looked up again at each use, because a further --unit changes which set is the last and may
  // move the vector's elements.
  auto current = [&]() -> UnitOptions& { return named.empty() ? global : named.back().second; };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Steps i past the value so that the loop does not read it as an option. The next word is
    // taken whatever it looks like, even if it starts with "--".
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw std::runtime_error(arg + " needs a value");
      return args[++i];
    };
    if (arg == "--help" || arg == "-h") {
      // Does not end the walk, so a bad argument after it is still reported.
      options.showHelp = true;
    } else if (arg == "--scenario") {
      if (haveScenario) throw std::runtime_error("--scenario may be given once");
      options.scenario = loadScenario(value());
      haveScenario = true;
    } else if (arg == "--unit") {
      const double address = number(value(), arg);
      // The range is tested before the cast, and comparing with the cast value refuses fractions:
      // 2.5 becomes 2 and differs.
      if (address < 0 || address > 16 || address != static_cast<int>(address))
        throw std::runtime_error("--unit: the address must be 0..16");
      // Opens an empty set that the unit options after it fill.
      named.emplace_back(static_cast<int>(address), UnitOptions{});
    } else if (arg == "--firmware") {
      current().firmware = number(value(), arg);
      if (*current().firmware < 5 || *current().firmware > 9)
        throw std::runtime_error("--firmware: expected 5.40, 6.01, 7.00, 7.01 or 7.03");
    } else if (arg == "--lvdt") {
      current().lvdt = true;
    } else if (arg == "--uncalibrated-board") {
      current().uncalibratedBoard = true;
    } else if (arg == "--rate") {
      const double rate = number(value(), arg);
      if (rate != 30 && rate != 60 && rate != 120)
        throw std::runtime_error("--rate: expected 30, 60 or 120");
      current().rate = static_cast<int>(rate);
    } else if (arg == "--load") {
      // Shorthand for a profile: "--load 250" becomes "constant:250". It shares the field with
      // --profile, so the later of the two wins.
      current().profile = "constant:" + value();
      // The result is dropped; parsing here makes a bad value fail during the walk instead of when
      // units are built.
      LoadProfile::parse(*current().profile);
    } else if (arg == "--profile") {
      current().profile = value();
      try {
        LoadProfile::parse(*current().profile);
      } catch (const std::exception& e) {
        throw std::runtime_error(std::string("--profile: ") + e.what());
      }
    } else if (arg == "--noise") {
      const std::string& text = value();
      const auto colon = text.find(':');
      // Without a colon substr takes the whole text as sigma. "0.5:7" gives sigma 0.5 and seed 7.
      const double sigma = number(text.substr(0, colon), arg);
      std::uint64_t seed = 1;
      if (colon != std::string::npos)
        seed = static_cast<std::uint64_t>(number(text.substr(colon + 1), arg));
      current().noise = std::make_pair(sigma, seed);
    } else if (arg == "--fault") {
      try {
        // A missing value throws std::runtime_error, which the catch below does not take, so that
        // message passes unchanged while parse errors get the option's name in front.
        options.scenario.faults.push_back(Fault::parse(value()));
      } catch (const std::invalid_argument& e) {
        throw std::runtime_error(std::string("--fault: ") + e.what());
      }
    } else if (arg == "--pace") {
      options.scenario.pace = true;
    } else if (arg == "--link") {
      options.linkPath = value();
    } else if (arg == "--control") {
      options.controlPath = value();
    } else if (arg == "--no-stdin") {
      options.stdinControl = false;
    } else if (arg == "--log") {
      options.logPackets = true;
    } else {
      throw std::runtime_error("unknown option " + arg + " (see --help)");
    }
  }

  for (const auto& [address, unitOptions] : named) {
    const auto kind = unitOptions.lvdt ? UnitKind::Lvdt : UnitKind::StrainGauge;
    // Firmware and kind are needed to build the unit; apply then lays the remaining options over
    // the defaults.
    Unit unit =
        defaultUnit(static_cast<std::uint8_t>(address), unitOptions.firmware.value_or(7.03), kind);
    apply(unitOptions, unit);
    // Named units are added after those from a scenario and do not replace them.
    options.scenario.units.push_back(std::move(unit));
  }
  // Nothing named and none from a scenario: one unit at address 1 is made.
  if (options.scenario.units.empty()) {
    options.scenario.units.push_back(defaultUnit(
        1, global.firmware.value_or(7.03), global.lvdt ? UnitKind::Lvdt : UnitKind::StrainGauge));
  }
  // The shared options reach every unit, a scenario's included, but just when no --unit was given.
  // With "--rate 60 --unit 3" the rate sits in the shared set and unit 3 keeps its default.
  if (named.empty())
    for (Unit& unit : options.scenario.units) apply(global, unit);
  return options;
}

}  // namespace sim
