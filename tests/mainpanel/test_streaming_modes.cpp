// The Operation Mode switch between Connect, Test and Offline against the unit simulator: the
// real serial line, receive handler, data receive timer and services, with the main panel on
// the headless front end and its display timer ticking.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "app/ConfigFile.h"
#include "measure/MainPanelFunctions.h"
#include "platform/CriticalSection.h"
#include "platform/Utility.h"
#include "records/Init.h"
#include "services/ServiceFrame.h"
#include "tests/mainpanel/MainPanelFixture.h"
#include "tests/support/ServiceWaits.h"
#include "tests/support/SimFixture.h"

namespace hl = rudu::headless;
using namespace rudu::test;
using namespace std::chrono_literals;

namespace {

// Compared whole with the popup text, so the two spaces after each full stop count.
const char UNSAVED[] =
    "A Test was run and not saved.  Continuing will lose the data.  Do you want to continue?";

// Puts the program in the connected state by writing its globals, not by running the connect step,
// then lets tests move the switch through UserMoves. The outcome is checked on three sides: the
// program's globals, the panel's controls and the simulated unit.
class StreamingModesTest : public SimFixture {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(LoadProgramPanels(&error)) << error;
    SimFixture::SetUp();
    ASSERT_EQ(SetConfigFilePath(), 0);

    // Connected to the simulated unit at address 1, its load cell calibrated and set up.
    Cell.Status = STATUS_IDLE;
    Cell.Sensor[0].SetupLevel = 2;
    Cell.Sensor[0].Calibration.SensorType = SENSOR_LOAD;
    Cell.Sensor[0].Setup.Units = UNIT_LBS;
    InitTestData(::Test, 1, 1, 1, 1, 1);
    QuorvelOpMode = OPMODE_CONNECTED;
    // Goes through SetCtrlIndex rather than hl::CommitValue, so the switch only shows the mode
    // already set above.
    MoveSwitchTo(MODESWITCH_CONNECT);
    SetMainPanelAndMenus(Cell.Status);
    // EmptyBusTest inherits this set-up with no units on its bus, so the load is set only when
    // address 1 is found. The load swings 50 either side of 100, from 50 to 150, once every 0.4 s.
    if (Sim().withBus([](sim::Bus& bus) { return bus.find(1) != nullptr; }))
      Sim().setProfile(1, sim::LoadProfile::sine(100, 50, 0.4));
  }
  void TearDown() override {
    SimFixture::TearDown();
    DiscardProgramPanels();
  }

  void MoveSwitchTo(int position) {
    int index = 0;
    GetIndexFromValue(mainpanel, MAINPANEL_MODESWITCH, &index, position);
    SetCtrlIndex(mainpanel, MAINPANEL_MODESWITCH, index);
  }

  // The user moves the switch; returns what the callback returned.
  int UserMoves(int position) {
    // With the log cleared first, Popups() afterwards holds just what this move raised, which lets
    // a test that moves the switch twice expect one popup each time.
    hl::ClearPopupLog();
    return hl::CommitValue(mainpanel, MAINPANEL_MODESWITCH, position);
  }

  int Switch() { return CtrlInt(mainpanel, MAINPANEL_MODESWITCH); }
  bool UnitStreams() {
    return Sim().withUnit(1, [](sim::Unit& u) { return u.streamKind() != sim::StreamKind::None; });
  }
  // GetFileInfo returns a negative value on error, so the result is compared with 1 and not used
  // as a truth value.
  bool ConfigFileExists() { return GetFileInfo(ConfigFile, nullptr) == 1; }

  void StartStreaming() {
    UserMoves(MODESWITCH_TEST);
    ASSERT_EQ(QuorvelOpMode, OPMODE_STREAMING);
    ASSERT_TRUE(UnitStreams());
  }

  // Sets the state directly instead of running a test. As the cases below show, 1 makes the
  // program refuse to leave streaming, 2 makes it ask about unsaved data, and 0 is what remains
  // after discarding.
  void SetTestState(int state) {
    // Timers and the receive handler are live by now, so the write is made under the lock.
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    ::Test.AutoTestState = state;
  }
};

