/*
 * Turns JSON text into a Scenario of units and faults, and a unit back into JSON for display.
 * parseScenario() calls readUnit() for each unit, which calls readSensor(), and that calls
 * readCalibration() and readSetup(). The readers refuse unknown fields, check ranges, and report
 * errors through bad() with the path of the field. Order matters inside a unit: its kind and board
 * must be read before its sensors, because channel bytes and mV/V calibrations depend on them.
 * defaultUnit() writes JSON text and sends it through the same readers, so it obeys the same
 * checks.
 */
#include "sim/Scenario.h"

#include "sim/UnitCodes.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numeric>
#include <sstream>
#include <stdexcept>

namespace sim {
namespace {

using nlohmann::json;

// The largest positive signed 24-bit value, 2^23 - 1. It is the count reached at the board's full
// scale in mV/V, and the same limit bounds the counts accepted below.
constexpr double kFullScaleCounts = 8388607.0;

// Errors carry the path of the field at fault, e.g. "units[0].sensors[1].calibration.type".
[[noreturn]] void bad(const std::string& where, const std::string& what) {
  throw std::runtime_error(where + ": " + what);
}

// Accepts whole and fractional JSON numbers, but not a number in quotes, unlike integer().
double number(const json& j, const std::string& where) {
  if (!j.is_number()) bad(where, "expected a number");
  return j.get<double>();
}

// Accepts a JSON integer or a text that holds one, then checks it against min and max, both
// included. A value written as 3.0 is refused, since the JSON library keeps it as a floating-point
// number.
long integer(const json& j, const std::string& where, long min, long max) {
  long value = 0;
  if (j.is_number_integer()) {
    value = j.get<long>();
  } else if (j.is_string()) {
    const std::string text = j.get<std::string>();
    std::size_t used = 0;
    try {
      // Base 0 lets the prefix choose: "0x10" gives 16, "010" is octal and gives 8, "10" gives 10.
      // used tells how many characters were read, so "10ms" fails the test below with 2 of 4.
      value = std::stol(text, &used, 0);
    } catch (const std::exception&) {
      // Covers both text without digits and a value too large for long; 0 makes the next test
      // fail.
      used = 0;
    }
    if (used == 0 || used != text.size()) bad(where, "expected an integer, got '" + text + "'");
  } else {
    bad(where, "expected an integer");
  }
  if (value < min || value > max)
    bad(where, "must lie between " + std::to_string(min) + " and " + std::to_string(max));
  return value;
}

std::string text(const json& j, const std::string& where) {
  if (!j.is_string()) bad(where, "expected a text");
  return j.get<std::string>();
}

// Besides true and false this takes what integer() takes for 0 and 1, so "1" in quotes works and
// "true" in quotes does not.
bool flag(const json& j, const std::string& where) {
  if (j.is_boolean()) return j.get<bool>();
  return integer(j, where, 0, 1) == 1;
}

// Reads exactly N bytes from 2 * N hex digits without blanks or prefix, in the order written: for
// N = 8 a tag needs 16 digits.
template <std::size_t N>
std::array<std::uint8_t, N> hexBytes(const json& j, const std::string& where) {
  const std::string hex = text(j, where);
  if (hex.size() != 2 * N) bad(where, "expected " + std::to_string(2 * N) + " hex digits");
  std::array<std::uint8_t, N> bytes{};
  for (std::size_t i = 0; i < N; ++i) {
    const std::string pair = hex.substr(2 * i, 2);
    // std::stoul alone would accept " 7" or "+7", so each pair is checked for hex digits first.
    // After that the conversion cannot fail.
    if (pair.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      bad(where, "'" + pair + "' is not a hex byte");
    bytes[i] = static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16));
  }
  return bytes;
}

// Makes a misspelt field an error instead of letting it be silently ignored. It also proves that j
// is an object, which the readers rely on when they look up fields by name. A new field must be
// added to the list at its call, or files that use it are refused.
void checkKeys(const json& j, const std::string& where, std::initializer_list<const char*> known) {
  if (!j.is_object()) bad(where, "expected an object");
  for (const auto& item : j.items()) {
    const std::string& key = item.key();  // a named variable: clang cannot capture a binding
    if (std::none_of(known.begin(), known.end(), [&](const char* k) { return key == k; }))
      bad(where, "unknown field '" + key + "'");
  }
}

// Takes either the code itself, 0 to 8, or a label that parseUnit() knows.
std::uint8_t unitCode(const json& j, const std::string& where) {
  if (j.is_number_integer()) return static_cast<std::uint8_t>(integer(j, where, 0, 8));
  const auto code = parseUnit(text(j, where));
  if (!code)
    bad(where,
        "unknown unit '" + j.get<std::string>() + "' (mV/V, Lbs, Kg, In, cm, mm, %, PSI, Nm)");
  return *code;
}

// The position in names is the code that gets stored, so the order must not change: "lvdt" gives
// 3. describeUnit() holds the same list in typeNames and must follow a change here.
std::uint8_t sensorType(const json& j, const std::string& where) {
  static const char* names[] = {"load", "extension", "pressure", "lvdt", "general", "torque"};
  if (j.is_number_integer()) return static_cast<std::uint8_t>(integer(j, where, 0, 5));
  const std::string name = text(j, where);
  for (std::uint8_t i = 0; i < 6; ++i)
    if (name == names[i]) return i;
  bad(where,
      "unknown sensor type '" + name + "' (load, extension, pressure, lvdt, general, torque)");
}

// Again the position is the code, from "none" at 0 to "shunt" at 4, and readCalibration() switches
// on it. calNames in describeUnit() must keep the same order.
std::uint8_t calType(const json& j, const std::string& where) {
  static const char* names[] = {"none", "mvv", "two-point", "six-point", "shunt"};
  if (j.is_number_integer()) return static_cast<std::uint8_t>(integer(j, where, 0, 4));
  const std::string name = text(j, where);
  for (std::uint8_t i = 0; i < 5; ++i)
    if (name == names[i]) return i;
  bad(where, "unknown calibration type '" + name + "' (none, mvv, two-point, six-point, shunt)");
}

// Picks the starting unit for a sensor type. Types without a case of their own, such as general
// (4), get kMvv, which readSensor() replaces by kLbs for the calibration.
std::uint8_t defaultUnitFor(std::uint8_t type) {
  switch (type) {
    case 0:
      return kLbs;
    case 1:
    case 3:
      return kIn;
    case 2:
      return kPsi;
    case 5:
      return kNm;
    default:
      return kMvv;
  }
}

// The byte depends on the unit kind for channels 0 and 1 but not for channel 2, where both kinds
// share one value. readSensor() passes 0 when the file names no channel.
std::uint8_t channelByte(int channel, UnitKind kind) {
  switch (channel) {
    case 0:
      return kind == UnitKind::Lvdt ? 0x48 : 0x45;
    case 1:
      return kind == UnitKind::Lvdt ? 0x28 : 0x23;
    default:
      return 0x67;
  }
}

// One calibration point as read, with the load still a double. Slopes are worked out from these
// values and only the results are narrowed to the floats of CalPoint.
struct LinePoint {
  double load;
  std::int32_t counts;
};

// Stores the segment through two points and returns its slope (0 for equal counts).
double storeSegment(CalPoint& segment, const LinePoint& a, const LinePoint& b) {
  const double d = static_cast<double>(b.counts) - a.counts;
  // For (0, 1000) and (1000, 501000), as load and counts, d is 500000, the slope 0.002 and the
  // intercept 0 - 0.002 * 1000 = -2. Back again, 501000 * 0.002 - 2 gives 1000. Equal counts would
  // divide by zero, so the segment becomes the constant load of the first point.
  const double slope = d == 0 ? 0.0 : (b.load - a.load) / d;
  segment.slope = static_cast<float>(slope);
  segment.intercept = static_cast<float>(d == 0 ? a.load : a.load - slope * a.counts);
  return slope;
}

// Returns exactly count points in file order; the caller sorts them. Both fields must be present
// in each point, and the load may be fractional while the counts may not.
std::vector<LinePoint> readPoints(const json& j, const std::string& where, std::size_t count) {
  if (!j.is_array() || j.size() != count)
    bad(where, "expected " + std::to_string(count) + " points");
  std::vector<LinePoint> points;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string at = where + "[" + std::to_string(i) + "]";
    checkKeys(j[i], at, {"load", "counts"});
    if (!j[i].contains("load") || !j[i].contains("counts")) bad(at, "needs 'load' and 'counts'");
    points.push_back(
        {number(j[i]["load"], at + ".load"),
         static_cast<std::int32_t>(integer(j[i]["counts"], at + ".counts", -8388607, 8388607))});
  }
  return points;
}

