// The SQLite archive: storing, listing, loading and deleting tests; the journal of a test being
// recorded; databases that are refused and left untouched.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "archive/Journal.h"
#include "archive/SqliteArchive.h"
#include "tests/archive/ArchiveTestSupport.h"

namespace rudu::archive {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::SampleTest;
using test::TempDir;
using test::WriteBytes;
using namespace std::chrono_literals;

// A refused open is reported with its error text and then comes back as a null pointer, so callers
// follow this with ASSERT_TRUE(archive) before using it. EXPECT is needed here, as ASSERT cannot
// be used in a function that returns a value.
std::unique_ptr<Archive> Open(const fs::path& path) {
  OpenedArchive opened = OpenSqliteArchive(path.string());
  EXPECT_TRUE(opened.archive) << opened.error;
  return std::move(opened.archive);
}

// Times and values are compared exactly, with no tolerance: the archive must give back the very
// doubles it was given. The sizes are asserted before the loop so that b.rows[i] stays in range.
// Of the events, just the number is compared. A failed ASSERT leaves this helper but not the test
// that called it.
void ExpectSameTest(const ArchivedTest& a, const ArchivedTest& b) {
  EXPECT_EQ(a.header.id, b.header.id);
  EXPECT_EQ(a.header.exportHead, b.header.exportHead);
  EXPECT_EQ(a.header.exportTail, b.header.exportTail);
  EXPECT_EQ(a.header.rows, b.header.rows);
  EXPECT_EQ(a.header.peak, b.header.peak);
  EXPECT_EQ(a.header.step, b.header.step);
  EXPECT_EQ(a.header.sensorSerial, b.header.sensorSerial);
  ASSERT_EQ(a.rows.size(), b.rows.size());
  for (std::size_t i = 0; i < a.rows.size(); i++) {
    ASSERT_EQ(a.rows[i].time, b.rows[i].time) << i;
    ASSERT_EQ(a.rows[i].value, b.rows[i].value) << i;
  }
  ASSERT_EQ(a.events.size(), b.events.size());
}

TEST(SqliteArchive, StoresListsLoadsAndDeletes) {
  TempDir dir;
  const fs::path path = dir.path() / kArchiveFileName;
  // The dates are month first. Newest first therefore means tests[1] (March 4), tests[2] (February
  // 1), tests[0] (January 5); read day first, tests[0] would be May 1 and lead the list. The row
  // counts take in a test of many rows and one of none.
  std::vector<ArchivedTest> tests = {SampleTest(10, "01-05-2026"), SampleTest(20000, "03-04-2026"),
                                     SampleTest(0, "02-01-2026")};
  tests[2].header.unitName = "OTHER";
  {
    auto archive = Open(path);
    ASSERT_TRUE(archive);
    for (const auto& t : tests) ASSERT_TRUE(archive->store(t)) << t.header.id;
    EXPECT_FALSE(archive->store(tests[0]));  // the same id twice
  }
  auto archive = Open(path);  // everything survives closing
  ASSERT_TRUE(archive);

  std::vector<TestHeader> listed;
  ASSERT_TRUE(archive->list({}, listed));
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].id, tests[1].header.id);  // newest first
  EXPECT_EQ(listed[2].id, tests[0].header.id);

  // The first day of the range counts: the test of February 1 is listed along with the one of
  // March 4.
  ASSERT_TRUE(archive->list({"2026-02-01", "", "", -1}, listed));
  EXPECT_EQ(listed.size(), 2u);
  // The end of the range does not count: with the same date as "until", the test of February 1 is
  // left out and January 5 alone remains. Two ranges that meet at a date therefore share no test.
  ASSERT_TRUE(archive->list({"", "2026-02-01", "", -1}, listed));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, tests[0].header.id);
  ASSERT_TRUE(archive->list({"", "", "other", -1}, listed));  // text, any case
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, tests[2].header.id);
  // Quotes and semicolons in the search text are characters to look for, not SQL. No test holds
  // them, so the list is empty, and the listings below still find all three tests.
  ASSERT_TRUE(archive->list({"", "", "'; DROP TABLE tests; --", -1}, listed));
  EXPECT_TRUE(listed.empty());

  // sorted by a column of the table, either way
  ListFilter byRows;
  byRows.sortBy = SortBy::Rows;
  byRows.descending = false;
  ASSERT_TRUE(archive->list(byRows, listed));
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].rows, 0);
  EXPECT_EQ(listed[1].rows, 10);
  EXPECT_EQ(listed[2].rows, 20000);
  ListFilter byUnit;
  byUnit.sortBy = SortBy::Unit;
  // The direction is left at its default here, unlike in byRows, which turned it round.
  ASSERT_TRUE(archive->list(byUnit, listed));
  EXPECT_EQ(listed[2].unitName, "OTHER");  // descending: RUDU1, RUDU1, OTHER

  for (const auto& t : tests) {
    ArchivedTest loaded;
    ASSERT_TRUE(archive->load(t.header.id, loaded));
    ExpectSameTest(loaded, t);
  }

  ASSERT_TRUE(archive->remove(tests[1].header.id));
  ArchivedTest gone;
  const Result missing = archive->load(tests[1].header.id, gone);
  EXPECT_FALSE(missing);
  EXPECT_NE(missing.error.find("No test in the archive"), std::string::npos);
  // Removing an id that is no longer there is an error, just as loading it is, not a silent
  // success.
  EXPECT_FALSE(archive->remove(tests[1].header.id));
  ASSERT_TRUE(archive->list({}, listed));
  EXPECT_EQ(listed.size(), 2u);
}

