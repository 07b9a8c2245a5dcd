// The local archive's queue of tests for the lab archive: kept in order across a reopen, once
// per test, emptied by what was sent and by a deleted test; an archive of schema 1 gains it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "archive/SqliteArchive.h"
#include "tests/archive/ArchiveTestSupport.h"

namespace rudu::archive {
namespace {

using test::SampleTest;
using test::TempDir;

std::unique_ptr<Archive> Open(const std::filesystem::path& path) {
  OpenedArchive opened = OpenSqliteArchive(path.string());
  EXPECT_TRUE(opened.archive) << opened.error;
  return std::move(opened.archive);
}

std::vector<std::string> Waiting(Archive& archive) {
  std::vector<std::string> ids;
  EXPECT_TRUE(archive.outbox()->waiting(ids));
  return ids;
}

TEST(Outbox, KeepsTheQueueInOrderOncePerTest) {
  TempDir dir;
  const auto path = dir.path() / kArchiveFileName;
  std::vector<std::string> ids;
  {
    auto archive = Open(path);
    ASSERT_TRUE(archive && archive->outbox());
    for (int i = 0; i < 3; i++) {
      const ArchivedTest t = SampleTest(5);
      ASSERT_TRUE(archive->store(t));
      ids.push_back(t.header.id);
    }
    for (const auto& id : {ids[2], ids[0], ids[1], ids[0]})
      ASSERT_TRUE(archive->outbox()->enqueue(id));
    EXPECT_FALSE(archive->outbox()->enqueue("0123456789abcdef0123456789abcdef"));  // unknown
  }
  auto archive = Open(path);  // the queue survives the program
  ASSERT_TRUE(archive);
  EXPECT_EQ(Waiting(*archive), (std::vector<std::string>{ids[2], ids[0], ids[1]}));
  ASSERT_TRUE(archive->outbox()->sent(ids[0]));
  ASSERT_TRUE(archive->remove(ids[1]));  // a deleted test leaves the queue with it
  EXPECT_EQ(Waiting(*archive), (std::vector<std::string>{ids[2]}));
}

TEST(Outbox, AnArchiveOfSchemaOneGainsTheQueueAndKeepsItsTests) {
  TempDir dir;
  const auto path = dir.path() / kArchiveFileName;
  const ArchivedTest t = SampleTest(20);
  {
    auto archive = Open(path);
    ASSERT_TRUE(archive && archive->store(t));
  }
  sqlite3* db = nullptr;  // back to what schema 1 was
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(
      sqlite3_exec(db,
                   (std::string("DROP TABLE audit; DROP TABLE seals; ") + test::kUndoSpecimenStep +
                    "DROP TABLE outbox; ALTER TABLE tests DROP COLUMN calibration_date; "
                    "PRAGMA user_version = 1")
                       .c_str(),
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);

  auto archive = Open(path);
  ASSERT_TRUE(archive);
  ArchivedTest loaded;
  ASSERT_TRUE(archive->load(t.header.id, loaded));
  EXPECT_EQ(loaded.rows.size(), 20u);
  ASSERT_TRUE(archive->outbox()->enqueue(t.header.id));
  EXPECT_EQ(Waiting(*archive).size(), 1u);
}

// Schema 2 had no calibration date: its tests open with none, and new tests keep theirs.
TEST(Outbox, AnArchiveOfSchemaTwoGainsTheCalibrationDateAndKeepsItsTests) {
  TempDir dir;
  const auto path = dir.path() / kArchiveFileName;
  ArchivedTest old = SampleTest(20);
  old.header.calibrationDate = "3/14/2026";
  {
    auto archive = Open(path);
    ASSERT_TRUE(archive && archive->store(old) && archive->outbox()->enqueue(old.header.id));
  }
  sqlite3* db = nullptr;  // back to what schema 2 was
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(
      sqlite3_exec(db,
                   (std::string("DROP TABLE audit; DROP TABLE seals; ") + test::kUndoSpecimenStep +
                    "ALTER TABLE outbox DROP COLUMN refused; "
                    "ALTER TABLE tests DROP COLUMN calibration_date; PRAGMA user_version = 2")
                       .c_str(),
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);

  auto archive = Open(path);
  ASSERT_TRUE(archive);
  ArchivedTest loaded;
  ASSERT_TRUE(archive->load(old.header.id, loaded));
  EXPECT_EQ(loaded.rows.size(), 20u);
  EXPECT_EQ(loaded.header.calibrationDate, "");
  EXPECT_EQ(Waiting(*archive), (std::vector<std::string>{old.header.id}));

  ArchivedTest fresh = SampleTest(5, "04-01-2026");
  fresh.header.calibrationDate = "12/1/2026";
  ASSERT_TRUE(archive->store(fresh));
  ASSERT_TRUE(archive->load(fresh.header.id, loaded));
  EXPECT_EQ(loaded.header.calibrationDate, "12/1/2026");
  std::vector<TestHeader> listed;
  ASSERT_TRUE(archive->list({}, listed));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].calibrationDate, "12/1/2026");  // the listing has it too
  fresh.header.calibrationDate = "12/2/2026";         // and finishing a test writes it
  ASSERT_TRUE(archive->finish(fresh.header));
  ASSERT_TRUE(archive->load(fresh.header.id, loaded));
  EXPECT_EQ(loaded.header.calibrationDate, "12/2/2026");
}

// Schema 3 had no place for a test the lab archive refused for good: its queue is kept. A test
// set aside leaves the waiting list with its reason until it is queued again; only a test that
// is gone from the archive is dropped from the queue.
TEST(Outbox, ATestSetAsideWaitsApartUntilQueuedAgain) {
  TempDir dir;
  const auto path = dir.path() / kArchiveFileName;
  const ArchivedTest a = SampleTest(5), b = SampleTest(5);
  {
    auto archive = Open(path);
    ASSERT_TRUE(archive && archive->store(a) && archive->store(b));
    ASSERT_TRUE(archive->outbox()->enqueue(a.header.id) && archive->outbox()->enqueue(b.header.id));
  }
  sqlite3* db = nullptr;  // back to what schema 3 was
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(
      sqlite3_exec(db,
                   (std::string("DROP TABLE audit; DROP TABLE seals; ") + test::kUndoSpecimenStep +
                    "ALTER TABLE outbox DROP COLUMN refused; PRAGMA user_version = 3")
                       .c_str(),
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);

  auto archive = Open(path);
  ASSERT_TRUE(archive);
  Outbox& outbox = *archive->outbox();
  EXPECT_EQ(Waiting(*archive), (std::vector<std::string>{a.header.id, b.header.id}));
  ASSERT_TRUE(outbox.setAside(a.header.id, "invalid byte sequence"));
  EXPECT_EQ(Waiting(*archive), std::vector<std::string>{b.header.id});
  std::vector<std::pair<std::string, std::string>> aside;
  ASSERT_TRUE(outbox.setAsideTests(aside));
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(aside[0].first, a.header.id);
  EXPECT_EQ(aside[0].second, "invalid byte sequence");

  bool gone = true;
  ASSERT_TRUE(outbox.dropIfGone(b.header.id, &gone));
  EXPECT_FALSE(gone);  // still in the archive: it stays queued
  EXPECT_EQ(Waiting(*archive), std::vector<std::string>{b.header.id});

  ASSERT_TRUE(outbox.enqueue(a.header.id));  // queued again: tried again, in its old place
  EXPECT_EQ(Waiting(*archive), (std::vector<std::string>{a.header.id, b.header.id}));
  ASSERT_TRUE(outbox.setAsideTests(aside));
  EXPECT_TRUE(aside.empty());
}

}  // namespace
}  // namespace rudu::archive
