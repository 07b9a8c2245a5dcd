// The command line of morvane-sim.
#pragma once

#include "sim/Scenario.h"

#include <string>
#include <vector>

namespace sim {

struct Options {
  Scenario scenario;         // --scenario, or the default unit, with the unit options applied
  std::string linkPath;      // --link: symlink to the slave side
  std::string controlPath;   // --control: unix socket for the control language
  bool stdinControl = true;  // false with --no-stdin
  bool logPackets = false;   // --log: every packet on standard error
  bool showHelp = false;     // --help: print usage() and exit
};

// Parses argv (without the program name). Throws std::runtime_error with a message for the
// user on bad options or a bad scenario file.
Options parseOptions(const std::vector<std::string>& args);
// The --help text.
std::string usage();

}  // namespace sim
