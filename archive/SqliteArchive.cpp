/*
 * Keeps tests in one SQLite file: a header per test, its rows in binary blocks, its events, a
 * queue for the lab archive, an audit trail and seals. OpenSqliteArchive first looks at an
 * existing file without writing, then opens it for writing, turns on the write-ahead log and
 * brings the schema up one version at a time. The archive object it returns shares one connection
 * among threads under a mutex. A change that touches several tables, with its queue entry, seal
 * and audit entry, is made in one transaction, so it is kept whole or not at all. What is read
 * back as a whole test is checked against its header before it is handed out.
 */
#include "archive/SqliteArchive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#include "archive/AuditTrail.h"
#include "archive/SameTest.h"
#include "archive/Sqlite.h"
#include "archive/Statistics.h"
#include "archive/TestSeal.h"

namespace rudu::archive {
namespace {

namespace fs = std::filesystem;
using sqlite::Database;
using sqlite::Statement;
using sqlite::Transaction;

// Rows are kept in blocks of packed little-endian doubles (time, value), one block per batch
// or per this many rows of an import: a 110000-row test reads back in a few dozen blocks.
constexpr long long kRowsPerBlock = 8192;
// How long a call waits for another program's hold on the database before it gives up.
constexpr int kBusyMilliseconds = 5000;
// Rows are copied between memory and blobs byte for byte, with no conversion, so a big-endian
// machine would misread files written elsewhere.
static_assert(std::endian::native == std::endian::little,
              "row blocks are stored as little-endian doubles");

// Each step takes the schema from version i to i + 1.
const char* const kMigrations[] = {
    // 0 -> 1
    "CREATE TABLE tests("
    "  num INTEGER PRIMARY KEY,"
    "  id TEXT NOT NULL UNIQUE,"
    "  host TEXT NOT NULL,"
    "  started_at TEXT NOT NULL,"
    "  stopped_at TEXT NOT NULL,"
    "  state INTEGER NOT NULL,"
    "  test_date TEXT NOT NULL,"
    "  test_time TEXT NOT NULL,"
    "  unit_serial INTEGER NOT NULL,"
    "  unit_name TEXT NOT NULL,"
    "  firmware REAL NOT NULL,"
    "  sensor_serial TEXT NOT NULL,"
    "  sensor_type INTEGER NOT NULL,"
    "  calibration TEXT NOT NULL,"
    "  unit_label TEXT NOT NULL,"
    "  units INTEGER NOT NULL,"
    "  sample_rate INTEGER NOT NULL,"
    "  start_method TEXT NOT NULL,"
    "  stop_method TEXT NOT NULL,"
    "  sample_area REAL NOT NULL,"
    "  peak REAL NOT NULL,"
    "  valley REAL NOT NULL,"
    "  step REAL NOT NULL,"
    "  row_count INTEGER NOT NULL,"
    "  export_head TEXT NOT NULL,"
    "  export_tail TEXT NOT NULL);"
    "CREATE INDEX tests_by_start ON tests(started_at);"
    "CREATE INDEX tests_by_state ON tests(state);"
    "CREATE TABLE row_blocks("
    "  test INTEGER NOT NULL,"
    "  first INTEGER NOT NULL,"
    "  count INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  PRIMARY KEY(test, first)) WITHOUT ROWID;"
    "CREATE TABLE events("
    "  test INTEGER NOT NULL,"
    "  time REAL NOT NULL,"
    "  kind INTEGER NOT NULL,"
    "  relay INTEGER NOT NULL);"
    "CREATE INDEX events_by_test ON events(test);",
    // 1 -> 2: the outbox of the shared lab archive
    "CREATE TABLE outbox("
    "  seq INTEGER PRIMARY KEY,"
    "  id TEXT NOT NULL UNIQUE,"
    "  queued_at TEXT NOT NULL);",
    // 2 -> 3: the sensor's calibration date (empty for the tests kept before)
    "ALTER TABLE tests ADD COLUMN calibration_date TEXT NOT NULL DEFAULT '';",
    // 3 -> 4: why the lab archive refused a queued test for good (NULL while it waits)
    "ALTER TABLE outbox ADD COLUMN refused TEXT;",
    // 4 -> 5: the specimen, the results beside peak and valley, the batch's acceptance limits and
    // the verdict (none for the tests kept before)
    "ALTER TABLE tests ADD COLUMN specimen_id TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE tests ADD COLUMN batch TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE tests ADD COLUMN material TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE tests ADD COLUMN customer TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE tests ADD COLUMN operator_name TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE tests ADD COLUMN notes TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE tests ADD COLUMN final_reading REAL;"
    "ALTER TABLE tests ADD COLUMN peak_stress REAL;"
    "ALTER TABLE tests ADD COLUMN stress_unit TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE tests ADD COLUMN limit_on INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE tests ADD COLUMN limit_lower REAL;"
    "ALTER TABLE tests ADD COLUMN limit_upper REAL;"
    "ALTER TABLE tests ADD COLUMN verdict INTEGER NOT NULL DEFAULT 0;"
    "CREATE INDEX tests_by_batch ON tests(batch, started_at);",
    // 5 -> 6: the audit trail (append-only: its triggers refuse any change) and the seals of
    // signed tests
    "CREATE TABLE audit("
    "  seq INTEGER PRIMARY KEY,"
    "  at TEXT NOT NULL,"
    "  bench TEXT NOT NULL,"
    "  operator TEXT NOT NULL,"
    "  action TEXT NOT NULL,"
    "  object TEXT NOT NULL,"
    "  old_value TEXT NOT NULL,"
    "  new_value TEXT NOT NULL,"
    "  reason TEXT NOT NULL,"
    "  prev_hash TEXT NOT NULL,"
    "  hash TEXT NOT NULL);"
    "CREATE TRIGGER audit_no_update BEFORE UPDATE ON audit "
    "  BEGIN SELECT RAISE(ABORT, 'the audit trail cannot be changed'); END;"
    "CREATE TRIGGER audit_no_delete BEFORE DELETE ON audit "
    "  BEGIN SELECT RAISE(ABORT, 'the audit trail cannot be changed'); END;"
    "CREATE TABLE seals("
    "  test TEXT PRIMARY KEY,"
    "  header_digest TEXT NOT NULL,"
    "  rows_digest TEXT NOT NULL,"
    "  events_digest TEXT NOT NULL,"
    "  digest TEXT NOT NULL,"
    "  signature TEXT NOT NULL,"
    "  bench_key TEXT NOT NULL,"
    "  bench TEXT NOT NULL);",
};
// Step i sits at index i, so the number of steps is the newest version. Adding a step without
// raising kSchemaVersion, or the reverse, stops the build here.
static_assert(sizeof kMigrations / sizeof kMigrations[0] == kSchemaVersion);

// Kept as a macro so that the preprocessor can join it to the string literals of both column lists
// below. These 13 names are the last ones of a header, parameters ?27 to ?39.
#define SPECIMEN_COLUMNS                                                                       \
  "specimen_id, batch, material, customer, operator_name, notes, final_reading, peak_stress, " \
  "stress_unit, limit_on, limit_lower, limit_upper, verdict"

// The order is a contract with BindHeader, ReadHeader and the VALUES list of insertHeader.
// Parameters count from 1 and result columns from 0: calibration_date is bound as ?26 and read as
// column 25. A new column belongs at the end, with kAfterHeader and those three places changed
// alike.
const char kColumns[] =
    "id, host, started_at, stopped_at, state, test_date, test_time, unit_serial, unit_name, "
    "firmware, sensor_serial, sensor_type, calibration, unit_label, units, sample_rate, "
    "start_method, stop_method, sample_area, peak, valley, step, row_count, export_head, "
    "export_tail, calibration_date, " SPECIMEN_COLUMNS;

// Two empty literals stand where export_head and export_tail are in kColumns, so that ReadHeader
// finds the later columns at the same positions without the export text being read.
const char kListColumns[] =
    "id, host, started_at, stopped_at, state, test_date, test_time, unit_serial, unit_name, "
    "firmware, sensor_serial, sensor_type, calibration, unit_label, units, sample_rate, "
    "start_method, stop_method, sample_area, peak, valley, step, row_count, '', '', "
    "calibration_date, " SPECIMEN_COLUMNS;

// The column after the header's in a query of kColumns and one more.
constexpr int kAfterHeader = 39;

// A missing value is stored as NULL, not as 0, which could be a real reading; ReadHeader turns it
// back into an empty optional.
void BindOptional(Statement& s, int index, const std::optional<double>& value) {
  if (value)
    s.bind(index, *value);
  else
    s.bindNull(index);
}

// Binds all 39 fields by number, for the INSERT in insertHeader and for the UPDATE in finishTest,
// where ?1 is the id in the WHERE clause. Both statements must therefore use the same numbering.
void BindHeader(Statement& s, const TestHeader& h) {
  s.bind(1, h.id)
      .bind(2, h.host)
      .bind(3, h.startedAt)
      .bind(4, h.stoppedAt)
      .bind(5, static_cast<int>(h.state))
      .bind(6, h.testDate)
      .bind(7, h.testTime)
      .bind(8, h.unitSerial)
      .bind(9, h.unitName)
      .bind(10, h.firmware)
      .bind(11, h.sensorSerial)
      .bind(12, h.sensorType)
      .bind(13, h.calibration)
      .bind(14, h.unitLabel)
      .bind(15, h.units)
      .bind(16, h.sampleRate)
      .bind(17, h.startMethod)
      .bind(18, h.stopMethod)
      .bind(19, h.sampleArea)
      .bind(20, h.peak)
      .bind(21, h.valley)
      .bind(22, h.step)
      .bind(23, h.rows)
      .bind(24, h.exportHead)
      .bind(25, h.exportTail)
      .bind(26, h.calibrationDate)
      .bind(27, h.specimenId)
      .bind(28, h.batch)
      .bind(29, h.material)
      .bind(30, h.customer)
      .bind(31, h.operatorName)
      .bind(32, h.notes);
  BindOptional(s, 33, h.finalReading);
  BindOptional(s, 34, h.peakStress);
  s.bind(35, h.stressUnit).bind(36, static_cast<int>(h.limitOn));
  BindOptional(s, 37, h.limitLower);
  BindOptional(s, 38, h.limitUpper);
  s.bind(39, static_cast<int>(h.verdict));
}

// A plain cast would wrap a number too large for an int into one that may look valid: 5000000000
// would become 705032704. Clamped, it becomes 2147483647 and stays recognisably extreme.
int ClampToInt(long long value) {
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// Expects the row to start with the columns of kColumns or kListColumns; a query may add more
// after them. Nothing is judged here, so callers that need a sound header must check it
// themselves, as loadLocked does.
TestHeader ReadHeader(const Statement& s) {
  TestHeader h;
  h.id = s.columnText(0);
  h.host = s.columnText(1);
  h.startedAt = s.columnText(2);
  h.stoppedAt = s.columnText(3);
  // Numbers as stored, clamped only to their type's range: HeaderDamage judges them.
  h.state = static_cast<TestState>(ClampToInt(s.columnInt(4)));
  h.testDate = s.columnText(5);
  h.testTime = s.columnText(6);
  h.unitSerial = s.columnInt(7);
  h.unitName = s.columnText(8);
  h.firmware = s.columnDouble(9);
  h.sensorSerial = s.columnText(10);
  h.sensorType = ClampToInt(s.columnInt(11));
  h.calibration = s.columnText(12);
  h.unitLabel = s.columnText(13);
  h.units = ClampToInt(s.columnInt(14));
  h.sampleRate = ClampToInt(s.columnInt(15));
  h.startMethod = s.columnText(16);
  h.stopMethod = s.columnText(17);
  h.sampleArea = s.columnDouble(18);
  h.peak = s.columnDouble(19);
  h.valley = s.columnDouble(20);
  h.step = s.columnDouble(21);
  h.rows = s.columnInt(22);
  h.exportHead = s.columnText(23);
  h.exportTail = s.columnText(24);
  h.calibrationDate = s.columnText(25);
  h.specimenId = s.columnText(26);
  h.batch = s.columnText(27);
  h.material = s.columnText(28);
  h.customer = s.columnText(29);
  h.operatorName = s.columnText(30);
  h.notes = s.columnText(31);
  // SQLite reads a NULL column as 0.0, so the type is asked first; otherwise a test without a
  // final reading or a limit would seem to have one of zero.
  const auto optional = [&](int column) -> std::optional<double> {
    if (s.columnType(column) == SQLITE_NULL) return std::nullopt;
    return s.columnDouble(column);
  };
  h.finalReading = optional(32);
  h.peakStress = optional(33);
  h.stressUnit = s.columnText(34);
  h.limitOn = static_cast<LimitOn>(ClampToInt(s.columnInt(35)));
  h.limitLower = optional(36);
  h.limitUpper = optional(37);
  h.verdict = static_cast<Verdict>(ClampToInt(s.columnInt(38)));
  return h;
}

// Reads the 100-byte SQLite header of a file without opening it as a database, so that
// nothing (not even a journal roll-back) can change a file that is not ours.
enum class FileKind { Missing, Empty, Ours, Unreadable, TooShort, NotSqlite, Foreign };
// The schema is filled in only for a file of kind Ours; for the other kinds it stays 0 and means
// nothing.
struct FileCheck {
  FileKind kind;
  int schema = 0;
};

// Sorts a path by the cheapest evidence first: existence, size, the magic text, the application
// id. A file of zero bytes counts as Empty, which the opener treats like a missing one, since
// SQLite itself takes such a file as a new database. The schema found here is that of the main
// file alone; a write-ahead log may hold a later one, which Inspect sees.
FileCheck CheckFile(const std::string& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return {FileKind::Missing};
  const auto size = fs::file_size(path, ec);
  if (ec) return {FileKind::Unreadable};
  if (size == 0) return {FileKind::Empty};
  if (size < 100) return {FileKind::TooShort};
  unsigned char header[100];
  std::ifstream in(path, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return {FileKind::Unreadable};
  // The comparison covers 16 bytes, one more than the visible characters, because the terminating
  // zero of the literal is part of SQLite's magic text.
  if (std::memcmp(header, "SQLite format 3", 16) != 0) return {FileKind::NotSqlite};
  // SQLite keeps its header numbers with the high byte first, whatever the machine. Bytes 0, 0, 0,
  // 6 give 6; a set top bit gives a negative number, which the opener refuses as a damaged schema
  // version.
  auto be32 = [&](int at) {
    return static_cast<int>((static_cast<unsigned>(header[at]) << 24) |
                            (static_cast<unsigned>(header[at + 1]) << 16) |
                            (static_cast<unsigned>(header[at + 2]) << 8) | header[at + 3]);
  };
  if (be32(68) != kApplicationId) return {FileKind::Foreign};
  return {FileKind::Ours, be32(60)};
}

std::string NewerMessage(const std::string& path, long long version) {
  return "The test archive " + path + " was written by a newer version of Strandline RUDU " +
         "(schema " + std::to_string(version) + "; this version knows up to " +
         std::to_string(kSchemaVersion) + ").";
}

// Public calls that use the database take mutex_ and then call helpers that expect it held; the
// mutex is not recursive, so a helper must not call such a public method. Within a method the lock
// is declared first, then the transaction, then the statements. They are destroyed in reverse, so
// an early return finalises the statements, rolls back, and only then lets the next thread in.
class SqliteArchive final : public Archive, public Outbox, public AuditTrail {
 public:
  SqliteArchive(std::string path, Database db) : path_(std::move(path)), db_(std::move(db)) {}

  std::string location() const override { return path_; }

  // The plain and the audited form share beginTest; a null entry means that no audit entry is
  // written. The finish, store and remove families work the same way.
  Result begin(const TestHeader& given) override { return beginTest(given, nullptr); }
  Result beginAudited(const TestHeader& given, AuditEntry& entry) override {
    return beginTest(given, &entry);
  }

  Result beginTest(const TestHeader& given, AuditEntry* entry) {
    // The repaired copy is both checked and stored, so text from the unit that is not valid UTF-8
    // does not keep a test from starting.
    const TestHeader header = Repaired(given);
    if (Result r = refuseDamage(header, "start the test"); !r) return r;
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    // The chain stops at the first step that fails, and the transaction then rolls back, so
    // neither a test without its audit entry nor an entry without its test can remain.
    if (!t.ok() || !insertHeader(header) || (entry && !appendAuditLocked(*entry)) || !t.commit())
      return failure("start the test");
    return {};
  }

  // Adds one batch to a test begun earlier. Rows, events, the new count and the running peak and
  // valley go in together, so after a crash the journal ends at a whole batch.
  Result append(const std::string& id, const Batch& batch) override {
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    if (!t.ok()) return failure("journal the test");
    long long num = 0, rows = 0;
    if (!findTest(id, num, &rows)) return notFound(id);
    // Batches must follow each other without gap or overlap. With 500 rows kept, only a batch
    // whose firstRow is 500 is taken; sending a batch again after it was committed is refused, not
    // stored twice.
    if (batch.firstRow != rows)
      return Result::Fail("The batch starts at row " + std::to_string(batch.firstRow) +
                          " but the archive holds " + std::to_string(rows) + " rows.");
    if (!insertRows(num, batch.firstRow, batch.rows.data(),
                    static_cast<long long>(batch.rows.size())) ||
        !insertEvents(num, batch.events))
      return failure("journal the test");
    // The count must grow in the same transaction as the blocks, because loadLocked refuses a test
    // whose blocks and row_count differ. Setting stopped_at with each batch leaves a test that was
    // cut off with the time of its last batch.
    Statement s(db_,
                "UPDATE tests SET row_count = ?1, peak = ?2, valley = ?3, "
                "stopped_at = datetime('now', 'localtime') WHERE num = ?4");
    s.bind(1, rows + static_cast<long long>(batch.rows.size()))
        .bind(2, batch.peak)
        .bind(3, batch.valley)
        .bind(4, num);
    if (!s.run() || !t.commit()) return failure("journal the test");
    return {};
  }

  Result finish(const TestHeader& h) override { return finishTest(h, false, nullptr); }
  Result finishAndQueue(const TestHeader& h) override { return finishTest(h, true, nullptr); }
  Result finishAudited(const TestHeader& h, bool queue, AuditEntry& entry) override {
    return finishTest(h, queue, &entry);
  }

  // Replaces the header of a journaled test with its final one; the rows and events stay as append
  // left them. Queueing, sealing and auditing are part of the same transaction, so a test cannot
  // wait in the queue under a header that was not kept.
  Result finishTest(const TestHeader& given, bool queue, AuditEntry* entry) {
    const TestHeader h = Repaired(given);
    if (Result r = refuseDamage(h, "keep the test"); !r) return r;
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    if (!t.ok()) return failure("keep the test");
    long long num = 0, rows = 0;
    if (!findTest(h.id, num, &rows)) return notFound(h.id);
    // The final header must agree with what was journaled. If a batch failed to arrive, say 520
    // rows in the header and 500 in the archive, the test is not finished and its header stays as
    // it was.
    if (h.rows != rows)
      return Result::Fail("The test has " + std::to_string(h.rows) +
                          " rows but the archive holds " + std::to_string(rows) + ".");
    // Sets every header column except the id, which only selects the row, so a field left empty in
    // the given header overwrites what begin stored.
    Statement s(db_,
                "UPDATE tests SET host = ?2, started_at = ?3, stopped_at = ?4, state = ?5, "
                "test_date = ?6, test_time = ?7, unit_serial = ?8, unit_name = ?9, firmware = ?10, "
                "sensor_serial = ?11, sensor_type = ?12, calibration = ?13, unit_label = ?14, "
                "units = ?15, sample_rate = ?16, start_method = ?17, stop_method = ?18, "
                "sample_area = ?19, peak = ?20, valley = ?21, step = ?22, row_count = ?23, "
                "export_head = ?24, export_tail = ?25, calibration_date = ?26, specimen_id = ?27, "
                "batch = ?28, "
                "material = ?29, customer = ?30, operator_name = ?31, notes = ?32, "
                "final_reading = ?33, peak_stress = ?34, stress_unit = ?35, limit_on = ?36, "
                "limit_lower = ?37, limit_upper = ?38, verdict = ?39 WHERE id = ?1");
    BindHeader(s, h);
    // Must run before the sealing below: the test is read back on this same connection, which sees
    // its own uncommitted changes, so the seal covers the new header.
    if (!s.run() || (queue && !queueLocked(h.id))) return failure("keep the test");
    if (auto key = signer()) {
      // Sealed as stored: read back in this transaction. A test whose journal cannot be read
      // back whole is kept unsigned rather than not kept.
      ArchivedTest kept;
      // The two failures differ on purpose: a test that cannot be loaded skips the seal and is
      // still kept, while a seal that cannot be written undoes the whole finish.
      if (loadLocked(h.id, kept) && !sealLocked(SealOf(kept, *key, kept.header.host), h.id))
        return failure("keep the test");
    }
    if ((entry && !appendAuditLocked(*entry)) || !t.commit()) return failure("keep the test");
    return {};
  }

  Result store(const ArchivedTest& test) override {
    return storeTest(test, false, nullptr, nullptr);
  }
  Result storeAndQueue(const ArchivedTest& test) override {
    return storeTest(test, true, nullptr, nullptr);
  }
  Result storeIfNew(const ArchivedTest& test, bool queue, std::string& same) override {
    return storeTest(test, queue, &same, nullptr);
  }
  Result storeIfNewAudited(const ArchivedTest& test, bool queue, std::string& same,
                           AuditEntry& entry) override {
    return storeTest(test, queue, &same, &entry);
  }

  // same, when given: a test of the same content found inside the transaction that would store
  // it, so that no other writer can store it in between; then nothing is stored.
  Result storeTest(const ArchivedTest& test, bool queue, std::string* same, AuditEntry* entry) {
    // A whole test handed over (an import) is refused, not repaired: its export text must stay
    // what the file held.
    TestHeader h = test.header;
    // The count is taken from the rows themselves, not from the header handed in, so that the
    // header stored always matches the blocks written below.
    h.rows = static_cast<long long>(test.rows.size());
    if (const char* field = TextNotUtf8(h))
      return Result::Fail("The test cannot be archived: its " + std::string(field) +
                          " is not valid UTF-8 text.");
    // The checks run from header to rows to events and stop at the first fault, which becomes the
    // message. They come before the lock, so a bad import does not hold up other calls.
    std::string why = HeaderDamage(h);
    if (why.empty()) why = RowsDamage(h, test.rows);
    if (why.empty()) why = EventsDamage(test.events);
    if (!why.empty()) return Result::Fail("The test cannot be archived: " + why + ".");
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    if (!t.ok()) return failure("store the test");
    long long num = 0;
    // Checked inside the write transaction to give a clear message; the UNIQUE constraint on id
    // would otherwise stop the insert with SQLite's own words.
    if (findTest(test.header.id, num, nullptr))
      return Result::Fail("A test with the id " + test.header.id + " is already in the archive.");
    if (same) {
      // The search gets the Locked reads because list() and load() would take mutex_ a second
      // time, and load() would also begin a transaction inside this one.
      const TestReader reader{
          [this](const ListFilter& filter, std::vector<TestHeader>& out) {
            return listLocked(filter, out);
          },
          [this](const std::string& id, ArchivedTest& out) { return loadLocked(id, out); }};
      if (Result r = FindSameTest(reader, test, *same); !r) return r;
      // Success with same filled in tells the caller that nothing was stored. No change has been
      // made yet, so the rollback at the end of the scope undoes nothing.
      if (!same->empty()) return {};
    }
    if (!insertHeader(h)) return failure("store the test");
    // num is the table's rowid, so this is the key SQLite just gave the header. It has to be read
    // before the events go in, because each insert into that table changes the last rowid.
    num = sqlite3_last_insert_rowid(db_.handle());
    if (!insertRows(num, 0, test.rows.data(), h.rows) || !insertEvents(num, test.events) ||
        (queue && !queueLocked(h.id)))
      return failure("store the test");
    if (auto key = signer()) {
      // The seal is made from the data in memory, with the corrected row count, rather than read
      // back as in finishTest; all of it has just passed the damage checks.
      const ArchivedTest stored{h, test.rows, test.events};
      if (!sealLocked(SealOf(stored, *key, h.host), h.id)) return failure("store the test");
    }
    if ((entry && !appendAuditLocked(*entry)) || !t.commit()) return failure("store the test");
    return {};
  }

  Result list(const ListFilter& filter, std::vector<TestHeader>& out) override {
    std::lock_guard lock(mutex_);
    return listLocked(filter, out);
  }

  // Collects just the figures needed for statistics, in no set order. Tests still recording are
  // left out, since their peak and valley can still change.
  Result results(const ListFilter& filter, std::vector<TestResults>& out) override {
    std::lock_guard lock(mutex_);
    out.clear();
    // Only the result columns, and only the conditions the filter sets, so that a batch is
    // found by its index.
    const std::string sql =
        std::string(
            "SELECT id, unit_label, stress_unit, peak, valley, final_reading, peak_stress, "
            "verdict FROM tests WHERE state <> ?6") +
        (filter.batch.empty() ? "" : " AND batch = ?5") +
        (filter.since.empty() ? "" : " AND started_at >= ?1") +
        (filter.until.empty() ? "" : " AND started_at < ?2") +
        (filter.text.empty()
             ? ""
             : " AND instr(lower(unit_name || ' ' || unit_serial || ' ' || sensor_serial || ' ' || "
               "unit_label || ' ' || host || ' ' || id || ' ' || test_date || ' ' || specimen_id "
               "|| ' ' || batch || ' ' || material || ' ' || customer || ' ' || operator_name), "
               "lower(?3)) > 0") +
        " LIMIT ?4";
    // Appending conditions only when needed matters for speed: the form used in listLocked, an OR
    // with an empty parameter, would keep SQLite from using the index on batch.
    Statement s(db_, sql.c_str());
    // All six values are bound even when their condition was left out. That works because ?6 is
    // always in the text: SQLite sizes the parameter list by the highest number, so 1 to 5 are
    // accepted though unused. Without ?6 or a higher number, such a bind could be out of range and
    // make step() fail.
    s.bind(1, filter.since)
        .bind(2, filter.until)
        .bind(3, filter.text)
        .bind(4, filter.limit)
        .bind(5, filter.batch)
        .bind(6, static_cast<int>(TestState::Recording));
    // A missing final reading or peak stress becomes NaN in the results, since the 0.0 SQLite
    // returns for NULL would count as a measured value.
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
      TestResults r;
      r.id = s.columnText(0);
      r.unitLabel = s.columnText(1);
      r.stressLabel = s.columnText(2);
      r.peak = s.columnDouble(3);
      r.valley = s.columnDouble(4);
      r.final = s.columnType(5) == SQLITE_NULL ? none : s.columnDouble(5);
      r.peakStress = s.columnType(6) == SQLITE_NULL ? none : s.columnDouble(6);
      // Compared with the stored numbers instead of cast, so that a number outside the known
      // verdicts ends up as None.
      const long long verdict = s.columnInt(7);
      r.verdict = verdict == 1 ? Verdict::Pass : verdict == 2 ? Verdict::Fail : Verdict::None;
      out.push_back(std::move(r));
    }
    if (rc != SQLITE_DONE) return failure("read the tests' results");
    return {};
  }

  Result load(const std::string& id, ArchivedTest& out) override {
    std::lock_guard lock(mutex_);
    Transaction t(db_, false);  // one consistent view of header, rows and events
    if (!t.ok()) return failure("read the test");
    Result r = loadLocked(id, out);
    // Nothing was written, so the commit only ends the read view; its result is not needed. A
    // failed load ends the view through the rollback.
    if (r) t.commit();
    return r;
  }

  // mutex_ held.
  Result listLocked(const ListFilter& filter, std::vector<TestHeader>& out) {
    // An empty parameter switches its condition off, so one statement serves every filter. The
    // range takes since itself but stops before until: since 2024-01-01 and until 2024-02-01 give
    // January. The text search ignores case as far as SQLite's lower() does, which by default
    // covers ASCII letters.
    out.clear();
    // The export text is left out: a listing shows the fields, and ten thousand tests of it
    // would be megabytes to copy.
    std::string sql = std::string("SELECT ") + kListColumns +
                      " FROM tests WHERE (?1 = '' OR started_at >= ?1) AND (?2 = '' OR "
                      "started_at < ?2) AND (?3 = '' OR instr(lower(unit_name || ' ' || "
                      "unit_serial || ' ' || sensor_serial || ' ' || unit_label || ' ' || host || "
                      "' ' || id || ' ' || test_date || ' ' || specimen_id || ' ' || batch || ' ' "
                      "|| material || ' ' || customer || ' ' || operator_name), lower(?3)) > 0) "
                      "AND (?5 = '' OR batch = ?5) ORDER BY " +
                      ListOrderBy(filter) + " LIMIT ?4";
    // The only text joined into the statement comes from the constants above and from ListOrderBy,
    // which picks among fixed column names; the values of the filter are bound.
    Statement s(db_, sql.c_str());
    s.bind(1, filter.since)
        .bind(2, filter.until)
        .bind(3, filter.text)
        .bind(4, filter.limit)
        .bind(5, filter.batch);
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) out.push_back(ReadHeader(s));
    if (rc != SQLITE_DONE) return failure("list the tests");
    return {};
  }

  // mutex_ held; inside a transaction, so that header, rows and events are one view.
  Result loadLocked(const std::string& id, ArchivedTest& out) {
    // The internal num is added after the header's columns and read at kAfterHeader, because the
    // blocks and events are filed under num, not under the id.
    std::string sql = std::string("SELECT ") + kColumns + ", num FROM tests WHERE id = ?1";
    Statement s(db_, sql.c_str());
    s.bind(1, id);
    int rc = s.step();
    if (rc == SQLITE_DONE) return notFound(id);
    if (rc != SQLITE_ROW) return failure("read the test");
    out.header = ReadHeader(s);
    const long long num = s.columnInt(kAfterHeader);
    const TestHeader& h = out.header;
    // The header is judged before the rows, because its row count serves as the upper bound for
    // the block sizes below.
    if (std::string why = HeaderDamage(h); !why.empty()) return damaged(id, why);

    // The rows as the blocks hold them; the header's count sizes nothing until the blocks agree.
    out.rows.clear();
    Statement blocks(db_,
                     "SELECT first, count, data FROM row_blocks WHERE test = ?1 ORDER BY first");
    blocks.bind(1, num);
    long long expected = 0;
    while ((rc = blocks.step()) == SQLITE_ROW) {
      const long long first = blocks.columnInt(0), count = blocks.columnInt(1);
      const int bytes = blocks.columnBytes(2);
      // Each block must begin where the one before ended. After blocks 0 to 8191 and 8192 to 9999
      // the next must start at 10000; a lower number would be an overlap and a higher one a gap.
      if (first != expected)
        return damaged(id, "a block of its rows starts at row " + std::to_string(first) +
                               " where row " + std::to_string(expected) + " follows");
      // The order of the tests matters. A negative count, or one beyond the rows still to come, is
      // refused before it is multiplied or used as a size, so a damaged count cannot overflow the
      // product or ask for a huge buffer. Only then is it compared with the bytes really stored.
      if (count < 0 || count > h.rows - expected ||
          static_cast<long long>(bytes) != count * static_cast<long long>(sizeof(Row)))
        return damaged(id, "the block of its rows at row " + std::to_string(first) + " says " +
                               std::to_string(count) + " rows in " + std::to_string(bytes) +
                               " bytes, and the test has " + std::to_string(h.rows));
      out.rows.resize(static_cast<std::size_t>(first + count));
      // A block of no rows is skipped, as the index of its first row would lie just past the end
      // of the vector.
      if (count > 0)
        std::memcpy(&out.rows[static_cast<std::size_t>(first)], blocks.columnBlob(2),
                    static_cast<std::size_t>(bytes));
      expected = first + count;
    }
    if (rc != SQLITE_DONE) return failure("read the test");
    // The loop catches a block that is wrong or out of place, but not blocks missing at the end:
    // 8192 rows read for a header that says 10000 are found only here.
    if (expected != h.rows)
      return damaged(id, "it holds " + std::to_string(expected) + " rows, its header says " +
                             std::to_string(h.rows));
    if (std::string why = RowsDamage(h, out.rows); !why.empty()) return damaged(id, why);

    out.events.clear();
    // Events come back in the order they were inserted, which also keeps several events with the
    // same time in their sequence.
    Statement ev(db_, "SELECT time, kind, relay FROM events WHERE test = ?1 ORDER BY rowid");
    ev.bind(1, num);
    while ((rc = ev.step()) == SQLITE_ROW)
      out.events.push_back(
          {ev.columnDouble(0), ClampToInt(ev.columnInt(1)), ClampToInt(ev.columnInt(2))});
    if (rc != SQLITE_DONE) return failure("read the test");
    if (std::string why = EventsDamage(out.events); !why.empty()) return damaged(id, why);
    return {};
  }

  Result remove(const std::string& id) override { return removeTest(id, nullptr); }
  Result removeAudited(const std::string& id, AuditEntry& entry) override {
    return removeTest(id, &entry);
  }

  // Removes a test with everything filed under it, including its place in the queue and its seal,
  // as one change. The audit entry, when there is one, stays behind as the record of it.
  Result removeTest(const std::string& id, AuditEntry* entry) {
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    if (!t.ok()) return failure("delete the test");
    long long num = 0;
    if (!findTest(id, num, nullptr)) return notFound(id);
    // The tables have no foreign keys, so nothing is removed by itself. Leftovers would be
    // harmful: SQLite may give the num of a deleted last test to the next one, which would then
    // inherit old blocks and events.
    for (const char* sql :
         {"DELETE FROM row_blocks WHERE test = ?1", "DELETE FROM events WHERE test = ?1",
          "DELETE FROM tests WHERE num = ?1"}) {
      Statement s(db_, sql);
      s.bind(1, num);
      if (!s.run()) return failure("delete the test");
    }
    if (entry) {
      // The entry keeps what was deleted: its digest, or that it was unsigned.
      Statement digest(db_, "SELECT digest FROM seals WHERE test = ?1");
      // The digest has to be read before the seals row is deleted below. No row is a valid answer,
      // an unsigned test; an error stops the deletion, so that the trail does not call a signed
      // test unsigned.
      digest.bind(1, id);
      const int rc = digest.step();
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return failure("delete the test");
      entry->oldValue = rc == SQLITE_ROW ? "digest " + digest.columnText(0) : "unsigned";
    }
    // These two tables are filed under the text id, not under num, hence the second loop with a
    // different parameter.
    for (const char* sql :
         {"DELETE FROM outbox WHERE id = ?1", "DELETE FROM seals WHERE test = ?1"}) {
      Statement s(db_, sql);
      s.bind(1, id);
      if (!s.run()) return failure("delete the test");
    }
    if ((entry && !appendAuditLocked(*entry)) || !t.commit()) return failure("delete the test");
    return {};
  }

  // Finds the tests that were begun and never finished, oldest num first. The full columns are
  // read, with the export text, and the headers are not checked for damage here.
  Result unfinished(std::vector<TestHeader>& out) override {
    std::lock_guard lock(mutex_);
    out.clear();
    std::string sql =
        std::string("SELECT ") + kColumns + " FROM tests WHERE state = ?1 ORDER BY num";
    Statement s(db_, sql.c_str());
    s.bind(1, static_cast<int>(TestState::Recording));
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) out.push_back(ReadHeader(s));
    if (rc != SQLITE_DONE) return failure("look for unfinished tests");
    return {};
  }

