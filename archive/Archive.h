// The test archive: every recorded test (its header, rows and events) kept in a database, found
// again by date, unit or sensor. One interface; the embedded SQLite archive is the default and
// the journal of the test being recorded, a shared server archive implements the same calls.
//
// No Qt and nothing of the application in here: the application turns its records into a
// TestHeader and hands rows over; the archive only stores and returns them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rudu::archive {

struct TestResults;  // archive/Statistics.h
struct AuditEntry;
class AuditTrail;
class BenchKey;
struct TestSeal;

// What a call did: ok, or why not (a text for the user).
struct Result {
  bool ok = true;
  std::string error;
  static Result Fail(std::string why) { return {false, std::move(why)}; }
  explicit operator bool() const { return ok; }
};

enum class TestState {
  Recording = 0,  // being journaled (or left so by a program that died: unfinished)
  Stopped = 1,    // stopped and kept
  Recovered = 2,  // unfinished, kept after a restart as it was journaled
  Imported = 3    // read from an export file
};
const char* StateName(TestState state);

// One recorded sample as the export file has it: time in seconds and the value in the test unit.
struct Row {
  double time = 0;
  double value = 0;
};

// A relay switched by its rule, or an automatic start or stop, at a row's time.
struct Event {
  double time = 0;
  int kind = 0;   // the application's marker kind: relay on, off, automatic start, stop (0..3)
  int relay = 0;  // 0 or 1 (0 for automatic start and stop)
};

// What a batch's acceptance limits apply to.
enum class LimitOn { Peak = 0, PeakStress = 1 };
const char* LimitOnName(LimitOn on);  // "peak", "peak stress"

// A test judged against its batch's acceptance limits: None when the batch has no limit (and for
// tests kept before limits were).
enum class Verdict { None = 0, Pass = 1, Fail = 2 };
const char* VerdictName(Verdict verdict);  // "", "PASS", "FAIL"

// Everything an archived test holds apart from its rows and events.
struct TestHeader {
  std::string id;         // unique, made by NewTestId
  std::string host;       // the bench's host name
  std::string startedAt;  // local "YYYY-MM-DD HH:MM:SS", from the test's own date and time
  std::string stoppedAt;  // local "YYYY-MM-DD HH:MM:SS" when stopped (or last journaled)
  TestState state = TestState::Recording;

  // The fields the table of tests shows and filters by.
  std::string testDate;  // as the export file shows them ("MM-DD-YYYY", "HH:MM:SS")
  std::string testTime;
  long long unitSerial = 0;
  std::string unitName;
  double firmware = 0;
  std::string sensorSerial;
  int sensorType = 0;
  std::string calibration;
  std::string calibrationDate;  // the sensor's calibration date as the unit keeps it; "" when
                                // not recorded (tests kept before it was, imported files)
  std::string unitLabel;        // label of the test unit
  int units = 0;                // unit code of the test: 0..8 from the unit, 100..103 computed,
                                // -1 when the test names its unit only (imported)
  int sampleRate = 0;
  std::string startMethod;  // "Manual" or "AutoStart"
  std::string stopMethod;   // "Manual" or "AutoStop"
  double sampleArea = 0;

  // The totals the export header shows, kept up to date while journaling.
  double peak = 0;
  double valley = 0;
  double step = 0;  // seconds between rows (the single-precision step widened)
  long long rows = 0;

  // The specimen tested, as the operator gave it: every field optional ("" when not given, and
  // for tests kept before they were). Printable text of bounded length (kSpecimenTextLimit).
  std::string specimenId;
  std::string batch;
  std::string material;
  std::string customer;  // customer or order
  std::string operatorName;
  std::string notes;

  // The results besides peak and valley: the last reading, in the test unit; and the peak
  // divided by the sample area, in stressUnit (the test unit over the area unit the Sample Area
  // panel shows, "lbs/sq in"). Absent for tests kept before they were, and for no area.
  std::optional<double> finalReading;
  std::optional<double> peakStress;
  std::string stressUnit;

