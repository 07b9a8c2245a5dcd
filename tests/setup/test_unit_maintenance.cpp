// Adding and removing a unit, and backing up and restoring its settings behind the backup
// password, through the panels on the headless front end against the unit simulator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "measure/MainPanelFunctions.h"
#include "platform/PasswordCtrl.h"
#include "platform/Settings.h"
#include "records/Init.h"
#include "services/ServiceFrame.h"
#include "setup/AddCellCallbacks.h"
#include "setup/RemoveCellCallbacks.h"
#include "sim/Faults.h"
#include "sim/Scenario.h"
#include "tests/mainpanel/MainPanelFixture.h"
#include "tests/support/ServiceWaits.h"
#include "tests/support/SimFixture.h"

namespace hl = rudu::headless;
using namespace rudu::test;

namespace {

// The buffer starts as an empty string, so a call that writes nothing into it gives "" instead of
// stray memory.
std::string Text(int panel, int control) {
  char text[512] = "";
  GetCtrlVal(panel, control, text);
  return text;
}

bool Visible(int panel) {
  int visible = 0;
  GetPanelAttribute(panel, ATTR_VISIBLE, &visible);
  return visible != 0;
}

// The lookup runs inside the simulator's `withBus` callback and is reduced to a bool there, so no
// pointer to a unit leaves the callback.
bool UnitAt(sim::Simulator& simulator, int address) {
  return simulator.withBus(
      [address](sim::Bus& bus) { return bus.find(static_cast<std::uint8_t>(address)) != nullptr; });
}

// The program connected to the first unit of the scenario, idle, its panels loaded.
class MaintenanceTest : public SimFixture {
 protected:
  // A failed ASSERT here ends SetUp at once and GoogleTest skips the test body, but TearDown still
  // runs. The panels are loaded first because the later steps set them up.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(LoadProgramPanels(&error)) << error;
    backuppassword = LoadPanel(0, "Strandline.uir", BACKUPPWDPANEL);
    ASSERT_GT(backuppassword, 0) << GetUILoadError();
    // The plain text control becomes a password control here. The tests type into it through the
    // returned `pwdID2`, not through the panel constant.
    pwdID2 = PasswordCtrl_ConvertFromString(backuppassword, BACKUPPWDPANEL_PASSWORD);
    PasswordCtrl_SetAttribute(backuppassword, pwdID2, ATTR_PASSWORD_MAX_LENGTH, 20);
    SimFixture::SetUp();
    InitTestData(::Test, 1, 1, 1, 1, 1);
    // The connected state is set by hand, with no connect sequence. The status follows from the
    // address: 0 gives STATUS_FACTORY_ADDRESS, any other address gives STATUS_IDLE. The menus are
    // set from that status, so it has to be assigned first. The popup log is cleared last, which
    // lets each test count popups from zero.
    QuorvelOpMode = OPMODE_CONNECTED;
    Cell.Status = Cell.Address == 0 ? STATUS_FACTORY_ADDRESS : STATUS_IDLE;
    SetMainPanelAndMenus(Cell.Status);
    hl::ClearPopupLog();
  }
  void TearDown() override {
    SimFixture::TearDown();
    DiscardProgramPanels();
    // Zeroing the global handle keeps a later test from using the number of a panel that belonged
    // to this one.
    backuppassword = 0;
  }

  int Menu(int item) { return hl::ChooseMenuItem(menubar, item); }
};

// ---- adding and removing ---------------------------------------------------------------------

class AddRemoveTest : public MaintenanceTest {
 protected:
  // Replaces the scenario's units with a single one at address 0, so SetUp takes the factory
  // address branch.
  SimStackOptions Options() override {
    SimStackOptions o;
    o.scenario.units.clear();
    o.scenario.units.push_back(sim::defaultUnit(0));  // a new unit at the factory address
    return o;
  }
};