TEST(SqliteArchive, ResolvesAUniqueIdPrefix) {
  TempDir dir;
  auto archive = Open(dir.path() / kArchiveFileName);
  ASSERT_TRUE(archive);
  ArchivedTest a = SampleTest(1), b = SampleTest(1);
  // The first eight characters are replaced and the rest of the generated id kept, so its length
  // stays the same. The two ids share "abcd" and part at the fifth character: "abcd1" names one
  // test, "abcd" names both.
  a.header.id = "abcd1111" + a.header.id.substr(8);
  b.header.id = "abcd2222" + b.header.id.substr(8);
  ASSERT_TRUE(archive->store(a));
  ASSERT_TRUE(archive->store(b));
  std::string id;
  ASSERT_TRUE(archive->resolve("abcd1", id));
  EXPECT_EQ(id, a.header.id);
  // A whole id is a prefix too and resolves to itself.
  ASSERT_TRUE(archive->resolve(b.header.id, id));
  EXPECT_EQ(id, b.header.id);
  struct Case {
    const char* prefix;
    const char* why;
  };
  // "abc" would fit both tests but is refused for its three characters before that matters.
  // "abcd%" checks that a LIKE wildcard is taken literally: as a wildcard it would fit both ids
  // and be answered with "More than one" instead of "No test".
  for (const Case& c : {Case{"abcd", "More than one"}, Case{"abc", "at least 4"},
                        Case{"ffff0", "No test"}, Case{"abcd%", "No test"}}) {
    const Result r = archive->resolve(c.prefix, id);
    EXPECT_FALSE(r) << c.prefix;
    EXPECT_NE(r.error.find(c.why), std::string::npos) << r.error;
  }
}

// The rows a test records, handed to the journal as the application does: under a lock.
struct Recorder {
  // Guards rows and events: add() runs on the test's thread while the journal calls the pulled
  // function from its writer thread.
  std::mutex lock;
  std::vector<Row> rows;
  std::vector<Event> events;

  // Appends n rows and one event at the time of the last of them. While no row exists yet, n must
  // be at least 1, because the event takes its time from rows.back(). One event for each call lets
  // the tests count the calls in what the archive kept.
  void add(int n) {
    std::lock_guard hold(lock);
    for (int i = 0; i < n; i++) {
      // at the sample test's 60 a second, each time the one before plus the step
      const double t = rows.empty() ? 0.0 : rows.back().time + static_cast<double>(1.0f / 60.0f);
      rows.push_back({t, 2.0 * t});
    }
    events.push_back({rows.back().time, 1, 0});
  }
  // The returned function holds a pointer to this recorder, so the recorder has to outlive the
  // journal it is given to. The tests ensure that by declaring the recorder before the journal.
  Journal::Pull pull() {
    return [this](Batch& batch) {
      std::lock_guard hold(lock);
      // Copies what the journal has not yet taken: with 150 rows recorded and firstRow at 100,
      // rows 100 to 149. The rows stay in the recorder, so a batch that failed can be filled again
      // from the same firstRow. firstRow must not be beyond rows.size().
      batch.rows.assign(rows.begin() + batch.firstRow, rows.end());
      // Events are appended, not assigned, and then cleared from the recorder, so this is the one
      // time they are handed over. Events still in the batch from a failed write stay in it;
      // assigning would lose them.
      batch.events.insert(batch.events.end(), events.begin(), events.end());
      events.clear();
      // The values rise with time, so the last row's value is also the highest so far.
      batch.peak = rows.empty() ? 0 : rows.back().value;
      return true;
    };
  }
};

