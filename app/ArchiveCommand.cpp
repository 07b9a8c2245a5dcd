/*
 * Runs the words after "archive": the command word is checked, this bench's SQLite archive is
 * opened once, and one handler per command gets it and returns the exit status. Handlers parse
 * their own words, print results on standard output and trouble on standard error. The lab
 * archive, when a URL is set, adds to what the bench holds; list goes on without it, while sync
 * cannot. Import and delete hand their audit entry to the archive together with the change,
 * whereas a single test's export file or PDF report is noted once its file is written.
 */
#include "app/ArchiveCommand.h"

#include "app/AuditCommand.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "archive/AuditTrail.h"
#include "archive/Csv.h"
#include "archive/ExportFile.h"
#include "archive/LabSync.h"
#include "archive/PgArchive.h"
#include "archive/SqliteArchive.h"
#include "archive/TestSeal.h"
#include "measure/Audit.h"
#include "measure/BatchOutputs.h"
#include "measure/LabArchive.h"
#include "measure/TestArchive.h"
#include "measure/TestReport.h"
#include "platform/DataHomeLock.h"
#include "platform/Utility.h"

namespace ar = rudu::archive;

namespace {

const char USAGE[] =
    "Usage: strandline-rudu archive list [--since DATE] [--batch BATCH] [--json]\n"
    "       strandline-rudu archive stats [--batch BATCH] [--since DATE] [--json]\n"
    "       strandline-rudu archive export ID FILE\n"
    "       strandline-rudu archive export --csv ID|--batch BATCH FILE.csv\n"
    "       strandline-rudu archive report ID FILE.pdf\n"
    "       strandline-rudu archive report --batch BATCH FILE.pdf\n"
    "       strandline-rudu archive import FILE...\n"
    "       strandline-rudu archive delete ID [--reason TEXT]\n"
    "       strandline-rudu archive sync [--all]\n"
    "       strandline-rudu archive verify [ID|--all] [--lab]\n"
    "With STRANDLINE_ARCHIVE_URL set to the lab archive (postgresql://USER@HOST/DATABASE; the\n"
    "password in ~/.pgpass), list also shows the lab's tests, export and report also fetch them,\n"
    "and sync sends this bench's waiting tests.\n"
    "export --csv writes the tests' fields and results to FILE.csv and their readings beside it\n"
    "(FILE-readings.csv).\n";

// Records an action of the command line in the archive's audit trail; a failure is said.
void Note(ar::Archive& archive, const std::string& action, const std::string& id,
          const std::string& oldValue, const std::string& newValue) {
  // An archive without a trail is passed over silently. A failed record is only a warning, because
  // the callers have written their file by now and still report success.
  if (!archive.auditTrail()) return;
  ar::AuditEntry entry = AuditEntryOf(action, AuditTestObject(id), oldValue, newValue);
  if (ar::Result r = archive.auditTrail()->record(entry); !r)
    std::fprintf(stderr, "strandline-rudu: archive: the audit trail could not record it: %s\n",
                 r.error.c_str());
}

int Usage(const char* problem) {
  // The text goes through %s and not as the format itself. Returning the status lets a handler
  // stop with a single return statement.
  std::fprintf(stderr, "strandline-rudu: archive: %s\n%s", problem, USAGE);
  return ARCHIVE_EXIT_USAGE;
}

int Failed(const std::string& why) {
  std::fprintf(stderr, "strandline-rudu: archive: %s\n", why.c_str());
  return ARCHIVE_EXIT_FAILED;
}

// "YYYY-MM-DD" or "YYYY-MM-DD HH:MM[:SS]" (a T may stand for the blank), as the archive keeps
// start times; false when DATE is not such a date.
bool ParseSince(const std::string& text, std::string& since) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
  // %n gives the characters consumed, and demanding 10 enforces the zero-padded form: "2024-3-5"
  // also yields three numbers but consumes only 8, so it is refused.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3 || used != 10)
    return false;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || y < 1 || y > 9999) return false;
  char out[64];
  if (text.size() == 10) {
    std::snprintf(out, sizeof out, "%04d-%02d-%02d", y, mo, d);
    since = out;
    return true;
  }
  // Reading index 10 is within the text: the scan consumed 10 characters and a length of exactly
  // 10 has already returned, so at least one more follows.
  if (text[10] != ' ' && text[10] != 'T') return false;
  const std::string clock = text.substr(11);
  int n = 0;
  // Both tries must consume the whole clock, which refuses trailing text. "14:30" gives only two
  // numbers here and falls to the second form; "14:30:5x" gives three but stops after 7 of 8
  // characters, and the second form stops after 5, so it is refused.
  if (std::sscanf(clock.c_str(), "%2d:%2d:%2d%n", &h, &mi, &s, &n) == 3 &&
      static_cast<size_t>(n) == clock.size()) {
  } else if (std::sscanf(clock.c_str(), "%2d:%2d%n", &h, &mi, &n) == 2 &&
             static_cast<size_t>(n) == clock.size()) {
    s = 0;
  } else {
    return false;
  }
  if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) return false;
  // Written out again with padding so that the filter has one form whatever was typed:
  // "2024-03-05T9:5" becomes "2024-03-05 09:05:00".
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
  since = out;
  return true;
}