// One continuous run: every step starts from the state the one before left, so the steps cannot be
// reordered. The address goes from 0 to 5 and back to 0, and the simulator's view and the
// program's `Cell` are checked after each move.
TEST_F(AddRemoveTest, AddAtFiveThenRemove) {
  ASSERT_EQ(Cell.Address, 0);
  Menu(MENUBAR_MORVANE_ADDUNIT);
  ASSERT_TRUE(Visible(addcell));
  EXPECT_EQ(Cell.Status, STATUS_SETUP);
  EXPECT_EQ(Text(addcell, ADDUNITPANEL_MESSAGE), "To begin, attach new Morvane and enter address.");

  // Address 0 is refused and Add stays dimmed.
  hl::CommitValue(addcell, ADDUNITPANEL_ADDRESS, 0);
  // ASSERT rather than EXPECT, because the next lines index the first popup and must not run on an
  // empty log.
  ASSERT_EQ(Popups().size(), 1u);
  EXPECT_EQ(Popups()[0].title, "Add Morvane");
  EXPECT_EQ(Popups()[0].text,
            "Cannot add a Morvane with a 0 address.  This is the default factory address of a "
            "Morvane.\nYou must use a number between 1 and 16 for the Morvane address.");
  EXPECT_EQ(CtrlAttr(addcell, ADDUNITPANEL_ADD, ATTR_DIMMED), 1);
  // The field holds 0..16 only.
  EXPECT_EQ(CtrlDouble(addcell, ADDUNITPANEL_ADDRESS), 0.0);
  double max = 0;
  GetCtrlAttribute(addcell, ADDUNITPANEL_ADDRESS, ATTR_MAX_VALUE, &max);
  EXPECT_EQ(max, 16.0);

  // Emptied so that the check after the Add click sees only popups raised from here on.
  hl::ClearPopupLog();
  hl::CommitValue(addcell, ADDUNITPANEL_ADDRESS, 5);
  EXPECT_EQ(CtrlAttr(addcell, ADDUNITPANEL_ADD, ATTR_DIMMED), 0);
  EXPECT_EQ(Text(addcell, ADDUNITPANEL_MESSAGE), "Click Add Morvane to System button");

  hl::Commit(addcell, ADDUNITPANEL_ADD);
  EXPECT_TRUE(Popups().empty());
  // Both addresses are checked, which shows that the unit moved and did not end up at 5 while
  // still answering at 0.
  EXPECT_TRUE(UnitAt(Sim(), 5));
  EXPECT_FALSE(UnitAt(Sim(), 0));
  EXPECT_EQ(Cell.Address, 5);
  EXPECT_EQ(CtrlInt(addcell, ADDUNITPANEL_ADDRESS), 5);
  EXPECT_EQ(Text(addcell, ADDUNITPANEL_MESSAGE), "Morvane was successfully added.");
  EXPECT_EQ(MainMessage(), "Morvane was successfully added.");
  // The unit was read at its new address.
  EXPECT_STREQ(Cell.Setup.UnitName, "RUDU1");
  EXPECT_EQ(Cell.Sensor[0].Calibration.CalType, CAL_TWO_POINT);
  // Guards the loop below, which would pass without checking anything if no packets had been
  // received.
  EXPECT_GT(ReceivedPackets(Sim()).size(), 10u);
  for (const auto& packet : ReceivedPackets(Sim()))
    if (packet[2] != 0x11) {
      // Apart from packets with 0x11 in byte 2, each one must carry 5 or 0xFF in byte 1; one still
      // sent to address 0 fails. The `int` conversion prints byte 2 as a number, not as a
      // character.
      EXPECT_TRUE(packet[1] == 5 || packet[1] == 0xFF) << int{packet[2]};
    }

  hl::Commit(addcell, ADDUNITPANEL_CLOSE);
  EXPECT_FALSE(Visible(addcell));
  // Closing the panel leaves STATUS_SETUP for STATUS_IDLE because the address is now 5. After the
  // removal below, the same step ends in STATUS_FACTORY_ADDRESS instead.
  EXPECT_EQ(Cell.Status, STATUS_IDLE);

  // Remove: the unit goes back to address 0, and so does the program.
  Menu(MENUBAR_MORVANE_REMOVEUNIT);
  ASSERT_TRUE(Visible(removecell));
  EXPECT_EQ(CtrlInt(removecell, REMOVEUNITPANEL_ADDRESS), 5);
  EXPECT_EQ(CtrlAttr(removecell, REMOVEUNITPANEL_REMOVE, ATTR_DIMMED), 0);
  hl::Commit(removecell, REMOVEUNITPANEL_REMOVE);
  EXPECT_TRUE(Popups().empty());
  EXPECT_TRUE(UnitAt(Sim(), 0));
  EXPECT_FALSE(UnitAt(Sim(), 5));
  EXPECT_EQ(Cell.Address, 0);
  EXPECT_EQ(CtrlInt(removecell, REMOVEUNITPANEL_ADDRESS), 0);
  EXPECT_EQ(CtrlInt(mainpanel, MAINPANEL_CONNECTEDADDRESS), 0);
  EXPECT_EQ(Text(removecell, REMOVEUNITPANEL_MESSAGE), "Morvane was successfully removed.");
  EXPECT_EQ(MainMessage(), "Morvane was successfully removed.");
  hl::Commit(removecell, REMOVEUNITPANEL_OK);
  EXPECT_EQ(Cell.Status, STATUS_FACTORY_ADDRESS);

  // With address 0 there is nothing to remove: the menu item is dimmed, and the panel would
  // dim its button.
  int dimmed = 0;
  GetMenuBarAttribute(menubar, MENUBAR_MORVANE_REMOVEUNIT, ATTR_DIMMED, &dimmed);
  EXPECT_EQ(dimmed, 1);
  // Called directly since the menu item is dimmed, which tests the panel's own handling of address
  // 0 apart from the menu.
  LoadCellRemoveCB(menubar, MENUBAR_MORVANE_REMOVEUNIT, nullptr, mainpanel);
  EXPECT_EQ(CtrlAttr(removecell, REMOVEUNITPANEL_REMOVE, ATTR_DIMMED), 1);
  EXPECT_EQ(Text(removecell, REMOVEUNITPANEL_MESSAGE), "No Morvane has been added.");
  hl::Commit(removecell, REMOVEUNITPANEL_OK);
}

