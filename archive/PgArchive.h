// The shared lab archive on a PostgreSQL server: every bench's tests in one database. The
// schema has its own version, apart from the local archive's; only the sync thread creates or
// migrates it (under a lock timeout), a client that only reads never changes it, and a server
// whose schema is newer is refused. Rows go in by COPY, a whole test in one transaction; sending
// a test whose id is already there changes nothing, so a retry never duplicates it. Every
// session bounds its statements, its lock waits and a transaction left idle by a lost client.
//
// The connection is named by a URL (postgresql://user@host/db) or a libpq "key=value" string;
// the password comes from ~/.pgpass, PGPASSFILE or a service file, never from our settings.
#pragma once

#include <memory>
#include <string>

#include "archive/Archive.h"
#include "archive/AuditTrail.h"
#include "archive/Postgres.h"
#include "archive/TestSeal.h"

namespace rudu::archive {

// The environment variable that names the lab archive.
inline constexpr const char* kArchiveUrlVariable = "STRANDLINE_ARCHIVE_URL";
// Seconds a connection attempt may take.
inline constexpr int kConnectTimeoutSeconds = 5;
// Seconds one statement may take, on the server and (with a margin) on this side.
inline constexpr int kExchangeTimeoutSeconds = 10;
// The environment variable that sets both in seconds (for a slow line, or tests).
inline constexpr const char* kArchiveTimeoutVariable = "STRANDLINE_ARCHIVE_TIMEOUT";
// The deadlines: the defaults, or kArchiveTimeoutVariable's seconds (1 to 600) for both.
pg::Deadlines ServerDeadlines();
// The version of the lab archive's schema this program writes.
inline constexpr int kServerSchemaVersion = 5;

// What a client does with the lab archive: read it (list, fetch, try the connection: the
// schema is never changed), or send to it (the sync: creates or migrates the schema).
enum class PgAccess { Read, Sync };

class PgArchive final : public Archive, public AuditTrail {
 public:
  PgArchive(std::string shownUrl, std::unique_ptr<pg::Connection> connection);

  std::string location() const override { return shownUrl_; }
  // Still connected (false once the server went away: open a new one).
  bool connected() const { return connection_->healthy(); }
  // The last send failed with the server refusing the test's data for a reason a retry cannot cure
  // (a data exception such as text that is not UTF-8, a broken constraint).
  bool refusedForGood() const;

  // Stores a whole test unless the lab holds it already: a test of its id, or one of the same
  // content (FindSameTest: the same export imported on two benches, or a kept test and an
  // import of its export). already is then the id the lab holds it under, else "". The test's
  // rows, events and header in one transaction; the content search and the header's insert
  // under a lock of that content, so that two benches sending the same test keep it once.
  // With seal, the test's seal goes with it, and the signing bench's key is registered with the
  // bench's first signed test (a key registered before is kept).
  Result send(const ArchivedTest& test, std::string& already, const TestSeal* seal = nullptr);

  // The last entry the lab holds of bench's audit trail (seq 0 and kNoAuditHash when none).
  Result auditHead(const std::string& bench, long long& seq, std::string& hash);
  // Appends the entries of one bench's trail that follow the lab's last, in order and in one
  // transaction; entries the lab holds already are skipped. Refused when they do not continue
  // the lab's chain.
  Result sendAudit(const std::vector<AuditEntry>& entries, long long& sent);
  // The key bench registered with its first signed test ("" when none).
  Result benchKey(const std::string& bench, std::string& key);

  AuditTrail* auditTrail() override { return this; }
  // The lab keeps what the benches send: nothing is recorded here directly.
  Result record(AuditEntry& entry) override;
  Result entries(const AuditFilter& filter, std::vector<AuditEntry>& out) override;
  Result sealOf(const std::string& id, TestSeal& out, bool& found) override;

  Result begin(const TestHeader& header) override;
  Result append(const std::string& id, const Batch& batch) override;
  Result finish(const TestHeader& header) override;
  Result store(const ArchivedTest& test) override;
  Result storeIfNew(const ArchivedTest& test, bool queue, std::string& same) override;
  // Lists without the export header's text (load has it).
  Result list(const ListFilter& filter, std::vector<TestHeader>& out) override;
  // Only the result columns of the kept tests filter selects.
  Result results(const ListFilter& filter, std::vector<TestResults>& out) override;
  Result load(const std::string& id, ArchivedTest& out) override;
  Result remove(const std::string& id) override;
  Result unfinished(std::vector<TestHeader>& out) override;
  Result setState(const std::string& id, TestState state) override;
  Result resolve(const std::string& prefix, std::string& id) override;

 private:
  Result failure(const char* what);
  // load without a transaction of its own (inside send's).
  Result loadIn(const std::string& id, ArchivedTest& out);
  bool findTest(const std::string& id, long long& num, long long* rows);
  bool insertRows(long long num, long long first, const Row* rows, long long count);
  bool insertEvents(long long num, const std::vector<Event>& events);

  std::string shownUrl_;
  std::unique_ptr<pg::Connection> connection_;
  std::string failedState_;  // the SQLSTATE of the last failure ("" when not the server's)
};

struct OpenedPgArchive {
  std::unique_ptr<PgArchive> archive;  // null when refused
  std::string error;                   // why: unreachable, refused, newer schema
  bool reached = false;                // the server answered and let this bench in
};

// Connects (refusing a URL that holds a password or cannot be read). With PgAccess::Sync it
// brings the server's schema to this version (creating it on an empty database); with Read a
// schema other than this version's is refused and nothing changes. interrupt, when given, ends
// any exchange in progress once set.
OpenedPgArchive OpenPgArchive(const std::string& url, PgAccess access = PgAccess::Read,
                              pg::Deadlines deadlines = ServerDeadlines(),
                              const std::atomic<bool>* interrupt = nullptr);

}  // namespace rudu::archive
