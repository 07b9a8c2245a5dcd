/*
 * Lists and checks the audit trail, verifies the seals of archived tests and prints this bench's
 * public key. RunAuditCommand opens the local archive itself, while RunArchiveVerify is handed one
 * that is already open; with --lab both turn to the lab archive and stop if it cannot be opened.
 * The trail is checked chain by chain, one chain per bench, and tests one by one against the key
 * expected for them. A broken chain or an altered test does not end the run: the rest is still
 * checked, and the exit status tells of it afterwards.
 */
#include "app/AuditCommand.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/ArchiveCommand.h"
#include "archive/AuditTrail.h"
#include "archive/PgArchive.h"
#include "archive/SqliteArchive.h"
#include "archive/TestSeal.h"
#include "measure/LabArchive.h"
#include "measure/TestArchive.h"
#include "platform/Utility.h"

namespace ar = rudu::archive;

namespace {

const char USAGE[] =
    "Usage: strandline-rudu audit list [--since DATE] [--json]\n"
    "       strandline-rudu audit verify [--lab]\n"
    "       strandline-rudu bench key\n"
    "       strandline-rudu archive verify [ID|--all] [--lab]\n"
    "--lab checks the lab archive (STRANDLINE_ARCHIVE_URL): every bench's tests and trails.\n";

int Usage(const char* command, const std::string& problem) {
  std::fprintf(stderr, "strandline-rudu: %s: %s\n%s", command, problem.c_str(), USAGE);
  return ARCHIVE_EXIT_USAGE;
}

int Failed(const char* command, const std::string& why) {
  std::fprintf(stderr, "strandline-rudu: %s: %s\n", command, why.c_str());
  return ARCHIVE_EXIT_FAILED;
}

// A text for the terminal: control characters shown escaped.
std::string Printable(const std::string& text) {
  std::string out;
  char code[8];
  for (const char c : text) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative, count as below
    // 0x20 and be escaped. As it is, an escape byte becomes \x1b while the bytes of UTF-8 letters
    // pass through unchanged.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      std::snprintf(code, sizeof code, "\\x%02x", u);
      out += code;
    } else {
      out += c;
    }
  }
  return out;
}

std::string DataHome() {
  char directory[MAX_PATHNAME_LEN] = "";
  // An empty string stands for failure, which RunBenchCommand tests.
  return GetProjectDir(directory) == 0 ? std::string(directory) : std::string();
}

// The lab archive (read only), or a message and null.
std::unique_ptr<ar::PgArchive> OpenLab(const char* command) {
  const std::string url = LabArchiveUrl();
  if (url.empty()) {
    std::fprintf(stderr,
                 "strandline-rudu: %s: no lab archive is set: set %s to its URL "
                 "(postgresql://USER@HOST/DATABASE)\n",
                 command, ar::kArchiveUrlVariable);
    return nullptr;
  }
  ar::OpenedPgArchive opened = ar::OpenPgArchive(url);
  if (!opened.archive)
    std::fprintf(stderr, "strandline-rudu: %s: %s\n", command, opened.error.c_str());
  // On failure this moves out a null pointer, so callers need one check for both cases; the reason
  // has been printed by then.
  return std::move(opened.archive);
}

// The local archive, or a message and null.
std::unique_ptr<ar::Archive> OpenLocal(const char* command) {
  const std::string path = TestArchivePath();
  if (path.empty()) {
    std::fprintf(stderr, "strandline-rudu: %s: the data home cannot be found or created\n",
                 command);
    return nullptr;
  }
  ar::OpenedArchive opened = ar::OpenSqliteArchive(path);
  if (!opened.archive)
    std::fprintf(stderr, "strandline-rudu: %s: %s It is left as it is.\n", command,
                 opened.error.c_str());
  return std::move(opened.archive);
}

// "YYYY-MM-DD" as the start of that day in UTC, for the trail's times.
bool ParseDay(const std::string& text, std::string& since) {
  int y = 0, m = 0, d = 0, used = 0;
  // The scan must consume 10 characters and the text must have no more: "2024-3-5" stops at 8 and
  // "2024-03-05 10:00" is too long, so both are refused. No time of day is taken here, unlike in
  // archive list.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &m, &d, &used) != 3 || used != 10 ||
      text.size() != 10 || m < 1 || m > 12 || d < 1 || d > 31 || y < 1)
    return false;
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02d-%02dT00:00:00Z", y, m, d);
  since = out;
  return true;
}

