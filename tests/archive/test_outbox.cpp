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
      sqlite3_exec(db, "DROP TABLE outbox; PRAGMA user_version = 1", nullptr, nullptr, nullptr),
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

}  // namespace
}  // namespace rudu::archive
