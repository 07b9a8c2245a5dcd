#include "archive/ExportFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

namespace rudu::archive {
namespace {

constexpr std::size_t kMaxFileBytes = 256u << 20;  // far above a full store (about 2.5 MB)

void AppendF(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendF(std::string& out, const char* format, ...) {
  char line[2048];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) >= sizeof line) {  // a long path: format again in full
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    big.pop_back();
    out += big;
    return;
  }
  out.append(line, static_cast<std::size_t>(n));
}

void AppendTotals(std::string& out, const TestHeader& h) {
  AppendF(out, "Peak %s\t%lf\n", h.unitLabel.c_str(), h.peak);
  AppendF(out, "Valley %s\t%lf\n", h.unitLabel.c_str(), h.valley);
  AppendF(out, "Data Points\t%i\n", static_cast<int>(h.rows));
  AppendF(out, "Total Test Time\t%lf\tSec.\n",
          h.step * static_cast<double>(static_cast<int>(h.rows)));
}

// "%lf" of a finite value, as printf writes it (both round exactly); others through printf.
char* WriteFixed(char* at, char* end, double value) {
  if (std::isfinite(value)) {
    const auto [next, ec] = std::to_chars(at, end, value, std::chars_format::fixed, 6);
    if (ec == std::errc()) return next;
  }
  const int n = std::snprintf(at, static_cast<std::size_t>(end - at), "%lf", value);
  return n > 0 ? at + std::min<std::ptrdiff_t>(n, end - at - 1) : at;
}

void AppendRow(std::string& out, const Row& r) {
  char line[720];
  char* end = line + sizeof line;
  char* at = WriteFixed(line, end - 2, r.time);  // a row holds two numbers of at most 350 chars
  *at++ = '\t';
  at = WriteFixed(at, end - 1, r.value);
  *at++ = '\n';
  out.append(line, static_cast<std::size_t>(at - line));
}

std::string HeadText(const TestHeader& h, const std::string& shownPath) {
  std::string out = "File\t" + shownPath + "\n";
  out += h.exportHead;
  AppendTotals(out, h);
  out += h.exportTail;
  return out;
}

bool StartsWith(std::string_view s, const char* prefix) {
  return s.substr(0, std::strlen(prefix)) == prefix;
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

// "label<TAB>value" after "Peak " or "Valley ".
bool ParseLabelled(std::string_view rest, std::string& label, double& value) {
  const auto tab = rest.rfind('\t');
  if (tab == std::string_view::npos) return false;
  label = std::string(rest.substr(0, tab));
  return ParseDouble(rest.substr(tab + 1), value);
}

// True when "%lf" writes value as text. A plain decimal with six places and at most 15
// significant digits comes back from a double unchanged, so only other texts are formatted.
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
  char line[400];
  const int n = std::snprintf(line, sizeof line, "%lf", value);
  return n > 0 && std::string_view(line, static_cast<std::size_t>(n)) == text;
}

int SensorTypeOfQuantity(const std::string& quantity) {
  if (quantity == "Load") return 0;
  if (quantity == "Extn") return 1;
  if (quantity == "Pressure") return 2;
  if (quantity == "Torque") return 5;
  return 4;
}

Result Refuse(const std::string& path, const std::string& why) {
  return Result::Fail(path + " is not a test export file of Strandline RUDU: " + why);
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

// The whole of a regular file of at most kMaxFileBytes. Opened without blocking, so that a FIFO
// or a device is refused at once; a file whose size reads 0 (/proc) is read up to the limit.
Result ReadWhole(const std::string& path, std::string& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Result::Fail("Cannot open " + path + ": " + std::strerror(errno) + ".");
  struct stat info {};
  Result result;
  if (::fstat(fd, &info) != 0) {
    result = Result::Fail("Cannot read " + path + ": " + std::strerror(errno) + ".");
  } else if (!S_ISREG(info.st_mode)) {
    result = Refuse(path, std::string("it is ") + KindOf(info.st_mode) + ", not a regular file.");
  } else if (static_cast<unsigned long long>(info.st_size) > kMaxFileBytes) {
    result = Refuse(path, "it is far too large.");
  } else {
    bytes.resize(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 4096);
    std::size_t got = 0;
    while (result) {
      if (got == bytes.size()) {
        if (got > kMaxFileBytes) break;
        bytes.resize(std::min(kMaxFileBytes + 1, got * 2));
      }
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) result = Result::Fail("Cannot read " + path + ": " + std::strerror(errno) + ".");
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (result && got > kMaxFileBytes) result = Refuse(path, "it is far too large.");
    bytes.resize(got);
  }
  ::close(fd);
  return result;
}

}  // namespace

std::string RenderExport(const TestHeader& header, const std::vector<Row>& rows,
                         const std::string& shownPath) {
  std::string out = HeadText(header, shownPath);
  out.reserve(out.size() + rows.size() * 24);
  for (const Row& r : rows) AppendRow(out, r);
  return out;
}

bool StreamExport(const TestHeader& header, const std::vector<Row>& rows,
                  const std::string& shownPath,
                  const std::function<bool(std::string_view block)>& write) {
  std::string block = HeadText(header, shownPath);
  const std::size_t flushAt = 1u << 16;
  for (const Row& r : rows) {
    AppendRow(block, r);
    if (block.size() >= flushAt) {
      if (!write(block)) return false;
      block.clear();
    }
  }
  return write(block);
}

Result ReadExportFile(const std::string& path, ArchivedTest& test) {
  std::string bytes;
  if (Result r = ReadWhole(path, bytes); !r) return r;
  if (bytes.empty() || bytes.back() != '\n')
    return Refuse(path, "it does not end with a line end.");
  if (bytes.find('\0') != std::string::npos) return Refuse(path, "it holds binary data.");

  std::vector<std::string_view> lines;
  std::vector<std::size_t> offsets;  // of each line in bytes
  const std::string_view all(bytes);
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = all.find('\n', at);
    offsets.push_back(at);
    lines.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  if (!StartsWith(lines[0], "File\t")) return Refuse(path, "line 1 is not \"File<TAB>path\".");

  // The totals: four lines in a row.
  std::size_t p = 1;
  while (p + 3 < lines.size() &&
         !(StartsWith(lines[p], "Peak ") && StartsWith(lines[p + 1], "Valley ") &&
           StartsWith(lines[p + 2], "Data Points\t") &&
           StartsWith(lines[p + 3], "Total Test Time\t")))
    p++;
  if (p + 3 >= lines.size())
    return Refuse(path, "it has no Peak, Valley, Data Points and Total Test Time lines.");

  TestHeader& h = test.header;
  h = TestHeader{};
  std::string valleyLabel;
  if (!ParseLabelled(lines[p].substr(5), h.unitLabel, h.peak) ||
      !ParseLabelled(lines[p + 1].substr(7), valleyLabel, h.valley) || valleyLabel != h.unitLabel)
    return Refuse(path, "line " + std::to_string(p + 1) + " or " + std::to_string(p + 2) +
                            " does not hold a peak and valley.");
  char* end = nullptr;
  const std::string countText(lines[p + 2].substr(12));
  const long count = std::strtol(countText.c_str(), &end, 10);
  if (countText.empty() || *end != '\0' || count < 0 || count > 10000000)
    return Refuse(path,
                  "line " + std::to_string(p + 3) + " does not hold a number of data points.");
  h.rows = count;

  // The tail ends with the column heading and an empty line; the rows follow.
  std::size_t heading = p + 4;
  while (heading + 1 < lines.size() && !StartsWith(lines[heading], "Time(Sec)\t")) heading++;
  if (heading + 1 >= lines.size() || !lines[heading + 1].empty())
    return Refuse(path,
                  "it has no column heading \"Time(Sec)<TAB>...\" followed by an empty line.");
  const std::size_t firstRow = heading + 2;
  if (lines.size() - firstRow != static_cast<std::size_t>(count))
    return Refuse(path, "it says " + std::to_string(count) + " data points but holds " +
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
      return Refuse(path, "line " + std::to_string(i + 2) + " is not \"" +
                              std::string(kHead[i]).substr(0, std::strcspn(kHead[i], "\t")) +
                              "...\".");
  if (p != headLines + 1)
    return Refuse(path, "line " + std::to_string(headLines + 2) + " is not \"Peak ...\".");
  static const char* const kTail[] = {"StartMethod: \t", "StopMethod: \t",
                                      "Polynomial Data Filter: ", "RELAY 1", "RELAY 2"};
  std::size_t at = p + 4;
  for (const char* key : kTail) {
    while (at < heading && !StartsWith(lines[at], key)) at++;
    if (at == heading)
      return Refuse(path, "it has no \"" + std::string(key).substr(0, std::strcspn(key, "\t")) +
                              "\" line in its header.");
  }

  for (std::size_t i = 1; i < p; i++) (h.exportHead += lines[i]) += '\n';
  for (std::size_t i = p + 4; i < firstRow; i++) (h.exportTail += lines[i]) += '\n';

  // Each row must be read back exactly as the program wrote it.
  test.rows.resize(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < test.rows.size(); i++) {
    const std::string_view line = lines[firstRow + i];
    const auto tab = line.find('\t');
    Row& r = test.rows[i];
    if (tab == std::string_view::npos || !ParseDouble(line.substr(0, tab), r.time) ||
        !ParseDouble(line.substr(tab + 1), r.value))
      return Refuse(path,
                    "line " + std::to_string(firstRow + i + 1) + " is not \"time<TAB>value\".");
    if (!WrittenAs(line.substr(0, tab), r.time) || !WrittenAs(line.substr(tab + 1), r.value))
      return Refuse(path, "line " + std::to_string(firstRow + i + 1) +
                              " is not written the way the program writes it.");
  }
  test.events.clear();

  // The fields of the table of tests.
  h.testDate = Field(lines, 1, p, "Test Date\t");
  h.testTime = Field(lines, 1, p, "Start Time\t");
  h.unitSerial = std::atoll(Field(lines, 1, p, "Morvane Serial Number\t").c_str());
  h.unitName = Field(lines, 1, p, "Morvane Name\t");
  h.firmware = std::atof(Field(lines, 1, p, "Morvane Firmware Version\t").c_str());
  h.sensorSerial = Field(lines, 1, p, "Sensor Serial Number\t");
  h.calibration = Field(lines, 1, p, "Sensor Calibration\t");
  h.sampleRate = std::atoi(Field(lines, 1, p, "Morvane Sampling Rate\t").c_str());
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
  // computes the total time; else what the total time says.
  const std::string totalText(lines[p + 3]);
  double candidates[2] = {0, 0};
  int n = 0;
  if (h.sampleRate > 0)
    candidates[n++] = static_cast<double>(static_cast<float>(1.0 / h.sampleRate));
  double total = 0;
  if (count > 0 && ParseDouble(totalText.substr(16, totalText.size() - 16 - 5), total))
    candidates[n++] = total / static_cast<double>(count);
  bool stepFound = n == 0 && totalText == "Total Test Time\t0.000000\tSec.";
  for (int i = 0; i < n && !stepFound; i++) {
    h.step = candidates[i];
    std::string line;
    AppendTotals(line, h);
    stepFound = line.find(totalText + "\n") != std::string::npos;
  }
  if (!stepFound) return Refuse(path, "its total test time does not match its data points.");

  // What the program would write must be this file, byte for byte: the header here, the rows
  // above.
  const std::string again = HeadText(h, std::string(lines[0].substr(5)));
  const std::string_view header =
      all.substr(0, firstRow < offsets.size() ? offsets[firstRow] : all.size());
  if (again != header) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < std::min(again.size(), header.size()) && again[i] == header[i]; i++)
      if (header[i] == '\n') line++;
    return Refuse(
        path, "line " + std::to_string(line) + " is not written the way the program writes it.");
  }
  // The file keeps no stop time: the test stopped its duration after it started.
  h.stoppedAt = LocalTimeAfter(h.startedAt, h.step * static_cast<double>(h.rows));
  return {};
}

