// A database of its own on the PostgreSQL server of the run (PGHOST...), dropped after the
// test; the test is skipped, saying why, when no server is named.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "archive/Archive.h"
#include "archive/Postgres.h"

namespace rudu::archive::test {

inline const char kNoServer[] =
    "No PostgreSQL server: PGHOST is unset. ./build.sh test runs the suite inside pg_virtualenv, "
    "which starts a throwaway one.";

class ServerDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* host = std::getenv("PGHOST");
    if (!host || !*host) GTEST_SKIP() << kNoServer;
    ASSERT_TRUE(admin_.open("postgresql://", 60)) << admin_.error();  // a busy machine
    database_ = "rudu_test_" + NewTestId().substr(0, 16);             // our own hex: safe as a name
    ASSERT_TRUE(admin_.run(("CREATE DATABASE " + database_).c_str())) << admin_.error();
    url_ = "postgresql:///" + database_;
  }
  void TearDown() override {
    if (database_.empty()) return;
    if (!admin_.healthy()) admin_.open("postgresql://", 60);
    admin_.run(("DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)").c_str());
  }

  // The first column of the first row of sql (one text parameter) on the test's database.
  long long Count(const char* sql, const std::string& param) {
    pg::Connection c;
    EXPECT_TRUE(c.open(url_, 10)) << c.error();
    pg::Result r = c.exec(sql, pg::Params().add(param));
    EXPECT_TRUE(r.ok()) << c.error();
    return r.ok() && r.rows() == 1 ? r.integer(0, 0) : -1;
  }
  long long TestsWithId(const std::string& id) {
    return Count("SELECT count(*) FROM strandline_tests WHERE id = $1", id);
  }
  long long RowsOf(const std::string& id) {
    return Count(
        "SELECT count(*) FROM strandline_rows r JOIN strandline_tests t ON t.num = r.test "
        "WHERE t.id = $1",
        id);
  }

  pg::Connection admin_;
  std::string database_;
  std::string url_;
};

// Takes a lab archive back from the step that added the specimen, results, limits and verdict.
inline const char kUndoServerSpecimenStep[] =
    "DROP INDEX strandline_tests_by_batch; ALTER TABLE strandline_tests "
    "DROP COLUMN specimen_id, "
    "DROP COLUMN batch, "
    "DROP COLUMN material, "
    "DROP COLUMN customer, "
    "DROP COLUMN operator_name, "
    "DROP COLUMN notes, "
    "DROP COLUMN final_reading, "
    "DROP COLUMN peak_stress, "
    "DROP COLUMN stress_unit, "
    "DROP COLUMN limit_on, "
    "DROP COLUMN limit_lower, "
    "DROP COLUMN limit_upper, "
    "DROP COLUMN verdict";

}  // namespace rudu::archive::test
