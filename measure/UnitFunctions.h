// Units of measure: codes, labels, conversions between the units of one quantity, per cent of
// the sensor's base value, load per sample area (PSI*, MPa*) and the user-defined unit made by
// the refine-data polynomial. Also fills the unit rings of the main and relay panels.
//
// Nothing here keeps state of its own: the functions read the active sensor inside `Cell`,
// `UserPrefs` and the conversion fields of `Test`. Call them on the user-interface thread,
// except ConvertValue, UserPolynomial and GetYUnitConvertFactor, which the data receive timer
// also uses while it holds Varnox_GUI_COMMS_Datalock.
#pragma once

#include "records/Globals.h"

// Unit codes (UNIT_MVV .. UNIT_USER) and the label tables with UnitLabel come with the records.

// Items: the quantity a conversion or a relay rule is about.
enum { ITEM_LOAD = 0, ITEM_EXTN = 1, ITEM_PRESSURE = 2, ITEM_TORQUE = 3, ITEM_TIME = 4 };

// Conversion constants.
inline constexpr double KG_PER_LB = 0.45359237;
inline constexpr double LBS_PER_KG = 2.2046226;
inline constexpr double MPA_PER_PSI = 0.006894757;
inline constexpr double PSI_PER_MPA = 145.0377438973;
inline constexpr double CM_PER_IN = 2.54;
inline constexpr double MM_PER_IN = 25.4;
inline constexpr double IN_PER_CM = 0.3937007874015748;
inline constexpr double IN_PER_MM = 0.03937007874015748;
inline constexpr double MM_PER_CM = 10.0;
inline constexpr double CM_PER_MM = 0.1;

// Label of a time unit code 0..2, of a sensor type 0..5; "" for any other code.
const char* TimeUnitLabel(int timeUnit);
const char* SensorTypeLabel(int sensorType);

// Copies a user-defined unit name (at most five characters are kept) into the label slot of
// unit 103, GUIUnitLabels[3].
void SetUserUnitLabel(const char* name);

// The refine-data polynomial with the coefficients in force (Test.Coeff, x^5 first).
double UserPolynomial(double x);

// Converts value between two units of one item (0 load, 1 extension, 2 pressure, 3 torque), or
// to the user-defined unit 103. Conversions it does not know return the value unchanged.
double ConvertValue(int item, int from, int to, double value, UserPrefsRecord* prefs);

// The pure factor between two units of one quantity; 0 where none exists (per cent, mV/V).
double GetYUnitConvertFactor(signed char from, unsigned char to);

// Puts the polynomial in force (enabled 1) or the identity, and the factor from the test unit
// to the user-defined unit's base unit, into Test.
void SetUserConversionFactors(int enabled);

// 1 when the unit is one of the item's own units (load 1, 2, 6, 100, 101; extension 3, 4, 5, 6;
// pressure 7, 102, 6; torque 8, 6), else 0. 103 never is.
int IsUnitOfItem(int item, int unit);

// 1 when the unit belongs to the item (103 too when UserPrefs.UserUnitsBase does), else 0.
int IsValidLoadUnit(int unit);
int IsValidExtnUnit(int unit);
int IsValidPressureUnit(int unit);
int IsValidTorqueUnit(int unit);
int IsValidMVVUnit(int unit);
int IsValidTimeUnit(int unit);

// Fill one unit ring with the item's units, "mV/V" when allowMVV is 1, and the user-defined
// unit when userEnabled is 1 and its base belongs to the item. *current becomes the active
// sensor's streaming unit when it was 103 and 103 is no longer offered.
void SetLoadLabel(int panel, int control, int userEnabled, int* current, CellRecord* cell,
                  UserPrefsRecord* prefs, int allowMVV);
void SetExtnLabel(int panel, int control, int userEnabled, int* current, CellRecord* cell,
                  UserPrefsRecord* prefs, int allowMVV);
void SetPressureLabel(int panel, int control, int userEnabled, int* current, CellRecord* cell,
                      UserPrefsRecord* prefs, int allowMVV);
void SetTorqueLabel(int panel, int control, int userEnabled, int* current, CellRecord* cell,
                    UserPrefsRecord* prefs, int allowMVV);

// Refills one mV/V unit ring of the relay panel: which 0 change / 1 reset, relay 0 / 1.
void SetMVVUnitLabels(int which, int relay);

// Refills every unit ring of the main and relay panels for the active sensor's type, keeping
// each ring's selection where it can.
void SetUnitLabels(UserPrefsRecord* prefs, CellRecord* cell);

// Forces a relay rule's change and reset units to units valid for their items.
void CheckLimitUnits(LimitRecord* limit);