TEST_F(StreamingModesTest, StreamingShowsLiveValuesAndConnectStopsIt) {
  UserMoves(MODESWITCH_TEST);
  EXPECT_TRUE(Popups().empty());
  EXPECT_EQ(QuorvelOpMode, OPMODE_STREAMING);
  EXPECT_EQ(Cell.Status, STATUS_READY);
  EXPECT_EQ(Switch(), MODESWITCH_TEST);
  EXPECT_EQ(CtrlInt(mainpanel, MAINPANEL_DATALED), 1);
  EXPECT_EQ(CtrlAttr(mainpanel, MAINPANEL_DISPLAYTIMER, ATTR_ENABLED), 1);
  EXPECT_EQ(CtrlAttr(mainpanel, MAINPANEL_START, ATTR_DIMMED), 0);
  EXPECT_EQ(MainMessage(), "Data Streaming is on. To begin test, click Start.");

  hl::Pump(900ms);  // a few display ticks over two periods of the load
  const double track = CtrlDouble(mainpanel, MAINPANEL_TRACK);
  const double peak = CtrlDouble(mainpanel, MAINPANEL_PEAK);
  const double valley = CtrlDouble(mainpanel, MAINPANEL_VALLEY);
  // The load runs between 50 and 150, so each limit leaves a margin of 10 for readings that miss
  // the exact turning points.
  EXPECT_GT(peak, 140);
  EXPECT_LT(valley, 60);
  EXPECT_GE(track, valley);
  EXPECT_LE(track, peak);

  UserMoves(MODESWITCH_CONNECT);
  EXPECT_TRUE(Popups().empty());
  EXPECT_EQ(QuorvelOpMode, OPMODE_CONNECTED);
  EXPECT_EQ(Cell.Status, STATUS_IDLE);
  EXPECT_FALSE(UnitStreams());
  EXPECT_EQ(CtrlDouble(mainpanel, MAINPANEL_PEAK), 0);
  EXPECT_EQ(CtrlDouble(mainpanel, MAINPANEL_TRACK), 0);
  EXPECT_EQ(CtrlInt(mainpanel, MAINPANEL_DATALED), 0);
  EXPECT_EQ(CtrlAttr(mainpanel, MAINPANEL_DISPLAYTIMER, ATTR_ENABLED), 0);
  EXPECT_EQ(CtrlAttr(mainpanel, MAINPANEL_START, ATTR_DIMMED), 1);
  EXPECT_EQ(MainMessage(), "Morvane is connected. Data Streaming is off.");
}

