// A full read of a unit's configuration against the simulator pacing its bytes at 38400 baud
// (10 bits a byte), and one exchange alone. Besides the time of the read the benchmark reports
// its exchanges and the time per exchange against the line's own minimum: an 8-byte request
// and an 8-byte reply, 16 x 260 us = 4.17 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "measure/Timers.h"
#include "platform/AsyncTimer.h"
#include "protocol/SerialLink.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "services/CommsLibrary.h"
#include "services/ReadConfiguration.h"
#include "sim/Simulator.h"

namespace {

constexpr int kPort = 9;
constexpr double kLineMinimumMs = 16 * 10 * 1000.0 / 38400.0;

// A strain-gauge unit of firmware 7.03 whose three sensors all carry a six-point calibration:
// the longest read there is.
sim::Unit SixPointUnit() {
  sim::Unit unit = sim::defaultUnit(1, 7.03);
  for (int i = 0; i < 3; ++i) {
    sim::SensorCalibration& cal = unit.state().sensors[i].calibration;
    cal.calType = sim::kCalSixPoint;
    cal.sensorType = 0;
    cal.calUnit = 1;
    cal.ratedLoad = 1000;
    const char serial[] = "LC00000";
    std::memcpy(cal.serialText.data(), serial, 7);
    cal.serialText[7] = static_cast<char>('1' + i);
    for (int p = 0; p < 6; ++p) {
      cal.points[p].mass = 200.0f * p;
      cal.points[p].counts = 1000 + 280000 * p;
    }
    for (int k = 0; k < 5; ++k) {
      cal.points[k].slope = 0.000714f;
      cal.points[k].intercept = -0.714f;
    }
  }
  return unit;
}

// The simulator, the link and the data receive timer, for the whole run.
struct Stack {
  std::unique_ptr<sim::Simulator> simulator;
  std::string error;

  Stack() {
    sim::Scenario scenario;
    scenario.units.push_back(SixPointUnit());
    scenario.pace = true;
    simulator = std::make_unique<sim::Simulator>(std::move(scenario));
    simulator->start();
    setenv(("STRANDLINE_COM" + std::to_string(kPort)).c_str(), simulator->slavePath().c_str(), 1);
    InitQuorvelCell(Cell);
    Cell.Address = 1;
    Cell.FirmwareVersion = 7.03;
    QuorvelOpMode = OPMODE_CONFIG;
    if (VXGUI_COMMSLIB_INTERFACE_StartCommsLibrary(kPort) != 0) {
      error = "the link did not start";
      return;
    }
    DataTimer = NewAsyncTimer(0.005, -1, 1, QuorvelDataReceiveTimer, nullptr);
    if (DataTimer <= 0) error = "no data receive timer";
  }
  ~Stack() {
    if (DataTimer > 0) DiscardAsyncTimer(DataTimer);
    VXGUI_COMMSLIB_INTERFACE_ShutDownCommsLibrary();
    simulator->stop();
  }

  // Requests the unit received since the log was last cleared.
  int Requests() {
    int n = 0;
    for (const sim::LogEntry& e : simulator->log().snapshot())
      if (e.direction == sim::Direction::Received && e.bytes.size() == 8) n++;
    return n;
  }
};

// Made by the first benchmark, ended by main before the program's globals go.
std::unique_ptr<Stack> TheStackInstance;

Stack& TheStack() {
  if (!TheStackInstance) TheStackInstance = std::make_unique<Stack>();
  return *TheStackInstance;
}

void ReportPerExchange(benchmark::State& state, double totalMs, int exchanges) {
  const double perExchange = exchanges > 0 ? totalMs / exchanges : 0;
  state.counters["exchanges"] = benchmark::Counter(exchanges, benchmark::Counter::kAvgIterations);
  state.counters["ms_per_exchange"] = perExchange;
  state.counters["line_min_ms"] = kLineMinimumMs;
  state.counters["x_line_min"] = perExchange / kLineMinimumMs;
}

void BM_FullReadThreeSixPointSensors(benchmark::State& state) {
  Stack& stack = TheStack();
  if (!stack.error.empty()) {
    state.SkipWithError(stack.error.c_str());
    return;
  }
  double totalMs = 0;
  int exchanges = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const unsigned char address = Cell.Address;
    InitQuorvelCellForRead(Cell);
    Cell.Address = address;
    stack.simulator->log().clear();
    state.ResumeTiming();

    const auto start = std::chrono::steady_clock::now();
    const int result = VXGUI_COMMSLIB_INTERFACE_ReadCellInfo();
    totalMs +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (result != 0) {
      state.SkipWithError(("ReadCellInfo returned " + std::to_string(result)).c_str());
      return;
    }
    state.PauseTiming();
    exchanges += stack.Requests();
    state.ResumeTiming();
  }
  ReportPerExchange(state, totalMs, exchanges);
}
BENCHMARK(BM_FullReadThreeSixPointSensors)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

void BM_OneExchange(benchmark::State& state) {
  Stack& stack = TheStack();
  if (!stack.error.empty()) {
    state.SkipWithError(stack.error.c_str());
    return;
  }
  double totalMs = 0;
  int exchanges = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (VXGUI_COMMSLIB_INTERFACE_GetFullScaleMVV() != 0) {
      state.SkipWithError("GetFullScaleMVV failed");
      return;
    }
    totalMs +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    exchanges++;
  }
  ReportPerExchange(state, totalMs, exchanges);
}
BENCHMARK(BM_OneExchange)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  TheStackInstance.reset();
  benchmark::Shutdown();
  return 0;
}
