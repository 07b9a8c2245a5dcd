// One tick of the data receive timer: a streamed reading recorded into a running test, and a
// configuration reply stored in setup mode. The reply is put into the receive handler's slot as
// the handler does before each tick.
#include <benchmark/benchmark.h>

#include "measure/Timers.h"
#include "measure/UnitFunctions.h"
#include "platform/CriticalSection.h"
#include "platform/UiConstants.h"
#include "protocol/ReceiveHandler.h"
#include "protocol/SerialLink.h"
#include "records/Globals.h"
#include "records/Init.h"

namespace {

void Offer(const IncomingData& in) {
  VXMultiChanOfferIncoming(&in);
}

void Prepare(int opMode) {
  InitQuorvelCell(Cell);
  InitUserPreferences(UserPrefs);
  InitTestData(Test, 1, 1, 1, 1, 1);
  Cell.UnitSampleRate = 120;
  SetTimerSampleRate();
  QuorvelOpMode = opMode;
}

void BM_TickStreamedReading(benchmark::State& state) {
  Prepare(OPMODE_STREAMING);
  // The user-defined unit with a full polynomial: the most work a reading can ask for.
  const double coeff[6] = {1e-9, -2e-7, 3e-5, -4e-3, 1.01, 0.5};
  for (int i = 0; i < 6; i++) UserPrefs.UserCoeff[i] = coeff[i];
  UserPrefs.UserUnitsBase = UNIT_KG;
  Test.Units = UNIT_USER;
  SetUserConversionFactors(1);
  Cell.Status = STATUS_RUNNING;

  IncomingData reading{};
  reading.PacketCommand = 0x82;
  float value = 0;
  for (auto _ : state) {
    reading.StreamValue = value;
    value += 0.25f;
    Offer(reading);
    QuorvelDataReceiveTimer(0, 0, EVENT_TIMER_TICK, nullptr, 0, 0);
    if (Test.SampleCount >= MAX_TEST_SAMPLES - 2) {
      state.PauseTiming();
      Test.SampleCount = 0;
      Cell.Status = STATUS_RUNNING;
      state.ResumeTiming();
    }
  }
  benchmark::DoNotOptimize(Test.SampleCount);
}
BENCHMARK(BM_TickStreamedReading);

void BM_TickConfigurationReply(benchmark::State& state) {
  Prepare(OPMODE_CONFIG);
  IncomingData reply{};
  reply.PacketCommand = 0xC4;  // calibration date: three fields and a formatted text
  reply.DataByte = 12;
  reply.DataWord = 31;
  reply.DataLong = 2008;
  for (auto _ : state) {
    Offer(reply);
    QuorvelDataReceiveTimer(0, 0, EVENT_TIMER_TICK, nullptr, 0, 0);
  }
  benchmark::DoNotOptimize(Cell.Sensor[0].Calibration.CalDateText[0]);
}
BENCHMARK(BM_TickConfigurationReply);

}  // namespace
