// A pseudo-terminal pair in raw mode at 38400 baud. The simulator serves the master side; a
// program opens slavePath() like a serial port. The slave side stays open here as well, so that
// the master keeps working while no program has the port open.
//
// Threads: the simulator makes and drops the Pty on the thread that calls start() and stop();
// only its serving thread reads and writes the master in between.
#pragma once

#include <string>

namespace sim {

// Owns one file descriptor (-1: none) and closes it.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held, if any, and takes fd.
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

class Pty {
 public:
  // Opens the pair; throws std::system_error when the system refuses.
  Pty();

  int master() const { return master_.get(); }                 // non-blocking
  const std::string& slavePath() const { return slavePath_; }  // e.g. /dev/pts/4

 private:
  UniqueFd master_;
  UniqueFd slave_;
  std::string slavePath_;
};

}  // namespace sim
