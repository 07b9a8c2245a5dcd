#include "archive/PgArchive.h"

#include <string_view>

#include "archive/SqliteArchive.h"

namespace rudu::archive {
namespace {

using pg::Connection;
using pg::Params;
using pg::Transaction;

// Each step takes the server's schema from version i to i + 1, in step with the local archive.
const char* const kMigrations[] = {
    // 0 -> 1
    "CREATE TABLE strandline_tests("
    "  num bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    "  id text NOT NULL UNIQUE,"
    "  host text NOT NULL,"
    "  started_at text COLLATE \"C\" NOT NULL,"
    "  stopped_at text NOT NULL,"
    "  state integer NOT NULL,"
    "  test_date text NOT NULL,"
    "  test_time text NOT NULL,"
    "  unit_serial bigint NOT NULL,"
    "  unit_name text NOT NULL,"
    "  firmware double precision NOT NULL,"
    "  sensor_serial text NOT NULL,"
    "  sensor_type integer NOT NULL,"
    "  calibration text NOT NULL,"
    "  unit_label text NOT NULL,"
    "  units integer NOT NULL,"
    "  sample_rate integer NOT NULL,"
    "  start_method text NOT NULL,"
    "  stop_method text NOT NULL,"
    "  sample_area double precision NOT NULL,"
    "  peak double precision NOT NULL,"
    "  valley double precision NOT NULL,"
    "  step double precision NOT NULL,"
    "  row_count bigint NOT NULL,"
    "  export_head text NOT NULL,"
    "  export_tail text NOT NULL,"
    "  received_at timestamptz NOT NULL DEFAULT now());"
    "CREATE INDEX strandline_tests_by_start ON strandline_tests(started_at, num);"
    // No foreign key on the rows: checking it row by row would take most of a send; a test's
    // rows are written and deleted with it in one transaction.
    "CREATE TABLE strandline_rows("
    "  test bigint NOT NULL,"
    "  idx bigint NOT NULL,"
    "  time double precision NOT NULL,"
    "  value double precision NOT NULL,"
    "  PRIMARY KEY(test, idx));"
    "CREATE TABLE strandline_events("
    "  seq bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    "  test bigint NOT NULL REFERENCES strandline_tests(num) ON DELETE CASCADE,"
    "  time double precision NOT NULL,"
    "  kind integer NOT NULL,"
    "  relay integer NOT NULL);"
    "CREATE INDEX strandline_events_by_test ON strandline_events(test);",
    // 1 -> 2 (the local archive gained its outbox): the lab's tests by bench
    "CREATE INDEX strandline_tests_by_host ON strandline_tests(host);",
    // 2 -> 3: the sensor's calibration date (empty for the tests sent before)
    "ALTER TABLE strandline_tests ADD COLUMN calibration_date text NOT NULL DEFAULT '';",
};
static_assert(sizeof kMigrations / sizeof kMigrations[0] == kSchemaVersion);

// Taken while the schema is checked and migrated, so two benches starting at once on an empty
// database do not both create it: "RUDU".
constexpr long long kSchemaLock = 0x52554455;

// Whether the schema table is there, read from the catalog with this statement's snapshot (a
// name lookup could answer from a cache made before another bench created it).
const char kSchemaExists[] =
    "SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
    "ON n.oid = c.relnamespace WHERE c.relname = 'strandline_schema' "
    "AND n.nspname = current_schema())";

const char kColumns[] =
    "id, host, started_at, stopped_at, state, test_date, test_time, unit_serial, unit_name, "
    "firmware, sensor_serial, sensor_type, calibration, unit_label, units, sample_rate, "
    "start_method, stop_method, sample_area, peak, valley, step, row_count, export_head, "
    "export_tail, calibration_date";
// The same without the export text, for listings.
const char kListColumns[] =
    "id, host, started_at, stopped_at, state, test_date, test_time, unit_serial, unit_name, "
    "firmware, sensor_serial, sensor_type, calibration, unit_label, units, sample_rate, "
    "start_method, stop_method, sample_area, peak, valley, step, row_count, calibration_date";

Params HeaderParams(const TestHeader& h) {
  Params p;
  p.add(h.id)
      .add(h.host)
      .add(h.startedAt)
      .add(h.stoppedAt)
      .add(static_cast<int>(h.state))
      .add(h.testDate)
      .add(h.testTime)
      .add(h.unitSerial)
      .add(h.unitName)
      .add(h.firmware)
      .add(h.sensorSerial)
      .add(h.sensorType)
      .add(h.calibration)
      .add(h.unitLabel)
      .add(h.units)
      .add(h.sampleRate)
      .add(h.startMethod)
      .add(h.stopMethod)
      .add(h.sampleArea)
      .add(h.peak)
      .add(h.valley)
      .add(h.step)
      .add(h.rows)
      .add(h.exportHead)
      .add(h.exportTail)
      .add(h.calibrationDate);
  return p;
}

TestHeader ReadHeader(const pg::Result& r, int row, bool withExport) {
  TestHeader h;
  auto text = [&](int c) { return std::string(r.text(row, c)); };
  h.id = text(0);
  h.host = text(1);
  h.startedAt = text(2);
  h.stoppedAt = text(3);
  const long long state = r.integer(row, 4);
  h.state = state >= 0 && state <= 3 ? static_cast<TestState>(state) : TestState::Stopped;
  h.testDate = text(5);
  h.testTime = text(6);
  h.unitSerial = r.integer(row, 7);
  h.unitName = text(8);
  h.firmware = r.real(row, 9);
  h.sensorSerial = text(10);
  h.sensorType = static_cast<int>(r.integer(row, 11));
  h.calibration = text(12);
  h.unitLabel = text(13);
  h.units = static_cast<int>(r.integer(row, 14));
  h.sampleRate = static_cast<int>(r.integer(row, 15));
  h.startMethod = text(16);
  h.stopMethod = text(17);
  h.sampleArea = r.real(row, 18);
  h.peak = r.real(row, 19);
  h.valley = r.real(row, 20);
  h.step = r.real(row, 21);
  h.rows = r.integer(row, 22);
  if (withExport) {
    h.exportHead = text(23);
    h.exportTail = text(24);
  }
  h.calibrationDate = text(withExport ? 25 : 23);
  return h;
}

std::string InsertHeaderSql(const char* tail) {
  return std::string("INSERT INTO strandline_tests(") + kColumns +
         ") VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, "
         "$18, $19, $20, $21, $22, $23, $24, $25, $26)" +
         tail;
}

Result NotFound(const std::string& id) {
  return Result::Fail("No test in the lab archive has the id \"" + id + "\".");
}

}  // namespace

PgArchive::PgArchive(std::string shownUrl, std::unique_ptr<pg::Connection> connection)
    : shownUrl_(std::move(shownUrl)), connection_(std::move(connection)) {}

Result PgArchive::failure(const char* what) {
  return Result::Fail("Could not " + std::string(what) + " in the lab archive " + shownUrl_ + ": " +
                      connection_->error());
}

bool PgArchive::findTest(const std::string& id, long long& num, long long* rows) {
  pg::Result r = connection_->exec(
      "SELECT num, row_count FROM strandline_tests WHERE id = $1 FOR UPDATE", Params().add(id));
  if (!r.ok() || r.rows() != 1) return false;
  num = r.integer(0, 0);
  if (rows) *rows = r.integer(0, 1);
  return true;
}

bool PgArchive::insertRows(long long num, long long first, const Row* rows, long long count) {
  if (count <= 0) return true;
  std::string data;
  data.reserve(static_cast<std::size_t>(count) * 56);
  const std::string test = std::to_string(num) + '\t';
  for (long long i = 0; i < count; i++) {
    data += test;
    data += std::to_string(first + i);
    data += '\t';
    pg::AppendDouble(data, rows[i].time);
    data += '\t';
    pg::AppendDouble(data, rows[i].value);
    data += '\n';
  }
  return connection_->copyIn("COPY strandline_rows(test, idx, time, value) FROM STDIN", data);
}

bool PgArchive::insertEvents(long long num, const std::vector<Event>& events) {
  if (events.empty()) return true;
  std::string data;
  const std::string test = std::to_string(num) + '\t';
  for (const Event& e : events) {
    data += test;
    pg::AppendDouble(data, e.time);
    data += '\t' + std::to_string(e.kind) + '\t' + std::to_string(e.relay) + '\n';
  }
  return connection_->copyIn("COPY strandline_events(test, time, kind, relay) FROM STDIN", data);
}

Result PgArchive::send(const ArchivedTest& test, bool* already) {
  *already = false;
  Transaction t(*connection_);
  if (!t.ok()) return failure("send the test");
  TestHeader h = test.header;
  h.rows = static_cast<long long>(test.rows.size());
  const std::string sql = InsertHeaderSql(" ON CONFLICT (id) DO NOTHING RETURNING num");
  pg::Result inserted = connection_->exec(sql.c_str(), HeaderParams(h));
  if (!inserted.ok()) return failure("send the test");
  if (inserted.rows() == 0) {  // sent before (a retry after a lost answer): nothing to add
    *already = true;
    return {};
  }
  const long long num = inserted.integer(0, 0);
  if (!insertRows(num, 0, test.rows.data(), h.rows) || !insertEvents(num, test.events) ||
      !t.commit())
    return failure("send the test");
  return {};
}

Result PgArchive::begin(const TestHeader& header) {
  TestHeader h = header;
  h.rows = 0;
  const std::string sql = InsertHeaderSql("");
  if (!connection_->run(sql.c_str(), HeaderParams(h))) return failure("start the test");
  return {};
}

Result PgArchive::append(const std::string& id, const Batch& batch) {
  Transaction t(*connection_);
  if (!t.ok()) return failure("add to the test");
  long long num = 0, rows = 0;
  if (!findTest(id, num, &rows)) return NotFound(id);
  if (batch.firstRow != rows)
    return Result::Fail("The batch starts at row " + std::to_string(batch.firstRow) +
                        " but the lab archive holds " + std::to_string(rows) + " rows.");
  const long long count = static_cast<long long>(batch.rows.size());
  if (!insertRows(num, rows, batch.rows.data(), count) || !insertEvents(num, batch.events) ||
      !connection_->run("UPDATE strandline_tests SET row_count = $1, peak = $2, valley = $3, "
                        "stopped_at = to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS') "
                        "WHERE num = $4",
                        Params().add(rows + count).add(batch.peak).add(batch.valley).add(num)) ||
      !t.commit())
    return failure("add to the test");
  return {};
}

Result PgArchive::finish(const TestHeader& h) {
  Transaction t(*connection_);
  if (!t.ok()) return failure("keep the test");
  long long num = 0, rows = 0;
  if (!findTest(h.id, num, &rows)) return NotFound(h.id);
  if (h.rows != rows)
    return Result::Fail("The test has " + std::to_string(h.rows) +
                        " rows but the lab archive holds " + std::to_string(rows) + ".");
  if (!connection_->run(
          "UPDATE strandline_tests SET host = $2, started_at = $3, stopped_at = $4, state = $5, "
          "test_date = $6, test_time = $7, unit_serial = $8, unit_name = $9, firmware = $10, "
          "sensor_serial = $11, sensor_type = $12, calibration = $13, unit_label = $14, "
          "units = $15, sample_rate = $16, start_method = $17, stop_method = $18, "
          "sample_area = $19, peak = $20, valley = $21, step = $22, row_count = $23, "
          "export_head = $24, export_tail = $25, calibration_date = $26 WHERE id = $1",
          HeaderParams(h)) ||
      !t.commit())
    return failure("keep the test");
  return {};
}

Result PgArchive::store(const ArchivedTest& test) {
  bool already = false;
  Result r = send(test, &already);
  if (r && already)
    return Result::Fail("A test with the id " + test.header.id + " is already in the lab archive.");
  return r;
}

Result PgArchive::list(const ListFilter& filter, std::vector<TestHeader>& out) {
  out.clear();
  const std::string sql =
      std::string("SELECT ") + kListColumns +
      " FROM strandline_tests WHERE ($1 = '' OR started_at >= $1) AND ($2 = '' OR started_at < "
      "$2) AND ($3 = '' OR strpos(lower(concat_ws(' ', unit_name, unit_serial, sensor_serial, "
      "unit_label, host, id, test_date)), lower($3)) > 0) "
      "ORDER BY " +
      ListOrderBy(filter) + " LIMIT $4::bigint";
  Params p;
  p.add(filter.since).add(filter.until).add(filter.text);
  if (filter.limit < 0)
    p.addNull();
  else
    p.add(filter.limit);
  pg::Result r = connection_->exec(sql.c_str(), p);
  if (!r.ok()) return failure("list the tests");
  out.reserve(static_cast<std::size_t>(r.rows()));
  for (int i = 0; i < r.rows(); i++) out.push_back(ReadHeader(r, i, false));
  return {};
}

Result PgArchive::load(const std::string& id, ArchivedTest& out) {
  Transaction t(*connection_);
  if (!t.ok()) return failure("read the test");
  const std::string sql =
      std::string("SELECT ") + kColumns + ", num FROM strandline_tests WHERE id = $1";
  pg::Result head = connection_->exec(sql.c_str(), Params().add(id));
  if (!head.ok()) return failure("read the test");
  if (head.rows() != 1) return NotFound(id);
  out.header = ReadHeader(head, 0, true);
  const long long num = head.integer(0, 26);

  pg::Result rows =
      connection_->exec("SELECT idx, time, value FROM strandline_rows WHERE test = $1 ORDER BY idx",
                        Params().add(num));
  if (!rows.ok()) return failure("read the test");
  const int n = rows.rows();
  if (n != out.header.rows)
    return Result::Fail("The rows of test " + id + " in the lab archive are incomplete.");
  out.rows.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; i++) {
    Row& row = out.rows[static_cast<std::size_t>(i)];
    if (rows.integer(i, 0) != i || !pg::ParseDouble(rows.text(i, 1), row.time) ||
        !pg::ParseDouble(rows.text(i, 2), row.value))
      return Result::Fail("The rows of test " + id + " in the lab archive are damaged.");
  }