  // A single statement is a transaction by itself in SQLite, so none is begun here.
  Result setState(const std::string& id, TestState state) override {
    std::lock_guard lock(mutex_);
    Statement s(db_, "UPDATE tests SET state = ?2 WHERE id = ?1");
    s.bind(1, id).bind(2, static_cast<int>(state));
    if (!s.run()) return failure("change the test");
    // SQLite counts the rows the WHERE clause matched, even if the state was the same already, so
    // zero really means that the id does not exist.
    if (sqlite3_changes(db_.handle()) == 0) return notFound(id);
    return {};
  }

  // Turns the start of an id into the whole id. The result is written only when exactly one test
  // matches; on a failure id keeps its value.
  Result resolve(const std::string& given, std::string& id) override {
    std::lock_guard lock(mutex_);
    // Ids are lower-case hex: an id typed or copied in capitals names the same test.
    std::string prefix = given;
    // Only A to F are changed: \"3FA9\" becomes \"3fa9\", while a letter such as G stays as it is
    // and is refused by the check below.
    for (char& c : prefix)
      if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (prefix.size() < 4)
      return Result::Fail("A test id needs at least 4 characters: \"" + prefix + "\".");
    // Ids are lower-case hex; a prefix that is not cannot match (and cannot act as a pattern).
    for (char c : prefix)
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
        return Result::Fail("No test in the archive has the id \"" + prefix + "\".");
    // Two rows are enough to tell a unique match from an ambiguous one, so the search stops there
    // however many tests share the prefix.
    Statement s(db_, "SELECT id FROM tests WHERE substr(id, 1, length(?1)) = ?1 LIMIT 2");
    s.bind(1, prefix);
    std::vector<std::string> found;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) found.push_back(s.columnText(0));
    if (rc != SQLITE_DONE) return failure("find the test");
    if (found.empty()) return Result::Fail("No test in the archive has the id \"" + prefix + "\".");
    if (found.size() > 1)
      return Result::Fail("More than one test has an id starting with \"" + prefix +
                          "\"; give more of it.");
    id = found.front();
    return {};
  }

