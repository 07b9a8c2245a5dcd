// The lab archive on a real PostgreSQL server: a test reaches it with every row, a retry never
// makes a duplicate, a stopped server holds the queue until it is back, two benches send at
// once, a newer schema, a wrong password and an unreachable host are refused with a clear
// message and lose nothing. Each test gets a database of its own on the server.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdlib.h>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "archive/AuditTrail.h"
#include "archive/LabSync.h"
#include "archive/PgArchive.h"
#include "archive/SqliteArchive.h"
#include "tests/archive/ArchiveTestSupport.h"
#include "tests/archive/PgTestSupport.h"
#include "tests/archive/ResultsCheck.h"

namespace rudu::archive {
namespace {

using namespace std::chrono_literals;
using test::SampleTest;
using test::TempDir;

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// One bench: a data home with its local archive.
struct Bench {
  TempDir dir;
  std::unique_ptr<Archive> local;
  explicit Bench() {
    OpenedArchive opened = OpenSqliteArchive((dir.path() / kArchiveFileName).string());
    EXPECT_TRUE(opened.archive) << opened.error;
    local = std::move(opened.archive);
  }
  // A stopped test of n rows kept in the local archive.
  ArchivedTest keep(int n, const std::string& host = "bench1",
                    const std::string& date = "03-04-2026") {
    ArchivedTest t = SampleTest(n, date);
    t.header.host = host;
    EXPECT_TRUE(local->store(t));
    return t;
  }
};

class PgArchiveTest : public test::ServerDatabaseTest {
 protected:
  // The lab archive as the sync thread opens it (it sets up the schema).
  std::unique_ptr<PgArchive> Server() {
    OpenedPgArchive opened = OpenPgArchive(url_, PgAccess::Sync);
    EXPECT_TRUE(opened.archive) << opened.error;
    return std::move(opened.archive);
  }
  void ExpectWhole(const ArchivedTest& sent) {
    auto server = Server();
    ASSERT_TRUE(server);
    ArchivedTest got;
    ASSERT_TRUE(server->load(sent.header.id, got));
    EXPECT_EQ(TestsWithId(sent.header.id), 1);
    EXPECT_EQ(got.header.host, sent.header.host);
    EXPECT_EQ(got.header.exportHead, sent.header.exportHead);
    EXPECT_EQ(got.header.exportTail, sent.header.exportTail);
    EXPECT_EQ(got.header.peak, sent.header.peak);
    EXPECT_EQ(got.header.step, sent.header.step);
    EXPECT_EQ(got.header.rows, static_cast<long long>(sent.rows.size()));
    ASSERT_EQ(got.rows.size(), sent.rows.size());
    for (std::size_t i = 0; i < sent.rows.size(); i++) {
      ASSERT_EQ(got.rows[i].time, sent.rows[i].time) << i;  // the same bits, not near
      ASSERT_EQ(got.rows[i].value, sent.rows[i].value) << i;
    }
    ASSERT_EQ(got.events.size(), sent.events.size());
    for (std::size_t i = 0; i < sent.events.size(); i++) {
      EXPECT_EQ(got.events[i].time, sent.events[i].time);
      EXPECT_EQ(got.events[i].kind, sent.events[i].kind);
    }
  }
};

// A lab test damaged on the server is named damaged by load, sizes nothing by its count, and the
// other tests stay readable; an id in capitals finds its test.
TEST_F(PgArchiveTest, ADamagedLabTestIsNamedAndTheOthersStayReadable) {
  auto server = Server();
  ASSERT_TRUE(server);
  const ArchivedTest good = SampleTest(50, "06-01-2026");
  ASSERT_TRUE(server->store(good));
  struct Damage {
    const char* sql;  // $1: the test's id
    const char* says;
  };
  const Damage damages[] = {
      {"UPDATE strandline_tests SET row_count = -1 WHERE id = $1", "its row count is -1"},
      {"UPDATE strandline_tests SET row_count = 4000000000000 WHERE id = $1",
       "it holds 50 rows, its header says 4000000000000"},
      {"UPDATE strandline_tests SET state = 99 WHERE id = $1", "its state is 99"},
      {"UPDATE strandline_tests SET sample_rate = -5 WHERE id = $1", "its sample rate is -5"},
      {"DELETE FROM strandline_rows WHERE idx = 20 AND test = "
       "(SELECT num FROM strandline_tests WHERE id = $1)",
       "it holds 49 rows, its header says 50"},
      {"UPDATE strandline_rows SET time = 0 WHERE idx = 30 AND test = "
       "(SELECT num FROM strandline_tests WHERE id = $1)",
       "its times do not rise by its step"},
      {"UPDATE strandline_events SET kind = 9 WHERE test = "
       "(SELECT num FROM strandline_tests WHERE id = $1)",
       "an event (kind 9, relay 0) is none the program records"},
  };
  pg::Connection c;
  ASSERT_TRUE(c.open(url_, 10)) << c.error();
  int day = 2;
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.sql);
    const ArchivedTest t = SampleTest(50, "06-0" + std::to_string(day++) + "-2026");
    ASSERT_TRUE(server->store(t));
    ASSERT_TRUE(c.run(d.sql, pg::Params().add(t.header.id))) << c.error();
    ArchivedTest got;
    const Result r = server->load(t.header.id, got);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error.find("Test " + t.header.id + " in the lab archive is damaged: " + d.says),
              std::string::npos)
        << r.error;
    ASSERT_TRUE(server->load(good.header.id, got));
    EXPECT_EQ(got.rows.size(), 50u);
  }

  std::string upper = good.header.id.substr(0, 12), id;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ASSERT_TRUE(server->resolve(upper, id));
  EXPECT_EQ(id, good.header.id);
}