// Fills the calibration from its description and returns the physical model it implies.
SensorModel readCalibration(const json& j, const std::string& where, SensorCalibration& cal,
                            float fullScaleMvv) {
  checkKeys(j, where,
            {"type", "unit", "ratedLoad", "date", "points", "mvv", "load", "zeroCounts",
             "shuntValue", "shuntCounts", "slopes", "intercepts", "channel", "lvdtGain"});
  SensorModel model;
  // Without a type the calibration is none, and the switch below then leaves the model's line at
  // its defaults.
  cal.calType = j.contains("type") ? calType(j["type"], where + ".type") : std::uint8_t{kCalNone};
  if (j.contains("unit")) cal.calUnit = unitCode(j["unit"], where + ".unit");
  if (j.contains("ratedLoad"))
    cal.ratedLoad = static_cast<float>(number(j["ratedLoad"], where + ".ratedLoad"));
  if (j.contains("lvdtGain"))
    cal.lvdtGain = static_cast<std::uint8_t>(integer(j["lvdtGain"], where + ".lvdtGain", 0, 255));
  if (j.contains("date")) {
    const std::string date = text(j["date"], where + ".date");
    int y = 0, m = 0, d = 0;
    char extra = 0;
    // The %c is there to catch trailing text: "2025-06-02" fills three values, while "2025-06-02x"
    // fills four and is refused.
    if (std::sscanf(date.c_str(), "%d-%d-%d%c", &y, &m, &d, &extra) != 3 || m < 1 || m > 12 ||
        d < 1 || d > 31 || y < 1900 || y > 9999)
      bad(where + ".date", "expected YYYY-MM-DD");
    cal.year = static_cast<std::uint16_t>(y);
    cal.month = static_cast<std::uint8_t>(m);
    cal.day = static_cast<std::uint8_t>(d);
  }
  // Only the mV/V and shunt cases call this, so zeroCounts is neither used nor checked for the
  // other types.
  auto zeroCounts = [&] {
    return j.contains("zeroCounts")
               ? static_cast<std::int32_t>(
                     integer(j["zeroCounts"], where + ".zeroCounts", -8388607, 8388607))
               : 0;
  };

  switch (cal.calType) {
    case kCalTwoPoint:
    case kCalSixPoint: {
      const std::size_t n = cal.calType == kCalTwoPoint ? 2u : 6u;
      if (!j.contains("points"))
        bad(where,
            "a " + std::string(n == 2 ? "two" : "six") + "-point calibration needs 'points'");
      auto points = readPoints(j["points"], where + ".points", n);
      // Segments must run from the lowest load upwards whatever the order in the file; the stable
      // sort keeps points of equal load as written.
      std::stable_sort(points.begin(), points.end(),
                       [](const LinePoint& a, const LinePoint& b) { return a.load < b.load; });
      for (std::size_t i = 0; i < n; ++i) {
        cal.points[i].mass = static_cast<float>(points[i].load);
        cal.points[i].counts = points[i].counts;
      }
      // n points make n - 1 segments, and segment k lives in points[k] beside the mass and counts
      // of its lower point. The last point therefore gets no slope here: six points fill segments
      // 0 to 4.
      for (std::size_t k = 0; k + 1 < n; ++k) storeSegment(cal.points[k], points[k], points[k + 1]);
      // The model is one straight line through the outermost points, even when the six-point
      // segments bend between them. With (0, 1000) and (1000, 501000) it has 500 counts per unit
      // and zeroCounts 1000 - 0 * 500 = 1000. If either span is zero, the model keeps its defaults
      // instead of dividing by zero.
      const double span = static_cast<double>(points.back().counts) - points.front().counts;
      const double loadSpan = points.back().load - points.front().load;
      if (span != 0 && loadSpan != 0) {
        model.countsPerUnit = span / loadSpan;
        model.zeroCounts = points.front().counts - points.front().load * model.countsPerUnit;
      }
      break;
    }
    case kCalMvv: {
      if (!j.contains("mvv") || !j.contains("load"))
        bad(where, "an mV/V calibration needs 'mvv' and 'load'");
      cal.mvv = static_cast<float>(number(j["mvv"], where + ".mvv"));
      const double load = number(j["load"], where + ".load");
      const std::int32_t zero = zeroCounts();
      // The share of full scale that the given signal reaches, in whole counts. With 2 mV/V on a
      // board of 4 mV/V this is 8388607 * 0.5 = 4194303.5, cut to 4194303. A signal too small to
      // reach one count gives 0, and the check below refuses it before the division.
      const auto span =
          static_cast<std::int32_t>(std::trunc(kFullScaleCounts * (cal.mvv / fullScaleMvv)));
      if (span == 0 || load == 0) bad(where, "mvv and load must give a span above one count");
      const double slope = load / span;
      cal.points[0].slope = static_cast<float>(slope);
      // The line passes through load at span + zero counts, which makes it give a load of 0 at a
      // reading of zero counts plus no span, that is at zeroCounts.
      cal.points[0].intercept = static_cast<float>(load - slope * (span + zero));
      cal.points[0].mass = static_cast<float>(load);
      cal.points[0].counts = zero;
      model.countsPerUnit = span / load;
      model.zeroCounts = zero;
      break;
    }
    case kCalShunt: {
      if (!j.contains("shuntValue") || !j.contains("shuntCounts"))
        bad(where, "a shunt calibration needs 'shuntValue' and 'shuntCounts'");
      cal.shuntValue = static_cast<float>(number(j["shuntValue"], where + ".shuntValue"));
      const auto shuntCounts = static_cast<std::int32_t>(
          integer(j["shuntCounts"], where + ".shuntCounts", -8388607, 8388607));
      const std::int32_t zero = zeroCounts();
      // Both values end up as divisors: the count difference for the slope and, through the slope,
      // shuntValue for countsPerUnit.
      if (shuntCounts == zero || cal.shuntValue == 0)
        bad(where, "shuntCounts must differ from zeroCounts and shuntValue from 0");
      const double slope = cal.shuntValue / (static_cast<double>(shuntCounts) - zero);
      cal.points[0].slope = static_cast<float>(slope);
      // With shuntValue 500, zeroCounts 1000 and shuntCounts 251000, the slope is 500 / 250000 =
      // 0.002, the intercept -2 and the model has 500 counts per unit.
      cal.points[0].intercept = static_cast<float>(-slope * zero);
      cal.points[0].counts = zero;
      model.countsPerUnit = 1.0 / slope;
      model.zeroCounts = zero;
      break;
    }
    default:
      break;
  }
  // Other types may carry a shunt value as well; the shunt case has already read it.
  if (j.contains("shuntValue") && cal.calType != kCalShunt)
    cal.shuntValue = static_cast<float>(number(j["shuntValue"], where + ".shuntValue"));
  // Numbers given here replace those worked out above, so this must stay after the switch. Only
  // the stored calibration changes: the model keeps its line, so the two can be made to disagree.
  // Five is the number of segments between six points.
  for (const char* key : {"slopes", "intercepts"}) {
    if (!j.contains(key)) continue;
    const json& list = j[key];
    if (!list.is_array() || list.size() > 5) bad(where + "." + key, "expected up to 5 numbers");
    for (std::size_t i = 0; i < list.size(); ++i) {
      const float v =
          static_cast<float>(number(list[i], where + "." + key + "[" + std::to_string(i) + "]"));
      (std::string(key) == "slopes" ? cal.points[i].slope : cal.points[i].intercept) = v;
    }
  }
  // Falls back from the shunt value to half the rated load and then to 100. A ratedLoad of 1000
  // without a shuntValue gives 500.
  model.shuntLoad =
      cal.shuntValue != 0 ? cal.shuntValue : (cal.ratedLoad != 0 ? cal.ratedLoad / 2 : 100);
  return model;
}

