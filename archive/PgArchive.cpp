/*
 * Keeps tests, their rows and events, the seals of signed tests and the benches' audit trails in a
 * shared PostgreSQL database. OpenPgArchive comes first: it checks the URL, connects, sets the
 * session's limits, compares the schema version and, unless access is Read, migrates; the
 * PgArchive it returns owns that one connection. A whole test goes in through send, a growing one
 * through begin, append and finish, and both ways share insertRows and insertEvents. Work over
 * several statements runs in a Transaction, undone unless it reaches commit. Failed statements go
 * through failure, which notes the SQL state that refusedForGood judges afterwards.
 */
#include "archive/PgArchive.h"

#include "archive/SameTest.h"
#include "archive/Statistics.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>

namespace rudu::archive {
namespace {

using pg::Connection;
using pg::Params;
using pg::Transaction;

// Each step takes the server's schema from version i to i + 1. The local archive has versions of
// its own: a step there that the server does not need adds none here.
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
    // 3 -> 4: the specimen, the results beside peak and valley, the batch's acceptance limits
    // and the verdict (none for the tests sent before)
    "ALTER TABLE strandline_tests ADD COLUMN specimen_id text NOT NULL DEFAULT '',"
    "  ADD COLUMN batch text NOT NULL DEFAULT '',"
    "  ADD COLUMN material text NOT NULL DEFAULT '',"
    "  ADD COLUMN customer text NOT NULL DEFAULT '',"
    "  ADD COLUMN operator_name text NOT NULL DEFAULT '',"
    "  ADD COLUMN notes text NOT NULL DEFAULT '',"
    "  ADD COLUMN final_reading double precision,"
    "  ADD COLUMN peak_stress double precision,"
    "  ADD COLUMN stress_unit text NOT NULL DEFAULT '',"
    "  ADD COLUMN limit_on integer NOT NULL DEFAULT 0,"
    "  ADD COLUMN limit_lower double precision,"
    "  ADD COLUMN limit_upper double precision,"
    "  ADD COLUMN verdict integer NOT NULL DEFAULT 0;"
    "CREATE INDEX strandline_tests_by_batch ON strandline_tests(batch, started_at);",
    // 4 -> 5: every bench's audit trail (append-only: a trigger refuses any change), the seals
    // of signed tests and the key each bench signs with
    "CREATE TABLE strandline_audit("
    "  bench text NOT NULL,"
    "  seq bigint NOT NULL,"
    "  at text NOT NULL,"
    "  operator text NOT NULL,"
    "  action text NOT NULL,"
    "  object text NOT NULL,"
    "  old_value text NOT NULL,"
    "  new_value text NOT NULL,"
    "  reason text NOT NULL,"
    "  prev_hash text NOT NULL,"
    "  hash text NOT NULL,"
    "  received_at timestamptz NOT NULL DEFAULT now(),"
    "  PRIMARY KEY(bench, seq));"
    "CREATE FUNCTION strandline_audit_refuse() RETURNS trigger LANGUAGE plpgsql AS "
    "  $$ BEGIN RAISE EXCEPTION 'the audit trail cannot be changed'; END $$;"
    "CREATE TRIGGER strandline_audit_no_change BEFORE UPDATE OR DELETE ON strandline_audit "
    "  FOR EACH ROW EXECUTE FUNCTION strandline_audit_refuse();"
    "CREATE TABLE strandline_seals("
    "  test text PRIMARY KEY,"
    "  header_digest text NOT NULL,"
    "  rows_digest text NOT NULL,"
    "  events_digest text NOT NULL,"
    "  digest text NOT NULL,"
    "  signature text NOT NULL,"
    "  bench_key text NOT NULL,"
    "  bench text NOT NULL);"
    "CREATE TABLE strandline_bench_keys("
    "  bench text PRIMARY KEY,"
    "  public_key text NOT NULL,"
    "  first_test text NOT NULL,"
    "  registered_at timestamptz NOT NULL DEFAULT now());",
};
// The index of a step is the version it starts from, so a new step goes at the end and
// kServerSchemaVersion goes up with it. Changing an earlier step reaches only databases that have
// not run it yet: a server at version 3 runs entries 3 and 4 and nothing before them.
static_assert(sizeof kMigrations / sizeof kMigrations[0] == kServerSchemaVersion);

// Taken while the schema is checked and migrated, so two benches starting at once on an empty
// database do not both create it: "RUDU".
constexpr long long kSchemaLock = 0x52554455;
// The first key of the lock taken while a send looks for its content and inserts ("RUDU" as
// well; the second key is a hash of the test's start time and serials).
constexpr int kContentLockKey = 0x52554455;

// Whether the schema table is there, read from the catalog with this statement's snapshot (a
// name lookup could answer from a cache made before another bench created it).
const char kSchemaExists[] =
    "SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
    "ON n.oid = c.relnamespace WHERE c.relname = 'strandline_schema' "
    "AND n.nspname = current_schema())";

// A macro, not a constant, so that the compiler can join the text into both column lists below.
// Its order is also that of the last 13 values in HeaderParams and of the last 13 reads in
// ReadHeader.
#define SPECIMEN_COLUMNS                                                                       \
  "specimen_id, batch, material, customer, operator_name, notes, final_reading, peak_stress, " \
  "stress_unit, limit_on, limit_lower, limit_upper, verdict"

// The order here is a contract: HeaderParams adds its values in it, ReadHeader reads by position,
// and the INSERT and UPDATE statements number their placeholders by it. A new column has to be
// added in each of those places, and kAfterHeader, now 26 + 13 = 39, moves with it.
const char kColumns[] =
    "id, host, started_at, stopped_at, state, test_date, test_time, unit_serial, unit_name, "
    "firmware, sensor_serial, sensor_type, calibration, unit_label, units, sample_rate, "
    "start_method, stop_method, sample_area, peak, valley, step, row_count, export_head, "
    "export_tail, calibration_date, " SPECIMEN_COLUMNS;
// The same without the export text, for listings.
const char kListColumns[] =
    "id, host, started_at, stopped_at, state, test_date, test_time, unit_serial, unit_name, "
    "firmware, sensor_serial, sensor_type, calibration, unit_label, units, sample_rate, "
    "start_method, stop_method, sample_area, peak, valley, step, row_count, "
    "calibration_date, " SPECIMEN_COLUMNS;
// The column after the header's in a query of kColumns and one more.
constexpr int kAfterHeader = 39;

// An absent value is stored as NULL rather than 0, since 0 may be a real reading or limit;
// ReadHeader turns the NULL back into an empty optional.
void AddOptional(Params& p, const std::optional<double>& value) {
  if (value)
    p.add(*value);
  else
    p.addNull();
}

// The position of a value is its placeholder number: id is $1, host $2 and so on to verdict, $39.
// begin, send and finish all bind this one list, so a value moved here would land in the wrong
// column in each of them, often with no error where the types agree.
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
      .add(h.calibrationDate)
      .add(h.specimenId)
      .add(h.batch)
      .add(h.material)
      .add(h.customer)
      .add(h.operatorName)
      .add(h.notes);
  // The optional values break the chain because each may have to be sent as NULL. They still take
  // their places in the order: finalReading is $33 and peakStress $34.
  AddOptional(p, h.finalReading);
  AddOptional(p, h.peakStress);
  p.add(h.stressUnit).add(static_cast<int>(h.limitOn));
  AddOptional(p, h.limitLower);
  AddOptional(p, h.limitUpper);
  p.add(static_cast<int>(h.verdict));
  return p;
}