TEST_F(PgArchiveTest, ATestReachesTheServerWithEveryRowOnce) {
  Bench bench;
  ArchivedTest t = bench.keep(109999);
  t.rows[7].value = 1.0 / 3.0;  // digits that a short decimal form would lose
  t.rows[8].value = -0.0;
  ASSERT_TRUE(bench.local->remove(t.header.id));
  ASSERT_TRUE(bench.local->store(t));
  const ArchivedTest small = bench.keep(3);

  LabSync sync(*bench.local, url_, 1h);
  ASSERT_TRUE(sync.queue(t.header.id));
  ASSERT_TRUE(sync.queue(small.header.id));
  ASSERT_TRUE(sync.queue(t.header.id));  // queued twice: sent once
  EXPECT_EQ(sync.waiting(), 2);
  SyncPass pass = sync.syncNow();
  ASSERT_TRUE(pass.reachable) << pass.error;
  EXPECT_TRUE(pass.refused.empty()) << pass.refused.front();
  ASSERT_EQ(pass.sent.size(), 2u);
  EXPECT_EQ(pass.sent[0].id, t.header.id);  // in the order queued
  EXPECT_EQ(pass.waiting, 0);
  EXPECT_EQ(RowsOf(t.header.id), 109999);
  ExpectWhole(t);
  ExpectWhole(small);

  // A retry of a test the server already holds (its answer was lost): nothing is added.
  ASSERT_TRUE(sync.queue(t.header.id));
  pass = sync.syncNow();
  EXPECT_TRUE(pass.sent.empty());
  ASSERT_EQ(pass.already.size(), 1u);
  EXPECT_EQ(TestsWithId(t.header.id), 1);
  EXPECT_EQ(RowsOf(t.header.id), 109999);

  // The lab's listing finds it by text, as the local one does; a quote is only text.
  auto server = Server();
  std::vector<TestHeader> listed;
  ASSERT_TRUE(server->list({"", "", "LC0012", -1}, listed));
  EXPECT_EQ(listed.size(), 2u);
  ASSERT_TRUE(server->list({"", "", "'; DROP TABLE strandline_tests; --", -1}, listed));
  EXPECT_TRUE(listed.empty());
  EXPECT_EQ(TestsWithId(t.header.id), 1);
  std::string id;
  ASSERT_TRUE(server->resolve(small.header.id.substr(0, 10), id));
  EXPECT_EQ(id, small.header.id);
  EXPECT_FALSE(server->store(small));  // the interface's store refuses a known id

  // Deleting a test on the server takes its rows with it.
  ASSERT_TRUE(server->remove(t.header.id));
  EXPECT_EQ(TestsWithId(t.header.id), 0);
  pg::Connection c;
  ASSERT_TRUE(c.open(url_, 10));
  pg::Result left = c.exec("SELECT count(*) FROM strandline_rows");
  ASSERT_TRUE(left.ok()) << c.error();
  EXPECT_EQ(left.integer(0, 0), 3);  // the small test's
}

