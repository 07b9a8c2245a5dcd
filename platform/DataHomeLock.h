// One program per data home: an advisory lock on a file in the data home, held for as long as
// the program runs. The holder writes its process id into the file so that a second copy can
// say which process runs. The lock is an open-file-description lock (fcntl F_OFD_SETLK): it
// goes with the process however it ends, and another process can ask whether it is held
// without taking it (the command line asks while a program runs beside it).
#pragma once

#include <sys/types.h>
#include <string>

namespace rudu {

// The lock file in the data home.
inline constexpr const char* kDataHomeLockName = "strandline-rudu.lock";

class DataHomeLock {
 public:
  enum class Outcome {
    Taken,        // this object holds the lock until it is destroyed or released
    HeldByOther,  // another process holds it: holder() is its process id (0 when not known)
    Failed        // the lock file cannot be made or locked: error() says why
  };

  DataHomeLock() = default;
  ~DataHomeLock() { release(); }
  DataHomeLock(const DataHomeLock&) = delete;
  DataHomeLock& operator=(const DataHomeLock&) = delete;

  // Takes the lock of the data home dir without waiting. Releases one held before.
  Outcome take(const std::string& dir);
  void release();
  bool held() const { return fd_ >= 0; }

  pid_t holder() const { return holder_; }
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  pid_t holder_ = 0;
  std::string error_;
};

// Whether a process holds the lock of the data home dir now, without taking it: its process id,
// 0 when none does, -1 when it cannot be told (the file cannot be read or asked).
pid_t DataHomeLockHolder(const std::string& dir);

}  // namespace rudu
