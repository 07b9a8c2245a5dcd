// The lab archive on the PostgreSQL server of the run (PGHOST...; ./build.sh bench starts a
// throwaway one with pg_virtualenv): a 109,999-row test from the local archive's queue to the
// server (load, send in one transaction by COPY, leave the queue), and the listing of 10,000
// tests on the server as archive list does it (connect, check the schema, list) and alone.
// Each run works in a database of its own, dropped at the end.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "archive/LabSync.h"
#include "archive/PgArchive.h"
#include "archive/SqliteArchive.h"

namespace fs = std::filesystem;
namespace ar = rudu::archive;

namespace {

// Empty until main has created the database; FillTenThousand and the benchmarks read it, so they
// must run after that.
std::string Url;  // the run's database
const int kRows = 109999;
const int kListed = 10000;

// Builds the test in memory with a new id on each call. The values form a sawtooth that restarts
// every 977 rows: row 0 holds -12.345678, row 976 about 986.63, row 977 is back at -12.345678.
ar::ArchivedTest BigTest() {
  ar::ArchivedTest t;
  ar::TestHeader& h = t.header;
  h.id = ar::NewTestId();
  h.host = "bench-1";
  h.startedAt = h.stoppedAt = "2026-05-06 10:11:12";
  h.testDate = "05-06-2026";
  h.testTime = "10:11:12";
  h.state = ar::TestState::Stopped;
  h.unitName = "RUDU1";
  h.sensorSerial = "LC001234";
  h.unitLabel = "Lbs";
  h.sampleRate = 120;
  // Divided in float and then widened, so the step keeps single-precision rounding and differs
  // slightly from the double 1.0 / 120; the row times below are multiples of it.
  h.step = static_cast<double>(1.0f / 120.0f);
  h.exportHead = std::string(700, 'h');
  h.exportTail = std::string(200, 't');
  for (int i = 0; i < kRows; i++)
    t.rows.push_back({i * h.step, 1000.0 * (i % 977) / 977.0 - 12.345678});
  h.rows = kRows;
  return t;
}

void BM_SendFullTestFromTheQueue(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("rudu-bench-lab-" + std::to_string(getpid()));
  fs::create_directories(dir);
  ar::OpenedArchive local = ar::OpenSqliteArchive((dir / ar::kArchiveFileName).string());
  if (!local.archive) {
    state.SkipWithError(local.error.c_str());
    return;
  }
  const ar::ArchivedTest t = BigTest();
  local.archive->store(t);
  ar::LabSync sync(*local.archive, Url, std::chrono::hours(1));
  // A second connection beside the one the sync is given by Url, used only to take the test off
  // the server between passes.
  ar::OpenedPgArchive server = ar::OpenPgArchive(Url, ar::PgAccess::Sync);
  if (!server.archive) {
    state.SkipWithError(server.error.c_str());
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    // A pass leaves the test on the server and takes it out of the queue, so both are undone with
    // the clock stopped. Otherwise only the first pass would have the full test to send.
    server.archive->remove(t.header.id);
    sync.queue(t.header.id);
    state.ResumeTiming();
    const ar::SyncPass pass = sync.syncNow();
    // Exactly one test is queued, so any other count means the time measured was not that of a
    // send.
    if (pass.sent.size() != 1) {
      state.SkipWithError((pass.error + (pass.refused.empty() ? "" : pass.refused[0])).c_str());
      break;
    }
  }
  state.counters["rows"] = kRows;
  fs::remove_all(dir);
}
BENCHMARK(BM_SendFullTestFromTheQueue)->Unit(benchmark::kMillisecond)->Iterations(5);

// 10,000 tests (headers only: a listing reads no rows) written straight into the server.
bool FillTenThousand() {
  ar::OpenedPgArchive server = ar::OpenPgArchive(Url, ar::PgAccess::Sync);  // creates the schema
  if (!server.archive) return false;
  ar::pg::Connection c;
  if (!c.open(Url, 10)) return false;
  // The server generates the rows itself from one bound number. For g = 17 the host is bench-3,
  // the start 04:49:00 on 2026-01-01 (289 minutes), the unit RUDU2, the peak 8.5 and the row count
  // 1017, though no rows are stored.
  return c.run(
      "INSERT INTO strandline_tests(id, host, started_at, stopped_at, state, test_date, "
      "test_time, unit_serial, unit_name, firmware, sensor_serial, sensor_type, calibration, "
      "unit_label, units, sample_rate, start_method, stop_method, sample_area, peak, valley, "
      "step, row_count, export_head, export_tail) "
      "SELECT md5(g::text), 'bench-' || (g % 7), "
      "to_char(timestamp '2026-01-01' + g * interval '17 minutes', 'YYYY-MM-DD HH24:MI:SS'), "
      "to_char(timestamp '2026-01-01' + g * interval '17 minutes', 'YYYY-MM-DD HH24:MI:SS'), "
      "1, '01-01-2026', '10:00:00', 100000 + g, 'RUDU' || (g % 5), 7.03, 'LC' || g, 1, '2 Pt', "
      "'Lbs', 1, 120, 'Manual', 'Manual', 0, g * 0.5, -g * 0.25, 1.0 / 120, 1000 + g, "
      "repeat('h', 700), repeat('t', 200) FROM generate_series(1, $1::int) g",
      ar::pg::Params().add(kListed));
}

void BM_ListTenThousandAsTheCommandDoes(benchmark::State& state) {
  for (auto _ : state) {
    ar::OpenedPgArchive server = ar::OpenPgArchive(Url);
    std::vector<ar::TestHeader> tests;
    // Fewer than 10,000 is a failure but more is not: the send benchmark leaves its last test on
    // the server, which makes 10,001.
    if (!server.archive || !server.archive->list({}, tests) || tests.size() < kListed) {
      state.SkipWithError("the listing failed");
      break;
    }
    benchmark::DoNotOptimize(tests.data());
  }
}
BENCHMARK(BM_ListTenThousandAsTheCommandDoes)->Unit(benchmark::kMillisecond);

// The connection is opened before the loop, so the difference from the benchmark above is the cost
// of opening the archive.
void BM_ListTenThousandOnAnOpenConnection(benchmark::State& state) {
  ar::OpenedPgArchive server = ar::OpenPgArchive(Url);
  for (auto _ : state) {
    std::vector<ar::TestHeader> tests;
    if (!server.archive || !server.archive->list({}, tests) || tests.size() < kListed) {
      state.SkipWithError("the listing failed");
      break;
    }
    benchmark::DoNotOptimize(tests.data());
  }
}
BENCHMARK(BM_ListTenThousandOnAnOpenConnection)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const char* host = std::getenv("PGHOST");
  // An unset or empty PGHOST ends the run with status 0, so a machine without a server does not
  // count as a failure.
  if (!host || !*host) {
    std::fprintf(stderr,
                 "bench_lab_archive: no PostgreSQL server (PGHOST is unset); ./build.sh bench "
                 "starts one with pg_virtualenv. Skipped.\n");
    return 0;
  }
  ar::pg::Connection admin;
  if (!admin.open("postgresql://", 10)) {
    std::fprintf(stderr, "bench_lab_archive: %s\n", admin.error().c_str());
    return 1;
  }
  const std::string database = "rudu_bench_" + ar::NewTestId().substr(0, 16);
  // A database name cannot be a bound parameter in PostgreSQL, so it is joined into the statement
  // text.
  if (!admin.run(("CREATE DATABASE " + database).c_str())) {
    std::fprintf(stderr, "bench_lab_archive: %s\n", admin.error().c_str());
    return 1;
  }
  Url = "postgresql:///" + database;
  int status = 0;
  // A failed fill only sets the status, so control still reaches the drop below.
  if (FillTenThousand()) {
    benchmark::RunSpecifiedBenchmarks();
  } else {
    std::fprintf(stderr, "bench_lab_archive: the 10,000 tests could not be written\n");
    status = 1;
  }
  benchmark::Shutdown();
  // Sent over the admin connection, because PostgreSQL refuses to drop the database a session is
  // connected to. FORCE ends sessions still open on it, which would otherwise block the drop.
  admin.run(("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)").c_str());
  return status;
}
