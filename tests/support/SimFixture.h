// The whole device stack against the unit simulator, for end-to-end tests: the simulator on a
// pseudo-terminal, STRANDLINE_COM<port> pointing at it, a fresh STRANDLINE_HOME, the records at
// their defaults, the comms library started (serial link and receive handler) and the data
// receive timer running, as at program start. Tear-down undoes all of it.
//
//   class MyTest : public rudu::test::SimFixture {
//     rudu::test::SimStackOptions Options() override {   // optional: another scenario
//       rudu::test::SimStackOptions o;
//       o.scenario.units.push_back(sim::defaultUnit(0));
//       return o;
//     }
//   };
//   TEST_F(MyTest, Something) { Sim().setLoad(1, 250); ... }
//
// Only one stack may exist at a time: the application's state is global.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/CriticalSection.h"
#include "records/Globals.h"
#include "sim/Simulator.h"

namespace rudu::test {

// The scenario of a stack when a test gives none: one default unit at address 1 (firmware 7.03).
sim::Scenario OneDefaultUnit();

struct SimStackOptions {
  sim::Scenario scenario = OneDefaultUnit();  // may have no units: an empty bus
  int port = 1;                               // COM port number the stack opens
  bool startDataTimer = true;                 // run QuorvelDataReceiveTimer as the program does
  bool adoptFirstUnit = true;  // Cell.Address and Cell.FirmwareVersion of the first unit (if any)
};

class SimStack {
 public:
  explicit SimStack(SimStackOptions options = {});
  ~SimStack();
  SimStack(const SimStack&) = delete;
  SimStack& operator=(const SimStack&) = delete;

  // "" when everything started; otherwise what failed (the stack is still torn down cleanly).
  const std::string& error() const { return error_; }
  sim::Simulator& simulator() { return *simulator_; }
  const std::string& home() const { return home_; }
  int port() const { return port_; }

  // Stops (false) or restarts (true) the data receive timer: replies are still decoded by the
  // receive handler, but nothing takes them into Cell or PLMAckCommand. Restarting empties the
  // protocol's incoming queue first, so a stale reply does not reach the application.
  void setDataTimerEnabled(bool enabled);

  // True while an answer of the simulator is on its way to the program: the simulator is behind
  // (Simulator::behind), a whole packet waits unread on the port, or decoded replies wait for
  // the running data receive timer.
  bool answerUnderWay() const;

 private:
  std::string error_;
  std::string home_;
  std::string savedHome_;
  bool hadHome_ = false;
  int port_ = 1;
  bool linkStarted_ = false;
  std::atomic<bool> dataTimerRunning_{false};
  std::unique_ptr<sim::Simulator> simulator_;
};

// Packets the simulator received (Direction::Received) or wrote (Sent), 8 bytes each, in order;
// only those with the given command code unless command is negative.
std::vector<std::vector<std::uint8_t>> ReceivedPackets(sim::Simulator& simulator, int command = -1);
std::vector<std::vector<std::uint8_t>> SentPackets(sim::Simulator& simulator, int command = -1);

// Runs f() holding Varnox_GUI_COMMS_Datalock: how a test writes Cell (or reads the values the
// data receive timer keeps writing, such as CurrentValue) while that timer runs.
void UnderDataLock(const std::function<void()>& f);

// A copy of a value the data receive timer writes, taken under Varnox_GUI_COMMS_Datalock.
template <class T>
T Locked(const T& value) {
  CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
  T copy = value;
  return copy;
}

// Polls done() every millisecond until it is true (returns true) or the time is up (false).
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// A gtest fixture owning a SimStack for each test.
class SimFixture : public ::testing::Test {
 protected:
  // Override to change the scenario or the options.
  virtual SimStackOptions Options() { return {}; }
  void SetUp() override;
  void TearDown() override;

  SimStack& Stack() { return *stack_; }
  sim::Simulator& Sim() { return stack_->simulator(); }

 private:
  std::unique_ptr<SimStack> stack_;
};

}  // namespace rudu::test
