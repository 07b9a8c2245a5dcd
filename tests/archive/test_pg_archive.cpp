// The lab archive on a real PostgreSQL server: a test reaches it with every row, a retry never
// makes a duplicate, a stopped server holds the queue until it is back, two benches send at
// once, a newer schema, a wrong password and an unreachable host are refused with a clear
// message and lose nothing. Each test gets a database of its own on the server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "archive/LabSync.h"
#include "archive/PgArchive.h"
#include "archive/SqliteArchive.h"
#include "tests/archive/ArchiveTestSupport.h"
#include "tests/archive/PgTestSupport.h"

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
  ArchivedTest keep(int n, const std::string& host = "bench1") {
    ArchivedTest t = SampleTest(n);
    t.header.host = host;
    EXPECT_TRUE(local->store(t));
    return t;
  }
};

class PgArchiveTest : public test::ServerDatabaseTest {
 protected:
  std::unique_ptr<PgArchive> Server() {
    OpenedPgArchive opened = OpenPgArchive(url_);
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
    tests.push_back(two.keep(20000 + i, "bench-two"));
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

TEST_F(PgArchiveTest, WrongPasswordOrUnreachableHostSaysWhyAndLosesNothing) {
  const char* port = std::getenv("PGPORT");
  const std::string at = std::string("127.0.0.1:") + (port && *port ? port : "5432");
  struct Case {
    const char* what;
    std::string url;
    const char* expected;
  };
  const Case cases[] = {
      {"wrong password", "postgresql://postgres:Wr0ngSecret@" + at + "/" + database_,
       "password authentication failed"},
      {"unreachable host", "postgresql://postgres@127.0.0.1:1/" + database_, "Connection refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench bench;
    const ArchivedTest t = bench.keep(100);
    LabSync sync(*bench.local, c.url, 1h);
    ASSERT_TRUE(sync.queue(t.header.id));
    const SyncPass pass = sync.syncNow();
    EXPECT_FALSE(pass.reachable);
    EXPECT_NE(pass.error.find("cannot be reached"), std::string::npos) << pass.error;
    EXPECT_NE(pass.error.find(c.expected), std::string::npos) << pass.error;
    EXPECT_EQ(pass.error.find("Wr0ngSecret"), std::string::npos) << pass.error;
    EXPECT_EQ(sync.status().find("Wr0ngSecret"), std::string::npos) << sync.status();
    EXPECT_EQ(pass.waiting, 1);
    ArchivedTest kept;
    ASSERT_TRUE(bench.local->load(t.header.id, kept));
    EXPECT_EQ(kept.rows.size(), 100u);
  }
}

}  // namespace
}  // namespace rudu::archive
