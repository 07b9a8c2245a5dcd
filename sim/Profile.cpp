/*
 * Describes a load over time as a small value and works out the load at a given moment. The makers
 * check their input and store it in number fields whose meaning depends on the kind, so a maker,
 * at() and describe() must agree on what a_, b_ and c_ hold. parse() splits a text and passes the
 * numbers to a maker, or hands a path to fromCsv(), which reads rows and ends in table(). As the
 * makers refuse zero durations and empty tables, at() can divide and look at the first row without
 * checking.
 */
#include "sim/Profile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <stdexcept>

namespace sim {
namespace {

// Splits at each colon and keeps empty parts, so "ramp::5" gives three parts and an empty text
// gives one. parse() can therefore read parts[0] without a check. The views point into text, which
// must outlive them.
std::vector<std::string_view> splitColons(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = text.find(':', start);
    parts.push_back(text.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) return parts;
    start = colon + 1;
  }
}

// Takes the text only if all of it is one finite number. std::from_chars accepts neither leading
// blanks nor a plus sign, so these are removed first; it does accept "inf" and "nan", which the
// last test refuses.
bool parseNumber(std::string_view text, double& out) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size() && std::isfinite(out);
}

double number(std::string_view text, std::string_view what) {
  double value = 0;
  if (!parseNumber(text, value))
    throw std::invalid_argument("profile: " + std::string(what) + " is not a number: '" +
                                std::string(text) + "'");
  return value;
}

}  // namespace

LoadProfile LoadProfile::constant(double load) {
  LoadProfile p;
  p.kind_ = Kind::Constant;
  p.a_ = load;
  return p;
}

LoadProfile LoadProfile::ramp(double from, double to, double seconds, bool repeat) {
  // Written as a negated comparison so that NaN is refused too; at() divides by this value.
  if (!(seconds > 0)) throw std::invalid_argument("profile: a ramp needs a duration above 0 s");
  LoadProfile p;
  p.kind_ = Kind::Ramp;
  p.a_ = from;
  p.b_ = to;
  p.c_ = seconds;
  p.repeat_ = repeat;
  return p;
}

LoadProfile LoadProfile::sine(double mean, double amplitude, double periodSeconds) {
  if (!(periodSeconds > 0)) throw std::invalid_argument("profile: a sine needs a period above 0 s");
  LoadProfile p;
  p.kind_ = Kind::Sine;
  p.a_ = mean;
  p.b_ = amplitude;
  p.c_ = periodSeconds;
  return p;
}

LoadProfile LoadProfile::breakAt(double peak, double riseSeconds, double after) {
  if (!(riseSeconds > 0))
    throw std::invalid_argument("profile: a break needs a rise time above 0 s");
  LoadProfile p;
  p.kind_ = Kind::Break;
  p.a_ = peak;
  p.b_ = riseSeconds;
  p.c_ = after;
  return p;
}

LoadProfile LoadProfile::table(Table rows, bool loop) {
  if (rows.empty()) throw std::invalid_argument("profile: a load table needs at least one row");
  // Equal times pass: two rows at the same second make a step in the load.
  for (std::size_t i = 1; i < rows.size(); ++i)
    if (rows[i].first < rows[i - 1].first)
      throw std::invalid_argument("profile: load table times must not go backwards");
  LoadProfile p;
  p.kind_ = Kind::Table;
  p.repeat_ = loop;
  p.table_ = std::make_shared<const Table>(std::move(rows));
  return p;
}

LoadProfile LoadProfile::fromCsv(const std::string& path, bool loop) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open load table " + path);
  Table rows;
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    const std::size_t comma = line.find_first_of(",;\t", first);
    double t = 0, load = 0;
    const bool ok = comma != std::string::npos &&
                    parseNumber(std::string_view(line).substr(first, comma - first), t) &&
                    parseNumber(std::string_view(line).substr(comma + 1), load);
    if (!ok) {
      // Only the very first line of the file may fail to parse and be taken as a header; after a
      // leading comment or blank line, a header is an error.
      if (rows.empty() && lineNumber == 1) continue;  // header line
      throw std::runtime_error(path + ":" + std::to_string(lineNumber) +
                               ": expected 'seconds,load'");
    }
    // table() checks this too, but here the message can name the line.
    if (!rows.empty() && t < rows.back().first)
      throw std::runtime_error(path + ":" + std::to_string(lineNumber) + ": time goes backwards");
    rows.emplace_back(t, load);
  }
  if (rows.empty()) throw std::runtime_error(path + ": no rows");
  LoadProfile p = table(std::move(rows), loop);
  p.source_ = path;
  return p;
}

