/*
 * Plays the far end of a serial line through a pseudo-terminal. Pty owns the master descriptor and
 * moves raw bytes with deadlines. ScriptedPeer runs a thread that polls that master, gathers bytes
 * into 8-byte packets, records each under the mutex and writes the script's replies. The stop flag
 * ends the thread, which has to be joined before the master is closed.
 */
#include "PtyPeer.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

Pty::Pty() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
    throw std::runtime_error("cannot open a pseudo-terminal");
  // ptsname returns a buffer that later calls may reuse, so the path is copied into the string.
  slavePath_ = ::ptsname(master_);
}

Pty::~Pty() {
  hangUp();
}

void Pty::write(const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      // Any other error drops the rest without a report; a short write or an interrupted call is
      // continued from `done`.
      return;
    }
  }
}

Bytes Pty::read(std::size_t count, std::chrono::milliseconds timeout) {
  Bytes out;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (out.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    pollfd pfd{master_, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
    std::uint8_t buffer[256];
    // Asking for no more than is still missing leaves extra bytes in the line for the next read.
    const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - out.size()));
    if (n <= 0) {
      // EIO while the slave is closed: wait a little and try again until the deadline.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    out.insert(out.end(), buffer, buffer + n);
  }
  return out;
}

void Pty::hangUp() {
  if (master_ >= 0) ::close(master_);
  // The -1 makes a second call harmless, such as the one from the destructor after a test hung up.
  master_ = -1;
}

ScriptedPeer::ScriptedPeer(Script script)
    : script_(std::move(script)), thread_([this] { run(); }) {}

ScriptedPeer::~ScriptedPeer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::vector<Bytes> ScriptedPeer::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

bool ScriptedPeer::waitForPackets(std::size_t count, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(mutex_);
      if (received_.size() >= count) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

void ScriptedPeer::hangUp() {
  stop_ = true;
  // Joining first keeps run() from polling a descriptor that is already closed. The wait includes
  // replies of the current packets that are still delayed.
  if (thread_.joinable()) thread_.join();
  pty_.hangUp();
}

void ScriptedPeer::run() {
  Bytes pending;
  int index = 0;
  while (!stop_) {
    pollfd pfd{pty_.masterFd(), POLLIN, 0};
    if (::poll(&pfd, 1, 5) <= 0) continue;
    std::uint8_t buffer[64];
    const ssize_t n = ::read(pty_.masterFd(), buffer, sizeof buffer);
    if (n <= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // slave not open at the moment
      continue;
    }
    pending.insert(pending.end(), buffer, buffer + n);
    // A read may end inside a packet: of 20 bytes, two packets are handled and 4 bytes stay in
    // `pending`.
    while (pending.size() >= 8) {
      Bytes packet(pending.begin(), pending.begin() + 8);
      pending.erase(pending.begin(), pending.begin() + 8);
      {
        std::lock_guard lock(mutex_);
        received_.push_back(packet);
      }
      const auto start = std::chrono::steady_clock::now();
      for (const auto& reply : script_(packet, index++)) {
        // Delays count from the same start, not from the previous reply: 10 ms and 30 ms send at
        // 10 and 30, not at 10 and 40.
        std::this_thread::sleep_until(start + reply.delay);
        pty_.write(reply.bytes);
      }
    }
  }
}

Bytes Packet(std::uint8_t address, std::uint8_t command, std::uint8_t selector, std::uint8_t b4,
             std::uint8_t b5, std::uint8_t b6, std::uint8_t b7) {
  return {0x0A, address, command, selector, b4, b5, b6, b7};
}