TEST_F(StreamingModesTest, OfflineAfterAnUnsavedTestAsksNoKeepsStreamingYesDiscards) {
  StartStreaming();
  SetTestState(2);

  // The answer must be queued before the move, because the question is raised and answered inside
  // the switch callback. 0 stands for No, and 1, further down, for Yes.
  hl::QueueAnswer(0);
  EXPECT_EQ(UserMoves(MODESWITCH_OFFLINE), 0);
  ASSERT_EQ(Popups().size(), 1u);
  EXPECT_EQ(Popups()[0].kind, "confirm");
  EXPECT_EQ(Popups()[0].title, "Mode Switch");
  EXPECT_EQ(Popups()[0].text, UNSAVED);
  EXPECT_EQ(QuorvelOpMode, OPMODE_STREAMING);
  EXPECT_EQ(Switch(), MODESWITCH_TEST);
  EXPECT_EQ(CtrlAttr(mainpanel, MAINPANEL_DISPLAYTIMER, ATTR_ENABLED), 1);
  EXPECT_EQ(::Test.AutoTestState, 2);
  EXPECT_FALSE(ConfigFileExists());
  const int before = CtrlInt(mainpanel, MAINPANEL_DATALED);
  EXPECT_EQ(before, 1);
  // Zeroing the flag first makes the wait prove a new reading, not one that came before the
  // question.
  DataReceived = 0;
  EXPECT_TRUE(WaitFor([] { return DataReceived == 1; }, 1s));  // readings still come

  hl::QueueAnswer(1);
  UserMoves(MODESWITCH_OFFLINE);
  ASSERT_EQ(Popups().size(), 1u);
  EXPECT_EQ(Popups()[0].text, UNSAVED);
  EXPECT_EQ(QuorvelOpMode, OPMODE_OFFLINE);
  EXPECT_EQ(Switch(), MODESWITCH_OFFLINE);
  EXPECT_FALSE(UnitStreams());
  EXPECT_EQ(::Test.AutoTestState, 0);
  EXPECT_EQ(::Test.SampleCount, 0);
  EXPECT_EQ(Cell.Status, STATUS_IDLE);
  EXPECT_EQ(MainMessage(), "System is in offline mode.");
  EXPECT_EQ(CtrlAttr(mainpanel, MAINPANEL_COMMSLEDOFFLINE, ATTR_VISIBLE), 1);

  // The configuration was written on the way: the unit as it stood, idle.
  ASSERT_TRUE(ConfigFileExists());
  CellRecord stored;
  ASSERT_EQ(ReadStoredCell(&stored), 0);
  EXPECT_EQ(stored.Address, 1);
  EXPECT_EQ(stored.Status, STATUS_IDLE);
  EXPECT_EQ(stored.Sensor[0].SetupLevel, 2);
}

TEST_F(StreamingModesTest, RunningTestKeepsStreamingOnBothWaysOut) {
  StartStreaming();
  SetTestState(1);
  for (int position : {MODESWITCH_CONNECT, MODESWITCH_OFFLINE}) {
    SCOPED_TRACE(position);
    UserMoves(position);
    ASSERT_EQ(Popups().size(), 1u);
    EXPECT_EQ(Popups()[0].text,
              "A Test is running.  Please stop the test before turning off streaming data.");
    EXPECT_EQ(Switch(), MODESWITCH_TEST);
    EXPECT_EQ(QuorvelOpMode, OPMODE_STREAMING);
    EXPECT_EQ(CtrlAttr(mainpanel, MAINPANEL_DISPLAYTIMER, ATTR_ENABLED), 1);
    EXPECT_TRUE(UnitStreams());
  }
  EXPECT_FALSE(ConfigFileExists());
  // Test is a global that outlives this case, so the running state is cleared before TearDown.
  SetTestState(0);
}

TEST_F(StreamingModesTest, StreamThatDoesNotStartLeavesTheProgramOffline) {
  // The unit answers, but no reading reaches the program.
  Stack().setDataTimerEnabled(false);
  ServiceWaitWatcher skip(AfterWaits(20), SERVICE_WAIT_LIMIT);  // do not sit out the whole wait

  UserMoves(MODESWITCH_TEST);

  ASSERT_EQ(Popups().size(), 1u);
  EXPECT_EQ(Popups()[0].title, "Communications");
  EXPECT_EQ(Popups()[0].text,
            "The unit did not respond.  Please check all connections and try again.");
  EXPECT_EQ(QuorvelOpMode, OPMODE_OFFLINE);
  EXPECT_EQ(Switch(), MODESWITCH_OFFLINE);
  EXPECT_EQ(MainMessage(), "Unable to turn data streaming on.");
  EXPECT_EQ(CtrlAttr(mainpanel, MAINPANEL_DISPLAYTIMER, ATTR_ENABLED), 0);
}

