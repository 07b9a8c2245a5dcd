#include "archive/SqliteArchive.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

#include "archive/Sqlite.h"

namespace rudu::archive {
namespace {

namespace fs = std::filesystem;
using sqlite::Database;
using sqlite::Statement;
using sqlite::Transaction;

// Rows are kept in blocks of packed little-endian doubles (time, value), one block per batch
// or per this many rows of an import: a 110000-row test reads back in a few dozen blocks.
constexpr long long kRowsPerBlock = 8192;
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
};
static_assert(sizeof kMigrations / sizeof kMigrations[0] == kSchemaVersion);

const char kColumns[] =
    "id, host, started_at, stopped_at, state, test_date, test_time, unit_serial, unit_name, "
    "firmware, sensor_serial, sensor_type, calibration, unit_label, units, sample_rate, "
    "start_method, stop_method, sample_area, peak, valley, step, row_count, export_head, "
    "export_tail, calibration_date";

const char kListColumns[] =
    "id, host, started_at, stopped_at, state, test_date, test_time, unit_serial, unit_name, "
    "firmware, sensor_serial, sensor_type, calibration, unit_label, units, sample_rate, "
    "start_method, stop_method, sample_area, peak, valley, step, row_count, '', '', "
    "calibration_date";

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
      .bind(26, h.calibrationDate);
}

TestHeader ReadHeader(const Statement& s) {
  TestHeader h;
  h.id = s.columnText(0);
  h.host = s.columnText(1);
  h.startedAt = s.columnText(2);
  h.stoppedAt = s.columnText(3);
  const long long state = s.columnInt(4);
  h.state = state >= 0 && state <= 3 ? static_cast<TestState>(state) : TestState::Stopped;
  h.testDate = s.columnText(5);
  h.testTime = s.columnText(6);
  h.unitSerial = s.columnInt(7);
  h.unitName = s.columnText(8);
  h.firmware = s.columnDouble(9);
  h.sensorSerial = s.columnText(10);
  h.sensorType = static_cast<int>(s.columnInt(11));
  h.calibration = s.columnText(12);
  h.unitLabel = s.columnText(13);
  h.units = static_cast<int>(s.columnInt(14));
  h.sampleRate = static_cast<int>(s.columnInt(15));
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
  return h;
}

// Reads the 100-byte SQLite header of a file without opening it as a database, so that
// nothing (not even a journal roll-back) can change a file that is not ours.
enum class FileKind { Missing, Empty, Ours, Unreadable, TooShort, NotSqlite, Foreign };
struct FileCheck {
  FileKind kind;
  int schema = 0;
};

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
  if (std::memcmp(header, "SQLite format 3", 16) != 0) return {FileKind::NotSqlite};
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

class SqliteArchive final : public Archive, public Outbox {
 public:
  SqliteArchive(std::string path, Database db) : path_(std::move(path)), db_(std::move(db)) {}

  std::string location() const override { return path_; }

  Result begin(const TestHeader& header) override {
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    if (!t.ok() || !insertHeader(header) || !t.commit()) return failure("start the test");
    return {};
  }

