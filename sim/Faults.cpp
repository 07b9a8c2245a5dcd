/*
 * Reads fault descriptions and applies them to outgoing packets. Fault::parse turns text into a
 * Fault, and describe writes it back in the same syntax. FaultSet keeps two lists that share their
 * indexes: the faults as given, for display, and copies with running counters. apply goes through
 * the counters in the order of arming, lets each matching fault change the packet as the earlier
 * ones left it, and builds the write job from the result.
 */
#include "sim/Faults.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <stdexcept>

namespace sim {
namespace {

struct KindName {
  FaultKind kind;
  std::string_view name;
};
// Serves both directions, parse by name and describe by kind, so a new kind needs an entry here.
constexpr KindName kKindNames[] = {
    {FaultKind::NoAnswer, "no-answer"},
    {FaultKind::Late, "late"},
    {FaultKind::WrongAddress, "wrong-address"},
    {FaultKind::Garbage, "garbage"},
    {FaultKind::Split, "split"},
    {FaultKind::ErrorReport, "error"},
    {FaultKind::SetByte, "set-byte"},
    {FaultKind::SilenceAfter, "silence-after"},
};

std::string_view nameOf(FaultKind kind) {
  for (const auto& entry : kKindNames)
    if (entry.kind == kind) return entry.name;
  // Reached when a kind has no entry in the table; parse would not accept this text.
  return "?";
}

// Accepts decimal or 0x-prefixed hex. The prefix is cut off because from_chars does not take it,
// even in base 16: "0x70" is read as "70" and gives 112. A bare "0x" leaves nothing and is
// refused.
long parseInteger(std::string_view text, std::string_view what, long min, long max) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty() || value < min ||
      value > max)
    throw std::invalid_argument("fault: " + std::string(what) + " must be a number from " +
                                std::to_string(min) + " to " + std::to_string(max));
  return value;
}

std::vector<std::uint8_t> parseHexBytes(std::string_view text) {
  if (text.empty() || text.size() % 2 != 0)
    throw std::invalid_argument("fault: garbage bytes must be an even number of hex digits");
  std::vector<std::uint8_t> bytes;
  // Two digits make one byte, so "55AA" gives 0x55 and 0xAA. The added prefix makes parseInteger
  // read them as hex.
  for (std::size_t i = 0; i < text.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(
        parseInteger("0x" + std::string(text.substr(i, 2)), "a garbage byte", 0, 255)));
  return bytes;
}

// Returns one part more than there are separators, empty ones included: "a,,b" gives "a", "" and
// "b". Even empty text gives one part, so callers may read element 0 unchecked.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// A filter that is not set matches everything. The address is compared with the sending unit, not
// with the address byte in the packet.
bool matches(const Fault& fault, const Packet& packet, std::uint8_t unitAddress) {
  return (!fault.address || *fault.address == unitAddress) &&
         (!fault.command || *fault.command == packet[2]) &&
         (!fault.selector || *fault.selector == packet[3]);
}

}  // namespace

