// The load applied to a unit's sensor over time: constant, ramp, sine, break or a table from
// a CSV file. Loads are in the sensor's own unit (the unit of its calibration).
//
// A profile is a value that never changes once made; copies share a table, and any thread may
// read one.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

class LoadProfile {
 public:
  enum class Kind { Constant, Ramp, Sine, Break, Table };
  using Table = std::vector<std::pair<double, double>>;  // (seconds, load), time ascending

  // The makers throw std::invalid_argument for a duration, period or rise time not above 0,
  // and for an empty table or one whose times go backwards.
  static LoadProfile constant(double load);
  // from -> to over seconds; then holds `to`, or starts again when repeat is set.
  static LoadProfile ramp(double from, double to, double seconds, bool repeat = false);
  // mean + amplitude * sin(2 pi t / periodSeconds).
  static LoadProfile sine(double mean, double amplitude, double periodSeconds);
  // Rises linearly from 0 to peak over riseSeconds, then drops at once to `after`.
  static LoadProfile breakAt(double peak, double riseSeconds, double after = 0.0);
  // Linear interpolation between rows; holds the first load before the first row and the
  // last after the last, or loops when loop is set.
  static LoadProfile table(Table rows, bool loop = false);

  // Reads "seconds,load" rows; blank lines, '#' comments and a header line are skipped.
  // Throws std::runtime_error naming the file and line on bad input.
  static LoadProfile fromCsv(const std::string& path, bool loop = false);

  // constant:V | ramp:FROM:TO:SECONDS[:repeat] | sine:MEAN:AMPLITUDE:PERIOD |
  // break:PEAK:RISE[:AFTER] | csv:PATH[:loop]. Throws std::invalid_argument on bad text.
  static LoadProfile parse(std::string_view spec);

  // The load `seconds` after the profile started (a negative time counts as 0).
  double at(double seconds) const;
  Kind kind() const { return kind_; }
  // The profile in parse()'s syntax; a table not read from a file shows as "csv:(table)".
  std::string describe() const;

 private:
  Kind kind_ = Kind::Constant;
  double a_ = 0, b_ = 0, c_ = 0, d_ = 0;
  bool repeat_ = false;
  std::shared_ptr<const Table> table_;
  std::string source_;
};

}  // namespace sim