// Adding has two stages, giving the address and then reading the unit. When only the second fails,
// the address change stands and the message has to say both things, including the new address.
TEST_F(AddRemoveTest, AFailedReadAfterAddingIsReportedNotSuccess) {
  Menu(MENUBAR_MORVANE_ADDUNIT);
  hl::CommitValue(addcell, ADDUNITPANEL_ADDRESS, 7);
  // The unit takes its address, then stops answering.
  Sim().addFault(sim::Fault::parse("silence-after:1"));
  {
    // The watcher exists only for this block, so it covers just the waits made during the click.
    ServiceWaitWatcher watch(AfterWaits(10), SERVICE_WAIT_LIMIT - 30);
    hl::Commit(addcell, ADDUNITPANEL_ADD);
  }
  EXPECT_TRUE(UnitAt(Sim(), 7));
  const std::string expected =
      "The Morvane was added at address 7, but its information could not be read.";
  EXPECT_EQ(Text(addcell, ADDUNITPANEL_MESSAGE), expected);
  EXPECT_EQ(MainMessage(), expected);
  hl::Commit(addcell, ADDUNITPANEL_CLOSE);
}

// ---- backup and restore ----------------------------------------------------------------------

class BackupRestoreTest : public MaintenanceTest {};

// Collects byte 4 of each received packet with the given command, in order of arrival. Earlier
// packets of the same test are still included, so a second backup shows up as a second element and
// does not replace the first.
std::vector<int> Masks(sim::Simulator& simulator, int command) {
  std::vector<int> masks;
  for (const auto& packet : ReceivedPackets(simulator, command)) masks.push_back(packet[4]);
  return masks;
}

