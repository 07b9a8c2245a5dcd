/*
 * Converts readings between units of one quantity and keeps the unit rings and relay rules on
 * units that fit their quantity. ConvertValue screens the unit pair, ConvertDirect fetches the
 * sensor's base and the sample area for the converter of that item, and a user-defined target
 * finally goes through UserPolynomial. The polynomial uses whatever coefficients
 * SetUserConversionFactors last put into Test, so that call has to follow a change of the
 * preferences or of the test unit. IsUnitOfItem is the table behind both the conversions and the
 * validity checks. For the panels, SetUnitLabels picks one filler by sensor type, and RefillRing
 * wraps it so that a ring's selection survives the refill.
 */
#include "measure/UnitFunctions.h"

#include <cstring>

#include "Strandline.h"
#include "limits/LimitFunctions.h"
#include "platform/UserInterface.h"

// ---------------------------------------------------------------------------------------------
// Labels

const char* TimeUnitLabel(int timeUnit) {
  return (timeUnit >= 0 && timeUnit < 3) ? TimeUnitLabels[timeUnit] : "";
}

const char* SensorTypeLabel(int sensorType) {
  return (sensorType >= 0 && sensorType < 6) ? SensorTypeLabels[sensorType] : "";
}

void SetUserUnitLabel(const char* name) {
  // The slot holds five characters; a longer name is cut rather than written past the slot.
  char* slot = GUIUnitLabels[UNIT_USER - UNIT_PSI_STAR];
  // One byte of the slot is kept for the terminator, so "newton" is stored as "newto". memcpy
  // copies no terminator, which is why it is written separately below.
  size_t n = strnlen(name, sizeof GUIUnitLabels[0] - 1);
  memcpy(slot, name, n);
  slot[n] = '\0';
}

// ---------------------------------------------------------------------------------------------
// Helpers over the records

// The active sensor of a unit record. An index out of range (a corrupt configuration file) falls
// back to the first sensor instead of reading outside the array.
static SensorRecord* ActiveSensorOf(CellRecord* cell) {
  int s = cell->Setup.ActiveSensor;
  if (s < 0 || s >= NUM_SENSORS) s = 0;
  return &cell->Sensor[s];
}

// Per cent belongs to all four quantities, so a unit code alone does not tell the quantity and the
// item has to travel with it. UNIT_USER and UNIT_MVV match no item; callers that accept them test
// for them separately.
int IsUnitOfItem(int item, int unit) {
  switch (item) {
    case ITEM_LOAD:
      return unit == UNIT_LBS || unit == UNIT_KG || unit == UNIT_PERCENT || unit == UNIT_PSI_STAR ||
             unit == UNIT_MPA_STAR;
    case ITEM_EXTN:
      return unit == UNIT_IN || unit == UNIT_CM || unit == UNIT_MM || unit == UNIT_PERCENT;
    case ITEM_PRESSURE:
      return unit == UNIT_PSI || unit == UNIT_MPA || unit == UNIT_PERCENT;
    case ITEM_TORQUE:
      return unit == UNIT_NM || unit == UNIT_PERCENT;
    default:
      return 0;
  }
}

// Coeff[0] belongs to x^5 and Coeff[5] is the constant. With coefficients 0, 0, 0, 1, 2, 3 and x =
// 2 the result is 4 + 4 + 3 = 11.
double UserPolynomial(double x) {
  const double* c = Test.Coeff;
  double x2 = x * x;
  double x3 = x2 * x;
  double x4 = x3 * x;
  double x5 = x4 * x;
  return c[0] * x5 + c[1] * x4 + c[2] * x3 + c[3] * x2 + c[4] * x + c[5];
}

// ---------------------------------------------------------------------------------------------
// Direct conversions between two units of one item. B is the sensor's per-cent base, U the unit
// the base is taken in, A the sample area. The order of the operations is kept as it is so that
// every conversion gives the same double every time.

