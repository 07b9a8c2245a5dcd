// The simulator: a bus of units served on the master side of a pseudo-terminal by one thread.
//
// start() opens the pty and starts the thread; stop() (or the destructor) ends it. Every other
// call may come from any thread at any time: the bus and the faults are guarded by one mutex,
// and withBus()/withUnit() run a function under it. The serving thread takes the same mutex
// to answer requests and produce readings, so what runs under it holds up the line.
#pragma once

#include "sim/Bus.h"
#include "sim/Faults.h"
#include "sim/Framer.h"
#include "sim/PacketLog.h"
#include "sim/Pty.h"
#include "sim/Scenario.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace sim {

class Simulator {
 public:
  explicit Simulator(Scenario scenario = {});
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Opens the pseudo-terminal and starts serving; throws std::system_error on failure.
  // Every unit's profile time starts afresh at origin(). Does nothing when running.
  void start();
  // Ends the serving thread and closes the pty; does nothing when not running.
  void stop();
  bool running() const { return thread_.joinable(); }
  // Path of the slave side (valid after start()).
  const std::string& slavePath() const { return slavePath_; }

  // Runs f(Bus&) under the mutex and returns what it returns.
  template <typename F>
  decltype(auto) withBus(F&& f) {
    std::lock_guard lock(mutex_);
    return f(bus_);
  }
  // Runs f(Unit&) on the unit at address; throws std::out_of_range when there is none.
  template <typename F>
  decltype(auto) withUnit(std::uint8_t address, F&& f) {
    std::lock_guard lock(mutex_);
    Unit* unit = bus_.find(address);
    if (unit == nullptr) throw std::out_of_range("no unit at address " + std::to_string(address));
    return f(*unit);
  }

  // Load on the unit's active sensor from now on; these throw std::out_of_range as withUnit.
  void setProfile(std::uint8_t address, LoadProfile profile);
  void setLoad(std::uint8_t address, double load) {
    setProfile(address, LoadProfile::constant(load));
  }
  // Gaussian noise of sigma (load units; 0 switches it off); seed restarts the generator.
  void setNoise(std::uint8_t address, double sigma, std::uint64_t seed);

  // Faults apply to the packets the units produce from then on.
  void addFault(Fault fault);
  void clearFaults();
  std::vector<Fault> faults() const;  // a copy of the armed faults

  // On: bytes go out at 38400 baud, 10 bits a byte; off: as fast as the pty takes them.
  void setPacing(bool on) { pace_ = on; }
  bool pacing() const { return pace_; }

  // True while the serving thread is behind: a request waits to be read or is being handled, or
  // an answer is past its time or being written. A late answer a fault schedules does not count
  // until its time. Tests use it to tell a busy machine from a unit that does not answer.
  bool behind() const;

  // Every packet received and sent (thread-safe itself).
  PacketLog& log() { return log_; }
  // When start() was called (construction before that); log times count from it.
  Clock::time_point origin() const { return origin_; }

 private:
  void run();
  void wake();
  void enqueue(const Outgoing& outgoing);  // mutex_ held
  void readRequests();
  void writeDue();
  void writeJob(const WriteJob& job);
  bool writeAll(const std::uint8_t* data, std::size_t size);

  mutable std::mutex mutex_;
  Bus bus_;
  FaultSet faults_;
  std::multimap<Clock::time_point, WriteJob> queue_;  // guarded by mutex_
  Framer framer_;                                     // used by the serving thread only

  std::atomic<int> busy_{0};  // > 0 while the serving thread reads requests or writes answers
  std::atomic<bool> pace_{false};
  std::atomic<bool> stopping_{false};
  PacketLog log_;
  Clock::time_point origin_ = Clock::now();  // written by start() before the thread runs
  Clock::time_point lineFree_{};  // serving thread only: when the paced line is free again

  std::unique_ptr<Pty> pty_;
  std::string slavePath_;
  UniqueFd wakeRead_, wakeWrite_;
  std::thread thread_;
};

}  // namespace sim