TEST_F(BackupRestoreTest, PasswordUnsetWrongAndRight) {
  Menu(MENUBAR_MAINTENANCE_BACKUP);
  ASSERT_TRUE(Visible(backuppassword));

  // This is the very password stored a few lines later. It is refused here because none has been
  // set yet, and the popup names the command that sets one.
  hl::CommitValue(backuppassword, pwdID2, std::string("Open-Sesame"));
  hl::Commit(backuppassword, BACKUPPWDPANEL_OK);
  ASSERT_EQ(Popups().size(), 1u);
  EXPECT_NE(Popups()[0].text.find("strandline-rudu --set-password backup"), std::string::npos);
  EXPECT_FALSE(Visible(backuppanel));

  ASSERT_EQ(RuduSetPassword("backup", "Open-Sesame"), 0);
  hl::ClearPopupLog();
  // Differs from the stored password only in its capitals, so the comparison has to be
  // case-sensitive.
  hl::CommitValue(backuppassword, pwdID2, std::string("open-sesame"));
  hl::Commit(backuppassword, BACKUPPWDPANEL_OK);
  ASSERT_EQ(Popups().size(), 1u);
  EXPECT_EQ(Popups()[0].title, "Backup Password");
  EXPECT_EQ(Popups()[0].text, "Invalid backup password.");
  EXPECT_FALSE(Visible(backuppanel));
  // After a wrong password the prompt stays open for another try and the status remains idle;
  // STATUS_SETUP is entered only once the password is accepted.
  EXPECT_TRUE(Visible(backuppassword));
  EXPECT_EQ(Cell.Status, STATUS_IDLE);

  hl::ClearPopupLog();
  hl::CommitValue(backuppassword, pwdID2, std::string("Open-Sesame"));
  hl::Commit(backuppassword, BACKUPPWDPANEL_OK);
  EXPECT_TRUE(Popups().empty());
  EXPECT_FALSE(Visible(backuppassword));
  EXPECT_TRUE(Visible(backuppanel));
  EXPECT_EQ(Cell.Status, STATUS_SETUP);
  // The typed password is wiped from the field once it has been accepted.
  EXPECT_EQ(Text(backuppassword, pwdID2), "");
  EXPECT_EQ(Text(backuppanel, BACKUPPANEL_MESSAGE), "Select options and click Backup.");
  EXPECT_EQ(CtrlInt(backuppanel, BACKUPPANEL_ALL), 1);
  // With All checked, the single boxes have no say and are dimmed; clearing All in the next test
  // enables them.
  EXPECT_EQ(CtrlAttr(backuppanel, BACKUPPANEL_SENSOR1, ATTR_DIMMED), 1);
  hl::Commit(backuppanel, BACKUPPANEL_OK);
  EXPECT_EQ(Cell.Status, STATUS_IDLE);
}

TEST_F(BackupRestoreTest, BackupMasksAndRestoreBringsBackOnlyWhatWasBackedUp) {
  ASSERT_EQ(RuduSetPassword("backup", "pw"), 0);
  Menu(MENUBAR_MAINTENANCE_BACKUP);
  hl::CommitValue(backuppassword, pwdID2, std::string("pw"));
  hl::Commit(backuppassword, BACKUPPWDPANEL_OK);
  ASSERT_TRUE(Visible(backuppanel));

  // All cleared and no box checked: nothing is sent and the message stays.
  hl::CommitValue(backuppanel, BACKUPPANEL_ALL, 0);
  EXPECT_EQ(CtrlAttr(backuppanel, BACKUPPANEL_SENSOR1, ATTR_DIMMED), 0);
  hl::Commit(backuppanel, BACKUPPANEL_GO);
  EXPECT_TRUE(Masks(Sim(), 0xF1).empty());
  EXPECT_EQ(Text(backuppanel, BACKUPPANEL_MESSAGE), "Select options and click Backup.");

  // Sensors 1 and 3: 0x05.
  hl::CommitValue(backuppanel, BACKUPPANEL_SENSOR1, 1);
  hl::CommitValue(backuppanel, BACKUPPANEL_SENSOR3, 1);
  // Each sensor box adds one bit to the mask: sensor 1 gives 0x01 and sensor 3 gives 0x04, so
  // together they send 0x05.
  hl::Commit(backuppanel, BACKUPPANEL_GO);
  EXPECT_EQ(Masks(Sim(), 0xF1), std::vector<int>{0x05});
  EXPECT_EQ(Text(backuppanel, BACKUPPANEL_MESSAGE), "Settings backed up.");
  hl::Commit(backuppanel, BACKUPPANEL_OK);

  // The unit's settings change after the backup: sensor 1's filter and the unit's name.
  Sim().withUnit(1, [](sim::Unit& u) {
    // Changed directly in the simulator, so the program does not know of it. The filter was backed
    // up and should return to 0, while the name was not and should stay ZZZZ.
    u.state().sensors[0].setup.filter = 77;
    u.state().settings.name = {'Z', 'Z', 'Z', 'Z', 0};
  });

  // Unlike backup, restore opens its panel straight from the menu with no password step.
  Menu(MENUBAR_MAINTENANCE_RESTORE);
  ASSERT_TRUE(Visible(restorepanel));
  EXPECT_EQ(Cell.Status, STATUS_SETUP);
  EXPECT_EQ(Text(restorepanel, RESTOREPANEL_MESSAGE), "Select options and click Restore.");
  hl::Commit(restorepanel, RESTOREPANEL_GO);  // All
  EXPECT_EQ(Masks(Sim(), 0xF3), std::vector<int>{0xFF});
  EXPECT_EQ(Text(restorepanel, RESTOREPANEL_MESSAGE), "Settings restored.");
  // Sensor 1 came back from the backup and was read again; the unit setup was not backed up.
  EXPECT_EQ(Sim().withUnit(1, [](sim::Unit& u) { return int{u.state().sensors[0].setup.filter}; }),
            0);
  EXPECT_EQ(Cell.Sensor[0].Setup.Filter, 0);
  // The name was changed behind the program's back, so `Cell` can hold ZZZZ only if the unit was
  // read again after the restore. The filter alone would not prove that.
  EXPECT_STREQ(Cell.Setup.UnitName, "ZZZZ");
  EXPECT_EQ(Cell.Address, 1);
  EXPECT_EQ(CtrlInt(mainpanel, MAINPANEL_SENSOR), Cell.Setup.ActiveSensor);
  hl::Commit(restorepanel, RESTOREPANEL_OK);
  EXPECT_EQ(Cell.Status, STATUS_IDLE);

  // All four boxes are sent as 0xFF, not 0x87.
  Menu(MENUBAR_MAINTENANCE_BACKUP);
  hl::CommitValue(backuppassword, pwdID2, std::string("pw"));
  hl::Commit(backuppassword, BACKUPPWDPANEL_OK);
  hl::CommitValue(backuppanel, BACKUPPANEL_ALL, 0);
  for (int box : {BACKUPPANEL_SENSOR1, BACKUPPANEL_SENSOR2, BACKUPPANEL_SENSOR3, BACKUPPANEL_UNIT})
    hl::CommitValue(backuppanel, box, 1);
  hl::Commit(backuppanel, BACKUPPANEL_GO);
  // The list still starts with 0x05 from the first backup, because the masks cover the whole test.
  EXPECT_EQ(Masks(Sim(), 0xF1), (std::vector<int>{0x05, 0xFF}));
  hl::Commit(backuppanel, BACKUPPANEL_OK);
}