  // The same object serves as archive, queue and audit trail, so all three share one connection
  // and one lock. The pointers are borrowed: they are valid only as long as the archive and must
  // not be deleted.
  Outbox* outbox() override { return this; }
  AuditTrail* auditTrail() override { return this; }

  // Applies to tests finished or stored afterwards; seals already written stay. A null key turns
  // signing off, since both places that seal first ask whether there is a key.
  void signWith(std::shared_ptr<const BenchKey> key) override {
    std::lock_guard lock(keyLock_);
    key_ = std::move(key);
  }

  Result sealOf(const std::string& id, TestSeal& out, bool& found) override {
    std::lock_guard lock(mutex_);
    Statement s(db_,
                "SELECT header_digest, rows_digest, events_digest, digest, signature, bench_key, "
                "bench FROM seals WHERE test = ?1");
    s.bind(1, id);
    const int rc = s.step();
    // A test without a seal is no failure: the call succeeds with found false, and out is left
    // alone.
    found = rc == SQLITE_ROW;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return failure("read the test's seal");
    // The order of the columns in the query has to follow the order of TestSeal's members, as they
    // are filled by position.
    if (found)
      out = {s.columnText(0), s.columnText(1), s.columnText(2), s.columnText(3),
             s.columnText(4), s.columnText(5), s.columnText(6)};
    return {};
  }

