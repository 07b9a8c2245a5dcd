#include "app/ArchiveCommand.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "archive/ExportFile.h"
#include "archive/SqliteArchive.h"
#include "measure/TestArchive.h"

namespace ar = rudu::archive;

namespace {

const char USAGE[] =
    "Usage: strandline-rudu archive list [--since DATE] [--json]\n"
    "       strandline-rudu archive export ID FILE\n"
    "       strandline-rudu archive import FILE...\n"
    "       strandline-rudu archive delete ID\n";

int Usage(const char* problem) {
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
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3 || used != 10)
    return false;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || y < 1 || y > 9999) return false;
  char out[64];
  if (text.size() == 10) {
    std::snprintf(out, sizeof out, "%04d-%02d-%02d", y, mo, d);
    since = out;
    return true;
  }
  if (text[10] != ' ' && text[10] != 'T') return false;
  const std::string clock = text.substr(11);
  int n = 0;
  if (std::sscanf(clock.c_str(), "%2d:%2d:%2d%n", &h, &mi, &s, &n) == 3 &&
      static_cast<size_t>(n) == clock.size()) {
  } else if (std::sscanf(clock.c_str(), "%2d:%2d%n", &h, &mi, &n) == 2 &&
             static_cast<size_t>(n) == clock.size()) {
    s = 0;
  } else {
    return false;
  }
  if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) return false;
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
  since = out;
  return true;
}

double Duration(const ar::TestHeader& h) {
  return h.step * static_cast<double>(h.rows);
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
      if (!ParseSince(argv[++i], filter.since))
        return Usage(
            ("--since takes a date as YYYY-MM-DD, not \"" + std::string(argv[i]) + "\"").c_str());
    } else {
      return Usage(("list does not take \"" + arg + "\"").c_str());
    }
  }
  std::vector<ar::TestHeader> tests;
  ar::Result r = archive.list(filter, tests);
  if (!r) return Failed(r.error);

  if (json) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& h : tests)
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
                     {"rows", h.rows}});
    std::printf("%s\n", out.dump(2).c_str());
    return ARCHIVE_EXIT_OK;
  }
  std::printf("%-32s  %-19s  %-5s  %-10s  %-5s  %12s  %12s  %10s  %6s  %s\n", "ID", "STARTED",
              "UNIT", "SENSOR", "LABEL", "PEAK", "VALLEY", "DURATION", "ROWS", "STATE");
  for (const auto& h : tests)
    std::printf("%-32s  %-19s  %-5s  %-10s  %-5s  %12.6f  %12.6f  %10.3f  %6lld  %s\n",
                h.id.c_str(), h.startedAt.c_str(), h.unitName.c_str(), h.sensorSerial.c_str(),
                h.unitLabel.c_str(), h.peak, h.valley, Duration(h), h.rows, ar::StateName(h.state));
  return ARCHIVE_EXIT_OK;
}

int Export(ar::Archive& archive, int argc, char** argv) {
  if (argc != 2) return Usage("export takes a test id and a file");
  std::string id;
  ar::Result r = archive.resolve(argv[0], id);
  if (!r) return Failed(r.error);
  ar::ArchivedTest test;
  r = archive.load(id, test);
  if (!r) return Failed(r.error);
  std::error_code ec;
  // The file names its own full path on its first line, as a saved test does.
  const std::string path = std::filesystem::absolute(argv[1], ec).lexically_normal().string();
  r = ar::WriteExportFile(ec ? std::string(argv[1]) : path, test);
  if (!r) return Failed(r.error);
  std::printf("Exported %s to %s (%lld rows).\n", id.c_str(), path.c_str(), test.header.rows);
  return ARCHIVE_EXIT_OK;
}

int Import(ar::Archive& archive, int argc, char** argv) {
  if (argc < 1) return Usage("import takes one or more export files");
  int status = ARCHIVE_EXIT_OK;
  for (int i = 0; i < argc; i++) {
    ar::ArchivedTest test;
    ar::Result r = ar::ReadExportFile(argv[i], test);
    if (r) r = archive.store(test);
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

int Delete(ar::Archive& archive, int argc, char** argv) {
  if (argc != 1) return Usage("delete takes one test id");
  std::string id;
  ar::Result r = archive.resolve(argv[0], id);
  if (r) r = archive.remove(id);
  if (!r) return Failed(r.error);
  std::printf("Deleted %s.\n", id.c_str());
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
  if (command != "list" && command != "export" && command != "import" && command != "delete")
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
  ar::Archive& archive = *opened.archive;
  if (command == "list") return List(archive, argc - 1, argv + 1);
  if (command == "export") return Export(archive, argc - 1, argv + 1);
  if (command == "import") return Import(archive, argc - 1, argv + 1);
  return Delete(archive, argc - 1, argv + 1);
}