static double ConvertLoad(int from, int to, double v, double B, int U, double A) {
  // B and A are divisors below and must not be zero. The branches compare U with just one of
  // pounds and kilograms and take the other for granted, so U has to be one of these two.
  double w;
  switch (from) {
    case UNIT_LBS:
      switch (to) {
        case UNIT_KG:
          return v * KG_PER_LB;
        case UNIT_PERCENT:
          // The reading is first brought into the unit of the base, then divided by it. With a
          // base of 500 kg, 1102.3113 lbs becomes about 500 kg and so about 100 per cent.
          w = (U == UNIT_LBS) ? v : v * KG_PER_LB;
          return w / B * 100;
        case UNIT_PSI_STAR:
          return v / A;
        case UNIT_MPA_STAR:
          return (v / A) * MPA_PER_PSI;
      }
      break;
    case UNIT_KG:
      switch (to) {
        case UNIT_LBS:
          return v * LBS_PER_KG;
        case UNIT_PERCENT:
          w = (U == UNIT_KG) ? v : v * LBS_PER_KG;
          return w / B * 100;
        case UNIT_PSI_STAR:
          return (v * LBS_PER_KG) / A;
        case UNIT_MPA_STAR:
          return ((v * LBS_PER_KG) / A) * MPA_PER_PSI;
      }
      break;
    case UNIT_PERCENT:
      // w is the load in the base's own unit U, so each target below converts only when U differs
      // from it. Example: B = 1000 kg and v = 50 give w = 500 kg, which is 1102.3113 lbs.
      w = B * v * 0.01;
      switch (to) {
        case UNIT_LBS:
          return (U != UNIT_LBS) ? w * LBS_PER_KG : w;
        case UNIT_KG:
          return (U != UNIT_KG) ? w * KG_PER_LB : w;
        case UNIT_PSI_STAR:
        case UNIT_MPA_STAR:
          // Load per area is built on pounds, so a kilogram base is converted before the division
          // by A. The 500 kg of a 50 per cent reading on a 1000 kg base, over an area of 2, give
          // 1102.3113 / 2 = 551.15565 PSI*.
          if (U != UNIT_LBS) w = w * LBS_PER_KG;
          w = w / A;
          return (to == UNIT_MPA_STAR) ? w * MPA_PER_PSI : w;
      }
      break;
    case UNIT_PSI_STAR:
      switch (to) {
        case UNIT_LBS:
          return v * A;
        case UNIT_KG:
          return (v * A) * KG_PER_LB;
        case UNIT_PERCENT:
          // Multiplying by the area undoes the load per area and yields pounds, which then need
          // converting only if the base is in kilograms.
          w = v * A;
          if (U != UNIT_LBS) w = w * KG_PER_LB;
          return w / B * 100;
        case UNIT_MPA_STAR:
          return v * MPA_PER_PSI;
      }
      break;
    case UNIT_MPA_STAR:
      switch (to) {
        case UNIT_LBS:
          return PSI_PER_MPA * v * A;
        case UNIT_KG:
          return (PSI_PER_MPA * v * A) * KG_PER_LB;
        case UNIT_PERCENT:
          w = PSI_PER_MPA * v * A;
          if (U != UNIT_LBS) w = w * KG_PER_LB;
          return w / B * 100;
        case UNIT_PSI_STAR:
          return v * PSI_PER_MPA;
      }
      break;
  }
  // Pairs without a case of their own break out to here and leave the value as it came.
  return v;
}