// A text field for the terminal: control characters (C0, DEL and C1, such as an escape sequence
// in another bench's serial) shown escaped, never sent to the terminal as they are.
std::string Printable(const std::string& text) {
  return ar::EscapeControls(text, false);
}

double Duration(const ar::TestHeader& h) {
  // Derived from the row count and not from the start and stop times: 2500 rows at a step of 0.01
  // give 25.
  return h.step * static_cast<double>(h.rows);
}

// A result or a limit that a test may not have: null when it has none.
nlohmann::json Optional(const std::optional<double>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json();
}

// The specimen, the results beside peak and valley, the batch's limits and the verdict.
void AddSpecimen(nlohmann::json& out, const ar::TestHeader& h) {
  // One limit is enough to count as limited, as a batch may have only a lower or only an upper
  // one. Without either, limits_on is null, so a reader is not told of a quantity that nothing was
  // compared with.
  const bool limited = h.limitLower || h.limitUpper;
  out["specimen_id"] = h.specimenId;
  out["batch"] = h.batch;
  out["material"] = h.material;
  out["customer"] = h.customer;
  out["operator"] = h.operatorName;
  out["notes"] = h.notes;
  out["final"] = Optional(h.finalReading);
  out["peak_stress"] = Optional(h.peakStress);
  out["stress_unit"] = h.stressUnit;
  out["limits_on"] = limited ? nlohmann::json(ar::LimitOnName(h.limitOn)) : nlohmann::json();
  out["limit_lower"] = Optional(h.limitLower);
  out["limit_upper"] = Optional(h.limitUpper);
  out["verdict"] = h.verdict == ar::Verdict::None ? nlohmann::json()
                                                  : nlohmann::json(ar::VerdictName(h.verdict));
}

