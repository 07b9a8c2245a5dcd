// Tare, peak and valley, single samples and the two streams.
#include "sim/Commands.h"
#include "sim/Unit.h"

namespace sim {
namespace {

Reply tareLoad(Unit& unit, const Request& req) {
  unit.tare(req.now);
  return reply(unit, req);
}

constexpr auto tareMode = [](Unit& u) -> std::uint8_t& { return u.state().tareMode; };

Reply enablePeakValley(Unit& unit, const Request& req) {
  unit.setPeakValleyEnabled(true);
  return reply(unit, req);
}

Reply disablePeakValley(Unit& unit, const Request& req) {
  unit.setPeakValleyEnabled(false);
  return reply(unit, req);
}

Reply resetPeakValley(Unit& unit, const Request& req) {
  unit.resetPeakValley();
  return reply(unit, req);
}

// Byte 4 chooses: 0 peak, 1 valley.
Reply getPeakOrValley(Unit& unit, const Request& req) {
  if (req.byte(4) > 1) return errorReply(unit, req, ErrorNumber::BadArgument);
  return reply(unit, req, toBcd(req.byte(4) == 0 ? unit.peakOutput() : unit.valleyOutput()));
}

// One reading: the one latched by a broadcast take-sample, else a fresh one.
Reply getSample(Unit& unit, const Request& req) {
  const auto latched = unit.takeLatchedSample();
  return reply(unit, req, toBcd(latched ? *latched : unit.sample(req.now).output));
}

Reply takeSample(Unit& unit, const Request& req) {
  unit.latchSample(req.now);
  return reply(unit, req);
}

// The stream itself is the reply: its first reading is due at once.
Reply streamCounts(Unit& unit, const Request& req) {
  unit.startStream(StreamKind::Counts, req.selector(), req.word(), req.now);
  return std::nullopt;
}

Reply streamFloats(Unit& unit, const Request& req) {
  if (req.selector() != 0)
    return errorReply(unit, req, ErrorNumber::BadArgument);  // one input channel
  unit.startStream(StreamKind::Floats, req.selector(), req.word(), req.now);
  return std::nullopt;
}

Reply stopStream(Unit& unit, const Request& req) {
  unit.stopStream();
  return reply(unit, req);
}

}  // namespace

void addMeasureCommands(CommandTable& t) {
  t.add(0xB1, {tareLoad, 0, false, true});
  t.add(0x62, {readByte<tareMode>, kFirmware601});
  t.add(0x63, {writeByte<tareMode>, kFirmware601});
  t.add(0xB3, {enablePeakValley, 0, false, true});
  t.add(0xB5, {disablePeakValley, 0, false, true});
  t.add(0xB7, {resetPeakValley, 0, false, true});
  t.add(0xB2, {getPeakOrValley});
  t.add(0x8C, {getSample});
  t.add(0x8D, {takeSample, 0, false, true});
  t.add(0x80, {streamCounts});
  t.add(0x82, {streamFloats});
  t.add(0x83, {stopStream, 0, false, true});
}

}  // namespace sim
