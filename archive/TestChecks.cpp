/*
 * Judges whether a test's header, rows, events and texts hold values the program accepts, and
 * mends text that is not UTF-8. The damage checks return an empty string when they find nothing,
 * otherwise the first fault as a clause for the caller's message. The text functions all rest on
 * one decoder step that measures a single UTF-8 sequence. Apart from the repair of a header's
 * texts, nothing here changes the data it is given, and no state is kept between calls.
 */
#include <cmath>
#include <cstdio>

#include "archive/Archive.h"

namespace rudu::archive {
namespace {

// A recorded time is the one before plus the single-precision step widened; an export file
// shows each time with six decimals. This allows both and still refuses a time that is off by a
// thousandth of the shortest step.
constexpr double kTimeTolerance = 1e-5;
// The unit streams at most 120 readings a second: a rate above this bound cannot be a test's.
constexpr int kMostReadingsPerSecond = 1000;
constexpr int kSensorTypes = 6;
constexpr int kEventKinds = 4;

std::string Say(const char* format, double value) {
  char text[128];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

bool KnownUnit(int code) {
  return code == -1 || (code >= 0 && code <= 8) || (code >= 100 && code <= 103);
}

// Each text of a header with the name a message gives it.
struct NamedText {
  const char* name;
  std::string TestHeader::*field;
};
// A text added to TestHeader needs an entry here, or TextNotUtf8 and RepairText pass over it.
constexpr NamedText kTexts[] = {{"id", &TestHeader::id},
                                {"host", &TestHeader::host},
                                {"start time", &TestHeader::startedAt},
                                {"stop time", &TestHeader::stoppedAt},
                                {"test date", &TestHeader::testDate},
                                {"test time", &TestHeader::testTime},
                                {"unit name", &TestHeader::unitName},
                                {"sensor serial number", &TestHeader::sensorSerial},
                                {"calibration", &TestHeader::calibration},
                                {"calibration date", &TestHeader::calibrationDate},
                                {"unit label", &TestHeader::unitLabel},
                                {"start method", &TestHeader::startMethod},
                                {"stop method", &TestHeader::stopMethod},
                                {"specimen ID", &TestHeader::specimenId},
                                {"batch", &TestHeader::batch},
                                {"material", &TestHeader::material},
                                {"customer", &TestHeader::customer},
                                {"operator", &TestHeader::operatorName},
                                {"notes", &TestHeader::notes},
                                {"stress unit", &TestHeader::stressUnit},
                                {"export header", &TestHeader::exportHead},
                                {"export header", &TestHeader::exportTail}};

// The length of the valid UTF-8 sequence at s[at], or 0 when there is none.
std::size_t SequenceAt(std::string_view s, std::size_t at) {
  // A plain char may be signed, and bytes from 0x80 up would then compare as negative.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = byte(at);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  unsigned lo = 0x80, hi = 0xBF;  // the range of the second byte
  // C0 and C1 are left out because they could only begin overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as none. This must come before the reads of
  // the following bytes.
  if (at + n > s.size()) return 0;
  if (byte(at + 1) < lo || byte(at + 1) > hi) return 0;
  for (std::size_t i = 2; i < n; i++)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  return n;
}

}  // namespace

std::string HeaderDamage(const TestHeader& h) {
  // An enum can hold a number that names none of its enumerators, so the enums here are compared
  // as ints.
  const int state = static_cast<int>(h.state);
  if (state < 0 || state > static_cast<int>(TestState::Imported))
    return "its state is " + std::to_string(state);
  if (h.rows < 0) return "its row count is " + std::to_string(h.rows);
  if (h.sampleRate < 0 || h.sampleRate > kMostReadingsPerSecond)
    return "its sample rate is " + std::to_string(h.sampleRate);
  // The product is the time span of the whole test: a step of 1e300 with a billion rows overflows
  // to infinity and is refused, though the step alone is finite. A step of 0 passes.
  if (!std::isfinite(h.step) || h.step < 0 || !std::isfinite(h.step * static_cast<double>(h.rows)))
    return Say("its step between rows is %g s", h.step);
  if (!KnownUnit(h.units)) return "its unit code is " + std::to_string(h.units);
  if (h.sensorType < 0 || h.sensorType >= kSensorTypes)
    return "its sensor type is " + std::to_string(h.sensorType);
  const int verdict = static_cast<int>(h.verdict);
  if (verdict < 0 || verdict > static_cast<int>(Verdict::Fail))
    return "its verdict is " + std::to_string(verdict);
  const int limitOn = static_cast<int>(h.limitOn);
  if (limitOn < 0 || limitOn > static_cast<int>(LimitOn::PeakStress))
    return "its limits apply to " + std::to_string(limitOn);
  return {};
}

// row, when given, is set to each index as it is checked, so it marks a bad row only when the
// returned text is not empty; with no rows it is left as it was. Messages count rows from 1.
std::string RowsDamage(const TestHeader& h, const std::vector<Row>& rows, std::size_t* row) {
  for (std::size_t i = 0; i < rows.size(); i++) {
    if (row) *row = i;
    if (!std::isfinite(rows[i].time))
      return "the time of row " + std::to_string(i + 1) + " is not a number";
    // Written as "not within tolerance" so that a NaN difference is refused too. With a step of
    // 0.01, a time of 0.02 after 0.01 passes, while 0.03 is off by 0.01 and fails.
    if (i > 0 && !(std::fabs(rows[i].time - rows[i - 1].time - h.step) <= kTimeTolerance))
      return "its times do not rise by its step of " + Say("%.6f s", h.step) + " at row " +
             std::to_string(i + 1) + " (" + Say("%.6f", rows[i - 1].time) + ", then " +
             Say("%.6f", rows[i].time) + ")";
  }
  return {};
}

// Kinds 0 to 3 and relays 0 and 1 pass; the order of the times is not looked at.
std::string EventsDamage(const std::vector<Event>& events) {
  for (const Event& e : events)
    if (!std::isfinite(e.time) || e.kind < 0 || e.kind >= kEventKinds || e.relay < 0 || e.relay > 1)
      return "an event (kind " + std::to_string(e.kind) + ", relay " + std::to_string(e.relay) +
             ") is none the program records";
  return {};
}

bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = SequenceAt(text, at);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

std::string RepairUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = SequenceAt(text, at);
    if (n == 0) {
      // This is U+FFFD. Only one byte is skipped, so a cut-off E2 82 at the end yields two of
      // them, and a valid character right after a bad byte is kept.
      out += "\xEF\xBF\xBD";
      at++;
    } else {
      out.append(text.substr(at, n));
      at += n;
    }
  }
  return out;
}

