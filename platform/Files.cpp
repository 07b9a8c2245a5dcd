// Plain file calls over POSIX descriptors; only descriptors OpenFile gave are accepted.
#include "platform/Utility.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace {

std::mutex& filesMutex() {
  static std::mutex m;
  return m;
}

std::set<int>& openFiles() {
  static std::set<int> files;
  return files;
}

bool known(int handle) {
  std::lock_guard lock(filesMutex());
  return openFiles().count(handle) != 0;
}

bool writeAll(int fd, const char* data, std::size_t count) {
  while (count > 0) {
    ssize_t n = ::write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int OpenFile(const char* path, int access, int action, int /*fileType*/) {
  if (!path || !*path) return -1;
  int flags = O_CLOEXEC;
  switch (access) {
    case VAL_READ_ONLY:
      flags |= O_RDONLY;
      break;
    case VAL_WRITE_ONLY:
      flags |= O_WRONLY | O_CREAT;
      break;
    case VAL_READ_WRITE:
      flags |= O_RDWR | O_CREAT;
      break;
    default:
      return -1;
  }
  if (access != VAL_READ_ONLY) {
    if (action == VAL_TRUNCATE)
      flags |= O_TRUNC;
    else if (action == VAL_APPEND)
      flags |= O_APPEND;
    else if (action != VAL_OPEN_AS_IS)
      return -1;
  }
  int fd = ::open(path, flags, 0666);
  if (fd < 0) return -1;
  std::lock_guard lock(filesMutex());
  openFiles().insert(fd);
  return fd;
}

int ReadFile(int handle, char* buffer, std::size_t count) {
  if (!buffer || !known(handle)) return -1;
  std::size_t total = 0;
  while (total < count) {
    ssize_t n = ::read(handle, buffer + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  return static_cast<int>(total);
}

int WriteFile(int handle, const char* buffer, std::size_t count) {
  if (!buffer || !known(handle) || !writeAll(handle, buffer, count)) return -1;
  return static_cast<int>(count);
}

int WriteLine(int handle, const char* line, int count) {
  if (!line || !known(handle)) return -1;
  std::size_t n = count < 0 ? std::strlen(line) : static_cast<std::size_t>(count);
  std::string text(line, n);
  text += '\n';
  return writeAll(handle, text.data(), text.size()) ? static_cast<int>(n) : -1;
}

int ReadLine(int handle, char* line, int maxChars) {
  if (!line || maxChars < 0 || !known(handle)) return -1;
  int kept = 0;
  bool any = false;
  while (true) {
    char ch = 0;
    ssize_t n = ::read(handle, &ch, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) {
      if (!any) {
        line[0] = '\0';
        return -2;
      }
      break;
    }
    any = true;
    if (ch == '\n') break;
    if (kept < maxChars) line[kept++] = ch;
  }
  if (kept > 0 && line[kept - 1] == '\r') --kept;
  line[kept] = '\0';
  return kept;
}

long SetFilePtr(int handle, long offset, int origin) {
  if (!known(handle) || origin < 0 || origin > 2) return -1;
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  off_t pos = ::lseek(handle, offset, whence);
  return pos < 0 ? -1 : static_cast<long>(pos);
}

int CloseFile(int handle) {
  {
    std::lock_guard lock(filesMutex());
    if (openFiles().erase(handle) == 0) return -1;
  }
  return ::close(handle) == 0 ? 0 : -1;
}