int List(ar::Archive& archive, int argc, char** argv) {
  ar::AuditFilter filter;
  bool json = false;
  for (int i = 0; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg == "--json") {
      // A --since with no word after it fails this test and is reported by the last branch as a
      // word that list does not take.
      json = true;
    } else if (arg == "--since" && i + 1 < argc) {
      if (!ParseDay(argv[++i], filter.since))
        return Usage("audit",
                     "--since takes a date as YYYY-MM-DD, not \"" + std::string(argv[i]) + "\"");
    } else {
      return Usage("audit", "list does not take \"" + arg + "\"");
    }
  }
  std::vector<ar::AuditEntry> entries;
  if (ar::Result r = archive.auditTrail()->entries(filter, entries); !r)
    return Failed("audit", r.error);
  if (json) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& e : entries)
      out.push_back({{"seq", e.seq},
                     {"at", e.at},
                     {"local", ar::AuditLocalTime(e.at)},
                     {"bench", e.bench},
                     {"operator", e.operatorName},
                     {"action", e.action},
                     {"object", e.object},
                     {"old", e.oldValue},
                     {"new", e.newValue},
                     {"reason", e.reason},
                     {"hash", e.hash}});
    std::printf("%s\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return ARCHIVE_EXIT_OK;
  }
  std::printf("%-6s  %-19s  %-12s  %-12s  %-20s  %s\n", "SEQ", "TIME", "BENCH", "OPERATOR",
              "ACTION", "OBJECT, OLD -> NEW, REASON");
  for (const auto& e : entries) {
    std::string what = e.object;
    // A missing side is shown as a dash, so an entry with only a new value 5 reads "object: - ->
    // 5". With neither value the arrow is left out.
    if (!e.oldValue.empty() || !e.newValue.empty())
      what += ": " + (e.oldValue.empty() ? "-" : e.oldValue) + " -> " +
              (e.newValue.empty() ? "-" : e.newValue);
    if (!e.reason.empty()) what += " (reason: " + e.reason + ")";
    std::printf("%-6lld  %-19s  %-12s  %-12s  %-20s  %s\n", e.seq, ar::AuditLocalTime(e.at).c_str(),
                Printable(e.bench).c_str(), Printable(e.operatorName).c_str(),
                Printable(e.action).c_str(), Printable(what).c_str());
  }
  return ARCHIVE_EXIT_OK;
}

// Each bench's chain in archive (one for the local archive), checked link by link.
int Verify(ar::Archive& archive) {
  std::vector<ar::AuditEntry> entries;
  if (ar::Result r = archive.auditTrail()->entries({}, entries); !r)
    return Failed("audit", r.error);
  // The local archive keeps one chain; the lab's entries come by bench, then seq.
  const bool local = !dynamic_cast<ar::PgArchive*>(&archive);
  if (entries.empty()) std::printf("The audit trail holds 0 entries; the chain holds.\n");
  int status = ARCHIVE_EXIT_OK;
  // Takes one run of entries per turn. Lab entries of benches A, A, B give the runs 0-1 and 2.
  // This relies on a bench's entries being adjacent; scattered ones would be cut into pieces and
  // checked as separate chains. The inner loop passes at least the first entry, so the outer one
  // moves on.
  for (std::size_t first = 0; first < entries.size();) {
    std::size_t end = first;
    while (end < entries.size() && (local || entries[end].bench == entries[first].bench)) end++;
    const std::vector<ar::AuditEntry> chain(entries.begin() + static_cast<long>(first),
                                            entries.begin() + static_cast<long>(end));
    // An empty text means that the chain holds; otherwise it describes the break.
    const std::string fault = ar::AuditChainFault(chain);
    if (!fault.empty()) {
      // The return value is not used, because the loop goes on to the other chains; status keeps
      // the failure for the end.
      Failed("audit", "The audit trail of " + archive.location() + " is broken: " + fault + ".");
      status = ARCHIVE_EXIT_FAILED;
    } else {
      const std::string whose = local ? "" : "of bench " + Printable(chain.front().bench) + " ";
      std::printf("The audit trail %sholds %zu %s; the chain holds.\n", whose.c_str(), chain.size(),
                  chain.size() == 1 ? "entry" : "entries");
    }
    first = end;
  }
  return status;
}

}  // namespace

const char* AuditCommandUsage(void) {
  return USAGE;
}

