// The test archive against its goals, in one run so that the ratios hold:
//   open a 109999-row test and list 10000 archived tests, each in at most 100 ms;
//   import and export 109999 rows at least as fast as Save exports them (BM_SaveExport here);
//   journaling at 120 readings a second adds at most 0.5 % of one core (journal_adds_cpu_percent).
// The data home is a fresh folder under the system's temporary directory.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "archive/ExportFile.h"
#include "archive/Journal.h"
#include "archive/SqliteArchive.h"
#include "measure/ExportFunctions.h"
#include "measure/TestArchive.h"
#include "platform/Headless.h"
#include "records/Globals.h"
#include "records/Init.h"

namespace fs = std::filesystem;
namespace ar = rudu::archive;

namespace {

const int FULL_STORE_ROWS = MAX_TEST_SAMPLES - 1;

fs::path Home() {
  static const fs::path home = [] {
    fs::path h = fs::temp_directory_path() / ("rudu-bench-archive-" + std::to_string(::getpid()));
    fs::remove_all(h);
    fs::create_directories(h / "ExportFiles");
    ::setenv("STRANDLINE_HOME", h.c_str(), 1);
    return h;
  }();
  return home;
}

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

// The full store as an archived test, made the way the program keeps a stopped test.
ar::ArchivedTest FullTest() {
  FillFullStore();
  ar::ArchivedTest t;
  ArchiveHeaderOfTest(&Cell, &Test, &UserPrefs, &t.header);
  t.header.id = ar::NewTestId();
  t.header.state = ar::TestState::Stopped;
  for (int i = 0; i < FULL_STORE_ROWS; i++)
    t.rows.push_back({Test.Samples[SAMPLE_TIME][i], Test.Samples[SAMPLE_CURRENT][i]});
  return t;
}

std::unique_ptr<ar::Archive> OpenAt(const fs::path& path) {
  ar::OpenedArchive opened = ar::OpenSqliteArchive(path.string());
  return std::move(opened.archive);
}

void BM_SaveExport(benchmark::State& state) {
  Home();
  rudu::headless::Reset();
  FillFullStore();
  const fs::path file = Home() / "ExportFiles" / "save.txt";
  for (auto _ : state) {
    rudu::headless::QueueFile(file.string());
    if (ExportTest(&Cell, &Test, &UserPrefs) != EXPORT_SAVED) state.SkipWithError("export failed");
  }
  state.SetItemsProcessed(state.iterations() * FULL_STORE_ROWS);
}
BENCHMARK(BM_SaveExport)->Unit(benchmark::kMillisecond);

void BM_ArchiveExport(benchmark::State& state) {
  auto archive = OpenAt(Home() / "export.sqlite");
  const ar::ArchivedTest full = FullTest();
  archive->store(full);
  const fs::path file = Home() / "ExportFiles" / "archive.txt";
  for (auto _ : state) {
    ar::ArchivedTest t;
    std::string error;
    if (!archive->load(full.header.id, t) || WriteArchivedTestExport(file.string(), t, &error) != 0)
      state.SkipWithError("export failed");
  }
  state.SetItemsProcessed(state.iterations() * FULL_STORE_ROWS);
}
BENCHMARK(BM_ArchiveExport)->Unit(benchmark::kMillisecond);

void BM_ArchiveImport(benchmark::State& state) {
  auto archive = OpenAt(Home() / "import.sqlite");
  const fs::path file = Home() / "ExportFiles" / "import.txt";
  std::string error;
  WriteArchivedTestExport(file.string(), FullTest(), &error);
  for (auto _ : state) {
    ar::ArchivedTest t;
    const ar::Result r = ar::ReadExportFile(file.string(), t);
    if (!r || !archive->store(t)) state.SkipWithError(r ? "import failed" : r.error.c_str());
  }
  state.SetItemsProcessed(state.iterations() * FULL_STORE_ROWS);
}
BENCHMARK(BM_ArchiveImport)->Unit(benchmark::kMillisecond);

// The reading part of an import alone (the rest is the database's write).
void BM_ReadExportFile(benchmark::State& state) {
  const fs::path file = Home() / "ExportFiles" / "read.txt";
  std::string error;
  WriteArchivedTestExport(file.string(), FullTest(), &error);
  for (auto _ : state) {
    ar::ArchivedTest t;
    if (const ar::Result r = ar::ReadExportFile(file.string(), t); !r)
      state.SkipWithError(r.error.c_str());
  }
  state.SetItemsProcessed(state.iterations() * FULL_STORE_ROWS);
}
BENCHMARK(BM_ReadExportFile)->Unit(benchmark::kMillisecond);

void BM_OpenFullTest(benchmark::State& state) {
  auto archive = OpenAt(Home() / "open.sqlite");
  const ar::ArchivedTest full = FullTest();
  archive->store(full);
  for (auto _ : state) {
    ar::ArchivedTest t;
    if (!archive->load(full.header.id, t)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(t.rows.data());
  }
}
BENCHMARK(BM_OpenFullTest)->Unit(benchmark::kMillisecond);

void BM_List10000Tests(benchmark::State& state) {
  const fs::path path = Home() / "list.sqlite";
  auto archive = OpenAt(path);
  ar::ArchivedTest t = FullTest();
  t.rows.resize(600);  // ten seconds at 60 a second each
  for (int i = 0; i < 10000; i++) {
    t.header.id = ar::NewTestId();
    char date[16];
    std::snprintf(date, sizeof date, "%02d-%02d-20%02d", 1 + i % 12, 1 + i % 28, 20 + i % 7);
    t.header.testDate = date;
    t.header.startedAt = ar::LocalTimeOfTest(t.header.testDate, t.header.testTime);
    archive->store(t);
  }
  for (auto _ : state) {
    std::vector<ar::TestHeader> tests;
    if (!archive->list({}, tests) || tests.size() != 10000) state.SkipWithError("list failed");
  }
}
BENCHMARK(BM_List10000Tests)->Unit(benchmark::kMillisecond)->Iterations(20);

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// Ten seconds of a test recording at 120 readings a second (the producer adds one row every
// 8.3 ms under a lock, as the data receive timer does), once alone and once journaled twice a
// second: the process's CPU time of each as a share of one core, and what journaling adds.
double RecordTenSeconds(std::mutex& lock, std::atomic<long long>& recorded) {
  const double cpu0 = ProcessCpuSeconds();
  const auto wall0 = std::chrono::steady_clock::now();
  auto next = wall0;
  for (int i = 0; i < 1200; i++) {
    next += std::chrono::microseconds(8333);
    std::this_thread::sleep_until(next);
    std::lock_guard hold(lock);
    recorded++;
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  return 100.0 * (ProcessCpuSeconds() - cpu0) / wall;
}

void BM_Journal120PerSecond(benchmark::State& state) {
  auto archive = OpenAt(Home() / "journal.sqlite");
  const ar::ArchivedTest full = FullTest();
  for (auto _ : state) {
    std::mutex lock;
    std::atomic<long long> recorded{0};
    const double alone = RecordTenSeconds(lock, recorded);

    recorded = 0;
    ar::Journal journal(*archive, std::chrono::milliseconds(500));
    ar::TestHeader h = full.header;
    h.id = ar::NewTestId();
    journal.begin(h, [&](ar::Batch& batch) {
      std::lock_guard hold(lock);
      for (long long i = batch.firstRow; i < recorded; i++)
        batch.rows.push_back(full.rows[static_cast<std::size_t>(i)]);
      return true;
    });
    const double journaled = RecordTenSeconds(lock, recorded);
    journal.end(h);
    state.counters["recording_cpu_percent"] = alone;
    state.counters["journaled_cpu_percent"] = journaled;
    state.counters["journal_adds_cpu_percent"] = journaled - alone;
    state.counters["batches"] = static_cast<double>(journal.batches());
  }
}
BENCHMARK(BM_Journal120PerSecond)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
