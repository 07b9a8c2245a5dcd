// The test export file readers fed arbitrary file contents: the archive's (import and the report
// read files through it) and the Test Plot's. A file the archive's reader accepts must be one the
// program writes: rendering the test it read gives back the same bytes. The plot's reader must
// leave what it fills untouched when it refuses a file, and give terminated texts when it takes
// one.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "archive/ExportFile.h"
#include "measure/ExportFunctions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = ::memfd_create("export", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
    std::abort();

  static PlotRow rows[512];
  ExportFileInfo info;
  std::memset(&info, 0x5A, sizeof info);
  char reason[256] = "";
  const int read = ReadTestExportFile(path.c_str(), &info, rows, 512, reason, sizeof reason);
  const bool terminated = std::memchr(info.testDate, 0, sizeof info.testDate) &&
                          std::memchr(info.startTime, 0, sizeof info.startTime) &&
                          std::memchr(info.unitLabel, 0, sizeof info.unitLabel);
  ExportFileInfo untouched;
  std::memset(&untouched, 0x5A, sizeof untouched);
  if (read == EXPORT_SAVED
          ? !terminated || info.rowCount < 0 || info.rowCount > 512
          : reason[0] == '\0' || std::memcmp(&info, &untouched, sizeof info) != 0) {
    std::fprintf(stderr, "the plot's reader broke its promise (%d: %s)\n", read, reason);
    std::abort();
  }

  rudu::archive::ArchivedTest test;
  if (!rudu::archive::ReadExportFile(path, test)) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string_view first = bytes.substr(0, bytes.find('\n'));
  const std::string shownPath(first.substr(first.find('\t') + 1));
  if (rudu::archive::RenderExport(test.header, test.rows, shownPath) != bytes) {
    std::fprintf(stderr, "an accepted file is not what the program writes of the test read\n");
    std::abort();
  }
  return 0;
}
