// The Sample Area panel: the conversion tables, the shapes, unit changes, a typed area, the
// checks before Save, and (against the unit simulator) a saved area dividing live readings.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "measure/MainPanelFunctions.h"
#include "platform/CriticalSection.h"
#include "records/Init.h"
#include "setup/SampleAreaCallbacks.h"
#include "tests/setup/SetupFixture.h"

namespace hl = rudu::headless;
using rudu::test::CtrlAttr;
using rudu::test::CtrlDouble;
using rudu::test::CtrlInt;

namespace {

// Checks the sample area from the conversion factors up to live readings. The panel tests use the
// headless front end without a unit: edits go into TempSampleInfo, and Test.SampleInfo changes
// only through Save. The last fixture adds the simulator and shows that a saved area sets
// PSIFactor, which scales the readings that follow. Opening the panel reloads the working copy
// from Test, so the test data must be set up first.
TEST(SampleAreaFactors, ConvertBetweenInchesCentimetresAndMillimetres) {
  struct Case {
    int from, to;
    double length, area;
  };
  // Units are 0 for inches, 1 for centimetres and 2 for millimetres. An unknown source gives a
  // factor of 1, an unknown target 0. Area factors follow the square of the length factors, as
  // 2.54 * 2.54 = 6.4516, but the inverse ones are rounded constants: 0.0015500031 is not close
  // enough to 0.03937007874015748 squared for EXPECT_DOUBLE_EQ, so computing them would fail here.
  const Case cases[] = {
      {0, 0, 1.0, 1.0},     {0, 1, 2.54, 6.4516},
      {0, 2, 25.4, 645.16}, {1, 0, 0.3937007874015748, 0.1550003100006},
      {1, 2, 10.0, 100.0},  {2, 0, 0.03937007874015748, 0.0015500031},
      {2, 1, 0.1, 0.01},    {3, 1, 1.0, 1.0},  // an unknown `from`
      {-1, 0, 1.0, 1.0},    {0, 3, 0.0, 0.0},  // an unknown `to`
      {2, -1, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    EXPECT_DOUBLE_EQ(GetLengthConvertFactor(c.from, c.to), c.length);
    EXPECT_DOUBLE_EQ(GetAreaConvertFactor(c.from, c.to), c.area);
  }
}

// The panel on the headless front end, opened on the test's default sample (1 square inch).
class SampleAreaPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(rudu::test::LoadProgramPanels(&error)) << error;
    samplearea = LoadPanel(0, "Strandline.uir", SAMPLEAREAPANEL);
    ASSERT_GT(samplearea, 0);
    // Must come before the menu callback, which fills the panel from Test.
    InitTestData(::Test, 1, 1, 1, 1, 1);
    MenuEditSampleAreaCallback(menubar, MENUBAR_TEST_SAMPLEAREA, nullptr, mainpanel);
    // Drops popups logged while loading and opening, so each test sees its own.
    hl::ClearPopupLog();
  }
  void TearDown() override {
    rudu::test::DiscardProgramPanels();
    samplearea = 0;
  }
  void Enter(int control, const rudu::ui::Value& value) {
    hl::CommitValue(samplearea, control, value);
  }
  double Shown(int control) { return CtrlDouble(samplearea, control); }
  std::string Label(int control) {
    char text[64] = "";
    GetCtrlAttribute(samplearea, control, ATTR_LABEL_TEXT, text);
    return text;
  }
  // Joins title and text into one string, so a test can compare the whole list of popups at once.
  std::vector<std::string> Popups() {
    std::vector<std::string> out;
    for (const auto& p : rudu::test::Popups()) out.push_back(p.title + ": " + p.text);
    return out;
  }
};

