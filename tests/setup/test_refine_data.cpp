// The Refine Data panel against the unit simulator: the user-defined unit's polynomial, base unit
// and label; only Save changes the preferences in force.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "measure/UnitFunctions.h"
#include "platform/CriticalSection.h"
#include "setup/RefineData.h"
#include "tests/setup/SetupFixture.h"

namespace hl = rudu::headless;
using rudu::test::CtrlAttr;
using rudu::test::CtrlInt;

namespace {

// Drives the Refine Data panel over a simulated unit and checks what reaches UserPrefs, the
// polynomial in force and the unit being streamed. Each test fills the coefficient, label and base
// controls and then commits Save or OK. Save carries the panel into UserPrefs, while OK leaves
// them untouched. Conditions such as Test.Units must be set before OpenPanel, because opening the
// panel chooses which base control is shown.
class RefineDataTest : public setup_test::SetupPanelTest {
 protected:
  rudu::test::SimStackOptions Options() override { return {}; }  // the default load cell in Lbs
  void SetUp() override {
    SetupPanelTest::SetUp();
    // A failed ASSERT in the base SetUp leaves only that function, so the failure has to be tested
    // for here.
    if (HasFatalFailure()) return;
    refinedata = LoadPanel(0, "Strandline.uir", REFINEDATAPANEL);
    ASSERT_GT(refinedata, 0);
  }
  void TearDown() override {
    SetupPanelTest::TearDown();
    // The handle is declared outside this class and outlives the fixture object, so it is cleared
    // for the next test.
    refinedata = 0;
  }
  void OpenPanel() { Open(MENUBAR_TEST_REFINEDATA); }
  // Commits the value as a user's entry would be, unlike Type, which only sets what the control
  // holds.
  void Enter(int control, const rudu::ui::Value& value) {
    hl::CommitValue(refinedata, control, value);
  }
  void Type(int control, const rudu::ui::Value& value) {
    rudu::ui::SetValue(refinedata, control, value);
  }
  void Save() { hl::Commit(refinedata, REFINEDATAPANEL_SAVE); }
  // e x + f with the unit enabled under a label.
  void EnterLine(double e, double f, const char* label) {
    // A to D are zeroed because the panel may already show other coefficients; what remains is the
    // line e x + f.
    Type(REFINEDATAPANEL_ENABLE, 1);
    for (int c : {REFINEDATAPANEL_A, REFINEDATAPANEL_B, REFINEDATAPANEL_C, REFINEDATAPANEL_D})
      Enter(c, 0.0);
    Enter(REFINEDATAPANEL_E, e);
    Enter(REFINEDATAPANEL_F, f);
    Type(REFINEDATAPANEL_LABEL, label);
  }
};

TEST_F(RefineDataTest, SavedPolynomialTurnsThreeLbsIntoSeven) {
  OpenPanel();
  EXPECT_EQ(Cell.Status, STATUS_SETUP);
  EXPECT_EQ(CtrlAttr(refinedata, REFINEDATAPANEL_BASELOAD, ATTR_VISIBLE), 1);
  EXPECT_EQ(CtrlAttr(refinedata, REFINEDATAPANEL_BASEMVV, ATTR_VISIBLE), 0);
  EnterLine(2.0, 1.0, "LbX2");
  Save();
  EXPECT_TRUE(PopupTexts().empty());
  EXPECT_EQ(UserPrefs.UserUnitsEnabled, 1);
  EXPECT_EQ(UserPrefs.UserUnitsBase, UNIT_LBS);
  EXPECT_STREQ(UserPrefs.UserUnitsName, "LbX2");
  EXPECT_STREQ(UnitLabel(UNIT_USER), "LbX2");
  EXPECT_EQ(UserDefinedUnitBasedOnMVV.load(), 0);
  // 2 * 3 + 1 = 7; the conversion below must agree, since the base unit is Lbs and the value needs
  // no other factor.
  EXPECT_DOUBLE_EQ(UserPolynomial(3.0), 7.0);
  EXPECT_DOUBLE_EQ(ConvertValue(ITEM_LOAD, UNIT_LBS, UNIT_USER, 3.0, &UserPrefs), 7.0);
  int index = -1;
  EXPECT_GE(GetIndexFromValue(mainpanel, MAINPANEL_LOADUNITS, &index, UNIT_USER), 0)
      << "the load ring offers the new unit";

  hl::Commit(refinedata, REFINEDATAPANEL_OK);
  EXPECT_EQ(Cell.Status, STATUS_IDLE);
}

TEST_F(RefineDataTest, OkWithoutSaveChangesNothing) {
  UserPrefs.UserUnitsEnabled = 1;
  // Elements 4 and 5 are the coefficients e and f, so the polynomial in force is 2x + 1.
  UserPrefs.UserCoeff[4] = 2.0;
  UserPrefs.UserCoeff[5] = 1.0;
  UserPrefs.UserUnitsBase = UNIT_KG;
  std::strcpy(UserPrefs.UserUnitsName, "KgX");
  // Puts the preferences written by hand into force, so the polynomial checked at the end has a
  // known starting state.
  SetUserConversionFactors(1);
  const UserPrefsRecord before = UserPrefs;

  OpenPanel();
  Enter(REFINEDATAPANEL_A, 5.0);
  Enter(REFINEDATAPANEL_E, 9.0);
  Type(REFINEDATAPANEL_LABEL, "NEW");
  hl::Commit(refinedata, REFINEDATAPANEL_OK);
  // The byte comparison covers the whole record, including fields this test does not name.
  EXPECT_EQ(std::memcmp(&UserPrefs, &before, sizeof before), 0)
      << "opening shows Lbs as the base, but only Save would store it";
  // Still 2 * 3 + 1; the 5 and 9 entered for A and E had no effect.
  EXPECT_DOUBLE_EQ(UserPolynomial(3.0), 7.0);
  EXPECT_EQ(Cell.Status, STATUS_IDLE);
}

TEST_F(RefineDataTest, LabelRules) {
  OpenPanel();
  // Taken after opening, so a difference can come only from the refused Save.
  const UserPrefsRecord before = UserPrefs;
  EnterLine(1.0, 0.0, "");
  Save();
  EXPECT_EQ(PopupTexts(),
            std::vector<std::string>{
                "Refine Data: If you enable the application of the equation to the "
                "data,\nyou must provide a label for the new unit you are creating."});
  EXPECT_EQ(std::memcmp(&UserPrefs, &before, sizeof before), 0);

  hl::ClearPopupLog();
  // The label is still empty here; switching the unit off is what lets this Save through.
  Type(REFINEDATAPANEL_ENABLE, 0);
  Save();
  EXPECT_TRUE(PopupTexts().empty()) << "no label is needed while the unit is off";
  EXPECT_EQ(UserPrefs.UserUnitsEnabled, 0);

  // Seven characters are accepted without refusal but stored cut to the first four.
  EnterLine(1.0, 0.0, "TOOLONG");
  Save();
  EXPECT_EQ(std::string(UserPrefs.UserUnitsName), "TOOL");
  EXPECT_STREQ(UnitLabel(UNIT_USER), "TOOL");
}

TEST_F(RefineDataTest, MvvTestUnitMakesAnMvvBasedUnit) {
  // Test is shared with the running stack, so it is changed under the data lock.
  rudu::test::UnderDataLock([] { ::Test.Units = UNIT_MVV; });
  // Starts the flag at 0, so the 1 expected at the end must come from this test.
  UserDefinedUnitBasedOnMVV = 0;
  OpenPanel();
  EXPECT_EQ(CtrlAttr(refinedata, REFINEDATAPANEL_BASEMVV, ATTR_VISIBLE), 1);
  EXPECT_EQ(CtrlAttr(refinedata, REFINEDATAPANEL_BASELOAD, ATTR_VISIBLE), 0);
  // The working copy takes the mV/V base on opening; UserPrefs takes it on Save.
  EXPECT_EQ(TempPrefs.UserUnitsBase, UNIT_MVV);
  EnterLine(1000.0, 0.0, "uV");
  Save();
  EXPECT_EQ(UserPrefs.UserUnitsBase, UNIT_MVV);
  EXPECT_EQ(UserDefinedUnitBasedOnMVV.load(), 1);
}

TEST_F(RefineDataTest, UserUnitInForceMovesTheStreamUnitOrKeepsThePreferences) {
  // The test is shown in the user-defined unit, based on Lbs.
  UserPrefs.UserUnitsEnabled = 1;
  UserPrefs.UserUnitsBase = UNIT_LBS;
  std::strcpy(UserPrefs.UserUnitsName, "U");
  rudu::test::UnderDataLock([] { ::Test.Units = UNIT_USER; });

  OpenPanel();
  EnterLine(2.0, 0.0, "KgU");
  SetCtrlIndex(refinedata, REFINEDATAPANEL_BASELOAD, 1);  // Kg
  Save();
  EXPECT_TRUE(PopupTexts().empty());
  EXPECT_EQ(UserPrefs.UserUnitsBase, UNIT_KG);
  // Saving a Kg base while the user unit is displayed must also switch the stream: the program's
  // copy and the simulated unit are both checked.
  EXPECT_EQ(Cell.Sensor[0].Setup.Units, UNIT_KG);
  EXPECT_EQ(Unit().sensors[0].setup.units, UNIT_KG);

  // A unit that does not confirm: the preferences stay with what it streams.
  const UserPrefsRecord before = UserPrefs;
  EnterLine(3.0, 0.0, "PsiU");
  SetCtrlIndex(refinedata, REFINEDATAPANEL_BASELOAD, 2);  // PSI*
  // With the data timer off the confirmation is not taken in, so Save ends in the timeout popup.
  // The timer goes back on straight afterwards.
  Stack().setDataTimerEnabled(false);
  Save();
  Stack().setDataTimerEnabled(true);
  EXPECT_EQ(PopupTexts(),
            std::vector<std::string>{"Communications: The unit did not respond.  Please check all "
                                     "connections and try again."});
  // The PSI* base and the PsiU label must both be dropped, or the polynomial would be applied to
  // readings still streamed in Kg.
  EXPECT_EQ(std::memcmp(&UserPrefs, &before, sizeof before), 0);
  EXPECT_STREQ(UnitLabel(UNIT_USER), "KgU");
  EXPECT_EQ(Cell.Sensor[0].Setup.Units, UNIT_KG);
  // The failed change must also clear its in-progress flag and leave the mode switch usable.
  EXPECT_EQ(SettingUnits.load(), 0);
  EXPECT_EQ(CtrlAttr(mainpanel, MAINPANEL_MODESWITCH, ATTR_CTRL_MODE), VAL_NORMAL);
}

}  // namespace