TEST_F(BackupRestoreTest, RestoreWaitsTheLongerTimeAndAFailedReadIsReported) {
  Menu(MENUBAR_MAINTENANCE_RESTORE);
  hl::CommitValue(restorepanel, RESTOREPANEL_ALL, 0);
  hl::Commit(restorepanel, RESTOREPANEL_GO);  // no box: nothing sent, message unchanged
  EXPECT_TRUE(Masks(Sim(), 0xF3).empty());
  EXPECT_EQ(Text(restorepanel, RESTOREPANEL_MESSAGE), "Select options and click Restore.");

  // No confirmation (the unit obeys, the reply never reaches the service): the restore gives up
  // only after the long wait.
  hl::CommitValue(restorepanel, RESTOREPANEL_SENSOR2, 1);
  int highest = 0;
  // With the timer off, the confirmation never reaches the service. It must be switched on again
  // before the second restore, which needs its reply.
  Stack().setDataTimerEnabled(false);
  {
    ServiceWaitWatcher watch(AfterWaits(10), SERVICE_LONG_WAIT_LIMIT - 30);
    hl::Commit(restorepanel, RESTOREPANEL_GO);
    // Copied out here because the watcher is gone at the end of the block.
    highest = watch.highest();
  }
  Stack().setDataTimerEnabled(true);
  EXPECT_TRUE(EndedAtLimit(highest, SERVICE_LONG_WAIT_LIMIT)) << highest;
  // Sensor 2 alone is 0x02. A single element also shows that the command did reach the unit and
  // was not sent again after the wait ran out.
  EXPECT_EQ(Masks(Sim(), 0xF3), std::vector<int>{0x02});
  EXPECT_EQ(Text(restorepanel, RESTOREPANEL_MESSAGE), "Unable to restore settings.");

  // Restored, but the unit falls silent while it is read again.
  Sim().addFault(sim::Fault::parse("silence-after:1"));
  {
    ServiceWaitWatcher watch(AfterWaits(10), SERVICE_WAIT_LIMIT - 30);
    hl::Commit(restorepanel, RESTOREPANEL_GO);
  }
  EXPECT_EQ(Text(restorepanel, RESTOREPANEL_MESSAGE),
            "Settings were restored, but the Morvane information could not be read.");
  hl::Commit(restorepanel, RESTOREPANEL_OK);
}

}  // namespace
