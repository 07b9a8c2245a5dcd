// Connecting to the unit, the connection watch and the communication settings, through the
// headless front end against the unit simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "Strandline.h"
#include "app/ConfigFile.h"
#include "app/Connect.h"
#include "app/EditCommsCallbacks.h"
#include "app/Main.h"
#include "measure/DisplayTimer.h"
#include "measure/Timers.h"
#include "platform/AsyncTimer.h"
#include "platform/Backend.h"
#include "platform/Headless.h"
#include "platform/HeadlessBackend.h"
#include "platform/UserInterface.h"
#include "platform/Utility.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "services/StreamingServices.h"
#include "sim/Scenario.h"
#include "tests/support/ServiceWaits.h"
#include "tests/support/SimFixture.h"

namespace fs = std::filesystem;
namespace hl = rudu::headless;
namespace ui = rudu::ui;
using rudu::test::SimStack;
using rudu::test::SimStackOptions;

namespace {

const char kConnected[] = "Strandline RUDU is successfully connected to unit.";
const char kUnableToConnect[] = "Unable to connect to unit.";
// Compared as a whole with logged popups, where the two texts above are compared with the message
// line.
const char kPortFailed[] =
    "Could not initialize communications.  Please check comport and try to reconnect.";

// The headless front end, plus a record of every text the main panel's message line showed:
// a connection shows several in a row and only the last one stays.
class MessageRecorder final : public ui::Backend {
 public:
  // Each override hands its call on to the headless backend, so the program behaves as it does
  // without the recorder. An override added here has to forward as well, or that event would be
  // lost to the headless front end.
  void panelLoaded(int panel) override { inner_->panelLoaded(panel); }
  void panelDiscarded(int panel) override { inner_->panelDiscarded(panel); }
  void panelChanged(int panel, int attribute) override { inner_->panelChanged(panel, attribute); }
  // The event names the control but does not carry its text, so the text is fetched after
  // forwarding. The lock is taken only once GetCtrlVal has returned, which keeps mutex_ from being
  // held during a call into the user interface.
  void controlChanged(int panel, int control, int attribute) override {
    inner_->controlChanged(panel, control, attribute);
    if (panel == mainpanel && control == MAINPANEL_MESSAGE && attribute == ATTR_CTRL_VAL) {
      // GetCtrlVal is given no length, so a message and its terminator have to fit into these 512
      // bytes.
      char text[512] = "";
      GetCtrlVal(panel, control, text);
      std::lock_guard lock(mutex_);
      messages_.push_back(text);
    }
  }
  void menuBarLoaded(int menuBar) override { inner_->menuBarLoaded(menuBar); }
  void menuBarDiscarded(int menuBar) override { inner_->menuBarDiscarded(menuBar); }
  void menuBarChanged(int menuBar, int item, int attribute) override {
    inner_->menuBarChanged(menuBar, item, attribute);
  }
  int messagePopup(const std::string& title, const std::string& message) override {
    return inner_->messagePopup(title, message);
  }
  int confirmPopup(const std::string& title, const std::string& message) override {
    return inner_->confirmPopup(title, message);
  }
  int fileSelectPopup(const ui::FileRequest& request, std::string& path) override {
    return inner_->fileSelectPopup(request, path);
  }
  int printPanel(int panel, const std::string& fileName, int scaling, int area, int interactive,
                 std::string& why) override {
    return inner_->printPanel(panel, fileName, scaling, area, interactive, why);
  }
  int runLoop() override { return inner_->runLoop(); }
  void wake() override { inner_->wake(); }
  void processDrawEvents() override { inner_->processDrawEvents(); }

  // Returns a copy made under the lock, so a test can go through the texts while further messages
  // are being recorded.
  std::vector<std::string> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  // Matches the complete text, not a part of it. It must not lock mutex_ itself: messages() does
  // that, and a std::mutex cannot be locked twice by the same thread.
  bool showed(const std::string& text) {
    auto all = messages();
    return std::find(all.begin(), all.end(), text) != all.end();
  }

