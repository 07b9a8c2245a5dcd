/*
 * Keeps the newest packets in a queue under one mutex, hands each new one to the observer, and
 * turns entries into text lines.
 */
#include "sim/PacketLog.h"

#include <cstdio>

namespace sim {

void PacketLog::add(LogEntry entry) {
  std::lock_guard lock(mutex_);
  // The observer sees the entry before the move below empties it, and before snapshot() can return
  // it.
  if (observer_) observer_(entry);
  entries_.push_back(std::move(entry));
  while (entries_.size() > capacity_) entries_.pop_front();
}

void PacketLog::setObserver(std::function<void(const LogEntry&)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

std::vector<LogEntry> PacketLog::snapshot() const {
  std::lock_guard lock(mutex_);
  return {entries_.begin(), entries_.end()};
}

std::vector<LogEntry> PacketLog::last(std::size_t n) const {
  std::lock_guard lock(mutex_);
  // With 5 entries and n = 2 the copy starts at index 3; an n of 5 or more copies them all.
  const std::size_t from = entries_.size() > n ? entries_.size() - n : 0;
  return {entries_.begin() + static_cast<std::ptrdiff_t>(from), entries_.end()};
}

void PacketLog::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::size_t PacketLog::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::string PacketLog::format(const LogEntry& entry, Clock::time_point origin) {
  char stamp[32];
  // An entry older than origin gets a negative stamp.
  std::snprintf(stamp, sizeof stamp, "%.3f",
                std::chrono::duration<double>(entry.time - origin).count());
  std::string line = stamp;
  line += entry.direction == Direction::Received ? " rx " : " tx ";
  line += toHex(entry.bytes);
  if (!entry.note.empty()) line += "  " + entry.note;
  return line;
}

}  // namespace sim
