// The command line of morvane-sim.
#pragma once

#include "sim/Scenario.h"

#include <string>
#include <vector>

namespace sim {

struct Options {
    Scenario scenario;
    std::string linkPath;     // --link: symlink to the slave side
    std::string controlPath;  // --control: unix socket for the control language
    bool stdinControl = true;
    bool logPackets = false;
    bool showHelp = false;
};

// Parses argv (without the program name). Throws std::runtime_error with a message for the
// user on bad options or a bad scenario file.
Options parseOptions(const std::vector<std::string> &args);
std::string usage();

}  // namespace sim
