// A batch against its goals, in one run so that the ratios hold:
//   statistics over 10,000 archived tests of one batch: at most 100 ms from the local archive
//   and 200 ms from the lab archive, each within 2x of the bare SQL aggregate of the same columns
//   (BM_BareAggregate*: count, mean, the sums for a spread, minimum and maximum of each result,
//   and the verdicts counted, all in the database);
//   the report of a batch of 50 specimens of 109,999 rows each: at most 3 s and 300 MB, as the
//   built program makes it (strandline-rudu archive report --batch: its wall time and its peak
//   resident memory, counter max_rss_mb).
// The lab archive's figures need a PostgreSQL server (PGHOST; ./build.sh bench starts one with
// pg_virtualenv); without one they are skipped. Everything lives in a fresh folder under the
// system's temporary directory (and a database of its own on the server), removed at the end.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "archive/PgArchive.h"
#include "archive/Sqlite.h"
#include "archive/SqliteArchive.h"
#include "archive/Statistics.h"

extern char** environ;

namespace fs = std::filesystem;
namespace ar = rudu::archive;

namespace {

const int kBatchTests = 10000;
const int kOtherTests = 2000;  // of other batches, beside them
const int kReportSpecimens = 50;
const int kReportRows = 109999;
const char kBatch[] = "B-2026-117";

fs::path Home;
std::unique_ptr<ar::Archive> Local;
std::string LabUrl;  // "" without a server

ar::ListFilter BatchFilter() {
  ar::ListFilter filter;
  filter.batch = kBatch;
  return filter;
}

void Summarize(benchmark::State& state, ar::Archive& archive) {
  std::vector<ar::TestResults> results;
  if (!archive.results(BatchFilter(), results) || results.size() != kBatchTests) {
    state.SkipWithError("the results could not be read");
    return;
  }
  const ar::BatchStatistics stats = ar::SummarizeResults(results);
  benchmark::DoNotOptimize(stats.units.data());
}

void BM_StatsLocal(benchmark::State& state) {
  for (auto _ : state) Summarize(state, *Local);
}
BENCHMARK(BM_StatsLocal)->Unit(benchmark::kMillisecond)->Iterations(20);

// The same columns aggregated by SQLite alone (the spread from the sum of squares).
const char kBareLocal[] =
    "SELECT count(*), avg(peak), avg(peak * peak), min(peak), max(peak), avg(valley), "
    "avg(valley * valley), min(valley), max(valley), avg(final_reading), "
    "avg(final_reading * final_reading), min(final_reading), max(final_reading), "
    "avg(peak_stress), avg(peak_stress * peak_stress), min(peak_stress), max(peak_stress), "
    "sum(verdict = 1), sum(verdict = 2) FROM tests WHERE batch = ?1 AND state <> 0";

void BM_BareAggregateLocal(benchmark::State& state) {
  ar::sqlite::Database db;
  if (!db.open((Home / ar::kArchiveFileName).string(), SQLITE_OPEN_READONLY)) {
    state.SkipWithError(db.error().c_str());
    return;
  }
  for (auto _ : state) {
    ar::sqlite::Statement s(db, kBareLocal);
    s.bind(1, std::string(kBatch));
    if (s.step() != SQLITE_ROW || s.columnInt(0) != kBatchTests) {
      state.SkipWithError("the aggregate failed");
      break;
    }
    benchmark::DoNotOptimize(s.columnDouble(1));
  }
}
BENCHMARK(BM_BareAggregateLocal)->Unit(benchmark::kMillisecond)->Iterations(20);

// As archive stats does it: connect, check the schema, read the results, summarize.
void BM_StatsLabAsTheCommandDoes(benchmark::State& state) {
  if (LabUrl.empty()) return state.SkipWithError("no PostgreSQL server (PGHOST is unset)");
  for (auto _ : state) {
    ar::OpenedPgArchive server = ar::OpenPgArchive(LabUrl);
    if (!server.archive) {
      state.SkipWithError(server.error.c_str());
      break;
    }
    Summarize(state, *server.archive);
  }
}
BENCHMARK(BM_StatsLabAsTheCommandDoes)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_StatsLabOnAnOpenConnection(benchmark::State& state) {
  if (LabUrl.empty()) return state.SkipWithError("no PostgreSQL server (PGHOST is unset)");
  ar::OpenedPgArchive server = ar::OpenPgArchive(LabUrl);
  if (!server.archive) return state.SkipWithError(server.error.c_str());
  for (auto _ : state) Summarize(state, *server.archive);
}
BENCHMARK(BM_StatsLabOnAnOpenConnection)->Unit(benchmark::kMillisecond)->Iterations(20);

const char kBareLab[] =
    "SELECT count(*), avg(peak), stddev_samp(peak), min(peak), max(peak), avg(valley), "
    "stddev_samp(valley), min(valley), max(valley), avg(final_reading), "
    "stddev_samp(final_reading), min(final_reading), max(final_reading), avg(peak_stress), "
    "stddev_samp(peak_stress), min(peak_stress), max(peak_stress), count(*) FILTER (WHERE "
    "verdict = 1), count(*) FILTER (WHERE verdict = 2) FROM strandline_tests WHERE batch = $1 "
    "AND state <> 0";

void BM_BareAggregateLabOnAnOpenConnection(benchmark::State& state) {
  if (LabUrl.empty()) return state.SkipWithError("no PostgreSQL server (PGHOST is unset)");
  ar::pg::Connection c;
  if (!c.open(LabUrl, 10)) return state.SkipWithError(c.error().c_str());
  for (auto _ : state) {
    ar::pg::Result r = c.exec(kBareLab, ar::pg::Params().add(std::string(kBatch)));
    if (!r.ok() || r.rows() != 1 || r.integer(0, 0) != kBatchTests) {
      state.SkipWithError("the aggregate failed");
      break;
    }
    benchmark::DoNotOptimize(r.real(0, 2));
  }
}
BENCHMARK(BM_BareAggregateLabOnAnOpenConnection)->Unit(benchmark::kMillisecond)->Iterations(20);

// The built program as a user runs it; its peak resident memory in max_rss_mb.
void RunProgram(benchmark::State& state, const fs::path& home, std::vector<std::string> args) {
#ifndef RUDU_PROGRAM
  (void)home;
  (void)args;
  state.SkipWithError("this build has no program");
#else
  args.insert(args.begin(), RUDU_PROGRAM);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::setenv("STRANDLINE_HOME", home.c_str(), 1);
  long maxKb = 0;
  for (auto _ : state) {
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (spawned != 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      state.SkipWithError("the program failed");
      break;
    }
    maxKb = std::max(maxKb, usage.ru_maxrss);
  }
  state.counters["max_rss_mb"] = static_cast<double>(maxKb) / 1024.0;
#endif
}

void BM_StatsCommandLocal(benchmark::State& state) {
  RunProgram(state, Home, {"archive", "stats", "--batch", kBatch, "--json"});
}
BENCHMARK(BM_StatsCommandLocal)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

fs::path ReportHome() {
  return Home / "report-home";
}

void BM_BatchReportOf50FullTests(benchmark::State& state) {
  const fs::path pdf = ReportHome() / "batch.pdf";
  RunProgram(state, ReportHome(), {"archive", "report", "--batch", kBatch, pdf.string()});
  std::error_code ec;
  state.counters["pdf_kb"] = static_cast<double>(fs::file_size(pdf, ec)) / 1024.0;
}
BENCHMARK(BM_BatchReportOf50FullTests)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// 10,000 tests of the batch and some of others, headers only (statistics read no rows), written
// straight into the local archive in one transaction.
bool FillLocal() {
  ar::OpenedArchive opened = ar::OpenSqliteArchive((Home / ar::kArchiveFileName).string());
  if (!opened.archive) {
    std::fprintf(stderr, "bench_batches: %s\n", opened.error.c_str());
    return false;
  }
  Local = std::move(opened.archive);
  ar::sqlite::Database db;
  if (!db.open((Home / ar::kArchiveFileName).string(), SQLITE_OPEN_READWRITE)) return false;
  const std::string sql =
      "WITH RECURSIVE g(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM g WHERE x < " +
      std::to_string(kBatchTests + kOtherTests) +
      ") INSERT INTO tests(id, host, started_at, stopped_at, state, test_date, test_time, "
      "unit_serial, unit_name, firmware, sensor_serial, sensor_type, calibration, unit_label, "
      "units, sample_rate, start_method, stop_method, sample_area, peak, valley, step, "
      "row_count, export_head, export_tail, specimen_id, batch, final_reading, peak_stress, "
      "stress_unit, verdict) SELECT printf('%032x', x), 'bench-1', "
      "datetime('2026-01-01', '+' || x || ' minutes'), datetime('2026-01-01', '+' || x || ' "
      "minutes'), 1, '01-01-2026', '10:00:00', 100000, 'RUDU1', 7.03, 'LC1', 1, '2 Pt', 'Lbs', "
      "1, 120, 'Manual', 'Manual', 0.5, 1000000 + (x % 97) * 0.125, -(x % 13) * 0.5, "
      "1.0 / 120, 1000, replace(hex(zeroblob(350)), '00', 'h'), replace(hex(zeroblob(100)), "
      "'00', 't'), 'S-' || x, CASE WHEN x <= " +
      std::to_string(kBatchTests) + " THEN '" + kBatch +
      "' ELSE 'B-other-' || (x % 7) END, (x % 89) * 0.25, (1000000 + (x % 97) * 0.125) / 0.5, "
      "'Lbs/sq in', 1 + (x % 10 = 0) FROM g";
  if (!db.exec(sql.c_str())) {
    std::fprintf(stderr, "bench_batches: %s\n", db.error().c_str());
    return false;
  }
  return true;
}

// 50 specimens of the batch, each a full test of 109,999 rows, in an archive of their own.
bool FillReportHome() {
  fs::create_directories(ReportHome());
  ar::OpenedArchive opened = ar::OpenSqliteArchive((ReportHome() / ar::kArchiveFileName).string());
  if (!opened.archive) return false;
  for (int s = 0; s < kReportSpecimens; s++) {
    ar::ArchivedTest t;
    ar::TestHeader& h = t.header;
    h.id = ar::NewTestId();
    h.host = "bench-1";
    char started[32];
    std::snprintf(started, sizeof started, "2026-05-06 %02d:%02d:00", 8 + s / 60, s % 60);
    h.startedAt = h.stoppedAt = started;
    h.testDate = "05-06-2026";
    h.testTime = started + 11;
    h.state = ar::TestState::Stopped;
    h.unitName = "RUDU1";
    h.sensorSerial = "LC001234";
    h.unitLabel = "Lbs";
    h.units = 1;
    h.sampleRate = 120;
    h.startMethod = h.stopMethod = "Manual";
    h.step = static_cast<double>(1.0f / 120.0f);
    h.specimenId = "B117-" + std::to_string(100 + s);
    h.batch = kBatch;
    h.sampleArea = 0.5;
    double peak = -1e300;
    t.rows.reserve(kReportRows);
    for (int i = 0; i < kReportRows; i++) {
      const double v = (1000.0 + s) * (i % 977) / 977.0 - 12.345678;
      peak = std::max(peak, v);
      t.rows.push_back({i * h.step, v});
    }
    h.peak = peak;
    h.valley = -12.345678;
    h.finalReading = t.rows.back().value;
    h.peakStress = peak / 0.5;
    h.stressUnit = "Lbs/sq in";
    h.limitOn = ar::LimitOn::Peak;
    h.limitLower = 1020;
    h.verdict = peak >= 1020 ? ar::Verdict::Pass : ar::Verdict::Fail;
    h.rows = kReportRows;
    if (ar::Result r = opened.archive->store(t); !r) {
      std::fprintf(stderr, "bench_batches: %s\n", r.error.c_str());
      return false;
    }
  }
  return true;
}

// A database of its own on the server with the same 10,000 tests of the batch.
bool FillLab(const std::string& url) {
  ar::OpenedPgArchive server = ar::OpenPgArchive(url, ar::PgAccess::Sync);  // makes the schema
  if (!server.archive) return false;
  ar::pg::Connection c;
  if (!c.open(url, 10)) return false;
  return c.run(
      "INSERT INTO strandline_tests(id, host, started_at, stopped_at, state, test_date, "
      "test_time, unit_serial, unit_name, firmware, sensor_serial, sensor_type, calibration, "
      "unit_label, units, sample_rate, start_method, stop_method, sample_area, peak, valley, "
      "step, row_count, export_head, export_tail, specimen_id, batch, final_reading, "
      "peak_stress, stress_unit, verdict) "
      "SELECT md5(g::text), 'bench-' || (g % 7), "
      "to_char(timestamp '2026-01-01' + g * interval '1 minute', 'YYYY-MM-DD HH24:MI:SS'), "
      "to_char(timestamp '2026-01-01' + g * interval '1 minute', 'YYYY-MM-DD HH24:MI:SS'), "
      "1, '01-01-2026', '10:00:00', 100000 + g, 'RUDU1', 7.03, 'LC' || g, 1, '2 Pt', 'Lbs', 1, "
      "120, 'Manual', 'Manual', 0.5, 1000000 + (g % 97) * 0.125, -(g % 13) * 0.5, 1.0 / 120, "
      "1000, repeat('h', 700), repeat('t', 200), 'S-' || g, CASE WHEN g <= $1::int THEN $3 "
      "ELSE 'B-other-' || (g % 7) END, (g % 89) * 0.25, (1000000 + (g % 97) * 0.125) / 0.5, "
      "'Lbs/sq in', CASE WHEN g % 10 = 0 THEN 2 ELSE 1 END FROM generate_series(1, $2::int) g",
      ar::pg::Params().add(kBatchTests).add(kBatchTests + kOtherTests).add(std::string(kBatch)));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ::unsetenv(ar::kArchiveUrlVariable);  // the program's commands use this bench's archives only
  Home = fs::temp_directory_path() / ("rudu-bench-batches-" + std::to_string(::getpid()));
  fs::remove_all(Home);
  fs::create_directories(Home);
  if (!FillLocal() || !FillReportHome()) {
    std::fprintf(stderr, "bench_batches: the archives could not be filled\n");
    fs::remove_all(Home);
    return 1;
  }
  ar::pg::Connection admin;
  std::string database;
  const char* host = std::getenv("PGHOST");
  if (host && *host && admin.open("postgresql://", 10)) {
    database = "rudu_bench_" + ar::NewTestId().substr(0, 16);
    if (admin.run(("CREATE DATABASE " + database).c_str()) && FillLab("postgresql:///" + database))
      LabUrl = "postgresql:///" + database;
    else
      std::fprintf(stderr, "bench_batches: the lab archive could not be filled: %s\n",
                   admin.error().c_str());
  } else {
    std::fprintf(stderr,
                 "bench_batches: no PostgreSQL server (PGHOST is unset): the lab "
                 "archive's figures are skipped.\n");
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Local.reset();
  if (!database.empty())
    admin.run(("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)").c_str());
  fs::remove_all(Home);
  return 0;
}