static double ConvertExtn(int from, int to, double v, double B, int U) {
  double w;
  switch (from) {
    case UNIT_IN:
      switch (to) {
        case UNIT_CM:
          return v * CM_PER_IN;
        case UNIT_MM:
          return v * MM_PER_IN;
        case UNIT_PERCENT:
          // Any U other than inches or centimetres is treated as millimetres. The same three-way
          // choice recurs in the other per cent cases.
          w = (U == UNIT_IN) ? v : (U == UNIT_CM) ? v * CM_PER_IN : v * MM_PER_IN;
          return w / B * 100;
      }
      break;
    case UNIT_CM:
      switch (to) {
        case UNIT_IN:
          return v * IN_PER_CM;
        case UNIT_MM:
          return v * MM_PER_CM;
        case UNIT_PERCENT:
          w = (U == UNIT_CM) ? v : (U == UNIT_IN) ? v * IN_PER_CM : v * MM_PER_CM;
          return w / B * 100;
      }
      break;
    case UNIT_MM:
      switch (to) {
        case UNIT_IN:
          return v * IN_PER_MM;
        case UNIT_CM:
          return v * CM_PER_MM;
        case UNIT_PERCENT:
          w = (U == UNIT_MM) ? v : (U == UNIT_IN) ? v * IN_PER_MM : v * CM_PER_MM;
          return w / B * 100;
      }
      break;
    case UNIT_PERCENT:
      // w is in the base's unit U until one of the cases below converts it. With a base of 10
      // inches, 25 per cent is 2.5 inches, or 63.5 when millimetres are asked for.
      w = B * v * 0.01;
      switch (to) {
        case UNIT_IN:
          if (U != UNIT_IN) w = (U == UNIT_CM) ? w * IN_PER_CM : w * IN_PER_MM;
          return w;
        case UNIT_CM:
          if (U != UNIT_CM) w = (U == UNIT_IN) ? w * CM_PER_IN : w * CM_PER_MM;
          return w;
        case UNIT_MM:
          if (U != UNIT_MM) w = (U == UNIT_IN) ? w * MM_PER_IN : w * MM_PER_CM;
          return w;
      }
      break;
  }
  return v;
}

// There is no U here: the base is taken to be in PSI, so MPa values pass through PSI on the way to
// and from per cent. With B = 2000, 1 MPa is 145.04 PSI, or about 7.25 per cent.
static double ConvertPressure(int from, int to, double v, double B) {
  switch (from) {
    case UNIT_PSI:
      if (to == UNIT_MPA) return v * MPA_PER_PSI;
      if (to == UNIT_PERCENT) return v / B * 100;
      break;
    case UNIT_MPA:
      if (to == UNIT_PSI) return v * PSI_PER_MPA;
      if (to == UNIT_PERCENT) return (v * PSI_PER_MPA) / B * 100;
      break;
    case UNIT_PERCENT:
      if (to == UNIT_PSI) return B * v * 0.01;
      if (to == UNIT_MPA) return ((B * v) * MPA_PER_PSI) * 0.01;
      break;
  }
  return v;
}

static double ConvertTorque(int from, int to, double v, double B) {
  if (from == UNIT_NM && to == UNIT_PERCENT) return v / B * 100;
  if (from == UNIT_PERCENT && to == UNIT_NM) return B * v * 0.01;
  return v;
}

// The base, its unit and the area come from the global Cell and Test, so a result holds for the
// sensor active at the time of the call.
static double ConvertDirect(int item, int from, int to, double v) {
  if (from == to) return v;
  SensorRecord* sensor = ActiveSensorOf(&Cell);
  double B = sensor->Setup.PerCentBase;
  int U = sensor->Calibration.CalUnit;
  double A = Test.SampleInfo.SampleArea;
  switch (item) {
    case ITEM_LOAD:
      return ConvertLoad(from, to, v, B, U, A);
    case ITEM_EXTN:
      return ConvertExtn(from, to, v, B, U);
    case ITEM_PRESSURE:
      return ConvertPressure(from, to, v, B);
    case ITEM_TORQUE:
      return ConvertTorque(from, to, v, B);
  }
  return v;
}