  // The entry is completed in place, so after success the caller's copy holds the number and
  // hashes that were stored.
  Result record(AuditEntry& entry) override {
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    if (!t.ok() || !appendAuditLocked(entry) || !t.commit())
      return failure("write the audit trail");
    return {};
  }

  // Entries come in the order of the chain. With a text, bench or date filter some may be missing
  // in between, so prev_hash need not be the hash of the entry before it in out. afterSeq excludes
  // the number given: 40 starts with entry 41 at the earliest.
  Result entries(const AuditFilter& filter, std::vector<AuditEntry>& out) override {
    std::lock_guard lock(mutex_);
    out.clear();
    Statement s(db_,
                "SELECT seq, at, bench, operator, action, object, old_value, new_value, reason, "
                "prev_hash, hash FROM audit WHERE (?1 = '' OR at >= ?1) AND (?2 = '' OR at < ?2) "
                "AND (?3 = '' OR instr(lower(action || ' ' || object || ' ' || operator || ' ' || "
                "old_value || ' ' || new_value || ' ' || reason), lower(?3)) > 0) "
                "AND (?4 = '' OR bench = ?4) AND seq > ?5 ORDER BY seq");
    s.bind(1, filter.since)
        .bind(2, filter.until)
        .bind(3, filter.text)
        .bind(4, filter.bench)
        .bind(5, filter.afterSeq);
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
      out.push_back({s.columnInt(0), s.columnText(1), s.columnText(2), s.columnText(3),
                     s.columnText(4), s.columnText(5), s.columnText(6), s.columnText(7),
                     s.columnText(8), s.columnText(9), s.columnText(10)});
    if (rc != SQLITE_DONE) return failure("read the audit trail");
    return {};
  }

