// Unit conversion, conversion factors, predicates, labels and relay-rule unit checks.
#include <gtest/gtest.h>

#include <cstring>

#include "measure/UnitFunctions.h"
#include "records/Globals.h"
#include "records/Init.h"

namespace {

// The conversions read the cell, the preferences and ::Test as globals, so these are put back
// before each test. Area and PSI factor start at 1, which makes them neutral until a test changes
// them.
class UnitFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitQuorvelCell(Cell);
    InitUserPreferences(UserPrefs);
    ::Test.Units = UNIT_LBS;
    ::Test.SampleInfo.SampleArea = 1.0;
    ::Test.SampleInfo.PSIFactor = 1.0;
    // Passing 0 puts the identity polynomial in force, so user values equal the converted ones
    // until a test calls UsePolynomial.
    SetUserConversionFactors(0);
    // This label table is global and SetUserUnitLabel writes into it, so a name left by another
    // test has to be blanked.
    std::strcpy(GUIUnitLabels[3], "     ");
  }

  // Returns a reference into the global cell, so a test can write the calibration unit and the
  // base through it.
  SensorRecord& Active() { return Cell.Sensor[Cell.Setup.ActiveSensor]; }

  // Coefficients a..f (x^5 first) put in force as the user's polynomial.
  void UsePolynomial(std::initializer_list<double> coeff) {
    // Give exactly six values, because a shorter list would leave the old coefficients at the end.
    // They take effect only through the call below, which copies them into ::Test.
    int i = 0;
    for (double c : coeff) UserPrefs.UserCoeff[i++] = c;
    SetUserConversionFactors(1);
  }
};

// calUnit, base and area are not arguments of ConvertValue. It reads them from the active sensor
// and the sample information, so each case carries them as columns to be stored first.
struct ConversionCase {
  const char* what;
  int item, from, to;
  double value;
  int calUnit;  // active sensor's Calibration.CalUnit
  double base;  // active sensor's Setup.PerCentBase
  double area;  // ::Test.SampleInfo.SampleArea
  double expected;
};

