// The audit trail and the signed tests in the local archive: the chain holds and survives a
// reopen, the database refuses to change or delete an entry, an entry changed or removed behind
// the program's back breaks the chain at the place named; a kept test changed behind the
// program's back (a row value, a header field, an event) no longer matches its seal, and the
// part is named; the bench key is made private and refused when others may read it.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>

#include "archive/AuditTrail.h"
#include "archive/SqliteArchive.h"
#include "archive/TestSeal.h"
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

// Runs SQL on the archive file behind the program's back: "" or SQLite's error.
std::string BehindTheBack(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string error;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) error = "cannot open";
  char* message = nullptr;
  if (error.empty() && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
    error = message ? message : "failed";
  sqlite3_free(message);
  sqlite3_close(db);
  return error;
}

AuditEntry Entry(const std::string& action, const std::string& object) {
  AuditEntry e;
  e.operatorName = "tester";
  e.action = action;
  e.object = object;
  e.oldValue = "1.0";
  e.newValue = "2.0";
  return e;
}

std::vector<AuditEntry> Trail(Archive& archive) {
  std::vector<AuditEntry> entries;
  EXPECT_TRUE(archive.auditTrail()->entries({}, entries));
  return entries;
}

TEST(AuditTrail, ChainsEntriesThatSurviveAReopenAndRefusesToChangeThem) {
  TempDir dir;
  const auto path = dir.path() / kArchiveFileName;
  {
    auto archive = Open(path);
    ASSERT_TRUE(archive && archive->auditTrail());
    for (const char* action : {"calibration sent", "tare", "unit setup activated"}) {
      AuditEntry e = Entry(action, "unit 100200");
      ASSERT_TRUE(archive->auditTrail()->record(e));
      EXPECT_EQ(e.hash.size(), 64u);
      EXPECT_FALSE(e.at.empty());
    }
  }
  auto archive = Open(path);
  const auto entries = Trail(*archive);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].prevHash, kNoAuditHash);
  EXPECT_EQ(entries[2].prevHash, entries[1].hash);
  EXPECT_EQ(entries[1].action, "tare");
  EXPECT_EQ(AuditChainFault(entries), "");

  // The database itself refuses: the trail is append-only.
  EXPECT_NE(BehindTheBack(path, "UPDATE audit SET new_value = '3.0' WHERE seq = 2")
                .find("the audit trail cannot be changed"),
            std::string::npos);
  EXPECT_NE(BehindTheBack(path, "DELETE FROM audit WHERE seq = 2")
                .find("the audit trail cannot be changed"),
            std::string::npos);
  EXPECT_EQ(AuditChainFault(Trail(*archive)), "");
}

TEST(AuditTrail, AnEntryChangedOrRemovedBehindTheProgramsBackBreaksTheChainThere) {
  struct Case {
    const char* name;
    const char* sql;  // after the triggers are dropped
    const char* fault;
  };
  // ?HASH: the hash entry 2 would have with new value 9.9 (a forger who knows the encoding).
  const Case cases[] = {
      {"value changed", "UPDATE audit SET new_value = '9.9' WHERE seq = 2",
       "breaks at entry 2: its content no longer matches its hash"},
      {"entry deleted", "DELETE FROM audit WHERE seq = 2", "breaks at entry 2: it is missing"},
      {"two deleted", "DELETE FROM audit WHERE seq IN (2, 3)",
       "breaks at entry 2: entries 2 to 3 are missing"},
      {"changed and rehashed", "UPDATE audit SET new_value = '9.9', hash = '?HASH' WHERE seq = 2",
       "breaks at entry 3: it does not follow the hash of entry 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir.path() / kArchiveFileName;
    auto archive = Open(path);
    for (int i = 0; i < 4; i++) {
      AuditEntry e = Entry("tare", "unit " + std::to_string(i));
      ASSERT_TRUE(archive->auditTrail()->record(e));
    }
    AuditEntry forged = Trail(*archive)[1];
    forged.newValue = "9.9";
    std::string sql = c.sql;
    if (const auto at = sql.find("?HASH"); at != std::string::npos)
      sql.replace(at, 5, AuditHash(forged.prevHash, forged));
    ASSERT_EQ(
        BehindTheBack(path, "DROP TRIGGER audit_no_update; DROP TRIGGER audit_no_delete; " + sql),
        "");
    auto reopened = Open(path);  // still opens: verifying it says what happened
    ASSERT_TRUE(reopened);
    EXPECT_NE(AuditChainFault(Trail(*reopened)).find(c.fault), std::string::npos)
        << AuditChainFault(Trail(*reopened));
  }
}

TEST(AuditTrail, AnAuditedActionAndItsEntryAreWrittenTogetherOrNotAtAll) {
  TempDir dir;
  auto archive = Open(dir.path() / kArchiveFileName);
  ArchivedTest t = SampleTest(30);
  std::string same;
  AuditEntry imported = Entry("test imported", "test " + t.header.id);
  ASSERT_TRUE(archive->storeIfNewAudited(t, false, same, imported));
  // The same content again is not stored, and records nothing.
  ArchivedTest again = t;
  again.header.id = NewTestId();
  AuditEntry twice = Entry("test imported", "test " + again.header.id);
  ASSERT_TRUE(archive->storeIfNewAudited(again, false, same, twice));
  EXPECT_EQ(same, t.header.id);
  // A refused delete (no such test) records nothing either.
  AuditEntry missing = Entry("test deleted", "test x");
  EXPECT_FALSE(archive->removeAudited("0123456789abcdef0123456789abcdef", missing));
  AuditEntry deleted = Entry("test deleted", "test " + t.header.id);
  deleted.reason = "wrong specimen";
  ASSERT_TRUE(archive->removeAudited(t.header.id, deleted));

  const auto entries = Trail(*archive);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].action, "test imported");
  EXPECT_EQ(entries[1].reason, "wrong specimen");
  EXPECT_EQ(entries[1].oldValue, "unsigned");  // no key: the test was kept unsigned
  EXPECT_EQ(AuditChainFault(entries), "");
}