  // The batch's acceptance limits when the test was kept (either, both or neither), on the peak
  // (test unit) or the peak stress (stressUnit), and the verdict on them.
  LimitOn limitOn = LimitOn::Peak;
  std::optional<double> limitLower;
  std::optional<double> limitUpper;
  Verdict verdict = Verdict::None;

  // The export file's header around the totals, verbatim: the lines after "File" up to the
  // totals, and the lines after the totals up to and including the empty line before the rows.
  std::string exportHead;
  std::string exportTail;
};

// The columns a listing can be sorted by (the columns of the table of tests).
enum class SortBy {
  Started,
  Unit,
  SensorSerial,
  UnitLabel,
  Peak,
  Valley,
  Duration,
  Rows,
  State,
  SpecimenId,
  Batch,
  Verdict
};

// Which tests a listing returns, and in which order (by default newest first).
struct ListFilter {
  std::string since;  // "YYYY-MM-DD" (or a longer local time): tests started then or later
  std::string until;  // "" for no end: tests started before this
  std::string text;   // "" for all: matches unit name, serials, unit label, host, id and the
                      // specimen's ID, batch, material, customer and operator
  int limit = -1;
  SortBy sortBy = SortBy::Started;
  bool descending = true;
  std::string batch = {};  // "" for all: only the tests of this batch (the whole name)
};

// The ORDER BY clause of a listing in either back end's tables, taken from a fixed table of
// columns: nothing of the caller's text goes into SQL.
std::string ListOrderBy(const ListFilter& filter);

// A whole test as stored.
struct ArchivedTest {
  TestHeader header;
  std::vector<Row> rows;
  std::vector<Event> events;
};

// Rows and totals journaled since the last batch, with the test's progress.
struct Batch {
  long long firstRow = 0;  // index of rows[0] in the test
  std::vector<Row> rows;
  std::vector<Event> events;
  double peak = 0;
  double valley = 0;
};

// The tests waiting to be sent to the shared lab archive, oldest first. The local archive keeps
// it, so a test queued survives the program and the network being down.
class Outbox {
 public:
  virtual ~Outbox() = default;
  // Queues a kept test (once: queuing it again changes nothing but taking it back from the
  // tests set aside).
  virtual Result enqueue(const std::string& id) = 0;
  // The ids waiting, in the order they were queued (not those set aside).
  virtual Result waiting(std::vector<std::string>& ids) = 0;
  // The test reached the shared archive: it leaves the queue.
  virtual Result sent(const std::string& id) = 0;
  // A queued id whose test is no longer in the archive leaves the queue; *gone says whether it
  // did (false while the test is there, and when the archive could not tell).
  virtual Result dropIfGone(const std::string& id, bool* gone) = 0;
  // The shared archive refused the test for a reason a retry cannot cure: it is kept aside with
  // the reason and not sent again unless queued again.
  virtual Result setAside(const std::string& id, const std::string& reason) = 0;
  // The tests set aside (id, reason), in the order they were queued.
  virtual Result setAsideTests(std::vector<std::pair<std::string, std::string>>& out) = 0;
};

class Archive {
 public:
  virtual ~Archive() = default;

  // Where the archive lives, for messages.
  virtual std::string location() const = 0;

  // A test that starts recording: header (state Recording) and no rows.
  virtual Result begin(const TestHeader& header) = 0;
  // Adds a batch to a recording test in one transaction; the test's row count and totals follow.
  // A batch whose firstRow is not the test's row count is refused (nothing changes).
  virtual Result append(const std::string& id, const Batch& batch) = 0;
  // The final header of a test (state, totals, export text); its rows stay as journaled.
  virtual Result finish(const TestHeader& header) = 0;
  // Stores a whole test (header, rows and events) at once; refused when the id exists.
  virtual Result store(const ArchivedTest& test) = 0;

  // The headers without their export text (exportHead and exportTail are empty).
  virtual Result list(const ListFilter& filter, std::vector<TestHeader>& out) = 0;
  virtual Result load(const std::string& id, ArchivedTest& out) = 0;
  virtual Result remove(const std::string& id) = 0;
  // Tests still in state Recording: left by a program that did not stop them.
  virtual Result unfinished(std::vector<TestHeader>& out) = 0;
  virtual Result setState(const std::string& id, TestState state) = 0;
  // The full id of the one test whose id starts with prefix (at least 4 characters).
  virtual Result resolve(const std::string& prefix, std::string& id) = 0;

