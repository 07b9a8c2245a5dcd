// Plain file calls over POSIX descriptors (only descriptors OpenFile gave are accepted), reading a
// named file without waiting on it, and writing an output safely.
#include "platform/Files.h"
#include "platform/Utility.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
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

namespace rudu {
namespace {

std::string SystemText(const char* what, int error) {
  return std::string(what) + " (" + std::strerror(error) + ")";
}

// Closes a descriptor when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes it now: false (errno set) when the close reports a failed write.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The files of the data home that only the program itself writes, and its lock files (*.lock).
const char* const OWN_FILES[] = {"TestArchive.sqlite",     "TestArchive.sqlite-wal",
                                 "TestArchive.sqlite-shm", "TestArchive.sqlite-journal",
                                 "settings.ini",           "StrandlineRudu.dat"};

bool IsOwnFileName(const std::string& name) {
  for (const char* own : OWN_FILES)
    if (name == own) return true;
  return name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0;
}

// Whether target (its folder free of links) is one of the data home's own files: its folder is
// the data home and its name one of theirs, or it is one of them under another name (a hard link).
bool IsOwnFile(const std::string& target, const struct stat* existing) {
  const std::string home = DataHomePath();  // not made: a home that is not there holds nothing
  struct stat homeInfo {};
  struct stat folderInfo {};
  if (home.empty() || ::stat(home.c_str(), &homeInfo) != 0) return false;
  if (::stat(FolderOf(target).c_str(), &folderInfo) == 0 && SameFile(homeInfo, folderInfo) &&
      IsOwnFileName(NameOf(target)))
    return true;
  if (existing == nullptr) return false;
  for (const char* own : OWN_FILES) {
    struct stat info {};
    if (::stat((home + "/" + own).c_str(), &info) == 0 && SameFile(info, *existing)) return true;
  }
  return false;
}

// Where an output goes, with the file now there: "" and the target, or why it cannot be one.
// *existing tells whether a file is there (then *info describes it).
std::string ResolveOutput(const std::string& path, std::string* target, bool* existing,
                          struct stat* info) {
  *existing = false;
  if (path.empty()) return "no file was named";
  *target = path;
  if (::lstat(path.c_str(), info) != 0) {
    if (errno != ENOENT) return SystemText("it cannot be examined", errno);
  } else {
    if (S_ISLNK(info->st_mode)) {
      char* real = ::realpath(path.c_str(), nullptr);
      if (real == nullptr)
        return SystemText("it is a link to a file that cannot be reached", errno);
      *target = real;
      std::free(real);
      if (::stat(target->c_str(), info) != 0) return SystemText("it cannot be examined", errno);
    }
    if (!S_ISREG(info->st_mode)) return NotARegularFileText(info->st_mode);
    *existing = true;
  }
  // The folder as the system sees it, so that the data home is recognised under any name.
  char* folder = ::realpath(FolderOf(*target).c_str(), nullptr);
  if (folder == nullptr) return SystemText("its folder cannot be reached", errno);
  *target = (std::string(folder) == "/" ? "" : std::string(folder)) + "/" + NameOf(*target);
  std::free(folder);
  if (IsOwnFile(*target, *existing ? info : nullptr))
    return "it is one of the program's own files in the data home";
  return {};
}

// Like mkstemp with O_NOFOLLOW, but the file gets 0666 less the umask, as a file the user makes.
int CreateTemporary(const std::string& target, std::string* temporary) {
  static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; attempt++) {
    std::string name = target + ".saving-";
    for (int i = 0; i < 8; i++) name += LETTERS[random() % (sizeof LETTERS - 1)];
    const int fd =
        ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) *temporary = name;
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

bool WriteAllOf(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

const char* FileKindText(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

std::string NotARegularFileText(mode_t mode) {
  return std::string("it is ") + FileKindText(mode) + ", not a regular file";
}

ReadOutcome ReadRegularFile(const std::string& path, std::size_t limit, std::string* bytes,
                            std::string* reason) {
  bytes->clear();
  // Non-blocking: opening a FIFO for reading must not wait for a writer.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    *reason = errno == ENOENT ? "there is no file " + path : SystemText("it cannot be read", errno);
    return ReadOutcome::Refused;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    *reason = SystemText("it cannot be read", errno);
    return ReadOutcome::Refused;
  }
  if (!S_ISREG(info.st_mode)) {
    *reason = NotARegularFileText(info.st_mode);
    return ReadOutcome::Refused;
  }
  if (info.st_size > 0 && static_cast<unsigned long long>(info.st_size) > limit)
    return ReadOutcome::TooLarge;
  // The size is a hint (0 for /proc files, and the file may grow): read to the end, one byte
  // past the limit at most.
  bytes->resize(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 4096);
  std::size_t got = 0;
  while (true) {
    if (got == bytes->size()) {
      if (got > limit) return ReadOutcome::TooLarge;
      bytes->resize(std::min(limit + 1, got * 2));
    }
    const ssize_t n = ::read(fd.get(), bytes->data() + got, bytes->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *reason = SystemText("it cannot be read", errno);
      return ReadOutcome::Refused;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > limit) return ReadOutcome::TooLarge;
  bytes->resize(got);
  return ReadOutcome::Read;
}

std::string OutputFileRefusal(const std::string& path) {
  std::string target;
  bool existing = false;
  struct stat info {};
  return ResolveOutput(path, &target, &existing, &info);
}

int WriteOutputFile(const std::string& path, const OutputProducer& produce, std::string* reason) {
  std::string target;
  bool existing = false;
  struct stat before {};
  if (std::string refused = ResolveOutput(path, &target, &existing, &before); !refused.empty()) {
    *reason = std::move(refused);
    return -1;
  }
  std::string temporary;
  Descriptor fd(CreateTemporary(target, &temporary));
  if (fd.get() < 0) {
    *reason = SystemText("it cannot be created in its folder", errno);
    return -1;
  }
  auto failed = [&](const std::string& why) {
    ::unlink(temporary.c_str());
    *reason = why;
    return -1;
  };
  if (existing && ::fchmod(fd.get(), before.st_mode & 07777) != 0)
    return failed(SystemText("it cannot be written", errno));
  int error = 0;
  const OutputSink sink = [&](std::string_view bytes) {
    if (error != 0) return false;
    if (WriteAllOf(fd.get(), bytes)) return true;
    error = errno;
    return false;
  };
  if (!produce(sink))
    return failed(error != 0 ? SystemText("it cannot be written", error) : "it could not be made");
  if (::fsync(fd.get()) != 0 || !fd.close())
    return failed(SystemText("it cannot be written", errno));

  // What is there now must still be what was checked (or still nothing).
  struct stat now {};
  const bool there = ::lstat(target.c_str(), &now) == 0;
  if (there != existing || (there && (!S_ISREG(now.st_mode) || !SameFile(now, before))))
    return failed("it was changed while it was written");
  if (std::rename(temporary.c_str(), target.c_str()) != 0)
    return failed(SystemText("it cannot be replaced", errno));
  // Makes the rename durable where the file system can flush a folder.
  Descriptor folder(::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
  return 0;
}

int WriteOutputFile(const std::string& path, std::string_view bytes, std::string* reason) {
  return WriteOutputFile(
      path, [bytes](const OutputSink& sink) { return sink(bytes); }, reason);
}

}  // namespace rudu
