// The units on one serial bus and the routing of requests to them: a unit answers only its
// own address; broadcasts (0xFF) are acted on silently except the address query, which every
// unit answers; the add command 0x11 reaches only a unit at the factory address 0.
#pragma once

#include "sim/Unit.h"

#include <memory>
#include <optional>
#include <vector>

namespace sim {

struct Outgoing {
    Packet packet;
    std::uint8_t from = 0;  // address of the sending unit when it was produced
    Clock::time_point due{};
};

class Bus {
public:
    // Adds a unit; the reference stays valid for the bus's life.
    Unit &add(Unit unit);
    // The first unit at this address, or nullptr.
    Unit *find(std::uint8_t address);
    const Unit *find(std::uint8_t address) const;
    std::vector<Unit *> units();
    std::vector<const Unit *> units() const;

    // Hands one request to the units it is meant for and returns their replies in bus order.
    std::vector<Outgoing> handle(const Packet &request, Clock::time_point now);

    // Deadline of the next streamed reading of any unit, if one streams.
    std::optional<Clock::time_point> nextStreamDue() const;
    // Every streamed reading due by now, in deadline order.
    std::vector<Outgoing> takeDueReadings(Clock::time_point now);

private:
    std::vector<std::unique_ptr<Unit>> units_;
};

}  // namespace sim
