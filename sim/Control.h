// The line-based control language of the simulator, shared by standard input, the control
// socket and tests. One command per line; the reply is one or more lines of text, the first
// starting with "ok" or "error:" unless it is JSON ("state").
//
// Threads: a Control belongs to one channel and is used by one thread at a time; it reaches
// the simulator only through the simulator's thread-safe calls, so several may run at once.
#pragma once

#include "sim/Simulator.h"

#include <functional>
#include <string>
#include <string_view>

namespace sim {

class Control {
 public:
  // onQuit runs when a "quit" command arrives, on the thread that executes it. The first
  // unit on the bus starts selected; simulator must outlive the Control.
  explicit Control(Simulator& simulator, std::function<void()> onQuit = {});

  // Runs one command line and returns the reply, without a final newline. Bad commands and
  // failures come back as "error: ..." text, never as exceptions; an empty line gives "ok".
  std::string execute(std::string_view line);
  // The command list ("help").
  static std::string help();

 private:
  std::uint8_t target(std::string_view addressText) const;

  Simulator& sim_;
  std::function<void()> onQuit_;
  std::uint8_t selected_ = 0;
};

}  // namespace sim
