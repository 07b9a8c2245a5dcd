// morvane-sim: Morvane units on a serial bus behind a pseudo-terminal.
#include "sim/ControlServer.h"
#include "sim/Options.h"
#include "sim/Simulator.h"

#include <pthread.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>

namespace {

namespace fs = std::filesystem;

// A symlink to the slave side, removed again when it still points there.
class Link {
 public:
  Link(const std::string& path, const std::string& target) : path_(path), target_(target) {
    std::error_code ec;
    const auto status = fs::symlink_status(path_, ec);
    if (fs::exists(status) || fs::is_symlink(status)) {
      if (!fs::is_symlink(status))
        throw std::runtime_error("--link: refusing to replace " + path + ": it is not a symlink");
      fs::remove(path_);
    }
    fs::create_symlink(target_, path_);
  }
  ~Link() {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path_, ec)) && fs::read_symlink(path_, ec) == target_)
      fs::remove(path_, ec);
  }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

 private:
  fs::path path_;
  fs::path target_;
};

}  // namespace

int main(int argc, char** argv) {
  sim::Options options;
  try {
    options = sim::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << "morvane-sim: " << e.what() << "\n";
    return 2;
  }
  if (options.showHelp) {
    std::cout << sim::usage();
    return 0;
  }

  // Signals are taken by sigwait below; every thread started from here inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  try {
    sim::Simulator simulator(std::move(options.scenario));
    simulator.start();
    const sim::Clock::time_point origin = simulator.origin();
    if (options.logPackets)
      simulator.log().setObserver([origin](const sim::LogEntry& entry) {
        std::cerr << sim::PacketLog::format(entry, origin) << "\n";
      });
    std::unique_ptr<Link> link;
    if (!options.linkPath.empty())
      link = std::make_unique<Link>(options.linkPath, simulator.slavePath());

    std::cout << simulator.slavePath() << std::endl;
    simulator.withBus([](sim::Bus& bus) {
      for (const sim::Unit* unit : bus.units())
        std::cerr << "morvane-sim: unit at address " << int{unit->address()} << ", firmware "
                  << unit->state().firmware
                  << (unit->state().kind == sim::UnitKind::Lvdt ? " (LVDT)" : "") << "\n";
    });

    sim::ControlServer control(simulator, [] { ::kill(::getpid(), SIGTERM); });
    if (!options.controlPath.empty()) control.listen(options.controlPath);
    // A simulator started in the background (./build.sh run) leaves the terminal to the
    // program in the foreground: reading it would stop the simulator (SIGTTIN).
    std::signal(SIGTTIN, SIG_IGN);
    const bool background = ::isatty(0) && ::tcgetpgrp(0) != ::getpgrp();
    if (options.stdinControl && !background) control.serveStdin();

    int received = 0;
    sigwait(&signals, &received);
    control.stop();
    simulator.stop();
  } catch (const std::exception& e) {
    std::cerr << "morvane-sim: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