double ConvertValue(int item, int from, int to, double value, UserPrefsRecord* prefs) {
  // This test must stay ahead of the others: mV/V belongs to no item, so IsUnitOfItem would turn
  // it away and the value would come back unconverted. The item is not looked at for this pair.
  if (from == UNIT_MVV && to == UNIT_USER) return UserPolynomial(value);
  if (item < ITEM_LOAD || item > ITEM_TORQUE) return value;
  if (!IsUnitOfItem(item, from)) return value;
  if (!IsUnitOfItem(item, to) && to != UNIT_USER) return value;
  if (to == from) return value;
  if (to != UNIT_USER) return ConvertDirect(item, from, to, value);

  // The polynomial expects its input in the user unit's base unit, so the value is converted to
  // that first. With base kg and coefficients 2 for x and 1 for the constant, 10 lbs becomes
  // 4.5359237 kg and then 10.0718474. If the base does not belong to the item, x is 0 and the
  // result is the constant term.
  int base = prefs->UserUnitsBase;
  double x = IsUnitOfItem(item, base) ? ConvertDirect(item, from, base, value) : 0.0;
  return UserPolynomial(x);
}

// The source unit alone decides whether the result is 0. A known source with a target not listed
// for it gives 1.0.
double GetYUnitConvertFactor(signed char from, unsigned char to) {
  switch (from) {
    case UNIT_LBS:
      return (to == UNIT_KG) ? KG_PER_LB : 1.0;
    case UNIT_KG:
      return (to == UNIT_LBS) ? LBS_PER_KG : 1.0;
    case UNIT_IN:
      return (to == UNIT_CM) ? CM_PER_IN : (to == UNIT_MM) ? MM_PER_IN : 1.0;
    case UNIT_CM:
      return (to == UNIT_IN) ? IN_PER_CM : (to == UNIT_MM) ? MM_PER_CM : 1.0;
    case UNIT_MM:
      return (to == UNIT_IN) ? IN_PER_MM : (to == UNIT_CM) ? CM_PER_MM : 1.0;
    case UNIT_PSI:
    case UNIT_NM:
    case UNIT_PSI_STAR:
    case UNIT_MPA_STAR:
    case UNIT_MPA:
      return 1.0;
    default:
      // mV/V, per cent, codes at or below 0 and every unknown code: no pure factor.
      return 0.0;
  }
}

void SetUserConversionFactors(int enabled) {
  int units = Test.Units;
  int base = UserPrefs.UserUnitsBase;
  // A test already running in the user unit or in its base unit needs no scaling. Otherwise the
  // factor leads from the test unit to the base: a kg test with a lbs base gives 2.2046226.
  if (units != UNIT_USER && units != base)
    Test.YUnitConvertFactor =
        GetYUnitConvertFactor(static_cast<signed char>(units), static_cast<unsigned char>(base));
  else
    Test.YUnitConvertFactor = 1.0;

  if (enabled == 1) {
    for (int i = 0; i < 6; i++) Test.Coeff[i] = UserPrefs.UserCoeff[i];
  } else {
    // Only the coefficient of x is 1, so UserPolynomial returns its argument unchanged while the
    // user unit is off.
    static const double identity[6] = {0, 0, 0, 0, 1.0, 0};
    for (int i = 0; i < 6; i++) Test.Coeff[i] = identity[i];
  }
}

// ---------------------------------------------------------------------------------------------
// Predicates

static int IsValidUnitOfItem(int item, int unit) {
  // The user unit counts as valid through its base: with a base of kg, 103 is valid for load but
  // not for extension.
  if (IsUnitOfItem(item, unit)) return 1;
  return unit == UNIT_USER && IsUnitOfItem(item, UserPrefs.UserUnitsBase);
}

int IsValidLoadUnit(int unit) {
  return IsValidUnitOfItem(ITEM_LOAD, unit);
}
int IsValidExtnUnit(int unit) {
  return IsValidUnitOfItem(ITEM_EXTN, unit);
}
int IsValidPressureUnit(int unit) {
  return IsValidUnitOfItem(ITEM_PRESSURE, unit);
}
int IsValidTorqueUnit(int unit) {
  return IsValidUnitOfItem(ITEM_TORQUE, unit);
}