TEST_F(PgArchiveTest, ServerStoppedDuringATestThenStartedTheTestArrivesOnceWhole) {
  const char* version = std::getenv("PGVERSION");
  if (!version || !*version)
    GTEST_SKIP() << "PGVERSION is unset: the server cannot be stopped and started from here "
                    "(pg_virtualenv sets it).";
  const char* name = std::getenv("STRANDLINE_TEST_PG_CLUSTER");
  const std::string cluster = std::string(version) + " " + (name && *name ? name : "regress");
  Bench bench;
  LabSync sync(*bench.local, url_, 100ms);
  sync.start();

  // Recording: a first batch, then the server stops, then the rest and the stop.
  ArchivedTest t = SampleTest(5000);
  TestHeader h = t.header;
  h.state = TestState::Recording;
  h.rows = 0;
  ASSERT_TRUE(bench.local->begin(h));
  Batch first{0, {t.rows.begin(), t.rows.begin() + 2000}, t.events, 0, 0};
  ASSERT_TRUE(bench.local->append(h.id, first));
  ASSERT_EQ(std::system(("pg_ctlcluster " + cluster + " stop -m fast").c_str()), 0);
  Batch rest{2000, {t.rows.begin() + 2000, t.rows.end()}, {}, 0, 0};
  ASSERT_TRUE(bench.local->append(h.id, rest));
  ASSERT_TRUE(bench.local->finish(t.header));
  const long long before = sync.passes();
  ASSERT_TRUE(sync.queue(h.id));

  // The pass that finds no server keeps the test queued and says why.
  ASSERT_TRUE(WaitFor([&] { return sync.passes() > before + 1; }));
  EXPECT_EQ(sync.waiting(), 1);
  EXPECT_NE(sync.status().find("cannot be reached"), std::string::npos) << sync.status();
  EXPECT_NE(sync.status().find("1 test waits"), std::string::npos) << sync.status();

  ASSERT_EQ(std::system(("pg_ctlcluster " + cluster + " start").c_str()), 0);
  ASSERT_TRUE(WaitFor([&] { return sync.waiting() == 0; })) << sync.status();
  ExpectWhole(t);
  EXPECT_NE(sync.status().find("1 test sent"), std::string::npos) << sync.status();
}

TEST_F(PgArchiveTest, TwoBenchesSendAtOnceAndBothArrive) {
  Bench one, two;
  std::vector<ArchivedTest> tests;
  for (int i = 0; i < 3; i++) {
    tests.push_back(one.keep(20000 + i, "bench-one"));
    tests.push_back(two.keep(20000 + i, "bench-two", "03-05-2026"));  // another bench's test
  }
  // Both start on an empty database: the schema is made once, whoever comes first.
  LabSync syncOne(*one.local, url_, 50ms), syncTwo(*two.local, url_, 50ms);
  for (const ArchivedTest& t : tests)
    ASSERT_TRUE((t.header.host == "bench-one" ? syncOne : syncTwo).queue(t.header.id));
  syncOne.start();
  syncTwo.start();
  ASSERT_TRUE(WaitFor([&] { return syncOne.waiting() == 0 && syncTwo.waiting() == 0; }))
      << syncOne.status() << "\n"
      << syncTwo.status();
  for (const ArchivedTest& t : tests) ExpectWhole(t);
  std::vector<TestHeader> listed;
  auto server = Server();
  ASSERT_TRUE(server->list({}, listed));
  EXPECT_EQ(listed.size(), 6u);
  ASSERT_TRUE(server->list({"", "", "bench-two", -1}, listed));
  EXPECT_EQ(listed.size(), 3u);
  ListFilter byRows;
  byRows.sortBy = SortBy::Rows;
  byRows.descending = false;
  ASSERT_TRUE(server->list(byRows, listed));
  ASSERT_EQ(listed.size(), 6u);
  EXPECT_EQ(listed.front().rows, 20000);
  EXPECT_EQ(listed.back().rows, 20002);
}

TEST_F(PgArchiveTest, JournalsATestInBatchesAsTheLocalArchiveDoes) {
  auto server = Server();
  ASSERT_TRUE(server);
  const ArchivedTest t = SampleTest(3000);
  TestHeader h = t.header;
  h.state = TestState::Recording;
  h.rows = 0;
  ASSERT_TRUE(server->begin(h));
  EXPECT_FALSE(server->begin(h));  // the same id twice
  ASSERT_TRUE(server->append(h.id, {0, {t.rows.begin(), t.rows.begin() + 1000}, t.events, 1, 0}));
  // A batch that would leave a gap or overlap changes nothing.
  EXPECT_FALSE(server->append(h.id, {500, {t.rows.begin() + 500, t.rows.end()}, {}, 0, 0}));
  std::vector<TestHeader> open;
  ASSERT_TRUE(server->unfinished(open));
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].rows, 1000);
  ASSERT_TRUE(server->append(h.id, {1000, {t.rows.begin() + 1000, t.rows.end()}, {}, 0, 0}));
  TestHeader short_ = t.header;
  short_.rows = 2999;
  EXPECT_FALSE(server->finish(short_));  // the rows it says are not the rows it has
  ASSERT_TRUE(server->finish(t.header));
  ASSERT_TRUE(server->unfinished(open));
  EXPECT_TRUE(open.empty());
  ExpectWhole(t);
  ASSERT_TRUE(server->setState(h.id, TestState::Recovered));
  std::vector<TestHeader> listed;
  ASSERT_TRUE(server->list({}, listed));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].state, TestState::Recovered);
}