 private:
  std::shared_ptr<hl::HeadlessBackend> inner_ = hl::headless();
  std::mutex mutex_;
  std::vector<std::string> messages_;
};

std::string Message() {
  char text[512] = "";
  GetCtrlVal(mainpanel, MAINPANEL_MESSAGE, text);
  return text;
}

int SwitchValue() {
  // Starts at -1 so that a read that stores nothing is not mistaken for 0, the offline position.
  // The helpers below start from -1 for the same reason.
  int value = -1;
  GetCtrlVal(mainpanel, MAINPANEL_MODESWITCH, &value);
  return value;
}

int CtrlAttr(int panel, int control, int attribute) {
  int value = -1;
  GetCtrlAttribute(panel, control, attribute, &value);
  return value;
}

int MenuDimmed(int item) {
  int dimmed = -1;
  GetMenuBarAttribute(menubar, item, ATTR_DIMMED, &dimmed);
  return dimmed;
}

// Counts exact matches in the log as it stands. A test that wants the popups of one step has to
// clear the log before that step, as the test of the unusable port does.
int PopupsWith(const std::string& text) {
  auto log = hl::PopupLog();
  return static_cast<int>(
      std::count_if(log.begin(), log.end(), [&](const hl::Popup& p) { return p.text == text; }));
}

// Calls the timer callback directly, so a test decides how many checks take place and need not
// wait for the timer. The tests expect -1 from the tick that declares the connection lost and 0
// from the others.
int WatchTick(void) {
  return GUICommsCheckTimerCB(mainpanel, MAINPANEL_COMMSTIMER, EVENT_TIMER_TICK, nullptr, 0, 0);
}

// Every panel and the menu bar, with the handles the program keeps, as at start-up.
void LoadProgramPanels() {
  struct Load {
    // Points at the program's own global handle, because the code under test looks its panels up
    // through those globals.
    int* handle;
    int resource;
  };
  const Load loads[] = {
      {&aboutpanel, ABOUTPANEL},         {&addcell, ADDUNITPANEL},
      {&boardcal, BOARDCALPANEL},        {&cal, CALPANEL},
      {&helppanel, HELPPANEL},           {&mainpanel, MAINPANEL},
      {&removecell, REMOVEUNITPANEL},    {&cellsetup, UNITSETUPPANEL},
      {&sensorsetup, SENSORSETUPPANEL},  {&waitpanel, WAITPANEL},
      {&autotest, AUTOTESTPANEL},        {&connecting, CONNECTPANEL},
      {&refinedata, REFINEDATAPANEL},    {&errorpanel, ERRORPANEL},
      {&bcalpassword, BOARDPWDPANEL},    {&editcomms, COMMSPANEL},
      {&backuppassword, BACKUPPWDPANEL}, {&backuppanel, BACKUPPANEL},
      {&restorepanel, RESTOREPANEL},     {&daccalpanel, DACCALPANEL},
      {&daccalpassword, DACPWDPANEL},    {&caloptions, CALOPTIONSPANEL},
      {&samplearea, SAMPLEAREAPANEL},    {&limitpanel, AUTORELAYPANEL},
  };
  // A failed assertion returns from this function at once, which is why it has to return void; the
  // handles after the failed one then stay as they were.
  for (const Load& load : loads) {
    *load.handle = LoadPanel(0, "Strandline.uir", load.resource);
    ASSERT_GT(*load.handle, 0) << GetUILoadError();
  }
  // The menu bar is attached to the main panel and therefore needs the handle that the loop above
  // has stored.
  menubar = LoadMenuBar(mainpanel, "Strandline.uir", MENUBAR);
  ASSERT_GT(menubar, 0) << GetUILoadError();
  DisplayPanel(mainpanel);
}

// Adds one default unit for each address. An empty list is valid and gives a bus on which nothing
// answers, as the no-unit cases use it.
sim::Scenario UnitsAt(const std::vector<int>& addresses) {
  sim::Scenario scenario;
  for (int address : addresses)
    scenario.units.push_back(sim::defaultUnit(static_cast<std::uint8_t>(address)));
  return scenario;
}

// Panels loaded, messages recorded; each test builds the simulator stack it needs.
class ConnectTest : public ::testing::Test {
 protected:
  // The recorder replaces the plain headless backend before the panels are loaded, so their load
  // events already pass through it. The globals at the end are process-wide and would otherwise
  // carry over from an earlier test.
  void SetUp() override {
    hl::Reset();
    recorder_ = std::make_shared<MessageRecorder>();
    ui::SetBackend(recorder_);
    RegisterStrandlineCallbacks();
    LoadProgramPanels();
    InitializeCriticalSection(&Varnox_GUI_COMMS_Datalock);
    OldSensor = 0;
    GUILostConnection = 0;
    TimerCount = 0;
    UserSwitchingSensor = 0;
    UserSwitchingMode = 0;
  }
  // The stack goes first, so the simulator and link are gone before the front end is reset.
  void TearDown() override {
    stack_.reset();
    GUILostConnection = 0;
    hl::Reset();
  }

  // Starts the simulator with these units and the link on COM1, as at start-up; Cell starts
  // at its defaults with the stored address `stored`.
  SimStack& Start(sim::Scenario scenario, int stored = 1, int port = 1) {
    // The stored address is written after the stack has been built, so that it stands over the
    // default in Cell. For the same reason, tests that plant other values in Cell do so after
    // calling this function.
    SimStackOptions options;
    options.scenario = std::move(scenario);
    options.adoptFirstUnit = false;
    options.port = port;
    stack_ = std::make_unique<SimStack>(std::move(options));
    EXPECT_EQ(stack_->error(), "");
    Cell.Address = static_cast<unsigned char>(stored);
    return *stack_;
  }

