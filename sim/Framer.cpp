/*
 * Collects bytes in partial_ until a packet is full, keeping an unfinished one between calls; a
 * start byte inside a packet counts as data.
 */
#include "sim/Framer.h"

namespace sim {

std::vector<Packet> Framer::feed(std::span<const std::uint8_t> bytes, Clock::time_point now) {
  std::vector<Packet> packets;
  if (filled_ > 0 && now - lastByte_ > gapLimit_) filled_ = 0;
  if (!bytes.empty()) lastByte_ = now;
  for (std::uint8_t byte : bytes) {
    if (filled_ == 0 && byte != kStartByte) continue;
    partial_[filled_++] = byte;
    if (filled_ == partial_.size()) {
      packets.push_back(partial_);
      filled_ = 0;
    }
  }
  return packets;
}

}  // namespace sim