TEST_F(UnitFunctionsTest, ConvertValueByTable) {
  // Expected values are written as expressions with the rounded constants of the code, since
  // 0.006894757 and 145.0377438973 are not exact inverses. For 50 per cent of a 100 Kg base asked
  // in Lbs, the base gives 50 Kg, and 50 * 2.2046226 is 110.23113. A pair that makes no sense for
  // the item returns the value unchanged.
  const ConversionCase cases[] = {
      {"Lbs to Kg", 0, UNIT_LBS, UNIT_KG, 10, 1, 1, 1, 4.5359237},
      {"Kg to Lbs", 0, UNIT_KG, UNIT_LBS, 10, 1, 1, 1, 22.046226},
      {"same unit", 0, UNIT_KG, UNIT_KG, 10, 1, 1, 1, 10},
      {"from mV/V", 0, UNIT_MVV, UNIT_LBS, 5, 1, 1, 1, 5},
      {"to mV/V", 0, UNIT_LBS, UNIT_MVV, 5, 1, 1, 1, 5},
      {"item outside 0..3", 7, UNIT_LBS, UNIT_KG, 5, 1, 1, 1, 5},
      {"time item", 4, UNIT_LBS, UNIT_KG, 5, 1, 1, 1, 5},
      {"Kg asked of an extension", 1, UNIT_IN, UNIT_KG, 5, 3, 1, 1, 5},
      {"from a unit not of the item", 1, UNIT_KG, UNIT_IN, 5, 3, 1, 1, 5},
      {"per cent of a Kg-calibrated base in Lbs", 0, UNIT_PERCENT, UNIT_LBS, 50, 2, 100, 1,
       50 * 2.2046226},
      {"per cent of a Lbs-calibrated base in Lbs", 0, UNIT_PERCENT, UNIT_LBS, 50, 1, 100, 1, 50},
      {"Lbs to per cent of a Kg base", 0, UNIT_LBS, UNIT_PERCENT, 22.046226, 2, 10, 1,
       22.046226 * 0.45359237 / 10 * 100},
      {"PSI* from 100 Lbs on 2 sq in", 0, UNIT_LBS, UNIT_PSI_STAR, 100, 1, 1, 2, 50},
      {"MPa* from 100 Lbs on 2 sq in", 0, UNIT_LBS, UNIT_MPA_STAR, 100, 1, 1, 2, 50 * 0.006894757},
      {"Kg to PSI*", 0, UNIT_KG, UNIT_PSI_STAR, 10, 1, 1, 2, (10 * 2.2046226) / 2},
      {"PSI* back to Lbs", 0, UNIT_PSI_STAR, UNIT_LBS, 50, 1, 1, 2, 100},
      {"MPa* to Lbs", 0, UNIT_MPA_STAR, UNIT_LBS, 1, 1, 1, 2, 145.0377438973 * 1 * 2},
      {"MPa* to PSI*", 0, UNIT_MPA_STAR, UNIT_PSI_STAR, 2, 1, 1, 1, 2 * 145.0377438973},
      {"per cent to MPa*, Kg base", 0, UNIT_PERCENT, UNIT_MPA_STAR, 50, 2, 100, 4,
       ((50 * 2.2046226) / 4) * 0.006894757},
      {"In to mm", 1, UNIT_IN, UNIT_MM, 2, 3, 1, 1, 50.8},
      {"cm to In", 1, UNIT_CM, UNIT_IN, 2.54, 3, 1, 1, 2.54 * 0.3937007874015748},
      {"mm to cm", 1, UNIT_MM, UNIT_CM, 25, 3, 1, 1, 25 * 0.1},
      {"mm to per cent of a cm base", 1, UNIT_MM, UNIT_PERCENT, 20, 4, 4, 1, 20 * 0.1 / 4 * 100},
      {"per cent of an In base in cm", 1, UNIT_PERCENT, UNIT_CM, 50, 3, 2, 1, 2 * 50 * 0.01 * 2.54},
      {"per cent of an mm base in In", 1, UNIT_PERCENT, UNIT_IN, 50, 5, 2, 1,
       2 * 50 * 0.01 * 0.03937007874015748},
      {"PSI to MPa", 2, UNIT_PSI, UNIT_MPA, 1000, 1, 1, 1, 1000 * 0.006894757},
      {"MPa to per cent (base in PSI whatever CalUnit)", 2, UNIT_MPA, UNIT_PERCENT, 1, 2, 290, 1,
       (1 * 145.0377438973) / 290 * 100},
      {"per cent to MPa", 2, UNIT_PERCENT, UNIT_MPA, 50, 1, 1000, 1,
       ((1000 * 50.0) * 0.006894757) * 0.01},
      {"Nm to per cent", 3, UNIT_NM, UNIT_PERCENT, 5, 1, 20, 1, 25},
      {"per cent to Nm", 3, UNIT_PERCENT, UNIT_NM, 25, 1, 20, 1, 20 * 25 * 0.01},
  };
  for (const ConversionCase& c : cases) {
    // All three settings are written on each pass, so no case depends on the one before it.
    Active().Calibration.CalUnit = static_cast<unsigned char>(c.calUnit);
    Active().Setup.PerCentBase = c.base;
    ::Test.SampleInfo.SampleArea = c.area;
    EXPECT_DOUBLE_EQ(ConvertValue(c.item, c.from, c.to, c.value, &UserPrefs), c.expected) << c.what;
  }
}

// The two factors are rounded separately and their product is slightly below 1, so 10 Lbs come
// back as about 9.9999999. Code that converts back and forth must not compare for equality.
TEST_F(UnitFunctionsTest, LbsKgRoundTripIsNotExact) {
  double kg = ConvertValue(ITEM_LOAD, UNIT_LBS, UNIT_KG, 10, &UserPrefs);
  double back = ConvertValue(ITEM_LOAD, UNIT_KG, UNIT_LBS, kg, &UserPrefs);
  EXPECT_NE(back, 10.0);
  EXPECT_NEAR(back, 10.0, 1e-6);
}

// The conversion goes in two steps: first from the source unit to the base of the user unit, then
// through the polynomial.
TEST_F(UnitFunctionsTest, UserDefinedUnitUsesThePolynomialOfItsBase) {
  UsePolynomial({0, 0, 0, 1, 2, 3});  // x^2 + 2x + 3
  UserPrefs.UserUnitsBase = UNIT_KG;

  // mV/V to 103 is the polynomial of the value, whatever the item.
  EXPECT_EQ(ConvertValue(9, UNIT_MVV, UNIT_USER, 2, &UserPrefs), 4 + 4 + 3);
  // Lbs first to the base unit (Kg), then the polynomial.
  double kg = 10 * 0.45359237;
  // 10 Lbs are 4.5359237 Kg, and x^2 + 2x + 3 of that is about 32.65.
  EXPECT_EQ(ConvertValue(ITEM_LOAD, UNIT_LBS, UNIT_USER, 10, &UserPrefs), kg * kg + 2 * kg + 3);
  // Base equal to the source unit: no conversion before the polynomial.
  EXPECT_EQ(ConvertValue(ITEM_LOAD, UNIT_KG, UNIT_USER, 1, &UserPrefs), 6);
  // A base that is not a unit of the item gives P(0) = f.
  EXPECT_EQ(ConvertValue(ITEM_EXTN, UNIT_IN, UNIT_USER, 7, &UserPrefs), 3);
  // Off, the polynomial is the identity.
  SetUserConversionFactors(0);
  EXPECT_EQ(ConvertValue(ITEM_LOAD, UNIT_KG, UNIT_USER, 7, &UserPrefs), 7);
}