TEST(Journal, KeepsEveryRowInOrderAndEndsTheTest) {
  TempDir dir;
  auto archive = Open(dir.path() / kArchiveFileName);
  ASSERT_TRUE(archive);
  Recorder recorder;
  ArchivedTest expected = SampleTest(0);
  {
    Journal journal(*archive, 20ms);
    ASSERT_TRUE(journal.begin(expected.header, recorder.pull()));
    EXPECT_TRUE(journal.recording());
    for (int i = 0; i < 5; i++) {
      recorder.add(50);
      const long long before = journal.batches();
      // the writer thread takes each addition on its own
      for (int wait = 0; wait < 5000 && journal.batches() == before; wait++)
        std::this_thread::sleep_for(1ms);
    }
    // Each of the five additions was waited for, so at least five batches were written. If a wait
    // above ran out after its 5000 turns, the shortfall shows here.
    EXPECT_GE(journal.batches(), 5);
    recorder.add(7);  // the last rows are taken by end() itself
    // The final peak is deliberately unlike the one the recorder reports (the last of 257 rows has
    // a value near 8.5), so that reading 123 back proves the header given to end() is the one that
    // stays.
    TestHeader final = expected.header;
    final.state = TestState::Stopped;
    final.peak = 123;
    ASSERT_TRUE(journal.end(final));
    EXPECT_FALSE(journal.recording());
  }
  ArchivedTest loaded;
  ASSERT_TRUE(archive->load(expected.header.id, loaded));
  EXPECT_EQ(loaded.header.state, TestState::Stopped);
  EXPECT_EQ(loaded.header.peak, 123);
  // 5 * 50 rows taken by the writer thread and 7 taken by end() make 257. The times are then
  // compared one by one, so a row written twice, left out or put in the wrong place would show.
  ASSERT_EQ(loaded.rows.size(), recorder.rows.size());
  for (std::size_t i = 0; i < loaded.rows.size(); i++)
    ASSERT_EQ(loaded.rows[i].time, recorder.rows[i].time);
  // One event for each call of add(): five in the loop and one before end().
  EXPECT_EQ(loaded.events.size(), 6u);
  std::vector<TestHeader> open;
  ASSERT_TRUE(archive->unfinished(open));
  EXPECT_TRUE(open.empty());
}

TEST(Journal, ATestNeverEndedIsUnfinishedAtTheNextOpen) {
  TempDir dir;
  const fs::path path = dir.path() / kArchiveFileName;
  Recorder recorder;
  const ArchivedTest expected = SampleTest(0);
  {
    auto archive = Open(path);
    ASSERT_TRUE(archive);
    // The interval is long beside the few steps that follow, so that flush() decides what gets
    // written, not the timer. The journal is declared after the archive it writes to and is
    // therefore destroyed first.
    Journal journal(*archive, 1000ms);
    ASSERT_TRUE(journal.begin(expected.header, recorder.pull()));
    recorder.add(300);
    // Writes the 300 rows on this thread's request and reports whether that worked, so the row
    // count below does not depend on when the writer thread wakes.
    ASSERT_TRUE(journal.flush());
    recorder.add(10);  // never journaled: the program "dies" here
  }
  auto archive = Open(path);
  ASSERT_TRUE(archive);
  std::vector<TestHeader> open;
  ASSERT_TRUE(archive->unfinished(open));
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].id, expected.header.id);
  // The 300 flushed rows are there and the ten later ones are not: destroying a journal without
  // end() neither writes the remaining rows nor finishes the test.
  EXPECT_EQ(open[0].rows, 300);
  // The header kept up with the batches: the peak is that of row 299, the last one flushed,
  // although end() was not called to set it.
  EXPECT_EQ(open[0].peak, recorder.rows[299].value);
  // Giving the test another state than Recording takes it off the unfinished list, so it is not
  // offered for recovery again.
  ASSERT_TRUE(archive->setState(open[0].id, TestState::Recovered));
  ASSERT_TRUE(archive->unfinished(open));
  EXPECT_TRUE(open.empty());
}