// Changes only the fields present and leaves the rest of setup alone, so the defaults that
// readSensor() puts there beforehand survive.
void readSetup(const json& j, const std::string& where, SensorSetup& setup) {
  checkKeys(j, where,
            {"units", "digits", "filter", "perCentBase", "displayLabel", "defaultLabel",
             "aoutPosGain", "aoutNegGain", "aoutOffset"});
  if (j.contains("units")) setup.units = unitCode(j["units"], where + ".units");
  if (j.contains("digits"))
    setup.digits = static_cast<std::uint8_t>(integer(j["digits"], where + ".digits", 0, 9));
  if (j.contains("filter"))
    setup.filter = static_cast<std::uint8_t>(integer(j["filter"], where + ".filter", 0, 128));
  if (j.contains("perCentBase"))
    setup.perCentBase = static_cast<float>(number(j["perCentBase"], where + ".perCentBase"));
  if (j.contains("displayLabel")) {
    const std::string label = text(j["displayLabel"], where + ".displayLabel");
    if (label.size() > 4) bad(where + ".displayLabel", "at most 4 characters");
    // Cleared first, because a label shorter than 4 characters would otherwise keep the tail of
    // the former one.
    setup.displayLabel = {};
    std::copy(label.begin(), label.end(), setup.displayLabel.begin());
  }
  if (j.contains("defaultLabel"))
    setup.defaultLabelFlag = flag(j["defaultLabel"], where + ".defaultLabel") ? 1 : 0;
  if (j.contains("aoutPosGain"))
    setup.aoutPosGain = static_cast<float>(number(j["aoutPosGain"], where + ".aoutPosGain"));
  if (j.contains("aoutNegGain"))
    setup.aoutNegGain = static_cast<float>(number(j["aoutNegGain"], where + ".aoutNegGain"));
  if (j.contains("aoutOffset"))
    setup.aoutOffset =
        static_cast<std::uint16_t>(integer(j["aoutOffset"], where + ".aoutOffset", 0, 65535));
}