  // Held both here and by the user interface: the interface feeds it events, and the tests ask it
  // which messages were shown.
  std::shared_ptr<MessageRecorder> recorder_;
  std::unique_ptr<SimStack> stack_;
};

// --- ConnectToUnit ----------------------------------------------------------------------------

struct ConnectCase {
  const char* name;
  std::vector<int> units;
  std::function<void(sim::Simulator&)> prepare;  // may be empty
  // The table uses 0 for connected, -1 when no unit answers and -3 for a unit in board calibration
  // mode.
  int result;
  int status;
  // Not implied by the result: the board calibration case fails and yet leaves the mode at
  // OPMODE_CONNECTING, while the no-unit case ends in OPMODE_OFFLINE.
  int opMode;
  // The switch stands at 2 after a connection and at 0 after both kinds of failure.
  int switchValue;
  const char* shown;      // a message shown on the way
  const char* lastShown;  // the message that stays
};

// GoogleTest finds this overload by argument type and prints the case's name in place of the raw
// bytes of the struct.
void PrintTo(const ConnectCase& c, std::ostream* os) {
  *os << c.name;
}

// Uses WithParamInterface because ConnectTest already derives from ::testing::Test; TestWithParam
// would bring in a second Test base.
class ConnectCases : public ConnectTest, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectCases, ReachesTheUnitOrSaysWhyNot) {
  const ConnectCase& c = GetParam();
  SimStack& stack = Start(UnitsAt(c.units));
  // The nullptr entries in the table become empty functions, and calling one would throw. The
  // preparation has to come before ConnectToUnit, which is meant to meet the unit in that state.
  if (c.prepare) c.prepare(stack.simulator());

  EXPECT_EQ(ConnectToUnit(), c.result);
  EXPECT_EQ(Cell.Status, c.status);
  EXPECT_EQ(QuorvelOpMode.load(), c.opMode);
  EXPECT_EQ(SwitchValue(), c.switchValue);
  // Two separate checks are needed since a later message replaces an earlier one. In the cancelled
  // calibration case the notice about cancelling is found only in the record, while the line
  // itself ends with the connected text.
  EXPECT_TRUE(recorder_->showed(c.shown)) << c.shown;
  EXPECT_EQ(Message(), c.lastShown);
  // Whatever happened, the user can move the switch again.
  EXPECT_EQ(CtrlAttr(mainpanel, MAINPANEL_MODESWITCH, ATTR_CTRL_MODE), VAL_NORMAL);
}

// The function at the end turns each case's name into part of the test name. GoogleTest requires
// such names to be unique and not empty, and to contain no spaces.
INSTANTIATE_TEST_SUITE_P(
    Connect, ConnectCases,
    ::testing::Values(
        ConnectCase{"StoredAddress",
                    {1},
                    nullptr,
                    0,
                    STATUS_IDLE,
                    OPMODE_CONNECTED,
                    2,
                    kConnected,
                    kConnected},
        ConnectCase{"NoUnit",
                    {},
                    nullptr,
                    -1,
                    STATUS_NO_UNIT,
                    OPMODE_OFFLINE,
                    0,
                    kUnableToConnect,
                    kUnableToConnect},
        ConnectCase{"SixPointCalibrationModeIsCancelled",
                    {1},
                    [](sim::Simulator& s) {
                      // This mode can be left by command, so connecting is expected to cancel it
                      // and carry on to a normal connection.
                      s.withUnit(1, [](sim::Unit& u) { u.state().calibrationMode = 0xC1; });
                    },
                    0,
                    STATUS_IDLE,
                    OPMODE_CONNECTED,
                    2,
                    "Morvane is in calibration mode.  Cancelling calibration in Morvane.",
                    kConnected},
        ConnectCase{"BoardCalibrationMode",
                    {1},
                    [](sim::Simulator& s) {
                      // Unlike the calibration mode above, this one stops the connection: the
                      // message asks the user to call for help, and the status stays at
                      // STATUS_READING.
                      s.withUnit(1, [](sim::Unit& u) { u.state().boardCalibrationMode = true; });
                    },
                    -3,
                    STATUS_READING,
                    OPMODE_CONNECTING,
                    0,
                    "Morvane is in board calibration mode.  Call tech support.",
                    "Morvane is in board calibration mode.  Call tech support."},
        ConnectCase{"FactoryAddressAsksToBeAdded",
                    {0},
                    nullptr,
                    0,
                    STATUS_FACTORY_ADDRESS,
                    OPMODE_CONNECTED,
                    2,
                    "Morvane connected but has no address.  You must Add the Morvane.",
                    kConnected}),
    [](const ::testing::TestParamInfo<ConnectCase>& info) { return std::string(info.param.name); });

// The table above checks what the user sees of the cancelled calibration. This test checks the
// unit's side: its mode afterwards, and that the sensor data was still read once the mode had been
// left.
TEST_F(ConnectTest, CancelledCalibrationLeavesTheUnitInItsNormalModeAndReadsIt) {
  SimStack& stack = Start(UnitsAt({1}));
  stack.simulator().withUnit(1, [](sim::Unit& u) { u.state().calibrationMode = 0xC1; });
  ASSERT_EQ(ConnectToUnit(), 0);
  EXPECT_EQ(stack.simulator().withUnit(1, [](sim::Unit& u) { return u.operationMode(); }), 2)
      << "a two-point calibrated sensor reports mode 2 once out of calibration mode";
  // Exactly one such packet is expected, so a program that sent it twice would fail here as well.
  EXPECT_EQ(rudu::test::ReceivedPackets(stack.simulator(), 0xD8).size(), 1u);
  EXPECT_EQ(Cell.Sensor[0].Calibration.CalType, CAL_TWO_POINT);
  EXPECT_GE(Cell.Sensor[0].SetupLevel, 1);
}