TEST_F(PgArchiveTest, NewerSchemaOnTheServerIsRefusedAndNothingIsSent) {
  ASSERT_TRUE(Server());  // creates the schema
  {
    pg::Connection c;
    ASSERT_TRUE(c.open(url_, 10));
    ASSERT_TRUE(c.run("UPDATE strandline_schema SET version = 99"));
  }
  OpenedPgArchive opened = OpenPgArchive(url_);
  EXPECT_FALSE(opened.archive);
  EXPECT_NE(opened.error.find("newer version"), std::string::npos) << opened.error;
  EXPECT_NE(opened.error.find("schema 99"), std::string::npos) << opened.error;

  Bench bench;
  const ArchivedTest t = bench.keep(10);
  LabSync sync(*bench.local, url_, 1h);
  ASSERT_TRUE(sync.queue(t.header.id));
  const SyncPass pass = sync.syncNow();
  EXPECT_FALSE(pass.reachable);
  EXPECT_EQ(pass.waiting, 1);
  EXPECT_EQ(TestsWithId(t.header.id), 0);
}

// A lab archive of schema 2 had no calibration date: its tests read back with none, new tests
// keep theirs.
TEST_F(PgArchiveTest, ASchemaTwoServerGainsTheCalibrationDateAndKeepsItsTests) {
  ArchivedTest old = SampleTest(10);
  {
    auto server = Server();
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->store(old));
  }
  {
    pg::Connection c;
    ASSERT_TRUE(c.open(url_, 10));
    ASSERT_TRUE(
        c.run("DROP TABLE strandline_audit; DROP FUNCTION strandline_audit_refuse; "
              "DROP TABLE strandline_seals; DROP TABLE strandline_bench_keys"));
    ASSERT_TRUE(c.run(test::kUndoServerSpecimenStep));
    ASSERT_TRUE(c.run("ALTER TABLE strandline_tests DROP COLUMN calibration_date"));
    ASSERT_TRUE(c.run("UPDATE strandline_schema SET version = 2"));
  }
  auto server = Server();
  ASSERT_TRUE(server);
  ArchivedTest loaded;
  ASSERT_TRUE(server->load(old.header.id, loaded));
  EXPECT_EQ(loaded.rows.size(), 10u);
  EXPECT_EQ(loaded.header.calibrationDate, "");
  ArchivedTest fresh = SampleTest(5, "04-01-2026");
  fresh.header.calibrationDate = "12/1/2026";
  ASSERT_TRUE(server->store(fresh));
  ASSERT_TRUE(server->load(fresh.header.id, loaded));
  EXPECT_EQ(loaded.header.calibrationDate, "12/1/2026");
  std::vector<TestHeader> listed;
  ASSERT_TRUE(server->list({}, listed));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].calibrationDate, "12/1/2026");
}

