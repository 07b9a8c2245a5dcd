// The shared lab archive on a PostgreSQL server: every bench's tests in one database. The
// schema is created and migrated by the program (the same version as the local archive's); a
// server whose schema is newer is refused. Rows go in by COPY, a whole test in one transaction;
// sending a test whose id is already there changes nothing, so a retry never duplicates it.
//
// The connection is named by a URL (postgresql://user@host/db) or a libpq "key=value" string;
// the password comes from ~/.pgpass, PGPASSFILE or a service file, never from our settings.
#pragma once

#include <memory>
#include <string>

#include "archive/Archive.h"
#include "archive/Postgres.h"

namespace rudu::archive {

// The environment variable that names the lab archive.
inline constexpr const char* kArchiveUrlVariable = "STRANDLINE_ARCHIVE_URL";
// Seconds a connection attempt may take unless the URL names its own connect_timeout.
inline constexpr int kConnectTimeoutSeconds = 5;

class PgArchive final : public Archive {
 public:
  PgArchive(std::string shownUrl, std::unique_ptr<pg::Connection> connection);

  std::string location() const override { return shownUrl_; }
  // Still connected (false once the server went away: open a new one).
  bool connected() const { return connection_->healthy(); }

  // Stores a whole test unless a test of its id is already there (*already says which); the
  // test's rows, events and header in one transaction.
  Result send(const ArchivedTest& test, bool* already);

  Result begin(const TestHeader& header) override;
  Result append(const std::string& id, const Batch& batch) override;
  Result finish(const TestHeader& header) override;
  Result store(const ArchivedTest& test) override;
  // Lists without the export header's text (load has it).
  Result list(const ListFilter& filter, std::vector<TestHeader>& out) override;
  Result load(const std::string& id, ArchivedTest& out) override;
  Result remove(const std::string& id) override;
  Result unfinished(std::vector<TestHeader>& out) override;
  Result setState(const std::string& id, TestState state) override;
  Result resolve(const std::string& prefix, std::string& id) override;

 private:
  Result failure(const char* what);
  bool findTest(const std::string& id, long long& num, long long* rows);
  bool insertRows(long long num, long long first, const Row* rows, long long count);
  bool insertEvents(long long num, const std::vector<Event>& events);

  std::string shownUrl_;
  std::unique_ptr<pg::Connection> connection_;
};

struct OpenedPgArchive {
  std::unique_ptr<PgArchive> archive;  // null when refused
  std::string error;                   // why: unreachable, refused, newer schema
};

// Connects and brings the server's schema to this version (creating it on an empty database).
OpenedPgArchive OpenPgArchive(const std::string& url, int timeoutSeconds = kConnectTimeoutSeconds);

}  // namespace rudu::archive