int List(ar::Archive& archive, int argc, char** argv) {
  ar::ListFilter filter;
  bool json = false;
  for (int i = 0; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg == "--json") {
      json = true;
    } else if (arg == "--since") {
      if (i + 1 >= argc) return Usage("--since needs a date (YYYY-MM-DD)");
      // The increment happens in the condition, so argv[i] in the message below is already the
      // refused date and not the word --since.
      if (!ParseSince(argv[++i], filter.since))
        return Usage(
            ("--since takes a date as YYYY-MM-DD, not \"" + std::string(argv[i]) + "\"").c_str());
    } else if (arg == "--batch") {
      if (i + 1 >= argc) return Usage("--batch needs a batch's name");
      filter.batch = argv[++i];
    } else {
      return Usage(("list does not take \"" + arg + "\"").c_str());
    }
  }
  std::vector<ar::TestHeader> tests;
  ar::Result r = archive.list(filter, tests);
  if (!r) return Failed(r.error);
  // The lab's tests that are not this bench's own, when the lab archive answers.
  std::vector<bool> lab(tests.size(), false);
  // An unreachable lab or a failed query there is not an error of list: the warning goes to
  // standard error, which keeps the --json output parseable, and the local tests are still shown
  // with a status of OK.
  if (!LabArchiveUrl().empty()) {
    ar::OpenedPgArchive server = ar::OpenPgArchive(LabArchiveUrl());
    std::vector<ar::TestHeader> remote;
    if (server.archive) r = server.archive->list(filter, remote);
    if (!server.archive || !r) {
      std::fprintf(stderr, "strandline-rudu: archive: %s Only this bench's tests are listed.\n",
                   server.archive ? r.error.c_str() : server.error.c_str());
    } else {
      // A test this bench has sent is in both archives under one id. Such an id is listed once, as
      // the local copy, so the lab's part holds only tests that are not here.
      std::set<std::string> here;
      for (const auto& h : tests) here.insert(h.id);
      std::vector<std::pair<ar::TestHeader, bool>> all;
      for (auto& h : tests) all.emplace_back(std::move(h), false);
      for (auto& h : remote)
        if (!here.count(h.id)) all.emplace_back(std::move(h), true);
      // Newest first. The times are compared as text, which follows the clock because year, month
      // and day come first and are padded. Local tests were added first and the sort is stable, so
      // at equal times they stay ahead of the lab's.
      std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        return a.first.startedAt > b.first.startedAt;
      });
      // tests and lab are rebuilt together because they are parallel: lab[i] tells where tests[i]
      // came from, and the JSON below reads both by the same index.
      tests.clear();
      lab.clear();
      for (auto& [h, fromLab] : all) {
        tests.push_back(std::move(h));
        lab.push_back(fromLab);
      }
    }
  }

  if (json) {
    nlohmann::json out = nlohmann::json::array();
    for (std::size_t i = 0; i < tests.size(); i++) {
      const ar::TestHeader& h = tests[i];
      out.push_back({{"id", h.id},
                     {"started", h.startedAt},
                     {"stopped", h.stoppedAt},
                     {"state", ar::StateName(h.state)},
                     {"host", h.host},
                     {"unit_name", h.unitName},
                     {"unit_serial", h.unitSerial},
                     {"firmware", h.firmware},
                     {"sensor_serial", h.sensorSerial},
                     {"calibration", h.calibration},
                     {"unit_label", h.unitLabel},
                     {"sample_rate", h.sampleRate},
                     {"start_method", h.startMethod},
                     {"stop_method", h.stopMethod},
                     {"peak", h.peak},
                     {"valley", h.valley},
                     {"duration", Duration(h)},
                     {"rows", h.rows},
                     {"bench", h.host},
                     {"archive", lab[i] ? "lab" : "local"}});
      // Completes the object just pushed, so it has to follow the push_back.
      AddSpecimen(out.back(), h);
    }
    // Text kept by an older version may not be UTF-8: shown with U+FFFD, never an abort.
    std::printf("%s\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return ARCHIVE_EXIT_OK;
  }
  std::printf(
      "%-32s  %-19s  %-12s  %-5s  %-10s  %-5s  %12s  %12s  %10s  %6s  %-9s  %-12s  %-12s  %s\n",
      "ID", "STARTED", "BENCH", "UNIT", "SENSOR", "LABEL", "PEAK", "VALLEY", "DURATION", "ROWS",
      "STATE", "SPECIMEN", "BATCH", "VERDICT");
  // The widths here repeat those of the heading line; change both together or the columns drift
  // apart. Text from the archive goes through Printable first, since part of it may come from
  // other benches.
  for (const auto& h : tests)
    std::printf(
        "%-32s  %-19s  %-12s  %-5s  %-10s  %-5s  %12.6f  %12.6f  %10.3f  %6lld  %-9s  %-12s  "
        "%-12s  %s\n",
        Printable(h.id).c_str(), Printable(h.startedAt).c_str(), Printable(h.host).c_str(),
        Printable(h.unitName).c_str(), Printable(h.sensorSerial).c_str(),
        Printable(h.unitLabel).c_str(), h.peak, h.valley, Duration(h), h.rows,
        ar::StateName(h.state), Printable(h.specimenId).c_str(), Printable(h.batch).c_str(),
        ar::VerdictName(h.verdict));
  return ARCHIVE_EXIT_OK;
}

// The test an id (or its first digits) names: this bench's, else the lab archive's.
ar::Result LoadTest(ar::Archive& archive, const char* prefix, std::string& id,
                    ar::ArchivedTest& test) {
  // On success id holds the full id even when only its first digits were typed, so callers use id
  // and not the typed word in messages and audit entries.
  return LoadTestFromArchives(&archive, prefix, &id, &test);
}

// The full path of a file named on the command line, or the name as given when it has none.
std::string FullPath(const char* name) {
  std::error_code ec;
  // Works on the name alone, so the file need not exist yet: "out/../a.csv" given in /home/x
  // becomes /home/x/a.csv. With the error code overload a failure is reported in ec and does not
  // throw.
  const std::string path = std::filesystem::absolute(name, ec).lexically_normal().string();
  return ec ? std::string(name) : path;
}

