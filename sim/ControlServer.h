// Serves the control language on standard input/output and on a unix socket, each on its own
// thread, until stop() or destruction.
//
// Threads: the owner calls serveStdin, listen and stop from one thread. Each channel thread
// has its own Control (one per socket client), so "select" holds per channel.
#pragma once

#include "sim/Control.h"
#include "sim/Pty.h"

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace sim {

class ControlServer {
 public:
  // onQuit runs on a channel's thread when "quit" arrives there. Throws std::runtime_error
  // when the stop pipe cannot be made.
  ControlServer(Simulator& simulator, std::function<void()> onQuit);
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Starts a thread that reads commands from fd 0 and answers on fd 1; end of input ends
  // only this channel.
  void serveStdin();
  // Listens on a unix socket at path (owner-only permissions). An existing socket at path is
  // replaced; any other file there is refused. Throws std::runtime_error.
  void listen(const std::string& path);
  // Ends every channel thread and waits for them; removes the socket file. Called again, or
  // by the destructor, it does nothing more.
  void stop();

 private:
  void stdinLoop();
  void socketLoop();

  Simulator& sim_;
  std::function<void()> onQuit_;
  UniqueFd stopRead_, stopWrite_;
  UniqueFd listener_;
  std::string socketPath_;
  std::vector<std::thread> threads_;
};

}  // namespace sim