TEST_F(SampleAreaPanelTest, RectangleAndTubeAreasInTheUnitShown) {
  Enter(SAMPLEAREAPANEL_WIDTH, 2.0);
  Enter(SAMPLEAREAPANEL_THICKNESS, 0.5);
  // 2.0 * 0.5 = 1.0 square inch, in the working copy.
  EXPECT_DOUBLE_EQ(TempSampleInfo.SampleArea, 1.0);
  EXPECT_DOUBLE_EQ(Shown(SAMPLEAREAPANEL_AREA), 1.0);
  EXPECT_EQ(Label(SAMPLEAREAPANEL_WIDTH), "Width:    ");
  Enter(SAMPLEAREAPANEL_AREAUNIT, 1);
  // The unit changes the figure shown: 1 square inch * 6.4516 is the same area in square
  // centimetres.
  EXPECT_DOUBLE_EQ(Shown(SAMPLEAREAPANEL_AREA), 6.4516);
  Enter(SAMPLEAREAPANEL_AREAUNIT, 0);

  Enter(SAMPLEAREAPANEL_WIDTH, 2.0);
  Enter(SAMPLEAREAPANEL_THICKNESS, 1.0);
  // Shape 1 is the tube: the two side fields are reused as its diameters and relabelled.
  Enter(SAMPLEAREAPANEL_SHAPE, 1);
  EXPECT_EQ(Label(SAMPLEAREAPANEL_WIDTH), "Outer Diameter:");
  EXPECT_EQ(Label(SAMPLEAREAPANEL_THICKNESS), "Inner Diameter:");
  // pi * (2 * 2 - 1 * 1) / 4, with pi taken as 3.14159265. A more exact pi would differ by about
  // 3e-9 and miss the 1e-12 tolerance.
  EXPECT_NEAR(TempSampleInfo.SampleArea, 3.14159265 - 0.7853981625, 1e-12);

  // An inner diameter as large as the outer one: the area stays as it was.
  const double area = TempSampleInfo.SampleArea;
  Enter(SAMPLEAREAPANEL_THICKNESS, 2.0);
  EXPECT_EQ(Popups(), std::vector<std::string>{"Dimension Error: Inner Diameter cannot be greater "
                                               "than or equal to Outer Diameter."});
  EXPECT_DOUBLE_EQ(TempSampleInfo.SampleArea, area);
  EXPECT_DOUBLE_EQ(::Test.SampleInfo.SampleArea, 1.0) << "nothing reaches the test before Save";
}

TEST_F(SampleAreaPanelTest, UnitChangeReexpressesTheSameWidth) {
  Enter(SAMPLEAREAPANEL_WIDTHUNIT, 2);
  Enter(SAMPLEAREAPANEL_WIDTH, 25.4);
  // WidthBase holds inches whatever unit is shown, so 25.4 mm is stored as 1.
  EXPECT_DOUBLE_EQ(TempSampleInfo.WidthBase, 25.4 * 0.03937007874015748);
  Enter(SAMPLEAREAPANEL_WIDTHUNIT, 0);
  EXPECT_NEAR(Shown(SAMPLEAREAPANEL_WIDTH), 1.0, 1e-12);
  Enter(SAMPLEAREAPANEL_THICKNESSUNIT, 1);
  // The default thickness of 1 inch shows as 2.54 cm; only its expression changes.
  EXPECT_NEAR(Shown(SAMPLEAREAPANEL_THICKNESS), 2.54, 1e-12);
}

