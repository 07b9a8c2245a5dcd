// The test export file reader (import, the plot and the report read files through it) fed
// arbitrary file contents. A file it accepts must be one the program writes: rendering the test
// it read gives back the same bytes. The import checks then run over what was read.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "archive/ExportFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = ::memfd_create("export", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
    std::abort();

  rudu::archive::ArchivedTest test;
  if (!rudu::archive::ReadExportFile(path, test)) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string_view first = bytes.substr(0, bytes.find('\n'));
  const std::string shownPath(first.substr(first.find('\t') + 1));
  if (rudu::archive::RenderExport(test.header, test.rows, shownPath) != bytes) {
    std::fprintf(stderr, "an accepted file is not what the program writes of the test read\n");
    std::abort();
  }
  (void)rudu::archive::CheckImport(path, test);
  return 0;
}
