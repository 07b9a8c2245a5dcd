// The local archive under damage: databases refused before anything writes to them (with their
// write-ahead log left as it was), damaged tests named while the others stay usable, text kept
// as UTF-8, a read-only home or a full disk said as what it is, and two programs opening a new
// archive at once.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <latch>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "archive/ExportFile.h"
#include "archive/SqliteArchive.h"
#include "tests/archive/ArchiveTestSupport.h"
#include "tests/support/ProgramRun.h"

namespace rudu::archive {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::SampleTest;
using test::TempDir;
using test::WriteBytes;

// Runs SQL on a database file with SQLite directly (not through the archive).
void Raw(const fs::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  // A path that does not exist becomes a new database, which the cases with no tables and with a
  // foreign table start from.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "") << "\n"
      << sql;
  sqlite3_free(error);
  // Closing the last connection to a database in WAL mode copies its log into the main file, so
  // the bytes read after Raw are complete.
  sqlite3_close(db);
}

// A database of another program in WAL mode whose log is left behind, as a crash leaves it.
std::string ForeignLog(const fs::path& dir) {
  const fs::path other = dir / "other.sqlite";
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
  // Without this, closing the last connection would copy the log into the database and delete it,
  // and there would be no -wal file to return.
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  // WAL mode is switched on before the table is made, so that the table and its rows go to the
  // log.
  EXPECT_EQ(sqlite3_exec(db,
                         "PRAGMA journal_mode = WAL; CREATE TABLE accounts(name TEXT);"
                         "INSERT INTO accounts VALUES('x'), ('y');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  return ReadBytes(other.string() + "-wal");
}

// A missing file gets a text of its own instead of an error, so that a log that appears or
// vanishes during an open shows as a difference.
std::string Bytes(const fs::path& path) {
  return fs::exists(path) ? ReadBytes(path) : std::string("(none)");
}

TEST(DamagedArchive, IsRefusedBeforeAnythingWritesToItOrItsLog) {
  TempDir dir;
  const fs::path good = dir.path() / "good.sqlite";
  {
    OpenedArchive opened = OpenSqliteArchive(good.string());
    ASSERT_TRUE(opened.archive) << opened.error;
    ASSERT_TRUE(opened.archive->store(SampleTest(3000)));
  }
  const std::string goodBytes = ReadBytes(good);
  const std::string foreignLog = ForeignLog(dir.path());
  ASSERT_FALSE(foreignLog.empty());
  // Put before other SQL, this marks a new database as one of this archive's, so that a case gets
  // past the check for another program's file.
  const std::string id = "PRAGMA application_id = " + std::to_string(kApplicationId) + ";";

  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* why;
  };
  // The returned function takes version by value, because the parameter is gone by the time the
  // case runs. goodBytes is taken by reference and lives as long as the test.
  const auto withVersion = [&](long long version) {
    return [&, version](const fs::path& p) {
      WriteBytes(p, goodBytes);
      Raw(p, "PRAGMA user_version = " + std::to_string(version));
    };
  };
  // Two cases turn on the mix of version and tables. With the number lowered by one, the tables
  // are already those of the next step, so migrating would collide with them; this is called
  // damage. With version 0 and a table named tests, making the schema would meet that table. The
  // first two and the next two are plain numbers: negative ones are reported as they are, larger
  // ones as newer.
  const Case cases[] = {
      {"version -1", withVersion(-1), "schema version is -1"},
      {"version -2147483648", withVersion(-2147483648LL), "schema version is -2147483648"},
      {"version 2147483647", withVersion(2147483647LL), "newer version"},
      {"version one too new", withVersion(kSchemaVersion + 1), "newer version"},
      {"version lowered", withVersion(kSchemaVersion - 1), "is damaged: it"},
      {"no tables",
       [&](const fs::path& p) {
         Raw(p, id + "PRAGMA user_version = " + std::to_string(kSchemaVersion));
       },
       "has no table"},
      {"version 0 with a table in the way",
       [&](const fs::path& p) { Raw(p, id + "CREATE TABLE tests(x);"); },
       "already has a table tests"},
      {"stale log of another database",
       [&](const fs::path& p) {
         // The database itself is sound. SQLite finds a log by its file name, so a foreign one
         // lying beside the database could be applied to it, which is why the log has to be
         // checked before SQLite opens the pair.
         WriteBytes(p, goodBytes);
         WriteBytes(p.string() + "-wal", foreignLog);
       },
       "-wal that belongs to another database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.path() / (std::string(c.name) + ".sqlite");
    c.make(path);
    // Taken once, before both opens, so the comparisons after the loop cover the two of them
    // together.
    const std::string before = Bytes(path), logBefore = Bytes(path.string() + "-wal");
    for (int twice = 0; twice < 2; twice++) {  // and again: nothing was left half done
      OpenedArchive opened = OpenSqliteArchive(path.string());
      EXPECT_FALSE(opened.archive);
      EXPECT_NE(opened.error.find(c.why), std::string::npos) << opened.error;
      EXPECT_NE(opened.error.find(path.string()), std::string::npos) << opened.error;
    }
    // The log is compared as well as the database: it must be neither applied, emptied nor
    // deleted, and none may appear where there was none.
    EXPECT_EQ(Bytes(path), before);
    EXPECT_EQ(Bytes(path.string() + "-wal"), logBefore);
  }
}

// Three sound tests and one damaged by each row of a table: the damaged one is named, the
// others load.
TEST(DamagedArchive, ADamagedTestIsNamedAndTheOthersStayUsable) {
  TempDir dir;
  const fs::path path = dir.path() / kArchiveFileName;
  struct Case {
    const char* damage;  // SQL; ?T is the test's number
    const char* why;
  };
  // Each case harms one test of 9000 rows, whose first block holds 8192. The huge counts
  // (4611686018427387904 is 2 to the 62nd, 1099511627776 is 2 to the 40th) must be refused by
  // comparison, before memory is asked for. The zeroed run keeps the block's length: 1600 bytes
  // kept, 1600 zeroed, then the rest from byte 3201, so its size gives no hint and the times have
  // to.
  const Case cases[] = {
      {"UPDATE tests SET row_count = -1 WHERE num = ?T", "row count is -1"},
      {"UPDATE tests SET row_count = 4611686018427387904 WHERE num = ?T", "its header says"},
      {"UPDATE tests SET row_count = 100 WHERE num = ?T", "says 8192 rows"},
      {"UPDATE row_blocks SET count = 1099511627776 WHERE test = ?T AND first = 0",
       "says 1099511627776 rows"},
      {"UPDATE row_blocks SET first = 7 WHERE test = ?T AND first = 0", "starts at row 7"},
      {"UPDATE row_blocks SET data = substr(data, 1, 1000) WHERE test = ?T AND first = 0",
       "in 1000 bytes"},
      {"UPDATE tests SET state = 9 WHERE num = ?T", "state is 9"},
      {"UPDATE tests SET sample_rate = -60 WHERE num = ?T", "sample rate is -60"},
      {"UPDATE tests SET step = -1 WHERE num = ?T", "step between rows"},
      {"UPDATE tests SET step = 1e308 WHERE num = ?T", "step between rows"},
      {"UPDATE tests SET units = 55 WHERE num = ?T", "unit code is 55"},
      {"UPDATE tests SET sensor_type = 200 WHERE num = ?T", "sensor type is 200"},
      {"UPDATE events SET kind = 7 WHERE test = ?T", "event"},
      // a run of zeroed bytes inside the rows: times that fall back to 0
      {"UPDATE row_blocks SET data = substr(data, 1, 1600) || zeroblob(1600) || "
       "substr(data, 3201) WHERE test = ?T AND first = 0",
       "do not rise by its step"},
  };
  // A test within one block, one that needs a second block and one without rows.
  std::vector<ArchivedTest> sound = {SampleTest(10), SampleTest(9000), SampleTest(0)};
  std::vector<std::string> damagedIds;
  {
    OpenedArchive opened = OpenSqliteArchive(path.string());
    ASSERT_TRUE(opened.archive) << opened.error;
    for (const auto& t : sound) ASSERT_TRUE(opened.archive->store(t));
    for (std::size_t i = 0; i < std::size(cases); i++) {
      // Each case gets a test of its own, so that one kind of damage cannot hide another.
      // damagedIds[i] is the test for cases[i].
      ArchivedTest t = SampleTest(9000);
      ASSERT_TRUE(opened.archive->store(t));
      damagedIds.push_back(t.header.id);
    }
  }
  for (std::size_t i = 0; i < std::size(cases); i++) {
    std::string sql = cases[i].damage;
    // The number of a test is looked up by its id in a subquery. Just the first ?T is replaced, so
    // a new case must hold it exactly once; without it, find gives npos and replace throws.
    sql.replace(sql.find("?T"), 2, "(SELECT num FROM tests WHERE id = '" + damagedIds[i] + "')");
    Raw(path, sql);
  }

  OpenedArchive opened = OpenSqliteArchive(path.string());
  ASSERT_TRUE(opened.archive) << opened.error;  // the database itself is sound
  Archive& archive = *opened.archive;
  std::vector<TestHeader> listed;
  // The listing still works with all the damage in place: 3 sound and 14 damaged tests. Refusing a
  // damaged test is left to load.
  ASSERT_TRUE(archive.list({}, listed));
  EXPECT_EQ(listed.size(), sound.size() + std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(cases[i].damage);
    ArchivedTest loaded;
    const Result r = archive.load(damagedIds[i], loaded);
    EXPECT_FALSE(r);
    EXPECT_NE(r.error.find("Test " + damagedIds[i] + " in the archive is damaged: "),
              std::string::npos)
        << r.error;
    EXPECT_NE(r.error.find(cases[i].why), std::string::npos) << r.error;
  }
  for (const auto& t : sound) {
    ArchivedTest loaded;
    ASSERT_TRUE(archive.load(t.header.id, loaded)) << t.header.id;
    EXPECT_EQ(loaded.rows.size(), t.rows.size());
  }
}

// Zeroed and flipped bytes in the file itself, inside the pages that hold a test's rows.
TEST(DamagedArchive, ZeroedOrFlippedRowPagesAreNamedDamaged) {
  TempDir dir;
  const ArchivedTest t = SampleTest(50000);
  struct Case {
    const char* name;
    std::function<void(std::string&, std::size_t)> damage;  // at: the bytes of row 20000
  };
  // For at = 10000 the first case gives a page end of (10000 / 4096 + 1) * 4096 = 12288 and clears
  // 2288 bytes. The second flips bit 52 of a little-endian double, the lowest bit of its exponent.
  // At about 333 seconds, the time of row 20000 at 60 rows a second, that halves the time to about
  // 167. SQLite does not notice either, as the page structure stays whole.
  const Case cases[] = {
      {"zeroed to the end of its page",
       [](std::string& bytes, std::size_t at) {
         const std::size_t pageEnd = (at / 4096 + 1) * 4096;
         std::memset(bytes.data() + at, 0, pageEnd - at);
       }},
      {"a flipped bit in a time",
       [](std::string& bytes, std::size_t at) { bytes[at + 6] ^= 0x10; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.path() / (std::string(c.name) + ".sqlite");
    {
      OpenedArchive opened = OpenSqliteArchive(path.string());
      ASSERT_TRUE(opened.archive) << opened.error;
      ASSERT_TRUE(opened.archive->store(t));
    }
    std::string bytes = ReadBytes(path);
    // A row from row 20000 on that lies whole inside a page, past an overflow page's link.
    std::size_t at = std::string::npos;
    // Tries up to 100 rows until one fits; a row that does not fit sets at back to npos, which
    // keeps the loop going.
    for (std::size_t row = 20000; row < 20100 && at == std::string::npos; row++) {
      // The search relies on rows being stored byte for byte as they lie in memory. With another
      // encoding none would be found and the assertion below would stop the test.
      at = bytes.find(std::string(reinterpret_cast<const char*>(&t.rows[row]), sizeof(Row)));
      // An overflow page begins with the number of the next page; damage there would break the
      // chain of pages instead of the rows. The second condition leaves out rows that run over
      // into the next page.
      if (at != std::string::npos && (at % 4096 < 8 || at % 4096 > 4096 - sizeof(Row)))
        at = std::string::npos;
    }
    ASSERT_NE(at, std::string::npos);
    c.damage(bytes, at);
    WriteBytes(path, bytes);

    OpenedArchive opened = OpenSqliteArchive(path.string());
    // Opening succeeds, because the damage lies inside the rows of one test and not in the
    // structure of the database.
    ASSERT_TRUE(opened.archive) << opened.error;
    ArchivedTest loaded;
    const Result r = opened.archive->load(t.header.id, loaded);
    EXPECT_FALSE(r);
    EXPECT_NE(r.error.find("is damaged: its times do not rise by its step"), std::string::npos)
        << r.error;
  }
}

TEST(ArchiveText, TextFromTheUnitIsKeptAsUtf8AndAnImportThatIsNotIsRefused) {
  struct Case {
    const char* text;
    bool utf8;
    const char* repaired;
  };
  // Each byte that is not part of a valid character becomes one U+FFFD (EF BF BD), so a surrogate
  // of three bytes gives three and a character cut off after two bytes gives two. A null third
  // value means that the text comes back as it was. "AB" stands in a literal of its own because a
  // hex escape takes in all hex digits that follow it.
  for (const Case& c : {Case{"Lbs \xC2\xB5m \xF0\x9F\x98\x80", true, nullptr},
                        Case{"\xFF\xFE"
                             "AB",
                             false,
                             "\xEF\xBF\xBD\xEF\xBF\xBD"
                             "AB"},
                        Case{"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong '/'
                        Case{"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                        Case{"\xF4\x90\x80\x80", false,  // above U+10FFFF
                             "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                        Case{"ab\xE2\x82", false, "ab\xEF\xBF\xBD\xEF\xBF\xBD"}}) {
    EXPECT_EQ(IsUtf8(c.text), c.utf8) << c.text;
    EXPECT_EQ(RepairUtf8(c.text), c.repaired ? c.repaired : c.text);
  }

  TempDir dir;
  OpenedArchive opened = OpenSqliteArchive((dir.path() / kArchiveFileName).string());
  ASSERT_TRUE(opened.archive) << opened.error;
  Archive& archive = *opened.archive;
  ArchivedTest recorded = SampleTest(0);
  recorded.header.state = TestState::Recording;
  // Text of a test being recorded is repaired rather than refused, so that a stray byte does not
  // cost the recording. begin gets one bad text here and finish another, as both of them write a
  // header.
  recorded.header.unitName = "RIG\xFF";
  ASSERT_TRUE(archive.begin(recorded.header));
  recorded.header.state = TestState::Stopped;
  // Two literals, since \xB51 would be read as one escape.
  recorded.header.sensorSerial =
      "LC\xB5"
      "1";
  ASSERT_TRUE(archive.finish(recorded.header));
  ArchivedTest loaded;
  ASSERT_TRUE(archive.load(recorded.header.id, loaded));
  EXPECT_EQ(loaded.header.unitName, "RIG\xEF\xBF\xBD");
  EXPECT_EQ(loaded.header.sensorSerial,
            "LC\xEF\xBF\xBD"
            "1");

  ArchivedTest imported = SampleTest(5);
  // Each \xE9 stands alone, as in Latin-1, and is no valid UTF-8. store refuses the whole test and
  // names the text at fault instead of changing it.
  imported.header.exportHead += "Note\t\xE9t\xE9\n";
  const Result r = archive.store(imported);
  EXPECT_FALSE(r);
  EXPECT_NE(r.error.find("its export header is not valid UTF-8"), std::string::npos) << r.error;
  // The refusal left nothing behind under this id.
  EXPECT_FALSE(archive.load(imported.header.id, loaded));
}

TEST(ArchiveChecks, AWholeTestThatCannotBeARecordedOneIsNotStored) {
  TempDir dir;
  OpenedArchive opened = OpenSqliteArchive((dir.path() / kArchiveFileName).string());
  ASSERT_TRUE(opened.archive) << opened.error;
  struct Case {
    const char* name;
    std::function<void(ArchivedTest&)> change;
    const char* why;
  };
  // Rows are counted from 1 in the errors: rows[7] is reported as row 8 and rows[3] as row 4. At
  // 60 rows a second the step is about 0.0167 seconds, so 0.004 is about a quarter of it, and
  // enough to be refused although the times still rise. The last case needs a sample test with at
  // least one event.
  const Case cases[] = {
      {"a time out of step", [](ArchivedTest& t) { t.rows[7].time += 0.004; }, "at row 8"},
      {"times going backwards", [](ArchivedTest& t) { t.rows[3].time = 0; }, "at row 4"},
      {"an unknown unit", [](ArchivedTest& t) { t.header.units = 9; }, "unit code is 9"},
      {"a relay event of relay 3", [](ArchivedTest& t) { t.events[0].relay = 3; }, "event"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArchivedTest t = SampleTest(20);
    c.change(t);
    const Result r = opened.archive->store(t);
    EXPECT_FALSE(r);
    EXPECT_NE(r.error.find(c.why), std::string::npos) << r.error;
  }
  std::vector<TestHeader> listed;
  // One listing after all cases: not even a header of a refused test was kept.
  ASSERT_TRUE(opened.archive->list({}, listed));
  EXPECT_TRUE(listed.empty());
}

// Programs opening a new archive at the same moment: one makes the tables, the others find them
// made; all can use it.
TEST(ArchiveOpen, OpenersOfANewArchiveAtOnceAllSucceed) {
  // The outcome depends on timing, so it is tried in 20 rounds, each with a new folder, since the
  // race exists just while the archive has yet to be made.
  for (int round = 0; round < 20; round++) {
    SCOPED_TRACE(round);
    TempDir dir;
    const std::string path = (dir.path() / kArchiveFileName).string();
    OpenedArchive opened[4];
    // Holds the threads until all four have started, so that their opens fall as close together as
    // possible.
    std::latch go(std::size(opened));
    std::vector<std::thread> threads;
    for (auto& o : opened)
      threads.emplace_back([&go, &o, &path] {
        // Counts this thread as arrived and waits for the others. Each thread then writes to its
        // own element of opened, which needs no lock, and the elements are read after the joins.
        go.arrive_and_wait();
        o = OpenSqliteArchive(path);
      });
    for (auto& t : threads) t.join();
    for (const auto& o : opened) ASSERT_TRUE(o.archive) << o.error;
    const ArchivedTest t = SampleTest(5);
    ASSERT_TRUE(opened[0].archive->store(t));
    // Stored through one connection and loaded through another: the four share one database.
    ArchivedTest loaded;
    EXPECT_TRUE(opened[3].archive->load(t.header.id, loaded));
  }
}

// Runs f where the data home cannot be written: as an unprivileged user when the tests run as
// root (root writes anyway). What f returns comes back as text.
std::string WithoutWriting(const fs::path& home, const std::function<std::string()>& f) {
  // Carries the result out of the child process, whose memory is a copy that the parent does not
  // see.
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return "no pipe";
  fs::permissions(home, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                            fs::perms::others_exec | fs::perms::group_read | fs::perms::group_exec);
  // A process of its own, so that giving up root does not affect the tests that follow.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeEnds[0]);
    // The group goes first: once the user id is given up, the process may no longer change its
    // group. If either call fails, the child ends without text, and the caller's search for its
    // message fails.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    const std::string text = f();
    const ssize_t written = ::write(pipeEnds[1], text.data(), text.size());
    ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  ::close(pipeEnds[1]);
  std::string text;
  char buffer[512];
  // read returns 0 once every write end is closed, which is why the parent closed its own first.
  // Reading comes before waitpid, as a child whose text filled the pipe would otherwise wait for a
  // reader while the parent waited for it.
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Makes the folder writable again for the steps that follow and for its deletion with the
  // temporary directory.
  fs::permissions(home, fs::perms::owner_all);
  return text;
}

// The system's files with writes that fail as on a full disk while `full` is set: SQLite's own
// files, each kind of them with its write replaced.
struct FullDisk {
  // The default file system layer as found by install(), to which everything but the failing
  // writes is passed on.
  static inline sqlite3_vfs* real = nullptr;
  static inline sqlite3_vfs vfs{};
  // Each table of file methods the system's files use, and the copy that replaces its write.
  static inline std::map<const sqlite3_io_methods*, sqlite3_io_methods> copies;
  // Read on every write, so a file that is already open starts or stops failing as soon as this
  // changes.
  static inline bool full = true;

  static int write(sqlite3_file* f, const void* data, int n, sqlite3_int64 at) {
    // SQLITE_FULL is what SQLite gets from its own layer when the disk has no room, so the archive
    // sees the usual error.
    if (full) return SQLITE_FULL;
    // Finds the table the file came with by the address of its copy. This works because a std::map
    // does not move its elements when others are added, so pMethods stays valid.
    for (const auto& [original, copy] : copies)
      if (&copy == f->pMethods) return original->xWrite(f, data, n, at);
    return SQLITE_IOERR_WRITE;
  }
  static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out) {
    // The real layer is passed as the first argument, not the one SQLite called, so that it works
    // on its own data.
    const int rc = real->xOpen(real, name, f, flags, out);
    // After a failed open pMethods may be null, and there is nothing to replace.
    if (rc == SQLITE_OK && f->pMethods) {
      // Files that use the same table share one copy: try_emplace adds it the first time and
      // afterwards returns the one already there. The key is the original table, through which
      // write() finds its way back.
      auto [at, added] = copies.try_emplace(f->pMethods, *f->pMethods);
      at->second.xWrite = write;
      f->pMethods = &at->second;
    }
    return rc;
  }
  static void install() {
    real = sqlite3_vfs_find(nullptr);
    // Takes over everything, including the size SQLite sets aside for a file; just the name and
    // the open function differ.
    vfs = *real;
    vfs.zName = "full-disk";
    vfs.xOpen = open;
    full = true;
    // The 1 makes this the default, so an archive opened from now on uses it without naming it.
    // Archives that are already open keep the layer they were opened with.
    sqlite3_vfs_register(&vfs, 1);
  }
  // Registering the real layer again makes it the default once more. The archive opened through
  // this layer is closed after this call in the test below; vfs and copies are static and still
  // there for it then.
  static void uninstall() {
    sqlite3_vfs_unregister(&vfs);
    sqlite3_vfs_register(real, 1);
  }
};

TEST(ArchiveOpen, AReadOnlyHomeOrAFullDiskIsSaidAsWhatItIs) {
  TempDir dir;
  const fs::path home = dir.path() / "home";
  fs::create_directory(home);
  ::chmod(dir.path().c_str(), 0755);  // the unprivileged user may reach the home
  const fs::path path = home / kArchiveFileName;

  std::string said = WithoutWriting(home, [&] { return OpenSqliteArchive(path).error; });
  EXPECT_NE(said.find("cannot be used: its folder " + home.string() + " is read-only"),
            std::string::npos)
      << said;
  // The failed open did not leave an empty file behind.
  EXPECT_FALSE(fs::exists(path));

  {
    OpenedArchive opened = OpenSqliteArchive(path.string());
    ASSERT_TRUE(opened.archive) << opened.error;
    ASSERT_TRUE(opened.archive->store(SampleTest(100)));
  }
  ::chmod(path.c_str(), 0444);
  const std::string before = ReadBytes(path);
  // Now both the file and its folder are read-only, while the file can still be read. The error
  // must give that as the reason and not take a sound archive for a damaged one.
  said = WithoutWriting(home, [&] { return OpenSqliteArchive(path).error; });
  EXPECT_NE(said.find("is read-only"), std::string::npos) << said;
  EXPECT_EQ(said.find("damaged"), std::string::npos) << said;
  EXPECT_EQ(ReadBytes(path), before);
  ::chmod(path.c_str(), 0644);

  // A full disk, while the archive is made and while it is open.
  FullDisk::install();
  const fs::path fresh = home / "fresh.sqlite";
  said = OpenSqliteArchive(fresh.string()).error;
  EXPECT_NE(said.find("cannot be written: the disk is full"), std::string::npos) << said;
  // The disk has room for this open alone: the existing archive has to be opened through the
  // replaced layer, so that the store below fails on a connection that was working.
  FullDisk::full = false;
  OpenedArchive opened = OpenSqliteArchive(path.string());
  ASSERT_TRUE(opened.archive) << opened.error;
  FullDisk::full = true;
  const Result stored = opened.archive->store(SampleTest(100));
  EXPECT_FALSE(stored);
  EXPECT_NE(stored.error.find("disk is full"), std::string::npos) << stored.error;
  FullDisk::uninstall();
}

// The command line over a damaged archive: nothing aborts, the damaged test is named, the
// listing shows every test, and an id in capitals is found.
TEST(DamagedArchiveProgram, TheCommandsNameTheDamageAndGoOn) {
  TempDir dir;
  const fs::path path = dir.path() / kArchiveFileName;
  const ArchivedTest good = SampleTest(40), bad = SampleTest(40);
  {
    OpenedArchive opened = OpenSqliteArchive(path.string());
    ASSERT_TRUE(opened.archive) << opened.error;
    ASSERT_TRUE(opened.archive->store(good));
    ASSERT_TRUE(opened.archive->store(bad));
  }
  // Text an older version kept as it came, and a row count beyond any memory.
  Raw(path,
      "UPDATE tests SET unit_name = CAST(X'524947FF' AS TEXT), row_count = "
      "4611686018427387904 WHERE id = '" +
          bad.header.id + "'");
  // Runs the program with the test's folder as its home. Its error output is joined to its normal
  // output, so run.output holds the messages looked for below as well as the listing.
  const auto archive = [&](const std::string& args) {
    return rudu::test::RunCommand("STRANDLINE_HOME='" + dir.path().string() + "' '" +
                                  rudu::test::BinaryDir() + "/strandline-rudu' archive " + args +
                                  " 2>&1");
  };
  rudu::test::ProgramRun run = archive("list --json");
  ASSERT_EQ(run.status, 0) << run.output;
  // With false as the last argument, a text that is not JSON gives a discarded value instead of an
  // exception, and the next line then fails showing the output.
  const nlohmann::json listed = nlohmann::json::parse(run.output, nullptr, false);
  ASSERT_TRUE(listed.is_array()) << run.output;
  // The row count of the damaged test does not stop the listing, and its name, stored as bytes
  // that are not UTF-8, must be repaired on reading, or the JSON would not be valid.
  EXPECT_EQ(listed.size(), 2u);
  EXPECT_NE(run.output.find("RIG\xEF\xBF\xBD"), std::string::npos) << run.output;

  run = archive("export " + bad.header.id + " '" + (dir.path() / "bad.txt").string() + "'");
  // Status 1 with a message that names the test; an abort while asking for memory for that many
  // rows would end differently.
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("Test " + bad.header.id + " in the archive is damaged"),
            std::string::npos)
      << run.output;
  // No partial export is left for someone to take for a whole one.
  EXPECT_FALSE(fs::exists(dir.path() / "bad.txt"));

  // Ten characters of the id in capitals check the prefix and the case at once.
  std::string upper = good.header.id.substr(0, 10);
  // toupper is undefined for negative values, hence the step through unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  run = archive("export " + upper + " '" + (dir.path() / "good.txt").string() + "'");
  EXPECT_EQ(run.status, 0) << run.output;

  Raw(path, "PRAGMA user_version = -3");
  const std::string before = ReadBytes(path);
  run = archive("list");
  // An archive that is refused as a whole ends with another status, 3, than a single damaged test,
  // so that a script can tell them apart.
  EXPECT_EQ(run.status, 3) << run.output;
  EXPECT_NE(run.output.find("schema version is -3"), std::string::npos) << run.output;
  EXPECT_EQ(ReadBytes(path), before);
}

}  // namespace
}  // namespace rudu::archive
