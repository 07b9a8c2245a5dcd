// The units on one serial bus and the routing of requests to them: a unit answers only its
// own address; broadcasts (0xFF) are acted on silently except the address query, which every
// unit answers; the add command 0x11 reaches only a unit at the factory address 0.
//
// Threads: not thread-safe. In a Simulator every call is made under the simulator's mutex.
#pragma once

#include "sim/Unit.h"

#include <memory>
#include <optional>
#include <vector>

namespace sim {

// A packet a unit sends: a reply or a streamed reading, before faults are applied.
struct Outgoing {
  Packet packet;
  std::uint8_t from = 0;    // address of the sending unit when it was produced
  Clock::time_point due{};  // when it is to go out: the request's time, a reading's deadline
};

// Owns its units; they keep the order they were added in (the bus order).
class Bus {
 public:
  // Adds a unit; the reference stays valid for the bus's life.
  Unit& add(Unit unit);
  // The first unit at this address, or nullptr.
  Unit* find(std::uint8_t address);
  const Unit* find(std::uint8_t address) const;
  // Every unit in bus order; the pointers stay valid for the bus's life.
  std::vector<Unit*> units();
  std::vector<const Unit*> units() const;

  // Hands one request to the units it is meant for and returns their replies in bus order
  // (none for a packet without the start byte).
  std::vector<Outgoing> handle(const Packet& request, Clock::time_point now);

  // Deadline of the next streamed reading of any unit, if one streams.
  std::optional<Clock::time_point> nextStreamDue() const;
  // Every streamed reading due by now, in deadline order; readings more than 250 ms late
  // are skipped.
  std::vector<Outgoing> takeDueReadings(Clock::time_point now);

 private:
  std::vector<std::unique_ptr<Unit>> units_;
};

}  // namespace sim
