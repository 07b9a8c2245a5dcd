// Faults injected into what the units send: dropped, late, misaddressed, preceded by garbage,
// split, replaced by an error report, with one byte overwritten, or the line falling silent
// after N packets.
//
// Threads: Fault is a value; a FaultSet is not thread-safe (the simulator guards its own with
// its mutex).
#pragma once

#include "sim/Packet.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class FaultKind {
  NoAnswer,
  Late,
  WrongAddress,
  Garbage,
  Split,
  ErrorReport,
  SetByte,
  SilenceAfter
};

// One fault to arm: what it does and which packets it matches.
struct Fault {
  FaultKind kind = FaultKind::NoAnswer;
  std::optional<std::uint8_t> address;                  // only packets of the unit at this address
  std::optional<std::uint8_t> command;                  // only packets with this command code
  std::optional<std::uint8_t> selector;                 // only packets with this selector
  int count = 1;                                        // packets affected; -1 until cleared
  int delayMs = 500;                                    // Late
  std::optional<std::uint8_t> toAddress;                // WrongAddress; default: another address
  std::vector<std::uint8_t> garbage{0x55, 0xAA, 0x00};  // Garbage
  int splitAt = 3;                                      // Split: bytes in the first write (1..7)
  int pauseMs = 20;                                     // Split: pause between the two writes
  std::uint8_t errorNumber = 1;                         // ErrorReport
  int byteIndex = 4;                                    // SetByte: packet byte 0..7 to overwrite
  std::uint8_t byteValue = 0;                           // SetByte: its new value
  int afterPackets = 0;                                 // SilenceAfter

  // KIND[:ARG[:ARG]][,cmd=C][,sel=S][,addr=A][,count=N|always], e.g. "late:300,cmd=0x70".
  // Kinds: no-answer, late:MS, wrong-address[:ADDR], garbage[:HEX], split[:AT[:MS]],
  // error[:NUMBER], set-byte:INDEX:VALUE, silence-after:N. Throws std::invalid_argument on bad
  // text.
  static Fault parse(std::string_view spec);
  // The fault in parse()'s syntax, count included (silence-after has none).
  std::string describe() const;
};

// One write to the line: some bytes, then an optional pause before the next segment.
struct Segment {
  std::vector<std::uint8_t> bytes;
  std::chrono::milliseconds pauseAfter{0};
};

// A packet ready for the line: when it is due and how it is written.
struct WriteJob {
  Clock::time_point due;
  std::vector<Segment> segments;
  std::string note;  // faults applied, for the packet log
};

// The armed faults, each with the packets it may still affect.
class FaultSet {
 public:
  void add(Fault fault);
  // Disarms every fault; a silent line speaks again.
  void clear();
  // The faults still armed, in the order they were added (used-up ones are gone).
  const std::vector<Fault>& active() const { return faults_; }

  // Applies the matching faults to a packet that a unit sends (unitAddress: its sender);
  // nullopt when the packet is not sent at all. Counts each use and disarms the faults that
  // are used up. due: when the packet would go out without faults.
  std::optional<WriteJob> apply(const Packet& packet, std::uint8_t unitAddress,
                                Clock::time_point due);

 private:
  struct Active {
    Fault fault;
    int remaining;    // packets still to affect; -1 unlimited
    int untilSilent;  // SilenceAfter: packets still allowed
  };
  std::vector<Fault> faults_;
  std::vector<Active> state_;
};

}  // namespace sim