int RunArchiveVerify(ar::Archive& local, int argc, char** argv) {
  std::vector<std::string> ids;
  // Copied so that --lab can be taken out wherever it stands; what is left is nothing, --all or an
  // id.
  std::vector<std::string> words(argv, argv + argc);
  const auto lab = std::find(words.begin(), words.end(), "--lab");
  const bool onLab = lab != words.end();
  if (onLab) words.erase(lab);
  std::unique_ptr<ar::PgArchive> server;
  if (onLab && !(server = OpenLab("archive"))) return ARCHIVE_EXIT_UNAVAILABLE;
  // Points into server or at the caller's archive, so the code below is the same for both. server
  // must stay alive as long as the reference is used.
  ar::Archive& archive = server ? static_cast<ar::Archive&>(*server) : local;
  bool all = words.empty();
  if (words.size() == 1 && words[0] == "--all") {
    all = true;
  } else if (words.size() == 1) {
    std::string id;
    if (ar::Result r = archive.resolve(words[0], id); !r) return Failed("archive", r.error);
    ids.push_back(id);
  } else if (!words.empty()) {
    return Usage("archive", "verify takes a test id or --all, and --lab");
  }
  if (all) {
    std::vector<ar::TestHeader> tests;
    ar::ListFilter oldestFirst;
    oldestFirst.descending = false;
    if (ar::Result r = archive.list(oldestFirst, tests); !r) return Failed("archive", r.error);
    // Tests still being recorded are skipped, as they are not finished. This applies to the whole
    // list only; an id named on the command line is checked in whatever state it is.
    for (const auto& h : tests)
      if (h.state != ar::TestState::Recording) ids.push_back(h.id);
  }
  const std::string ownKey = BenchPublicKeyOfDataHome();
  int verified = 0, altered = 0, unsignedTests = 0;
  for (const std::string& id : ids) {
    // On the lab archive a test is trusted under the key its bench registered.
    std::string trusted = ownKey;
    if (server) {
      ar::TestSeal seal;
      bool sealed = false;
      if (ar::Result r = server->sealOf(id, seal, sealed); !r) return Failed("archive", r.error);
      // Cleared first, so this bench's own key does not stand in for another's. The key is then
      // looked up by the bench named in the seal, and stays empty for a test without one.
      trusted.clear();
      if (sealed) {
        if (ar::Result r = server->benchKey(seal.bench, trusted); !r)
          return Failed("archive", r.error);
      }
    }
    ar::SealCheck check;
    // An error here means that the check could not be carried out, and it ends the run. A test
    // that was checked and found altered is a result, counted below.
    if (ar::Result r = ar::VerifyArchivedTest(archive, id, trusted, check); !r)
      return Failed("archive", r.error);
    switch (check.state) {
      case ar::SealState::Verified:
        verified++;
        std::printf("%s  verified\n", id.c_str());
        break;
      case ar::SealState::Unsigned:
        unsignedTests++;
        std::printf("%s  unsigned (kept before tests were signed)\n", id.c_str());
        break;
      case ar::SealState::Altered:
        altered++;
        std::printf("%s  ALTERED: %s\n", id.c_str(), Printable(check.what).c_str());
        break;
    }
  }
  std::printf("%zu %s: %d verified, %d altered, %d unsigned.\n", ids.size(),
              ids.size() == 1 ? "test" : "tests", verified, altered, unsignedTests);
  // Only altered tests fail the command; unsigned ones are counted and shown but leave the status
  // at OK.
  return altered == 0 ? ARCHIVE_EXIT_OK : ARCHIVE_EXIT_FAILED;
}

int RunAuditCommand(int argc, char** argv) {
  if (argc < 1) return Usage("audit", "a command is missing");
  const std::string command = argv[0];
  if (command == "--help" || command == "help") {
    std::printf("%s", USAGE);
    return ARCHIVE_EXIT_OK;
  }
  if (command != "list" && command != "verify")
    return Usage("audit", "unknown command \"" + command + "\"");
  std::unique_ptr<ar::Archive> archive = OpenLocal("audit");
  if (!archive) return ARCHIVE_EXIT_UNAVAILABLE;
  if (command == "list") return List(*archive, argc - 1, argv + 1);
  // The trail of the lab is verified through the same function, which recognizes the kind of
  // archive by itself.
  if (argc == 2 && std::strcmp(argv[1], "--lab") == 0) {
    std::unique_ptr<ar::PgArchive> server = OpenLab("audit");
    return server ? Verify(*server) : ARCHIVE_EXIT_UNAVAILABLE;
  }
  if (argc != 1) return Usage("audit", "verify takes no arguments but --lab");
  return Verify(*archive);
}

int RunBenchCommand(int argc, char** argv) {
  if (argc != 1 || std::strcmp(argv[0], "key") != 0)
    return Usage("bench", argc < 1 ? "a command is missing" : "bench takes key");
  const std::string home = DataHome();
  if (home.empty()) {
    std::fprintf(stderr, "strandline-rudu: bench: the data home cannot be found or created\n");
    return ARCHIVE_EXIT_UNAVAILABLE;
  }
  ar::BenchKey key;
  std::string error;
  if (!ar::LoadBenchKey(home, key, error)) {
    std::fprintf(stderr, "strandline-rudu: bench: %s\n", error.c_str());
    return ARCHIVE_EXIT_UNAVAILABLE;
  }
  // Only the public half is printed, alone on its line, so that the output can be copied or piped
  // as it is.
  std::printf("%s\n", key.publicHex().c_str());
  return ARCHIVE_EXIT_OK;
}
