#include "archive/ExportFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

namespace rudu::archive {
namespace {

// The longest line the program writes: a File line with a path of PATH_MAX, a header line with
// a long name or a number of 300 digits. A row is two numbers of at most 317 characters each.
constexpr std::size_t kMostLineBytes = 4096 + 64;
constexpr std::size_t kMostRowBytes = 2 * 317 + 1;
// The header has about 50 lines; far more cannot be the program's.
constexpr std::size_t kMostHeaderLines = 200;
// No file of the program is larger: the header and the most rows, each as long as it can be.
constexpr std::size_t kMostFileBytes =
    kMostHeaderLines * (kMostLineBytes + 1) +
    static_cast<std::size_t>(kMostExportRows) * (kMostRowBytes + 1);

// Rows formatted into a buffer of this size, then appended to the output in one piece.
constexpr std::size_t kRowRoom = 2 * 320 + 2;

// "00".."99", for writing two digits at once.
struct DigitPairs {
  char text[200];
  constexpr DigitPairs() : text() {
    for (int i = 0; i < 100; i++) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr DigitPairs kPairs;

char* WritePair(char* at, unsigned pair) {
  std::memcpy(at, kPairs.text + 2 * pair, 2);
  return at + 2;
}

// The value with six decimals, written from its integer count of millionths. The product
// value * 1e6 is off the exact one by at most half a unit in its last place (below 2^-13 for
// magnitudes under 2^40), so unless it lies that close to a halfway point its rounding is the
// exact value's: the rest (ties, large magnitudes, the values that are not numbers) goes through
// FormatFixed, which rounds exactly.
char* FastFixed6(char* at, char* end, double value) {
  const double scaled = value * 1e6;
  constexpr double kFastBelow = 1099511627776.0;  // 2^40
  // Adding and taking away 1.5 * 2^52 rounds to the nearest integer, halfway to even.
  constexpr double kRound = 6755399441055744.0;
  if (!(std::fabs(scaled) < kFastBelow)) return FormatFixed(at, end, value, 6);
  const double rounded = (scaled + kRound) - kRound;
  if (!(std::fabs(scaled - rounded) < 0.4995)) return FormatFixed(at, end, value, 6);
  if (std::signbit(value)) *at++ = '-';
  const auto units = static_cast<unsigned long long>(std::fabs(rounded));
  auto whole = static_cast<unsigned>(units / 1000000);  // below 2^40 / 10^6: seven digits
  const auto fraction = static_cast<unsigned>(units - whole * 1000000ULL);
  // The whole part, two digits at a time from its end.
  const int length = whole < 10        ? 1
                     : whole < 100     ? 2
                     : whole < 1000    ? 3
                     : whole < 10000   ? 4
                     : whole < 100000  ? 5
                     : whole < 1000000 ? 6
                                       : 7;
  char* digit = at + length;
  while (whole >= 100) {
    digit -= 2;
    WritePair(digit, whole % 100);
    whole /= 100;
  }
  if (whole >= 10)
    WritePair(digit - 2, whole);
  else
    digit[-1] = static_cast<char>('0' + whole);
  at += length;
  *at++ = '.';
  at = WritePair(at, fraction / 10000);
  at = WritePair(at, fraction / 100 % 100);
  return WritePair(at, fraction % 100);
}

template <typename RowAt>
void AppendRows(std::string& out, std::size_t count, RowAt rowAt) {
  const std::size_t base = out.size();
  out.resize(base + count * 24 + kRowRoom);
  std::size_t used = base;
  for (std::size_t i = 0; i < count; i++) {
    if (out.size() - used < kRowRoom) out.resize(out.size() + out.size() / 2 + kRowRoom);
    char* const start = out.data() + used;
    char* const end = start + kRowRoom;
    const Row r = rowAt(i);
    char* at = FastFixed6(start, end, r.time);
    *at++ = '\t';
    at = FastFixed6(at, end, r.value);
    *at++ = '\n';
    used += static_cast<std::size_t>(at - start);
  }
  out.resize(used);
}

void AppendTotals(std::string& out, const TestHeader& h) {
  const int rows = static_cast<int>(h.rows);
  out += "Peak " + h.unitLabel + "\t" + FixedText(h.peak, 6) + "\n";
  out += "Valley " + h.unitLabel + "\t" + FixedText(h.valley, 6) + "\n";
  out += "Data Points\t" + std::to_string(rows) + "\n";
  // The single-precision step widened, times the count.
  out += "Total Test Time\t" + FixedText(h.step * static_cast<double>(rows), 6) + "\tSec.\n";
}

std::string HeadText(const TestHeader& h, const std::string& shownPath) {
  std::string out = "File\t" + shownPath + "\n";
  out += h.exportHead;
  AppendTotals(out, h);
  out += h.exportTail;
  return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The text after "key" on the line of lines[first..last) that starts with it; "" when none.
std::string Field(const std::vector<std::string_view>& lines, std::size_t first, std::size_t last,
                  const char* key) {
  for (std::size_t i = first; i < last; i++)
    if (StartsWith(lines[i], key)) return std::string(lines[i].substr(std::strlen(key)));
  return {};
}

bool ParseDouble(std::string_view text, double& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

bool ParseFinite(std::string_view text, double& value) {
  return ParseDouble(text, value) && std::isfinite(value);
}

// "label<TAB>value" after "Peak " or "Valley ".
bool ParseLabelled(std::string_view rest, std::string& label, double& value) {
  const auto tab = rest.rfind('\t');
  if (tab == std::string_view::npos) return false;
  label = std::string(rest.substr(0, tab));
  return ParseFinite(rest.substr(tab + 1), value);
}

// True when the program writes value with six decimals as text. A plain decimal with six places
// and at most 15 significant digits comes back from a double unchanged, so only other texts
// are formatted.
bool WrittenAs(std::string_view text, double value) {
  std::size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
  const std::size_t intStart = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') i++;
  const std::size_t intDigits = i - intStart;
  const bool plain = intDigits >= 1 && (intDigits == 1 || text[intStart] != '0') &&
                     text.size() == i + 7 && text[i] == '.' &&
                     std::all_of(text.begin() + static_cast<long>(i) + 1, text.end(),
                                 [](char c) { return c >= '0' && c <= '9'; });
  if (plain && intDigits + 6 <= 15) return true;
  return text == FixedText(value, 6);
}

int SensorTypeOfQuantity(const std::string& quantity) {
  if (quantity == "Load") return 0;
  if (quantity == "Extn") return 1;
  if (quantity == "Pressure") return 2;
  if (quantity == "Torque") return 5;
  return 4;
}

std::string LineText(std::size_t line) {
  return "line " + std::to_string(line);
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

// A refusal and what kind it is.
struct Refusal {
  ExportReadFailure kind = ExportReadFailure::None;
  Result result;
};

Refusal CannotOpen(std::string why) {
  return {ExportReadFailure::CannotOpen, Result::Fail(std::move(why))};
}
Refusal NotAnExport(const std::string& path, const std::string& why) {
  return {ExportReadFailure::NotAnExport,
          Result::Fail(path + " is not a test export file of Strandline RUDU: " + why)};
}
Refusal Damaged(const std::string& path, const std::string& why) {
  return {ExportReadFailure::Damaged,
          Result::Fail(path + " is not a test export file of Strandline RUDU: " + why)};
}

// The whole of a regular file no larger than the program's largest export. Opened without
// blocking, so that a FIFO or a device is refused at once; a file whose size reads 0 (/proc) is
// read up to the limit.
Refusal ReadWhole(const std::string& path, std::string& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return CannotOpen("Cannot open " + path + ": " + std::strerror(errno) + ".");
  struct stat info {};
  Refusal refused;
  if (::fstat(fd, &info) != 0) {
    refused = CannotOpen("Cannot read " + path + ": " + std::strerror(errno) + ".");
  } else if (!S_ISREG(info.st_mode)) {
    refused =
        NotAnExport(path, std::string("it is ") + KindOf(info.st_mode) + ", not a regular file.");
  } else if (static_cast<unsigned long long>(info.st_size) > kMostFileBytes) {
    refused = NotAnExport(path, "it is far too large.");
  } else {
    bytes.resize(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 4096);
    std::size_t got = 0;
    while (refused.kind == ExportReadFailure::None) {
      if (got == bytes.size()) {
        if (got > kMostFileBytes) break;
        bytes.resize(std::min(kMostFileBytes + 1, got * 2));
      }
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) refused = CannotOpen("Cannot read " + path + ": " + std::strerror(errno) + ".");
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (refused.kind == ExportReadFailure::None && got > kMostFileBytes)
      refused = NotAnExport(path, "it is far too large.");
    bytes.resize(got);
  }
  ::close(fd);
  return refused;
}

// What is wrong with the text of one line, or nullptr: the program writes printable UTF-8 text
// with tabs, never other control characters.
const char* TextFault(std::string_view line) {
  for (unsigned char c : line)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return "holds a character that is not printable text";
  if (!IsUtf8(line)) return "is not valid UTF-8 text";
  return nullptr;
}

// True when text has digits where pattern has '9' and pattern's other characters elsewhere.
bool Shaped(const std::string& text, const char* pattern) {
  if (text.size() != std::strlen(pattern)) return false;
  for (std::size_t i = 0; i < text.size(); i++)
    if (pattern[i] == '9' ? !(text[i] >= '0' && text[i] <= '9') : text[i] != pattern[i])
      return false;
  return true;
}

// "MM-DD-YYYY" of a day that exists.
bool RealDate(const std::string& date) {
  if (!Shaped(date, "99-99-9999")) return false;
  const int month = std::atoi(date.c_str()), day = std::atoi(date.c_str() + 3),
            year = std::atoi(date.c_str() + 6);
  if (year < 1970 || month < 1 || month > 12 || day < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// "HH:MM:SS" of a time of day.
bool RealTime(const std::string& time) {
  return Shaped(time, "99:99:99") && std::atoi(time.c_str()) <= 23 &&
         std::atoi(time.c_str() + 3) <= 59 && std::atoi(time.c_str() + 6) <= 59;
}

// The header lines that hold a number after their key (up to a blank), with its name.
struct NumberField {
  const char* key;
  const char* name;
};
constexpr NumberField kNumberFields[] = {
    {"Morvane Firmware Version\t", "firmware version"},
    {"Sensor Rating\t", "sensor rating"},
    {"     a = ", "polynomial's a"},
    {"     b = ", "polynomial's b"},
    {"     c = ", "polynomial's c"},
    {"     d = ", "polynomial's d"},
    {"     e = ", "polynomial's e"},
    {"     f = ", "polynomial's f"},
    {"     Set Value: ", "relay's set value"},
    {"     Reset Value: ", "relay's reset value"},
};

// The name of the number on line that is not a finite number, or nullptr.
const char* BadNumber(std::string_view line) {
  double value = 0;
  for (const NumberField& field : kNumberFields) {
    if (!StartsWith(line, field.key)) continue;
    const std::string_view rest = line.substr(std::strlen(field.key));
    return ParseFinite(rest.substr(0, rest.find(' ')), value) ? nullptr : field.name;
  }
  if (StartsWith(line, "Analog Out\t") && line != "Analog Out\tSensor") {
    const std::string_view rest = line.substr(11);
    return ParseFinite(rest.substr(0, rest.find(' ')), value) ? nullptr : "analog output";
  }
  // "\t<item> <sign>\t<level>" after the start or stop method.
  if (StartsWith(line, "\t")) {
    const std::size_t tab = line.rfind('\t');
    return tab > 0 && ParseFinite(line.substr(tab + 1), value) ? nullptr
                                                               : "automatic start or stop level";
  }
  return nullptr;
}

Refusal ReadExport(const std::string& path, ArchivedTest& test) {
  std::string bytes;
  if (Refusal r = ReadWhole(path, bytes); r.kind != ExportReadFailure::None) return r;
  if (bytes.empty() || bytes.back() != '\n')
    return NotAnExport(path, "it does not end with a line end.");

  std::vector<std::string_view> lines;
  std::vector<std::size_t> offsets;  // of each line in bytes
  const std::string_view all(bytes);
  constexpr std::size_t kMostLines = kMostHeaderLines + static_cast<std::size_t>(kMostExportRows);
  for (std::size_t at = 0; at < all.size();) {
    if (lines.size() == kMostLines)
      return Damaged(path, LineText(kMostLines + 1) + ": it has more lines than any export.");
    const std::size_t end = all.find('\n', at);
    offsets.push_back(at);
    lines.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  // Every line printable text of a sane length, as the program writes it.
  for (std::size_t i = 0; i < lines.size(); i++) {
    if (lines[i].size() > kMostLineBytes)
      return Damaged(path, LineText(i + 1) + " is longer than any line the program writes.");
    if (const char* fault = TextFault(lines[i]))
      return Damaged(path, LineText(i + 1) + " " + fault + ".");
  }
  if (!StartsWith(lines[0], "File\t")) return NotAnExport(path, "line 1 is not \"File<TAB>path\".");

  // The totals: four lines in a row.
  std::size_t p = 1;
  while (p + 3 < lines.size() && p < kMostHeaderLines &&
         !(StartsWith(lines[p], "Peak ") && StartsWith(lines[p + 1], "Valley ") &&
           StartsWith(lines[p + 2], "Data Points\t") &&
           StartsWith(lines[p + 3], "Total Test Time\t")))
    p++;
  if (p + 3 >= lines.size() || p >= kMostHeaderLines)
    return NotAnExport(path, "it has no Peak, Valley, Data Points and Total Test Time lines.");

  // The tail ends with the column heading and an empty line; the rows follow.
  std::size_t heading = p + 4;
  while (heading + 1 < lines.size() && heading < kMostHeaderLines &&
         !StartsWith(lines[heading], "Time(Sec)\t"))
    heading++;
  if (heading + 1 >= lines.size() || heading >= kMostHeaderLines || !lines[heading + 1].empty())
    return NotAnExport(path,
                       "it has no column heading \"Time(Sec)<TAB>...\" followed by an empty line.");
  const std::size_t firstRow = heading + 2;

  // One block of totals, and the header's numbers finite.
  static const char* const kTotals[] = {"Peak ", "Valley ", "Data Points\t", "Total Test Time\t"};
  for (std::size_t i = 0; i < firstRow; i++) {
    if (i < p || i >= p + 4)
      for (const char* key : kTotals)
        if (StartsWith(lines[i], key))
          return Damaged(path, LineText(i + 1) + " starts a second block of totals.");
    if (const char* name = BadNumber(lines[i]))
      return Damaged(path, LineText(i + 1) + ": the " + name + " is not a number.");
  }

  TestHeader& h = test.header;
  h = TestHeader{};
  std::string valleyLabel;
  if (!ParseLabelled(lines[p].substr(5), h.unitLabel, h.peak))
    return Damaged(path, LineText(p + 1) + " does not hold a peak.");
  if (!ParseLabelled(lines[p + 1].substr(7), valleyLabel, h.valley) || valleyLabel != h.unitLabel)
    return Damaged(path, LineText(p + 2) + " does not hold a valley.");
  char* end = nullptr;
  const std::string countText(lines[p + 2].substr(12));
  const long count = std::strtol(countText.c_str(), &end, 10);
  if (countText.empty() || *end != '\0' || count < 0)
    return Damaged(path, LineText(p + 3) + " does not hold a number of data points.");
  if (count > kMostExportRows)
    return Damaged(path, LineText(p + 3) + " gives " + countText +
                             " data points; a test holds at most " +
                             std::to_string(kMostExportRows) + ".");
  h.rows = count;
  if (lines.size() - firstRow != static_cast<std::size_t>(count))
    return Damaged(path, "it says " + std::to_string(count) + " data points but holds " +
                             std::to_string(lines.size() - firstRow) + " rows.");

  // The header lines the program writes, in its order.
  static const char* const kHead[] = {"Strandline RUDU Version\t",
                                      "Morvane Firmware Version\t",
                                      "Test Date\t",
                                      "Start Time\t",
                                      "Morvane Serial Number\t",
                                      "Morvane Name\t",
                                      "Morvane Active Sensor\t",
                                      "Morvane Sampling Rate\t",
                                      "Morvane Temperature Compensation     ",
                                      "Morvane Auto ID Status\t",
                                      "Morvane Auto ID Match\t",
                                      "Sensor Serial Number\t",
                                      "Sensor Calibration\t",
                                      "Sensor Rating\t",
                                      "Sensor Filter Points\t",
                                      "Analog Out\t"};
  const std::size_t headLines = sizeof kHead / sizeof kHead[0];
  for (std::size_t i = 0; i < headLines; i++)
    if (i + 1 >= p || !StartsWith(lines[i + 1], kHead[i]))
      return Damaged(path, LineText(i + 2) + " is not \"" +
                               std::string(kHead[i]).substr(0, std::strcspn(kHead[i], "\t")) +
                               "...\".");
  if (p != headLines + 1) return Damaged(path, LineText(headLines + 2) + " is not \"Peak ...\".");
  static const char* const kTail[] = {"StartMethod: \t", "StopMethod: \t",
                                      "Polynomial Data Filter: ", "RELAY 1", "RELAY 2"};
  std::size_t at = p + 4;
  for (const char* key : kTail) {
    while (at < heading && !StartsWith(lines[at], key)) at++;
    if (at == heading)
      return Damaged(path, "it has no \"" + std::string(key).substr(0, std::strcspn(key, "\t")) +
                               "\" line in its header.");
  }

  for (std::size_t i = 1; i < p; i++) (h.exportHead += lines[i]) += '\n';
  for (std::size_t i = p + 4; i < firstRow; i++) (h.exportTail += lines[i]) += '\n';

  // The fields of the table of tests.
  h.testDate = Field(lines, 1, p, "Test Date\t");
  h.testTime = Field(lines, 1, p, "Start Time\t");
  if (!RealDate(h.testDate)) return Damaged(path, "line 4 does not hold a real test date.");
  if (!RealTime(h.testTime)) return Damaged(path, "line 5 does not hold a real start time.");
  h.unitSerial = std::atoll(Field(lines, 1, p, "Morvane Serial Number\t").c_str());
  h.unitName = Field(lines, 1, p, "Morvane Name\t");
  ParseDouble(Field(lines, 1, p, "Morvane Firmware Version\t"), h.firmware);  // finite: checked
  h.sensorSerial = Field(lines, 1, p, "Sensor Serial Number\t");
  h.calibration = Field(lines, 1, p, "Sensor Calibration\t");
  const std::string rate = Field(lines, 1, p, "Morvane Sampling Rate\t");
  if (rate != "30" && rate != "60" && rate != "120")
    return Damaged(path, "line 9 gives a sampling rate of " + rate.substr(0, 20) +
                             "; the unit samples 30, 60 or 120 times a second.");
  h.sampleRate = std::atoi(rate.c_str());
  h.startMethod = Field(lines, p + 4, firstRow, "StartMethod: \t");
  h.stopMethod = Field(lines, p + 4, firstRow, "StopMethod: \t");
  const std::string_view headingText = lines[heading].substr(10);
  const std::string quantity(headingText.substr(0, headingText.find(" (")));
  h.sensorType = SensorTypeOfQuantity(quantity);
  h.units = -1;  // the file names its unit, not the code
  h.startedAt = LocalTimeOfTest(h.testDate, h.testTime);
  h.state = TestState::Imported;
  h.id = NewTestId();

  // The step between rows: the single-precision step of the sampling rate, as the program
  // records it; the total time is that step times the count.
  h.step = static_cast<double>(static_cast<float>(1.0 / h.sampleRate));
  std::string totals;
  AppendTotals(totals, h);
  if (totals.find(std::string(lines[p + 3]) + "\n") == std::string::npos)
    return Damaged(path, LineText(p + 4) + ": the total test time does not match its data points.");

  // What the program would write must be this header, byte for byte.
  const std::string again = HeadText(h, std::string(lines[0].substr(5)));
  const std::string_view header =
      all.substr(0, firstRow < offsets.size() ? offsets[firstRow] : all.size());
  if (again != header) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < std::min(again.size(), header.size()) && again[i] == header[i]; i++)
      if (header[i] == '\n') line++;
    return Damaged(path, LineText(line) + " is not written the way the program writes it.");
  }

  // Each row as the program writes it: two finite numbers, the times rising by the step.
  test.rows.resize(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < test.rows.size(); i++) {
    const std::string_view line = lines[firstRow + i];
    const std::size_t number = firstRow + i + 1;
    const auto tab = line.find('\t');
    Row& r = test.rows[i];
    if (line.size() > kMostRowBytes || tab == std::string_view::npos ||
        !ParseDouble(line.substr(0, tab), r.time) || !ParseDouble(line.substr(tab + 1), r.value))
      return Damaged(path, LineText(number) + " is not \"time<TAB>value\".");
    if (!std::isfinite(r.time) || !std::isfinite(r.value))
      return Damaged(path, LineText(number) + " holds a value that is not a number.");
    if (!WrittenAs(line.substr(0, tab), r.time) || !WrittenAs(line.substr(tab + 1), r.value))
      return Damaged(path, LineText(number) + " is not written the way the program writes it.");
  }
  std::size_t row = 0;
  if (std::string why = RowsDamage(h, test.rows, &row); !why.empty())
    return Damaged(path, LineText(firstRow + row + 1) + ": " + why + ".");
  if (std::string why = HeaderDamage(h); !why.empty()) return Damaged(path, why + ".");
  test.events.clear();

  // The file keeps no stop time: the test stopped its duration after it started.
  h.stoppedAt = LocalTimeAfter(h.startedAt, h.step * static_cast<double>(h.rows));
  return {};
}

}  // namespace

char* FormatFixed(char* at, char* end, double value, int decimals) {
  if (std::isfinite(value)) {
    const auto [next, ec] = std::to_chars(at, end, value, std::chars_format::fixed, decimals);
    if (ec == std::errc()) return next;
    return at;
  }
  // What printf writes for the values that are not numbers.
  const char* text =
      std::isnan(value) ? (std::signbit(value) ? "-nan" : "nan") : (value < 0 ? "-inf" : "inf");
  const std::size_t n = std::min(std::strlen(text), static_cast<std::size_t>(end - at));
  std::memcpy(at, text, n);
  return at + n;
}

std::string FixedText(double value, int decimals) {
  char text[400];
  return std::string(text, FormatFixed(text, text + sizeof text, value, decimals));
}

std::string TrimBlanks(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  return std::string(text);
}

std::string ExportHeaderValue(std::string_view text, std::string_view key) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    if (StartsWith(line, key)) return TrimBlanks(line.substr(key.size()));
    at = end + 1;
  }
  return {};
}

std::string RenderExport(const TestHeader& header, const std::vector<Row>& rows,
                         const std::string& shownPath) {
  std::string out = HeadText(header, shownPath);
  AppendRows(out, rows.size(), [&](std::size_t i) { return rows[i]; });
  return out;
}

std::string RenderExport(const TestHeader& header, const RowColumns& rows,
                         const std::string& shownPath) {
  std::string out = HeadText(header, shownPath);
  AppendRows(out, rows.count, [&](std::size_t i) { return Row{rows.times[i], rows.values[i]}; });
  return out;
}

bool StreamExport(const TestHeader& header, const std::vector<Row>& rows,
                  const std::string& shownPath,
                  const std::function<bool(std::string_view block)>& write) {
  if (!write(HeadText(header, shownPath))) return false;
  const std::size_t perBlock = 1u << 12;  // rows: about 100 KiB
  std::string block;
  for (std::size_t first = 0; first < rows.size(); first += perBlock) {
    block.clear();
    const std::size_t n = std::min(perBlock, rows.size() - first);
    AppendRows(block, n, [&](std::size_t i) { return rows[first + i]; });
    if (!write(block)) return false;
  }
  return true;
}

Result ReadExportFile(const std::string& path, ArchivedTest& test, ExportReadFailure* failure) {
  ArchivedTest read;
  Refusal refused = ReadExport(path, read);
  if (failure) *failure = refused.kind;
  if (refused.kind != ExportReadFailure::None) return refused.result;
  test = std::move(read);
  return {};
}

std::string LocalTimeOfTest(const std::string& testDate, const std::string& testTime) {
  int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
  char tail = 0;
  if (std::sscanf(testDate.c_str(), "%2d-%2d-%4d%c", &month, &day, &year, &tail) != 3 ||
      std::sscanf(testTime.c_str(), "%2d:%2d:%2d%c", &hour, &minute, &second, &tail) != 3 ||
      month < 1 || month > 12 || day < 1 || day > 31 || year < 0 || year > 9999 || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60)
    return {};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute,
                second);
  return text;
}

std::string LocalTimeAfter(const std::string& startedAt, double seconds) {
  std::tm t{};
  char tail = 0;
  if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e9 ||
      std::sscanf(startedAt.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &t.tm_year, &t.tm_mon, &t.tm_mday,
                  &t.tm_hour, &t.tm_min, &t.tm_sec, &tail) != 6)
    return startedAt;
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  t.tm_isdst = -1;  // the local clock's own rule for that day
  const std::time_t start = std::mktime(&t);
  if (start == static_cast<std::time_t>(-1)) return startedAt;
  const std::time_t stop = start + static_cast<std::time_t>(std::llround(seconds));
  std::tm s{};
  if (!localtime_r(&stop, &s)) return startedAt;
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &s);
  return text;
}

}  // namespace rudu::archive