// Fills one slot of state in layers: defaults for the type, then the calibration, then setup and
// model fields that override what came before. state.kind and state.board must already be final.
void readSensor(const json& j, const std::string& where, UnitState& state,
                std::size_t defaultSlot) {
  checkKeys(j, where, {"slot", "type", "serial", "tag", "calibration", "setup", "model"});
  // Slots are 1 to 3 in the file and 0 to 2 in memory. Without a slot field the entry's place in
  // the list decides.
  const std::size_t slot =
      j.contains("slot") ? static_cast<std::size_t>(integer(j["slot"], where + ".slot", 1, 3)) - 1
                         : defaultSlot;
  SensorSlot& s = state.sensors[slot];
  // Starts from a fresh slot, so a second entry for the same slot replaces the first completely
  // instead of mixing with it.
  s = SensorSlot{};
  SensorCalibration& cal = s.calibration;
  cal.sensorType = j.contains("type") ? sensorType(j["type"], where + ".type") : 0;
  // Set before readCalibration(), which overwrites it only if the file gives a unit. By default a
  // calibration is not left in kMvv: type general gets kLbs here.
  cal.calUnit =
      defaultUnitFor(cal.sensorType) == kMvv ? std::uint8_t{kLbs} : defaultUnitFor(cal.sensorType);
  // A channel byte is stored even when the sensor has no calibration, so the channel is looked up
  // here; readCalibration() merely allows the field.
  int channel = 0;
  if (j.contains("calibration") && j["calibration"].contains("channel"))
    channel = static_cast<int>(
        integer(j["calibration"]["channel"], where + ".calibration.channel", 0, 2));
  cal.channelByte = channelByte(channel, state.kind);
  if (j.contains("calibration"))
    s.model =
        readCalibration(j["calibration"], where + ".calibration", cal, state.board.fullScaleMvv);
  // Depends on the calibration just read: without one setup starts in kMvv, otherwise in the
  // calibration's own unit. It must come before readSetup(), where units can still override it.
  s.setup.units = cal.calType == kCalNone ? std::uint8_t{kMvv} : cal.calUnit;
  if (j.contains("serial")) {
    // A text serial is kept as text and also as a number if the whole of it is one: "1234" gives
    // 1234, while "LC001234" and "12AB" give 0.
    const json& serial = j["serial"];
    if (serial.is_string()) {
      const std::string t = serial.get<std::string>();
      if (t.size() > 8) bad(where + ".serial", "at most 8 characters");
      std::copy(t.begin(), t.end(), cal.serialText.begin());
      std::size_t used = 0;
      try {
        cal.serialNumber = static_cast<std::uint32_t>(std::stoul(t, &used));
      } catch (const std::exception&) {
        used = 0;
      }
      if (used != t.size()) cal.serialNumber = 0;
    } else {
      cal.serialNumber =
          static_cast<std::uint32_t>(integer(serial, where + ".serial", 0, 4294967295L));
      const std::string t = std::to_string(cal.serialNumber);
      // A number is stored as text too, cut to its first 8 characters: 1234567890 becomes
      // "12345678".
      std::copy_n(t.begin(), std::min<std::size_t>(8, t.size()), cal.serialText.begin());
    }
  }
  if (j.contains("tag")) s.tag = hexBytes<8>(j["tag"], where + ".tag");
  if (j.contains("setup")) readSetup(j["setup"], where + ".setup", s.setup);
  // Read after the calibration so that it can override the model implied there. Raising zeroCounts
  // here, for example, shifts the simulated sensor without touching the stored slopes and
  // intercepts.
  if (j.contains("model")) {
    const json& m = j["model"];
    checkKeys(m, where + ".model", {"zeroCounts", "countsPerUnit", "shuntLoad"});
    if (m.contains("zeroCounts"))
      s.model.zeroCounts = number(m["zeroCounts"], where + ".model.zeroCounts");
    if (m.contains("countsPerUnit"))
      s.model.countsPerUnit = number(m["countsPerUnit"], where + ".model.countsPerUnit");
    if (m.contains("shuntLoad"))
      s.model.shuntLoad = number(m["shuntLoad"], where + ".model.shuntLoad");
  }
}

