// The system calls record files are written through. Tests replace one of them to make a single
// step fail (a full disk, a refused rename) and check that an older file survives.
#pragma once

#include <sys/types.h>

#include <cstddef>

struct RecordFileSystemCalls {
  // mkstemp-like: opens a new file (mode 0666 less the umask), fills in the name
  int (*createTemp)(char* pathTemplate);
  ssize_t (*write)(int fd, const void* data, std::size_t size);
  int (*fsync)(int fd);  // the new file's, then its folder's after the rename
  int (*rename)(const char* from, const char* to);
};

// The calls in use; the real ones unless a test swapped them.
extern RecordFileSystemCalls RecordFileSystem;
// The real calls, for restoring.
extern const RecordFileSystemCalls RECORD_FILE_SYSTEM_CALLS;