  Result append(const std::string& id, const Batch& batch) override {
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    if (!t.ok()) return failure("journal the test");
    long long num = 0, rows = 0;
    if (!findTest(id, num, &rows)) return notFound(id);
    if (batch.firstRow != rows)
      return Result::Fail("The batch starts at row " + std::to_string(batch.firstRow) +
                          " but the archive holds " + std::to_string(rows) + " rows.");
    if (!insertRows(num, batch.firstRow, batch.rows.data(),
                    static_cast<long long>(batch.rows.size())) ||
        !insertEvents(num, batch.events))
      return failure("journal the test");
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

  Result finish(const TestHeader& h) override { return finishTest(h, false); }
  Result finishAndQueue(const TestHeader& h) override { return finishTest(h, true); }

  Result finishTest(const TestHeader& h, bool queue) {
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    if (!t.ok()) return failure("keep the test");
    long long num = 0, rows = 0;
    if (!findTest(h.id, num, &rows)) return notFound(h.id);
    if (h.rows != rows)
      return Result::Fail("The test has " + std::to_string(h.rows) +
                          " rows but the archive holds " + std::to_string(rows) + ".");
    Statement s(db_,
                "UPDATE tests SET host = ?2, started_at = ?3, stopped_at = ?4, state = ?5, "
                "test_date = ?6, test_time = ?7, unit_serial = ?8, unit_name = ?9, firmware = ?10, "
                "sensor_serial = ?11, sensor_type = ?12, calibration = ?13, unit_label = ?14, "
                "units = ?15, sample_rate = ?16, start_method = ?17, stop_method = ?18, "
                "sample_area = ?19, peak = ?20, valley = ?21, step = ?22, row_count = ?23, "
                "export_head = ?24, export_tail = ?25, calibration_date = ?26 WHERE id = ?1");
    BindHeader(s, h);
    if (!s.run() || (queue && !queueLocked(h.id)) || !t.commit()) return failure("keep the test");
    return {};
  }

  Result store(const ArchivedTest& test) override { return storeTest(test, false); }
  Result storeAndQueue(const ArchivedTest& test) override { return storeTest(test, true); }

  Result storeTest(const ArchivedTest& test, bool queue) {
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    if (!t.ok()) return failure("store the test");
    long long num = 0;
    if (findTest(test.header.id, num, nullptr))
      return Result::Fail("A test with the id " + test.header.id + " is already in the archive.");
    TestHeader h = test.header;
    h.rows = static_cast<long long>(test.rows.size());
    if (!insertHeader(h)) return failure("store the test");
    num = sqlite3_last_insert_rowid(db_.handle());
    if (!insertRows(num, 0, test.rows.data(), h.rows) || !insertEvents(num, test.events) ||
        (queue && !queueLocked(h.id)) || !t.commit())
      return failure("store the test");
    return {};
  }

  Result list(const ListFilter& filter, std::vector<TestHeader>& out) override {
    std::lock_guard lock(mutex_);
    out.clear();
    // The export text is left out: a listing shows the fields, and ten thousand tests of it
    // would be megabytes to copy.
    std::string sql = std::string("SELECT ") + kListColumns +
                      " FROM tests WHERE (?1 = '' OR started_at >= ?1) AND (?2 = '' OR "
                      "started_at < ?2) AND (?3 = '' OR instr(lower(unit_name || ' ' || "
                      "unit_serial || ' ' || sensor_serial || ' ' || unit_label || ' ' || host || "
                      "' ' || id || ' ' || test_date), lower(?3)) > 0) ORDER BY " +
                      ListOrderBy(filter) + " LIMIT ?4";
    Statement s(db_, sql.c_str());
    s.bind(1, filter.since).bind(2, filter.until).bind(3, filter.text).bind(4, filter.limit);
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) out.push_back(ReadHeader(s));
    if (rc != SQLITE_DONE) return failure("list the tests");
    return {};
  }

