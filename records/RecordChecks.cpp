/*
 * Decides whether a record decoded from a file holds values that may be loaded, and words the
 * reason when it does not. Each check runs from the top and stops at the first bad field, so the
 * order of the tests decides which fault the user reads about. The larger checks are built from
 * the smaller ones: the unit record runs the sensor setup, calibration, relay and unit setup
 * checks, and the check for loading a calibration ends in the one for a held calibration. All
 * refusals are written into one static buffer, and an empty string means accepted, so callers test
 * the first character.
 */
#include "records/RecordChecks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

char Reason[320];

// The refusal texts spell out "-10 to 10 V", so a change here must be made in those texts too.
constexpr double MAX_VOLTS = 10.0;  // the setup panels' voltage controls: -10 to 10 V
// The record-file tables hold the filter and the display precision as unsigned bytes, which is why
// both are tested against an upper limit alone.
constexpr int MAX_FILTER = 128;
constexpr int MAX_DIGITS = 5;
// The text for a refused relay time has 1800 written into it; keep the two in step.
constexpr double MAX_TIME_SECONDS = 1800.0;
constexpr double ZERO_BASE = 5e-10;  // a base value strictly between -5e-10 and 5e-10 is zero
constexpr int TIME_ITEM = 4;

// Formats into Reason and cuts text that does not fit. No argument may point into Reason, since
// snprintf must not read from the buffer it writes; Within exists for adding a prefix to a
// finished refusal.
template <class... Args>
const char* Refuse(const char* format, Args... args) {
  std::snprintf(Reason, sizeof Reason, format, args...);
  return Reason;
}

bool IsFlag(int value) {
  return value == 0 || value == 1;
}

// The reading voltages of a sensor read from the unit are sums in single precision (offset plus
// gain times ten): a full scale of 10 V can come back a float step above it.
constexpr double VOLTS_ROUNDING = 1e-5;

// Near 10 a float step is about 0.00000095, so 10.00000095 passes while 10.0001 is refused. NaN
// fails both comparisons and is refused as well.
bool IsVolts(double volts) {
  return volts >= -MAX_VOLTS - VOLTS_ROUNDING && volts <= MAX_VOLTS + VOLTS_ROUNDING;
}

// NaN and the infinities give false here, so callers need no separate test for them.
bool IsUnitNumber(double value) {
  return std::fabs(value) <= LARGEST_UNIT_NUMBER;
}

// The relay item of a sensor type's quantity: load 0, extension 1 (extensometer and LVDT),
// pressure 2, torque 3; a general sensor keeps the panel layout's first entry, load.
int ItemOfSensorType(int sensorType) {
  switch (sensorType) {
    case SENSOR_EXTENSOMETER:
    case SENSOR_LVDT:
      return 1;
    case SENSOR_PRESSURE:
      return 2;
    case SENSOR_TORQUE:
      return 3;
    default:
      return 0;
  }
}

// Indexed by relay item code, with TIME_ITEM as the last entry. The order must match the numbers
// ItemOfSensorType returns.
const char* const ITEM_NAMES[] = {"load", "extension", "pressure", "torque", "time"};

// The name of a sensor type with its article, as in "not a unit of an LVDT sensor".
const char* SensorTypeName(int sensorType) {
  // Indexed by sensor type code. A new type needs its name here: an array entry left without one
  // would be a null pointer handed to a %s.
  static const char* const NAMES[NUM_SENSOR_TYPES] = {"a load",  "an extensometer", "a pressure",
                                                      "an LVDT", "a general",       "a torque"};
  return sensorType >= 0 && sensorType < NUM_SENSOR_TYPES ? NAMES[sensorType] : "an unknown";
}

