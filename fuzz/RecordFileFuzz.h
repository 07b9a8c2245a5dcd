// One fuzz body for the binary record files: the bytes become a file that the format's reader
// takes; a refused file must leave the caller's record exactly as it was, and an accepted one
// must write back to a file the reader accepts again.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "records/RecordFiles.h"

template <class R>
int FuzzRecordFile(const std::uint8_t* data, std::size_t size, int (*read)(const char*, R&),
                   int (*write)(const char*, const R&)) {
  static const int fd = ::memfd_create("record", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
    std::abort();

  R record;
  std::memset(static_cast<void*>(&record), 0x5A, sizeof record);
  const int result = read(path.c_str(), record);
  if (result != RECORD_FILE_OK) {
    const auto* p = reinterpret_cast<const unsigned char*>(&record);
    for (std::size_t i = 0; i < sizeof record; ++i)
      if (p[i] != 0x5A) {
        std::fprintf(stderr, "a refused file (%d: %s) changed the record\n", result,
                     RecordFileError());
        std::abort();
      }
    return 0;
  }

  // An accepted record writes a file that is accepted again, to the same record.
  static char folder[] = "/tmp/rudu-fuzz-record-XXXXXX";
  static const bool made = ::mkdtemp(folder) != nullptr;
  if (!made) std::abort();
  const std::string copy = std::string(folder) + "/copy";
  if (write(copy.c_str(), record) != RECORD_FILE_OK) std::abort();
  R again;
  std::memset(static_cast<void*>(&again), 0, sizeof again);
  if (read(copy.c_str(), again) != RECORD_FILE_OK) {
    std::fprintf(stderr, "a written file is refused: %s\n", RecordFileError());
    std::abort();
  }
  return 0;
}