Fault Fault::parse(std::string_view spec) {
  // Commas separate the options and colons the kind's own values: "late:300,cmd=0x70" gives head
  // "late", "300" and one option, "cmd=0x70".
  const auto fields = split(spec, ',');
  const auto head = split(fields[0], ':');
  Fault fault;
  const auto found = std::find_if(std::begin(kKindNames), std::end(kKindNames),
                                  [&](const KindName& k) { return k.name == head[0]; });
  if (found == std::end(kKindNames))
    throw std::invalid_argument("fault: unknown kind '" + std::string(head[0]) +
                                "' (no-answer, late, wrong-address, garbage, split, error, "
                                "set-byte, silence-after)");
  fault.kind = found->kind;
  // Index 0 is the kind, so values start at 1. A missing value keeps the default in Fault, whereas
  // "late:" has an empty one, which parseInteger refuses.
  auto arg = [&](std::size_t i) -> std::optional<std::string_view> {
    if (i < head.size()) return head[i];
    return std::nullopt;
  };
  std::size_t maxArgs = 0;
  switch (fault.kind) {
    case FaultKind::NoAnswer:
      break;
    case FaultKind::Late:
      maxArgs = 1;
      if (auto a = arg(1))
        fault.delayMs = static_cast<int>(parseInteger(*a, "the delay", 0, 60000));
      break;
    case FaultKind::WrongAddress:
      maxArgs = 1;
      if (auto a = arg(1))
        fault.toAddress = static_cast<std::uint8_t>(parseInteger(*a, "the address", 0, 255));
      break;
    case FaultKind::Garbage:
      maxArgs = 1;
      if (auto a = arg(1)) fault.garbage = parseHexBytes(*a);
      break;
    case FaultKind::Split:
      maxArgs = 2;
      // From 1 to 7, so that both pieces of an 8-byte packet have at least one byte.
      if (auto a = arg(1))
        fault.splitAt = static_cast<int>(parseInteger(*a, "the split position", 1, 7));
      if (auto a = arg(2))
        fault.pauseMs = static_cast<int>(parseInteger(*a, "the pause", 0, 10000));
      break;
    case FaultKind::ErrorReport:
      maxArgs = 1;
      if (auto a = arg(1))
        fault.errorNumber = static_cast<std::uint8_t>(parseInteger(*a, "the error number", 0, 255));
      break;
    case FaultKind::SetByte:
      maxArgs = 2;
      if (!arg(1) || !arg(2))
        throw std::invalid_argument("fault: set-byte needs a byte index and a value");
      // The range keeps apply's write inside the packet.
      fault.byteIndex = static_cast<int>(parseInteger(*arg(1), "the byte index", 0, 7));
      fault.byteValue = static_cast<std::uint8_t>(parseInteger(*arg(2), "the byte value", 0, 255));
      break;
    case FaultKind::SilenceAfter:
      maxArgs = 1;
      if (!arg(1)) throw std::invalid_argument("fault: silence-after needs a packet count");
      fault.afterPackets =
          static_cast<int>(parseInteger(*arg(1), "the packet count", 0, 1000000000));
      // This kind runs on afterPackets instead of a use count; -1 keeps it from being removed as
      // used up.
      fault.count = -1;
      break;
  }
  // The + 1 is for the kind itself: "no-answer:5" has two parts where one is allowed.
  if (head.size() > maxArgs + 1)
    throw std::invalid_argument("fault: too many values for " + std::string(head[0]));

  for (std::size_t i = 1; i < fields.size(); ++i) {
    const auto eq = fields[i].find('=');
    // Without "=", eq is npos and the whole field becomes the key, which is how a plain "always"
    // is recognised. When an option is repeated, the last one wins.
    const std::string_view key = fields[i].substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? "" : fields[i].substr(eq + 1);
    if (key == "cmd")
      fault.command = static_cast<std::uint8_t>(parseInteger(value, "cmd", 0, 255));
    else if (key == "sel")
      fault.selector = static_cast<std::uint8_t>(parseInteger(value, "sel", 0, 255));
    else if (key == "addr")
      fault.address = static_cast<std::uint8_t>(parseInteger(value, "addr", 0, 255));
    else if (key == "count")
      fault.count =
          value == "always" ? -1 : static_cast<int>(parseInteger(value, "count", 1, 1000000000));
    else if (key == "always" && value.empty())
      fault.count = -1;
    else
      throw std::invalid_argument("fault: unknown option '" + std::string(fields[i]) +
                                  "' (cmd=, sel=, addr=, count=)");
  }
  return fault;
}

// Defaults are written out as well, so "late" comes back as "late:500,count=1".
std::string Fault::describe() const {
  std::ostringstream out;
  out << nameOf(kind);
  switch (kind) {
    case FaultKind::NoAnswer:
      break;
    case FaultKind::Late:
      out << ':' << delayMs;
      break;
    case FaultKind::WrongAddress:
      if (toAddress) out << ':' << int{*toAddress};
      break;
    case FaultKind::Garbage: {
      out << ':';
      static const char digits[] = "0123456789ABCDEF";
      // High half first, so that 0xA5 prints as "A5" and parse can read it back.
      for (std::uint8_t b : garbage) out << digits[b >> 4] << digits[b & 15];
      break;
    }
    case FaultKind::Split:
      out << ':' << splitAt << ':' << pauseMs;
      break;
    case FaultKind::ErrorReport:
      out << ':' << int{errorNumber};
      break;
    case FaultKind::SetByte:
      // std::dec is needed because the hex setting would otherwise carry over to the numbers
      // printed after it.
      out << ':' << byteIndex << ":0x" << std::hex << std::uppercase << int{byteValue} << std::dec;
      break;
    case FaultKind::SilenceAfter:
      out << ':' << afterPackets;
      break;
  }
  if (command) out << ",cmd=0x" << std::hex << std::uppercase << int{*command} << std::dec;
  if (selector) out << ",sel=" << int{*selector};
  if (address) out << ",addr=" << int{*address};
  if (kind != FaultKind::SilenceAfter)
    out << ",count=" << (count < 0 ? std::string("always") : std::to_string(count));
  return out.str();
}

