// Exporting a full test store (109999 rows at 120 readings a second) through the Save path:
// the file popup (answered by the headless front end), the temporary file and the rename; and,
// in the same run, the same bytes written to a file of the same folder through Save's output
// writer, with a plain write, and with a plain write flushed to the disk. Goal: Save within
// 30 ms and within 1.2 times the writing of its bytes.
// The data home is a fresh folder under the system's temporary directory.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "measure/ExportFunctions.h"
#include "platform/Files.h"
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
  std::strcpy(Test.TestDate, "12-15-2026");  // as Start sets them
  std::strcpy(Test.TestTime, "03:14:15");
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

// The bytes Save writes of the full store, as the file holds them.
std::string FullStoreBytes(const fs::path& home) {
  ::setenv("STRANDLINE_HOME", home.c_str(), 1);
  rudu::headless::Reset();
  FillFullStore();
  const fs::path file = home / "ExportFiles" / "full.txt";
  rudu::headless::QueueFile(file.string());
  if (ExportTest(&Cell, &Test, &UserPrefs) != EXPORT_SAVED) return {};
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One write(2) of the whole file; flushed to the disk when state.range(0) is 1.
void BM_PlainWrite(benchmark::State& state) {
  const fs::path home =
      fs::temp_directory_path() / ("rudu-bench-write-" + std::to_string(::getpid()));
  fs::create_directories(home);
  const std::string bytes = FullStoreBytes(home);
  if (bytes.empty()) state.SkipWithError("export failed");
  const fs::path file = home / "ExportFiles" / "plain.txt";
  for (auto _ : state) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        (state.range(0) == 1 && ::fsync(fd) != 0)) {
      state.SkipWithError("write failed");
    }
    if (fd >= 0) ::close(fd);
  }
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
  std::error_code ec;
  fs::remove_all(home, ec);
}

// The same bytes through Save's output writer (platform/Files.h): a new file beside the target,
// flushed to the disk, renamed over it, the folder flushed. Save less this is the formatting.
void BM_OutputWriterWrite(benchmark::State& state) {
  const fs::path home =
      fs::temp_directory_path() / ("rudu-bench-output-" + std::to_string(::getpid()));
  fs::create_directories(home);
  const std::string bytes = FullStoreBytes(home);
  if (bytes.empty()) state.SkipWithError("export failed");
  const std::string file = (home / "ExportFiles" / "output.txt").string();
  for (auto _ : state) {
    std::string why;
    if (rudu::WriteOutputFile(file, bytes, &why) != 0) state.SkipWithError(why.c_str());
  }
  std::error_code ec;
  fs::remove_all(home, ec);
}
BENCHMARK(BM_OutputWriterWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_PlainWrite)
    ->ArgName("fsync")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
