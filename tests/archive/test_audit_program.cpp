// The audit trail and the signed tests through the built program: tests imported on the
// command line are sealed with the bench's key; a row value, a header field and an event changed
// behind the program's back with sqlite3 are named by archive verify, test and part; an audit
// entry changed or deleted behind its back (its guard dropped first) is named by audit verify;
// listing and verifying write nothing to the trail.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "archive/SqliteArchive.h"
#include "archive/TestSeal.h"
#include "tests/archive/ArchiveTestSupport.h"
#include "tests/support/ProgramRun.h"

namespace rudu::archive {
namespace {

namespace fs = std::filesystem;
using rudu::test::BinaryDir;
using rudu::test::ProgramRun;
using rudu::test::RunCommand;
using test::SampleTest;
using test::TempDir;

class AuditProgramTest : public ::testing::Test {
 protected:
  fs::path home() const { return dir_.path(); }
  fs::path archivePath() const { return home() / kArchiveFileName; }

  // strandline-rudu WORDS, standard error with standard output.
  ProgramRun Run(const std::string& words) const {
    return RunCommand("STRANDLINE_HOME='" + home().string() + "' '" + BinaryDir() +
                      "/strandline-rudu' " + words + " 2>&1 </dev/null");
  }
  // Imports a sample test of n rows started on date: its id.
  std::string Import(int n, const std::string& date) {
    const fs::path file = home() / ("test-" + date + ".txt");
    EXPECT_TRUE(test::WriteExport(file, SampleTest(n, date)));
    const ProgramRun run = Run("archive import '" + file.string() + "'");
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string::size_type at = run.output.find(" as ");
    return at == std::string::npos ? std::string() : run.output.substr(at + 4, 32);
  }
  nlohmann::json Trail() const {
    const ProgramRun run = Run("audit list --json");
    EXPECT_EQ(run.status, 0) << run.output;
    return nlohmann::json::parse(run.output, nullptr, false);
  }
  // SQL run on the archive behind the program's back: "" or SQLite's error.
  std::string BehindTheBack(const std::string& sql) const {
    sqlite3* db = nullptr;
    std::string error;
    if (sqlite3_open(archivePath().c_str(), &db) != SQLITE_OK) error = "cannot open";
    char* message = nullptr;
    if (error.empty() && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
      error = message ? message : "failed";
    sqlite3_free(message);
    sqlite3_close(db);
    return error;
  }

  TempDir dir_;
};

TEST_F(AuditProgramTest, VerifyNamesEachTestChangedBehindTheProgramsBackAndItsPart) {
  const std::string rows = Import(50, "03-01-2026"), header = Import(60, "03-02-2026"),
                    events = Import(70, "03-03-2026"), intact = Import(80, "03-04-2026");
  ASSERT_EQ(rows.size(), 32u);
  ProgramRun run = Run("archive verify --all");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("4 tests: 4 verified, 0 altered, 0 unsigned."), std::string::npos)
      << run.output;

  const std::string num = "(SELECT num FROM tests WHERE id = '";
  // Row 2's value made 99.0 (bytes 41..48 of the first block).
  ASSERT_EQ(BehindTheBack("UPDATE row_blocks SET data = substr(data, 1, 40) || "
                          "x'0000000000C05840' || substr(data, 49) WHERE first = 0 AND test = " +
                          num + rows + "')"),
            "");
  ASSERT_EQ(
      BehindTheBack("UPDATE tests SET sensor_serial = 'LC009999' WHERE id = '" + header + "'"), "");
  // An export file holds no events: one is added here (deleting one is the library suite's).
  ASSERT_EQ(BehindTheBack("INSERT INTO events(test, time, kind, relay) VALUES(" + num + events +
                          "'), 0.5, 0, 0)"),
            "");

  run = Run("archive verify --all");
  EXPECT_EQ(run.status, 1) << run.output;
  for (const auto& [id, part] : {std::pair{rows, "rows"}, {header, "header"}, {events, "events"}})
    EXPECT_NE(run.output.find(id + "  ALTERED: its " + part + " changed after it was signed"),
              std::string::npos)
        << part << "\n"
        << run.output;
  EXPECT_NE(run.output.find(intact + "  verified"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("4 tests: 1 verified, 3 altered, 0 unsigned."), std::string::npos)
      << run.output;
  run = Run("archive verify " + intact.substr(0, 8));
  EXPECT_EQ(run.status, 0) << run.output;
}

TEST_F(AuditProgramTest, AuditVerifyNamesTheFirstBrokenLinkAndViewingWritesNothing) {
  const std::string kept = Import(20, "04-01-2026"), dropped = Import(30, "04-02-2026");
  ProgramRun run = Run("archive delete " + dropped + " --reason 'wrong specimen'");
  ASSERT_EQ(run.status, 0) << run.output;

  nlohmann::json trail = Trail();
  ASSERT_EQ(trail.size(), 3u) << trail.dump();
  EXPECT_EQ(trail[0]["action"], "test imported");
  EXPECT_EQ(trail[0]["object"], "test " + kept);
  EXPECT_EQ(trail[2]["action"], "test deleted");
  EXPECT_EQ(trail[2]["reason"], "wrong specimen");
  EXPECT_EQ(trail[2]["old"].get<std::string>().substr(0, 7), "digest ");

  // Listing, verifying and showing the key write nothing.
  for (const char* viewing :
       {"archive list", "archive verify", "audit list", "audit verify", "bench key"})
    EXPECT_EQ(Run(viewing).status, 0) << viewing;
  EXPECT_EQ(Trail().size(), 3u);
  run = Run("audit verify");
  EXPECT_NE(run.output.find("The audit trail holds 3 entries; the chain holds."), std::string::npos)
      << run.output;

  // Its guard refuses a change; dropped, the change is named.
  EXPECT_NE(BehindTheBack("UPDATE audit SET reason = 'routine' WHERE seq = 3")
                .find("the audit trail cannot be changed"),
            std::string::npos);
  ASSERT_EQ(BehindTheBack("DROP TRIGGER audit_no_update; DROP TRIGGER audit_no_delete; "
                          "UPDATE audit SET reason = 'routine' WHERE seq = 3"),
            "");
  run = Run("audit verify");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("breaks at entry 3: its content no longer matches its hash"),
            std::string::npos)
      << run.output;
  ASSERT_EQ(BehindTheBack("DELETE FROM audit WHERE seq = 2"), "");
  run = Run("audit verify");
  EXPECT_NE(run.output.find("breaks at entry 2: it is missing"), std::string::npos) << run.output;
}

TEST_F(AuditProgramTest, TheBenchKeyIsShownAndRefusedWhenOthersCanReadIt) {
  ProgramRun first = Run("bench key");
  ASSERT_EQ(first.status, 0) << first.output;
  EXPECT_EQ(first.output.size(), 65u) << first.output;  // 64 hex digits and a newline
  EXPECT_EQ(Run("bench key").output, first.output);
  const fs::path key = home() / kBenchKeyFileName;
  ASSERT_EQ(::chmod(key.c_str(), 0640), 0);
  const ProgramRun refused = Run("bench key");
  EXPECT_EQ(refused.status, 3);
  EXPECT_NE(refused.output.find("can be read or changed by other users (mode 0640)"),
            std::string::npos)
      << refused.output;
  // An import still works: the test is kept unsigned, and says so.
  const std::string id = Import(10, "05-01-2026");
  const ProgramRun verify = Run("archive verify " + id);
  EXPECT_NE(verify.output.find(id + "  unsigned"), std::string::npos) << verify.output;
}

}  // namespace
}  // namespace rudu::archive