// The units a rule part may hold for its item: the item's own, and mV/V and the user-defined
// unit, which the panel reads from its mV/V ring (or appends to the item's ring) with any item.
bool IsUnitOfItem(int unit, int item) {
  // Tested before the item is looked at, so these two units pass for a time part as well.
  if (unit == UNIT_MVV || unit == UNIT_USER) return true;
  switch (item) {
    case 0:
      return unit == UNIT_LBS || unit == UNIT_KG || unit == UNIT_PERCENT || unit == UNIT_PSI_STAR ||
             unit == UNIT_MPA_STAR;
    case 1:
      return unit == UNIT_IN || unit == UNIT_CM || unit == UNIT_MM || unit == UNIT_PERCENT;
    case 2:
      return unit == UNIT_PSI || unit == UNIT_MPA || unit == UNIT_PERCENT;
    case 3:
      return unit == UNIT_NM || unit == UNIT_PERCENT;
    case TIME_ITEM:
      return unit == 1 || unit == 2;  // (Sec), (Min)
    default:
      return false;
  }
}

// The calibration units of a sensor type, as its unit ring on the calibration panel offers them.
bool IsCalUnitOfSensorType(int unit, int sensorType) {
  // This list is narrower than the one for relay rules: per cent, the user-defined unit and MPa
  // are not accepted for a calibration.
  if (unit == UNIT_MVV) return true;
  switch (sensorType) {
    case SENSOR_LOAD:
      return unit == UNIT_LBS || unit == UNIT_KG;
    case SENSOR_EXTENSOMETER:
    case SENSOR_LVDT:
      return unit == UNIT_IN || unit == UNIT_CM || unit == UNIT_MM;
    case SENSOR_PRESSURE:
      return unit == UNIT_PSI;
    case SENSOR_TORQUE:
      return unit == UNIT_NM;
    default:
      return false;  // a general sensor is calibrated in mV/V
  }
}

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must already be known to be 1 to 12, because it indexes the table directly. February
// gives 29 for 2024 and 2000 but 28 for 1900, which is divisible by 100 and not by 400.
int DaysInMonth(int month, int year) {
  static const int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : DAYS[month - 1];
}

// Nothing but zero bytes after the first zero byte of a field: a zero inside a text would cut it.
bool EndsAtFirstZero(const char* text, int size) {
  // A field filled to its last byte has no zero at all; i then reaches size, the second loop does
  // not run and the text passes. "AB" followed by zeros passes too, but "AB", a zero and "C" is
  // refused.
  int i = 0;
  while (i < size && text[i] != '\0') i++;
  for (; i < size; i++)
    if (text[i] != '\0') return false;
  return true;
}

// The status codes of Records.h.
bool IsStatusCode(int status) {
  // The codes from STATUS_IDLE to STATUS_EDIT_COMMS are taken as one unbroken range, so a number
  // placed between them is accepted without a change here.
  return status == STATUS_NO_UNIT || status == STATUS_FACTORY_ADDRESS || status == STATUS_READING ||
         (status >= STATUS_IDLE && status <= STATUS_EDIT_COMMS);
}

constexpr int LVDT_UNIT_VERSION_OFFSET = 4;  // an LVDT unit's version is reported 4.0 lower
constexpr int MAX_INPUT_CHANNEL = 2;
// Limits values that the record keeps in an int but the unit exchanges as one byte: the LVDT gain
// and the sample rate.
constexpr int MAX_BYTE = 255;
constexpr int MAX_SETUP_LEVEL = 2;

// Two readings of a calibration's line that are the same measured counts: no line goes through
// them. Counts of 0 at both are no readings (a calibration read back from the unit).
bool SameReadings(int first, int second) {
  // Counts of 5000 and 5000 are refused, 0 and 5000 are accepted, and 0 and 0 are accepted as not
  // taken.
  return first == second && first != 0;
}