int ExportCsv(ar::Archive& archive, int argc, char** argv);

int Export(ar::Archive& archive, int argc, char** argv) {
  // Must come before the count check, since "--csv ID FILE" has three words. The flag is dropped
  // here, so ExportCsv sees its own words from index 0.
  if (argc >= 1 && std::strcmp(argv[0], "--csv") == 0)
    return ExportCsv(archive, argc - 1, argv + 1);
  if (argc != 2) return Usage("export takes a test id and a file");
  std::string id;
  ar::ArchivedTest test;
  ar::Result r = LoadTest(archive, argv[0], id, test);
  if (!r) return Failed(r.error);
  // The file names its own full path on its first line, as a saved test does.
  const std::string path = FullPath(argv[1]);
  std::string error;
  // Zero means written. The audit entry follows only then, so a failed export leaves no entry
  // claiming that the file exists.
  if (WriteArchivedTestExport(path, test, &error) != 0) return Failed(error);
  Note(archive, "test exported", id, "", path);
  std::printf("Exported %s to %s (%lld rows).\n", id.c_str(), path.c_str(), test.header.rows);
  return ARCHIVE_EXIT_OK;
}

// A one-page PDF report of a test; needs no display.
int BatchReport(ar::Archive& archive, int argc, char** argv);

int Report(ar::Archive& archive, int argc, char** argv) {
  // Unlike --csv in Export, the --batch word is passed on, which is why BatchReport counts three
  // words and finds the batch at index 1.
  if (argc >= 1 && std::strcmp(argv[0], "--batch") == 0) return BatchReport(archive, argc, argv);
  if (argc != 2) return Usage("report takes a test id and a PDF file");
  std::string id;
  ar::ArchivedTest test;
  ar::Result r = LoadTest(archive, argv[0], id, test);
  if (!r) return Failed(r.error);
  const std::string path = FullPath(argv[1]);
  std::string error;
  std::string logoNote;
  if (WriteReportOfTest(test, path, &error, &logoNote, &archive) != 0) return Failed(error);
  // A remark about the logo does not fail the report: the file has been written, and the remark
  // goes to standard error beside the success line.
  if (!logoNote.empty()) std::fprintf(stderr, "%s\n", logoNote.c_str());
  Note(archive, "report made", id, "", path);
  std::printf("Wrote the report of %s to %s.\n", id.c_str(), path.c_str());
  return ARCHIVE_EXIT_OK;
}

int Import(ar::Archive& archive, int argc, char** argv) {
  if (argc < 1) return Usage("import takes one or more export files");
  // Files are handled one by one and a failure does not stop the rest. The status only ever moves
  // from OK to FAILED, so one bad file among five makes the command fail although the other four
  // may be stored.
  int status = ARCHIVE_EXIT_OK;
  for (int i = 0; i < argc; i++) {
    ar::ArchivedTest test;
    std::string same;
    ar::Result r = ar::ReadExportFile(argv[i], test);
    // An export file names no bench: the test is the bench's that imported it.
    if (test.header.host.empty()) test.header.host = ar::HostName();
    // Unless the archive holds it already: stored and queued for the lab archive, all in one
    // transaction.
    const bool queue = !LabArchiveUrl().empty() && archive.outbox();
    // An unreadable file skips the store and keeps the reader's own error for the message below.
    // The prefix naming the file is added only to errors of the store.
    if (r) {
      ar::AuditEntry entry =
          AuditEntryOf("test imported", AuditTestObject(test.header.id), "", FullPath(argv[i]));
      r = archive.storeIfNewAudited(test, queue, same, entry);
      if (!r) r.error = "Cannot import " + std::string(argv[i]) + ": " + r.error;
    }
    // A non-empty same is the id under which the archive holds the test already. This counts as
    // neither an import nor a failure: the status is left alone, so running the same import twice
    // succeeds both times.
    if (r && !same.empty()) {
      std::printf("%s is already in the archive as ID %s: it is not imported again.\n", argv[i],
                  same.c_str());
      continue;
    }
    if (!r) {
      std::fprintf(stderr, "strandline-rudu: archive: %s Nothing of it was imported.\n",
                   r.error.c_str());
      status = ARCHIVE_EXIT_FAILED;
      continue;
    }
    std::printf("Imported %s as %s (%lld rows).\n", argv[i], test.header.id.c_str(),
                test.header.rows);
  }
  return status;
}

