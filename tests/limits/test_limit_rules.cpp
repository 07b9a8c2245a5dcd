// Relay rules without a unit: validation, threshold factors, the switch-off across mV/V and the
// evaluation of the rules on readings (the limit monitor is not scheduled: there is no pool).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Strandline.h"
#include "limits/LimitFunctions.h"
#include "measure/TestControl.h"
#include "measure/UnitFunctions.h"
#include "platform/Headless.h"
#include "records/Globals.h"
#include "records/Init.h"

namespace hl = rudu::headless;

namespace {

// Tests the relay rules on records in memory: which pairs of change and reset are valid, which
// factor brings a reading to a rule's unit, and which readings raise a request to set or reset a
// relay. The records are program globals that the fixture rebuilds before each test. A test on
// readings stores a rule, lets SetLimitScaleFactors put its factors into Test.RelayEvents, and
// then sends values through UpdateRelayInputs and EvaluateRelayRules. InitTestData has to come
// before the factors are set, because they live in the record it resets.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The fixture has no data of its own. Its tests work on the same globals, so whatever one of them
// changes would reach the next if SetUp did not set it again.
class LimitRulesTest : public ::testing::Test {
 protected:
  // The Init calls come first and the single assignments after them, so that the defaults cannot
  // overwrite the values the tests count on.
  void SetUp() override {
    hl::Reset();
    InitQuorvelCell(Cell);
    InitUserPreferences(UserPrefs);
    // The leading :: is needed: inside a class derived from testing::Test, plain Test names that
    // base class and not the global test record.
    InitTestData(::Test, 0, 0, 0, 0, 1);
    ::Test.Units = UNIT_LBS;
    ::Test.SampleInfo.SampleArea = 1.0;
    SetUserConversionFactors(0);
    Cell.Status = STATUS_READY;
    Cell.Setup.ActiveSensor = 0;
    LimitThreadPoolHandle = 0;
    LimitMonitorStatus = 0;
    UserDefinedUnitBasedOnMVV = 0;
    // Requests are globals as well. One left over from an earlier test would spoil the check in
    // LevelRulesOnReadings that both are 0 after a run.
    for (int r = 0; r < NUM_RELAYS; r++) SwitchRelaySet[r] = SwitchRelayReset[r] = 0;
  }
  // The unit change cases set the mV/V flag, so it is cleared here too and does not outlast this
  // fixture.
  void TearDown() override {
    UserDefinedUnitBasedOnMVV = 0;
    hl::Reset();
  }

  // This is slot 0 whatever ActiveSensor says. The test that makes slot 1 active therefore writes
  // to Cell.Sensor directly.
  SensorRecord& Active() { return Cell.Sensor[0]; }
  LimitRecord& Rule(int r) { return Active().Limits[r]; }