// Puts prefix before reason (which may be the text in Reason itself), for a refusal found inside
// a part of a record; the text is cut to the buffer.
const char* Within(const char* prefix, const char* reason) {
  // Both lengths are measured before anything moves, and one byte is kept back for the terminator.
  // If the two texts are too long together, the end of the reason is lost, not the prefix.
  const std::size_t p = std::min(std::strlen(prefix), sizeof Reason - 1);
  const std::size_t r = std::min(std::strlen(reason), sizeof Reason - 1 - p);
  // The reason has to move first: when it already lies in Reason, copying the prefix would
  // overwrite its start. With the 10 characters of "sensor 2: " the reason moves to offset 10. The
  // ranges can overlap, hence memmove.
  std::memmove(Reason + p, reason, r);
  std::memcpy(Reason, prefix, p);
  // The move leaves the old terminator behind, so a new one is set.
  Reason[p + r] = '\0';
  return Reason;
}

}  // namespace

// Empty text counts as printable, and bytes after the first zero are not examined. The cast makes
// a byte such as 0xE9 compare as 233, above tilde, whether or not char is signed.
int IsPrintableText(const char* text, int size) {
  for (int i = 0; i < size && text[i] != '\0'; i++) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c > 0x7E) return 0;
  }
  return 1;
}

const char* SensorSetupRefusal(const SensorSetup& setup) {
  if (setup.Filter > MAX_FILTER)
    return Refuse("the filter averaging is %d, above %d", setup.Filter, MAX_FILTER);
  if (setup.Digits > MAX_DIGITS)
    return Refuse("the display precision is %d, outside 0 to %d", setup.Digits, MAX_DIGITS);
  if (!IsFlag(setup.DefaultLabelFlag))
    return Refuse("the default label flag is %d, not 0 or 1", setup.DefaultLabelFlag);
  // Written as a negated acceptance so that NaN, for which both comparisons are false, is refused.
  // A base of 1e-10 counts as zero; -2 is accepted, since the sign does not matter.
  if (!(setup.PerCentBase <= -ZERO_BASE || setup.PerCentBase >= ZERO_BASE))
    return Refuse("the base per-cent value is zero");
  if (!IsUnitNumber(setup.PerCentBase))
    return Refuse("the base per-cent value is %g, beyond the unit's largest number %g",
                  setup.PerCentBase, LARGEST_UNIT_NUMBER);
  const struct {
    const char* name;
    float volts;
  } voltages[] = {{"the zero reading voltage", setup.AOutOffsetVolts},
                  {"the maximum reading voltage", setup.AOutPosFullScale},
                  {"the minimum reading voltage", setup.AOutNegFullScale}};
  for (const auto& v : voltages)
    if (!IsVolts(v.volts))
      return Refuse("%s is %g V, outside -10 to 10 V", v.name, static_cast<double>(v.volts));
  if (!IsPrintableText(setup.DisplayLabel, sizeof setup.DisplayLabel))
    return Refuse("the display label holds a character that is not printable");
  // The printable test stops at the first zero byte, so this one covers what lies behind it.
  if (!EndsAtFirstZero(setup.DisplayLabel, sizeof setup.DisplayLabel))
    return Refuse("the display label holds a zero byte inside its text");
  return "";
}

const char* CellSetupRefusal(const CellSetup& setup) {
  if (!IsPrintableText(setup.UnitName, sizeof setup.UnitName))
    return Refuse("the unit name holds a character that is not printable");
  const struct {
    int value;
    const char* name;
  } modes[] = {{setup.AOutMode, "the analog-output mode"},
               {setup.TempCompMode, "the temperature compensation mode"},
               {setup.AutoIDMode, "the Auto ID mode"}};
  for (const auto& mode : modes)
    if (!IsFlag(mode.value)) return Refuse("%s is %d, not 0 or 1", mode.name, mode.value);
  if (!IsVolts(setup.AOutVolts))
    return Refuse("the control voltage is %g V, outside -10 to 10 V",
                  static_cast<double>(setup.AOutVolts));
  return "";
}