  Result enqueue(const std::string& id) override {
    std::lock_guard lock(mutex_);
    // Queueing an id that is not in the archive succeeds without adding a row, so the lookup
    // afterwards is what tells the caller that there is no such test.
    if (!queueLocked(id)) return failure("queue the test for the lab archive");
    long long num = 0;
    if (!findTest(id, num, nullptr)) return notFound(id);
    return {};
  }

  // Lists the ids in the order they were first queued, without those set aside. They stay in the
  // queue until sent() or dropIfGone() takes them out, so a transfer that breaks off is offered
  // again.
  Result waiting(std::vector<std::string>& ids) override {
    std::lock_guard lock(mutex_);
    ids.clear();
    Statement s(db_, "SELECT id FROM outbox WHERE refused IS NULL ORDER BY seq");
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) ids.push_back(s.columnText(0));
    if (rc != SQLITE_DONE) return failure("read the queue for the lab archive");
    return {};
  }

  // An id that is no longer queued is not an error, so reporting the same test as sent twice does
  // no harm.
  Result sent(const std::string& id) override {
    std::lock_guard lock(mutex_);
    Statement s(db_, "DELETE FROM outbox WHERE id = ?1");
    s.bind(1, id);
    if (!s.run()) return failure("update the queue for the lab archive");
    return {};
  }

  Result dropIfGone(const std::string& id, bool* gone) override {
    std::lock_guard lock(mutex_);
    *gone = false;
    // Test and deletion are one statement, so a test cannot appear between the check and the
    // removal and lose its place. gone is true only if an entry was really removed; an id that was
    // not queued gives false.
    Statement s(
        db_, "DELETE FROM outbox WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM tests WHERE id = ?1)");
    s.bind(1, id);
    if (!s.run()) return failure("update the queue for the lab archive");
    *gone = sqlite3_changes(db_.handle()) > 0;
    return {};
  }

  Result setAside(const std::string& id, const std::string& reason) override {
    std::lock_guard lock(mutex_);
    // The entry stays in the queue with its reason, which hides it from waiting() and shows it in
    // setAsideTests(). Queueing the test again clears the reason.
    Statement s(db_, "UPDATE outbox SET refused = ?2 WHERE id = ?1");
    s.bind(1, id).bind(2, reason);
    if (!s.run()) return failure("update the queue for the lab archive");
    return {};
  }

  Result setAsideTests(std::vector<std::pair<std::string, std::string>>& out) override {
    std::lock_guard lock(mutex_);
    out.clear();
    Statement s(db_, "SELECT id, refused FROM outbox WHERE refused IS NOT NULL ORDER BY seq");
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) out.emplace_back(s.columnText(0), s.columnText(1));
    if (rc != SQLITE_DONE) return failure("read the queue for the lab archive");
    return {};
  }

 private:
  // Takes the reason from the connection, so it has to be called before another database call
  // fails and replaces that text.
  Result failure(const char* what) {
    return Result::Fail("Could not " + std::string(what) + " in the test archive " + path_ + ": " +
                        db_.error() + ".");
  }
  Result damaged(const std::string& id, const std::string& why) {
    return Result::Fail("Test " + id + " in the archive is damaged: " + why + ".");
  }
  // A header the program hands over (begin, finish) that no test can have.
  Result refuseDamage(const TestHeader& h, const char* what) {
    const std::string why = HeaderDamage(h);
    if (why.empty()) return {};
    return Result::Fail("Could not " + std::string(what) + " in the test archive " + path_ + ": " +
                        why + ".");
  }
  // Text from the unit is kept as valid UTF-8: a byte that is not part of it becomes U+FFFD.
  static TestHeader Repaired(const TestHeader& h) {
    // TextNotUtf8 names the first bad field or gives null, so text that is already valid skips the
    // repair.
    if (!TextNotUtf8(h)) return h;
    TestHeader repaired = h;
    RepairText(repaired);
    return repaired;
  }
  std::shared_ptr<const BenchKey> signer() {
    // Hands out a shared copy, so the key in use lives until its seal is written even if signWith
    // replaces it meanwhile.
    std::lock_guard lock(keyLock_);
    return key_;
  }

  // mutex_ held, inside a transaction.
  bool sealLocked(const TestSeal& seal, const std::string& id) {
    // There is one seal per test, so finishing a test again replaces its seal instead of failing
    // on the primary key.
    Statement s(db_,
                "INSERT OR REPLACE INTO seals(test, header_digest, rows_digest, events_digest, "
                "digest, signature, bench_key, bench) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    s.bind(1, id)
        .bind(2, seal.headerDigest)
        .bind(3, seal.rowsDigest)
        .bind(4, seal.eventsDigest)
        .bind(5, seal.digest)
        .bind(6, seal.signature)
        .bind(7, seal.benchKey)
        .bind(8, seal.bench);
    return s.run();
  }

  // Appends entry after the last one of the trail; mutex_ held, inside a transaction.
  bool appendAuditLocked(AuditEntry& entry) {
    // Has to come before the hash is computed, so that whatever it fills in is both hashed and
    // stored.
    CompleteAuditEntry(entry);
    // Reading the last entry and adding the next must not be split by another writer, or two
    // entries would claim the same predecessor. The callers' write transaction holds off other
    // programs, and mutex_ other threads.
    Statement last(db_, "SELECT seq, hash FROM audit ORDER BY seq DESC LIMIT 1");
    const int rc = last.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return false;
    // After entry 41 the new one gets number 42 and the hash of 41 as its prevHash. An empty trail
    // starts at 1 with kNoAuditHash. Each hash thus depends on all entries before it, and a
    // changed entry no longer fits those after it.
    entry.seq = rc == SQLITE_ROW ? last.columnInt(0) + 1 : 1;
    entry.prevHash = rc == SQLITE_ROW ? last.columnText(1) : kNoAuditHash;
    entry.hash = AuditHash(entry.prevHash, entry);
    Statement s(db_,
                "INSERT INTO audit(seq, at, bench, operator, action, object, old_value, "
                "new_value, reason, prev_hash, hash) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                "?10, ?11)");
    s.bind(1, entry.seq)
        .bind(2, entry.at)
        .bind(3, entry.bench)
        .bind(4, entry.operatorName)
        .bind(5, entry.action)
        .bind(6, entry.object)
        .bind(7, entry.oldValue)
        .bind(8, entry.newValue)
        .bind(9, entry.reason)
        .bind(10, entry.prevHash)
        .bind(11, entry.hash);
    return s.run();
  }

  Result notFound(const std::string& id) {
    return Result::Fail("No test in the archive has the id \"" + id + "\".");
  }

  // Gives the internal key for an id and, if rows is not null, the count kept in the header. On
  // false neither output is touched.
  bool findTest(const std::string& id, long long& num, long long* rows) {
    Statement s(db_, "SELECT num, row_count FROM tests WHERE id = ?1");
    s.bind(1, id);
    if (s.step() != SQLITE_ROW) return false;
    num = s.columnInt(0);
    if (rows) *rows = s.columnInt(1);
    return true;
  }

  // Queues a test that is in the archive (once: again changes nothing); mutex_ held.
  bool queueLocked(const std::string& id) {
    // Selecting from tests keeps ids that are not archived out of the queue. A test already queued
    // keeps its seq and so its place, but a refusal is cleared, which makes a test that was set
    // aside wait again.
    Statement s(db_,
                "INSERT INTO outbox(id, queued_at) "
                "SELECT id, datetime('now', 'localtime') FROM tests WHERE id = ?1 "
                "ON CONFLICT(id) DO UPDATE SET refused = NULL");
    s.bind(1, id);
    return s.run();
  }

  bool insertHeader(const TestHeader& h) {
    // num is not among the columns, so SQLite assigns it; storeTest fetches it afterwards with the
    // last insert rowid.
    std::string sql =
        std::string("INSERT INTO tests(") + kColumns +
        ") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, "
        "?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31, ?32, "
        "?33, ?34, ?35, ?36, ?37, ?38, ?39)";
    Statement s(db_, sql.c_str());
    BindHeader(s, h);
    return s.run();
  }

  // Splits the rows into blocks of at most kRowsPerBlock: 20000 rows from row 0 become blocks at 0
  // and 8192 with 8192 rows each and one at 16384 with 3616. The numbers stored count from the
  // start of the test, so a batch continues at its first row. No rows write no block. The caller's
  // transaction undoes the blocks already written if one fails.
  bool insertRows(long long num, long long first, const Row* rows, long long count) {
    Statement s(db_, "INSERT INTO row_blocks(test, first, count, data) VALUES(?1, ?2, ?3, ?4)");
    for (long long done = 0; done < count;) {
      const long long n = std::min(kRowsPerBlock, count - done);
      // The statement is prepared once and reused, so it must be reset before each round of
      // binding, the first included, where it does nothing harmful.
      s.reset();
      s.bind(1, num)
          .bind(2, first + done)
          .bind(3, n)
          .bindBlob(4, rows + done, static_cast<std::size_t>(n) * sizeof(Row));
      if (!s.run()) return false;
      done += n;
    }
    return true;
  }

  // Writes the events in the order given, which is the order loadLocked returns them in.
  bool insertEvents(long long num, const std::vector<Event>& events) {
    Statement s(db_, "INSERT INTO events(test, time, kind, relay) VALUES(?1, ?2, ?3, ?4)");
    for (const Event& e : events) {
      s.reset();
      s.bind(1, num).bind(2, e.time).bind(3, e.kind).bind(4, e.relay);
      if (!s.run()) return false;
    }
    return true;
  }

  std::string path_;
  Database db_;
  // Guards db_ and with it the sequence of calls on the connection, such as an insert followed by
  // the question for its rowid or its number of changes.
  std::mutex mutex_;
  // Guards only key_, so changing the key does not wait for a long database call. It is taken
  // briefly while mutex_ is held, so mutex_ must not be asked for while holding it.
  std::mutex keyLock_;
  // Null until signWith is called; tests are then kept without a seal.
  std::shared_ptr<const BenchKey> key_;
};

}  // namespace

