// The program's side of the line in the simulator tests: the pseudo-terminal's slave path,
// opened with plain termios, with hex helpers and timed reads.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace simtest {

using Bytes = std::vector<std::uint8_t>;

// Words are split at white space and read in base 16, so "05 FF" gives {0x05, 0xFF}. A word above
// FF keeps only its low byte, and one that is not hex makes `std::stoul` throw.
inline Bytes hex(const std::string& text) {
  Bytes bytes;
  std::istringstream in(text);
  std::string word;
  while (in >> word) bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
  return bytes;
}

inline std::string hex(const Bytes& bytes) {
  std::string text;
  char b[4];
  for (std::uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02X", unsigned{v});
    if (!text.empty()) text += ' ';
    text += b;
  }
  return text;
}

// Owns the descriptor from constructor to destructor; copying is deleted because two copies would
// close it twice.
class SerialPeer {
 public:
  explicit SerialPeer(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("cannot open " + path);
    termios tio{};
    tcgetattr(fd_, &tio);
    // Without raw mode the terminal layer could echo bytes, translate carriage returns or hold
    // input back until a newline, which would corrupt binary packets.
    cfmakeraw(&tio);
    cfsetispeed(&tio, B38400);
    cfsetospeed(&tio, B38400);
    tcsetattr(fd_, TCSANOW, &tio);
    tcflush(fd_, TCIOFLUSH);
  }
  ~SerialPeer() { ::close(fd_); }
  SerialPeer(const SerialPeer&) = delete;
  SerialPeer& operator=(const SerialPeer&) = delete;

  void write(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      // The descriptor is non-blocking, so a write may take only part of the data or fail with
      // EAGAIN; the loop carries on from `done`.
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0)
        done += static_cast<std::size_t>(n);
      else if (errno != EAGAIN && errno != EINTR)
        throw std::runtime_error("write failed");
    }
  }

  // Reads until `count` bytes arrived or the time-out passed; returns what arrived.
  Bytes read(std::size_t count,
             std::chrono::milliseconds timeout = std::chrono::milliseconds(1000)) {
    Bytes bytes;
    // Fixed once, so bytes trickling in cannot extend the time-out.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (bytes.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      std::uint8_t buffer[256];
      // Capped at what is still wanted, so bytes beyond `count` stay queued for the next read.
      const ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, count - bytes.size()));
      if (n > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
  }

  // One request, one reply packet (empty when none came within the time-out).
  std::string exchange(const std::string& request,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(1000)) {
    write(hex(request));
    // A reply is taken as 8 bytes; a shorter one is returned as it stands after the time-out.
    return hex(read(8, timeout));
  }

  // Asks for far more than is expected, so in practice the 50 ms end it.
  void drain() { read(1 << 20, std::chrono::milliseconds(50)); }

 private:
  int fd_ = -1;
};

}  // namespace simtest