// Refuses a test that a running program is recording, as the archive panel does: a test in
// state Recording while a program holds the data home's lock is that program's test, not one
// left unfinished.
ar::Result RefuseRecordingTest(ar::Archive& archive, const std::string& id) {
  ar::ListFilter filter;
  // The text filter only narrows the search and may return other tests too, hence the exact
  // comparison of ids below.
  filter.text = id;
  std::vector<ar::TestHeader> found;
  ar::Result r = archive.list(filter, found);
  if (!r) return r;
  bool recording = false;
  for (const auto& h : found)
    recording = recording || (h.id == id && h.state == ar::TestState::Recording);
  if (!recording) return {};
  char home[MAX_PATHNAME_LEN] = "";
  // The holder decides: 0 means that no program has the data home, so the test was left unfinished
  // and may go. A positive value is a process id, named in the message. When the data home cannot
  // be found, -1 falls through to the refusal as well, so doubt keeps the test.
  const pid_t holder = GetProjectDir(home) == 0 ? rudu::DataHomeLockHolder(home) : -1;
  if (holder == 0) return {};  // unfinished: no program records it
  std::string why = "This test is still being recorded";
  if (holder > 0) why += " by Strandline RUDU (process " + std::to_string(holder) + ")";
  return ar::Result::Fail(why + ": stop it before deleting it.");
}

// The reason for a deletion, asked on the terminal when none was given ("" when there is none).
std::string AskReason() {
  // Without a terminal nothing is asked, so a script or a pipe does not hang on the prompt; the
  // deletion then goes on with an empty reason.
  if (!::isatty(STDIN_FILENO)) return {};
  std::fprintf(stderr, "Reason for deleting the test: ");
  // At most 511 characters of the answer are taken, as fgets keeps one byte for the terminator.
  char line[512] = "";
  if (!std::fgets(line, sizeof line, stdin)) return {};
  std::string reason = line;
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  return reason;
}

int Delete(ar::Archive& archive, int argc, char** argv) {
  std::string reason;
  bool reasonGiven = false;
  // The id has to come first: "delete --reason TEXT ID" has three words too, but its second is
  // TEXT, so it ends in the usage message.
  if (argc == 3 && std::strcmp(argv[1], "--reason") == 0) {
    reason = argv[2];
    // Kept apart from the text so that an explicit empty reason, --reason "", also suppresses the
    // question.
    reasonGiven = true;
  } else if (argc != 1) {
    return Usage("delete takes one test id and, optionally, --reason TEXT");
  }
  std::string id;
  // Each step runs only if the one before succeeded, and the first error is the one shown. The
  // refusal of a test being recorded comes before the question, so no one types a reason for a
  // deletion that cannot happen.
  ar::Result r = archive.resolve(argv[0], id);
  if (r) r = RefuseRecordingTest(archive, id);
  if (r && !reasonGiven) reason = AskReason();
  ar::AuditEntry entry = AuditEntryOf("test deleted", AuditTestObject(id), "", "", reason);
  // The entry travels with the removal and is not recorded by Note afterwards, where a failure
  // would only be a warning.
  if (r) r = archive.removeAudited(id, entry);
  if (!r) return Failed(r.error);
  std::printf("Deleted %s.\n", id.c_str());
  return ARCHIVE_EXIT_OK;
}