// The archive on a disk that fills up: appends fail while `full` is set.
class FillingArchive final : public Archive {
 public:
  // Forwards to an archive it does not own, which has to outlive it. Only append and finish look
  // at `full`; begin, store and the reading calls go through even then.
  explicit FillingArchive(Archive& inner) : inner_(inner) {}
  // Atomic because the test sets it while the journal's writer thread may be reading it in append.
  std::atomic<bool> full{false};
  std::string location() const override { return inner_.location(); }
  Result begin(const TestHeader& h) override { return inner_.begin(h); }
  Result append(const std::string& id, const Batch& b) override {
    // Fails before the inner archive is called, so nothing of the batch reaches the real database.
    if (full) return Result::Fail("database or disk is full");
    return inner_.append(id, b);
  }
  Result finish(const TestHeader& h) override {
    if (full) return Result::Fail("database or disk is full");
    return inner_.finish(h);
  }
  Result store(const ArchivedTest& t) override { return inner_.store(t); }
  Result list(const ListFilter& f, std::vector<TestHeader>& out) override {
    return inner_.list(f, out);
  }
  Result load(const std::string& id, ArchivedTest& out) override { return inner_.load(id, out); }
  Result remove(const std::string& id) override { return inner_.remove(id); }
  Result unfinished(std::vector<TestHeader>& out) override { return inner_.unfinished(out); }
  Result setState(const std::string& id, TestState s) override { return inner_.setState(id, s); }
  Result resolve(const std::string& p, std::string& id) override { return inner_.resolve(p, id); }

 private:
  Archive& inner_;
};

TEST(Journal, AFullDiskKeepsTheRowsAndWritesThemAllOnceItCan) {
  TempDir dir;
  auto real = Open(dir.path() / kArchiveFileName);
  ASSERT_TRUE(real);
  FillingArchive archive(*real);
  Recorder recorder;
  const ArchivedTest expected = SampleTest(0);
  Journal journal(archive, 1000ms);
  ASSERT_TRUE(journal.begin(expected.header, recorder.pull()));
  recorder.add(100);
  ASSERT_TRUE(journal.flush());

  archive.full = true;
  recorder.add(100);
  // From here the journal is 100 rows behind and, after the next addition, 200. Both flushes must
  // fail without dropping what they could not write.
  EXPECT_FALSE(journal.flush());
  recorder.add(100);
  EXPECT_FALSE(journal.flush());
  EXPECT_TRUE(journal.failing());
  EXPECT_NE(journal.lastError().find("full"), std::string::npos);
  TestHeader final = expected.header;
  final.state = TestState::Stopped;
  // The header already says Stopped, but the rows still owed cannot be written, so the journal
  // stays open and end() can be called again.
  EXPECT_FALSE(journal.end(final));  // still recording: nothing is given up
  EXPECT_TRUE(journal.recording());

  archive.full = false;
  // The second end() with the same header writes the 200 rows held back, finishes the test and
  // clears the failure.
  ASSERT_TRUE(journal.end(final));
  EXPECT_FALSE(journal.failing());
  ArchivedTest loaded;
  ASSERT_TRUE(real->load(expected.header.id, loaded));
  // 100 rows from before the disk was full and 200 from after. The real archive is read here, not
  // the wrapper.
  ASSERT_EQ(loaded.rows.size(), 300u);
  for (std::size_t i = 0; i < loaded.rows.size(); i++)
    ASSERT_EQ(loaded.rows[i].time, recorder.rows[i].time);
  EXPECT_EQ(loaded.events.size(), 3u);  // the events of the failed batches too
}

TEST(SqliteArchive, ABatchThatWouldLeaveAGapIsRefused) {
  TempDir dir;
  auto archive = Open(dir.path() / kArchiveFileName);
  ASSERT_TRUE(archive);
  ArchivedTest t = SampleTest(0);
  t.header.state = TestState::Recording;
  ASSERT_TRUE(archive->begin(t.header));
  Batch batch;
  // The archive holds no rows of this test, so a batch starting at row 5 would leave rows 0 to 4
  // missing. The same rows are accepted below with firstRow at 0, which shows that the start alone
  // was the reason for the refusal.
  batch.firstRow = 5;
  for (int i = 0; i < 3; i++) batch.rows.push_back({i * t.header.step, 1.0});
  EXPECT_FALSE(archive->append(t.header.id, batch));
  batch.firstRow = 0;
  EXPECT_TRUE(archive->append(t.header.id, batch));
  ArchivedTest loaded;
  ASSERT_TRUE(archive->load(t.header.id, loaded));
  // Three rows, not six: the refused batch left nothing behind.
  EXPECT_EQ(loaded.rows.size(), 3u);
}