TEST(BenchKey, IsMadePrivateOnceAndRefusedWhenOthersCanReadIt) {
  TempDir dir;
  BenchKey first, second;
  std::string error;
  ASSERT_TRUE(LoadBenchKey(dir.path().string(), first, error)) << error;
  const auto file = dir.path() / kBenchKeyFileName;
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(LoadBenchKey(dir.path().string(), second, error)) << error;
  EXPECT_EQ(first.publicHex(), second.publicHex());
  EXPECT_EQ(first.publicHex().size(), 64u);

  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  BenchKey exposed;
  EXPECT_FALSE(LoadBenchKey(dir.path().string(), exposed, error));
  EXPECT_NE(error.find("can be read or changed by other users (mode 0644)"), std::string::npos)
      << error;
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  test::WriteBytes(file, "not a key\n");
  EXPECT_FALSE(LoadBenchKey(dir.path().string(), exposed, error));
  EXPECT_NE(error.find("is damaged or not a bench key"), std::string::npos) << error;
}

// A signed test's row blocks, header and events changed with sqlite3: verify names the part.
TEST(SignedTest, ATestChangedBehindTheProgramsBackIsAlteredAndThePartNamed) {
  struct Case {
    const char* name;
    const char* sql;  // ?ID stands for the test's id
    SealState state;
    const char* what;
  };
  // Row 3's value (bytes 56..63 of the first block: row 3's value double) made 99.0.
  const Case cases[] = {
      {"untouched", "", SealState::Verified, ""},
      {"row value",
       "UPDATE row_blocks SET data = substr(data, 1, 56) || x'0000000000C05840' || "
       "substr(data, 65) WHERE first = 0 AND test = (SELECT num FROM tests WHERE id = '?ID')",
       SealState::Altered, "its rows changed after it was signed"},
      {"header field", "UPDATE tests SET peak = 1234.5 WHERE id = '?ID'", SealState::Altered,
       "its header changed after it was signed"},
      {"event deleted", "DELETE FROM events WHERE test = (SELECT num FROM tests WHERE id = '?ID')",
       SealState::Altered, "its events changed after it was signed"},
      {"seal redone", "UPDATE seals SET rows_digest = header_digest WHERE test = '?ID'",
       SealState::Altered, "its rows changed after it was signed"},
      {"signature", "UPDATE seals SET digest = rows_digest WHERE test = '?ID'", SealState::Altered,
       "its seal does not match its signature"},
  };
  TempDir home;
  auto key = std::make_shared<BenchKey>();
  std::string error;
  ASSERT_TRUE(LoadBenchKey(home.path().string(), *key, error)) << error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir.path() / kArchiveFileName;
    auto archive = Open(path);
    archive->signWith(key);
    const ArchivedTest t = SampleTest(40);
    ASSERT_TRUE(archive->store(t));
    std::string sql = c.sql;
    for (std::size_t at; (at = sql.find("?ID")) != std::string::npos;)
      sql.replace(at, 3, t.header.id);
    if (!sql.empty()) {
      ASSERT_EQ(BehindTheBack(path, sql), "");
    }
    SealCheck check;
    ASSERT_TRUE(VerifyArchivedTest(*archive, t.header.id, key->publicHex(), check));
    EXPECT_EQ(check.state, c.state) << check.what;
    EXPECT_NE(check.what.find(c.what), std::string::npos) << check.what;
  }
}

TEST(SignedTest, OlderTestsStayUnsignedAndAnotherKeyIsNotTheBenchs) {
  TempDir dir, home, other;
  auto archive = Open(dir.path() / kArchiveFileName);
  const ArchivedTest before = SampleTest(10), after = SampleTest(12);
  ASSERT_TRUE(archive->store(before));
  auto key = std::make_shared<BenchKey>();
  BenchKey stranger;
  std::string error;
  ASSERT_TRUE(LoadBenchKey(home.path().string(), *key, error) &&
              LoadBenchKey(other.path().string(), stranger, error));
  archive->signWith(key);
  ASSERT_TRUE(archive->store(after));
  SealCheck check;
  ASSERT_TRUE(VerifyArchivedTest(*archive, before.header.id, key->publicHex(), check));
  EXPECT_EQ(check.state, SealState::Unsigned);
  ASSERT_TRUE(VerifyArchivedTest(*archive, after.header.id, stranger.publicHex(), check));
  EXPECT_EQ(check.state, SealState::Altered);
  EXPECT_NE(check.what.find("not bench"), std::string::npos) << check.what;
}

}  // namespace
}  // namespace rudu::archive