const char* RelayRuleRefusal(const LimitRecord& rule, int relay, int sensorType) {
  // Callers count relays from 0, the text counts them from 1.
  const int r = relay + 1;
  const struct {
    const char* name;
    int value;
  } flags[] = {{"the enable flag", rule.RelayEnabled},
               {"the normal setting", rule.NormalSetting},
               {"the change condition", rule.ChangeCondition},
               {"the auto reset flag", rule.AutoReset},
               {"the reset condition", rule.ResetCondition}};
  for (const auto& flag : flags)
    if (!IsFlag(flag.value))
      return Refuse("relay %d: %s is %d, not 0 or 1", r, flag.name, flag.value);
  const struct {
    const char* name;
    double seconds;
  } times[] = {{"the change time", rule.ChangeTime}, {"the reset time", rule.ResetTime}};
  // Both times are checked even when the rule's items are not time, and the comparison is negated
  // so that NaN is refused.
  for (const auto& time : times)
    if (!(time.seconds >= 0.0 && time.seconds <= MAX_TIME_SECONDS))
      return Refuse("relay %d: %s is %g s, outside 0 to 1800 s", r, time.name, time.seconds);
  // A negative sensor type ends the check here, leaving items and units unexamined.
  if (sensorType < 0) return "";

  const int quantity = ItemOfSensorType(sensorType);
  const struct {
    const char* part;
    int item;
    int unit;
  } parts[] = {{"change", rule.ChangeItem, rule.ChangeUnit},
               {"reset", rule.ResetItem, rule.ResetUnit}};
  // The reset part is checked even when auto reset is off.
  for (const auto& p : parts) {
    // This test must precede the unit test, whose text uses the item as an index into ITEM_NAMES;
    // past this point the item is 0 to 4. For a pressure sensor the quantity is 2, so item 1 is
    // refused here, while item 2 in kilograms gets through and is refused below.
    if (p.item != quantity && p.item != TIME_ITEM)
      return Refuse("relay %d: the %s item is %d, which %s sensor does not offer (%s or time)", r,
                    p.part, p.item, SensorTypeName(sensorType), ITEM_NAMES[quantity]);
    if (!IsUnitOfItem(p.unit, p.item))
      return Refuse("relay %d: the %s unit code %d is not a unit of its item, %s", r, p.part,
                    p.unit, ITEM_NAMES[p.item]);
  }
  return "";
}

// Takes a sensor that was never calibrated, so calibration type 0 and a rated load of 0 pass.
// CalibrationRefusal adds the stricter rules for loading.
const char* HeldCalibrationRefusal(const CalibrationRecord& cal) {
  if (cal.InputChannel > MAX_INPUT_CHANNEL)
    return Refuse("the input channel is %d, outside 0 to %d", cal.InputChannel, MAX_INPUT_CHANNEL);
  if (cal.LVDTGain < 0 || cal.LVDTGain > MAX_BYTE)
    return Refuse("the LVDT gain code is %d, outside 0 to %d", cal.LVDTGain, MAX_BYTE);
  const struct {
    const char* name;
    double value;
  } numbers[] = {{"the rated load", cal.RatedLoad},
                 {"the shunt value", cal.ShuntValue},
                 {"the check shunt value", cal.CheckShuntValue}};
  for (const auto& n : numbers)
    if (!IsUnitNumber(n.value))
      return Refuse("%s is %g, beyond the unit's largest number %g", n.name, n.value,
                    LARGEST_UNIT_NUMBER);
  // Goes through every stored point, including those the calibration type does not use.
  for (int k = 0; k < MAX_CAL_POINTS; k++) {
    const CalPoint& p = cal.Points[k];
    const struct {
      const char* name;
      double value;
    } fields[] = {{"slope", p.Slope},
                  {"intercept", p.Intercept},
                  {"applied value", p.Mass},
                  {"mV/V value", p.MVV}};
    for (const auto& f : fields)
      if (!IsUnitNumber(f.value))
        return Refuse("calibration point %d: the %s is %g, beyond the unit's largest number %g",
                      k + 1, f.name, f.value, LARGEST_UNIT_NUMBER);
  }
  if (cal.CalYear < 1000 || cal.CalYear > 9999)
    return Refuse("the calibration year is %d, not a four-digit year", cal.CalYear);
  if (cal.CalMonth < 1 || cal.CalMonth > 12)
    return Refuse("the calibration month is %d, outside 1 to 12", cal.CalMonth);
  // Relies on the year and month tests above; with an unchecked month the table lookup could run
  // out of bounds.
  const int days = DaysInMonth(cal.CalMonth, cal.CalYear);
  if (cal.CalDay < 1 || cal.CalDay > days)
    return Refuse("the calibration day is %d, outside 1 to %d", cal.CalDay, days);
  if (!IsPrintableText(cal.CalDateText, sizeof cal.CalDateText))
    return Refuse("the calibration date holds a character that is not printable");
  // Only the two types that draw a line through two readings are compared. Two-point uses the
  // counts of points 1 and 2; shunt uses point 1 as the zero reading and keeps its second reading
  // in ShuntCounts.
  if (cal.CalType == CAL_TWO_POINT && SameReadings(cal.Points[0].Counts, cal.Points[1].Counts))
    return Refuse("calibration points 1 and 2 have the same counts, %d", cal.Points[0].Counts);
  if (cal.CalType == CAL_SHUNT && SameReadings(cal.Points[0].Counts, cal.ShuntCounts))
    return Refuse("the shunt counts are the zero counts, %d", cal.ShuntCounts);
  return "";
}