  // One streamed reading through the two relay steps of the data receive timer.
  int Reading(double value) {
    // The value travels through the global CurrentValue. UpdateRelayInputs has to run before the
    // rules are evaluated, or they would be judged on the inputs of the reading before.
    CurrentValue = value;
    UpdateRelayInputs();
    return EvaluateRelayRules();
  }
};

// A level rule: change part, and optionally a reset part of the same item.
LimitRecord LevelRule(int changeCondition, double change, int changeUnit, int resetCondition,
                      double reset, int resetUnit, int autoReset = 1) {
  // The braces zero the fields that are not set below, among them the times and the mV/V levels.
  // Cases that need mV/V levels fill them in afterwards.
  LimitRecord r{};
  r.RelayEnabled = 1;
  r.ChangeItem = ITEM_LOAD;
  r.ChangeUnit = changeUnit;
  r.ChangeCondition = changeCondition;
  r.ChangeValue = change;
  r.AutoReset = autoReset;
  r.ResetItem = ITEM_LOAD;
  r.ResetUnit = resetUnit;
  r.ResetCondition = resetCondition;
  r.ResetValue = reset;
  return r;
}

// Builds a change after a time, with a reset either by time or by a level in Lbs. Reset condition
// 0 means "below" for a level, so TimeRule(2, ITEM_LOAD, 0, 30) changes after 2 s and resets once
// the reading is under 30 Lbs.
LimitRecord TimeRule(double changeTime, int resetItem, double resetTime, double resetLevel = 0) {
  LimitRecord r{};
  r.RelayEnabled = 1;
  r.ChangeItem = ITEM_TIME;
  r.ChangeUnit = 1;
  r.ChangeCondition = 1;
  r.ChangeTime = changeTime;
  r.AutoReset = 1;
  r.ResetItem = resetItem;
  // The meaning of the unit code depends on the item: with ITEM_TIME it is a time unit, where 1
  // stands for seconds, otherwise it is a unit of the level.
  r.ResetUnit = resetItem == ITEM_TIME ? 1 : UNIT_LBS;
  r.ResetCondition = 0;
  r.ResetTime = resetTime;
  r.ResetValue = resetLevel;
  return r;
}

// A pair is valid, with result 0, when change and reset cannot hold at the same reading. Above 50
// with a reset below 60 gives -1, because 55 meets both. Equal levels are refused too, although no
// reading is both above and below 50, so there has to be a gap.
TEST_F(LimitRulesTest, ValidationTable) {
  struct Case {
    const char* what;
    LimitRecord rule;
    int mvvTestUnit;  // 1: the test unit is mV/V
    int expected;
  };
  // Two conditions in the same direction are refused in the "both >" row. Here they pass, because
  // with auto reset off the reset part does not count.
  LimitRecord noReset = LevelRule(1, 50, UNIT_LBS, 1, 90, UNIT_LBS, 0);
  noReset.ResetItem = ITEM_TIME;  // whatever the reset fields hold
  // The ordinary levels are both 0 and would fail as equal, so this row passes only if the mV/V
  // levels, 2.0 and 1.0, are the ones compared.
  LimitRecord mvvLevels = LevelRule(1, 0, UNIT_MVV, 0, 0, UNIT_MVV);
  mvvLevels.ChangeValueMVV = 2.0;
  mvvLevels.ResetValueMVV = 1.0;
  // Levels in different units are brought to one unit before they are compared. Below 10 Kg with a
  // reset above 9.07 Kg overlaps from 9.07 to 10, while a reset above 13.6 Kg leaves a gap.
  const Case cases[] = {
      {"> 50 Lbs, reset < 30 Lbs", LevelRule(1, 50, UNIT_LBS, 0, 30, UNIT_LBS), 0, 0},
      {"> 50 Lbs, reset < 50 Lbs (equal)", LevelRule(1, 50, UNIT_LBS, 0, 50, UNIT_LBS), 0, -1},
      {"> 50 Lbs, reset < 60 Lbs", LevelRule(1, 50, UNIT_LBS, 0, 60, UNIT_LBS), 0, -1},
      {"< 10 Kg, reset > 20 Lbs (9.07 Kg)", LevelRule(0, 10, UNIT_KG, 1, 20, UNIT_LBS), 0, -1},
      {"< 10 Kg, reset > 30 Lbs (13.6 Kg)", LevelRule(0, 10, UNIT_KG, 1, 30, UNIT_LBS), 0, 0},
      {"both >", LevelRule(1, 50, UNIT_LBS, 1, 10, UNIT_LBS), 0, -1},
      {"after 60 s, reset after 0 s", TimeRule(60, ITEM_TIME, 0), 0, -1},
      {"after 60 s, reset after 1 s", TimeRule(60, ITEM_TIME, 1), 0, 0},
      {"time change, level reset", TimeRule(60, ITEM_LOAD, 0, 1e9), 0, 0},
      {"auto reset off", noReset, 0, 0},
      {"mV/V test unit uses the mV/V levels", mvvLevels, 1, 0},
      {"a level that is not a number", LevelRule(1, kNaN, UNIT_LBS, 0, 30, UNIT_LBS), 0, -1},
  };
  for (const Case& c : cases) {
    ::Test.Units = c.mvvTestUnit ? UNIT_MVV : UNIT_LBS;
    // The empty record leaves relay 2 disabled, so the first result depends on relay 1 alone.
    SensorRecord sensor{};
    sensor.Limits[0] = c.rule;
    EXPECT_EQ(CheckForValidLimits(&::Test, &UserPrefs, sensor), c.expected) << c.what;
    // The same rule as relay 2 behind a valid relay 1.
    sensor.Limits[1] = c.rule;
    sensor.Limits[0] = LevelRule(1, 50, UNIT_LBS, 0, 30, UNIT_LBS);
    // With mV/V levels of its own, relay 1 stays valid in the mV/V row as well. A -1 in the second
    // check then has to come from relay 2.
    sensor.Limits[0].ChangeValueMVV = 2.0;
    sensor.Limits[0].ResetValueMVV = 1.0;
    EXPECT_EQ(CheckForValidLimits(&::Test, &UserPrefs, sensor), c.expected) << c.what << " (2)";
  }
}

// The factor multiplies a reading in the test unit to give the value in the rule's unit: 10 Kg
// times 2.2046226 is 22.046226 for a rule in Lbs. A result of 0.0 says that there is no usable
// conversion, and LevelRulesOnReadings shows that a rule with a per-cent base of 0 never fires.
TEST_F(LimitRulesTest, ThresholdFactorTable) {
  struct Case {
    const char* what;
    int item, ruleUnit, testUnit;
    int calUnit;
    double base, area;
    int userBase;
    double expected;
  };
  // A per-cent rule relates the reading, in the calibration unit, to the base: with a base of 200
  // Lbs the factor is 100 / 200 = 0.5, so 60 Lbs counts as 30 per cent. A starred unit is a load
  // over the sample area, so 1 PSI* on an area of 2.5 is 2.5 Lbs.
  const Case cases[] = {
      {"Lbs reading, Kg rule", ITEM_LOAD, UNIT_KG, UNIT_LBS, UNIT_LBS, 1, 1, UNIT_LBS, 0.45359237},
      {"Kg reading, Lbs rule", ITEM_LOAD, UNIT_LBS, UNIT_KG, UNIT_LBS, 1, 1, UNIT_LBS, 2.2046226},
      {"same unit", ITEM_LOAD, UNIT_LBS, UNIT_LBS, UNIT_LBS, 1, 1, UNIT_LBS, 1.0},
      {"Lbs reading, % rule, base in Lbs", ITEM_LOAD, UNIT_PERCENT, UNIT_LBS, UNIT_LBS, 200, 1,
       UNIT_LBS, 0.5},
      {"Lbs reading, % rule, base in Kg", ITEM_LOAD, UNIT_PERCENT, UNIT_LBS, UNIT_KG, 200, 1,
       UNIT_LBS, 0.45359237 / 200 * 100},
      {"PSI* reading, Lbs rule", ITEM_LOAD, UNIT_LBS, UNIT_PSI_STAR, UNIT_LBS, 1, 2.5, UNIT_LBS,
       2.5},
      {"MPa* reading, Lbs rule", ITEM_LOAD, UNIT_LBS, UNIT_MPA_STAR, UNIT_LBS, 1, 2.5, UNIT_LBS,
       2.5 * 145.0377438973},
      {"In reading, mm rule", ITEM_EXTN, UNIT_MM, UNIT_IN, UNIT_IN, 1, 1, UNIT_LBS, 25.4},
      {"MPa reading, PSI rule", ITEM_PRESSURE, UNIT_PSI, UNIT_MPA, UNIT_LBS, 1, 1, UNIT_LBS,
       145.0377438973},
      {"both user-defined", ITEM_LOAD, UNIT_USER, UNIT_USER, UNIT_LBS, 1, 1, UNIT_KG, 1.0},
      {"user rule based on Kg, Lbs reading", ITEM_LOAD, UNIT_USER, UNIT_LBS, UNIT_LBS, 1, 1,
       UNIT_KG, 0.45359237},
      {"user unit based on a foreign unit", ITEM_LOAD, UNIT_USER, UNIT_USER, UNIT_LBS, 1, 1,
       UNIT_IN, 0.0},
      {"time item", ITEM_TIME, 1, UNIT_LBS, UNIT_LBS, 1, 1, UNIT_LBS, 0.0},
      {"mV/V", ITEM_LOAD, UNIT_MVV, UNIT_LBS, UNIT_LBS, 1, 1, UNIT_LBS, 0.0},
      {"unit foreign to the item", ITEM_LOAD, UNIT_IN, UNIT_LBS, UNIT_LBS, 1, 1, UNIT_LBS, 0.0},
      {"per-cent base 0", ITEM_LOAD, UNIT_PERCENT, UNIT_LBS, UNIT_LBS, 0, 1, UNIT_LBS, 0.0},
      {"per-cent base not a number", ITEM_LOAD, UNIT_PERCENT, UNIT_LBS, UNIT_LBS, kNaN, 1, UNIT_LBS,
       0.0},
      {"per-cent base infinite", ITEM_PRESSURE, UNIT_PSI, UNIT_PERCENT, UNIT_LBS, INFINITY, 1,
       UNIT_LBS, 0.0},
      {"PSI* rule, sample area 0", ITEM_LOAD, UNIT_PSI_STAR, UNIT_LBS, UNIT_LBS, 1, 0, UNIT_LBS,
       0.0},
  };
  for (const Case& c : cases) {
    // The calibration unit, base, area and user base are written anew for each row, so that no row
    // inherits them from the one before.
    Active().Calibration.CalUnit = static_cast<unsigned char>(c.calUnit);
    Active().Setup.PerCentBase = c.base;
    ::Test.SampleInfo.SampleArea = c.area;
    UserPrefs.UserUnitsBase = static_cast<unsigned char>(c.userBase);
    const double f =
        SetLimitThresholdFactor(&Cell, &::Test, &UserPrefs, c.item, c.ruleUnit, c.testUnit);
    // The tolerance is relative for expected values above 1 and absolute below, which keeps it
    // from shrinking to nothing where 0.0 is expected.
    EXPECT_NEAR(f, c.expected, 1e-9 * std::max(1.0, c.expected)) << c.what;
  }
}

// Both slots hold a rule for relay 1, so factors taken from the wrong one would show: slot 0 would
// give a change factor of 1.0 instead of 0.45359237. Change and reset are scaled separately, here
// to Kg and Lbs from a test in Lbs. The parts of a time rule have factor 0, as they compare times
// and not readings.
TEST_F(LimitRulesTest, ScaleFactorsFollowTheActiveSensorsRules) {
  Cell.Setup.ActiveSensor = 1;
  Cell.Sensor[1].Limits[0] = LevelRule(1, 10, UNIT_KG, 0, 5, UNIT_LBS);
  Cell.Sensor[1].Limits[1] = TimeRule(10, ITEM_TIME, 5);
  Cell.Sensor[0].Limits[0] = LevelRule(1, 10, UNIT_LBS, 0, 5, UNIT_LBS);
  SetLimitScaleFactors(&Cell, &::Test, &UserPrefs);
  EXPECT_DOUBLE_EQ(::Test.RelayEvents[0].ChangeFactor, 0.45359237);
  EXPECT_DOUBLE_EQ(::Test.RelayEvents[0].ResetFactor, 1.0);
  EXPECT_EQ(::Test.RelayEvents[1].ChangeFactor, 0.0);
  EXPECT_EQ(::Test.RelayEvents[1].ResetFactor, 0.0);
}

// InitLimitsData has to work on the sensor it is handed and not on the active one, which is slot 0
// here.
TEST_F(LimitRulesTest, ResettingAnotherSlotLeavesTheActiveRulesAlone) {
  Cell.Sensor[0].Limits[0] = LevelRule(1, 10, UNIT_KG, 0, 5, UNIT_KG);
  Cell.Sensor[1].Limits[0] = LevelRule(1, 10, UNIT_KG, 0, 5, UNIT_KG);
  InitLimitsData(Cell.Sensor[1]);
  EXPECT_EQ(Cell.Sensor[1].Limits[0].RelayEnabled, 0);
  EXPECT_EQ(Cell.Sensor[0].Limits[0].RelayEnabled, 1);
  EXPECT_EQ(Cell.Sensor[0].Limits[0].ChangeUnit, UNIT_KG);
}

// The end of a test-unit change switches the rules off only when it crosses mV/V.
TEST_F(LimitRulesTest, TestUnitChangeAcrossMVVDisablesTheRules) {
  struct Case {
    const char* what;
    int basedOnMVV;
    int from, to;
    bool disabled;
  };
  // A user-defined unit counts as what it is based on. Going from mV/V to a user unit based on
  // mV/V crosses nothing, but going to that same unit from Lbs does.
  const Case cases[] = {
      {"Lbs to mV/V", 0, UNIT_LBS, UNIT_MVV, true},
      {"mV/V to Lbs", 0, UNIT_MVV, UNIT_LBS, true},
      {"Lbs to Kg", 0, UNIT_LBS, UNIT_KG, false},
      {"mV/V to user unit on mV/V", 1, UNIT_MVV, UNIT_USER, false},
      {"Lbs to user unit on mV/V", 1, UNIT_LBS, UNIT_USER, true},
      {"Lbs to user unit on Lbs", 0, UNIT_LBS, UNIT_USER, false},
  };
  for (const Case& c : cases) {
    hl::ClearPopupLog();
    UserDefinedUnitBasedOnMVV = c.basedOnMVV;
    UserPrefs.UserUnitsBase = c.basedOnMVV ? UNIT_MVV : UNIT_LBS;
    ::Test.Units = static_cast<unsigned char>(c.from);
    // Relay 1 is off and relay 2 is on. One enabled rule is enough for the popup, and the units of
    // the disabled rule have to follow the test unit as well.
    Rule(0) = LevelRule(1, 50, UNIT_LBS, 0, 30, UNIT_LBS, 0);
    Rule(0).RelayEnabled = 0;
    Rule(1) = LevelRule(1, 50, UNIT_LBS, 0, 30, UNIT_LBS);
    FinishUnitChange(c.to, MAINPANEL_LOADUNITS, &::Test, &Cell, &UserPrefs);
    EXPECT_EQ(::Test.Units, c.to) << c.what;
    EXPECT_EQ(Rule(1).RelayEnabled, c.disabled ? 0 : 1) << c.what;
    std::vector<std::string> popups;
    for (const auto& p : hl::PopupLog()) popups.push_back(p.title + ": " + p.text);
    if (c.disabled) {
      // This is an ASSERT because the next check reads popups[0], which does not exist in an empty
      // list.
      ASSERT_EQ(popups.size(), 1u) << c.what;
      EXPECT_EQ(popups[0],
                "Limits Disabled: Changing to or from mV/V units disables\nthe limits. Reset the "
                "limits if you desire to use them.");
      EXPECT_EQ(Rule(0).ChangeUnit, c.to);
      EXPECT_EQ(Rule(1).ResetUnit, c.to);
    } else {
      EXPECT_TRUE(popups.empty()) << c.what;
      // Without a crossing the rule keeps its own unit. A rule in Lbs goes on working in a Kg test
      // through its threshold factor.
      EXPECT_EQ(Rule(1).ChangeUnit, UNIT_LBS) << c.what;
    }
  }
  // No enabled rule: the units follow, but nothing is said.
  hl::ClearPopupLog();
  Rule(1).RelayEnabled = 0;
  MVVLimitUnitSwitchingFromTestUnitMenu(&Cell, UNIT_MVV);
  EXPECT_TRUE(hl::PopupLog().empty());
  EXPECT_EQ(Rule(0).ChangeUnit, UNIT_MVV);
}

// Rules fired by a sequence of readings: the number of requests each reading raised.
TEST_F(LimitRulesTest, LevelRulesOnReadings) {
  struct Case {
    const char* what;
    LimitRecord rule;
    int testUnit;
    std::vector<double> readings;
    std::vector<int> fired;
  };
  LimitRecord mvv = LevelRule(1, 0, UNIT_MVV, 0, 0, UNIT_MVV);
  mvv.ChangeValueMVV = 1.5;
  mvv.ResetValueMVV = 0.5;
  // Its reset, below 30, must stay silent on the reading 0 too, because a reset waits until the
  // change has fired.
  LimitRecord oddCondition = LevelRule(2, 50, UNIT_LBS, 0, 30, UNIT_LBS);
  // A set and a reset each count as one request. In the Kg row, 23 Lbs is 10.43 Kg and does
  // nothing, and 22 Lbs is 9.98 Kg and fires the change. Then 66.1 Lbs is 29.98 Kg and does
  // nothing, and 66.2 Lbs is 30.03 Kg and fires the reset. In the first row 70 does not fire again
  // after 10, since without auto reset the change acts once.
  const Case cases[] = {
      {"above 50 Lbs: not at 50, once from 50.001",
       LevelRule(1, 50, UNIT_LBS, 0, 30, UNIT_LBS, 0),
       UNIT_LBS,
       {50, 50.001, 60, 10, 70},
       {0, 1, 0, 0, 0}},
      {"level reset re-arms the change",
       LevelRule(1, 50, UNIT_LBS, 0, 30, UNIT_LBS),
       UNIT_LBS,
       {60, 40, 30, 29.9, 45, 51},
       {1, 0, 0, 1, 0, 1}},
      {"below 10 Kg from Lbs readings",
       LevelRule(0, 10, UNIT_KG, 1, 30, UNIT_KG),
       UNIT_LBS,
       {23, 22, 66.1, 66.2},
       {0, 1, 0, 1}},
      {"mV/V levels in a mV/V test", mvv, UNIT_MVV, {1.5, 1.6, 0.4}, {0, 1, 1}},
      {"a condition other than 0 and 1 never fires", oddCondition, UNIT_LBS, {0, 100}, {0, 0}},
      {"per cent of a base of 0 never fires",
       LevelRule(0, 10, UNIT_PERCENT, 1, 20, UNIT_PERCENT),
       UNIT_LBS,
       {5, 0, -5},
       {0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Forgets which parts fired in the case before. The unit and the factors are set afterwards,
    // as both are kept in the record that is reset here.
    InitTestData(::Test, 0, 0, 0, 0, 1);
    ::Test.Units = static_cast<unsigned char>(c.testUnit);
    Active().Setup.PerCentBase = 0.0;
    Rule(0) = c.rule;
    SetLimitScaleFactors(&Cell, &::Test, &UserPrefs);
    std::vector<int> fired;
    for (double v : c.readings) fired.push_back(Reading(v));
    EXPECT_EQ(fired, c.fired) << c.what;
    // No pool: the run could not be scheduled, so nothing is left pending or running.
    EXPECT_EQ(LimitMonitorStatus, 0) << c.what;
    // The OR is 0 only if neither a set nor a reset request is left.
    EXPECT_EQ(SwitchRelaySet[0] | SwitchRelayReset[0], 0) << c.what;
  }
}

// For a user-defined unit the polynomial is applied to the reading before the comparison. P(10) is
// exactly 21, which is not above the level of 21, while P(10.01) is 21.02 and fires.
TEST_F(LimitRulesTest, UserDefinedLevelsCompareThePolynomial) {
  UserPrefs.UserUnitsBase = UNIT_LBS;
  // UserCoeff[5] is the constant term and UserCoeff[4] the factor of x.
  UserPrefs.UserCoeff[3] = 0;
  UserPrefs.UserCoeff[4] = 2.0;  // P(x) = 2x + 1
  UserPrefs.UserCoeff[5] = 1.0;
  SetUserConversionFactors(1);
  Rule(0) = LevelRule(1, 21, UNIT_USER, 0, 0, UNIT_USER, 0);
  SetLimitScaleFactors(&Cell, &::Test, &UserPrefs);
  EXPECT_EQ(Reading(10), 0);  // P(10) = 21
  EXPECT_EQ(Reading(10.01), 1);
}

TEST_F(LimitRulesTest, TimeParts) {
  Cell.Status = STATUS_RUNNING;
  struct Step {
    double clock;  // latest recorded sample time
    // A reset delay counts from the value LastTime has when the change fires.
    double lastTime;
    int fired;
  };
  // Plays the steps of one rule on fresh test data, so nothing from the rule before counts as
  // fired. The reading is the same at each step, and only the clocks move.
  auto run = [&](const LimitRecord& rule, std::initializer_list<Step> steps, double reading,
                 const char* what) {
    InitTestData(::Test, 0, 0, 0, 0, 1);
    ::Test.Units = UNIT_LBS;
    Rule(0) = rule;
    SetLimitScaleFactors(&Cell, &::Test, &UserPrefs);
    int i = 0;
    for (const Step& s : steps) {
      ::Test.RelayEvents[0].ChangeClock = ::Test.RelayEvents[0].ResetClock = s.clock;
      LastTime = s.lastTime;
      EXPECT_EQ(Reading(reading), s.fired) << what << " step " << i++;
    }
  };
  // The change needs a clock above 10, so it fires at 10.25, when LastTime is 10.5. The reset
  // needs more than 5 s from there: 15.5 - 10.5 is exactly 5 and does nothing, and 15.75 fires. At
  // 40 nothing happens, because a time change acts once in a test.
  run(TimeRule(10, ITEM_TIME, 5),
      {{10, 10.25, 0}, {10.25, 10.5, 1}, {15.5, 15.75, 0}, {15.75, 16, 1}, {40, 40, 0}}, 0,
      "after 10 s, reset 5 s later, once");
  {
    // The reading stays at 60, above the level of 50, throughout. After the time reset at 6.6 the
    // change could fire again by its level, and the 0 at 20 s shows that it does not.
    LimitRecord rule = LevelRule(1, 50, UNIT_LBS, 0, 0, UNIT_LBS);
    rule.ResetItem = ITEM_TIME;
    rule.ResetTime = 5;
    run(rule, {{1, 1.5, 1}, {6.5, 6.6, 0}, {6.6, 6.7, 1}, {20, 20, 0}}, 60,
        "level change, time reset 5 s later, once a test");
  }
  {
    LimitRecord rule = TimeRule(10, ITEM_TIME, 5);
    rule.AutoReset = 0;
    run(rule, {{11, 11, 1}, {100, 100, 0}}, 0, "auto reset off");
  }
  // A level reset after a time change acts once, when the level is reached.
  run(TimeRule(2, ITEM_LOAD, 0, 30), {{3, 3, 1}, {4, 4, 0}}, 40, "time change, level reset (40)");
  // Goes on with the state the last run left: the change has fired and the reset still waits. 20
  // is below the level of 30, so the first evaluation resets, and a second one on the same reading
  // raises nothing.
  CurrentValue = 20;
  UpdateRelayInputs();
  EXPECT_EQ(EvaluateRelayRules(), 1);
  EXPECT_EQ(EvaluateRelayRules(), 0);
}

// The same reading of 60 fires at the end, so the zeros before it come from the idle status, the
// running monitor and the disabled rule. They also must not mark the change as done, or the last
// reading would give 0.
TEST_F(LimitRulesTest, NothingIsTestedOutsideStreamingOrWhileTheMonitorRuns) {
  Rule(0) = LevelRule(1, 50, UNIT_LBS, 0, 30, UNIT_LBS);
  SetLimitScaleFactors(&Cell, &::Test, &UserPrefs);
  Cell.Status = STATUS_IDLE;
  EXPECT_EQ(Reading(60), 0);
  Cell.Status = STATUS_READY;
  LimitMonitorStatus = 1;
  EXPECT_EQ(Reading(60), 0);
  LimitMonitorStatus = 0;
  Rule(0).RelayEnabled = 0;
  EXPECT_EQ(Reading(60), 0);
  Rule(0).RelayEnabled = 1;
  EXPECT_EQ(Reading(60), 1);
}

// With a level rule alone the events keep their marks and clocks. Once relay 2 has a time rule the
// events of both relays are cleared, including those of relay 1, which has only levels.
TEST_F(LimitRulesTest, ResetTimeBasedLimitsOnlyWithATimeRule) {
  auto dirty = [] {
    for (RelayEventRecord& e : ::Test.RelayEvents) {
      e.Changed = e.TimeChanged = e.TimeReset = 1;
      e.ChangeClock = e.ResetClock = 12.0;
    }
  };
  Rule(0) = LevelRule(1, 50, UNIT_LBS, 0, 30, UNIT_LBS);
  dirty();
  ResetTimeBasedLimits(&Cell, &::Test);
  EXPECT_EQ(::Test.RelayEvents[1].Changed, 1);
  EXPECT_EQ(::Test.RelayEvents[0].ChangeClock, 12.0);

  Rule(1) = TimeRule(10, ITEM_TIME, 5);
  ResetTimeBasedLimits(&Cell, &::Test);
  for (const RelayEventRecord& e : ::Test.RelayEvents) {
    EXPECT_EQ(e.Changed + e.TimeChanged + e.TimeReset, 0);
    EXPECT_EQ(e.ChangeClock + e.ResetClock, 0.0);
  }
}

}  // namespace