int Sync(ar::Archive& archive, int argc, char** argv) {
  const bool all = argc == 1 && std::strcmp(argv[0], "--all") == 0;
  if (argc != 0 && !all) return Usage("sync takes no arguments but --all");
  const std::string url = LabArchiveUrl();
  // Checked before anything is queued, so sync --all without a lab archive leaves the queue as it
  // was.
  if (url.empty()) {
    std::fprintf(stderr,
                 "strandline-rudu: archive: no lab archive is set: set %s to its URL "
                 "(postgresql://USER@HOST/DATABASE) and put the password in ~/.pgpass\n",
                 ar::kArchiveUrlVariable);
    return ARCHIVE_EXIT_UNAVAILABLE;
  }
  if (all) {
    // Every kept test of this bench, also those kept before the lab archive was set; the lab
    // archive skips those it holds already.
    std::vector<ar::TestHeader> kept;
    ar::Result r = archive.list({}, kept);
    std::reverse(kept.begin(), kept.end());  // oldest first
    // A failed list or a failed enqueue ends the loop through r. Tests still in state Recording
    // are left out because they are not finished.
    for (std::size_t i = 0; r && i < kept.size(); i++)
      if (kept[i].state != ar::TestState::Recording) r = archive.outbox()->enqueue(kept[i].id);
    if (!r) return Failed(r.error);
  }
  ar::LabSync sync(archive, url, std::chrono::seconds(LAB_ARCHIVE_RETRY));
  // One pass in the foreground. What it did comes back sorted by outcome, and the lines below
  // print each group before the status is chosen.
  const ar::SyncPass pass = sync.syncNow();
  for (const auto& h : pass.sent)
    std::printf("Sent %s (%lld rows) to %s.\n", h.id.c_str(), h.rows, sync.shownUrl().c_str());
  // The lab may hold the same test under another id than this bench does; both are then printed,
  // so that it can be found there.
  for (const auto& [id, labId] : pass.already)
    if (labId == id)
      std::printf("%s was in the lab archive already: not sent again.\n", id.c_str());
    else
      std::printf("%s is in the lab archive already as ID %s: not sent again.\n", id.c_str(),
                  labId.c_str());
  // The two groups differ in what happens next: a refused test stays in the queue for a later
  // pass, while one set aside no longer holds up those behind it.
  for (const auto& why : pass.refused)
    std::fprintf(stderr, "strandline-rudu: archive: %s It stays queued.\n", why.c_str());
  for (const auto& why : pass.setAside)
    std::fprintf(stderr,
                 "strandline-rudu: archive: %s Sending it again cannot help: it is set aside and "
                 "the queue goes on.\n",
                 why.c_str());
  // This list is for information and has no part in the exit status, which looks at refused and
  // setAside of this pass.
  if (!pass.asideTests.empty()) {
    std::fprintf(stderr,
                 "strandline-rudu: archive: %zu %s refused for good and set aside (archive sync "
                 "--all tries again):\n",
                 pass.asideTests.size(), pass.asideTests.size() == 1 ? "test was" : "tests were");
    for (const auto& [id, why] : pass.asideTests)
      std::fprintf(stderr, "  %s: %s\n", Printable(id).c_str(), Printable(why).c_str());
  }
  // Tested after the groups are printed, so tests that went through before the connection failed
  // are still reported as sent.
  if (!pass.reachable) {
    std::fprintf(stderr, "strandline-rudu: archive: %s %lld %s in this bench's queue.\n",
                 pass.error.c_str(), pass.waiting, pass.waiting == 1 ? "test stays" : "tests stay");
    return ARCHIVE_EXIT_UNAVAILABLE;
  }
  std::printf("%zu %s sent, %lld waiting.\n", pass.sent.size(),
              pass.sent.size() == 1 ? "test" : "tests", pass.waiting);
  // Success means that nothing was refused or set aside. Tests can still be waiting, and the line
  // above gives their number.
  return pass.refused.empty() && pass.setAside.empty() ? ARCHIVE_EXIT_OK : ARCHIVE_EXIT_FAILED;
}

// A summary as JSON: null where it has no value (no test, one test's spread, a mean of 0).
nlohmann::json SummaryJson(const ar::Summary& s) {
  const auto number = [](double v) {
    // JSON has no form for NaN or infinity, so a figure that is not finite becomes null.
    return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json();
  };
  return {{"n", s.n},
          {"mean", number(s.mean)},
          {"sd", number(s.sd)},
          {"cv_percent", number(s.cv)},
          {"min", number(s.min)},
          {"max", number(s.max)}};
}