const char* CalibrationRefusal(const CalibrationRecord& cal) {
  const int type = cal.SensorType;
  if (cal.CalType < 1 || cal.CalType >= NUM_CAL_TYPES)
    return Refuse("the calibration type is %d, outside 1 to %d", cal.CalType, NUM_CAL_TYPES - 1);
  if (type == SENSOR_LVDT && cal.CalType == CAL_SHUNT)
    return Refuse("the calibration type is shunt, which an LVDT sensor does not have");
  if (!IsCalUnitOfSensorType(cal.CalUnit, type))
    return Refuse("the calibration unit code %d is not a unit of %s sensor", cal.CalUnit,
                  SensorTypeName(type));
  // Only the lower bound is tested here; the upper one follows in HeldCalibrationRefusal.
  if (!(cal.RatedLoad > 0.0)) return Refuse("the rated load is %g, not above zero", cal.RatedLoad);
  return HeldCalibrationRefusal(cal);
}

const char* FirmwareVersionRefusal(const char* name, double version) {
  // The negated form refuses NaN along with negative versions.
  if (!(version >= 0.0 && version <= LARGEST_UNIT_NUMBER + LVDT_UNIT_VERSION_OFFSET))
    return Refuse("%s is %g, not a version a unit reports", name, version);
  return "";
}

