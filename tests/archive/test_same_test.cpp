// A test read again (an export imported twice) is recognised in the archive by its content, and a
// test that differs in any reading, total or header line is not; a test still recording is never
// taken for a copy. Kept tests are finished or stored and queued for the lab in one transaction;
// two imports of one file at the same moment, through two connections, keep it once.
#include <gtest/gtest.h>

#include <barrier>
#include <functional>
#include <thread>

#include "archive/ExportFile.h"
#include "archive/SameTest.h"
#include "archive/SqliteArchive.h"
#include "tests/archive/ArchiveTestSupport.h"

namespace rudu::archive {
namespace {

using test::SampleTest;
using test::TempDir;

struct ArchiveInDir {
  TempDir dir;
  std::unique_ptr<Archive> archive;
  ArchiveInDir() {
    OpenedArchive opened = OpenSqliteArchive((dir.path() / kArchiveFileName).string());
    EXPECT_TRUE(opened.archive) << opened.error;
    archive = std::move(opened.archive);
  }
};

// The file read back as an import reads it: a new id, its own state and no host.
ArchivedTest ReadAgain(const TempDir& dir, const ArchivedTest& t) {
  const auto path = dir.path() / "export.txt";
  EXPECT_TRUE(test::WriteExport(path, t));
  ArchivedTest read;
  EXPECT_TRUE(ReadExportFile(path.string(), read));
  return read;
}

// The file's header text is what an import reads its fields from.
void InHead(ArchivedTest& t, const std::string& from, const std::string& to) {
  const auto at = t.header.exportHead.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  t.header.exportHead.replace(at, from.size(), to);
}

TEST(SameTest, FindsTheArchivedCopyOfAnExportAndNothingThatDiffers) {
  ArchiveInDir a;
  ASSERT_TRUE(a.archive);
  const ArchivedTest kept = SampleTest(300);
  ASSERT_TRUE(a.archive->store(kept));
  ASSERT_TRUE(a.archive->store(SampleTest(300, "03-05-2026")));  // another day

  std::string id;
  ASSERT_TRUE(FindSameTest(*a.archive, ReadAgain(a.dir, kept), id));
  EXPECT_EQ(id, kept.header.id);

  struct Change {
    const char* what;
    std::function<void(ArchivedTest&)> apply;
  };
  const Change changes[] = {
      {"one reading", [](ArchivedTest& t) { t.rows[150].value += 0.001; }},
      // Off by less than an export's reader allows, but shown otherwise with six decimals.
      {"the last reading's time", [](ArchivedTest& t) { t.rows.back().time += 0.000004; }},
      {"one row more",
       [](ArchivedTest& t) {
         t.rows.push_back({t.rows.back().time + t.header.step, 1.0});
         t.header.rows++;
       }},
      {"the peak", [](ArchivedTest& t) { t.header.peak += 1.0; }},
      {"the unit serial",
       [](ArchivedTest& t) { InHead(t, "Serial Number\t100200", "Serial Number\t100201"); }},
      {"the sensor serial", [](ArchivedTest& t) { InHead(t, "LC001234", "LC001235"); }},
      {"a header line",
       [](ArchivedTest& t) {
         t.header.exportTail.replace(t.header.exportTail.find("Off"), 3, "On ");
       }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    ArchivedTest other = kept;
    c.apply(other);
    ASSERT_TRUE(FindSameTest(*a.archive, ReadAgain(a.dir, other), id));
    EXPECT_EQ(id, "");
  }
}

TEST(SameTest, ATestStillRecordingIsNoCopy) {
  ArchiveInDir a;
  ASSERT_TRUE(a.archive);
  ArchivedTest recording = SampleTest(40);
  recording.header.state = TestState::Recording;
  ASSERT_TRUE(a.archive->store(recording));
  std::string id = "x";
  ASSERT_TRUE(FindSameTest(*a.archive, ReadAgain(a.dir, recording), id));
  EXPECT_EQ(id, "");
}

std::vector<std::string> Waiting(Archive& archive) {
  std::vector<std::string> ids;
  EXPECT_TRUE(archive.outbox()->waiting(ids));
  return ids;
}

TEST(SameTest, AKeptTestIsQueuedInTheTransactionThatKeepsIt) {
  ArchiveInDir a;
  ASSERT_TRUE(a.archive);
  // Finished: queued with it.
  ArchivedTest t = SampleTest(10);
  TestHeader h = t.header;
  h.rows = 0;
  ASSERT_TRUE(a.archive->begin(h));
  Batch batch;
  batch.rows = t.rows;
  ASSERT_TRUE(a.archive->append(h.id, batch));
  EXPECT_TRUE(Waiting(*a.archive).empty());  // not while it records
  TestHeader wrong = t.header;
  wrong.rows = 11;
  EXPECT_FALSE(a.archive->finishAndQueue(wrong));  // refused: nothing kept, nothing queued
  EXPECT_TRUE(Waiting(*a.archive).empty());
  ASSERT_TRUE(a.archive->finishAndQueue(t.header));
  // Stored: queued with it; a store that is refused queues nothing.
  const ArchivedTest imported = SampleTest(5, "04-01-2026");
  ASSERT_TRUE(a.archive->storeAndQueue(imported));
  EXPECT_FALSE(a.archive->storeAndQueue(imported));  // the id is there already
  EXPECT_EQ(Waiting(*a.archive), (std::vector<std::string>{t.header.id, imported.header.id}));
}

TEST(SameTest, TwoImportsOfOneFileAtOnceKeepItOnce) {
  ArchiveInDir a;
  ASSERT_TRUE(a.archive);
  // A second connection to the same file, as a second program has.
  OpenedArchive other = OpenSqliteArchive((a.dir.path() / kArchiveFileName).string());
  ASSERT_TRUE(other.archive) << other.error;
  Archive* archives[2] = {a.archive.get(), other.archive.get()};
  for (int round = 0; round < 10; round++) {
    SCOPED_TRACE(round);
    const ArchivedTest original = SampleTest(2000, "04-" + std::to_string(10 + round) + "-2026");
    const ArchivedTest imports[2] = {ReadAgain(a.dir, original), ReadAgain(a.dir, original)};
    std::string same[2];
    bool ok[2] = {};
    std::barrier start(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; i++)
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        ok[i] = static_cast<bool>(archives[i]->storeIfNew(imports[i], true, same[i]));
      });
    for (auto& t : threads) t.join();
    ASSERT_TRUE(ok[0] && ok[1]);
    // One stored it, the other found that one.
    const int kept = same[0].empty() ? 0 : 1;
    EXPECT_TRUE(same[1 - kept].empty() != same[kept].empty());
    EXPECT_EQ(same[1 - kept], imports[kept].header.id);
  }
  std::vector<TestHeader> all;
  ASSERT_TRUE(a.archive->list({}, all));
  EXPECT_EQ(all.size(), 10u);
  EXPECT_EQ(Waiting(*a.archive).size(), 10u);  // each queued once, by the import that kept it
}

}  // namespace
}  // namespace rudu::archive