// Returns an empty string when the text is acceptable. limit counts code points, not bytes, so a
// two-byte C3 A9 counts once.
std::string SpecimenTextRefusal(const char* name, std::string_view text, std::size_t limit) {
  const std::string field = name;
  // Must come first: the loop below advances by SequenceAt, which gives 0 on a bad byte, and the
  // loop would then never end.
  if (!IsUtf8(text)) return field + ": the text is not valid UTF-8.";
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size(); characters++) {
    const auto c = static_cast<unsigned char>(text[at]);
    // C0 controls and DEL; C1 controls (U+0080..U+009F) are C2 80..C2 9F in UTF-8.
    if (c < 0x20 || c == 0x7F ||
        (c == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) < 0xA0))
      return field + ": the text has a control character; only printable text is kept.";
    at += SequenceAt(text, at);
  }
  if (characters > limit)
    return field + ": the text is " + std::to_string(characters) + " characters long; at most " +
           std::to_string(limit) + " are kept.";
  return {};
}

const char* LimitOnName(LimitOn on) {
  return on == LimitOn::PeakStress ? "peak stress" : "peak";
}

const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::None:
      return "";
    case Verdict::Pass:
      return "PASS";
    case Verdict::Fail:
      return "FAIL";
  }
  // Reached only by a number outside the enumerators.
  return "damaged";
}

// Gives the first bad text in table order, or null when all are valid. The name is a string
// literal, so the caller frees nothing.
const char* TextNotUtf8(const TestHeader& header) {
  for (const NamedText& text : kTexts)
    if (!IsUtf8(header.*text.field)) return text.name;
  return nullptr;
}

void RepairText(TestHeader& header) {
  for (const NamedText& text : kTexts)
    if (!IsUtf8(header.*text.field)) header.*text.field = RepairUtf8(header.*text.field);
}

}  // namespace rudu::archive