// Builds the state field by field, makes the Unit from it, and then adds the profile and the
// noise, which are set on the Unit itself. baseDir is only used to find a profile's CSV file.
Unit readUnit(const json& j, const std::string& where, const std::filesystem::path& baseDir) {
  checkKeys(
      j, where,
      {"address", "firmware", "kind", "serialNumber", "name", "sampleRate", "board", "activeSensor",
       "autoID", "tempComp", "analogOut", "relays", "sensors", "profile", "noise"});
  if (!j.contains("address")) bad(where, "needs an 'address' (0..16)");
  UnitState state;
  state.address = static_cast<std::uint8_t>(integer(j["address"], where + ".address", 0, 16));
  if (j.contains("firmware")) {
    state.firmware = number(j["firmware"], where + ".firmware");
    if (state.firmware < 5 || state.firmware > 9)
      bad(where + ".firmware", "expected a version such as 5.40, 6.01, 7.00, 7.01 or 7.03");
  }
  if (j.contains("kind")) {
    const std::string kind = text(j["kind"], where + ".kind");
    if (kind == "lvdt")
      state.kind = UnitKind::Lvdt;
    else if (kind != "strain-gauge")
      bad(where + ".kind", "expected 'strain-gauge' or 'lvdt'");
  }
  if (j.contains("serialNumber"))
    state.settings.serialNumber = static_cast<std::uint32_t>(
        integer(j["serialNumber"], where + ".serialNumber", 0, 4294967295L));
  if (j.contains("name")) {
    const std::string name = text(j["name"], where + ".name");
    // The length is checked before the copy, which has no bound of its own.
    if (name.size() > 5) bad(where + ".name", "at most 5 characters");
    std::copy(name.begin(), name.end(), state.settings.name.begin());
  }
  if (j.contains("sampleRate")) {
    const long rate = integer(j["sampleRate"], where + ".sampleRate", 1, 255);
    if (rate != 30 && rate != 60 && rate != 120)
      bad(where + ".sampleRate", "expected 30, 60 or 120");
    state.board.sampleRate = static_cast<std::uint8_t>(rate);
  }
  if (j.contains("board")) {
    const json& b = j["board"];
    const std::string at = where + ".board";
    checkKeys(b, at, {"calibrated", "temperature", "fullScaleMVV", "analogGain"});
    if (b.contains("temperature"))
      state.board.temperature = static_cast<float>(number(b["temperature"], at + ".temperature"));
    // Read after temperature, so "calibrated": false wins over a temperature given beside it.
    // describeUnit() tells an uncalibrated board by this same value.
    if (b.contains("calibrated") && !flag(b["calibrated"], at + ".calibrated"))
      state.board.temperature = kNeverCalibratedTemperature;
    if (b.contains("fullScaleMVV"))
      state.board.fullScaleMvv =
          static_cast<float>(number(b["fullScaleMVV"], at + ".fullScaleMVV"));
    // An mV/V calibration divides by this value in readCalibration().
    if (!(state.board.fullScaleMvv > 0)) bad(at + ".fullScaleMVV", "must be above 0");
    if (b.contains("analogGain"))
      state.board.analogGain =
          static_cast<std::uint8_t>(integer(b["analogGain"], at + ".analogGain", 0, 1));
  }
  if (j.contains("tempComp")) {
    const json& t = j["tempComp"];
    const std::string at = where + ".tempComp";
    checkKeys(t, at, {"mode", "period", "suspended"});
    if (t.contains("mode"))
      state.settings.tempCompMode =
          static_cast<std::uint8_t>(integer(t["mode"], at + ".mode", 0, 255));
    if (t.contains("period"))
      state.settings.tempCompPeriod =
          static_cast<std::uint16_t>(integer(t["period"], at + ".period", 60, 65535));
    if (t.contains("suspended")) state.tempCompSuspended = flag(t["suspended"], at + ".suspended");
  }
  if (j.contains("analogOut")) {
    const json& a = j["analogOut"];
    const std::string at = where + ".analogOut";
    checkKeys(a, at, {"mode", "volts"});
    if (a.contains("mode"))
      state.settings.aoutMode = static_cast<std::uint8_t>(integer(a["mode"], at + ".mode", 0, 255));
    if (a.contains("volts"))
      state.settings.aoutVolts = static_cast<float>(number(a["volts"], at + ".volts"));
  }
  if (j.contains("relays")) {
    const json& r = j["relays"];
    if (!r.is_array() || r.size() != 2) bad(where + ".relays", "expected two states");
    state.relays = {static_cast<std::uint8_t>(integer(r[0], where + ".relays[0]", 0, 255)),
                    static_cast<std::uint8_t>(integer(r[1], where + ".relays[1]", 0, 255))};
  }
  if (j.contains("sensors")) {
    const json& list = j["sensors"];
    if (!list.is_array() || list.size() > 3)
      bad(where + ".sensors", "expected up to three sensors");
    for (std::size_t i = 0; i < list.size(); ++i)
      readSensor(list[i], where + ".sensors[" + std::to_string(i) + "]", state, i);
  }
  // 1 to 3 in the file, 0 to 2 in the state; describeUnit() adds the 1 again. The slot need not be
  // one that the sensors list describes.
  if (j.contains("activeSensor"))
    state.settings.activeSensor =
        static_cast<std::uint8_t>(integer(j["activeSensor"], where + ".activeSensor", 1, 3) - 1);
  if (j.contains("autoID")) {
    const json& a = j["autoID"];
    const std::string at = where + ".autoID";
    checkKeys(a, at, {"mode", "attachedTag"});
    if (a.contains("mode")) state.settings.autoIdMode = flag(a["mode"], at + ".mode") ? 1 : 0;
    if (a.contains("attachedTag"))
      state.attachedTag = hexBytes<8>(a["attachedTag"], at + ".attachedTag");
  }

  // state is moved from here, so everything that belongs in it must be read above this line.
  Unit unit(std::move(state));
  // Runs once the sensors' tags, the attached tag and the mode are all in place.
  unit.updateAutoId();
  if (j.contains("profile")) {
    std::string spec = text(j["profile"], where + ".profile");
    if (spec.starts_with("csv:")) {
      // A relative CSV path counts from the scenario's folder, not the working directory: with
      // baseDir "runs", "csv:loads.csv:loop" becomes "csv:runs/loads.csv:loop". The suffix is
      // taken off first and put back at the end, so that it does not become part of the path.
      std::filesystem::path path = spec.substr(4);
      std::string suffix;
      if (spec.ends_with(":loop")) {
        // 9 is the length of "csv:" plus that of ":loop".
        path = spec.substr(4, spec.size() - 9);
        suffix = ":loop";
      }
      if (path.is_relative()) path = baseDir / path;
      spec = "csv:" + path.string() + suffix;
    }
    // LoadProfile throws std::invalid_argument for bad text and std::runtime_error for a bad file,
    // so std::exception is caught to give both the path of the field.
    try {
      unit.setProfile(LoadProfile::parse(spec), Clock::now());
    } catch (const std::exception& e) {
      bad(where + ".profile", e.what());
    }
  }
  if (j.contains("noise")) {
    const json& n = j["noise"];
    checkKeys(n, where + ".noise", {"sigma", "seed"});
    // A noise object may hold either field alone: sigma falls back to 0, and the seed to a fixed 1
    // rather than a random number.
    const double sigma = n.contains("sigma") ? number(n["sigma"], where + ".noise.sigma") : 0.0;
    const auto seed = n.contains("seed")
                          ? static_cast<std::uint64_t>(integer(n["seed"], where + ".noise.seed", 0,
                                                               std::numeric_limits<long>::max()))
                          : 1u;
    unit.setNoise(sigma, seed);
  }
  return unit;
}

