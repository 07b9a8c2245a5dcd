// A bounded, thread-safe log of every packet the simulator received and sent, with times.
// The serving thread adds; any thread reads. One mutex guards the entries and the observer.
#pragma once

#include "sim/Packet.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

enum class Direction { Received, Sent };

struct LogEntry {
  Clock::time_point time;  // received: when read; sent: when the write began
  Direction direction;
  std::vector<std::uint8_t> bytes;  // sent: every byte written, garbage included
  std::string note;                 // faults applied, bytes dropped, ...
};

class PacketLog {
 public:
  // Keeps the newest `capacity` entries; older ones drop out.
  explicit PacketLog(std::size_t capacity = 200000) : capacity_(capacity) {}

  void add(LogEntry entry);
  // Called for every entry as it is added, on the adding thread (under the log's lock: keep
  // it short, and do not call the log from it).
  void setObserver(std::function<void(const LogEntry&)> observer);
  // Copies of every entry / of the newest n entries, oldest first.
  std::vector<LogEntry> snapshot() const;
  std::vector<LogEntry> last(std::size_t n) const;
  void clear();
  std::size_t size() const;

  // "12.345 rx 0A 01 70 00 00 00 00 00  note", seconds from `origin`.
  static std::string format(const LogEntry& entry, Clock::time_point origin);

 private:
  mutable std::mutex mutex_;
  std::deque<LogEntry> entries_;
  std::size_t capacity_;
  std::function<void(const LogEntry&)> observer_;
};

}  // namespace sim