namespace {

// The tables and indexes of a database, each with its table and columns: what the schema of a
// version must hold. Objects SQLite makes for itself (sqlite_*) are left out, and so are the
// triggers: an audit trail whose guard was dropped behind the program's back is still read, so
// that verifying it can say what happened.
using Schema = std::map<std::string, std::string>;

// Writes each table or index as one line of text, so that two schemas can be compared as strings.
// The outbox of version 2 reads \"table on outbox(seq INTEGER key, id TEXT not null, queued_at
// TEXT not null, )\". Defaults and constraints such as UNIQUE are not part of it. False when a
// query broke off, as the map is then incomplete.
bool DescribeSchema(Database& db, Schema& out) {
  out.clear();
  // An underscore matches any character in LIKE, so it is escaped: only names that really begin
  // with sqlite_ are left out, not a table whose name merely looks similar.
  Statement objects(db,
                    "SELECT type, name, tbl_name FROM sqlite_schema WHERE type IN ('table', "
                    "'index') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name");
  Statement tableColumns(db, "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1)");
  Statement indexColumns(db, "SELECT name FROM pragma_index_info(?1)");
  int rc;
  while ((rc = objects.step()) == SQLITE_ROW) {
    const std::string type = objects.columnText(0), name = objects.columnText(1);
    std::string text = type + " on " + objects.columnText(2) + "(";
    Statement& columns = type == "table" ? tableColumns : indexColumns;
    columns.reset();
    columns.bind(1, name);
    int crc;
    while ((crc = columns.step()) == SQLITE_ROW) {
      text += columns.columnText(0);
      if (type == "table")
        text += " " + columns.columnText(1) + (columns.columnInt(2) ? " not null" : "") +
                (columns.columnInt(3) ? " key" : "");
      text += ", ";
    }
    if (crc != SQLITE_DONE) return false;
    out[name] = text + ")";
  }
  return rc == SQLITE_DONE;
}

// The schema each version has, as the migrations build it.
std::vector<Schema> SchemaOfEachVersion() {
  // One entry more than there are steps, since version 0, an empty database, counts too. Running
  // the real migrations in memory means that the expected schemas cannot drift from the steps and
  // no second description has to be kept up.
  std::vector<Schema> schemas(kSchemaVersion + 1);
  Database memory;
  bool ok = memory.open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) &&
            DescribeSchema(memory, schemas[0]);
  for (int v = 0; ok && v < kSchemaVersion; v++)
    ok = memory.exec(kMigrations[v]) && DescribeSchema(memory, schemas[v + 1]);
  return schemas;
}