  Result load(const std::string& id, ArchivedTest& out) override {
    std::lock_guard lock(mutex_);
    Transaction t(db_, false);  // one consistent view of header, rows and events
    if (!t.ok()) return failure("read the test");
    std::string sql = std::string("SELECT ") + kColumns + ", num FROM tests WHERE id = ?1";
    Statement s(db_, sql.c_str());
    s.bind(1, id);
    int rc = s.step();
    if (rc == SQLITE_DONE) return notFound(id);
    if (rc != SQLITE_ROW) return failure("read the test");
    out.header = ReadHeader(s);
    const long long num = s.columnInt(26);

    out.rows.assign(static_cast<std::size_t>(out.header.rows), Row{});
    Statement blocks(db_,
                     "SELECT first, count, data FROM row_blocks WHERE test = ?1 ORDER BY first");
    blocks.bind(1, num);
    long long expected = 0;
    while ((rc = blocks.step()) == SQLITE_ROW) {
      const long long first = blocks.columnInt(0), count = blocks.columnInt(1);
      const int bytes = blocks.columnBytes(2);
      if (first != expected || count < 0 || first + count > out.header.rows ||
          static_cast<long long>(bytes) != count * static_cast<long long>(sizeof(Row)))
        return Result::Fail("The rows of test " + id + " in " + path_ + " are damaged.");
      if (count > 0)
        std::memcpy(&out.rows[static_cast<std::size_t>(first)], blocks.columnBlob(2),
                    static_cast<std::size_t>(bytes));
      expected = first + count;
    }
    if (rc != SQLITE_DONE) return failure("read the test");
    if (expected != out.header.rows)
      return Result::Fail("The rows of test " + id + " in " + path_ + " are incomplete.");

    out.events.clear();
    Statement ev(db_, "SELECT time, kind, relay FROM events WHERE test = ?1 ORDER BY rowid");
    ev.bind(1, num);
    while ((rc = ev.step()) == SQLITE_ROW)
      out.events.push_back({ev.columnDouble(0), static_cast<int>(ev.columnInt(1)),
                            static_cast<int>(ev.columnInt(2))});
    if (rc != SQLITE_DONE) return failure("read the test");
    t.commit();
    return {};
  }

  Result remove(const std::string& id) override {
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    if (!t.ok()) return failure("delete the test");
    long long num = 0;
    if (!findTest(id, num, nullptr)) return notFound(id);
    for (const char* sql :
         {"DELETE FROM row_blocks WHERE test = ?1", "DELETE FROM events WHERE test = ?1",
          "DELETE FROM tests WHERE num = ?1"}) {
      Statement s(db_, sql);
      s.bind(1, num);
      if (!s.run()) return failure("delete the test");
    }
    Statement unqueue(db_, "DELETE FROM outbox WHERE id = ?1");
    unqueue.bind(1, id);
    if (!unqueue.run()) return failure("delete the test");
    if (!t.commit()) return failure("delete the test");
    return {};
  }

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

  Result setState(const std::string& id, TestState state) override {
    std::lock_guard lock(mutex_);
    Statement s(db_, "UPDATE tests SET state = ?2 WHERE id = ?1");
    s.bind(1, id).bind(2, static_cast<int>(state));
    if (!s.run()) return failure("change the test");
    if (sqlite3_changes(db_.handle()) == 0) return notFound(id);
    return {};
  }