int IsValidMVVUnit(int unit) {
  if (unit == UNIT_MVV) return 1;
  return unit == UNIT_USER && UserPrefs.UserUnitsBase == UNIT_MVV;
}

// Time codes are a numbering of their own that overlaps the unit codes, so a code can be checked
// only together with its item. Code 0 has a label but is not accepted here.
int IsValidTimeUnit(int unit) {
  return unit == 1 || unit == 2;
}

// ---------------------------------------------------------------------------------------------
// Unit rings

// Unit rings of the relay panel, by relay (0, 1), part (0 change, 1 reset) and ring (0 load,
// 1 extension, 2 pressure, 3 torque, 4 mV/V).
static const int RelayUnitRings[2][2][5] = {
    {
        {AUTORELAYPANEL_RELAY1CHANGEUNITLOAD, AUTORELAYPANEL_RELAY1CHANGEUNITEXTN,
         AUTORELAYPANEL_RELAY1CHANGEUNITPRES, AUTORELAYPANEL_RELAY1CHANGEUNITTORQ,
         AUTORELAYPANEL_RELAY1CHANGEUNITMVV},
        {AUTORELAYPANEL_RELAY1RESETUNITLOAD, AUTORELAYPANEL_RELAY1RESETUNITEXTN,
         AUTORELAYPANEL_RELAY1RESETUNITPRES, AUTORELAYPANEL_RELAY1RESETUNITTORQ,
         AUTORELAYPANEL_RELAY1RESETUNITMVV},
    },
    {
        {AUTORELAYPANEL_RELAY2CHANGEUNITLOAD, AUTORELAYPANEL_RELAY2CHANGEUNITEXTN,
         AUTORELAYPANEL_RELAY2CHANGEUNITPRES, AUTORELAYPANEL_RELAY2CHANGEUNITTORQ,
         AUTORELAYPANEL_RELAY2CHANGEUNITMVV},
        {AUTORELAYPANEL_RELAY2RESETUNITLOAD, AUTORELAYPANEL_RELAY2RESETUNITEXTN,
         AUTORELAYPANEL_RELAY2RESETUNITPRES, AUTORELAYPANEL_RELAY2RESETUNITTORQ,
         AUTORELAYPANEL_RELAY2RESETUNITMVV},
    },
};
// Column of RelayUnitRings that follows the four item columns; items 0 to 3 index the others
// directly.
static const int MVV_RING = 4;

// Unit rings of the main panel, by item.
static const int MainUnitRings[4] = {MAINPANEL_LOADUNITS, MAINPANEL_EXTNUNITS,
                                     MAINPANEL_PRESSUREUNITS, MAINPANEL_TORQUEUNITS};

static const int LoadUnits[] = {UNIT_LBS, UNIT_KG, UNIT_PERCENT, UNIT_PSI_STAR, UNIT_MPA_STAR};
static const int ExtnUnits[] = {UNIT_IN, UNIT_CM, UNIT_MM, UNIT_PERCENT};
static const int PressureUnits[] = {UNIT_PSI, UNIT_MPA, UNIT_PERCENT};
static const int TorqueUnits[] = {UNIT_NM, UNIT_PERCENT};

// Rebuilds the list but selects nothing; the caller has to select *current afterwards. isValid is
// the predicate of the ring's own item and decides whether the user unit's base fits it.
static void FillUnitRing(int panel, int control, const int* units, int count, int (*isValid)(int),
                         int userEnabled, int* current, CellRecord* cell, UserPrefsRecord* prefs,
                         int allowMVV) {
  ClearListCtrl(panel, control);
  for (int i = 0; i < count; i++) InsertListItem(panel, control, -1, UnitLabel(units[i]), units[i]);
  if (allowMVV == 1) InsertListItem(panel, control, -1, UnitLabel(UNIT_MVV), UNIT_MVV);

  if (userEnabled == 1 && isValid(prefs->UserUnitsBase)) {
    // The label slot is refreshed along with the ring, so the shared label table follows the name
    // in prefs. The ring itself gets the name uncut.
    SetUserUnitLabel(prefs->UserUnitsName);
    InsertListItem(panel, control, -1, prefs->UserUnitsName, UNIT_USER);
    return;
  }
  // Reached only when the user unit was not offered, so a remembered 103 would have no entry to
  // select.
  if (*current == UNIT_USER) *current = ActiveSensorOf(cell)->Setup.Units;
}

