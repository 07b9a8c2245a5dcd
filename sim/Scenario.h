// A bus set up from a scenario file (JSON) or from defaults: units with their stored state,
// load profile and noise, the faults armed at start, and line pacing. docs/simulator.md
// describes the format.
#pragma once

#include "sim/Faults.h"
#include "sim/Unit.h"

#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Everything a Simulator starts with: the units in bus order, the armed faults, pacing.
struct Scenario {
  std::vector<Unit> units;
  std::vector<Fault> faults;
  bool pace = false;  // write bytes at the real line speed
};

// A unit with a calibrated two-point load cell in slot 1 (1000 Lbs, Lbs output), firmware 7.03
// unless given otherwise.
Unit defaultUnit(std::uint8_t address, double firmware = 7.03,
                 UnitKind kind = UnitKind::StrainGauge);

// Throws std::runtime_error with a message naming the file and the field at fault. csv:
// profile paths are taken relative to the file; for parseScenario, origin names the text in
// messages and is the base of those paths.
Scenario loadScenario(const std::string& path);
Scenario parseScenario(std::string_view jsonText, const std::string& origin = "scenario");

// The unit's state as JSON text (for the control channel's "state" command); indent: spaces
// per level.
std::string describeUnit(const Unit& unit, int indent = 2);

}  // namespace sim
