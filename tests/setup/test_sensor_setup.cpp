// The sensor setup panel against the unit simulator: opening, the derived analog-output fields,
// Activate into Cell, the unit and the main panel, the refusals, and the firmware-dependent look.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "measure/MainPanelFunctions.h"
#include "setup/SensorSetupCallbacks.h"
#include "tests/setup/SetupFixture.h"

namespace hl = rudu::headless;
using rudu::test::CtrlAttr;
using rudu::test::CtrlDouble;
using rudu::test::CtrlInt;
using setup_test::SetupPanelTest;

namespace {

// Takes the sensor setup panel through opening, editing, Activate and refusal, and compares three
// places: the panel, Cell and the simulated unit. Type places values in the controls; Activate
// reads them together, checks them, updates Cell.Sensor[1] and sends the settings to the unit. The
// tests work on sensor index 1, which the panel shows as sensor 2. A parameterized fixture repeats
// the opening and Activate for three firmware versions, which decide the LCD label options and the
// kind of serial field.
const char kNotZero[] =
    "Set % Base: The base value from which to calculate per cent cannot be zero.\nPlease enter a "
    "valid base value.";
const char kNoLcd[] =
    "Sensor Setup: LCD Display options will be unavailable.  Morvane firmware version is not "
    "compatible with this feature.";

class SensorSetupTest : public SetupPanelTest {
 protected:
  void OpenPanel() { Open(MENUBAR_MORVANE_SENSORSETUP); }
  // Sets the control without committing it, so nothing reacts until Press or a later commit. The
  // default-label box needs CommitValue instead, because its callback enables or dims the label
  // field.
  void Type(int control, const rudu::ui::Value& value) {
    rudu::ui::SetValue(sensorsetup, control, value);
  }
  int Press(int control) { return hl::Commit(sensorsetup, control); }
  std::string PanelMessage() { return Text(sensorsetup, SENSORSETUPPANEL_MESSAGE); }
};

TEST_F(SensorSetupTest, OpensOnTheActiveSensorInSetupMode) {
  // Set by hand before opening, so the panel has a 1 to show and a reason to dim the label.
  Cell.Sensor[1].Setup.DefaultLabelFlag = 1;  // the unit does not report the flag
  OpenPanel();
  EXPECT_EQ(Cell.Status, STATUS_SETUP);
  EXPECT_EQ(QuorvelOpMode.load(), OPMODE_CONFIG);
  EXPECT_TRUE(PopupTexts().empty());
  EXPECT_EQ(CtrlInt(sensorsetup, SENSORSETUPPANEL_ADDRESS), 1);
  // The active sensor is shown counted from one, so index 1 appears as 2.
  EXPECT_EQ(CtrlInt(sensorsetup, SENSORSETUPPANEL_ACTIVESENSOR), 2);
  EXPECT_EQ(Text(sensorsetup, SENSORSETUPPANEL_SERIALTEXT), "EX000042");
  EXPECT_EQ(CtrlInt(sensorsetup, SENSORSETUPPANEL_DIGITS), 3);
  EXPECT_EQ(CtrlInt(sensorsetup, SENSORSETUPPANEL_BASEUNIT), UNIT_MM);
  EXPECT_DOUBLE_EQ(CtrlDouble(sensorsetup, SENSORSETUPPANEL_PERCENTBASE), 25.0);
  char label[64] = "";
  GetCtrlAttribute(sensorsetup, SENSORSETUPPANEL_PERCENTBASE, ATTR_LABEL_TEXT, label);
  // The caption of the base value follows the sensor: this one measures in mm, so its per cent is
  // taken of a length.
  EXPECT_STREQ(label, "Base Length");
  EXPECT_EQ(Text(sensorsetup, SENSORSETUPPANEL_LCDLABEL), "EXTN");
  EXPECT_EQ(CtrlInt(sensorsetup, SENSORSETUPPANEL_DEFAULTLABEL), 1);
  EXPECT_EQ(CtrlAttr(sensorsetup, SENSORSETUPPANEL_LCDLABEL, ATTR_DIMMED), 1);

  Press(SENSORSETUPPANEL_OK);
  // Starts at 1, so a query that failed to write would not look like a hidden panel.
  int visible = 1;
  GetPanelAttribute(sensorsetup, ATTR_VISIBLE, &visible);
  EXPECT_EQ(visible, 0);
  EXPECT_EQ(Cell.Status, STATUS_IDLE);
  EXPECT_EQ(QuorvelOpMode.load(), OPMODE_CONNECTED);
}

TEST_F(SensorSetupTest, ActivateSendsEachSettingAndUpdatesCellAndTheMainPanel) {
  OpenPanel();
  Type(SENSORSETUPPANEL_FILTER, 16);
  SetCtrlIndex(sensorsetup, SENSORSETUPPANEL_DIGITS, 1);
  Type(SENSORSETUPPANEL_ZEROVOLTS, 0.5);
  Type(SENSORSETUPPANEL_MAXVOLTS, 4.5);
  Type(SENSORSETUPPANEL_MINVOLTS, -3.5);
  Type(SENSORSETUPPANEL_PERCENTBASE, 250.0);
  hl::CommitValue(sensorsetup, SENSORSETUPPANEL_DEFAULTLABEL, 0);
  EXPECT_EQ(CtrlAttr(sensorsetup, SENSORSETUPPANEL_LCDLABEL, ATTR_DIMMED), 0);
  Type(SENSORSETUPPANEL_LCDLABEL, "AB");
  // Kept to show that Activate leaves the streaming unit as it was.
  const unsigned char unitsBefore = Cell.Sensor[1].Setup.Units;

  Press(SENSORSETUPPANEL_ACTIVATE);
  EXPECT_TRUE(PopupTexts().empty());
  EXPECT_EQ(PanelMessage(), "Sensor setup is active.");

  const SensorSetup& s = Cell.Sensor[1].Setup;
  EXPECT_EQ(s.Filter, 16);
  EXPECT_EQ(s.Digits, 1);
  // The offset is 0.5 V at 3276.8 counts per volt, 1638.4, cut to 1638.
  EXPECT_EQ(s.AOutOffset, 1638);
  // The gains are spans from the zero voltage over 10 V: (4.5 - 0.5) / 10 and (0.5 + 3.5) / 10,
  // both 0.4.
  EXPECT_FLOAT_EQ(s.AOutPosGain, 0.4f);
  EXPECT_FLOAT_EQ(s.AOutNegGain, 0.4f);
  EXPECT_DOUBLE_EQ(s.PerCentBase, 250.0);
  EXPECT_EQ(s.DefaultLabelFlag, 0);
  // The program pads the label with blanks to five characters, while the unit's copy below holds
  // four.
  EXPECT_EQ(std::string(s.DisplayLabel, 5), "AB   ");
  EXPECT_EQ(s.Units, unitsBefore) << "the streaming unit is not edited here";
  // A confirmed Activate leaves the level at 2; the test without confirmation shows that it
  // otherwise stays put.
  EXPECT_EQ(Cell.Sensor[1].SetupLevel, 2);

  // Read from the simulator, so these checks prove the settings arrived and were not merely copied
  // into Cell.
  const sim::SensorSetup unit = Unit().sensors[1].setup;
  EXPECT_EQ(unit.filter, 16);
  EXPECT_EQ(unit.digits, 1);
  EXPECT_EQ(unit.aoutOffset, 1638);
  EXPECT_FLOAT_EQ(unit.aoutPosGain, 0.4f);
  EXPECT_FLOAT_EQ(unit.aoutNegGain, 0.4f);
  EXPECT_FLOAT_EQ(unit.perCentBase, 250.0f);
  EXPECT_EQ(unit.defaultLabelFlag, 0);
  EXPECT_EQ(std::string(unit.displayLabel.data(), 4), "AB  ");

  // The main panel follows the new digits; the editing controls are usable again.
  EXPECT_EQ(CtrlAttr(mainpanel, MAINPANEL_TRACK, ATTR_PRECISION), 1);
  EXPECT_EQ(CtrlAttr(sensorsetup, SENSORSETUPPANEL_FILTER, ATTR_CTRL_MODE), VAL_NORMAL);
  EXPECT_EQ(CtrlAttr(sensorsetup, SENSORSETUPPANEL_ACTIVATE, ATTR_DIMMED), 0);
  EXPECT_EQ(Cell.Status, STATUS_SETUP);

  // The label as stored shows its four characters, blanks included.
  const SensorSetup stored = Cell.Sensor[1].Setup;
  LoadSensorSetupPanel(&stored, 1, 1);
  EXPECT_EQ(Text(sensorsetup, SENSORSETUPPANEL_LCDLABEL), "AB  ");
}

TEST_F(SensorSetupTest, ZeroPerCentBaseIsRefusedAndNothingIsSent) {
  OpenPanel();
  struct Case {
    double base;
    bool accepted;
  };
  // The limit applies to the magnitude: 1e-10 counts as zero with either sign, while 1e-9 is
  // accepted and stored.
  for (const Case c : {Case{0.0000000001, false}, Case{-0.0000000001, false}, Case{0.0, false},
                       Case{0.000000001, true}}) {
    SCOPED_TRACE(c.base);
    hl::ClearPopupLog();
    // Clears the traffic of opening and earlier cases, so the requests counted below belong to
    // this Activate.
    Sim().log().clear();
    const double before = Cell.Sensor[1].Setup.PerCentBase;
    // A valid filter accompanies each base. Its request, 0x97, shows whether the base was checked
    // before anything was sent.
    Type(SENSORSETUPPANEL_FILTER, 4);
    Type(SENSORSETUPPANEL_PERCENTBASE, c.base);
    Press(SENSORSETUPPANEL_ACTIVATE);
    if (c.accepted) {
      EXPECT_TRUE(PopupTexts().empty());
      EXPECT_DOUBLE_EQ(Cell.Sensor[1].Setup.PerCentBase, c.base);
      EXPECT_EQ(config_test::RequestsWithCode(Sim(), 1, 0x97).size(), 1u);
    } else {
      EXPECT_EQ(PopupTexts(), std::vector<std::string>{kNotZero});
      EXPECT_DOUBLE_EQ(Cell.Sensor[1].Setup.PerCentBase, before);
      EXPECT_TRUE(config_test::RequestsWithCode(Sim(), 1, 0x97).empty()) << "filter not sent";
    }
    // Refused or accepted, Activate must give the controls back, or the user could not correct the
    // value.
    EXPECT_EQ(CtrlAttr(sensorsetup, SENSORSETUPPANEL_PERCENTBASE, ATTR_CTRL_MODE), VAL_NORMAL);
    EXPECT_EQ(CtrlAttr(sensorsetup, SENSORSETUPPANEL_OK, ATTR_DIMMED), 0);
  }
}

TEST_F(SensorSetupTest, UnitThatDoesNotAnswerKeepsItsSetupAndTheLevelStays) {
  OpenPanel();
  // Set to 1 so that an unwanted rise to 2 would show.
  Cell.Sensor[1].SetupLevel = 1;
  // The unit answers, but nothing takes its confirmation into the program.
  Stack().setDataTimerEnabled(false);
  Type(SENSORSETUPPANEL_FILTER, 12);
  Press(SENSORSETUPPANEL_ACTIVATE);
  // Turned on again before the checks, so the rest of the test and its teardown run with normal
  // data handling.
  Stack().setDataTimerEnabled(true);
  EXPECT_EQ(PopupTexts(),
            std::vector<std::string>{"Communications: The unit did not respond.  Please check all "
                                     "connections and try again."});
  // Cell is updated without waiting for the confirmation, so after a timeout it can be ahead of
  // what was confirmed.
  EXPECT_EQ(Cell.Sensor[1].Setup.Filter, 12) << "Cell keeps the new value";
  EXPECT_EQ(Cell.Sensor[1].SetupLevel, 1);
  // The progress message stays, because the success text is written only when the settings are
  // confirmed.
  EXPECT_EQ(PanelMessage(), "Writing data to Morvane...");
  EXPECT_EQ(CtrlAttr(sensorsetup, SENSORSETUPPANEL_FILTER, ATTR_CTRL_MODE), VAL_NORMAL);
  EXPECT_EQ(CtrlAttr(sensorsetup, SENSORSETUPPANEL_ACTIVATE, ATTR_DIMMED), 0);
}

TEST_F(SensorSetupTest, DefaultLabelBoxWritesTheFlagAndDimsTheLabel) {
  OpenPanel();
  hl::CommitValue(sensorsetup, SENSORSETUPPANEL_DEFAULTLABEL, 0);
  // This box writes through to Cell at once, without Activate, unlike the fields set with Type.
  EXPECT_EQ(Cell.Sensor[1].Setup.DefaultLabelFlag, 0);
  EXPECT_EQ(CtrlAttr(sensorsetup, SENSORSETUPPANEL_LCDLABEL, ATTR_DIMMED), 0);
  hl::CommitValue(sensorsetup, SENSORSETUPPANEL_DEFAULTLABEL, 1);
  EXPECT_EQ(Cell.Sensor[1].Setup.DefaultLabelFlag, 1);
  EXPECT_EQ(CtrlAttr(sensorsetup, SENSORSETUPPANEL_LCDLABEL, ATTR_DIMMED), 1);
}

TEST_F(SensorSetupTest, LongLabelIsCutToFourCharactersAndTheOffsetStaysInRange) {
  OpenPanel();
  Type(SENSORSETUPPANEL_LCDLABEL, "ABCDEFGH");
  Type(SENSORSETUPPANEL_ZEROVOLTS, 10.0);
  SensorSetup setup;
  // Filling the record with 0x7F makes a field that GetSensorSetupPanel forgot to write stand out;
  // zeros could pass for real values.
  std::memset(&setup, 0x7F, sizeof setup);
  ASSERT_EQ(GetSensorSetupPanel(&setup), 0);
  // Four characters of the label are kept and the fifth place is a blank.
  EXPECT_EQ(std::string(setup.DisplayLabel, 5), "ABCD ");
  // 10 V would be 32768 counts, one more than a 16-bit signed value holds, so it is limited to
  // 32767. At -10 V the value -32768 just fits.
  EXPECT_EQ(setup.AOutOffset, 32767);
  Type(SENSORSETUPPANEL_ZEROVOLTS, -10.0);
  ASSERT_EQ(GetSensorSetupPanel(&setup), 0);
  EXPECT_EQ(setup.AOutOffset, -32768);
}

// ---- firmware ---------------------------------------------------------------------------------

struct FirmwareCase {
  double firmware;
  bool lcd;         // LCD label options offered
  bool serialText;  // the text serial field rather than the numeric one
};

class SensorSetupFirmware : public SensorSetupTest,
                            public ::testing::WithParamInterface<FirmwareCase> {
 protected:
  // Supplies the version of the current parameter through the base fixture's hook, so the panel
  // opens against that firmware.
  double Firmware() override { return GetParam().firmware; }
};

TEST_P(SensorSetupFirmware, LcdOptionsAndSerialFieldFollowTheFirmware) {
  const FirmwareCase c = GetParam();
  OpenPanel();
  // Old firmware is announced once, on opening; the other versions open without a popup.
  if (c.lcd)
    EXPECT_TRUE(PopupTexts().empty());
  else
    EXPECT_EQ(PopupTexts(), std::vector<std::string>{kNoLcd});
  for (int control : {SENSORSETUPPANEL_LCDLABEL, SENSORSETUPPANEL_DEFAULTLABEL}) {
    EXPECT_EQ(CtrlAttr(sensorsetup, control, ATTR_DIMMED), c.lcd ? 0 : 1);
    // Besides being dimmed, the controls become indicators, so they cannot be edited on old
    // firmware.
    EXPECT_EQ(CtrlAttr(sensorsetup, control, ATTR_CTRL_MODE), c.lcd ? VAL_NORMAL : VAL_INDICATOR);
  }
  EXPECT_EQ(CtrlAttr(sensorsetup, SENSORSETUPPANEL_SERIALTEXT, ATTR_VISIBLE), c.serialText ? 1 : 0);
  // Exactly one serial field is visible; the numeric one shows 42 where the text form reads
  // EX000042.
  EXPECT_EQ(CtrlAttr(sensorsetup, SENSORSETUPPANEL_SERIALNUMBER, ATTR_VISIBLE),
            c.serialText ? 0 : 1);
  if (!c.serialText) {
    EXPECT_EQ(CtrlInt(sensorsetup, SENSORSETUPPANEL_SERIALNUMBER), 42);
  }

  // A reset (every refresh of the main panel makes one) never opens the LCD options on old
  // firmware.
  SetMainPanelAndMenus(Cell.Status);
  EXPECT_EQ(CtrlAttr(sensorsetup, SENSORSETUPPANEL_LCDLABEL, ATTR_CTRL_MODE),
            c.lcd ? VAL_NORMAL : VAL_INDICATOR);

  Type(SENSORSETUPPANEL_FILTER, 5);
  Press(SENSORSETUPPANEL_ACTIVATE);
  EXPECT_EQ(PanelMessage(), "Sensor setup is active.");
  EXPECT_EQ(Unit().sensors[1].setup.filter, 5);
  // Request 0x9F carries the display label. Old firmware must not get it, yet Activate still
  // succeeds and the filter still arrives.
  EXPECT_EQ(config_test::RequestsWithCode(Sim(), 1, 0x9F).size(), c.lcd ? 1u : 0u)
      << "the display label is sent only to firmware that has it";
}

// The values sit around two separate limits: LCD options begin at 7.0, the text serial field only
// above it. At 7.0 the label is offered while the serial number is still numeric.
INSTANTIATE_TEST_SUITE_P(Firmware, SensorSetupFirmware,
                         ::testing::Values(FirmwareCase{6.99, false, false},
                                           FirmwareCase{7.0, true, false},
                                           FirmwareCase{7.01, true, true}),
                         [](const ::testing::TestParamInfo<FirmwareCase>& info) {
                           // Test names may hold no dot, so 6.99 becomes Firmware699. Adding 0.5
                           // before the cast rounds, since a product such as 6.99 * 100 can fall
                           // just below the whole number.
                           return "Firmware" +
                                  std::to_string(static_cast<int>(info.param.firmware * 100 + 0.5));
                         });

}  // namespace