// Runs SQL on a database file with SQLite directly (not through the archive).
void Raw(const fs::path& path, const char* sql) {
  // SQLite makes the database if the path does not exist, which the cases that start from nothing
  // rely on.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  // error is null when the SQL succeeded, and sqlite3_free does nothing with a null pointer.
  sqlite3_free(error);
  sqlite3_close(db);
}

TEST(SqliteArchive, RefusesDatabasesItMustNotTouchAndLeavesThemAsTheyAre) {
  TempDir dir;
  const fs::path good = dir.path() / "good.sqlite";
  {
    auto archive = Open(good);
    ASSERT_TRUE(archive);
    ASSERT_TRUE(archive->store(SampleTest(50000)));
  }
  // Read after the block above has closed the archive. In WAL mode recent writes may still lie in
  // the -wal file, and closing the last connection brings them into the main file.
  const std::string goodBytes = ReadBytes(good);
  // The garbling below starts at byte 4096, and cutting the file in half has to lose real content,
  // so the file must be well beyond its first pages.
  ASSERT_GT(goodBytes.size(), 16384u);

  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* why;
  };
  const Case cases[] = {
      {"text file",
       [](const fs::path& p) {
         // 20 times 29 bytes make 580, more than the 100-byte header of a SQLite file, so this is
         // refused for what it holds and not for its length. The 15 bytes of the next case are
         // refused as too short.
         std::string text;
         for (int i = 0; i < 20; i++) text += "File\tC:\\x.txt\nnot a database\n";
         WriteBytes(p, text);
       },
       "is not a database"},
      {"too short", [](const fs::path& p) { WriteBytes(p, "SQLite format 3"); }, "too short"},
      {"cut short",
       [&](const fs::path& p) { WriteBytes(p, goodBytes.substr(0, goodBytes.size() / 2)); },
       "is damaged"},
      {"garbled pages",
       [&](const fs::path& p) {
         // The first 4096 bytes stay as they were, so the header still looks like that of an
         // archive and the damage has to be found further in, where every seventh byte is
         // overwritten.
         std::string bytes = goodBytes;
         for (std::size_t i = 4096; i < bytes.size(); i += 7) bytes[i] = '\x5a';
         WriteBytes(p, bytes);
       },
       "is damaged"},
      {"another program's database",
       [](const fs::path& p) {
         // No application_id is set, and the table is none of the archive's.
         Raw(p, "CREATE TABLE accounts(name TEXT); INSERT INTO accounts VALUES('x');");
       },
       "another program"},
      {"newer schema",
       [&](const fs::path& p) {
         // A sound archive in all but its version number, so the number alone must lead to the
         // refusal.
         WriteBytes(p, goodBytes);
         Raw(p, "PRAGMA user_version = 99");
       },
       "newer version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.path() / (std::string(c.name) + ".sqlite");
    c.make(path);
    const std::string before = ReadBytes(path);
    // The bytes and the time are taken after the case is made and before the open. The time also
    // catches a write that puts the same bytes back.
    const auto time = fs::last_write_time(path);
    OpenedArchive opened = OpenSqliteArchive(path.string());
    EXPECT_FALSE(opened.archive);
    EXPECT_NE(opened.error.find(c.why), std::string::npos) << opened.error;
    EXPECT_NE(opened.error.find(path.string()), std::string::npos) << opened.error;
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(fs::last_write_time(path), time);
  }
}