void SetLoadLabel(int panel, int control, int userEnabled, int* current, CellRecord* cell,
                  UserPrefsRecord* prefs, int allowMVV) {
  FillUnitRing(panel, control, LoadUnits, 5, IsValidLoadUnit, userEnabled, current, cell, prefs,
               allowMVV);
}

void SetExtnLabel(int panel, int control, int userEnabled, int* current, CellRecord* cell,
                  UserPrefsRecord* prefs, int allowMVV) {
  FillUnitRing(panel, control, ExtnUnits, 4, IsValidExtnUnit, userEnabled, current, cell, prefs,
               allowMVV);
}

void SetPressureLabel(int panel, int control, int userEnabled, int* current, CellRecord* cell,
                      UserPrefsRecord* prefs, int allowMVV) {
  FillUnitRing(panel, control, PressureUnits, 3, IsValidPressureUnit, userEnabled, current, cell,
               prefs, allowMVV);
}

void SetTorqueLabel(int panel, int control, int userEnabled, int* current, CellRecord* cell,
                    UserPrefsRecord* prefs, int allowMVV) {
  FillUnitRing(panel, control, TorqueUnits, 2, IsValidTorqueUnit, userEnabled, current, cell, prefs,
               allowMVV);
}

// Selects value in a ring; when the value is no longer offered, the first entry.
static void SelectRingValue(int panel, int control, int value) {
  int index = 0;
  // A failed lookup and a negative index both count as not found. Selecting entry 0 relies on the
  // ring having been filled first.
  if (GetIndexFromValue(panel, control, &index, value) < 0 || index < 0) index = 0;
  SetCtrlIndex(panel, control, index);
}

static int RingValue(int panel, int control) {
  int value = 0;
  GetCtrlVal(panel, control, &value);
  return value;
}

void SetMVVUnitLabels(int which, int relay) {
  if (which < 0 || which > 1 || relay < 0 || relay > 1) return;
  int control = RelayUnitRings[relay][which][MVV_RING];
  // Read before the list is cleared, since the refill discards the old entries along with the
  // selection.
  int remembered = RingValue(limitpanel, control);

  ClearListCtrl(limitpanel, control);
  InsertListItem(limitpanel, control, -1, UnitLabel(UNIT_MVV), UNIT_MVV);
  if (UserPrefs.UserUnitsEnabled == 1 && UserPrefs.UserUnitsBase == UNIT_MVV) {
    // The slot has to be written before UnitLabel(UNIT_USER) is used on the next line, or the ring
    // could show an earlier name.
    SetUserUnitLabel(UserPrefs.UserUnitsName);
    InsertListItem(limitpanel, control, -1, UnitLabel(UNIT_USER), UNIT_USER);
  } else if (remembered == UNIT_USER) {
    remembered = ActiveSensorOf(&Cell)->Setup.Units;
  }
  // A remembered unit that is neither mV/V nor an offered user unit, such as lbs, is not in this
  // ring, so the first entry, mV/V, gets selected.
  SelectRingValue(limitpanel, control, remembered);
}

// The four Set...Label functions share this signature, which lets SetUnitLabels choose one and use
// it for the main ring and the relay rings alike.
typedef void (*RingFiller)(int, int, int, int*, CellRecord*, UserPrefsRecord*, int);