  pg::Result events = connection_->exec(
      "SELECT time, kind, relay FROM strandline_events WHERE test = $1 ORDER BY seq",
      Params().add(num));
  if (!events.ok()) return failure("read the test");
  out.events.clear();
  for (int i = 0; i < events.rows(); i++)
    out.events.push_back({events.real(i, 0), static_cast<int>(events.integer(i, 1)),
                          static_cast<int>(events.integer(i, 2))});
  t.commit();
  return {};
}

Result PgArchive::remove(const std::string& id) {
  Transaction t(*connection_);
  if (!t.ok()) return failure("delete the test");
  pg::Result r = connection_->exec("DELETE FROM strandline_tests WHERE id = $1 RETURNING num",
                                   Params().add(id));
  if (!r.ok()) return failure("delete the test");
  if (r.rows() == 0) return NotFound(id);
  if (!connection_->run("DELETE FROM strandline_rows WHERE test = $1",
                        Params().add(r.integer(0, 0))) ||
      !t.commit())
    return failure("delete the test");
  return {};
}

Result PgArchive::unfinished(std::vector<TestHeader>& out) {
  out.clear();
  const std::string sql =
      std::string("SELECT ") + kColumns + " FROM strandline_tests WHERE state = $1 ORDER BY num";
  pg::Result r =
      connection_->exec(sql.c_str(), Params().add(static_cast<int>(TestState::Recording)));
  if (!r.ok()) return failure("look for unfinished tests");
  for (int i = 0; i < r.rows(); i++) out.push_back(ReadHeader(r, i, true));
  return {};
}

