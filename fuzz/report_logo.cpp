// The report's logo file (PNG or SVG, told apart by content) fed arbitrary file contents: the
// header checks, the scan for anything an SVG names outside itself, then the decoding. A logo
// refused says why; one taken has a size to draw at.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/qt/report/ReportLogo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = ::memfd_create("logo", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
    std::abort();

  std::string error;
  const auto logo = rudu::qt::report::ReportLogo::load(path, &error);
  if (logo.isNull() == error.empty() || (!logo.isNull() && logo.size().isEmpty())) {
    std::fprintf(stderr, "a logo %s (%s)\n", logo.isNull() ? "refused without a reason" : "taken",
                 error.c_str());
    std::abort();
  }
  return 0;
}