// Rewrites a fault object as the text form that Fault::parse() reads, so both ways of writing a
// fault go through one parser. {"kind":"K","ms":50,"count":2} becomes "K:50,count=2". A plain text
// is passed on as it is.
Fault readFault(const json& j, const std::string& where) {
  try {
    if (j.is_string()) return Fault::parse(j.get<std::string>());
    checkKeys(j, where,
              {"kind", "ms", "address", "command", "count", "to", "bytes", "at", "pause", "number",
               "after"});
    if (!j.contains("kind")) bad(where, "needs a 'kind'");
    std::string spec = text(j["kind"], where + ".kind");
    auto arg = [&](const char* key) {
      // dump() would leave a text in its quotes, so texts are taken with get() and only other
      // values are dumped.
      if (j.contains(key))
        spec += ":" + (j[key].is_string() ? j[key].get<std::string>() : j[key].dump());
    };
    // These values carry no name in the text, so the order of the calls is part of the format. An
    // absent field leaves no gap.
    arg("ms");
    arg("to");
    arg("bytes");
    arg("at");
    arg("pause");
    arg("number");
    arg("after");
    // The named parts follow the unnamed ones, each after a comma.
    if (j.contains("command"))
      spec += ",cmd=" +
              (j["command"].is_string() ? j["command"].get<std::string>() : j["command"].dump());
    if (j.contains("address")) spec += ",addr=" + j["address"].dump();
    if (j.contains("count"))
      spec +=
          ",count=" + (j["count"].is_string() ? j["count"].get<std::string>() : j["count"].dump());
    return Fault::parse(spec);
  } catch (const std::invalid_argument& e) {
    // bad() throws std::runtime_error, which this handler does not catch, so errors raised by
    // bad() above keep their own path and are not wrapped twice.
    bad(where, e.what());
  }
}

}  // namespace

