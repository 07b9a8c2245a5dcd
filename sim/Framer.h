// Assembles the 8-byte requests a unit receives: bytes before a start byte are dropped, and a
// packet left incomplete for longer than the gap limit is dropped as well, as a unit resets
// its receiver after a pause on the line. Used by one thread (the simulator's serving thread).
#pragma once

#include "sim/Packet.h"

#include <span>
#include <vector>

namespace sim {

class Framer {
 public:
  // gapLimit: the longest pause between two bytes of one packet.
  explicit Framer(Clock::duration gapLimit = std::chrono::milliseconds(100))
      : gapLimit_(gapLimit) {}

  // Feeds received bytes (now: when they arrived); returns the packets they complete.
  std::vector<Packet> feed(std::span<const std::uint8_t> bytes, Clock::time_point now);

 private:
  Clock::duration gapLimit_;
  Packet partial_{};
  std::size_t filled_ = 0;
  Clock::time_point lastByte_{};
};

}  // namespace sim