// Why the schema of db cannot be the one of version (0..kSchemaVersion), or "": each table and
// index of the version with its columns, and at an older version nothing in the way of a step
// still to come. Other tables beside them are left alone.
std::string SchemaMismatch(Database& db, int version, bool& failed) {
  // Built at the first call and kept for the life of the program, because all versions only need
  // to be worked out once.
  static const std::vector<Schema> kSchemas = SchemaOfEachVersion();
  Schema actual;
  failed = !DescribeSchema(db, actual);
  if (failed) return {};
  // First everything the version must have. The texts are compared whole, so a missing, added or
  // retyped column is reported as well as a missing table; the word before the first space, table
  // or index, goes into the message.
  for (const auto& [name, text] : kSchemas[static_cast<std::size_t>(version)]) {
    const auto found = actual.find(name);
    if (found == actual.end())
      return "it has no " + text.substr(0, text.find(' ')) + " " + name + " (schema " +
             std::to_string(version) + ")";
    if (found->second != text)
      return "its " + text.substr(0, text.find(' ')) + " " + name + " is not that of schema " +
             std::to_string(version);
  }
  // Then what must not be there yet. A file that says version 1 but already has an outbox table
  // would make the step to 2 fail at its CREATE TABLE. At the newest version this loop finds
  // nothing, since the two schemas are the same.
  for (const auto& [name, text] : kSchemas[kSchemaVersion])
    if (!kSchemas[static_cast<std::size_t>(version)].count(name) && actual.count(name))
      return "it already has a " + text.substr(0, text.find(' ')) + " " + name + " that schema " +
             std::to_string(version) + " does not have";
  return {};
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// Why SQLite could not use the archive (code, SQLite's words), said as what it is: a read-only
// file or folder, a full disk, an input/output error, a lock, or damage.
std::string Trouble(const std::string& prefix, const std::string& path, int code,
                    const std::string& why) {
  const std::string folder = fs::path(path).parent_path().string();
  // The low byte is the kind of error; the higher bits only add detail, so a busy error of any
  // variety reaches the same case.
  switch (code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return prefix + "is damaged: " + why + ".";
    case SQLITE_FULL:
      return prefix + "cannot be written: the disk is full (" + why + ").";
    case SQLITE_IOERR:
      return prefix + "cannot be read or written: an input/output error (" + why + ").";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return prefix + "is locked by another program (" + why + ").";
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
      // SQLite reports these codes alike for several causes, so the file system is asked. The
      // folder comes first, because SQLite creates the log and journal beside the file and needs
      // to write there even if the file itself is writable. A bare file name has no folder part
      // and skips this test.
      if (!folder.empty() && ::access(folder.c_str(), W_OK) != 0)
        return prefix + "cannot be used: its folder " + folder + " is read-only (" + why + ").";
      if (Exists(path) && ::access(path.c_str(), R_OK | W_OK) != 0)
        return prefix + "cannot be used: the file is read-only or cannot be read (" + why + ").";
      return prefix + "cannot be opened: " + why + ".";
    default:
      return prefix + "cannot be used: " + why + ".";
  }
}

std::string Trouble(const std::string& prefix, const std::string& path, const Database& db) {
  return Trouble(prefix, path, db.lastCode(), db.error().empty() ? "unknown error" : db.error());
}

// A URI that opens path read-only as a file nobody changes.
std::string ImmutableUri(const std::string& path) {
  // Characters with a meaning in a URI are written as % and two hex digits, byte by byte: a space
  // becomes %20 and a question mark %3F. Left as it is, a question mark in a path would end the
  // file name and start the parameters.
  std::string uri = "file:";
  for (const char c : path) {
    // isalnum is undefined for negative values, which a plain char holds for the bytes of
    // non-ASCII names.
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      uri += c;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", u);
      uri += escaped;
    }
  }
  return uri + "?immutable=1";
}

// Looks at a database as SQLite sees it (the file with its write-ahead log): ours, of a version
// this program knows, sound (quick check, when asked) and with the tables of its version. "" and
// the version when it is; else why it is refused. writtenOurs: the file's own header says ours.
std::string Inspect(Database& db, const std::string& path, bool writtenOurs, bool quickCheck,
                    long long& version) {
  const std::string prefix = "The test archive " + path + " ";
  long long id = 0;
  // Unlike CheckFile, which reads the bytes of the main file, these queries include changes that
  // are so far only in the write-ahead log.
  if (!db.queryInt("PRAGMA application_id", id) || !db.queryInt("PRAGMA user_version", version))
    return Trouble(prefix, path, db);
  if (id != kApplicationId) {
    // The main file says ours, but together with its log it has another id, so the log must come
    // from elsewhere.
    if (writtenOurs && Exists(path + "-wal"))
      return prefix + "has a write-ahead log " + path + "-wal that belongs to another database.";
    return prefix + "is a database of another program, not a test archive.";
  }
  if (version < 0)
    return prefix + "is damaged: its schema version is " + std::to_string(version) + ".";
  if (version > kSchemaVersion) return NewerMessage(path, version);
  // The quick check reads through the database, so it is left to the first look; the migration
  // loop, which calls this once per round, goes without. It answers \"ok\" or, limited to 1, the
  // first fault it finds.
  if (quickCheck) {
    std::string verdict;
    if (!db.queryText("PRAGMA quick_check(1)", verdict)) return Trouble(prefix, path, db);
    if (verdict != "ok") return prefix + "is damaged: " + verdict + ".";
  }
  bool failed = false;
  // The cast and the index into the schemas are in range because versions below 0 and above
  // kSchemaVersion were turned away above.
  const std::string mismatch = SchemaMismatch(db, static_cast<int>(version), failed);
  if (failed) return Trouble(prefix, path, db);
  if (!mismatch.empty()) return prefix + "is damaged: " + mismatch + ".";
  return {};
}

