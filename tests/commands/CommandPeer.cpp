#include "CommandPeer.h"

#include "protocol/SerialLink.h"

#include <set>

namespace {

// Codes whose answer the receive handler decodes without raising VXMultiChanComReady (factory
// test commands and the single-sample read): the peer raises it itself, as a handler that knew
// them would, so that these requests complete as the others do.
const std::set<std::uint8_t> unflaggedAnswers = {0x18, 0x1A, 0x1C, 0x1E, 0x39,
                                                 0x3B, 0x3D, 0x49, 0x8C, 0xD7};

}  // namespace

CommandPeer::CommandPeer()
    : peer_(std::make_unique<ScriptedPeer>(
          [this](const Bytes& packet, int) { return answer(packet); })) {}

std::vector<Bytes> CommandPeer::since(std::size_t first) const {
  const auto all = peer_->received();
  if (first >= all.size()) return {};
  return {all.begin() + static_cast<long>(first), all.end()};
}

std::vector<PeerReply> CommandPeer::answer(const Bytes& packet) {
  const std::uint8_t address = packet[1], code = packet[2], selector = packet[3];
  if (code == ignoredCode_ && selector == ignoredSelector_) return {};
  if (address == 0xFF && code != 0x10) return {};  // broadcasts go unanswered

  Bytes reply = Packet(address, code, selector);
  switch (code) {
    case 0x10:
      reply[4] = address == 0xFF ? 5 : address;
      break;  // the unit's address
    case 0x3A:
      reply[4] = 0x1E;
      break;  // analog gain 0
    case 0x80:
      reply[6] = 0x01;
      break;  // a reading of 256 counts
    case 0x82:
      reply[4] = 0x12;
      reply[5] = 0x50;
      reply[7] = 0x42;
      break;  // a reading of 12.5
    default:
      break;
  }
  if (unflaggedAnswers.count(code) != 0) VXMultiChanComReady = 1;
  return {PeerReply{reply, std::chrono::milliseconds(0)}};
}
