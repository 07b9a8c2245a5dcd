// Board calibration: entering the mode, analog gain, sample rate, offset and gain steps and
// the registers and temperature they leave behind.
#include "sim/Commands.h"
#include "sim/Unit.h"

#include <cmath>

namespace sim {
namespace {

BoardCalibration& boardOf(Unit& unit) {
  return unit.state().board;
}

// Steps that change the board's calibration are refused outside board-calibration mode.
bool inBoardMode(Unit& unit) {
  return unit.state().boardCalibrationMode;
}

Reply enterBoardCalMode(Unit& unit, const Request& req) {
  unit.stopStream();
  unit.state().calibrationMode = 0;
  unit.state().boardCalibrationMode = true;
  return reply(unit, req);
}

constexpr auto fullScaleMvv = [](Unit& u) -> float& { return boardOf(u).fullScaleMvv; };
constexpr auto sampleRate = [](Unit& u) -> std::uint8_t& { return boardOf(u).sampleRate; };
constexpr auto boardTemperature = [](Unit& u) -> float& { return boardOf(u).temperature; };

Reply setAnalogGain(Unit& unit, const Request& req) {
  if (!inBoardMode(unit)) return errorReply(unit, req, ErrorNumber::WrongMode);
  boardOf(unit).analogGain = req.command() == 0x0B ? 1 : 0;
  return reply(unit, req);
}

// Gain 0 reads 0x1E, gain 1 0x1F (LVDT units: 0x18, 0x19).
Reply getAnalogGain(Unit& unit, const Request& req) {
  const std::uint8_t base = unit.state().kind == UnitKind::Lvdt ? 0x18 : 0x1E;
  return reply(unit, req,
               byte4(static_cast<std::uint8_t>(base + (boardOf(unit).analogGain ? 1 : 0))));
}

Reply setSampleRate(Unit& unit, const Request& req) {
  if (!inBoardMode(unit)) return errorReply(unit, req, ErrorNumber::WrongMode);
  const std::uint8_t rate = req.byte(4);
  if (rate != 30 && rate != 60 && rate != 120)
    return errorReply(unit, req, ErrorNumber::BadArgument);
  return writeByte<sampleRate>(unit, req);
}

// The offset step zeroes the converter: the registers take the current zero reading.
Reply executeOffsetCal(Unit& unit, const Request& req) {
  if (!inBoardMode(unit)) return errorReply(unit, req, ErrorNumber::WrongMode);
  const auto counts = static_cast<std::uint32_t>(unit.rawCounts(req.now));
  boardOf(unit).offsetRegisters = {static_cast<std::uint8_t>(counts >> 16),
                                   static_cast<std::uint8_t>(counts >> 8),
                                   static_cast<std::uint8_t>(counts)};
  return reply(unit, req);
}

// The gain step takes the full-scale input in mV/V, sets the gain registers, stamps the
// calibration temperature and ends board-calibration mode.
Reply executeGainCal(Unit& unit, const Request& req) {
  if (!inBoardMode(unit)) return errorReply(unit, req, ErrorNumber::WrongMode);
  const float fullScale = req.value();
  if (!(fullScale > 0)) return errorReply(unit, req, ErrorNumber::BadArgument);
  BoardCalibration& b = boardOf(unit);
  b.fullScaleMvv = fullScale;
  const auto gain = static_cast<std::uint32_t>(std::lround(0x555550 * 3.0 / fullScale)) & 0xFFFFFFu;
  b.gainRegisters = {static_cast<std::uint8_t>(gain >> 16), static_cast<std::uint8_t>(gain >> 8),
                     static_cast<std::uint8_t>(gain)};
  b.temperature = unit.state().factory.calTemperature;
  unit.state().boardCalibrationMode = false;
  return reply(unit, req);
}

// Register triples travel in bytes 5, 6, 7.
using Registers = std::array<std::uint8_t, 3>;
constexpr auto offsetRegisters = [](Unit& u) -> Registers& { return boardOf(u).offsetRegisters; };
constexpr auto gainRegisters = [](Unit& u) -> Registers& { return boardOf(u).gainRegisters; };

template <auto Field>
Reply readRegisters(Unit& unit, const Request& req) {
  const Registers& r = Field(unit);
  return reply(unit, req, std::uint32_t{r[0]} << 16 | std::uint32_t{r[1]} << 8 | r[2]);
}

template <auto Field>
Reply writeRegisters(Unit& unit, const Request& req) {
  Field(unit) = {req.byte(5), req.byte(6), req.byte(7)};
  return reply(unit, req);
}

}  // namespace

void addBoardCommands(CommandTable& t) {
  t.add(0x01, {enterBoardCalMode});
  t.add(0x3C, {readNumber<fullScaleMvv>});
  t.add(0x09, {setAnalogGain});
  t.add(0x0B, {setAnalogGain});
  t.add(0x3A, {getAnalogGain});
  t.add(0x57, {setSampleRate});
  t.add(0x56, {readByte<sampleRate>});
  t.add(0x0D, {executeOffsetCal});
  t.add(0x0F, {executeGainCal});
  t.add(0x34, {readRegisters<offsetRegisters>});
  t.add(0x35, {writeRegisters<offsetRegisters>});
  t.add(0x36, {readRegisters<gainRegisters>});
  t.add(0x37, {writeRegisters<gainRegisters>});
  t.add(0x48, {readNumber<boardTemperature>});
  t.add(0x49, {writeNumber<boardTemperature>});
}

}  // namespace sim