// Numbers as stored, clamped only to their type's range: HeaderDamage judges them.
int ClampedInt(const pg::Result& r, int row, int column) {
  // The clamp comes before the cast because a plain narrowing could turn a bad number into a
  // plausible one: 4294967297 would become 1, while here it becomes 2147483647.
  return static_cast<int>(std::clamp<long long>(r.integer(row, column), INT_MIN, INT_MAX));
}

// Turns one result row into a header, reading by position. withExport must match the query: true
// for kColumns, false for kListColumns. With false the export head and tail stay empty, so such a
// header is fit for a listing but not for writing the test back.
TestHeader ReadHeader(const pg::Result& r, int row, bool withExport) {
  TestHeader h;
  auto text = [&](int c) { return std::string(r.text(row, c)); };
  h.id = text(0);
  h.host = text(1);
  h.startedAt = text(2);
  h.stoppedAt = text(3);
  h.state = static_cast<TestState>(ClampedInt(r, row, 4));
  h.testDate = text(5);
  h.testTime = text(6);
  h.unitSerial = r.integer(row, 7);
  h.unitName = text(8);
  h.firmware = r.real(row, 9);
  h.sensorSerial = text(10);
  h.sensorType = ClampedInt(r, row, 11);
  h.calibration = text(12);
  h.unitLabel = text(13);
  h.units = ClampedInt(r, row, 14);
  h.sampleRate = ClampedInt(r, row, 15);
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
  // The two column lists agree up to row_count at index 22 and part there: the export text takes
  // 23 and 24 when it is read, so the calibration date is at 25 with it and at 23 without. From
  // here on each read moves c by one, so these lines must keep the order of the columns.
  int c = withExport ? 25 : 23;
  h.calibrationDate = text(c++);
  h.specimenId = text(c++);
  h.batch = text(c++);
  h.material = text(c++);
  h.customer = text(c++);
  h.operatorName = text(c++);
  h.notes = text(c++);
  const auto optional = [&](int column) -> std::optional<double> {
    // NULL has to be asked for before the number is read: an empty optional means the test has no
    // such value, which is not the same as 0.
    if (r.isNull(row, column)) return std::nullopt;
    return r.real(row, column);
  };
  h.finalReading = optional(c++);
  h.peakStress = optional(c++);
  h.stressUnit = text(c++);
  h.limitOn = static_cast<LimitOn>(ClampedInt(r, row, c++));
  h.limitLower = optional(c++);
  h.limitUpper = optional(c++);
  h.verdict = static_cast<Verdict>(ClampedInt(r, row, c++));
  return h;
}

// Leaves num out, so the server assigns it from the identity column. The tail is added after the
// value list, where a conflict clause would go; with an empty tail a duplicate id makes the
// statement fail.
std::string InsertHeaderSql(const char* tail) {
  return std::string("INSERT INTO strandline_tests(") + kColumns +
         ") VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, "
         "$18, $19, $20, $21, $22, $23, $24, $25, $26, $27, $28, $29, $30, $31, $32, $33, $34, "
         "$35, "
         "$36, $37, $38, $39)" +
         tail;
}

// The header of a test whose number was taken before its rows were sent.
std::string InsertNumberedHeaderSql() {
  // num is GENERATED ALWAYS, so PostgreSQL takes a given number only with OVERRIDING SYSTEM VALUE.
  // It is $40, added by the caller after the 39 header values. When the id exists already the
  // statement succeeds but returns no row, and that is how send learns that another sender was
  // first.
  return std::string("INSERT INTO strandline_tests(") + kColumns +
         ", num) OVERRIDING SYSTEM VALUE VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, "
         "$13, $14, $15, $16, $17, $18, $19, $20, $21, $22, $23, $24, $25, $26, $27, $28, $29, "
         "$30, "
         "$31, $32, $33, $34, $35, $36, $37, $38, $39, $40) "
         "ON CONFLICT (id) DO NOTHING RETURNING num";
}