// Both lists must grow together and in the same order, because apply removes entries from them by
// index.
void FaultSet::add(Fault fault) {
  faults_.push_back(fault);
  state_.push_back(Active{fault, fault.count, fault.afterPackets});
}

// The counters live in state_, so a fault armed again later starts afresh.
void FaultSet::clear() {
  faults_.clear();
  state_.clear();
}

std::optional<WriteJob> FaultSet::apply(const Packet& packet, std::uint8_t unitAddress,
                                        Clock::time_point due) {
  Packet out = packet;
  std::vector<std::uint8_t> prefix;
  int splitAt = 0;
  std::chrono::milliseconds pause{0};
  std::string note;
  // Lowers positive counts and leaves -1 alone, which makes it unlimited. The names are joined
  // with spaces for the log, as in "late split".
  auto used = [&](Active& a) {
    if (a.remaining > 0) --a.remaining;
    if (!note.empty()) note += ' ';
    note += std::string(nameOf(a.fault.kind));
  };

  for (Active& a : state_) {
    // Tests the packet as the unit sent it, so a change made by an earlier fault does not affect
    // which later ones match.
    if (!matches(a.fault, packet, unitAddress)) continue;
    if (a.fault.kind == FaultKind::SilenceAfter) {
      // With silence-after:2 two matching packets pass and the third is withheld, as are the
      // matching ones after it. The fault stays armed and adds nothing to the note.
      if (a.untilSilent == 0) return std::nullopt;
      --a.untilSilent;
      continue;
    }
    if (a.remaining == 0) continue;
    switch (a.fault.kind) {
      case FaultKind::NoAnswer:
        used(a);
        return std::nullopt;
      case FaultKind::Late:
        // Delays add up: faults of 300 and 200 ms make the packet 500 ms late.
        due += std::chrono::milliseconds(a.fault.delayMs);
        break;
      case FaultKind::WrongAddress:
        // Without a given address the result lies in 1..16 and differs from the unit's own: 1
        // becomes 2, and 16 becomes 1.
        out[1] = a.fault.toAddress ? *a.fault.toAddress
                                   : static_cast<std::uint8_t>(unitAddress % 16 + 1);
        break;
      case FaultKind::Garbage:
        prefix.insert(prefix.end(), a.fault.garbage.begin(), a.fault.garbage.end());
        break;
      case FaultKind::Split:
        // With several split faults the last one decides, while garbage from several faults is
        // strung together.
        splitAt = a.fault.splitAt;
        pause = std::chrono::milliseconds(a.fault.pauseMs);
        break;
      case FaultKind::ErrorReport:
        // Replaces the packet but keeps its address and selector bytes as they stand now. The
        // value has the original command in its top byte and the error number in its lowest:
        // command 0x70 with error 1 gives 0x70000001.
        out = makePacket(out[1], kErrorReport, out[3],
                         (std::uint32_t{packet[2]} << 24) | a.fault.errorNumber);
        break;
      case FaultKind::SetByte:
        out[static_cast<std::size_t>(a.fault.byteIndex)] = a.fault.byteValue;
        break;
      // Handled before the switch; listed so that the switch covers every kind.
      case FaultKind::SilenceAfter:
        break;
    }
    used(a);
  }

  // Faults used up are forgotten, so that the list shows what is still armed.
  for (std::size_t i = state_.size(); i-- > 0;) {
    // Going backwards, an erase does not shift the entries still to be looked at. Unlimited faults
    // hold -1 and stay.
    if (state_[i].remaining == 0) {
      state_.erase(state_.begin() + static_cast<std::ptrdiff_t>(i));
      faults_.erase(faults_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }

  WriteJob job;
  job.due = due;
  job.note = std::move(note);
  std::vector<std::uint8_t> bytes = std::move(prefix);
  const std::size_t packetStart = bytes.size();
  bytes.insert(bytes.end(), out.begin(), out.end());
  if (splitAt > 0) {
    // The split position counts from the packet, not from the garbage before it. With three
    // garbage bytes and splitAt 3 the cut is at 6, so the first write has six bytes and the second
    // the packet's other five.
    const auto cut = static_cast<std::ptrdiff_t>(packetStart + static_cast<std::size_t>(splitAt));
    job.segments.push_back(Segment{{bytes.begin(), bytes.begin() + cut}, pause});
    job.segments.push_back(Segment{{bytes.begin() + cut, bytes.end()}, {}});
  } else {
    job.segments.push_back(Segment{std::move(bytes), {}});
  }
  return job;
}

}  // namespace sim
