#include "tests/support/SimFixture.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <thread>

#include "measure/Timers.h"
#include "platform/AsyncTimer.h"
#include "platform/Headless.h"
#include "platform/Rs232.h"
#include "protocol/ReceiveHandler.h"
#include "protocol/SerialLink.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "services/CommsLibrary.h"

namespace rudu::test {

namespace {

std::string ComVariable(int port) {
  return "STRANDLINE_COM" + std::to_string(port);
}

// Every record and flag a service or the data receive timer looks at, to its start-up value.
void ResetApplicationState(int port) {
  InitQuorvelCell(Cell);
  InitUserPreferences(UserPrefs);
  InitTestData(::Test, 1, 1, 1, 1, 1);
  VXGUI_COMMSLIB_INTERFACE_InitIncomingDataBuffer(&DataIn);
  Comport = port;
  QuorvelOpMode = OPMODE_OFFLINE;
  PLMAckCommand = 0;
  CommsTimer = 0;
  Quitting = 0;  // every service wait gives up while it is set
  GetAddressFlag = 0;
  IncomingAddress = 0;
  AdddaCell = 0;
  NewAddressedCell = 0;
  AddressConfirmed = 0;
  DataReceived = 0;
  CountArrayIndex = 0;
  TaringData = 0;
  VXMultiChanStreamingData = 0;
  VXMultiChanComReady = 0;
  VXMultiChanAddressCheckReady = 0;
}

// The stack whose answers the link's reply waits wait for (one stack exists at a time).
std::atomic<const SimStack*> steppedStack{nullptr};
// Set when a step gave up waiting for an answer that made no progress; cleared once none is
// under way. A stalled path (the receive timer suspended by a test) then costs one long step.
std::atomic<bool> answerStalled{false};

// One step of the link's reply waits. The program counts 1 ms steps; here the time the machine
// takes to get an answer through (the simulator thread, the port, the data receive timer) does
// not count, up to 2 s a step. A busy machine then cannot pass for a unit that does not answer,
// and a unit that does not answer (or answers late by a fault) still times out on the program's
// own count.
void StepWhileNoAnswerIsUnderWay() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const SimStack* stack = steppedStack.load();
  if (stack == nullptr) return;
  if (answerStalled) {
    if (!stack->answerUnderWay()) answerStalled = false;
    return;
  }
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (stack->answerUnderWay()) {
    if (std::chrono::steady_clock::now() >= limit) {
      answerStalled = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::vector<std::vector<std::uint8_t>> Packets(sim::Simulator& simulator, sim::Direction direction,
                                               int command) {
  std::vector<std::vector<std::uint8_t>> packets;
  for (const sim::LogEntry& entry : simulator.log().snapshot()) {
    const std::vector<std::uint8_t>& b = entry.bytes;
    if (entry.direction != direction || b.size() != 8 || b[0] != 0x0A) continue;
    if (command >= 0 && b[2] != command) continue;
    packets.push_back(b);
  }
  return packets;
}

}  // namespace

sim::Scenario OneDefaultUnit() {
  sim::Scenario scenario;
  scenario.units.push_back(sim::defaultUnit(1));
  return scenario;
}

SimStack::SimStack(SimStackOptions options) : port_(options.port) {
  if (const char* home = std::getenv("STRANDLINE_HOME")) {
    hadHome_ = true;
    savedHome_ = home;
  }
  std::string tmpl = (std::filesystem::temp_directory_path() / "rudu-e2e-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) {
    error_ = "cannot make a temporary data home";
    return;
  }
  home_ = tmpl;
  setenv("STRANDLINE_HOME", home_.c_str(), 1);

  const bool adopt = options.adoptFirstUnit && !options.scenario.units.empty();
  const sim::UnitState first = adopt ? options.scenario.units.front().state() : sim::UnitState{};

  ResetApplicationState(port_);
  rudu::headless::ClearPopupLog();

  try {
    simulator_ = std::make_unique<sim::Simulator>(std::move(options.scenario));
    simulator_->start();
  } catch (const std::exception& e) {
    error_ = std::string("simulator did not start: ") + e.what();
    return;
  }
  setenv(ComVariable(port_).c_str(), simulator_->slavePath().c_str(), 1);

  if (adopt) {
    Cell.Address = first.address;
    Cell.FirmwareVersion = first.firmware;
  }

  if (VXGUI_COMMSLIB_INTERFACE_StartCommsLibrary(port_) != 0) {
    error_ = "the comms library did not start on " + simulator_->slavePath();
    return;
  }
  linkStarted_ = true;
  answerStalled = false;
  steppedStack = this;
  VXMultiChanSetWaitStepFunction(StepWhileNoAnswerIsUnderWay);

  if (options.startDataTimer) {
    DataTimer = NewAsyncTimer(0.005, -1, 1, QuorvelDataReceiveTimer, nullptr);
    if (DataTimer <= 0) {
      DataTimer = 0;
      error_ = "the data receive timer could not be created";
    }
    dataTimerRunning_ = DataTimer > 0;
  }
}

SimStack::~SimStack() {
  if (steppedStack == this) {
    VXMultiChanSetWaitStepFunction(nullptr);
    steppedStack = nullptr;
  }
  dataTimerRunning_ = false;
  if (DataTimer > 0) DiscardAsyncTimer(DataTimer);
  DataTimer = 0;
  if (linkStarted_) VXGUI_COMMSLIB_INTERFACE_ShutDownCommsLibrary();
  if (simulator_) simulator_->stop();
  unsetenv(ComVariable(port_).c_str());
  QuorvelOpMode = OPMODE_OFFLINE;
  if (hadHome_)
    setenv("STRANDLINE_HOME", savedHome_.c_str(), 1);
  else
    unsetenv("STRANDLINE_HOME");
  if (!home_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }
}

void SimStack::setDataTimerEnabled(bool enabled) {
  if (DataTimer <= 0) return;
  // Replies queued while the timer was stopped belong to exchanges that are over.
  if (enabled) VXMultiChanClearIncoming();
  SetAsyncTimerEnabled(DataTimer, enabled ? 1 : 0);
  dataTimerRunning_ = enabled;
}

bool SimStack::answerUnderWay() const {
  if (simulator_ && simulator_->behind()) return true;
  // The receive handler takes whole packets only; a part of one is no answer yet.
  if (linkStarted_ && GetInQLen(port_) >= 8) return true;
  return dataTimerRunning_ && VXMultiChanIncomingCount() > 0;
}

std::vector<std::vector<std::uint8_t>> ReceivedPackets(sim::Simulator& simulator, int command) {
  return Packets(simulator, sim::Direction::Received, command);
}

std::vector<std::vector<std::uint8_t>> SentPackets(sim::Simulator& simulator, int command) {
  return Packets(simulator, sim::Direction::Sent, command);
}

void UnderDataLock(const std::function<void()>& f) {
  CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
  f();
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void SimFixture::SetUp() {
  stack_ = std::make_unique<SimStack>(Options());
  ASSERT_EQ(stack_->error(), "");
}

void SimFixture::TearDown() {
  stack_.reset();
}

}  // namespace rudu::test