int Stats(ar::Archive& archive, int argc, char** argv) {
  ar::ListFilter filter;
  bool json = false, batchGiven = false;
  for (int i = 0; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg == "--json") {
      json = true;
    } else if (arg == "--batch") {
      if (i + 1 >= argc) return Usage("--batch needs a batch");
      filter.batch = argv[++i];
      // Tells a batch that was named from none at all, which an empty filter.batch cannot do: with
      // --batch "" the JSON shows an empty string, without the option null.
      batchGiven = true;
    } else if (arg == "--since") {
      if (i + 1 >= argc) return Usage("--since needs a date (YYYY-MM-DD)");
      if (!ParseSince(argv[++i], filter.since))
        return Usage(
            ("--since takes a date as YYYY-MM-DD, not \"" + std::string(argv[i]) + "\"").c_str());
    } else {
      return Usage(("stats does not take \"" + arg + "\"").c_str());
    }
  }
  std::vector<ar::TestResults> results;
  std::string labNote, error;
  if (ListBatchResults(&archive, filter, true, &results, &labNote, &error) != 0)
    return Failed(error);
  // The note about the lab goes to standard error, so the figures on standard output stay valid
  // JSON under --json.
  if (!labNote.empty()) std::fprintf(stderr, "strandline-rudu: archive: %s\n", labNote.c_str());
  const ar::BatchStatistics s = ar::SummarizeResults(results);
  if (json) {
    nlohmann::json units = nlohmann::json::array();
    // Each group carries its own unit labels, so figures measured in different units are not mixed
    // into one mean.
    for (const ar::UnitStatistics& u : s.units)
      units.push_back({{"unit", u.unitLabel},
                       {"stress_unit", u.stressLabel},
                       {"tests", u.tests},
                       {"peak", SummaryJson(u.peak)},
                       {"valley", SummaryJson(u.valley)},
                       {"final", SummaryJson(u.final)},
                       {"peak_stress", SummaryJson(u.peakStress)}});
    const nlohmann::json out = {
        {"batch", batchGiven ? nlohmann::json(filter.batch) : nlohmann::json()},
        {"since", filter.since.empty() ? nlohmann::json() : nlohmann::json(filter.since)},
        {"tests", s.tests},
        {"passed", s.passed},
        {"failed", s.failed},
        {"no_verdict", s.noVerdict},
        {"results", units}};
    std::printf("%s\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return ARCHIVE_EXIT_OK;
  }
  if (batchGiven) std::printf("Batch %s: ", Printable(filter.batch).c_str());
  std::printf("%s.\n", VerdictCounts(s).c_str());
  const std::vector<std::string> headings = StatisticsHeadings();
  // Indexes 0 to 6 are read without a bounds check, here and in the rows below. StatisticsHeadings
  // and StatisticsRows must both supply at least seven columns, in the same order.
  std::printf("%-24s  %6s  %14s  %14s  %8s  %14s  %14s\n", headings[0].c_str(), headings[1].c_str(),
              headings[2].c_str(), headings[3].c_str(), headings[4].c_str(), headings[5].c_str(),
              headings[6].c_str());
  for (const auto& row : StatisticsRows(s))
    std::printf("%-24s  %6s  %14s  %14s  %8s  %14s  %14s\n", Printable(row[0]).c_str(),
                row[1].c_str(), row[2].c_str(), row[3].c_str(), row[4].c_str(), row[5].c_str(),
                row[6].c_str());
  return ARCHIVE_EXIT_OK;
}

// The tests of a batch (this bench's and the lab's), refused when there are none.
int BatchTestsOf(ar::Archive& archive, const std::string& batch,
                 std::vector<ar::TestHeader>& tests) {
  ar::ListFilter filter;
  filter.batch = batch;
  filter.sortBy = ar::SortBy::Started;
  filter.descending = false;
  std::string labNote, error;
  // Errors are printed here, and callers only pass a status other than OK on; printing again there
  // would show the message twice.
  if (ListBatchTests(&archive, filter, true, &tests, &labNote, &error) != 0) return Failed(error);
  if (!labNote.empty()) std::fprintf(stderr, "strandline-rudu: archive: %s\n", labNote.c_str());
  // An unknown batch name ends here, before a file is written, so a mistyped batch does not leave
  // an empty CSV or report behind.
  if (tests.empty())
    return Failed("No test in the archive is of batch \"" + Printable(batch) + "\".");
  // Oldest first, whatever order the combined list comes in. Being stable, the sort keeps tests
  // with equal start times in the order they were listed.
  std::stable_sort(
      tests.begin(), tests.end(),
      [](const ar::TestHeader& a, const ar::TestHeader& b) { return a.startedAt < b.startedAt; });
  return ARCHIVE_EXIT_OK;
}