// An array of numbers in PostgreSQL's text form.
template <typename T, typename Get>
std::string ArrayText(const std::vector<T>& items, Get get) {
  // The values 1, 2 and 5 give {1,2,5}, and an empty list gives {}. Nothing is quoted or escaped,
  // so this suits numbers only. Floating-point values go through AppendDouble, as those in
  // insertRows do, because std::to_string would cut them to six decimals.
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); i++) {
    if (i) out += ',';
    const auto value = get(items[i]);
    if constexpr (std::is_floating_point_v<decltype(value)>)
      pg::AppendDouble(out, value);
    else
      out += std::to_string(value);
  }
  return out + '}';
}

Result NotFound(const std::string& id) {
  return Result::Fail("No test in the lab archive has the id \"" + id + "\".");
}

Result Damaged(const std::string& id, const std::string& why) {
  return Result::Fail("Test " + id + " in the lab archive is damaged: " + why + ".");
}

}  // namespace

PgArchive::PgArchive(std::string shownUrl, std::unique_ptr<pg::Connection> connection)
    : shownUrl_(std::move(shownUrl)), connection_(std::move(connection)) {}

// Must be called before anything else uses the connection, since both the SQL state and the
// message are those of its last statement. In "return failure(...)" the call is finished before a
// local Transaction is destroyed, so the rollback comes after both have been read.
Result PgArchive::failure(const char* what) {
  failedState_ = connection_->sqlState();  // before a rollback clears it
  return Result::Fail("Could not " + std::string(what) + " in the lab archive " + shownUrl_ + ": " +
                      connection_->error());
}

// Looks up the number that the rows and events are filed under. FOR UPDATE locks the test's row
// until the transaction ends, so the row count read here cannot be changed by another session
// before the caller writes. That holds only inside a Transaction, which append and finish open
// first.
bool PgArchive::findTest(const std::string& id, long long& num, long long* rows) {
  pg::Result r = connection_->exec(
      "SELECT num, row_count FROM strandline_tests WHERE id = $1 FOR UPDATE", Params().add(id));
  if (!r.ok() || r.rows() != 1) return false;
  num = r.integer(0, 0);
  if (rows) *rows = r.integer(0, 1);
  return true;
}

