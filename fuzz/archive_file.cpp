// The test archive file (TestArchive.sqlite, and the write-ahead log beside it) fed arbitrary
// bytes: opened as the program opens it, then every test listed is loaded. A refused archive must
// be left exactly as it was: the file and its log unchanged, no log made beside it.
//
// The input is the database file, then optionally the marker below and the log's bytes.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "archive/SqliteArchive.h"

namespace {

namespace fs = std::filesystem;
namespace ar = rudu::archive;

constexpr std::string_view kWalMarker = "\n--write-ahead log--\n";

// A fresh folder for each input, on memory where the machine has it, removed after it.
class Folder {
 public:
  Folder() {
    std::string pattern = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    pattern += "/rudu-fuzz-archive-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void Write(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) std::abort();
}

bool Holds(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  const std::string read{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return read == bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t marker = input.find(kWalMarker);
  const std::string_view file = input.substr(0, marker);
  const bool hasWal = marker != std::string_view::npos;
  const std::string_view wal = hasWal ? input.substr(marker + kWalMarker.size()) : "";

  const Folder folder;
  const fs::path path = folder.path() / ar::kArchiveFileName;
  std::error_code ec;
  Write(path, file);
  if (hasWal) Write(path.string() + "-wal", wal);

  ar::OpenedArchive opened = ar::OpenSqliteArchive(path.string());
  if (!opened.archive) {
    const bool walAsItWas =
        hasWal ? Holds(path.string() + "-wal", wal) : !fs::exists(path.string() + "-wal", ec);
    if (opened.error.empty() || !Holds(path, file) || !walAsItWas) {
      std::fprintf(stderr, "a refused archive (%s) was changed\n", opened.error.c_str());
      std::abort();
    }
    return 0;
  }
  std::vector<ar::TestHeader> tests;
  if (!opened.archive->list(ar::ListFilter{}, tests)) return 0;
  for (std::size_t i = 0; i < tests.size() && i < 16; ++i) {
    ar::ArchivedTest test;
    (void)opened.archive->load(tests[i].id, test);
  }
  std::vector<ar::TestHeader> unfinished;
  (void)opened.archive->unfinished(unfinished);
  return 0;
}