// Three kinds of answer have to be told apart. A pair of the same quantity listed in the table has
// its real factor, a known source unit without one gives 1, and a source that has no pure factor
// gives 0: per cent, mV/V, the user unit or an unknown code.
TEST_F(UnitFunctionsTest, YUnitConvertFactor) {
  // The source is passed as a signed char, which lets -3 through as a negative code and leaves
  // room for 120.
  struct {
    int from, to;
    double factor;
  } cases[] = {
      {UNIT_LBS, UNIT_KG, 0.45359237},
      {UNIT_KG, UNIT_LBS, 2.2046226},
      {UNIT_IN, UNIT_CM, 2.54},
      {UNIT_IN, UNIT_MM, 25.4},
      {UNIT_CM, UNIT_IN, 0.3937007874015748},
      {UNIT_CM, UNIT_MM, 10},
      {UNIT_MM, UNIT_IN, 0.03937007874015748},
      {UNIT_MM, UNIT_CM, 0.1},
      {UNIT_LBS, UNIT_IN, 1},
      {UNIT_PSI, UNIT_MPA, 1},
      {UNIT_NM, UNIT_NM, 1},
      {UNIT_PERCENT, UNIT_LBS, 0},
      {UNIT_MVV, UNIT_LBS, 0},
      {-3, UNIT_LBS, 0},
      {UNIT_PSI_STAR, UNIT_LBS, 1},
      {UNIT_MPA_STAR, UNIT_KG, 1},
      {UNIT_MPA, UNIT_PSI, 1},
      {9, UNIT_LBS, 0},
      {99, UNIT_LBS, 0},
      {UNIT_USER, UNIT_LBS, 0},
      {120, UNIT_LBS, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(
        GetYUnitConvertFactor(static_cast<signed char>(c.from), static_cast<unsigned char>(c.to)),
        c.factor)
        << c.from << " -> " << c.to;
}

// Coefficients 1 to 6 make each position distinguishable, so a swapped pair would show. The
// constant term is 6.
TEST_F(UnitFunctionsTest, SetUserConversionFactors) {
  UserPrefs.UserUnitsBase = UNIT_LBS;
  for (int i = 0; i < 6; i++) UserPrefs.UserCoeff[i] = i + 1;

  ::Test.Units = UNIT_KG;
  SetUserConversionFactors(1);
  EXPECT_EQ(::Test.YUnitConvertFactor, 2.2046226);
  for (int i = 0; i < 6; i++) EXPECT_EQ(::Test.Coeff[i], i + 1);

  // A test in per cent has no pure factor to Lbs: every user value becomes P(0) = f.
  ::Test.Units = UNIT_PERCENT;
  SetUserConversionFactors(1);
  EXPECT_EQ(::Test.YUnitConvertFactor, 0);
  EXPECT_EQ(UserPolynomial(::Test.YUnitConvertFactor * 42.0), 6);

  ::Test.Units = UNIT_USER;
  // Switching off gives factor 1 and the polynomial x, even though the test unit is the user unit,
  // whose own factor would be 0.
  SetUserConversionFactors(0);
  EXPECT_EQ(::Test.YUnitConvertFactor, 1);
  const double identity[6] = {0, 0, 0, 0, 1, 0};
  for (int i = 0; i < 6; i++) EXPECT_EQ(::Test.Coeff[i], identity[i]);
}

// The user unit belongs to whichever quantity its base belongs to. With a cm base it counts as an
// extension unit and not as a load unit, and with an mV/V base it passes the mV/V check. Time
// units begin at 1, so 0 is refused.
TEST_F(UnitFunctionsTest, Predicates) {
  UserPrefs.UserUnitsBase = UNIT_CM;
  EXPECT_TRUE(IsValidExtnUnit(UNIT_USER));
  EXPECT_FALSE(IsValidLoadUnit(UNIT_USER));
  EXPECT_TRUE(IsValidLoadUnit(UNIT_MPA_STAR));
  EXPECT_FALSE(IsValidLoadUnit(UNIT_MPA));
  EXPECT_TRUE(IsValidPressureUnit(UNIT_MPA));
  EXPECT_TRUE(IsValidTorqueUnit(UNIT_PERCENT));
  EXPECT_FALSE(IsValidTorqueUnit(UNIT_PSI));
  EXPECT_FALSE(IsValidMVVUnit(UNIT_USER));
  UserPrefs.UserUnitsBase = UNIT_MVV;
  EXPECT_TRUE(IsValidMVVUnit(UNIT_USER));
  EXPECT_TRUE(IsValidMVVUnit(UNIT_MVV));
  EXPECT_FALSE(IsValidTimeUnit(0));
  EXPECT_TRUE(IsValidTimeUnit(2));
  // A base of 103 itself accepts nothing more (and does not recurse).
  UserPrefs.UserUnitsBase = UNIT_USER;
  EXPECT_FALSE(IsValidLoadUnit(UNIT_USER));
}

// Unknown codes, negative ones included, yield an empty string and not a null pointer, so a label
// can be printed without a check.
TEST_F(UnitFunctionsTest, LabelsOfUnknownCodesAreEmpty) {
  EXPECT_STREQ(TimeUnitLabel(1), "(Sec)");
  EXPECT_STREQ(TimeUnitLabel(3), "");
  EXPECT_STREQ(TimeUnitLabel(-1), "");
  EXPECT_STREQ(SensorTypeLabel(5), "Torque");
  EXPECT_STREQ(SensorTypeLabel(6), "");
  EXPECT_STREQ(UnitLabel(104), "");
  EXPECT_STREQ(UnitLabel(9), "");

  SetUserUnitLabel("Stress");  // six characters: the slot keeps five
  EXPECT_STREQ(UnitLabel(UNIT_USER), "Stres");
  SetUserUnitLabel("kN");
  EXPECT_STREQ(UnitLabel(UNIT_USER), "kN");
}

// A unit that fits its item is kept and one that does not is replaced. Inches on a load rule
// become Lbs, PSI on a torque rule becomes Nm and time unit 0 becomes 1, while MPa on a pressure
// rule stays. The change and reset halves are handled separately.
TEST_F(UnitFunctionsTest, CheckLimitUnits) {
  LimitRecord rule{};
  ::Test.Units = UNIT_LBS;
  rule.ChangeItem = ITEM_LOAD;
  rule.ChangeUnit = UNIT_IN;
  rule.ResetItem = ITEM_PRESSURE;
  rule.ResetUnit = UNIT_MPA;
  CheckLimitUnits(&rule);
  EXPECT_EQ(rule.ChangeUnit, UNIT_LBS);
  EXPECT_EQ(rule.ResetUnit, UNIT_MPA);

  rule.ChangeItem = ITEM_TORQUE;
  rule.ChangeUnit = UNIT_PSI;
  rule.ResetItem = ITEM_TIME;
  rule.ResetUnit = 0;
  CheckLimitUnits(&rule);
  EXPECT_EQ(rule.ChangeUnit, UNIT_NM);
  EXPECT_EQ(rule.ResetUnit, 1);

  // While the test unit is mV/V, quantity rules fall back to mV/V; a time rule keeps its unit.
  ::Test.Units = UNIT_MVV;
  rule.ChangeItem = ITEM_LOAD;
  // Kg is a valid load unit, yet it still gives way to mV/V while the test runs in mV/V.
  rule.ChangeUnit = UNIT_KG;
  rule.ResetItem = ITEM_TIME;
  rule.ResetUnit = 2;
  CheckLimitUnits(&rule);
  EXPECT_EQ(rule.ChangeUnit, UNIT_MVV);
  EXPECT_EQ(rule.ResetUnit, 2);

  // Items outside 0..4 are left alone.
  ::Test.Units = UNIT_LBS;
  // With no known item there is nothing to judge the unit by, so even the unknown code 55 is kept.
  rule.ChangeItem = 9;
  rule.ChangeUnit = 55;
  CheckLimitUnits(&rule);
  EXPECT_EQ(rule.ChangeUnit, 55);
}

}  // namespace