// Writes one line of tab-separated text per row for COPY. Rows are numbered from first: with num
// 12 and first 200, the lines begin 12, 200, then 12, 201. The table has no foreign key to catch a
// wrong num, so the caller must write the header under the same number in the same transaction.
bool PgArchive::insertRows(long long num, long long first, const Row* rows, long long count) {
  if (count <= 0) return true;
  std::string data;
  // 56 bytes a row is a size to start from, not a limit: the string grows if the rows need more.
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

// One statement, not a COPY: the server can time out a statement whose client went silent,
// never a COPY waiting for its data, and events are written while the test's id is held.
bool PgArchive::insertEvents(long long num, const std::vector<Event>& events) {
  if (events.empty()) return true;
  // The three arrays are unpacked side by side, so element i of each makes up event i. Ordering by
  // e.n hands out seq in the order of the vector, and loadIn reads the events back by seq; without
  // it, events with equal times could change places.
  return connection_->run(
      "INSERT INTO strandline_events(test, time, kind, relay) SELECT $1, e.time, e.kind, e.relay "
      "FROM unnest($2::float8[], $3::int[], $4::int[]) WITH ORDINALITY AS e(time, kind, relay, n) "
      "ORDER BY e.n",
      Params()
          .add(num)
          .add(ArrayText(events, [](const Event& e) { return e.time; }))
          .add(ArrayText(events, [](const Event& e) { return e.kind; }))
          .add(ArrayText(events, [](const Event& e) { return e.relay; })));
}

// Sends a whole test in one transaction. There are three outcomes: success with already empty
// means it was stored now; success with already set means the lab holds it, under that id; a
// failure means nothing of it was kept, unless only the answer to the commit was lost. seal is
// null for a test that has none.
Result PgArchive::send(const ArchivedTest& test, std::string& already, const TestSeal* seal) {
  already.clear();
  // refusedForGood must speak of this send alone, so the state left by an earlier failure is
  // dropped before the first statement.
  failedState_.clear();
  // Sent before (a retry after a lost answer): nothing to add. A plain read waits on nobody.
  pg::Result known = connection_->exec("SELECT 1 FROM strandline_tests WHERE id = $1",
                                       Params().add(test.header.id));
  if (!known.ok()) return failure("send the test");
  if (known.rows() > 0) {
    already = test.header.id;
    return {};
  }
  Transaction t(*connection_);
  if (!t.ok()) return failure("send the test");
  // The rows go first, under a number taken for them: a send cut off inside the COPY (which the
  // server cannot time out) holds nothing that the next send of the same test waits on; the
  // test's id is taken last, in short statements the server ends when their client is gone.
  pg::Result number =
      connection_->exec("SELECT nextval(pg_get_serial_sequence('strandline_tests', 'num'))");
  // A sequence does not go back on a rollback, so a send that ends early leaves a gap in the
  // numbers. Nothing here needs them to be without gaps, only unique.
  if (!number.ok() || number.rows() != 1) return failure("send the test");
  const long long num = number.integer(0, 0);
  TestHeader h = test.header;
  // The count stored is that of the rows really sent, whatever the given header says, because
  // loadIn reports a test as damaged when the two differ.
  h.rows = static_cast<long long>(test.rows.size());
  if (!insertRows(num, 0, test.rows.data(), h.rows)) return failure("send the test");
  // The same content under another id (an export imported on two benches): one bench at a time
  // looks for it and inserts, held for a few short statements only. A lock of two keys, apart
  // from the schema's lock of one.
  const std::string content =
      h.startedAt + '\t' + std::to_string(h.unitSerial) + '\t' + h.sensorSerial;
  // The lock is held until the transaction ends, so the search and the insert below are one step
  // to other senders of the same content. Released any earlier, two benches could both find
  // nothing and both insert. Different contents whose hashes happen to agree only wait for each
  // other.
  if (!connection_->run("SELECT pg_advisory_xact_lock($1::int, hashtext($2))",
                        Params().add(kContentLockKey).add(content)))
    return failure("send the test");
  // Lets FindSameTest search the lab archive over this connection. It is given loadIn, not load,
  // because load opens a transaction of its own and this one is already open.
  const TestReader reader{
      [this](const ListFilter& filter, std::vector<TestHeader>& out) { return list(filter, out); },
      [this](const std::string& id, ArchivedTest& out) { return loadIn(id, out); }};
  std::string same;
  // A search that fails ends the send: going on without an answer could store the same content
  // twice. Its message is passed on as it stands.
  if (Result r = FindSameTest(reader, test, same); !r) return r;
  if (!same.empty()) {  // its rows are rolled back
    already = same;
    return {};
  }
  const std::string sql = InsertNumberedHeaderSql();
  // The plain read at the top took no lock, so the id may have been inserted since. The unique id
  // settles it here: if another session is inserting the same id, this statement waits for that
  // one to end.
  pg::Result inserted = connection_->exec(sql.c_str(), HeaderParams(h).add(num));
  if (!inserted.ok()) return failure("send the test");
  if (inserted.rows() == 0) {  // another send of it got there first: its rows are rolled back
    already = test.header.id;
    return {};
  }
  if (!insertEvents(num, test.events)) return failure("send the test");
  // The seal is written in the test's own transaction, so a signed test is never there without it.
  // For the bench's key, the first one registered stays: a later test signed with another key
  // keeps that key in its seal but does not replace the one in strandline_bench_keys.
  if (seal) {
    Params p;
    p.add(h.id)
        .add(seal->headerDigest)
        .add(seal->rowsDigest)
        .add(seal->eventsDigest)
        .add(seal->digest)
        .add(seal->signature)
        .add(seal->benchKey)
        .add(seal->bench);
    if (!connection_->run("INSERT INTO strandline_seals(test, header_digest, rows_digest, "
                          "events_digest, digest, signature, bench_key, bench) VALUES($1, $2, $3, "
                          "$4, $5, $6, $7, $8) ON CONFLICT (test) DO NOTHING",
                          p) ||
        !connection_->run("INSERT INTO strandline_bench_keys(bench, public_key, first_test) "
                          "VALUES($1, $2, $3) ON CONFLICT (bench) DO NOTHING",
                          Params().add(seal->bench).add(seal->benchKey).add(h.id)))
      return failure("send the test");
  }
  // If the connection breaks during the commit, the test may be stored although this reports a
  // failure. That does no harm: the next send finds the id in its first query and reports the test
  // as already there.
  if (!t.commit()) return failure("send the test");
  return {};
}

// Gives the point where a bench's chain goes on: its highest entry number and that entry's hash. A
// bench with no entries gives 0 and kNoAuditHash, so its first entry must have number 1 and name
// that value as its previous hash.
Result PgArchive::auditHead(const std::string& bench, long long& seq, std::string& hash) {
  pg::Result r = connection_->exec(
      "SELECT seq, hash FROM strandline_audit WHERE bench = $1 ORDER BY seq DESC LIMIT 1",
      Params().add(bench));
  if (!r.ok()) return failure("read the audit trail");
  seq = r.rows() == 1 ? r.integer(0, 0) : 0;
  hash = r.rows() == 1 ? std::string(r.text(0, 1)) : std::string(kNoAuditHash);
  return {};
}

// Adds the entries the lab lacks, in one transaction. All must come from the bench of the first
// one and be in rising order; the loop stops at an entry of another bench. If the lab's last is 5
// and entries 4 to 7 are given, 4 and 5 are skipped, 6 and 7 are inserted, and sent is 2.
Result PgArchive::sendAudit(const std::vector<AuditEntry>& entries, long long& sent) {
  sent = 0;
  failedState_.clear();
  if (entries.empty()) return {};
  const std::string& bench = entries.front().bench;
  Transaction t(*connection_);
  if (!t.ok()) return failure("send the audit trail");
  // One sender of a bench's trail at a time (a bench and its command line).
  if (!connection_->run("SELECT pg_advisory_xact_lock($1::int, hashtext($2))",
                        Params().add(kContentLockKey).add("audit\t" + bench)))
    return failure("send the audit trail");
  long long seq = 0;
  std::string hash;
  if (Result r = auditHead(bench, seq, hash); !r) return r;
  for (const AuditEntry& e : entries) {
    if (e.bench != bench) break;  // one bench's chain per call
    if (e.seq <= seq) continue;   // held already
    // Both the number and the hash must follow on. A gap means entries are missing; the right
    // number with another previous hash means the two trails differ. No SQL state is set for this
    // refusal, so refusedForGood answers false after it.
    if (e.seq != seq + 1 || e.prevHash != hash)
      return Result::Fail("The audit trail of bench " + bench +
                          " does not continue the lab's: "
                          "its entry " +
                          std::to_string(e.seq) + " does not follow entry " + std::to_string(seq) +
                          " in the lab archive " + shownUrl_ + ".");
    Params p;
    p.add(e.bench)
        .add(e.seq)
        .add(e.at)
        .add(e.operatorName)
        .add(e.action)
        .add(e.object)
        .add(e.oldValue)
        .add(e.newValue)
        .add(e.reason)
        .add(e.prevHash)
        .add(e.hash);
    if (!connection_->run("INSERT INTO strandline_audit(bench, seq, at, operator, action, object, "
                          "old_value, new_value, reason, prev_hash, hash) VALUES($1, $2, $3, $4, "
                          "$5, $6, $7, $8, $9, $10, $11)",
                          p))
      return failure("send the audit trail");
    // The entry just written becomes the one the next must follow, so the chain is checked within
    // the batch too and not only where it joins the lab's.
    seq = e.seq;
    hash = e.hash;
    sent++;
  }
  if (!t.commit()) {
    sent = 0;
    return failure("send the audit trail");
  }
  return {};
}

// Success with an empty key means that no key is registered for the bench; only a query that fails
// gives a failure.
Result PgArchive::benchKey(const std::string& bench, std::string& key) {
  pg::Result r = connection_->exec("SELECT public_key FROM strandline_bench_keys WHERE bench = $1",
                                   Params().add(bench));
  if (!r.ok()) return failure("read the bench keys");
  key = r.rows() == 1 ? std::string(r.text(0, 0)) : std::string();
  return {};
}

Result PgArchive::record(AuditEntry&) {
  return Result::Fail(
      "The lab archive keeps the audit trails the benches send; nothing is "
      "recorded in it directly.");
}

// An empty filter text sets no condition. since is included and until is not, so periods that
// share a bound do not overlap. The search uses strpos, where % and _ are plain characters, unlike
// in LIKE. Sorting by bench and then seq keeps each bench's chain together and in order, as
// checking the hashes needs.
Result PgArchive::entries(const AuditFilter& filter, std::vector<AuditEntry>& out) {
  out.clear();
  pg::Result r = connection_->exec(
      "SELECT seq, at, bench, operator, action, object, old_value, new_value, reason, prev_hash, "
      "hash FROM strandline_audit WHERE ($1 = '' OR at >= $1) AND ($2 = '' OR at < $2) AND "
      "($3 = '' OR strpos(lower(action || ' ' || object || ' ' || operator || ' ' || old_value || "
      "' ' || new_value || ' ' || reason), lower($3)) > 0) AND ($4 = '' OR bench = $4) AND "
      "seq > $5 ORDER BY bench, seq",
      Params()
          .add(filter.since)
          .add(filter.until)
          .add(filter.text)
          .add(filter.bench)
          .add(filter.afterSeq));
  if (!r.ok()) return failure("read the audit trail");
  for (int i = 0; i < r.rows(); i++) {
    auto text = [&](int c) { return std::string(r.text(i, c)); };
    // The values are given by position, so the order of the selected columns must stay that of the
    // fields of AuditEntry.
    out.push_back({r.integer(i, 0), text(1), text(2), text(3), text(4), text(5), text(6), text(7),
                   text(8), text(9), text(10)});
  }
  return {};
}

// A test without a seal is no failure: the result is success, found is false and out is left as it
// was.
Result PgArchive::sealOf(const std::string& id, TestSeal& out, bool& found) {
  pg::Result r = connection_->exec(
      "SELECT header_digest, rows_digest, events_digest, digest, signature, bench_key, bench "
      "FROM strandline_seals WHERE test = $1",
      Params().add(id));
  if (!r.ok()) return failure("read the test's seal");
  found = r.rows() == 1;
  if (found) {
    auto text = [&](int c) { return std::string(r.text(0, c)); };
    out = {text(0), text(1), text(2), text(3), text(4), text(5), text(6)};
  }
  return {};
}

// Judges the failure of the last send or sendAudit. State 22021 (bad bytes for the encoding) gives
// true; 23505 (duplicate key) and 57014 (statement cancelled, as by a timeout) give false. Without
// a five-character state, as when no statement failed, the answer is false, so when in doubt the
// test is tried again.
bool PgArchive::refusedForGood() const {
  const std::string& state = failedState_;
  if (state.size() != 5) return false;
  const std::string_view kind(state.data(), 2);
  // Data exceptions (a byte sequence that is not UTF-8, a number out of range) and integrity
  // violations come back the same however often the test is sent; a duplicate id does not
  // (sending a test twice is a no-op), nor does anything else (timeouts, locks, the server).
  return kind == "22" || (kind == "23" && state != "23505");
}

// Starts a test that grows by append. The count is stored as 0 whatever the header says, because
// append compares the start of its first batch with it.
Result PgArchive::begin(const TestHeader& header) {
  TestHeader h = header;
  h.rows = 0;
  const std::string sql = InsertHeaderSql("");
  if (!connection_->run(sql.c_str(), HeaderParams(h))) return failure("start the test");
  return {};
}

// Adds a batch to a test started by begin. Rows, events and the header's new count go in together,
// so the count always tells how many rows are stored.
Result PgArchive::append(const std::string& id, const Batch& batch) {
  Transaction t(*connection_);
  if (!t.ok()) return failure("add to the test");
  long long num = 0, rows = 0;
  if (!findTest(id, num, &rows)) return NotFound(id);
  // The batch must start exactly where the stored rows end. With 200 rows stored, a batch of 50
  // starting at 200 takes the numbers 200 to 249 and makes the count 250; the same batch sent
  // again still says 200 and is refused, so rows are neither doubled nor left out.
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

// Replaces the whole header with its final values, which also overwrites the stop time that append
// set. The row count must agree with what is stored: a difference means that a batch is missing,
// and the test then stays as it was.
Result PgArchive::finish(const TestHeader& h) {
  Transaction t(*connection_);
  if (!t.ok()) return failure("keep the test");
  long long num = 0, rows = 0;
  if (!findTest(h.id, num, &rows)) return NotFound(h.id);
  if (h.rows != rows)
    return Result::Fail("The test has " + std::to_string(h.rows) +
                        " rows but the lab archive holds " + std::to_string(rows) + ".");
  // Binds the same list as the INSERT. $1 is the id and picks the test, so the assignments start
  // at $2 and must follow the order of kColumns.
  if (!connection_->run(
          "UPDATE strandline_tests SET host = $2, started_at = $3, stopped_at = $4, state = $5, "
          "test_date = $6, test_time = $7, unit_serial = $8, unit_name = $9, firmware = $10, "
          "sensor_serial = $11, sensor_type = $12, calibration = $13, unit_label = $14, "
          "units = $15, sample_rate = $16, start_method = $17, stop_method = $18, "
          "sample_area = $19, peak = $20, valley = $21, step = $22, row_count = $23, "
          "export_head = $24, export_tail = $25, calibration_date = $26, specimen_id = $27, "
          "batch = $28, material = $29, customer = $30, operator_name = $31, notes = $32, "
          "final_reading = $33, peak_stress = $34, stress_unit = $35, limit_on = $36, "
          "limit_lower = $37, limit_upper = $38, verdict = $39 WHERE id = $1",
          HeaderParams(h)) ||
      !t.commit())
    return failure("keep the test");
  return {};
}

// For a caller that expects a new test: send calls it a success when the lab holds the test
// already, and here both forms of that become failures, each with its own message.
Result PgArchive::store(const ArchivedTest& test) {
  std::string already;
  Result r = send(test, already);
  if (r && already == test.header.id)
    return Result::Fail("A test with the id " + test.header.id + " is already in the lab archive.");
  if (r && !already.empty())
    return Result::Fail("The test is already in the lab archive as ID " + already + ".");
  return r;
}

// Unlike store, this takes the same content under another id as a success and gives that id in
// same, so the caller must look at same to know whether anything was stored. Only the test's own
// id being there already is a failure.
Result PgArchive::storeIfNew(const ArchivedTest& test, bool, std::string& same) {
  Result r = send(test, same);
  if (r && same == test.header.id)
    return Result::Fail("A test with the id " + test.header.id + " is already in the lab archive.");
  return r;
}

Result PgArchive::list(const ListFilter& filter, std::vector<TestHeader>& out) {
  out.clear();
  // Times are compared as text, which follows the calendar because started_at is collated by
  // bytes. The text ListOrderBy returns becomes part of the statement and is not a parameter, so
  // it must not carry anything a user typed. The limit is $4 but stands after $5: the numbers
  // follow the order of binding, not of reading.
  const std::string sql =
      std::string("SELECT ") + kListColumns +
      " FROM strandline_tests WHERE ($1 = '' OR started_at >= $1) AND ($2 = '' OR started_at < "
      "$2) AND ($3 = '' OR strpos(lower(concat_ws(' ', unit_name, unit_serial, sensor_serial, "
      "unit_label, host, id, test_date, specimen_id, batch, material, customer, operator_name)), "
      "lower($3)) > 0) AND ($5 = '' OR batch = $5) "
      "ORDER BY " +
      ListOrderBy(filter) + " LIMIT $4::bigint";
  Params p;
  p.add(filter.since).add(filter.until).add(filter.text);
  // A negative limit means no limit: PostgreSQL reads LIMIT NULL as no LIMIT at all.
  if (filter.limit < 0)
    p.addNull();
  else
    p.add(filter.limit);
  p.add(filter.batch);
  pg::Result r = connection_->exec(sql.c_str(), p);
  if (!r.ok()) return failure("list the tests");
  out.reserve(static_cast<std::size_t>(r.rows()));
  for (int i = 0; i < r.rows(); i++) out.push_back(ReadHeader(r, i, false));
  return {};
}

Result PgArchive::results(const ListFilter& filter, std::vector<TestResults>& out) {
  out.clear();
  // Only the result columns, and only the conditions the filter sets (a batch by its index).
  const std::string sql =
      std::string(
          "SELECT id, unit_label, stress_unit, peak, valley, final_reading, peak_stress, verdict "
          "FROM strandline_tests WHERE state <> $6::int") +
      (filter.batch.empty() ? " AND $5::text IS NOT NULL" : " AND batch = $5") +
      (filter.since.empty() ? " AND $1::text IS NOT NULL" : " AND started_at >= $1") +
      (filter.until.empty() ? " AND $2::text IS NOT NULL" : " AND started_at < $2") +
      (filter.text.empty()
           ? " AND $3::text IS NOT NULL"
           : " AND strpos(lower(concat_ws(' ', unit_name, unit_serial, sensor_serial, unit_label, "
             "host, id, test_date, specimen_id, batch, material, customer, operator_name)), "
             "lower($3)) > 0") +
      " LIMIT $4::bigint";
  Params p;
  p.add(filter.since).add(filter.until).add(filter.text);
  if (filter.limit < 0)
    p.addNull();
  else
    p.add(filter.limit);
  p.add(filter.batch).add(static_cast<int>(TestState::Recording));
  pg::Result r = connection_->exec(sql.c_str(), p);
  if (!r.ok()) return failure("read the tests' results");
  // TestResults holds plain doubles, so a value the test does not have becomes NaN. A 0 in its
  // place would count as a reading in statistics.
  constexpr double none = std::numeric_limits<double>::quiet_NaN();
  out.reserve(static_cast<std::size_t>(r.rows()));
  for (int i = 0; i < r.rows(); i++) {
    TestResults t;
    t.id = std::string(r.text(i, 0));
    t.unitLabel = std::string(r.text(i, 1));
    t.stressLabel = std::string(r.text(i, 2));
    t.peak = r.real(i, 3);
    t.valley = r.real(i, 4);
    t.final = r.isNull(i, 5) ? none : r.real(i, 5);
    t.peakStress = r.isNull(i, 6) ? none : r.real(i, 6);
    const long long verdict = r.integer(i, 7);
    // Any number other than 1 or 2 counts as no verdict, so an unexpected one is never shown as a
    // pass.
    t.verdict = verdict == 1 ? Verdict::Pass : verdict == 2 ? Verdict::Fail : Verdict::None;
    out.push_back(std::move(t));
  }
  return {};
}

// Only puts a transaction around loadIn, which opens none itself so that send can call it inside
// its own.
Result PgArchive::load(const std::string& id, ArchivedTest& out) {
  Transaction t(*connection_);
  if (!t.ok()) return failure("read the test");
  Result r = loadIn(id, out);
  if (r) t.commit();
  return r;
}

// Reads header, rows and events in turn and checks each before it trusts the next. Damage anywhere
// fails the whole load, and out may be partly filled by then, so a caller must not use it after a
// failure.
Result PgArchive::loadIn(const std::string& id, ArchivedTest& out) {
  const std::string sql =
      std::string("SELECT ") + kColumns + ", num FROM strandline_tests WHERE id = $1";
  pg::Result head = connection_->exec(sql.c_str(), Params().add(id));
  if (!head.ok()) return failure("read the test");
  if (head.rows() != 1) return NotFound(id);
  out.header = ReadHeader(head, 0, true);
  const long long num = head.integer(0, kAfterHeader);
  if (std::string why = HeaderDamage(out.header); !why.empty()) return Damaged(id, why);

  // The rows the server returns size the test; the header's count is only compared with them.
  pg::Result rows =
      connection_->exec("SELECT idx, time, value FROM strandline_rows WHERE test = $1 ORDER BY idx",
                        Params().add(num));
  if (!rows.ok()) return failure("read the test");
  const int n = rows.rows();
  if (n != out.header.rows)
    return Damaged(id, "it holds " + std::to_string(n) + " rows, its header says " +
                           std::to_string(out.header.rows));
  out.rows.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; i++) {
    Row& row = out.rows[static_cast<std::size_t>(i)];
    // The count alone would not show a gap. Rows stored as 0, 1 and 3 under a header that says
    // three pass the count, but at i = 2 the number read is 3, and the message names row 3,
    // counted from 1.
    if (rows.integer(i, 0) != i) return Damaged(id, "row " + std::to_string(i + 1) + " is missing");
    if (!pg::ParseDouble(rows.text(i, 1), row.time) || !pg::ParseDouble(rows.text(i, 2), row.value))
      return Damaged(id, "row " + std::to_string(i + 1) + " is not a pair of numbers");
  }
  if (std::string why = RowsDamage(out.header, out.rows); !why.empty()) return Damaged(id, why);

  pg::Result events = connection_->exec(
      "SELECT time, kind, relay FROM strandline_events WHERE test = $1 ORDER BY seq",
      Params().add(num));
  if (!events.ok()) return failure("read the test");
  out.events.clear();
  for (int i = 0; i < events.rows(); i++)
    out.events.push_back({events.real(i, 0), ClampedInt(events, i, 1), ClampedInt(events, i, 2)});
  if (std::string why = EventsDamage(out.events); !why.empty()) return Damaged(id, why);
  return {};
}

// Deleting the header removes the events with it through their foreign key. The rows have none, so
// they are deleted by the number the first statement returns; without the second statement they
// would stay behind with no test to reach them by.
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

// Finds the tests still marked as recording, in the order of their numbers. The headers include
// the export text, so they are complete, unlike those from list.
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
  // One statement is a transaction by itself, so none is opened. RETURNING is there to tell an
  // unknown id, which gives no row, from a change that was made.
  pg::Result r =
      connection_->exec("UPDATE strandline_tests SET state = $2 WHERE id = $1 RETURNING num",
                        Params().add(id).add(static_cast<int>(state)));
  if (!r.ok()) return failure("change the test");
  if (r.rows() == 0) return NotFound(id);
  return {};
}