Result PgArchive::setState(const std::string& id, TestState state) {
  pg::Result r =
      connection_->exec("UPDATE strandline_tests SET state = $2 WHERE id = $1 RETURNING num",
                        Params().add(id).add(static_cast<int>(state)));
  if (!r.ok()) return failure("change the test");
  if (r.rows() == 0) return NotFound(id);
  return {};
}

Result PgArchive::resolve(const std::string& prefix, std::string& id) {
  if (prefix.size() < 4)
    return Result::Fail("A test id needs at least 4 characters: \"" + prefix + "\".");
  for (char c : prefix)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return NotFound(prefix);
  pg::Result r =
      connection_->exec("SELECT id FROM strandline_tests WHERE left(id, length($1)) = $1 LIMIT 2",
                        Params().add(prefix));
  if (!r.ok()) return failure("find the test");
  if (r.rows() == 0) return NotFound(prefix);
  if (r.rows() > 1)
    return Result::Fail("More than one test in the lab archive has an id starting with \"" +
                        prefix + "\"; give more of it.");
  id = std::string(r.text(0, 0));
  return {};
}

OpenedPgArchive OpenPgArchive(const std::string& url, int timeoutSeconds) {
  const std::string shown = pg::RedactUrl(url);
  if (url.empty()) return {nullptr, "No lab archive is set."};
  auto connection = std::make_unique<Connection>();
  if (!connection->open(url, timeoutSeconds)) {
    std::string why = "The lab archive " + shown + " cannot be reached: " + connection->error();
    if (why.find("password") != std::string::npos)
      why += " The password is read from ~/.pgpass (or PGPASSFILE, or a service file).";
    return {nullptr, why};
  }
  const std::string prefix = "The lab archive " + shown + " ";
  // Doubles come back in their shortest exact form; text is UTF-8 whatever the server's default.
  // A schema of this version is used as it is: one round trip here, one for its version.
  pg::Result exists = connection->exec(
      (std::string("SET extra_float_digits = 3; SET client_encoding = 'UTF8'; ") + kSchemaExists)
          .c_str());
  if (!exists.ok() || exists.rows() != 1)
    return {nullptr, prefix + "cannot be used: " + connection->error()};
  long long version = -1;
  if (exists.text(0, 0) == "t") {
    pg::Result v = connection->exec("SELECT max(version) FROM strandline_schema");
    if (v.ok() && v.rows() == 1 && !v.isNull(0, 0)) version = v.integer(0, 0);
  }
  if (version == kSchemaVersion)
    return {std::make_unique<PgArchive>(shown, std::move(connection)), {}};

  // Else, once for all benches that start together: create or migrate the schema.
  Transaction t(*connection);
  if (!t.ok() || !connection->run("SELECT pg_advisory_xact_lock($1)", Params().add(kSchemaLock)))
    return {nullptr, prefix + "cannot be used: " + connection->error()};
  exists = connection->exec(kSchemaExists);
  if (!exists.ok() || exists.rows() != 1)
    return {nullptr, prefix + "cannot be used: " + connection->error()};
  version = 0;
  if (exists.text(0, 0) == "t") {
    pg::Result v = connection->exec("SELECT max(version) FROM strandline_schema");
    if (!v.ok() || v.rows() != 1 || v.isNull(0, 0))
      return {nullptr, prefix + "has a damaged schema table: " + connection->error()};
    version = v.integer(0, 0);
  } else if (!connection->run("CREATE TABLE strandline_schema(version integer NOT NULL)") ||
             !connection->run("INSERT INTO strandline_schema(version) VALUES (0)")) {
    return {nullptr, prefix + "cannot be set up: " + connection->error()};
  }
  if (version > kSchemaVersion)
    return {nullptr, prefix + "was set up by a newer version of Strandline RUDU (schema " +
                         std::to_string(version) + "; this version knows up to " +
                         std::to_string(kSchemaVersion) +
                         "). Nothing is sent to it; update this bench's program."};
  for (long long v = version; v < kSchemaVersion; v++) {
    if (!connection->run(kMigrations[v]) ||
        !connection->run("UPDATE strandline_schema SET version = $1", Params().add(v + 1)))
      return {nullptr, prefix + "could not be brought to schema " + std::to_string(v + 1) + ": " +
                           connection->error()};
  }
  if (!t.commit()) return {nullptr, prefix + "cannot be used: " + connection->error()};
  return {std::make_unique<PgArchive>(shown, std::move(connection)), {}};
}

}  // namespace rudu::archive