// Values the unit could not have supplied are planted first. After the connection they must be
// gone, whether replaced by what was read or reset to defaults, so that data of two units is not
// mixed in one record.
TEST_F(ConnectTest, UnitAtAnotherAddressReplacesTheStoredUnit) {
  // What the configuration file held about another unit at address 4.
  Start(UnitsAt({7}), 4);
  Cell.Sensor[2].SerialNumber = 99;
  Cell.Sensor[2].SetupLevel = 2;
  Cell.Sensor[2].Calibration.CalType = CAL_SIX_POINT;
  Cell.Sensor[2].Calibration.RatedLoad = 12345.0;
  Cell.Setup.UnitSerialNumber = 4242;
  Cell.DACPosGain = 7.5;

  ASSERT_EQ(ConnectToUnit(), 0);
  EXPECT_EQ(Cell.Address, 7);
  EXPECT_EQ(Cell.Status, STATUS_IDLE);
  // The unit at address 7 has nothing calibrated on this sensor, so the planted values must fall
  // back to the empty state and not merely go unmentioned by the read.
  EXPECT_EQ(Cell.Sensor[2].SerialNumber, 0);
  EXPECT_EQ(Cell.Sensor[2].SetupLevel, 0);
  EXPECT_EQ(Cell.Sensor[2].Calibration.CalType, CAL_NONE);
  EXPECT_EQ(Cell.Sensor[2].Calibration.RatedLoad, 0.0);
  // The check asks only that the old number is gone, so it does not depend on the serial number
  // the simulator gives its default unit.
  EXPECT_NE(Cell.Setup.UnitSerialNumber, 4242u);
  EXPECT_NE(Cell.DACPosGain, 7.5);
  EXPECT_EQ(Cell.Sensor[0].Calibration.CalType, CAL_TWO_POINT);
  int shown = -1;
  GetCtrlVal(mainpanel, MAINPANEL_CONNECTEDADDRESS, &shown);
  EXPECT_EQ(shown, 7);
}

// The stored address 3 gives way to 0. A dimmed value of 0 means the item can be chosen and 1 that
// it is greyed out, so adding is offered while removing and calibrating are not.
TEST_F(ConnectTest, FactoryAddressUnitOffersAddMorvaneOnly) {
  Start(UnitsAt({0}), 3);
  ASSERT_EQ(ConnectToUnit(), 0);
  EXPECT_EQ(Cell.Address, 0);
  EXPECT_EQ(MenuDimmed(MENUBAR_MORVANE_ADDUNIT), 0);
  EXPECT_EQ(MenuDimmed(MENUBAR_MORVANE_REMOVEUNIT), 1);
  EXPECT_EQ(MenuDimmed(MENUBAR_MORVANE_CALIBRATE), 1);
}

TEST_F(ConnectTest, LvdtUnitGetsTheExtensionLook) {
  sim::Scenario scenario;
  scenario.units.push_back(sim::defaultUnit(1, 7.03, sim::UnitKind::Lvdt));
  Start(std::move(scenario));
  ASSERT_EQ(ConnectToUnit(), 0);
  EXPECT_EQ(Cell.UnitKind, 1);
  EXPECT_EQ(CtrlAttr(mainpanel, MAINPANEL_EXTNUNITS, ATTR_VISIBLE), 1);
  EXPECT_EQ(CtrlAttr(mainpanel, MAINPANEL_LOADUNITS, ATTR_VISIBLE), 0);
  char label[64] = "";
  GetCtrlAttribute(mainpanel, MAINPANEL_TARE, ATTR_LABEL_TEXT, label);
  EXPECT_STREQ(label, "Tare Extn");
  EXPECT_EQ(CtrlAttr(cal, CALPANEL_EXTNUNIT, ATTR_VISIBLE), 1);
  // Success here means that the ring contains an item with that value. The index is fetched
  // because the call needs somewhere to put it; its position is not checked.
  int lvdtIndex = -1;
  EXPECT_EQ(GetIndexFromValue(cal, CALPANEL_SENSORTYPE, &lvdtIndex, static_cast<int>(SENSOR_LVDT)),
            0);
  int torqueIndex = -1;
  EXPECT_EQ(
      GetIndexFromValue(cal, CALPANEL_SENSORTYPE, &torqueIndex, static_cast<int>(SENSOR_TORQUE)), 0)
      << "firmware 7.03 offers torque sensors";
}

// --- the sensor ring ----------------------------------------------------------------------------

TEST_F(ConnectTest, SelectingASensorMakesItActiveOnTheUnitAndInTheProgram) {
  SimStack& stack = Start(UnitsAt({1}));
  ASSERT_EQ(ConnectToUnit(), 0);
  // The ring's values count from 0 and the display counts from 1: choosing 1 makes ActiveSensor 1
  // in the program and on the unit, and the panel shows 2.
  ASSERT_EQ(hl::CommitValue(mainpanel, MAINPANEL_SENSOR, 1), 0);
  EXPECT_EQ(Cell.Setup.ActiveSensor, 1);
  EXPECT_EQ(
      stack.simulator().withUnit(1, [](sim::Unit& u) { return u.state().settings.activeSensor; }),
      1);
  EXPECT_EQ(Message(), "Sensor changed.");
  int shown = -1;
  GetCtrlVal(mainpanel, MAINPANEL_CONNECTEDSENSOR, &shown);
  EXPECT_EQ(shown, 2);
  // The connection watch stays quiet while this flag is set, so it has to be cleared once the
  // change is complete.
  EXPECT_EQ(UserSwitchingSensor.load(), 0);
}