  // The queue of tests for the shared archive, when this archive keeps one (the local one).
  virtual Outbox* outbox() { return nullptr; }

  // finish and store, and the kept test queued in outbox() in the same transaction, so that a
  // crash cannot leave a kept test that is never sent. An archive without an outbox only
  // finishes or stores.
  virtual Result finishAndQueue(const TestHeader& header) { return finish(header); }
  virtual Result storeAndQueue(const ArchivedTest& test) { return store(test); }
  // store, or storeAndQueue when queue, unless a test of the same content is archived already
  // (FindSameTest in SameTest.h): then nothing changes and same names that test ("" when it was
  // stored). The archives search and store in one transaction, so that two imports of one file
  // at the same moment keep it once; this default (defined with FindSameTest) does not.
  virtual Result storeIfNew(const ArchivedTest& test, bool queue, std::string& same);

  // The results and verdicts of the kept tests filter selects (not those still recording), in
  // no set order: what statistics take, read without the tests' rows. The archives read only
  // those columns; this default (defined with the statistics) takes them from list.
  virtual Result results(const ListFilter& filter, std::vector<TestResults>& out);
  // The audit trail this archive keeps, or nullptr.
  virtual AuditTrail* auditTrail() { return nullptr; }
  // finish (and queue when queue), storeIfNew and remove with the audit entry that records the
  // action (AuditTrail::record completes it): the local archive writes both in one transaction,
  // so that the entry is durable when the action is, and neither is without the other. A test
  // removed has its digest (or "unsigned") as the entry's old value. These defaults act, then
  // record in the trail when there is one.
  virtual Result beginAudited(const TestHeader& header, AuditEntry& entry);
  virtual Result finishAudited(const TestHeader& header, bool queue, AuditEntry& entry);
  virtual Result storeIfNewAudited(const ArchivedTest& test, bool queue, std::string& same,
                                   AuditEntry& entry);
  virtual Result removeAudited(const std::string& id, AuditEntry& entry);

  // The key a test kept from now on (finished or stored) is sealed with; nullptr: unsigned.
  virtual void signWith(std::shared_ptr<const BenchKey> key) { (void)key; }
  // The seal of a kept test: found false when the test has none (kept unsigned).
  virtual Result sealOf(const std::string& id, TestSeal& out, bool& found) {
    (void)id;
    (void)out;
    found = false;
    return {};
  }
};

// What a kept test can be. Everything read back from a database is checked with these before it
// sizes or indexes anything, and a test that fails is named as damaged; the archives check what
// they are given with them too. Each returns "" when the part can be a test's, else why not
// ("its row count is -1").
std::string HeaderDamage(const TestHeader& header);
// Finite times, each the one before plus the test's step (as the recorder adds it, or as an
// export file's six decimals show it). row, when given, is set to the index of the row the
// answer names.
std::string RowsDamage(const TestHeader& header, const std::vector<Row>& rows,
                       std::size_t* row = nullptr);
std::string EventsDamage(const std::vector<Event>& events);

// Text kept in an archive is UTF-8. The name of the first field of header whose text is not
// ("unit name"), or nullptr when all are.
const char* TextNotUtf8(const TestHeader& header);
// Every byte of the header's texts that is not part of valid UTF-8 replaced by U+FFFD.
void RepairText(TestHeader& header);
bool IsUtf8(std::string_view text);
std::string RepairUtf8(std::string_view text);

// The most characters a specimen field holds (notes: kNotesTextLimit).
inline constexpr std::size_t kSpecimenTextLimit = 64;
inline constexpr std::size_t kNotesTextLimit = 1000;

// Why text cannot be a specimen field named name (at most limit characters of printable UTF-8,
// no control characters), or "" when it can: "Batch: the text has a control character; only
// printable text is kept."
std::string SpecimenTextRefusal(const char* name, std::string_view text, std::size_t limit);

// A new unique test id: 32 hex digits from the system's random source.
std::string NewTestId();
// The bench's host name ("" when unknown).
std::string HostName();

}  // namespace rudu::archive
