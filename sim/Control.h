// The line-based control language of the simulator, shared by standard input, the control
// socket and tests. One command per line; the reply is one or more lines of text, the first
// starting with "ok" or "error:" unless it is JSON ("state").
#pragma once

#include "sim/Simulator.h"

#include <functional>
#include <string>
#include <string_view>

namespace sim {

class Control {
public:
    // onQuit runs when a "quit" command arrives.
    explicit Control(Simulator &simulator, std::function<void()> onQuit = {});

    std::string execute(std::string_view line);
    static std::string help();

private:
    std::uint8_t target(std::string_view addressText) const;

    Simulator &sim_;
    std::function<void()> onQuit_;
    std::uint8_t selected_ = 0;
};

}  // namespace sim