TEST_F(SampleAreaPanelTest, TypedAreaAsksBeforeReplacingTheCalculatedOne) {
  Enter(SAMPLEAREAPANEL_WIDTH, 3.0);
  Enter(SAMPLEAREAPANEL_THICKNESS, 2.0);
  ASSERT_DOUBLE_EQ(TempSampleInfo.SampleArea, 6.0);

  // The answer is queued first because the question is asked while the commit runs. Answer 0
  // declines: the calculated 6.0 returns to the field and the rectangle stays.
  hl::QueueAnswer(0);
  Enter(SAMPLEAREAPANEL_AREA, 10.0);
  ASSERT_EQ(rudu::test::Popups().size(), 1u);
  EXPECT_EQ(rudu::test::Popups()[0].title, "Sample Area");
  EXPECT_DOUBLE_EQ(Shown(SAMPLEAREAPANEL_AREA), 6.0);
  EXPECT_DOUBLE_EQ(TempSampleInfo.SampleArea, 6.0);
  EXPECT_EQ(CtrlInt(samplearea, SAMPLEAREAPANEL_SHAPE), 0);
  EXPECT_EQ(CtrlAttr(samplearea, SAMPLEAREAPANEL_WIDTH, ATTR_DIMMED), 0);

  hl::QueueAnswer(1);
  Enter(SAMPLEAREAPANEL_AREA, 10.0);
  EXPECT_DOUBLE_EQ(TempSampleInfo.SampleArea, 10.0);
  // Accepting turns the sample into shape 2, direct entry. The sides no longer determine the area,
  // so their four controls are dimmed.
  EXPECT_EQ(TempSampleInfo.SampleShape, 2);
  EXPECT_EQ(CtrlInt(samplearea, SAMPLEAREAPANEL_SHAPE), 2);
  for (int control : {SAMPLEAREAPANEL_WIDTH, SAMPLEAREAPANEL_WIDTHUNIT, SAMPLEAREAPANEL_THICKNESS,
                      SAMPLEAREAPANEL_THICKNESSUNIT})
    EXPECT_EQ(CtrlAttr(samplearea, control, ATTR_DIMMED), 1);

  // Direct entry takes a typed area without a question, in the unit shown.
  hl::ClearPopupLog();
  Enter(SAMPLEAREAPANEL_AREAUNIT, 1);
  Enter(SAMPLEAREAPANEL_AREA, 6.4516);
  EXPECT_TRUE(Popups().empty());
  // 6.4516 square centimetres is stored as 1 square inch, since the working copy stays in square
  // inches.
  EXPECT_NEAR(TempSampleInfo.SampleArea, 1.0, 1e-9);
}