// Size and change time of a file, to tell whether another program wrote it meanwhile.
struct FileStamp {
  // A file that is not there has -1 for both, which no real file has as its size. A log that
  // appears or vanishes between two stamps therefore counts as a change.
  long long size = -1;
  long long changed = -1;
  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {static_cast<long long>(st.st_size),
          static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

// The look that cannot write: the database as SQLite sees it with its write-ahead log. With no
// log or journal beside it the file alone is the database: it is read as it lies (immutable), so
// that the look leaves no new file beside it either.
std::string LookAt(const std::string& path, const std::string& prefix, long long& version) {
  // A log or journal may hold changes the main file lacks, and an immutable open would ignore
  // them, so the file is read that way only when it has neither.
  const bool alone = !Exists(path + "-wal") && !Exists(path + "-journal");
  Database look;
  // SQLite reads the path as a URI only when the flag is given. Without it a real file name that
  // begins with file: is in no danger of being taken apart.
  if (!look.open(alone ? ImmutableUri(path) : path,
                 SQLITE_OPEN_READONLY | (alone ? SQLITE_OPEN_URI : 0)))
    return Trouble(prefix, path, look);
  look.keepLogOnClose();
  sqlite3_busy_timeout(look.handle(), kBusyMilliseconds);
  return Inspect(look, path, true, true, version);
}

}  // namespace

// Returns either an archive and an empty text, or null and the reason. The order is what protects
// a file: its bytes are judged first, then a read-only look, and only after both may a connection
// write. A new file is then claimed with the application id, switched to WAL and built up by the
// same migrations that update an old one.
OpenedArchive OpenSqliteArchive(const std::string& path) {
  const std::string prefix = "The test archive " + path + " ";
  const FileCheck check = CheckFile(path);
  switch (check.kind) {
    case FileKind::Unreadable:
      return {nullptr, prefix + "cannot be read."};
    case FileKind::TooShort:
      return {nullptr, prefix + "is damaged (it is too short to be a database)."};
    case FileKind::NotSqlite:
      return {nullptr, prefix + "is not a database: it is damaged or another kind of file."};
    case FileKind::Foreign:
      return {nullptr, prefix + "is a database of another program, not a test archive."};
    case FileKind::Ours:
      if (check.schema < 0)
        return {nullptr,
                prefix + "is damaged: its schema version is " + std::to_string(check.schema) + "."};
      if (check.schema > kSchemaVersion) return {nullptr, NewerMessage(path, check.schema)};
      break;
    case FileKind::Missing:
    case FileKind::Empty:
      break;
  }
  // An empty file is treated as new, so both may be created and claimed below, and the look is
  // skipped because there is nothing to look at.
  const bool fresh = check.kind == FileKind::Missing || check.kind == FileKind::Empty;

  // First a look that cannot write: the database as SQLite sees it with its write-ahead log must
  // be a sound archive before anything may write to either file.
  long long version = 0;
  if (!fresh) {
    // The look takes no lock when the file lies alone: another program that is making or
    // migrating the same new archive at this moment can show it half written. A look that finds
    // fault while the file changed under it (or a journal appeared) is taken again.
    std::string why;
    // Tries up to 501 looks, 10 ms apart, about as long as a busy wait of 5 seconds.
    for (int tries = 0;; tries++) {
      // Both stamps have to be taken before the look, so that a write during it shows up as a
      // difference afterwards.
      const FileStamp before = StampOf(path), beforeLog = StampOf(path + "-wal");
      why = LookAt(path, prefix, version);
      if (why.empty() || tries == kBusyMilliseconds / 10) break;
      const bool changed = !(StampOf(path) == before) || !(StampOf(path + "-wal") == beforeLog);
      // A fault in files that held still is real and is reported at once, without waiting for the
      // remaining tries.
      if (!changed && !Exists(path + "-journal")) break;
      sqlite3_sleep(10);
    }
    if (!why.empty()) return {nullptr, why};
  }

  Database db;
  // Only a new archive may be created. If a file that passed the look has vanished since, the open
  // fails instead of putting an empty archive in its place.
  if (!db.open(path, SQLITE_OPEN_READWRITE | (fresh ? SQLITE_OPEN_CREATE : 0)))
    return {nullptr, Trouble(prefix, path, db)};
  // SQLite falls back to a read-only connection when it may not write the file, and still reports
  // success, so this has to be asked for.
  if (db.readOnly())
    return {nullptr, Trouble(prefix, path, SQLITE_READONLY, sqlite3_errstr(SQLITE_READONLY))};
  sqlite3_busy_timeout(db.handle(), kBusyMilliseconds);

  if (fresh) {
    // The id goes into the file's own header before the journal turns to WAL. Another program
    // may have made the file meanwhile: only a file with nothing in it is claimed.
    Transaction t(db);
    // Id, version and number of objects are read under the write lock, so what they show cannot
    // change before the file is claimed.
    long long id = 0, objects = 0;
    if (!t.ok() || !db.queryInt("PRAGMA application_id", id) ||
        !db.queryInt("PRAGMA user_version", version) ||
        !db.queryInt("SELECT count(*) FROM sqlite_schema", objects))
      return {nullptr, Trouble(prefix, path, db)};
    // All three must be zero: a database of another program often has no application id, but it
    // has a version or some tables.
    if (id == 0 && version == 0 && objects == 0) {
      const std::string setId = "PRAGMA application_id = " + std::to_string(kApplicationId);
      if (!db.exec(setId.c_str()) || !t.commit()) return {nullptr, Trouble(prefix, path, db)};
    } else if (id != kApplicationId) {
      // If the id is ours already, another program claimed the file first; neither branch is
      // taken, the empty transaction is rolled back and the opening goes on with that file.
      return {nullptr, prefix + "is a database of another program, not a test archive."};
    }
  }

  // Turning a new file to WAL takes it for itself, and SQLite gives up at once (no busy wait)
  // while another opener still reads it: tried again for as long as a busy wait lasts.
  std::string mode;
  // Only a busy error is worth another try; any other one ends the opening at once. The limit is
  // the same 5 seconds in steps of 10 ms as for the look.
  for (int tries = 0; !db.queryText("PRAGMA journal_mode = WAL", mode); tries++) {
    if (db.lastPrimaryCode() != SQLITE_BUSY || tries == kBusyMilliseconds / 10)
      return {nullptr, Trouble(prefix, path, db)};
    sqlite3_sleep(10);
  }
  if (mode != "wal" || !db.exec("PRAGMA synchronous = FULL"))
    return {nullptr, Trouble(prefix, path, db)};

  // One step per transaction; the version is read inside the transaction that writes, so of two
  // programs opening the archive together one migrates and the other finds it done.
  for (;;) {
    // A file at version 3 goes through three rounds, to 4, 5 and 6, and a fourth that finds
    // nothing to do. If a step fails, the rounds before it stay committed and the next opening
    // continues from there.
    Transaction t(db);
    if (!t.ok()) return {nullptr, Trouble(prefix, path, db)};
    // Repeated in every round, because another program may have migrated the file between two
    // transactions, perhaps to a version this one does not know.
    const std::string why = Inspect(db, path, true, false, version);
    if (!why.empty()) return {nullptr, why};
    if (version == kSchemaVersion) break;
    const std::string setVersion = "PRAGMA user_version = " + std::to_string(version + 1);
    if (!db.exec(kMigrations[version]) || !db.exec(setVersion.c_str()) || !t.commit())
      return {nullptr, prefix + "could not be brought to schema " + std::to_string(version + 1) +
                           ": " + db.error() + "."};
  }
  return {std::make_unique<SqliteArchive>(path, std::move(db)), {}};
}

// Builds the text after ORDER BY. It can contain only names and expressions written here, which is
// what lets listLocked join it into a statement.
std::string ListOrderBy(const ListFilter& filter) {
  const char* column = "started_at";
  switch (filter.sortBy) {
    case SortBy::Started:
      column = "started_at";
      break;
    case SortBy::Unit:
      column = "unit_name";
      break;
    case SortBy::SensorSerial:
      column = "sensor_serial";
      break;
    case SortBy::UnitLabel:
      column = "unit_label";
      break;
    case SortBy::Peak:
      column = "peak";
      break;
    case SortBy::Valley:
      column = "valley";
      break;
    case SortBy::Duration:
      // The duration is not stored, so it is worked out from the step between rows and their
      // number: 0.01 times 500 sorts as 5.
      column = "step * row_count";
      break;
    case SortBy::Rows:
      column = "row_count";
      break;
    case SortBy::State:
      column = "state";
      break;
    case SortBy::SpecimenId:
      column = "specimen_id";
      break;
    case SortBy::Batch:
      column = "batch";
      break;
    case SortBy::Verdict:
      column = "verdict";
      break;
  }
  const char* direction = filter.descending ? " DESC" : " ASC";
  // Tests with equal values are ordered by start and then by num, which is unique, so the order is
  // fully determined and a LIMIT cuts at the same place each time. Sorting by peak downwards gives
  // \"peak DESC, started_at DESC, num DESC\".
  return std::string(column) + direction + ", started_at" + direction + ", num" + direction;
}

// For a value outside the enum, which ReadHeader can produce by its cast, no case matches and the
// last return answers.
const char* StateName(TestState state) {
  switch (state) {
    case TestState::Recording:
      return "recording";
    case TestState::Stopped:
      return "stopped";
    case TestState::Recovered:
      return "recovered";
    case TestState::Imported:
      return "imported";
  }
  return "damaged";  // a state no test can have, read from a damaged database
}

// Makes an id of 16 random bytes written as 32 lower-case hex digits. resolve() depends on that
// form: it lowers what was typed and refuses any other character.
std::string NewTestId() {
  unsigned char bytes[16] = {};
  std::FILE* random = std::fopen("/dev/urandom", "rb");
  std::size_t got = random ? std::fread(bytes, 1, sizeof bytes, random) : 0;
  if (random) std::fclose(random);
  // A short read counts as a failure, and all 16 bytes are then replaced, so an id is not made
  // partly of zeros.
  if (got != sizeof bytes) {
    // No system random source: the clock and the address space still make ids unique here.
    sqlite3_randomness(sizeof bytes, bytes);
  }
  char text[33];
  // Each byte takes two digits, with a leading zero where needed: 10 becomes \"0a\". The size of 3
  // leaves room for the terminator, which the next byte overwrites; the last one lands in the 33rd
  // character.
  for (int i = 0; i < 16; i++) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
  return text;
}

std::string HostName() {
  char name[256] = "";
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  // A name that had to be cut may come back without a terminator, so the last byte is set in any
  // case. If the call fails, the name is empty.
  name[sizeof name - 1] = '\0';
  return name;
}

}  // namespace rudu::archive