// The lab archive keeps the specimen, results, limits and verdict, lists them and filters by
// batch; a server of the schema before them keeps its tests, which show none.
TEST_F(PgArchiveTest, KeepsTheSpecimenAndItsVerdictAndOlderTestsShowNone) {
  const ArchivedTest old = SampleTest(10);
  {
    auto server = Server();
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->store(old));
  }
  {
    pg::Connection c;
    ASSERT_TRUE(c.open(url_, 10));
    ASSERT_TRUE(
        c.run("DROP TABLE strandline_audit; DROP FUNCTION strandline_audit_refuse; "
              "DROP TABLE strandline_seals; DROP TABLE strandline_bench_keys"));
    ASSERT_TRUE(c.run(test::kUndoServerSpecimenStep));
    ASSERT_TRUE(
        c.run(("UPDATE strandline_schema SET version = " + std::to_string(kServerSchemaVersion - 2))
                  .c_str()));
  }
  auto server = Server();
  ASSERT_TRUE(server);
  ArchivedTest loaded;
  ASSERT_TRUE(server->load(old.header.id, loaded));
  test::ExpectSameSpecimen(loaded.header, old.header);  // none

  ArchivedTest a = test::SpecimenTest(5, "B12-004", "B12", "04-01-2026");
  ArchivedTest b = test::SpecimenTest(5, "B12-005", "B12", "04-02-2026");
  b.header.verdict = Verdict::Fail;
  b.header.limitUpper = 1600;
  ASSERT_TRUE(server->store(a));
  ASSERT_TRUE(server->store(b));
  ASSERT_TRUE(server->load(b.header.id, loaded));
  test::ExpectSameSpecimen(loaded.header, b.header);
  ListFilter batch;
  batch.batch = "B12";
  batch.descending = false;
  std::vector<TestHeader> listed;
  ASSERT_TRUE(server->list(batch, listed));
  ASSERT_EQ(listed.size(), 2u);
  test::ExpectSameSpecimen(listed[0], a.header);
  test::ExpectSameSpecimen(listed[1], b.header);
  ListFilter text;
  text.text = "MKELLER";
  ASSERT_TRUE(server->list(text, listed));
  EXPECT_EQ(listed.size(), 2u);
}

