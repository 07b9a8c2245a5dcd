// The report's data built from an archived test as a damaged archive may hand it over: any text
// in the header and in the export header kept with it, any number (NaN, infinities, a state or a
// unit no test has), rows and events in any order. Building the report must not crash.
//
// The input, in order: the header's texts (each a length byte, then the bytes), its numbers (raw,
// little-endian), the export head and tail (each a two-byte length, then the bytes), an event
// count byte and the events, then the rows (pairs of doubles) to the end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "archive/Archive.h"
#include "measure/TestReport.h"
#include "platform/TestReport.h"

namespace {

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  template <typename T>
  T number() {
    T value{};
    const std::size_t n = std::min(sizeof value, size_);
    std::memcpy(&value, data_, n);
    skip(n);
    return value;
  }
  std::string text(std::size_t length) {
    length = std::min(length, size_);
    std::string value(reinterpret_cast<const char*>(data_), length);
    skip(length);
    return value;
  }
  std::string shortText() { return text(number<std::uint8_t>()); }
  std::string longText() { return text(number<std::uint16_t>()); }
  std::size_t left() const { return size_; }

 private:
  void skip(std::size_t n) {
    data_ += n;
    size_ -= n;
  }
  const std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace ar = rudu::archive;
  Bytes in(data, size);
  ar::ArchivedTest test;
  ar::TestHeader& h = test.header;
  for (std::string* text :
       {&h.id,        &h.host,        &h.startedAt,    &h.stoppedAt,   &h.testDate,
        &h.testTime,  &h.unitName,    &h.sensorSerial, &h.calibration, &h.calibrationDate,
        &h.unitLabel, &h.startMethod, &h.stopMethod,   &h.specimenId,  &h.batch,
        &h.material,  &h.customer,    &h.operatorName, &h.notes,       &h.stressUnit})
    *text = in.shortText();
  h.state = static_cast<ar::TestState>(in.number<std::int32_t>());
  h.unitSerial = in.number<std::int64_t>();
  h.firmware = in.number<double>();
  h.sensorType = in.number<std::int32_t>();
  h.units = in.number<std::int32_t>();
  h.sampleRate = in.number<std::int32_t>();
  h.sampleArea = in.number<double>();
  h.peak = in.number<double>();
  h.valley = in.number<double>();
  h.step = in.number<double>();
  h.rows = in.number<std::int64_t>();
  // The results and limits a test may or may not have: a flag byte says which are there.
  const auto present = in.number<std::uint8_t>();
  for (auto [bit, value] :
       {std::pair{1, &h.finalReading}, {2, &h.peakStress}, {4, &h.limitLower}, {8, &h.limitUpper}})
    if (present & bit) *value = in.number<double>();
  h.limitOn = static_cast<ar::LimitOn>(in.number<std::int32_t>());
  h.verdict = static_cast<ar::Verdict>(in.number<std::int32_t>());
  h.exportHead = in.longText();
  h.exportTail = in.longText();
  for (int events = in.number<std::uint8_t>(); events > 0 && in.left() > 0; --events)
    test.events.push_back(
        {in.number<double>(), in.number<std::int32_t>(), in.number<std::int32_t>()});
  while (in.left() > 0) test.rows.push_back({in.number<double>(), in.number<double>()});

  const ReportExtras extras{"Lab", "", "2.0.0", "2026-12-18 10:00:00"};
  rudu::report::TestReport report;
  (void)BuildTestReport(test, extras, &report);
  (void)ReportFileName(test.header);
  return 0;
}