Result CheckImport(const std::string& path, const ArchivedTest& test) {
  const TestHeader& h = test.header;
  auto refuse = [&](std::size_t line, const std::string& why) {
    return Result::Fail("Cannot import " + path +
                        (line ? ", line " + std::to_string(line) : std::string()) + ": " + why +
                        ".");
  };
  // The file's lines: "File", the head, the four totals, the tail, then the rows.
  std::size_t line = 2;
  for (const std::string* text : {&h.exportHead, &h.exportTail}) {
    for (std::size_t at = 0; at < text->size();) {
      const std::size_t end = std::min(text->find('\n', at), text->size());
      if (!IsUtf8(std::string_view(*text).substr(at, end - at)))
        return refuse(line, "the line is not valid UTF-8 text");
      line++;
      at = end + 1;
    }
    if (text == &h.exportHead) line += 4;
  }
  const std::size_t firstRowLine = line;
  if (const char* field = TextNotUtf8(h))
    return refuse(0, "its " + std::string(field) + " is not valid UTF-8 text");
  TestHeader counted = h;
  counted.rows = static_cast<long long>(test.rows.size());
  if (std::string why = HeaderDamage(counted); !why.empty()) return refuse(0, why);
  std::size_t row = 0;
  if (std::string why = RowsDamage(counted, test.rows, &row); !why.empty())
    return refuse(firstRowLine + row, why);
  if (std::string why = EventsDamage(test.events); !why.empty()) return refuse(0, why);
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