LoadProfile LoadProfile::parse(std::string_view spec) {
  const auto parts = splitColons(spec);
  const std::string_view kind = parts[0];
  auto need = [&](std::size_t min, std::size_t max) {
    if (parts.size() < min + 1 || parts.size() > max + 1)
      throw std::invalid_argument("profile: wrong number of values in '" + std::string(spec) + "'");
  };
  if (kind == "constant") {
    need(1, 1);
    return constant(number(parts[1], "load"));
  }
  if (kind == "ramp") {
    need(3, 4);
    const bool repeat = parts.size() == 5 && parts[4] == "repeat";
    if (parts.size() == 5 && !repeat)
      throw std::invalid_argument("profile: expected 'repeat' after the ramp's duration");
    return ramp(number(parts[1], "from"), number(parts[2], "to"), number(parts[3], "seconds"),
                repeat);
  }
  if (kind == "sine") {
    need(3, 3);
    return sine(number(parts[1], "mean"), number(parts[2], "amplitude"),
                number(parts[3], "period"));
  }
  if (kind == "break") {
    need(2, 3);
    return breakAt(number(parts[1], "peak"), number(parts[2], "rise time"),
                   parts.size() == 4 ? number(parts[3], "load after the break") : 0.0);
  }
  if (kind == "csv") {
    // Taken from spec rather than from parts, so a path that holds colons stays whole.
    std::string_view path = spec.substr(4);
    bool loop = false;
    if (path.ends_with(":loop")) {
      loop = true;
      path.remove_suffix(5);
    }
    if (path.empty()) throw std::invalid_argument("profile: csv needs a file path");
    return fromCsv(std::string(path), loop);
  }
  throw std::invalid_argument("profile: unknown kind '" + std::string(kind) +
                              "' (constant, ramp, sine, break, csv)");
}

double LoadProfile::at(double seconds) const {
  const double t = std::max(0.0, seconds);
  switch (kind_) {
    case Kind::Constant:
      return a_;
    case Kind::Ramp: {
      double phase = t;
      // For ramp:0:100:10, second 4 gives 40 and second 12 gives 100; with repeat, second 12 falls
      // back to phase 2 and gives 20.
      if (repeat_)
        phase = std::fmod(t, c_);
      else if (phase >= c_)
        return b_;
      return a_ + (b_ - a_) * phase / c_;
    }
    case Kind::Sine:
      return a_ + b_ * std::sin(2 * std::numbers::pi * t / c_);
    case Kind::Break:
      // The drop comes at the rise time itself: break:100:5 gives 50 at 2.5 s and 0 at 5 s.
      return t < b_ ? a_ * t / b_ : c_;
    case Kind::Table: {
      const Table& rows = *table_;
      double phase = t;
      const double span = rows.back().first - rows.front().first;
      // A loop starts at the first row's time, whatever that is: with rows from 2 s to 12 s,
      // second 13 maps to 2 + 3 = 5. A table without any span, such as a single row, skips this,
      // since fmod by 0 gives NaN.
      if (repeat_ && span > 0) phase = rows.front().first + std::fmod(t, span);
      if (phase <= rows.front().first) return rows.front().second;
      if (phase >= rows.back().first) return rows.back().second;
      // The two returns above leave phase strictly between the first and last times, so next is
      // neither begin() nor end() and prev exists. At a step of two rows with equal times, prev is
      // the later one, so the new load counts from that very second.
      auto next = std::upper_bound(rows.begin(), rows.end(), phase,
                                   [](double x, const auto& row) { return x < row.first; });
      auto prev = std::prev(next);
      const double dt = next->first - prev->first;
      if (dt <= 0) return next->second;
      return prev->second + (next->second - prev->second) * (phase - prev->first) / dt;
    }
  }
  return 0;
}

std::string LoadProfile::describe() const {
  std::ostringstream out;
  switch (kind_) {
    case Kind::Constant:
      out << "constant:" << a_;
      break;
    case Kind::Ramp:
      out << "ramp:" << a_ << ':' << b_ << ':' << c_ << (repeat_ ? ":repeat" : "");
      break;
    case Kind::Sine:
      out << "sine:" << a_ << ':' << b_ << ':' << c_;
      break;
    case Kind::Break:
      out << "break:" << a_ << ':' << b_ << ':' << c_;
      break;
    case Kind::Table:
      out << "csv:" << (source_.empty() ? "(table)" : source_) << (repeat_ ? ":loop" : "");
      break;
  }
  return out.str();
}

}  // namespace sim
