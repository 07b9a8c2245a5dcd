// Exporting a full test store (109999 rows at 120 readings a second) through the Save path:
// the file popup (answered by the headless front end), the temporary file and the rename.
// The data home is a fresh folder under the system's temporary directory.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "measure/ExportFunctions.h"
#include "platform/Headless.h"
#include "records/Globals.h"
#include "records/Init.h"

namespace fs = std::filesystem;

namespace {

const int FULL_STORE_ROWS = MAX_TEST_SAMPLES - 1;

void FillFullStore() {
  InitQuorvelCell(Cell);
  InitUserPreferences(UserPrefs);
  InitTestData(Test, 1, 0, 1, 1, 1);
  Cell.UnitSampleRate = 120;
  InverseSampleRate = 1.0f / 120.0f;
  Test.Units = UNIT_LBS;
  Test.StartSource = 1;
  Test.StopSource = 3;
  Test.SampleCount = FULL_STORE_ROWS;
  for (int i = 0; i < FULL_STORE_ROWS; i++) {
    Test.Samples[SAMPLE_TIME][i] = i * static_cast<double>(InverseSampleRate);
    Test.Samples[SAMPLE_CURRENT][i] = 1000.0 * (i % 977) / 977.0 - 12.345678;
  }
}

void BM_ExportFullStore(benchmark::State& state) {
  const fs::path home =
      fs::temp_directory_path() / ("rudu-bench-export-" + std::to_string(::getpid()));
  fs::create_directories(home);
  ::setenv("STRANDLINE_HOME", home.c_str(), 1);
  rudu::headless::Reset();
  FillFullStore();
  const fs::path file = home / "ExportFiles" / "full.txt";

  for (auto _ : state) {
    rudu::headless::QueueFile(file.string());
    if (ExportTest(&Cell, &Test, &UserPrefs) != EXPORT_SAVED) {
      state.SkipWithError("export failed");
      break;
    }
  }
  std::error_code ec;
  state.counters["rows"] = FULL_STORE_ROWS;
  state.counters["MB"] = static_cast<double>(fs::file_size(file, ec)) / 1e6;
  state.SetItemsProcessed(state.iterations() * FULL_STORE_ROWS);
  fs::remove_all(home, ec);
}
BENCHMARK(BM_ExportFullStore)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
