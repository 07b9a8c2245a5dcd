// Assembles the 8-byte requests a unit receives: bytes before a start byte are dropped, and a
// packet left incomplete for longer than the gap limit is dropped as well, as a unit resets
// its receiver after a pause on the line.
#pragma once

#include "sim/Packet.h"

#include <span>
#include <vector>

namespace sim {

class Framer {
public:
    explicit Framer(Clock::duration gapLimit = std::chrono::milliseconds(100)) : gapLimit_(gapLimit) {}

    // Feeds received bytes; returns the packets they complete.
    std::vector<Packet> feed(std::span<const std::uint8_t> bytes, Clock::time_point now);

private:
    Clock::duration gapLimit_;
    Packet partial_{};
    std::size_t filled_ = 0;
    Clock::time_point lastByte_{};
};

}  // namespace sim