TEST_F(PgArchiveTest, ReadsTheResultsOfTheTestsItsListingSelects) {
  auto server = Server();
  ASSERT_TRUE(server);
  test::ExpectResultsAsListed(*server);
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (had_)
      ::setenv(name_, old_.c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST_F(PgArchiveTest, WrongPasswordOrUnreachableHostSaysWhyAndLosesNothing) {
  const char* port = std::getenv("PGPORT");
  const std::string at = std::string("127.0.0.1:") + (port && *port ? port : "5432");
  struct Case {
    const char* what;
    std::string url;
    const char* password;  // in PGPASSWORD, where libpq also reads one
    const char* expected;
  };
  const Case cases[] = {
      {"wrong password", "postgresql://" + at + "/" + database_, "Wr0ngSecret",
       "password authentication failed"},
      {"a password in the URL", "postgresql://postgres:Wr0ngSecret@" + at + "/" + database_,
       nullptr, "holds a password"},
      {"unreachable host", "postgresql://postgres@127.0.0.1:1/" + database_, nullptr,
       "Connection refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<ScopedEnv> password;
    if (c.password) password = std::make_unique<ScopedEnv>("PGPASSWORD", c.password);
    Bench bench;
    const ArchivedTest t = bench.keep(100);
    LabSync sync(*bench.local, c.url, 1h);
    ASSERT_TRUE(sync.queue(t.header.id));
    const SyncPass pass = sync.syncNow();
    EXPECT_FALSE(pass.reachable);
    EXPECT_NE(pass.error.find(c.expected), std::string::npos) << pass.error;
    EXPECT_EQ(pass.error.find("Wr0ngSecret"), std::string::npos) << pass.error;
    EXPECT_EQ(sync.status().find("Wr0ngSecret"), std::string::npos) << sync.status();
    EXPECT_EQ(sync.shownUrl().find("Wr0ngSecret"), std::string::npos) << sync.shownUrl();
    EXPECT_EQ(pass.waiting, 1);
    ArchivedTest kept;
    ASSERT_TRUE(bench.local->load(t.header.id, kept));
    EXPECT_EQ(kept.rows.size(), 100u);
  }
}

// Listing, fetching and Test Connection only read: they never create or migrate the schema,
// which is the sync's to do.
TEST_F(PgArchiveTest, AReadingClientNeverChangesTheSchema) {
  OpenedPgArchive read = OpenPgArchive(url_);
  EXPECT_FALSE(read.archive);
  EXPECT_NE(read.error.find("holds no tests yet"), std::string::npos) << read.error;
  EXPECT_EQ(Count("SELECT count(*) FROM pg_class WHERE relname LIKE $1", "strandline%"), 0);

  ASSERT_TRUE(Server());
  {
    pg::Connection c;
    ASSERT_TRUE(c.open(url_, 10));
    ASSERT_TRUE(
        c.run("DROP TABLE strandline_audit; DROP FUNCTION strandline_audit_refuse; "
              "DROP TABLE strandline_seals; DROP TABLE strandline_bench_keys"));
    ASSERT_TRUE(c.run(test::kUndoServerSpecimenStep));
    ASSERT_TRUE(c.run("ALTER TABLE strandline_tests DROP COLUMN calibration_date"));
    ASSERT_TRUE(c.run("UPDATE strandline_schema SET version = 2"));
  }
  read = OpenPgArchive(url_);
  EXPECT_FALSE(read.archive);
  EXPECT_NE(read.error.find("older schema (2"), std::string::npos) << read.error;
  EXPECT_EQ(Count("SELECT max(version) FROM strandline_schema WHERE $1 <> ''", "x"), 2);
  ASSERT_TRUE(Server());  // the sync brings it up to date
  EXPECT_TRUE(OpenPgArchive(url_).archive);
}

// A waiting session of ours on the test database ("" when none waits on a lock yet).
bool SyncWaitsOnALock(const std::string& url) {
  pg::Connection c;
  if (!c.open(url, 10)) return false;
  pg::Result r = c.exec(
      "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'strandline-rudu' "
      "AND wait_event_type = 'Lock' AND datname = current_database()");
  return r.ok() && r.integer(0, 0) > 0;
}

// A session idle in a transaction that holds the tests table: the sync waits on its lock only
// as long as the lock timeout, and stopping it does not wait at all; the test stays queued and
// goes once the lock is gone.
TEST_F(PgArchiveTest, ASessionIdleInATransactionNeitherHangsTheSyncNorItsStop) {
  ASSERT_TRUE(Server());
  Bench bench;
  const ArchivedTest t = bench.keep(500);
  pg::Connection holder;
  ASSERT_TRUE(holder.open(url_, 10));
  ASSERT_TRUE(holder.run("BEGIN"));
  ASSERT_TRUE(holder.run("LOCK TABLE strandline_tests, strandline_rows IN ACCESS EXCLUSIVE MODE"));

  // Long deadlines: only the stop can end the wait quickly.
  auto sync = std::make_unique<LabSync>(*bench.local, url_, 1h, pg::Deadlines{5, 120});
  ASSERT_TRUE(sync->queue(t.header.id));
  sync->start();
  ASSERT_TRUE(WaitFor([&] { return SyncWaitsOnALock(url_); }));
  const auto before = std::chrono::steady_clock::now();
  sync.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);  // generous: it is a tenth of one
  std::vector<std::string> queued;
  ASSERT_TRUE(bench.local->outbox()->waiting(queued));
  EXPECT_EQ(queued, std::vector<std::string>{t.header.id});

  // With short deadlines a pass ends on the lock timeout, the test still queued.
  LabSync shortSync(*bench.local, url_, 1h, pg::Deadlines{2, 2});
  SyncPass pass = shortSync.syncNow();
  EXPECT_TRUE(pass.sent.empty());
  EXPECT_EQ(pass.waiting, 1);
  ASSERT_FALSE(pass.refused.empty());
  EXPECT_NE(pass.refused.front().find("lock timeout"), std::string::npos) << pass.refused.front();

  ASSERT_TRUE(holder.run("ROLLBACK"));
  pass = shortSync.syncNow();
  ASSERT_EQ(pass.sent.size(), 1u) << pass.error;
  ExpectWhole(t);
}

// The server refuses a test for good (text that is not UTF-8; a constraint of the lab's): it is
// set aside with the reason and the tests queued after it go; queuing it again retries it.
TEST_F(PgArchiveTest, ATestRefusedForGoodIsSetAsideAndTheQueueGoesOn) {
  ASSERT_TRUE(Server());
  {
    pg::Connection c;
    ASSERT_TRUE(c.open(url_, 10));
    ASSERT_TRUE(
        c.run("ALTER TABLE strandline_tests ADD CONSTRAINT lab_rule "
              "CHECK (unit_label <> 'Refused')"));
  }
  Bench bench;
  const ArchivedTest latin1 = bench.keep(10), ruled = bench.keep(10), good = bench.keep(20);
  {
    // Bytes written as another program might have: straight into the file, not through store.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((bench.dir.path() / kArchiveFileName).c_str(), &db), SQLITE_OK);
    const std::string sql =
        "UPDATE tests SET unit_name = CAST(x'4772e4df65' AS TEXT) WHERE id = '" + latin1.header.id +
        "'; UPDATE tests SET unit_label = 'Refused' "
        "WHERE id = '" +
        ruled.header.id + "';";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  LabSync sync(*bench.local, url_, 1h);
  for (const ArchivedTest* t : {&latin1, &ruled, &good}) ASSERT_TRUE(sync.queue(t->header.id));
  SyncPass pass = sync.syncNow();
  ASSERT_TRUE(pass.reachable) << pass.error;
  ASSERT_EQ(pass.sent.size(), 1u);
  EXPECT_EQ(pass.sent[0].id, good.header.id);
  ASSERT_EQ(pass.setAside.size(), 2u);
  EXPECT_NE(pass.setAside[0].find("invalid byte sequence for encoding \"UTF8\""), std::string::npos)
      << pass.setAside[0];
  EXPECT_NE(pass.setAside[1].find("lab_rule"), std::string::npos) << pass.setAside[1];
  EXPECT_EQ(pass.waiting, 0);
  ASSERT_EQ(pass.asideTests.size(), 2u);
  EXPECT_EQ(pass.asideTests[0].first, latin1.header.id);
  EXPECT_NE(sync.status().find("2 tests refused for good"), std::string::npos) << sync.status();
  EXPECT_NE(sync.asideLine().find("2 tests refused for good"), std::string::npos);
  ExpectWhole(good);
  EXPECT_EQ(TestsWithId(latin1.header.id), 0);

  // Set aside, they are not tried again; queued again, they are.
  pass = sync.syncNow();
  EXPECT_TRUE(pass.setAside.empty());
  EXPECT_EQ(pass.asideTests.size(), 2u);
  {
    pg::Connection c;
    ASSERT_TRUE(c.open(url_, 10));
    ASSERT_TRUE(c.run("ALTER TABLE strandline_tests DROP CONSTRAINT lab_rule"));
  }
  ASSERT_TRUE(sync.queue(ruled.header.id));
  pass = sync.syncNow();
  ASSERT_EQ(pass.sent.size(), 1u);
  EXPECT_EQ(pass.asideTests.size(), 1u);
  EXPECT_EQ(TestsWithId(ruled.header.id), 1);
}

// A local archive that cannot read a test for a while (busy, a failing disk): the test is not
// dropped from the queue; a test deleted since it was queued is.
class FlakyArchive final : public Archive {
 public:
  FlakyArchive(Archive& real, std::string failing) : real_(real), failing_(std::move(failing)) {}
  std::string location() const override { return real_.location(); }
  Result begin(const TestHeader& h) override { return real_.begin(h); }
  Result append(const std::string& id, const Batch& b) override { return real_.append(id, b); }
  Result finish(const TestHeader& h) override { return real_.finish(h); }
  Result store(const ArchivedTest& t) override { return real_.store(t); }
  Result list(const ListFilter& f, std::vector<TestHeader>& out) override {
    return real_.list(f, out);
  }
  Result load(const std::string& id, ArchivedTest& out) override {
    return id == failing_ ? Busy() : real_.load(id, out);
  }
  Result remove(const std::string& id) override { return real_.remove(id); }
  Result unfinished(std::vector<TestHeader>& out) override { return real_.unfinished(out); }
  Result setState(const std::string& id, TestState s) override { return real_.setState(id, s); }
  Result resolve(const std::string& prefix, std::string& id) override {
    return prefix == failing_ ? Busy() : real_.resolve(prefix, id);
  }
  Outbox* outbox() override { return real_.outbox(); }

 private:
  static Result Busy() { return Result::Fail("Could not read the test: database is locked."); }
  Archive& real_;
  std::string failing_;
};

TEST_F(PgArchiveTest, ATestIsDroppedFromTheQueueOnlyWhenItIsGone) {
  ASSERT_TRUE(Server());
  Bench bench;
  const ArchivedTest busy = bench.keep(10), deleted = bench.keep(10);
  FlakyArchive flaky(*bench.local, busy.header.id);
  LabSync sync(flaky, url_, 1h);
  ASSERT_TRUE(sync.queue(busy.header.id));
  ASSERT_TRUE(sync.queue(deleted.header.id));
  {
    // Deleted by an older program that left it queued.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((bench.dir.path() / kArchiveFileName).c_str(), &db), SQLITE_OK);
    const std::string sql = "DELETE FROM tests WHERE id = '" + deleted.header.id + "'";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  const SyncPass pass = sync.syncNow();
  ASSERT_TRUE(pass.reachable) << pass.error;
  ASSERT_EQ(pass.refused.size(), 1u);
  EXPECT_NE(pass.refused[0].find("database is locked"), std::string::npos) << pass.refused[0];
  std::vector<std::string> queued;
  ASSERT_TRUE(bench.local->outbox()->waiting(queued));
  EXPECT_EQ(queued, std::vector<std::string>{busy.header.id});
}

}  // namespace
}  // namespace rudu::archive

namespace rudu::archive {
namespace {

// Two benches' trails and signed tests in one lab archive: each chain arrives once and in order
// (also what a bench recorded while the lab could not be reached), each test with its seal and
// its bench's key registered; a row value changed on the server breaks that test's seal, an
// entry changed there (its guard dropped) the bench's chain at that entry.
TEST_F(PgArchiveTest, TwoBenchesTrailsAndSealsVerifyInTheLabAndChangesThereAreNamed) {
  Bench one, two;
  TempDir home1, home2;
  auto key1 = std::make_shared<BenchKey>(), key2 = std::make_shared<BenchKey>();
  std::string error;
  ASSERT_TRUE(LoadBenchKey(home1.path().string(), *key1, error) &&
              LoadBenchKey(home2.path().string(), *key2, error))
      << error;
  one.local->signWith(key1);
  two.local->signWith(key2);
  auto record = [](Bench& b, const char* bench, const char* action) {
    AuditEntry e;
    e.bench = bench;
    e.operatorName = "operator";
    e.action = action;
    e.object = "unit 100200";
    ASSERT_TRUE(b.local->auditTrail()->record(e));
  };
  record(one, "bench1", "tare");
  record(two, "bench2", "tare");
  const ArchivedTest t1 = one.keep(100, "bench1"), t2 = two.keep(100, "bench2", "03-05-2026");
  ASSERT_TRUE(one.local->outbox()->enqueue(t1.header.id));
  ASSERT_TRUE(two.local->outbox()->enqueue(t2.header.id));

  {  // bench1 cannot reach the lab for a while and goes on recording
    LabSync offline(*one.local, "postgresql://nobody@127.0.0.1:1/none", 1h);
    EXPECT_FALSE(offline.syncNow().reachable);
  }
  record(one, "bench1", "calibration sent");
  record(one, "bench1", "unit setup activated");
  LabSync sync1(*one.local, url_, 1h), sync2(*two.local, url_, 1h);
  SyncPass pass = sync1.syncNow();
  ASSERT_TRUE(pass.reachable) << pass.error;
  EXPECT_EQ(pass.auditSent, 3) << pass.auditError;
  EXPECT_EQ(sync2.syncNow().auditSent, 1);
  EXPECT_EQ(sync1.syncNow().auditSent, 0);  // once each

  auto server = Server();
  ASSERT_TRUE(server);
  for (const char* bench : {"bench1", "bench2"}) {
    SCOPED_TRACE(bench);
    AuditFilter filter;
    filter.bench = bench;
    std::vector<AuditEntry> chain;
    ASSERT_TRUE(server->entries(filter, chain));
    EXPECT_EQ(chain.size(), std::string(bench) == "bench1" ? 3u : 1u);
    EXPECT_EQ(AuditChainFault(chain), "");
  }
  std::string registered;
  ASSERT_TRUE(server->benchKey("bench1", registered));
  EXPECT_EQ(registered, key1->publicHex());
  for (const ArchivedTest* t : {&t1, &t2}) {
    SealCheck check;
    ASSERT_TRUE(server->benchKey(t->header.host, registered));
    ASSERT_TRUE(VerifyArchivedTest(*server, t->header.id, registered, check));
    EXPECT_EQ(check.state, SealState::Verified) << check.what;
  }

  pg::Connection c;
  ASSERT_TRUE(c.open(url_, 10)) << c.error();
  ASSERT_TRUE(
      c.run("UPDATE strandline_rows SET value = 99 WHERE idx = 5 AND test = "
            "(SELECT num FROM strandline_tests WHERE id = $1)",
            pg::Params().add(t1.header.id)))
      << c.error();
  SealCheck check;
  ASSERT_TRUE(VerifyArchivedTest(*server, t1.header.id, key1->publicHex(), check));
  EXPECT_EQ(check.state, SealState::Altered);
  EXPECT_EQ(check.what, "its rows changed after it was signed");

  EXPECT_FALSE(c.run("UPDATE strandline_audit SET reason = 'x' WHERE bench = 'bench1'"));
  EXPECT_NE(c.error().find("the audit trail cannot be changed"), std::string::npos) << c.error();
  ASSERT_TRUE(c.run("DROP TRIGGER strandline_audit_no_change ON strandline_audit"));
  ASSERT_TRUE(c.run("UPDATE strandline_audit SET reason = 'x' WHERE bench = 'bench1' AND seq = 2"));
  AuditFilter filter;
  filter.bench = "bench1";
  std::vector<AuditEntry> chain;
  ASSERT_TRUE(server->entries(filter, chain));
  EXPECT_NE(AuditChainFault(chain).find("the chain of bench bench1 breaks at entry 2"),
            std::string::npos)
      << AuditChainFault(chain);
}

}  // namespace
}  // namespace rudu::archive
