/*
 * Keeps the simulated units, hands each request to those it addresses and merges their streams
 * into one sequence ordered by deadline. The caller supplies the time, so nothing here reads a
 * clock or waits.
 */
#include "sim/Bus.h"

#include <algorithm>

namespace sim {

// Each unit has its own allocation, so growing the vector moves only pointers and earlier
// references stay valid.
Unit& Bus::add(Unit unit) {
  units_.push_back(std::make_unique<Unit>(std::move(unit)));
  return *units_.back();
}

Unit* Bus::find(std::uint8_t address) {
  for (auto& unit : units_)
    if (unit->address() == address) return unit.get();
  return nullptr;
}

const Unit* Bus::find(std::uint8_t address) const {
  for (const auto& unit : units_)
    if (unit->address() == address) return unit.get();
  return nullptr;
}

std::vector<Unit*> Bus::units() {
  std::vector<Unit*> list;
  for (auto& unit : units_) list.push_back(unit.get());
  return list;
}

std::vector<const Unit*> Bus::units() const {
  std::vector<const Unit*> list;
  for (const auto& unit : units_) list.push_back(unit.get());
  return list;
}

std::vector<Outgoing> Bus::handle(const Packet& request, Clock::time_point now) {
  std::vector<Outgoing> replies;
  if (request[0] != kStartByte) return replies;
  const std::uint8_t address = request[1];
  const bool broadcast = address == kBroadcastAddress;
  // This also drops a broadcast 0x11, as 0xFF is not 0.
  if (request[2] == 0x11 && address != 0) return replies;
  for (auto& unit : units_) {
    if (!broadcast && unit->address() != address) continue;
    // Taken before the request is handled, because a command may change the unit's address.
    const std::uint8_t from = unit->address();
    if (auto reply = unit->handle(request, now, broadcast))
      replies.push_back(Outgoing{*reply, from, now});
  }
  return replies;
}

std::optional<Clock::time_point> Bus::nextStreamDue() const {
  std::optional<Clock::time_point> next;
  for (const auto& unit : units_)
    if (unit->streamKind() != StreamKind::None && (!next || unit->nextSampleDue() < *next))
      next = unit->nextSampleDue();
  return next;
}

std::vector<Outgoing> Bus::takeDueReadings(Clock::time_point now) {
  constexpr auto kTolerance = std::chrono::milliseconds(250);
  std::vector<Outgoing> readings;
  for (auto& unit : units_) unit->skipMissedSamples(now, kTolerance);
  // Takes one reading per pass from the unit with the earliest deadline. With A due at 0 and 20
  // ms, B at 10 and now at 20, the order is A, B, A; on a tie the unit added first goes first.
  while (true) {
    Unit* earliest = nullptr;
    for (auto& unit : units_) {
      if (unit->streamKind() == StreamKind::None || unit->nextSampleDue() > now) continue;
      if (earliest == nullptr || unit->nextSampleDue() < earliest->nextSampleDue())
        earliest = unit.get();
    }
    if (earliest == nullptr) return readings;
    // Read before the packet is taken, which moves the deadline on.
    const Clock::time_point due = earliest->nextSampleDue();
    if (auto packet = earliest->nextStreamPacket())
      readings.push_back(Outgoing{*packet, earliest->address(), due});
  }
}

}  // namespace sim
