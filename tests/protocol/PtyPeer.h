// The far end of a serial line in tests: a pseudo-terminal whose slave path the code under test
// opens as its COM port, while the test holds the master side.
//
// Pty: the bare master, for writing and reading raw bytes.
// ScriptedPeer: a thread on the master that cuts the incoming bytes into 8-byte packets and answers
// each by a script (which bytes, after which delay), like a unit on the bus.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

class Pty {
 public:
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  const std::string& slavePath() const { return slavePath_; }
  int masterFd() const { return master_; }
  bool isOpen() const { return master_ >= 0; }

  // Writes every byte to the master (the slave reads them).
  void write(const Bytes& bytes);
  // Reads what the slave wrote, until `count` bytes came or `timeout` passed.
  Bytes read(std::size_t count, std::chrono::milliseconds timeout);
  // Closes the master: the slave sees a hang-up.
  void hangUp();

 private:
  int master_ = -1;
  std::string slavePath_;
};

struct PeerReply {
  Bytes bytes;                         // written as one block
  std::chrono::milliseconds delay{0};  // after the packet was received
};

class ScriptedPeer {
 public:
  // Called for every complete packet received (index counts from 0); the replies are sent in order.
  using Script = std::function<std::vector<PeerReply>(const Bytes& packet, int index)>;

  explicit ScriptedPeer(Script script);
  ~ScriptedPeer();

  const std::string& slavePath() const { return pty_.slavePath(); }
  int masterFd() const { return pty_.masterFd(); }
  std::vector<Bytes> received() const;
  // Waits until at least `count` packets came in; false after `timeout`.
  bool waitForPackets(std::size_t count, std::chrono::milliseconds timeout) const;
  void hangUp();

 private:
  void run();

  Pty pty_;
  Script script_;
  mutable std::mutex mutex_;
  std::vector<Bytes> received_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// An 8-byte packet: start byte, address, command, selector, data bytes 4..7.
Bytes Packet(std::uint8_t address, std::uint8_t command, std::uint8_t selector = 0,
             std::uint8_t b4 = 0, std::uint8_t b5 = 0, std::uint8_t b6 = 0, std::uint8_t b7 = 0);