// export --csv ID FILE or export --csv --batch BATCH FILE.
int ExportCsv(ar::Archive& archive, int argc, char** argv) {
  std::vector<ar::TestHeader> tests;
  if (argc == 3 && std::strcmp(argv[0], "--batch") == 0) {
    if (const int status = BatchTestsOf(archive, argv[1], tests); status != ARCHIVE_EXIT_OK)
      return status;
  } else if (argc == 2) {
    std::string id;
    ar::ArchivedTest test;
    ar::Result r = LoadTest(archive, argv[0], id, test);
    if (!r) return Failed(r.error);
    // Only the header is kept, since WriteBatchCsv takes headers together with the archive. A
    // single test thus goes down the same path as a batch, as a list of one.
    tests.push_back(std::move(test.header));
  } else {
    return Usage("export --csv takes a test id or --batch BATCH, and a file");
  }
  // The file is the last word in both accepted forms: index 2 of "--batch BATCH FILE", index 1 of
  // "ID FILE".
  const std::string path = FullPath(argv[argc - 1]);
  std::string error;
  if (WriteBatchCsv(&archive, tests, path, &error) != 0) return Failed(error);
  std::printf("Exported %zu %s to %s (results) and %s (readings).\n", tests.size(),
              tests.size() == 1 ? "test" : "tests", path.c_str(), ReadingsCsvPath(path).c_str());
  return ARCHIVE_EXIT_OK;
}

// report --batch BATCH FILE.pdf
int BatchReport(ar::Archive& archive, int argc, char** argv) {
  // The count includes the --batch word itself.
  if (argc != 3) return Usage("report --batch takes a batch and a PDF file");
  std::vector<ar::TestHeader> tests;
  if (const int status = BatchTestsOf(archive, argv[1], tests); status != ARCHIVE_EXIT_OK)
    return status;
  const std::string path = FullPath(argv[2]);
  std::string error, logoNote;
  if (WriteBatchReportOfTests(&archive, tests, argv[1], path, &error, &logoNote) != 0)
    return Failed(error);
  if (!logoNote.empty()) std::fprintf(stderr, "%s\n", logoNote.c_str());
  std::printf("Wrote the report of batch %s (%zu %s) to %s.\n", Printable(argv[1]).c_str(),
              tests.size(), tests.size() == 1 ? "test" : "tests", path.c_str());
  return ARCHIVE_EXIT_OK;
}

}  // namespace

const char* ArchiveCommandUsage(void) {
  return USAGE;
}

int RunArchiveCommand(int argc, char** argv) {
  if (argc < 1) return Usage("a command is missing");
  const std::string command = argv[0];
  if (command == "--help" || command == "help") {
    std::printf("%s", USAGE);
    return ARCHIVE_EXIT_OK;
  }
  // Unknown words are refused before the archive is opened, so a typing error does not touch the
  // data home. A new command needs an entry here and its own line in the dispatch below.
  if (command != "list" && command != "stats" && command != "export" && command != "report" &&
      command != "import" && command != "delete" && command != "sync" && command != "verify")
    return Usage(("unknown command \"" + command + "\"").c_str());

  const std::string path = TestArchivePath();
  if (path.empty()) {
    std::fprintf(stderr, "strandline-rudu: archive: the data home cannot be found or created\n");
    return ARCHIVE_EXIT_UNAVAILABLE;
  }
  ar::OpenedArchive opened = ar::OpenSqliteArchive(path);
  if (!opened.archive) {
    std::fprintf(stderr, "strandline-rudu: archive: %s It is left as it is.\n",
                 opened.error.c_str());
    return ARCHIVE_EXIT_UNAVAILABLE;
  }
  // opened owns the archive and lives until this function returns, so the handlers may use the
  // reference but must not keep it.
  ar::Archive& archive = *opened.archive;
  // What this command keeps (an import) is sealed as the program seals it.
  std::string keyProblem;
  // Set up before the import runs, since tests are sealed as they are stored. A problem with the
  // key is reported and the import still goes on.
  if (command == "import") {
    SignWithBenchKey(archive, &keyProblem);
    if (!keyProblem.empty())
      std::fprintf(stderr, "strandline-rudu: archive: %s\n", keyProblem.c_str());
  }
  if (command == "list") return List(archive, argc - 1, argv + 1);
  if (command == "stats") return Stats(archive, argc - 1, argv + 1);
  if (command == "export") return Export(archive, argc - 1, argv + 1);
  if (command == "report") return Report(archive, argc - 1, argv + 1);
  if (command == "import") return Import(archive, argc - 1, argv + 1);
  if (command == "sync") return Sync(archive, argc - 1, argv + 1);
  if (command == "verify") return RunArchiveVerify(archive, argc - 1, argv + 1);
  // Delete is what remains after the checks above. A word added to the accepted list without a
  // dispatch line would therefore end up here and be run as a deletion.
  return Delete(archive, argc - 1, argv + 1);
}