TEST_F(ConnectTest, SensorTheUnitRefusesIsReported) {
  SimStack& stack = Start(UnitsAt({1}));
  ASSERT_EQ(ConnectToUnit(), 0);
  // Added after the connection, which is therefore not disturbed. With count=always a repeated
  // request goes unanswered too, so the change cannot succeed on a second try.
  stack.simulator().addFault(sim::Fault::parse("no-answer,cmd=0x33,count=always"));
  // The unit's silence would cost the service's whole 4.1 s wait; skip most of it.
  rudu::test::ServiceWaitWatcher skip(rudu::test::AfterWaits(20), 4090);
  EXPECT_EQ(hl::CommitValue(mainpanel, MAINPANEL_SENSOR, 2), -1);
  EXPECT_EQ(Message(), "Unable to set active sensor.  Check all connections and try again.");
  // The flag has to be cleared on the failure path as well; if it stayed set, the watch would go
  // on skipping its checks.
  EXPECT_EQ(UserSwitchingSensor.load(), 0);
}

// --- the connection watch
// -------------------------------------------------------------------------

struct WatchCase {
  int failures;
  bool offline;
};

void PrintTo(const WatchCase& c, std::ostream* os) {
  *os << c.failures << " failures";
}

class WatchCases : public ConnectTest, public ::testing::WithParamInterface<WatchCase> {};

// One missed answer is tolerated. TimerCount rises to 1, 2 and 3 while each tick returns 0; the
// fourth failure in a row returns -1, takes the program offline and sets the count back to 0.
TEST_P(WatchCases, FailedAddressChecksInARowWhileIdle) {
  const WatchCase& c = GetParam();
  SimStack& stack = Start(UnitsAt({1}));
  ASSERT_EQ(ConnectToUnit(), 0);
  stack.simulator().addFault(sim::Fault::parse("no-answer,cmd=0x10,count=always"));
  int result = 0;
  // Keeps the result of the last tick only, the one at which the two cases differ.
  for (int i = 0; i < c.failures; i++) result = WatchTick();
  if (c.offline) {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(QuorvelOpMode.load(), OPMODE_OFFLINE);
    EXPECT_EQ(Cell.Status, STATUS_IDLE);
    EXPECT_EQ(SwitchValue(), 0);
    EXPECT_EQ(Message(), "Lost connection to Morvane Unit.");
    int led = -1;
    GetCtrlVal(mainpanel, MAINPANEL_COMMSLED, &led);
    EXPECT_EQ(led, 0);
    EXPECT_EQ(TimerCount.load(), 0);
  } else {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(QuorvelOpMode.load(), OPMODE_CONNECTED);
    EXPECT_EQ(TimerCount.load(), c.failures);
    // The unit answers again: the count starts over.
    stack.simulator().clearFaults();
    // A single answered check is enough to clear the count, so failures have to come in an
    // unbroken row to end a connection.
    EXPECT_EQ(WatchTick(), 0);
    EXPECT_EQ(TimerCount.load(), 0);
    EXPECT_EQ(Message(), kConnected);
  }
}

// The two cases sit on either side of the limit, so moving it by one in either direction makes one
// of them fail.
INSTANTIATE_TEST_SUITE_P(Watch, WatchCases,
                         ::testing::Values(WatchCase{3, false}, WatchCase{4, true}));

TEST_F(ConnectTest, WatchLeavesTheUnitAloneWhileAnotherExchangeRuns) {
  SimStack& stack = Start(UnitsAt({1}));
  ASSERT_EQ(ConnectToUnit(), 0);
  // Connecting may itself send this packet, so the test compares the count before and after and
  // does not expect zero.
  const size_t before = rudu::test::ReceivedPackets(stack.simulator(), 0x10).size();
  TaringData = 1;
  EXPECT_EQ(WatchTick(), 0);
  // SetUp does not reset this flag, so it is put back by hand. Clearing it here also makes the
  // second tick depend on UserSwitchingSensor alone.
  TaringData = 0;
  UserSwitchingSensor = 1;
  EXPECT_EQ(WatchTick(), 0);
  UserSwitchingSensor = 0;
  EXPECT_EQ(rudu::test::ReceivedPackets(stack.simulator(), 0x10).size(), before);
}