// Turns the start of an id into the whole id, if just one test fits. "3FA9" becomes "3fa9" and is
// looked up; "3FA" is refused as too short. The cases that need no server, too short or not hex,
// are settled before the query.
Result PgArchive::resolve(const std::string& given, std::string& id) {
  // Ids are lower-case hex: an id typed or copied in capitals names the same test.
  std::string prefix = given;
  for (char& c : prefix)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  if (prefix.size() < 4)
    return Result::Fail("A test id needs at least 4 characters: \"" + prefix + "\".");
  for (char c : prefix)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return NotFound(prefix);
  // Two rows are enough to tell one match from several, so the server need not send more.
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

namespace {

// The server answered, but this program cannot use it as it is.
OpenedPgArchive Refused(std::string why) {
  return {nullptr, std::move(why), true};
}

}  // namespace

// Starts from the built-in limits and lets one environment variable set both. Only a whole number
// from 1 to 600 counts: "45" sets both to 45 seconds, while "45s", "0" or an empty value leave the
// built-in ones.
pg::Deadlines ServerDeadlines() {
  pg::Deadlines d{kConnectTimeoutSeconds, kExchangeTimeoutSeconds};
  if (const char* text = std::getenv(kArchiveTimeoutVariable); text && *text) {
    char* end = nullptr;
    const long seconds = std::strtol(text, &end, 10);
    if (*end == '\0' && seconds >= 1 && seconds <= 600)
      d.connectSeconds = d.exchangeSeconds = static_cast<int>(seconds);
  }
  return d;
}

// Ends with either a usable archive or a message for the user. The third value tells whether the
// server answered: true also goes with a refusal, such as a schema that is too new, so a caller
// can tell that from a server that could not be reached.
OpenedPgArchive OpenPgArchive(const std::string& url, PgAccess access, pg::Deadlines deadlines,
                              const std::atomic<bool>* interrupt) {
  if (url.empty()) return {nullptr, "No lab archive is set."};
  const pg::UrlCheck check = pg::CheckUrl(url);
  if (!check.readable)
    return {nullptr,
            "The lab archive's URL cannot be read: give postgresql://USER@HOST/DATABASE or a "
            "connection string such as \"host=HOST dbname=DATABASE user=USER\"."};
  // Stands before the connection is opened, so no exchange with the server has begun when such a
  // URL is turned down.
  if (check.hasPassword)
    return {nullptr,
            "The lab archive's URL holds a password. Nothing is sent with it: give the URL "
            "without it and put the password in ~/.pgpass (or the file PGPASSFILE names, or a "
            "service file)."};
  const std::string shown = pg::RedactUrl(url);
  auto connection = std::make_unique<Connection>();
  // Set before open, so that an attempt to connect can be given up as well, and not only the
  // statements after it.
  connection->interruptOn(interrupt);
  if (!connection->open(url, deadlines)) {
    std::string why = "The lab archive " + shown + " cannot be reached: " + connection->error();
    if (why.find("password") != std::string::npos)
      why += " The password is read from ~/.pgpass (or PGPASSFILE, or a service file).";
    return {nullptr, why};
  }
  const std::string prefix = "The lab archive " + shown + " ";
  // Doubles come back in their shortest exact form; text is UTF-8 whatever the server's default.
  // The server ends a statement a moment before this side would give up on it, a lock wait
  // sooner, and a transaction whose client went silent (its locks with it).
  const long long statementMs = std::max(500LL, deadlines.exchangeSeconds * 1000LL - 1000);
  const std::string session =
      "SET extra_float_digits = 3; SET client_encoding = 'UTF8'; SET statement_timeout = " +
      std::to_string(statementMs) + "; SET lock_timeout = " + std::to_string(statementMs / 2) +
      "; SET idle_in_transaction_session_timeout = " +
      std::to_string(deadlines.exchangeSeconds * 2000LL) + "; ";
  // A schema of this version is used as it is: one round trip here, one for its version.
  pg::Result exists = connection->exec((session + kSchemaExists).c_str());
  if (!exists.ok() || exists.rows() != 1)
    return Refused(prefix + "cannot be used: " + connection->error());
  // -1 stands for a database without the schema table or with no version in it. It cannot equal a
  // real version, so the shortcut below is not taken.
  long long version = -1;
  if (exists.text(0, 0) == "t") {
    pg::Result v = connection->exec("SELECT max(version) FROM strandline_schema");
    if (!v.ok()) return Refused(prefix + "cannot be used: " + connection->error());
    if (v.rows() == 1 && !v.isNull(0, 0)) version = v.integer(0, 0);
  }
  if (version == kServerSchemaVersion)
    return {std::make_unique<PgArchive>(shown, std::move(connection)), {}, true};
  const std::string newer = prefix + "was set up by a newer version of Strandline RUDU (schema ";
  const std::string knows =
      "; this version knows up to " + std::to_string(kServerSchemaVersion) + ").";
  if (access == PgAccess::Read) {
    // Reading never changes the shared schema: the sync thread of a bench does that.
    if (version > kServerSchemaVersion)
      return Refused(newer + std::to_string(version) + knows + " Update this bench's program.");
    if (version < 0) return Refused(prefix + "holds no tests yet.");
    return Refused(prefix + "has an older schema (" + std::to_string(version) + knows +
                   " A bench that sends a test brings it up to date.");
  }

  // Else, once for all benches that start together: create or migrate the schema. The session's
  // lock timeout bounds the wait behind other sessions; the next try starts over.
  Transaction t(*connection);
  if (!t.ok() || !connection->run("SELECT pg_advisory_xact_lock($1)", Params().add(kSchemaLock)))
    return Refused(prefix + "cannot be used: " + connection->error());
  // Asked again because the first answer was read without the lock: another bench may have created
  // or migrated the schema while this one waited. Acting on the old answer would run the same
  // steps a second time.
  exists = connection->exec(kSchemaExists);
  if (!exists.ok() || exists.rows() != 1)
    return Refused(prefix + "cannot be used: " + connection->error());
  version = 0;
  if (exists.text(0, 0) == "t") {
    pg::Result v = connection->exec("SELECT max(version) FROM strandline_schema");
    if (!v.ok() || v.rows() != 1 || v.isNull(0, 0))
      return Refused(prefix + "has a damaged schema table: " + connection->error());
    version = v.integer(0, 0);
  } else if (!connection->run("CREATE TABLE strandline_schema(version integer NOT NULL)") ||
             !connection->run("INSERT INTO strandline_schema(version) VALUES (0)")) {
    return Refused(prefix + "cannot be set up: " + connection->error());
  }
  if (version > kServerSchemaVersion)
    return Refused(newer + std::to_string(version) + knows +
                   " Nothing is sent to it; update this bench's program.");
  // From version 3 this runs kMigrations[3], sets the version to 4, runs kMigrations[4] and sets
  // it to 5. All steps share one transaction, and PostgreSQL undoes table changes too, so a
  // failure at any step leaves the schema at the version it had.
  for (long long v = version; v < kServerSchemaVersion; v++) {
    if (!connection->run(kMigrations[v]) ||
        !connection->run("UPDATE strandline_schema SET version = $1", Params().add(v + 1)))
      return Refused(prefix + "could not be brought to schema " + std::to_string(v + 1) + ": " +
                     connection->error());
  }
  // The commit also releases the schema lock, so a bench waiting for it finds the finished schema
  // and has no steps left to run.
  if (!t.commit()) return Refused(prefix + "cannot be used: " + connection->error());
  return {std::make_unique<PgArchive>(shown, std::move(connection)), {}, true};
}

}  // namespace rudu::archive
