#include "app/AuditCommand.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/ArchiveCommand.h"
#include "archive/AuditTrail.h"
#include "archive/SqliteArchive.h"
#include "archive/TestSeal.h"
#include "measure/TestArchive.h"
#include "platform/Utility.h"

namespace ar = rudu::archive;

namespace {

const char USAGE[] =
    "Usage: strandline-rudu audit list [--since DATE] [--json]\n"
    "       strandline-rudu audit verify\n"
    "       strandline-rudu bench key\n"
    "       strandline-rudu archive verify [ID|--all]\n";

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
  return GetProjectDir(directory) == 0 ? std::string(directory) : std::string();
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

int Verify(ar::Archive& archive, int argc, char**) {
  if (argc != 0) return Usage("audit", "verify takes no arguments");
  std::vector<ar::AuditEntry> entries;
  if (ar::Result r = archive.auditTrail()->entries({}, entries); !r)
    return Failed("audit", r.error);
  const std::string fault = ar::AuditChainFault(entries);
  if (!fault.empty())
    return Failed("audit",
                  "The audit trail of " + archive.location() + " is broken: " + fault + ".");
  std::printf("The audit trail holds %zu %s; the chain holds.\n", entries.size(),
              entries.size() == 1 ? "entry" : "entries");
  return ARCHIVE_EXIT_OK;
}

}  // namespace

const char* AuditCommandUsage(void) {
  return USAGE;
}

int RunArchiveVerify(ar::Archive& local, int argc, char** argv) {
  std::vector<std::string> ids;
  bool all = argc == 0;
  if (argc == 1 && std::strcmp(argv[0], "--all") == 0) {
    all = true;
  } else if (argc == 1) {
    std::string id;
    if (ar::Result r = local.resolve(argv[0], id); !r) return Failed("archive", r.error);
    ids.push_back(id);
  } else if (argc != 0) {
    return Usage("archive", "verify takes a test id or --all");
  }
  if (all) {
    std::vector<ar::TestHeader> tests;
    ar::ListFilter oldestFirst;
    oldestFirst.descending = false;
    if (ar::Result r = local.list(oldestFirst, tests); !r) return Failed("archive", r.error);
    for (const auto& h : tests)
      if (h.state != ar::TestState::Recording) ids.push_back(h.id);
  }
  const std::string trusted = BenchPublicKeyOfDataHome();
  int verified = 0, altered = 0, unsignedTests = 0;
  for (const std::string& id : ids) {
    ar::SealCheck check;
    if (ar::Result r = ar::VerifyArchivedTest(local, id, trusted, check); !r)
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
  return Verify(*archive, argc - 1, argv + 1);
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
  std::printf("%s\n", key.publicHex().c_str());
  return ARCHIVE_EXIT_OK;
}