static void RefillRing(RingFiller fill, int panel, int control, CellRecord* cell,
                       UserPrefsRecord* prefs, int allowMVV) {
  // The value is saved before the filler clears the ring. The filler may replace it through the
  // pointer when the user unit has gone, so the selection must come after the fill.
  int value = RingValue(panel, control);
  fill(panel, control, prefs->UserUnitsEnabled, &value, cell, prefs, allowMVV);
  SelectRingValue(panel, control, value);
}

void SetUnitLabels(UserPrefsRecord* prefs, CellRecord* cell) {
  int item;
  RingFiller fill;
  switch (ActiveSensorOf(cell)->Calibration.SensorType) {
    case 0:
      item = ITEM_LOAD;
      fill = SetLoadLabel;
      break;
    case 1:
    case 3:
      item = ITEM_EXTN;
      fill = SetExtnLabel;
      break;
    case 2:
      item = ITEM_PRESSURE;
      fill = SetPressureLabel;
      break;
    case 5:
      item = ITEM_TORQUE;
      fill = SetTorqueLabel;
      break;
    // Other sensor types have no ring of their own: the refill below is skipped, mV/V rings
    // included, but the mV/V check at the end still runs.
    default:
      item = -1;
      fill = nullptr;
      break;
  }

  if (fill) {
    // The single-precision threshold 6.005 widened to double.
    int allowMVV = cell->FirmwareVersion >= static_cast<double>(6.005f) ? 1 : 0;
    RefillRing(fill, mainpanel, MainUnitRings[item], cell, prefs, allowMVV);
    for (int relay = 0; relay < 2; relay++) {
      for (int part = 0; part < 2; part++) {
        // mV/V is left out here whatever the firmware, because each relay part has a separate mV/V
        // ring, refilled by the next call.
        RefillRing(fill, limitpanel, RelayUnitRings[relay][part][item], cell, prefs, 0);
        SetMVVUnitLabels(part, relay);
      }
    }
  }

  // A sensor streaming in mV/V switches its relay rules over to mV/V (and off).
  if (ActiveSensorOf(cell)->Setup.Units == UNIT_MVV)
    MVVLimitUnitSwitchingFromTestUnitMenu(cell, UNIT_MVV);
}

// ---------------------------------------------------------------------------------------------
// Relay rule units

static void CheckLimitUnitPair(int item, int* unit) {
  // While the test streams in mV/V, rules on a measured quantity must use mV/V, or a user unit
  // based on it: a load rule in lbs is changed to mV/V. Time rules are exempt, as their codes are
  // not units of the signal.
  if (Test.Units == UNIT_MVV && item != ITEM_TIME) {
    if (!IsValidMVVUnit(*unit)) *unit = UNIT_MVV;
    return;
  }
  // A valid unit is left alone; an invalid one becomes the item's default. An extension rule still
  // holding lbs, for example, is set to inches. Items outside this list keep their unit.
  switch (item) {
    case ITEM_LOAD:
      if (!IsValidLoadUnit(*unit)) *unit = UNIT_LBS;
      break;
    case ITEM_EXTN:
      if (!IsValidExtnUnit(*unit)) *unit = UNIT_IN;
      break;
    case ITEM_PRESSURE:
      if (!IsValidPressureUnit(*unit)) *unit = UNIT_PSI;
      break;
    case ITEM_TORQUE:
      if (!IsValidTorqueUnit(*unit)) *unit = UNIT_NM;
      break;
    case ITEM_TIME:
      if (!IsValidTimeUnit(*unit)) *unit = 1;
      break;
    default:
      break;
  }
}

// The two halves are checked separately because a rule may change on one item and reset on
// another, for instance change on load and reset on time.
void CheckLimitUnits(LimitRecord* limit) {
  CheckLimitUnitPair(limit->ChangeItem, &limit->ChangeUnit);
  CheckLimitUnitPair(limit->ResetItem, &limit->ResetUnit);
}