// Loss during streaming is noticed in two stages. The display refresh sees that readings have
// stopped and raises GUILostConnection; the next tick of the watch acts on the flag and takes the
// program offline.
TEST_F(ConnectTest, SilenceWhileStreamingIsDeclaredLostAndTakenOffline) {
  SimStack& stack = Start(UnitsAt({1}));
  ASSERT_EQ(ConnectToUnit(), 0);
  QuorvelOpMode = OPMODE_STREAMING;
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_StreamData(), 0);
  // Switched on here so that the check for 0 near the end shows that losing the connection
  // switched it off.
  SetCtrlAttribute(mainpanel, MAINPANEL_DISPLAYTIMER, ATTR_ENABLED, 1);

  // Readings flow: the display refresh sees them and the watch stays quiet.
  for (int i = 0; i < 5; i++) {
    Delay(0.05);
    UpdateGUI();
  }
  EXPECT_EQ(GUILostConnection.load(), 0);
  EXPECT_EQ(WatchTick(), 0);

  stack.simulator().addFault(sim::Fault::parse("silence-after:0"));
  // Gives readings that were already under way time to arrive, so that the refreshes below find
  // nothing new.
  Delay(0.1);
  for (int i = 0; i < 6; i++) {
    UpdateGUI();
    Delay(0.05);
  }
  // Checked before the watch ticks, which shows that the tick does not raise the flag but reacts
  // to it.
  EXPECT_EQ(GUILostConnection.load(), 1);
  EXPECT_EQ(WatchTick(), -1);
  EXPECT_EQ(QuorvelOpMode.load(), OPMODE_OFFLINE);
  EXPECT_EQ(Cell.Status, STATUS_IDLE);
  EXPECT_EQ(SwitchValue(), 0);
  EXPECT_EQ(Message(), "Lost connection to Morvane Unit.");
  EXPECT_EQ(GUILostConnection.load(), 1) << "kept for the next connection to stop the stream";
  EXPECT_EQ(CtrlAttr(mainpanel, MAINPANEL_DISPLAYTIMER, ATTR_ENABLED), 0);

  // The unit is back: connecting stops its stream first and clears the flag.
  stack.simulator().clearFaults();
  ASSERT_EQ(ConnectToUnit(), 0);
  EXPECT_EQ(GUILostConnection.load(), 0);
  EXPECT_GE(rudu::test::ReceivedPackets(stack.simulator(), 0x83).size(), 1u);
}

// --- communication settings -------------------------------------------------------------------

TEST_F(ConnectTest, CommsPanelShowsEachPortsDeviceAndSelectsThePortInUse) {
  // The variable has to be set before the panel is loaded, since that is when the port labels are
  // built. It can go right afterwards, as the label keeps its text.
  setenv("STRANDLINE_COM3", "/tmp/rudu-bench-com3", 1);
  Comport = 3;
  LoadEditCommsPanel();
  unsetenv("STRANDLINE_COM3");
  char label[MAX_PATHNAME_LEN] = "";
  // Ring positions count from 0, so COM3 is at index 2, while the value stored for it is the port
  // number 3.
  GetLabelFromIndex(editcomms, COMMSPANEL_COMPORT, 2, label);
  EXPECT_STREQ(label, "COM3  /tmp/rudu-bench-com3");
  int port = 0;
  GetCtrlVal(editcomms, COMMSPANEL_COMPORT, &port);
  EXPECT_EQ(port, 3);
}

// Has two halves: from a connected state the menu item goes offline and opens the settings, and
// from OPMODE_CONFIG the same item has to change nothing.
TEST_F(ConnectTest, CommunicationSettingsMenuGoesOfflineAndOpensTheSettings) {
  Start(UnitsAt({1}));
  ASSERT_EQ(ConnectToUnit(), 0);
  QuorvelOpMode = OPMODE_CONNECTED;
  hl::ChooseMenuItem(menubar, MENUBAR_FILE_COMMSETTINGS);
  EXPECT_EQ(QuorvelOpMode.load(), OPMODE_OFFLINE);
  EXPECT_EQ(SwitchValue(), 0);
  EXPECT_EQ(Cell.Status, STATUS_EDIT_COMMS);
  EXPECT_EQ(SetupCellStatus.load(), STATUS_EDIT_COMMS);
  int visible = 0;
  GetPanelAttribute(editcomms, ATTR_VISIBLE, &visible);
  EXPECT_EQ(visible, 1);
  char message[128] = "";
  GetCtrlVal(editcomms, COMMSPANEL_MESSAGE, message);
  EXPECT_STREQ(message, "Off line while the port is set: click Change Comport to reconnect.");

  // While a setup panel is open the program cannot go off line, so the settings stay shut.
  HidePanel(editcomms);
  QuorvelOpMode = OPMODE_CONFIG;
  Cell.Status = STATUS_READY;
  // The answer is queued before the menu item is chosen, because the popup comes up inside that
  // call and there is no user to close it.
  hl::QueueOk();
  hl::ChooseMenuItem(menubar, MENUBAR_FILE_COMMSETTINGS);
  GetPanelAttribute(editcomms, ATTR_VISIBLE, &visible);
  EXPECT_EQ(visible, 0);
  EXPECT_EQ(Cell.Status, STATUS_READY);
}

TEST_F(ConnectTest, PortThatCannotBeOpenedLeavesNoDataTimerAndSaysSo) {
  Start(UnitsAt({1}));
  ASSERT_EQ(ConnectToUnit(), 0);
  ASSERT_GT(DataTimer, 0);
  // DataTimer is 0 after the failure, so the old handle is kept here to check that the timer
  // itself is gone and not just the variable cleared.
  const int oldTimer = DataTimer;
  setenv("STRANDLINE_COM2", "/nonexistent/rudu-port", 1);
  DisplayPanel(editcomms);
  LoadEditCommsPanel();
  // Clears the log so that the count below covers only what the change of port brings up.
  hl::ClearPopupLog();

  SetCtrlVal(editcomms, COMMSPANEL_COMPORT, 2);
  EXPECT_EQ(hl::Commit(editcomms, COMMSPANEL_CHANGE), -1);
  unsetenv("STRANDLINE_COM2");

  EXPECT_EQ(PopupsWith(kPortFailed), 2);
  // The refused port must not be kept: the setting is back at 1 although 2 was chosen on the
  // panel.
  EXPECT_EQ(Comport, 1);
  EXPECT_EQ(DataTimer, 0);
  EXPECT_LT(SetAsyncTimerEnabled(oldTimer, 1), 0) << "the data receive timer is gone";
}