  Result resolve(const std::string& prefix, std::string& id) override {
    std::lock_guard lock(mutex_);
    if (prefix.size() < 4)
      return Result::Fail("A test id needs at least 4 characters: \"" + prefix + "\".");
    // Ids are lower-case hex; a prefix that is not cannot match (and cannot act as a pattern).
    for (char c : prefix)
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
        return Result::Fail("No test in the archive has the id \"" + prefix + "\".");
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

  Outbox* outbox() override { return this; }

  Result enqueue(const std::string& id) override {
    std::lock_guard lock(mutex_);
    if (!queueLocked(id)) return failure("queue the test for the lab archive");
    long long num = 0;
    if (!findTest(id, num, nullptr)) return notFound(id);
    return {};
  }

  Result waiting(std::vector<std::string>& ids) override {
    std::lock_guard lock(mutex_);
    ids.clear();
    Statement s(db_, "SELECT id FROM outbox WHERE refused IS NULL ORDER BY seq");
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) ids.push_back(s.columnText(0));
    if (rc != SQLITE_DONE) return failure("read the queue for the lab archive");
    return {};
  }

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
    Statement s(
        db_, "DELETE FROM outbox WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM tests WHERE id = ?1)");
    s.bind(1, id);
    if (!s.run()) return failure("update the queue for the lab archive");
    *gone = sqlite3_changes(db_.handle()) > 0;
    return {};
  }

  Result setAside(const std::string& id, const std::string& reason) override {
    std::lock_guard lock(mutex_);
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
  Result failure(const char* what) {
    return Result::Fail("Could not " + std::string(what) + " in the test archive " + path_ + ": " +
                        db_.error() + ".");
  }
  Result notFound(const std::string& id) {
    return Result::Fail("No test in the archive has the id \"" + id + "\".");
  }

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
    Statement s(db_,
                "INSERT INTO outbox(id, queued_at) "
                "SELECT id, datetime('now', 'localtime') FROM tests WHERE id = ?1 "
                "ON CONFLICT(id) DO UPDATE SET refused = NULL");
    s.bind(1, id);
    return s.run();
  }

  bool insertHeader(const TestHeader& h) {
    std::string sql = std::string("INSERT INTO tests(") + kColumns +
                      ") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, "
                      "?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26)";
    Statement s(db_, sql.c_str());
    BindHeader(s, h);
    return s.run();
  }

  bool insertRows(long long num, long long first, const Row* rows, long long count) {
    Statement s(db_, "INSERT INTO row_blocks(test, first, count, data) VALUES(?1, ?2, ?3, ?4)");
    for (long long done = 0; done < count;) {
      const long long n = std::min(kRowsPerBlock, count - done);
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
  std::mutex mutex_;
};

}  // namespace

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
      if (check.schema > kSchemaVersion) return {nullptr, NewerMessage(path, check.schema)};
      break;
    case FileKind::Missing:
    case FileKind::Empty:
      break;
  }

  Database db;
  if (!db.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE))
    return {nullptr, prefix + "cannot be opened: " + db.error() + "."};
  sqlite3_busy_timeout(db.handle(), 5000);

  const bool fresh = check.kind == FileKind::Missing || check.kind == FileKind::Empty;
  if (fresh) {
    // Written before the journal turns to WAL, so the id is in the file's own header at once.
    const std::string setId = "PRAGMA application_id = " + std::to_string(kApplicationId);
    if (!db.exec(setId.c_str()))
      return {nullptr, prefix + "cannot be created: " + db.error() + "."};
  } else {
    std::string verdict;
    if (!db.queryText("PRAGMA quick_check(1)", verdict))
      return {nullptr, prefix + "is damaged: " + db.error() + "."};
    if (verdict != "ok") return {nullptr, prefix + "is damaged: " + verdict + "."};
  }

  long long version = 0;
  if (!db.queryInt("PRAGMA user_version", version))
    return {nullptr, prefix + "is damaged: " + db.error() + "."};
  if (version > kSchemaVersion) return {nullptr, NewerMessage(path, version)};

  std::string mode;
  if (!db.queryText("PRAGMA journal_mode = WAL", mode) || mode != "wal" ||
      !db.exec("PRAGMA synchronous = FULL"))
    return {nullptr, prefix + "cannot use its journal: " + db.error() + "."};

  for (long long v = version; v < kSchemaVersion; v++) {
    Transaction t(db);
    const std::string setVersion = "PRAGMA user_version = " + std::to_string(v + 1);
    if (!t.ok() || !db.exec(kMigrations[v]) || !db.exec(setVersion.c_str()) || !t.commit())
      return {nullptr, prefix + "could not be brought to schema " + std::to_string(v + 1) + ": " +
                           db.error() + "."};
  }
  return {std::make_unique<SqliteArchive>(path, std::move(db)), {}};
}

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
      column = "step * row_count";
      break;
    case SortBy::Rows:
      column = "row_count";
      break;
    case SortBy::State:
      column = "state";
      break;
  }
  const char* direction = filter.descending ? " DESC" : " ASC";
  return std::string(column) + direction + ", started_at" + direction + ", num" + direction;
}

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
  return "";
}

std::string NewTestId() {
  unsigned char bytes[16] = {};
  std::FILE* random = std::fopen("/dev/urandom", "rb");
  std::size_t got = random ? std::fread(bytes, 1, sizeof bytes, random) : 0;
  if (random) std::fclose(random);
  if (got != sizeof bytes) {
    // No system random source: the clock and the address space still make ids unique here.
    sqlite3_randomness(sizeof bytes, bytes);
  }
  char text[33];
  for (int i = 0; i < 16; i++) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
  return text;
}

std::string HostName() {
  char name[256] = "";
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  name[sizeof name - 1] = '\0';
  return name;
}

}  // namespace rudu::archive