TEST(SqliteArchive, MigratesAnEmptyArchiveOfSchemaZero) {
  TempDir dir;
  const fs::path path = dir.path() / kArchiveFileName;
  // Makes a database that carries the archive's application id and nothing else. Its user_version
  // stays at 0, the SQLite default, which makes it schema zero.
  Raw(path, ("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
  auto archive = Open(path);
  ASSERT_TRUE(archive);
  EXPECT_TRUE(archive->store(SampleTest(3)));
  // Closes the archive so that the header bytes read next are those in the main file and not still
  // in the log.
  archive.reset();
  std::string bytes = ReadBytes(path);
  ASSERT_GE(bytes.size(), 100u);
  // user_version takes bytes 60 to 63 of the file, so the last byte holds the whole number as long
  // as the schema version is below 256.
  EXPECT_EQ(static_cast<unsigned char>(bytes[63]), kSchemaVersion);  // user_version, big-endian
  EXPECT_EQ(bytes[18], 2);                                           // WAL
}

// The specimen, its results, its batch's limits and the verdict are kept, listed and changed by
// finish; a listing filters by batch (the whole name) and finds the specimen's texts.
TEST(SqliteArchive, KeepsTheSpecimenResultsLimitsAndVerdict) {
  TempDir dir;
  auto archive = Open(dir.path() / kArchiveFileName);
  ASSERT_TRUE(archive);
  ArchivedTest a = test::SpecimenTest(5, "B12-004", "B12", "01-05-2026");
  ArchivedTest b = test::SpecimenTest(5, "B12-005", "B12", "01-06-2026");
  b.header.verdict = Verdict::Fail;
  // One limit without the other: an absent lower limit must come back as absent, not as 0.
  b.header.limitOn = LimitOn::Peak;
  b.header.limitLower = std::nullopt;
  b.header.limitUpper = 800;
  ArchivedTest other = test::SpecimenTest(5, "C1", "B1", "01-07-2026");
  ArchivedTest none = SampleTest(5, "01-08-2026");  // no specimen, no results beside the totals
  for (const ArchivedTest* t : {&a, &b, &other, &none}) ASSERT_TRUE(archive->store(*t));

  for (const ArchivedTest* t : {&a, &b, &none}) {
    ArchivedTest loaded;
    ASSERT_TRUE(archive->load(t->header.id, loaded));
    test::ExpectSameSpecimen(loaded.header, t->header);
  }
  ListFilter batch;
  batch.batch = "B12";
  // Ascending, so that a, a day older than b, comes first in the comparisons below.
  batch.descending = false;
  std::vector<TestHeader> listed;
  ASSERT_TRUE(archive->list(batch, listed));
  ASSERT_EQ(listed.size(), 2u);  // not batch B1, whose name B12 starts with
  test::ExpectSameSpecimen(listed[0], a.header);
  test::ExpectSameSpecimen(listed[1], b.header);
  batch.batch = "B1";
  ASSERT_TRUE(archive->list(batch, listed));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, other.header.id);
  ListFilter text;
  // In lower case while the specimen is B12-005: the search reaches the specimen's id and ignores
  // case there too.
  text.text = "b12-005";
  ASSERT_TRUE(archive->list(text, listed));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, b.header.id);
  ListFilter byVerdict;
  byVerdict.sortBy = SortBy::Verdict;
  ASSERT_TRUE(archive->list(byVerdict, listed));
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0].verdict, Verdict::Fail);

  // finish is called on a test that was stored whole. It has to replace the notes and the verdict
  // and also empty peakStress: a value that is now absent must not leave the earlier one in place.
  b.header.notes = "second thoughts";
  b.header.verdict = Verdict::Pass;
  b.header.peakStress = std::nullopt;
  ASSERT_TRUE(archive->finish(b.header));
  ArchivedTest loaded;
  ASSERT_TRUE(archive->load(b.header.id, loaded));
  test::ExpectSameSpecimen(loaded.header, b.header);
}

// An archive of the schema before the specimen opens with its tests showing none.
TEST(SqliteArchive, TestsKeptBeforeTheSpecimenShowNone) {
  TempDir dir;
  const fs::path path = dir.path() / kArchiveFileName;
  const ArchivedTest old = SampleTest(5);
  {
    auto archive = Open(path);
    ASSERT_TRUE(archive && archive->store(old));
  }
  // The schema changes and the version number have to go back together, here by two steps.
  // test_archive_damage.cpp shows an archive whose number alone was lowered being refused as
  // damaged. The archive was closed above, so nothing else has the file open.
  Raw(path, (std::string("DROP TABLE audit; DROP TABLE seals; ") + test::kUndoSpecimenStep +
             "PRAGMA user_version = " + std::to_string(kSchemaVersion - 2))
                .c_str());
  auto archive = Open(path);
  ASSERT_TRUE(archive);
  ArchivedTest loaded;
  ASSERT_TRUE(archive->load(old.header.id, loaded));
  EXPECT_EQ(loaded.header.specimenId, "");
  EXPECT_FALSE(loaded.header.finalReading || loaded.header.peakStress);
  EXPECT_FALSE(loaded.header.limitLower || loaded.header.limitUpper);
  EXPECT_EQ(loaded.header.verdict, Verdict::None);
  // The migrated tables must also take a test that has a specimen, not just show the old one
  // without.
  const ArchivedTest fresh = test::SpecimenTest(5, "7", "B", "04-01-2026");
  ASSERT_TRUE(archive->store(fresh));
  ASSERT_TRUE(archive->load(fresh.header.id, loaded));
  test::ExpectSameSpecimen(loaded.header, fresh.header);
}

}  // namespace
}  // namespace rudu::archive