// Link and settings disagree on purpose, so the connection can only come about if the change takes
// effect and the program ends up on COM3.
TEST_F(ConnectTest, ChangingToAGoodPortConnects) {
  // The link starts on COM3, where the unit is; the stored settings name COM1.
  SimStack& stack = Start(UnitsAt({1}), 1, 3);
  Comport = 1;
  DisplayPanel(editcomms);
  LoadEditCommsPanel();
  SetCtrlVal(editcomms, COMMSPANEL_COMPORT, 3);
  EXPECT_EQ(hl::Commit(editcomms, COMMSPANEL_CHANGE), 0);

  EXPECT_EQ(Comport, 3);
  EXPECT_GT(DataTimer, 0);
  // The connected text has already been replaced on the message line by the time the call returns,
  // so it has to be looked up in the record.
  EXPECT_TRUE(recorder_->showed(kConnected));
  EXPECT_EQ(Message(), "Comport has been set.");
  char said[64] = "";
  GetCtrlVal(editcomms, COMMSPANEL_MESSAGE, said);
  EXPECT_STREQ(said, "Comport has been set.");
  EXPECT_EQ(Cell.Status, STATUS_IDLE);
  EXPECT_EQ(QuorvelOpMode.load(), OPMODE_CONNECTED);
  EXPECT_GT(rudu::test::ReceivedPackets(stack.simulator(), 0x70).size(), 0u);

  EXPECT_EQ(hl::Commit(editcomms, COMMSPANEL_OK), 0);
  int visible = -1;
  GetPanelAttribute(editcomms, ATTR_VISIBLE, &visible);
  EXPECT_EQ(visible, 0);
}

// --- start-up
// -------------------------------------------------------------------------------------

struct StartupCase {
  const char* name;
  std::vector<int> units;
  // Lines for the headless front end, run in order while the program is up. Each script ends with
  // File > Exit, which ends the run and is the step whose effect on the configuration file is
  // checked afterwards.
  const char* script;
  int status;
  // The address expected in Cell after the run. It is 3 even when no unit answers, because the
  // stored address is kept.
  int address;
};

void PrintTo(const StartupCase& c, std::ostream* os) {
  *os << c.name;
}

// Runs the whole program through RuduMain, which loads its own panels and opens its own port, so
// this fixture does not build on ConnectTest. It supplies just a private home folder and the state
// a fresh process would have.
class StartupConnect : public ::testing::TestWithParam<StartupCase> {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/rudu-connect-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    setenv("STRANDLINE_HOME", home_.c_str(), 1);
    hl::Reset();
    // What a previous run's File > Exit left behind.
    Quitting = 0;
    ResumeAsyncTimerCallbacks();
  }
  // The environment outlives the test. Left in place, these variables would point later tests at a
  // deleted folder and at the device of a simulator that is gone.
  void TearDown() override {
    unsetenv("STRANDLINE_COM1");
    unsetenv("STRANDLINE_HOME");
    fs::remove_all(home_);
  }
  fs::path home_;
};

TEST_P(StartupConnect, ConnectsToTheStoredUnit) {
  const StartupCase& c = GetParam();
  // The configuration file of an earlier run with the unit at address 3 on COM1.
  InitQuorvelCell(Cell);
  InitUserPreferences(UserPrefs);
  Cell.Address = 3;
  // Noted now because the run changes Cell.Status; the offline case needs the value that went into
  // the file.
  const int writtenStatus = Cell.Status;
  Comport = 1;
  // Fills ConfigFile from the home folder set in SetUp, so it has to come before the first write
  // to that path.
  ASSERT_EQ(SetConfigFilePath(), 0);
  ASSERT_EQ(WriteConfigInfoToFile(ConfigFile, Cell, UserPrefs), 0);

  sim::Simulator simulator(UnitsAt(c.units));
  simulator.start();
  // Makes COM1 stand for the simulator's device. The simulator is started first, and the program
  // reads the variable when it opens the port.
  setenv("STRANDLINE_COM1", simulator.slavePath().c_str(), 1);
  const fs::path script = home_ / "script.txt";
  // The stream is a temporary that closes at the end of the statement, so the script is complete
  // on disk before RunHeadless opens it.
  std::ofstream(script) << c.script;

  EXPECT_EQ(hl::RunHeadless(script.c_str(), RuduMain), 0) << hl::ScriptError();
  EXPECT_EQ(Cell.Status, c.status);
  EXPECT_EQ(Cell.Address, c.address);
  // File > Exit stores what was read from a connected unit; off line the file stays as it was.
  CellRecord stored{};
  UserPrefsRecord prefs{};
  ASSERT_EQ(ReadConfigInfoFromFile(ConfigFile, stored, prefs), 0);
  // With a unit at address 3 the file holds STATUS_IDLE after the exit. With no unit Cell ends at
  // STATUS_NO_UNIT, but the file still holds the status written before the run, which shows that
  // it was not rewritten.
  EXPECT_EQ(stored.Status, c.status == STATUS_NO_UNIT ? writtenStatus : c.status);
  // Compares two truth values: a serial number is present exactly when a unit was connected. The
  // file written before the run has none.
  EXPECT_EQ(stored.Setup.UnitSerialNumber != 0, c.status != STATUS_NO_UNIT);
  EXPECT_EQ(rudu::test::ReceivedPackets(simulator, 0x83).size() >= 1, true)
      << "the start-up stops any stream on the bus";
}

