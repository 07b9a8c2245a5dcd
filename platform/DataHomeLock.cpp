#include "platform/DataHomeLock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace rudu {
namespace {

std::string LockPath(const std::string& dir) {
  return dir + "/" + kDataHomeLockName;
}

// The whole file, as one lock of the given type.
struct flock WholeFile(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  return lock;
}

// The process id the holder wrote into the file (0 when there is none yet or it is not one).
pid_t PidInFile(int fd) {
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  char* end = nullptr;
  const long pid = std::strtol(text, &end, 10);
  if (end == text || pid <= 0 || pid > 0x3fffffff) return 0;
  return static_cast<pid_t>(pid);
}

// A file descriptor that closes itself.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace

DataHomeLock::Outcome DataHomeLock::take(const std::string& dir) {
  release();
  holder_ = 0;
  error_.clear();
  const std::string path = LockPath(dir);
  Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (fd.get() < 0) {
    error_ = "The lock file " + path + " cannot be opened: " + std::strerror(errno) + ".";
    return Outcome::Failed;
  }
  struct flock lock = WholeFile(F_WRLCK);
  if (::fcntl(fd.get(), F_OFD_SETLK, &lock) != 0) {
    if (errno == EAGAIN || errno == EACCES) {
      holder_ = PidInFile(fd.get());
      return Outcome::HeldByOther;
    }
    error_ = "The lock file " + path + " cannot be locked: " + std::strerror(errno) + ".";
    return Outcome::Failed;
  }
  // The lock is ours: the file names us (a stale id of an ended holder is replaced).
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd.get(), 0) != 0 ||
      ::pwrite(fd.get(), pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    // Held all the same: only the id a second copy would show is missing.
  }
  fd_ = fd.release();
  return Outcome::Taken;
}

void DataHomeLock::release() {
  if (fd_ < 0) return;
  // The file stays: removing it could let a second program lock a new file while a third
  // still holds the old one open.
  ::close(fd_);
  fd_ = -1;
}

pid_t DataHomeLockHolder(const std::string& dir) {
  Fd fd(::open(LockPath(dir).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return errno == ENOENT ? 0 : -1;
  // A read lock conflicts with the holder's write lock; F_OFD_GETLK only asks.
  struct flock lock = WholeFile(F_RDLCK);
  if (::fcntl(fd.get(), F_OFD_GETLK, &lock) != 0) return -1;
  if (lock.l_type == F_UNLCK) return 0;
  const pid_t pid = PidInFile(fd.get());
  return pid > 0 ? pid : -1;
}

}  // namespace rudu