TEST_F(SampleAreaPanelTest, SaveRefusesWhatCannotBeAnArea) {
  struct Case {
    const char* name;
    int shape;
    double width, thickness;
    const char* popup;
  };
  const char zeroSide[] =
      "Sample Area Error: Sample Width and/or Thick cannot be zero.  Please enter valid data.";
  const Case cases[] = {
      {"ZeroWidth", 0, 0.0, 2.0, zeroSide},
      {"ZeroThickness", 0, 2.0, 0.0, zeroSide},
      {"NegativeWidth", 0, -2.0, 2.0, zeroSide},
      {"InnerAsLargeAsOuter", 1, 1.0, 1.0,
       "Sample Area Error: A circular sample cannot have its inner diameter greater than or equal "
       "to its outer diameter.  Please enter valid numbers for these parameters."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hl::ClearPopupLog();
    // The working copy is written directly, because entering equal diameters on the panel would
    // already raise the Dimension Error popup. Plain and base values are the same, as the panel is
    // in inches.
    TempSampleInfo.SampleShape = c.shape;
    TempSampleInfo.Width = c.width;
    TempSampleInfo.Thickness = c.thickness;
    TempSampleInfo.WidthBase = c.width;
    TempSampleInfo.ThicknessBase = c.thickness;
    hl::Commit(samplearea, SAMPLEAREAPANEL_SAVE);
    EXPECT_EQ(Popups(), std::vector<std::string>{c.popup});
    // The factor of the default 1 square inch is still in place, so the refused sample did not
    // reach the test.
    EXPECT_DOUBLE_EQ(::Test.SampleInfo.PSIFactor, 1.0);
  }

  hl::ClearPopupLog();
  // Shape 2 is checked by its area alone: the equal diameters left by the last case no longer
  // matter, but a zero area does.
  TempSampleInfo.SampleShape = 2;
  TempSampleInfo.SampleArea = 0.0;
  hl::Commit(samplearea, SAMPLEAREAPANEL_SAVE);
  EXPECT_EQ(Popups(),
            std::vector<std::string>{
                "Sample Area Error: Sample Area cannot be zero.  Please enter valid data."});
  EXPECT_DOUBLE_EQ(::Test.SampleInfo.SampleArea, 1.0);
}

TEST_F(SampleAreaPanelTest, OkKeepsUnsavedEditsOnlyUntilTheNextOpening) {
  Enter(SAMPLEAREAPANEL_WIDTH, 4.0);
  // OK closes the panel without storing, and the next opening copies the width of 1.0 from Test
  // over the 4.0 typed here.
  hl::Commit(samplearea, SAMPLEAREAPANEL_OK);
  EXPECT_DOUBLE_EQ(::Test.SampleInfo.SampleArea, 1.0);
  MenuEditSampleAreaCallback(menubar, MENUBAR_TEST_SAMPLEAREA, nullptr, mainpanel);
  EXPECT_DOUBLE_EQ(Shown(SAMPLEAREAPANEL_WIDTH), 1.0);
  EXPECT_DOUBLE_EQ(TempSampleInfo.SampleArea, 1.0);
}

// ---- against the unit simulator
// ------------------------------------------------------------------

class SampleAreaStreamingTest : public setup_test::SetupPanelTest {
 protected:
  rudu::test::SimStackOptions Options() override { return {}; }  // the default load cell
  void SetUp() override {
    SetupPanelTest::SetUp();
    if (HasFatalFailure()) return;
    samplearea = LoadPanel(0, "Strandline.uir", SAMPLEAREAPANEL);
    ASSERT_GT(samplearea, 0);
  }
  void TearDown() override {
    SetupPanelTest::TearDown();
    samplearea = 0;
  }
};

TEST_F(SampleAreaStreamingTest, SavedAreaDividesTheNextReadings) {
  Sim().setLoad(1, 100.0);
  // PSI* divides the load by the sample area. With the default area of 1 the reading equals the
  // 100 Lbs load, which gives the test its starting value.
  ASSERT_GE(hl::CommitValue(mainpanel, MAINPANEL_LOADUNITS, UNIT_PSI_STAR), 0);
  ASSERT_GE(hl::CommitValue(mainpanel, MAINPANEL_MODESWITCH, MODESWITCH_TEST), 0);
  ASSERT_EQ(QuorvelOpMode.load(), OPMODE_STREAMING);
  // CurrentValue changes while the unit streams, so it is copied out under the data lock.
  auto current = [] {
    double value = 0;
    rudu::test::UnderDataLock([&] { value = CurrentValue; });
    return value;
  };
  // Readings arrive on their own schedule, so the test polls for the value with a time limit.
  ASSERT_TRUE(rudu::test::WaitFor([&] { return std::abs(current() - 100.0) < 0.5; },
                                  std::chrono::seconds(5)))
      << current();

  // Starts at 1 so that a query which wrote nothing would fail the assertion below.
  int dimmed = 1;
  GetMenuBarAttribute(menubar, MENUBAR_TEST_SAMPLEAREA, ATTR_DIMMED, &dimmed);
  ASSERT_EQ(dimmed, 0);
  hl::ChooseMenuItem(menubar, MENUBAR_TEST_SAMPLEAREA);
  // Direct entry is chosen first, so the typed area raises no question that would need a queued
  // answer.
  hl::CommitValue(samplearea, SAMPLEAREAPANEL_SHAPE, 2);
  hl::CommitValue(samplearea, SAMPLEAREAPANEL_AREA, 4.0);
  hl::Commit(samplearea, SAMPLEAREAPANEL_SAVE);
  // The factor is 1 / 4.0, so the same 100 Lbs must settle at 25.
  EXPECT_DOUBLE_EQ(::Test.SampleInfo.PSIFactor, 0.25);
  EXPECT_TRUE(rudu::test::WaitFor([&] { return std::abs(current() - 25.0) < 0.2; },
                                  std::chrono::seconds(2)))
      << current();
  EXPECT_EQ(QuorvelOpMode.load(), OPMODE_STREAMING) << "the panel leaves streaming alone";
}

}  // namespace