const char* CellRefusal(const CellRecord& cell) {
  if (cell.Address > MAX_UNIT_ADDRESS)
    return Refuse("the unit address is %d, outside 0 to %d", cell.Address, MAX_UNIT_ADDRESS);
  if (!IsStatusCode(cell.Status))
    return Refuse("the unit status is %d, not a status code", cell.Status);
  const struct {
    const char* name;
    double version;
  } versions[] = {{"the reported version", cell.ReportedVersion},
                  {"the firmware version", cell.FirmwareVersion}};
  // The refusal already carries the field's name, so it is passed on without a prefix.
  for (const auto& v : versions)
    if (const char* refused = FirmwareVersionRefusal(v.name, v.version); refused[0] != '\0')
      return refused;
  // Any byte value passes, not just 30, 60 and 120; SetTimerSampleRate leaves its result unchanged
  // for other rates.
  if (cell.UnitSampleRate < 0 || cell.UnitSampleRate > MAX_BYTE)
    return Refuse("the sample rate code is %d, outside 0 to %d", cell.UnitSampleRate, MAX_BYTE);
  const struct {
    const char* name;
    int value;
  } flags[] = {{"the board calibration flag", cell.BoardCalibrated},
               {"the analog gain", cell.AnalogGain}};
  for (const auto& flag : flags)
    if (!IsFlag(flag.value)) return Refuse("%s is %d, not 0 or 1", flag.name, flag.value);
  const struct {
    const char* name;
    double volts;
  } dacVolts[] = {{"the analog-output offset voltage", cell.DACOffsetVolts},
                  {"the analog-output positive gain voltage", cell.DACPosGainVolts},
                  {"the analog-output negative gain voltage", cell.DACNegGainVolts}};
  for (const auto& v : dacVolts)
    if (!IsVolts(v.volts)) return Refuse("%s is %g V, outside -10 to 10 V", v.name, v.volts);

  for (int s = 0; s < NUM_SENSORS; s++) {
    const SensorRecord& sensor = cell.Sensor[s];
    char prefix[32];
    // The prefix is a local buffer, so it can be an argument to Refuse. A refusal returned by
    // another check lies in Reason itself and has to go through Within.
    std::snprintf(prefix, sizeof prefix, "sensor %d: ", s + 1);
    if (sensor.SetupLevel < 0 || sensor.SetupLevel > MAX_SETUP_LEVEL)
      return Refuse("%sthe setup level is %d, outside 0 to %d", prefix, sensor.SetupLevel,
                    MAX_SETUP_LEVEL);
    if (!IsPrintableText(sensor.SerialText, sizeof sensor.SerialText))
      return Refuse("%sthe serial number text holds a character that is not printable", prefix);
    if (const char* refused = SensorSetupRefusal(sensor.Setup); refused[0] != '\0')
      return Within(prefix, refused);
    if (const char* refused = HeldCalibrationRefusal(sensor.Calibration); refused[0] != '\0')
      return Within(prefix, refused);
    // Ends in a comma because the relay text brings its own colon, giving "sensor 2, relay 1: the
    // enable flag is 3, not 0 or 1".
    std::snprintf(prefix, sizeof prefix, "sensor %d, ", s + 1);
    for (int r = 0; r < NUM_RELAYS; r++)
      if (const char* refused = RelayRuleRefusal(sensor.Limits[r], r, -1); refused[0] != '\0')
        return Within(prefix, refused);
  }
  return CellSetupRefusal(cell.Setup);
}

const char* UserPrefsRefusal(const UserPrefsRecord& prefs) {
  if (!IsFlag(prefs.UserUnitsEnabled))
    return Refuse("the user-defined unit flag is %d, not 0 or 1", prefs.UserUnitsEnabled);
  // The coefficients are checked even when the user-defined unit is switched off, and NaN is
  // refused.
  for (int i = 0; i < NUM_POLY_COEFFS; i++)
    if (!(std::fabs(prefs.UserCoeff[i]) <= LARGEST_USER_COEFFICIENT))
      return Refuse("the user-defined unit coefficient %d is %g, outside -%g to %g", i + 1,
                    prefs.UserCoeff[i], LARGEST_USER_COEFFICIENT, LARGEST_USER_COEFFICIENT);
  const int base = prefs.UserUnitsBase;
  // UNIT_USER is excluded because the unit would otherwise be defined by itself.
  if (base == UNIT_PERCENT || base == UNIT_USER || !IsValidUnitCode(base))
    return Refuse(
        "the user-defined unit's base unit code %d is not one the Refine Data panel "
        "offers",
        base);
  if (!IsPrintableText(prefs.UserUnitsName, sizeof prefs.UserUnitsName))
    return Refuse("the user-defined unit name holds a character that is not printable");
  // Looser than IsPrintableText: bytes from 0x80 up pass, so a folder name with accented letters
  // in UTF-8 can be loaded. The cast is needed for that, since a signed char would make those
  // bytes negative and so below 0x20. The bound is tested before the byte is read, for a path that
  // fills the field.
  for (const char* c = prefs.DefaultPath; c < prefs.DefaultPath + sizeof prefs.DefaultPath && *c;
       c++)
    if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F)
      return Refuse("the default path holds a control character");
  return "";
}