TEST_F(StreamingModesTest, StreamThatDoesNotStopKeepsTestMode) {
  // Streaming is started before the data timer is disabled, because a start without readings would
  // end offline, as in the case above.
  StartStreaming();
  // The unit stops, but its confirmation never reaches the program.
  Stack().setDataTimerEnabled(false);
  ServiceWaitWatcher skip(AfterWaits(20), SERVICE_LONG_WAIT_LIMIT);

  UserMoves(MODESWITCH_CONNECT);

  ASSERT_EQ(Popups().size(), 1u);
  EXPECT_EQ(Popups()[0].text,
            "The unit did not respond.  Please check all connections and try again.");
  // Without the confirmation the program cannot count the stream as stopped, so mode, switch and
  // display timer all stay as for streaming, unlike the failed start, which ends offline.
  EXPECT_EQ(QuorvelOpMode, OPMODE_STREAMING);
  EXPECT_EQ(Switch(), MODESWITCH_TEST);
  EXPECT_EQ(MainMessage(), "Could not turn data streaming off.");
  EXPECT_EQ(CtrlAttr(mainpanel, MAINPANEL_DISPLAYTIMER, ATTR_ENABLED), 1);
}

}  // namespace

namespace {

TEST_F(StreamingModesTest, OfflineThenConnectReadsTheStoredUnitAgain) {
  UserMoves(MODESWITCH_OFFLINE);
  ASSERT_EQ(QuorvelOpMode, OPMODE_OFFLINE);
  ASSERT_TRUE(ConfigFileExists());
  // Cleared so that the 1 expected below can only come from the reconnect.
  OldSensor = 0;
  // Earlier packets stay in the simulator's log, so only growth over this count shows that the
  // reconnect sent new ones.
  const size_t broadcastsBefore = ReceivedPackets(Sim(), 0x83).size();

  UserMoves(MODESWITCH_CONNECT);

  EXPECT_TRUE(Popups().empty());
  EXPECT_EQ(QuorvelOpMode, OPMODE_CONNECTED);
  EXPECT_EQ(Switch(), MODESWITCH_CONNECT);
  EXPECT_EQ(MainMessage(), "Successfully connected to unit.");
  EXPECT_EQ(Cell.Address, 1);
  EXPECT_EQ(OldSensor, 1);  // the stored active sensor was set up
  EXPECT_GT(ReceivedPackets(Sim(), 0x83).size(), broadcastsBefore);  // streams stopped first
  EXPECT_EQ(CtrlAttr(mainpanel, MAINPANEL_COMMSLED, ATTR_VISIBLE), 1);
  // The expected value follows the status the connect left: 1 for zero or above, 0 for a negative
  // one.
  EXPECT_EQ(CtrlInt(mainpanel, MAINPANEL_COMMSLED), Cell.Status >= 0 ? 1 : 0);

  // Connected again, the unit streams as before.
  UserMoves(MODESWITCH_TEST);
  EXPECT_EQ(QuorvelOpMode, OPMODE_STREAMING);
  EXPECT_TRUE(UnitStreams());
}

// Runs the same set-up against a bus whose unit list is emptied, so nothing answers at address 1
// although the program's globals still say it is connected.
class EmptyBusTest : public StreamingModesTest {
 protected:
  SimStackOptions Options() override {
    SimStackOptions options;
    options.scenario.units.clear();
    return options;
  }
};

TEST_F(EmptyBusTest, ConnectWithNoUnitStaysOffline) {
  // Set before going offline, since that move writes the configuration which the later connect
  // reads.
  Cell.Address = 1;
  UserMoves(MODESWITCH_OFFLINE);
  ASSERT_EQ(QuorvelOpMode, OPMODE_OFFLINE);

  UserMoves(MODESWITCH_CONNECT);

  EXPECT_EQ(QuorvelOpMode, OPMODE_OFFLINE);
  EXPECT_EQ(Switch(), MODESWITCH_OFFLINE);
  EXPECT_EQ(MainMessage(), "Unable to connect to unit.");
  EXPECT_EQ(CtrlInt(mainpanel, MAINPANEL_COMMSLED), 0);
  EXPECT_EQ(CtrlAttr(mainpanel, MAINPANEL_SENSOR, ATTR_DIMMED), 1);  // the panel for no unit
  // Starts at -1 so that a failed read cannot pass for dimmed or enabled.
  int dimmed = -1;
  GetMenuBarAttribute(menubar, MENUBAR_MAINTENANCE_BACKUP, ATTR_DIMMED, &dimmed);
  EXPECT_EQ(dimmed, 1);
}

}  // namespace