// Describes the unit as JSON text and runs it through readUnit(), so an address outside 0 to 16 or
// a firmware outside 5 to 9 throws here too. The two-point calibration gives 500 counts per unit,
// with no load at 1000 counts.
Unit defaultUnit(std::uint8_t address, double firmware, UnitKind kind) {
  std::ostringstream text;
  const bool lvdt = kind == UnitKind::Lvdt;
  // int{address} makes the stream print a number; a std::uint8_t would come out as a character.
  text
      << R"({"address":)" << int{address} << R"(,"firmware":)" << firmware << R"(,"kind":")"
      << (lvdt ? "lvdt" : "strain-gauge")
      << R"(","serialNumber":100200,"name":"RUDU1","sensors":[{"type":")"
      << (lvdt ? "lvdt" : "load")
      << R"(","serial":"LC001234","calibration":{"type":"two-point","unit":")"
      << (lvdt ? "In" : "Lbs")
      << R"(","ratedLoad":1000,"date":"2025-06-02","points":[{"load":0,"counts":1000},)"
      << R"({"load":1000,"counts":501000}],"shuntValue":500},"setup":{"digits":1,"perCentBase":1000}}]})";
  return readUnit(json::parse(text.str()), "default unit", {});
}

// origin serves twice: it heads the error messages, and its folder is the base for relative CSV
// paths. For "runs/a.json" that folder is "runs"; for a bare file name it is empty, and paths
// count from the working directory.
Scenario parseScenario(std::string_view jsonText, const std::string& origin) {
  json root;
  try {
    root = json::parse(jsonText);
  } catch (const json::parse_error& e) {
    throw std::runtime_error(origin + ": not valid JSON: " + e.what());
  }
  const std::filesystem::path baseDir = std::filesystem::path(origin).parent_path();
  Scenario scenario;
  try {
    checkKeys(root, origin, {"units", "faults", "pace", "description"});
    if (root.contains("pace")) scenario.pace = flag(root["pace"], origin + ".pace");
    if (!root.contains("units") || !root["units"].is_array() || root["units"].empty())
      bad(origin, "needs a list 'units' with at least one unit");
    for (std::size_t i = 0; i < root["units"].size(); ++i)
      scenario.units.push_back(
          readUnit(root["units"][i], origin + ": units[" + std::to_string(i) + "]", baseDir));
    if (root.contains("faults")) {
      if (!root["faults"].is_array()) bad(origin + ".faults", "expected a list");
      for (std::size_t i = 0; i < root["faults"].size(); ++i)
        scenario.faults.push_back(
            readFault(root["faults"][i], origin + ": faults[" + std::to_string(i) + "]"));
    }
  } catch (const json::exception& e) {
    // The JSON library's own exceptions get origin put in front. Errors from bad() are not of type
    // json::exception and pass through unchanged.
    throw std::runtime_error(origin + ": " + e.what());
  }
  return scenario;
}

// Reads the whole file into memory and passes the path on as origin, so relative CSV profiles are
// found beside the scenario file.
Scenario loadScenario(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open scenario file " + path);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return parseScenario(buffer.str(), path);
}

// Gives the unit's present state as JSON. The result is not a scenario: it holds fields such as
// operationMode that readUnit() refuses. A negative indent puts everything on one line; 0 or more
// breaks lines.
std::string describeUnit(const Unit& unit, int indent) {
  const UnitState& s = unit.state();
  auto textOf = [](const auto& chars) {
    std::string t(chars.begin(), chars.end());
    // Cuts at the first zero byte. Text that fills its field to the last character has none;
    // find() then returns npos, and substr() keeps the whole.
    return t.substr(0, t.find('\0'));
  };
  auto hexOf = [](const auto& bytes) {
    std::string t;
    char b[3];
    for (std::uint8_t v : bytes) {
      std::snprintf(b, sizeof b, "%02X", unsigned{v});
      t += b;
    }
    return t;
  };
  // The offset travels as a signed 16-bit value.
  auto dacJson = [](std::uint16_t offset, float posGain, float negGain) {
    // An offset stored as 65526 shows as -10.
    return json{
        {"offset", static_cast<std::int16_t>(offset)}, {"posGain", posGain}, {"negGain", negGain}};
  };
  static const char* calNames[] = {"none", "mvv", "two-point", "six-point", "shunt"};
  static const char* typeNames[] = {"load", "extension", "pressure", "lvdt", "general", "torque"};
  json sensors = json::array();
  // All three slots are listed, described in a scenario or not, and numbered from 1 as they are
  // there.
  for (std::size_t i = 0; i < 3; ++i) {
    const SensorSlot& slot = s.sensors[i];
    const SensorCalibration& c = slot.calibration;
    json points = json::array();
    for (const CalPoint& p : c.points)
      points.push_back(
          {{"slope", p.slope}, {"intercept", p.intercept}, {"counts", p.counts}, {"mass", p.mass}});
    char date[16];
    std::snprintf(date, sizeof date, "%04u-%02u-%02u", unsigned{c.year}, unsigned{c.month},
                  unsigned{c.day});
    // Codes beyond the name tables show as "?" instead of reading past their end.
    sensors.push_back({
        {"slot", i + 1},
        {"type", c.sensorType < 6 ? typeNames[c.sensorType] : "?"},
        {"serialNumber", c.serialNumber},
        {"serialText", textOf(c.serialText)},
        {"tag", hexOf(slot.tag)},
        {"calibration",
         {{"type", c.calType < 5 ? calNames[c.calType] : "?"},
          {"unit", std::string(unitLabel(c.calUnit))},
          {"ratedLoad", c.ratedLoad},
          {"shuntValue", c.shuntValue},
          {"mvv", c.mvv},
          {"date", date},
          {"channelByte", c.channelByte},
          {"lvdtGain", c.lvdtGain},
          {"points", points}}},
        {"setup",
         {{"units", std::string(unitLabel(slot.setup.units))},
          {"digits", slot.setup.digits},
          {"filter", slot.setup.filter},
          {"perCentBase", slot.setup.perCentBase},
          {"displayLabel", textOf(slot.setup.displayLabel)},
          {"defaultLabel", slot.setup.defaultLabelFlag},
          {"aoutPosGain", slot.setup.aoutPosGain},
          {"aoutNegGain", slot.setup.aoutNegGain},
          {"aoutOffset", slot.setup.aoutOffset}}},
        {"model",
         {{"zeroCounts", slot.model.zeroCounts},
          {"countsPerUnit", slot.model.countsPerUnit},
          {"shuntLoad", slot.model.shuntLoad}}},
    });
  }
  const char* stream = unit.streamKind() == StreamKind::Floats   ? "floats"
                       : unit.streamKind() == StreamKind::Counts ? "counts"
                                                                 : "none";
  json j = {
      {"address", s.address},
      {"firmware", s.firmware},
      {"kind", s.kind == UnitKind::Lvdt ? "lvdt" : "strain-gauge"},
      {"serialNumber", s.settings.serialNumber},
      {"name", textOf(s.settings.name)},
      {"operationMode", unit.operationMode()},
      {"activeSensor", s.settings.activeSensor + 1},
      {"board",
       {{"temperature", s.board.temperature},
        {"calibrated", s.board.temperature != kNeverCalibratedTemperature},
        {"fullScaleMVV", s.board.fullScaleMvv},
        {"analogGain", s.board.analogGain},
        {"sampleRate", s.board.sampleRate},
        {"offsetRegisters", s.board.offsetRegisters},
        {"gainRegisters", s.board.gainRegisters}}},
      {"boardCalibrationMode", s.boardCalibrationMode},
      {"calibrationMode", s.calibrationMode},
      {"relays", s.relays},
      {"tempComp",
       {{"mode", s.settings.tempCompMode},
        {"period", s.settings.tempCompPeriod},
        {"suspended", s.tempCompSuspended}}},
      {"analogOut", {{"mode", s.settings.aoutMode}, {"volts", s.settings.aoutVolts}}},
      {"analogOutCalibration",
       {{"inEffect", dacJson(s.factory.dacOffset, s.factory.dacPosGain, s.factory.dacNegGain)},
        {"saved",
         dacJson(s.factory.savedDacOffset, s.factory.savedDacPosGain, s.factory.savedDacNegGain)}}},
      {"autoID",
       {{"mode", s.settings.autoIdMode},
        {"state", s.autoIdState},
        {"attachedTag", hexOf(s.attachedTag)}}},
      {"shuntClosed", s.shuntClosed},
      {"tareMode", s.tareMode},
      {"streaming", stream},
      {"profile", unit.profile().describe()},
      {"noise", unit.noiseSigma()},
      {"backup",
       {{"sensors",
         {s.backupSensors[0].has_value(), s.backupSensors[1].has_value(),
          s.backupSensors[2].has_value()}},
        {"settings", s.backupSettings.has_value()}}},
      {"sensors", sensors},
  };
  return j.dump(indent);
}

}  // namespace sim