INSTANTIATE_TEST_SUITE_P(
    Startup, StartupConnect,
    ::testing::Values(
        StartupCase{
            "UnitAtItsStoredAddress",
            {3},
            "expect MAINPANEL MESSAGE \"Strandline RUDU is successfully connected to unit.\"\n"
            "expect MAINPANEL CONNECTEDADDRESS 3\n"
            "expect MAINPANEL MODESWITCH Connect\n"
            "expect-attr MAINPANEL TARE dimmed 0\n"
            "menu MENUBAR_FILE_EXIT\n",
            STATUS_IDLE,
            3},
        StartupCase{"NoUnitOnTheBus",
                    {},
                    "expect MAINPANEL MESSAGE \"Unable to connect to unit.\"\n"
                    "expect MAINPANEL MODESWITCH Offline\n"
                    "expect-attr MAINPANEL SENSOR dimmed 1\n"
                    "menu MENUBAR_FILE_EXIT\n",
                    STATUS_NO_UNIT,
                    3}),
    [](const ::testing::TestParamInfo<StartupCase>& info) { return std::string(info.param.name); });

// A unit that reports unit codes no table knows: they are not stored, so the configuration File >
// Exit writes is one the next start accepts.
class StartupAfterUnknownCodes : public StartupConnect {};

// Runs the program twice on one file. The first run connects to a unit that reports unknown codes
// and saves on exit; the second has to accept what the first one wrote.
TEST_F(StartupAfterUnknownCodes, ConfigurationWrittenIsAcceptedAtTheNextStart) {
  InitQuorvelCell(Cell);
  InitUserPreferences(UserPrefs);
  Cell.Address = 3;
  Comport = 1;
  ASSERT_EQ(SetConfigFilePath(), 0);
  ASSERT_EQ(WriteConfigInfoToFile(ConfigFile, Cell, UserPrefs), 0);

  sim::Simulator simulator(UnitsAt({3}));
  simulator.start();
  // Output unit 12 and calibration unit 13 in byte 4 of every reply that carries them.
  simulator.addFault(sim::Fault::parse("set-byte:4:12,cmd=0x92,count=always"));
  // Both faults are in place before the program starts, because the codes are read while it
  // connects.
  simulator.addFault(sim::Fault::parse("set-byte:4:13,cmd=0xC8,count=always"));
  setenv("STRANDLINE_COM1", simulator.slavePath().c_str(), 1);
  const fs::path script = home_ / "script.txt";
  std::ofstream(script)
      << "expect MAINPANEL MESSAGE \"Strandline RUDU is successfully connected to unit.\"\n"
         "menu MENUBAR_FILE_EXIT\n";
  ASSERT_EQ(hl::RunHeadless(script.c_str(), RuduMain), 0) << hl::ScriptError();
  const auto units = rudu::test::SentPackets(simulator, 0x92);
  // Asserted, not merely expected, because back() on an empty list is undefined.
  ASSERT_FALSE(units.empty());
  EXPECT_EQ(units.back()[4], 12) << "the unit reported the unknown code";
  ASSERT_FALSE(rudu::test::SentPackets(simulator, 0xC8).empty());

  CellRecord stored{};
  UserPrefsRecord prefs{};
  EXPECT_EQ(ReadConfigInfoFromFile(ConfigFile, stored, prefs), CONFIG_OK)
      << ConfigFileRefusalText();
  EXPECT_EQ(stored.Setup.UnitSerialNumber != 0, true) << "the unit was read and stored";
  // Covers every stored sensor: the loader refuses a file for a single unknown code, whichever
  // sensor it belongs to.
  for (const SensorRecord& sensor : stored.Sensor) {
    EXPECT_TRUE(IsValidUnitCode(sensor.Setup.Units));
    EXPECT_TRUE(IsValidUnitCode(sensor.Calibration.CalUnit));
  }

  // The next start takes the file without a word.
  simulator.clearFaults();
  // Puts the front end, the quit flag and the timer callbacks back as a new process would have
  // them; the first run's exit has changed them.
  hl::Reset();
  Quitting = 0;
  ResumeAsyncTimerCallbacks();
  // The stored address shows that the file was taken (whether or not the unit answers in time).
  std::ofstream(script, std::ios::trunc) << "expect MAINPANEL CONNECTEDADDRESS 3\nquit\n";
  // This run reads the file that the first run saved at its exit; nothing in between writes it
  // again.
  ASSERT_EQ(hl::RunHeadless(script.c_str(), RuduMain), 0) << hl::ScriptError();
  for (const hl::Popup& p : hl::PopupLog())
    EXPECT_EQ(p.text.find("was ignored"), std::string::npos) << p.text;
}

}  // namespace
