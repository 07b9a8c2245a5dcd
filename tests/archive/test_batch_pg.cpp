// A batch spread over this bench and the lab archive (a real PostgreSQL server): archive stats and
// export --csv take the lab's tests too, a test both hold once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>
#include <string>

#include "archive/PgArchive.h"
#include "archive/SqliteArchive.h"
#include "tests/archive/ArchiveTestSupport.h"
#include "tests/archive/PgTestSupport.h"
#include "tests/support/ProgramRun.h"

namespace rudu::archive {
namespace {

using rudu::test::BinaryDir;
using rudu::test::ProgramRun;
using rudu::test::RunCommand;

class BatchPgTest : public test::ServerDatabaseTest {
 protected:
  ProgramRun Archive(const std::string& args) const {
    return RunCommand("STRANDLINE_HOME='" + home_.path().string() + "' STRANDLINE_ARCHIVE_URL='" +
                      url_ + "' '" + BinaryDir() + "/strandline-rudu' archive " + args);
  }
  test::TempDir home_;
};

TEST_F(BatchPgTest, TheLabsTestsOfTheBatchCountOnce) {
  // This bench: B5-1 and B5-2; the lab: B5-2 (sent from here) and B5-3 (another bench's).
  ArchivedTest one = test::SpecimenTest(5, "B5-1", "B5", "03-01-2026");
  ArchivedTest two = test::SpecimenTest(5, "B5-2", "B5", "03-02-2026");
  ArchivedTest three = test::SpecimenTest(5, "B5-3", "B5", "03-03-2026");
  one.header.peak = 10;
  two.header.peak = 20;
  three.header.peak = 60;
  three.header.host = "bench2";
  three.header.verdict = Verdict::Fail;
  {
    OpenedArchive local = OpenSqliteArchive((home_.path() / kArchiveFileName).string());
    ASSERT_TRUE(local.archive) << local.error;
    ASSERT_TRUE(local.archive->store(one));
    ASSERT_TRUE(local.archive->store(two));
    OpenedPgArchive server = OpenPgArchive(url_, PgAccess::Sync);
    ASSERT_TRUE(server.archive) << server.error;
    ASSERT_TRUE(server.archive->store(two));
    ASSERT_TRUE(server.archive->store(three));
  }

  const ProgramRun run = Archive("stats --batch B5 --json");
  ASSERT_EQ(run.status, 0) << run.output;
  const nlohmann::json s = nlohmann::json::parse(run.output, nullptr, false);
  ASSERT_FALSE(s.is_discarded()) << run.output;
  EXPECT_EQ(s["tests"], 3);
  EXPECT_EQ(s["passed"], 2);
  EXPECT_EQ(s["failed"], 1);
  EXPECT_DOUBLE_EQ(s["results"][0]["peak"]["mean"].get<double>(), 30.0);
  EXPECT_DOUBLE_EQ(s["results"][0]["peak"]["sd"].get<double>(), std::sqrt(700.0));

  // The CSV fetches the other bench's readings from the lab.
  const std::string csv = (home_.path() / "b5.csv").string();
  const ProgramRun exported = Archive("export --csv --batch B5 '" + csv + "' 2>&1");
  ASSERT_EQ(exported.status, 0) << exported.output;
  const std::string results = test::ReadBytes(csv);
  EXPECT_EQ(std::count(results.begin(), results.end(), '\n'), 4) << results;
  for (const ArchivedTest* t : {&one, &two, &three})
    EXPECT_NE(results.find(t->header.id), std::string::npos) << t->header.specimenId;
  const std::string readings = test::ReadBytes(home_.path() / "b5-readings.csv");
  EXPECT_EQ(std::count(readings.begin(), readings.end(), '\n'), 1 + 3 * 5);
}

}  // namespace
}  // namespace rudu::archive
