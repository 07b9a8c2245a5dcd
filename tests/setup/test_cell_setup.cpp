// The unit setup panel against the unit simulator: opening, Activate into Cell.Setup, the unit
// and the main panel's lamps, the switches' dimming and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/AuditTrail.h"
#include "measure/TestArchive.h"
#include "setup/CellSetupCallbacks.h"
#include "tests/setup/SetupFixture.h"

namespace hl = rudu::headless;
using rudu::test::CtrlAttr;
using rudu::test::CtrlInt;
using setup_test::SetupPanelTest;

namespace {

// Title and text joined by a colon, the form in which PopupTexts returns a message.
const char kNotAcknowledged[] =
    "Communications: The unit did not respond.  Please check all connections and try again.";

// Drives the panel as a user does. Type places a value in a control, Press commits a control, and
// hl::CommitValue does both; the tests use the last where a switch has to react, for example by
// dimming another control.
class CellSetupTest : public SetupPanelTest {
 protected:
  void OpenPanel() { Open(MENUBAR_MORVANE_UNITSETUP); }
  void Type(int control, const rudu::ui::Value& value) {
    rudu::ui::SetValue(cellsetup, control, value);
  }
  int Press(int control) { return hl::Commit(cellsetup, control); }
  std::string PanelMessage() { return Text(cellsetup, UNITSETUPPANEL_MESSAGE); }
};

// The expected values are those of the simulated unit, so they show that opening the panel fills
// it from the unit. Mode 1 and compensation 1 leave volts and period undimmed, which gives the
// switch checks a state to change from.
TEST_F(CellSetupTest, OpensOnTheUnitsSetupInSetupMode) {
  OpenPanel();
  EXPECT_EQ(Cell.Status, STATUS_SETUP);
  EXPECT_EQ(PanelMessage(), "To overwrite Morvane setup, change and select Activate.");
  EXPECT_EQ(CtrlInt(cellsetup, UNITSETUPPANEL_ADDRESS), 1);
  EXPECT_EQ(CtrlInt(cellsetup, UNITSETUPPANEL_SERIALNUMBER), 204801);
  EXPECT_EQ(Text(cellsetup, UNITSETUPPANEL_NAME), "BENC1");
  EXPECT_EQ(CtrlInt(cellsetup, UNITSETUPPANEL_AOUTMODE), 1);
  EXPECT_EQ(CtrlAttr(cellsetup, UNITSETUPPANEL_AOUTVOLTS, ATTR_DIMMED), 0);
  EXPECT_EQ(CtrlInt(cellsetup, UNITSETUPPANEL_TEMPCOMP), 1);
  EXPECT_EQ(CtrlInt(cellsetup, UNITSETUPPANEL_TEMPCOMPPERIOD), 1800);
  EXPECT_EQ(CtrlAttr(cellsetup, UNITSETUPPANEL_TEMPCOMPPERIOD, ATTR_DIMMED), 0);

  // The switches dim what they turn off.
  hl::CommitValue(cellsetup, UNITSETUPPANEL_AOUTMODE, 0);
  EXPECT_EQ(CtrlAttr(cellsetup, UNITSETUPPANEL_AOUTVOLTS, ATTR_DIMMED), 1);
  hl::CommitValue(cellsetup, UNITSETUPPANEL_TEMPCOMP, 0);
  EXPECT_EQ(CtrlAttr(cellsetup, UNITSETUPPANEL_TEMPCOMPPERIOD, ATTR_DIMMED), 1);

  // Leaving by OK must bring the status back to idle, while the program stays in connected mode.
  Press(UNITSETUPPANEL_OK);
  EXPECT_EQ(Cell.Status, STATUS_IDLE);
  EXPECT_EQ(QuorvelOpMode.load(), OPMODE_CONNECTED);
}

TEST_F(CellSetupTest, FactoryAddressUnitIsRefusedWithoutEnteringSetupMode) {
  // Set by hand, since the simulated unit sits at an ordinary address. The refusal has to come
  // before the status changes, so this value is expected to survive.
  Cell.Status = STATUS_FACTORY_ADDRESS;
  OpenPanel();
  EXPECT_EQ(PopupTexts(), std::vector<std::string>{
                              "Cell Setup: The Morvane has not been added.\nPlease add and board "
                              "calibrate the Morvane before setup."});
  EXPECT_EQ(Cell.Status, STATUS_FACTORY_ADDRESS);
  EXPECT_EQ(QuorvelOpMode.load(), OPMODE_CONNECTED);
  // Starts at 1 so that a query that wrote nothing would fail the check instead of passing as
  // hidden.
  int visible = 1;
  GetPanelAttribute(cellsetup, ATTR_VISIBLE, &visible);
  EXPECT_EQ(visible, 0);
}

TEST_F(CellSetupTest, ActivateSendsEachSettingAndShowsTheLamps) {
  // The sensor in slot 1 is plugged in: with Auto ID on, the unit recognises it by its tag.
  Sim().withUnit(1, [](sim::Unit& u) { u.state().attachedTag = u.state().sensors[0].tag; });
  OpenPanel();
  Type(UNITSETUPPANEL_NAME, "RIG7");
  // Committing mode 0 dims the volts control, yet the -1.25 typed next must still reach Cell and
  // the unit.
  hl::CommitValue(cellsetup, UNITSETUPPANEL_AOUTMODE, 0);
  Type(UNITSETUPPANEL_AOUTVOLTS, -1.25);
  hl::CommitValue(cellsetup, UNITSETUPPANEL_TEMPCOMP, 0);
  Type(UNITSETUPPANEL_TEMPCOMPPERIOD, 900);  // dimmed, still read and sent
  Type(UNITSETUPPANEL_AUTOID, 1);
  SetupCellStatus = 3;
  Press(UNITSETUPPANEL_ACTIVATE);
  EXPECT_TRUE(PopupTexts().empty());
  EXPECT_EQ(PanelMessage(), "Morvane setup is active.");

  EXPECT_STREQ(Cell.Setup.UnitName, "RIG7");
  EXPECT_EQ(Cell.Setup.AOutMode, 0);
  EXPECT_FLOAT_EQ(Cell.Setup.AOutVolts, -1.25f);
  EXPECT_EQ(Cell.Setup.TempCompMode, 0);
  EXPECT_EQ(Cell.Setup.TempCompPeriod, 900);
  EXPECT_EQ(Cell.Setup.AutoIDMode, 1);
  EXPECT_EQ(Cell.Setup.AutoIDState, 1);
  EXPECT_EQ(Cell.Setup.ActiveSensor, 0) << "the unit chose the recognised sensor";
  EXPECT_EQ(Cell.Setup.UnitSerialNumber, 204801u);

  // A copy of the unit's state taken after the write, so these checks cover what arrived and not
  // just what Cell holds.
  const sim::UnitSettings unit = Unit().settings;
  EXPECT_EQ(std::string(unit.name.data(), 4), "RIG7");
  EXPECT_EQ(unit.aoutMode, 0);
  EXPECT_FLOAT_EQ(unit.aoutVolts, -1.25f);
  EXPECT_EQ(unit.tempCompMode, 0);
  EXPECT_EQ(unit.tempCompPeriod, 900);
  EXPECT_EQ(unit.autoIdMode, 1);

  EXPECT_EQ(CtrlInt(mainpanel, MAINPANEL_TEMPCOMPLED), 0);
  EXPECT_EQ(CtrlInt(mainpanel, MAINPANEL_AUTOIDLED), 1);
  EXPECT_EQ(CtrlInt(mainpanel, MAINPANEL_SENSOR), 0);
  // With Auto ID on the unit picks the sensor by its tag, and loading a calibration by hand is not
  // offered.
  EXPECT_EQ(CtrlAttr(caloptions, CALOPTIONSPANEL_LOAD, ATTR_DIMMED), 1);
  EXPECT_EQ(CtrlInt(mainpanel, MAINPANEL_CONNECTEDSENSOR), 1);
  EXPECT_EQ(SetupCellStatus.load(), 3);
  // The panel has to be usable again once the write is over: fields editable and Activate
  // undimmed, as the second Activate below needs.
  EXPECT_EQ(CtrlAttr(cellsetup, UNITSETUPPANEL_NAME, ATTR_CTRL_MODE), VAL_NORMAL);
  EXPECT_EQ(CtrlAttr(cellsetup, UNITSETUPPANEL_ACTIVATE, ATTR_DIMMED), 0);

  // Auto ID off again: the lamp goes out and loading a calibration is offered again.
  Type(UNITSETUPPANEL_AUTOID, 0);
  Press(UNITSETUPPANEL_ACTIVATE);
  EXPECT_EQ(CtrlInt(mainpanel, MAINPANEL_AUTOIDLED), 0);
  EXPECT_EQ(CtrlAttr(caloptions, CALOPTIONSPANEL_LOAD, ATTR_DIMMED), 0);
}

// Activate writes one entry in the audit trail with the unit's setup before and after.
TEST_F(CellSetupTest, ActivateWritesOneAuditEntryWithTheSetupBeforeAndAfter) {
  std::string error;
  ASSERT_EQ(OpenTestArchive(&error), 0) << error;
  // Closes the archive on every way out, including an ASSERT that returns early. It is declared
  // after the open has succeeded, so a failed open is not followed by a close.
  struct Closer {
    ~Closer() { CloseTestArchive(); }
  } closer;
  OpenPanel();
  Type(UNITSETUPPANEL_NAME, "RIG7");
  SetupCellStatus = 3;
  Press(UNITSETUPPANEL_ACTIVATE);
  ASSERT_EQ(PanelMessage(), "Morvane setup is active.");
  std::vector<rudu::archive::AuditEntry> trail;
  ASSERT_TRUE(TestArchive()->auditTrail()->entries({}, trail));
  // One entry for the whole Activate, although the settings reach the unit as separate requests.
  ASSERT_EQ(trail.size(), 1u);
  EXPECT_EQ(trail[0].action, "unit setup activated");
  EXPECT_EQ(trail[0].object, "unit 204801");
  // Only the start is fixed, so the settings listed after the name can change without breaking
  // this. The entry itself is printed on failure.
  EXPECT_EQ(trail[0].newValue.rfind("name \"RIG7\", ", 0), 0u) << trail[0].newValue;
  // The old value has to be captured before the panel's values replace it; taken later it would
  // already contain RIG7.
  EXPECT_EQ(trail[0].oldValue.find("RIG7"), std::string::npos) << trail[0].oldValue;
}

TEST_F(CellSetupTest, PeriodBelowSixtyIsNotAcknowledgedAndStopsTheWrite) {
  OpenPanel();
  hl::CommitValue(cellsetup, UNITSETUPPANEL_TEMPCOMP, 1);
  Type(UNITSETUPPANEL_TEMPCOMPPERIOD, 59);
  // Drops the requests made while opening the panel, so the checks below see only what Activate
  // sent.
  Sim().log().clear();
  Press(UNITSETUPPANEL_ACTIVATE);
  // A period refused before sending gives the user the same message as a unit that does not
  // answer.
  EXPECT_EQ(PopupTexts(), std::vector<std::string>{kNotAcknowledged});
  EXPECT_EQ(Cell.Setup.TempCompPeriod, 59) << "Cell.Setup keeps what the panel held";
  EXPECT_EQ(Unit().settings.tempCompPeriod, 1800);
  EXPECT_TRUE(config_test::RequestsWithCode(Sim(), 1, 0x41).empty());
  EXPECT_TRUE(config_test::RequestsWithCode(Sim(), 1, 0x3F).empty()) << "nothing after the period";
  // The text shown during the write stays, because the line that reports success is not reached.
  EXPECT_EQ(PanelMessage(), "Writing data to Morvane...");
  // The failed write must still release the panel, so that the period can be corrected or the
  // panel closed.
  EXPECT_EQ(CtrlAttr(cellsetup, UNITSETUPPANEL_TEMPCOMPPERIOD, ATTR_CTRL_MODE), VAL_NORMAL);
  EXPECT_EQ(CtrlAttr(cellsetup, UNITSETUPPANEL_OK, ATTR_DIMMED), 0);
}

TEST_F(CellSetupTest, LongNameIsCutToFiveCharactersWithATerminator) {
  OpenPanel();
  Type(UNITSETUPPANEL_NAME, "ABCDEFGHIJ");
  CellSetup setup;
  // Filling with x makes the terminator count: a zero at index 5 can only have been written by
  // GetCellSetupPanel.
  std::memset(&setup, 'x', sizeof setup);
  GetCellSetupPanel(&setup);
  // Six characters are compared, five of the name and the terminator, so ABCDEFGHIJ must give
  // ABCDE and a zero.
  EXPECT_EQ(std::string(setup.UnitName, 6), std::string("ABCDE\0", 6));
}

}  // namespace
