// The configuration file reader fed arbitrary file contents. A file that is refused must leave
// the records it would have filled exactly as they were.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/ConfigFile.h"
#include "records/Globals.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One in-memory file serves all inputs of the process; the /proc path lets the reader open it by
  // name.
  static const int fd = ::memfd_create("config", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  // Emptied first, so that a short input does not keep the tail of a longer one before it.
  if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
    std::abort();

  CellRecord cell;
  UserPrefsRecord prefs;
  std::memset(static_cast<void*>(&cell), 0x5A, sizeof cell);
  std::memset(static_cast<void*>(&prefs), 0xA5, sizeof prefs);
  // Comport is a global that outlives a run, so it gets a known value each time for the check
  // after a refusal.
  Comport = 1;
  const int result = ReadConfigInfoFromFile(path.c_str(), cell, prefs);
  if (result != CONFIG_OK) {
    // Compares every byte of the record, padding included, with the pattern it was filled with.
    const auto untouched = [](const void* record, std::size_t bytes, unsigned char fill) {
      const auto* p = static_cast<const unsigned char*>(record);
      for (std::size_t i = 0; i < bytes; ++i)
        if (p[i] != fill) return false;
      return true;
    };
    if (Comport != 1 || !untouched(&cell, sizeof cell, 0x5A) ||
        !untouched(&prefs, sizeof prefs, 0xA5)) {
      std::fprintf(stderr, "a refused file (%d: %s) changed the records\n", result,
                   ConfigFileRefusalText());
      std::abort();
    }
  }
  return 0;
}
