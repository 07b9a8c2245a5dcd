// The send-and-confirm frame and the connection services against the unit simulator, through
// the serial link, the receive handler and the data receive timer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/Headless.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "services/CommsLibrary.h"
#include "services/ConnectionServices.h"
#include "services/ServiceFrame.h"
#include "services/StreamingServices.h"
#include "tests/support/ServiceWaits.h"
#include "tests/support/SimFixture.h"

namespace {

using namespace std::chrono_literals;
using rudu::test::AfterWaits;
using rudu::test::EndedAtLimit;
using rudu::test::ReceivedPackets;
using rudu::test::ServiceWaitWatcher;
using rudu::test::SimStack;
using rudu::test::SimStackOptions;
using rudu::test::UnderDataLock;
using Clock = std::chrono::steady_clock;

// Calls the connection services against a simulated unit and checks three sides of each exchange:
// the returned status, the global records the reply is decoded into, and the packets or settings
// seen by the simulator. Replies reach the globals through the data receive timer, so stopping
// that timer lets a test lose the confirmation while the unit still obeys. Tests write the shared
// Cell record under the data lock. The fixture supplies a running stack, while the tests that need
// another bus or firmware build their own.
class ConnectionServices : public rudu::test::SimFixture {};

TEST_F(ConnectionServices, RepliesReachCellAndTheFrameClearsItsCounters) {
  // Cleared first, so the version checked below must have come from the reply and not from
  // start-up.
  UnderDataLock([] { Cell.FirmwareVersion = 0; });
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_GetVersionNumber(), 0);
  EXPECT_NEAR(Cell.FirmwareVersion, 7.03, 1e-4);
  EXPECT_EQ(Cell.UnitKind, 0);
  EXPECT_EQ(PLMAckCommand, 0);  // cleared once confirmed
  EXPECT_EQ(CommsTimer, 0);

  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_GetOperationMode(), 0);
  EXPECT_EQ(Cell.OperationMode, Sim().withUnit(1, [](sim::Unit& u) { return u.operationMode(); }));

  QuorvelOpMode = OPMODE_CONNECTED;  // the active sensor is decoded from connected on
  Sim().withUnit(1, [](sim::Unit& u) { u.selectSensor(2); });
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_GetActiveSensor(), 0);
  EXPECT_EQ(Cell.Setup.ActiveSensor, 2);

  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_AddressCheck(), 0);
}

TEST_F(ConnectionServices, AutomaticIdentificationModeIsSetAndReadBack) {
  QuorvelOpMode = OPMODE_CONFIG;
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_SetAutoID(1), 0);
  EXPECT_EQ(Sim().withUnit(1, [](sim::Unit& u) { return u.state().settings.autoIdMode; }), 1);
  // Wipes the program's own copy, so the 1 found afterwards can only have been read back from the
  // unit.
  UnderDataLock([] { Cell.Setup.AutoIDMode = 0; });
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_GetAutoID(), 0);
  EXPECT_EQ(Cell.Setup.AutoIDMode, 1);
}

TEST_F(ConnectionServices, GetAddressTellsOwnAddressFromAnother) {
  struct Row {
    unsigned char cellAddress;
    // Points at the flag this row should raise, so one loop serves both outcomes.
    const std::atomic<int>* raised;
  };
  // The simulated unit answers as address 1 in both rows. With Cell at 1 that is its own address,
  // and with Cell at 5 it is another unit's.
  const Row rows[] = {{1, &AddressConfirmed}, {5, &NewAddressedCell}};
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.cellAddress));
    AddressConfirmed = NewAddressedCell = AdddaCell = 0;
    UnderDataLock([&row] { Cell.Address = row.cellAddress; });
    ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_GetAddress(), 0);
    EXPECT_EQ(*row.raised, 1);
    // Together with the line above, a sum of 1 shows that the expected flag was raised and the
    // other two were not.
    EXPECT_EQ(AddressConfirmed + NewAddressedCell + AdddaCell, 1);
    EXPECT_EQ(IncomingAddress, 1);
    EXPECT_EQ(GetAddressFlag, 0);
  }
}

// With the data receive timer stopped the unit still answers and the link sees the reply, but
// PLMAckCommand never changes: every service gives up at its own limit with -2.
TEST_F(ConnectionServices, EachServiceGivesUpAtItsLimit) {
  struct Row {
    const char* name;
    std::function<int()> call;
    // The highest wait count the service should reach, which the watcher observes. For
    // GetVersionNumber the next test shows that 4100 counts take at least 4100 ms.
    int limit;
  };
  const Row rows[] = {
      {"GetVersionNumber", VXGUI_COMMSLIB_INTERFACE_GetVersionNumber, 4100},
      {"GetOperationMode", VXGUI_COMMSLIB_INTERFACE_GetOperationMode, 4100},
      {"GetActiveSensor", VXGUI_COMMSLIB_INTERFACE_GetActiveSensor, 4100},
      {"SetActiveSensor", VXGUI_COMMSLIB_INTERFACE_SetActiveSensor, 4100},
      {"GetAutoID", VXGUI_COMMSLIB_INTERFACE_GetAutoID, 4100},
      {"SetAutoID", [] { return VXGUI_COMMSLIB_INTERFACE_SetAutoID(0); }, 8200},
      {"AddressCheck", VXGUI_COMMSLIB_INTERFACE_AddressCheck, 125},
      {"GetAddress", VXGUI_COMMSLIB_INTERFACE_GetAddress, 125},
      {"CancelDataStreaming", VXGUI_COMMSLIB_INTERFACE_CancelDataStreaming, 8200},
      {"TareData", VXGUI_COMMSLIB_INTERFACE_TareData, 8200},
  };
  Stack().setDataTimerEnabled(false);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Taken before the call, because the log keeps growing over all rows.
    const std::size_t before = Sim().log().snapshot().size();
    int highest = 0;
    int result = 0;
    {
      // Long limits are fast-forwarded to their last 30 waits once the wait has begun.
      ServiceWaitWatcher watch(row.limit > 1000 ? AfterWaits(10) : nullptr, row.limit - 30);
      result = row.call();
      highest = watch.highest();
    }
    EXPECT_EQ(result, SERVICE_NO_REPLY);
    EXPECT_PRED2(EndedAtLimit, highest, row.limit);
    EXPECT_EQ(CommsTimer, 0);
    EXPECT_GT(Sim().log().snapshot().size(), before + 1);  // the request and the unit's reply
  }
  EXPECT_EQ(TaringData, 1);  // a failed tare leaves the flag for its caller
}

// Runs without a watcher, so the wait passes in real time. The upper bound is wide to allow for a
// slow machine.
TEST_F(ConnectionServices, AReplyThatNeverReachesTheApplicationTakesTheFullWait) {
  Stack().setDataTimerEnabled(false);
  const auto start = Clock::now();
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_GetVersionNumber(), SERVICE_NO_REPLY);
  const auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, 4100ms);
  EXPECT_LT(elapsed, 20s);
  EXPECT_EQ(ReceivedPackets(Sim(), 0x70).size(), 1u);  // acknowledged at once, not resent
}

TEST_F(ConnectionServices, RemoveCellResetsCellOnlyWhenTheUnitConfirmed) {
  UnderDataLock([] {
    std::strcpy(Cell.Setup.UnitName, "BENCH");
    Cell.Setup.ActiveSensor = 1;
  });

  Stack().setDataTimerEnabled(false);  // the unit obeys, but the confirmation never comes
  {
    // The watcher lives only in this block, so the later calls, which should succeed, run at
    // normal speed.
    ServiceWaitWatcher watch(AfterWaits(10), SERVICE_WAIT_LIMIT - 30);
    EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_RemoveCell(), SERVICE_NO_REPLY);
  }
  EXPECT_STREQ(Cell.Setup.UnitName, "BENCH");
  EXPECT_EQ(Cell.Address, 1);
  // Must be on again before the next services, whose confirmations arrive through it.
  Stack().setDataTimerEnabled(true);

  // The unit is at the factory address now; give it address 1 again, then remove it properly.
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_AddCell(), 0);
  EXPECT_EQ(Sim().withBus([](sim::Bus& bus) { return bus.find(1) != nullptr; }), true);
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_RemoveCell(), 0);
  // Starts as a copy of Cell, so whatever InitQuorvelCell leaves alone is equal from the start.
  // The comparison then shows that Cell already holds every value it would set.
  CellRecord expected = Cell;
  InitQuorvelCell(expected);
  EXPECT_EQ(std::memcmp(&Cell, &expected, sizeof Cell), 0);
  EXPECT_STREQ(Cell.Setup.UnitName, expected.Setup.UnitName);
  EXPECT_EQ(Sim().withBus([](sim::Bus& bus) { return bus.find(0) != nullptr; }), true);
}

// The two stacks live in separate blocks, so the first is gone before the second starts: both work
// on the same global records.
TEST(ConnectionServicesBus, GetAddressOnAnEmptyBusAndOnAFactoryUnit) {
  {
    SimStackOptions empty;
    empty.scenario.units.clear();
    SimStack stack(empty);
    ASSERT_EQ(stack.error(), "");
    const auto start = Clock::now();
    EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_GetAddress(), -507);
    EXPECT_GE(Clock::now() - start, 100ms);  // two attempts of 50 ms
    EXPECT_EQ(AdddaCell + AddressConfirmed + NewAddressedCell, 0);
  }
  {
    // The only unit sits at address 0, the factory address. The test sets Cell.Address to 1
    // itself, so the incoming 0 differs from it and must still raise AdddaCell alone.
    SimStackOptions factory;
    factory.scenario.units.clear();
    factory.scenario.units.push_back(sim::defaultUnit(0));
    factory.adoptFirstUnit = false;
    SimStack stack(factory);
    ASSERT_EQ(stack.error(), "");
    UnderDataLock([] { Cell.Address = 1; });
    EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_GetAddress(), 0);
    EXPECT_EQ(AdddaCell, 1);
    EXPECT_EQ(IncomingAddress, 0);
    EXPECT_EQ(AddressConfirmed + NewAddressedCell, 0);
  }
}

// Both forms of the set-active-sensor command go out as 0x33 with selector 0 and the 1-based
// sensor in byte 4; the unit switches to that sensor.
TEST(ConnectionServicesFirmware, SetActiveSensorSendsTheFormOfTheFirmware) {
  for (double firmware : {5.40, 7.00}) {
    SCOPED_TRACE(firmware);
    SimStackOptions options;
    options.scenario.units.clear();
    options.scenario.units.push_back(sim::defaultUnit(1, firmware));
    SimStack stack(options);
    ASSERT_EQ(stack.error(), "");
    // The test has asked for nothing yet, so starting the stack must already have put the unit's
    // version into Cell.
    EXPECT_NEAR(Cell.FirmwareVersion, firmware, 1e-9);

    // Cell counts sensors from 0 and the command from 1, so 2 here goes out as 3 in byte 4 and is
    // 2 again in the unit's settings.
    UnderDataLock([] { Cell.Setup.ActiveSensor = 2; });
    ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_SetActiveSensor(), 0);
    const auto sent = ReceivedPackets(stack.simulator(), 0x33);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (std::vector<std::uint8_t>{0x0A, 1, 0x33, 0, 3, 0, 0, 0}));
    EXPECT_EQ(
        stack.simulator().withUnit(1, [](sim::Unit& u) { return u.state().settings.activeSensor; }),
        2);

    UnderDataLock([] { Cell.Setup.ActiveSensor = 3; });  // no such sensor: nothing is sent
    EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SetActiveSensor(), SERVICE_NO_REPLY);
    // The count is still the 1 from the valid call above, so the refusal happened before anything
    // reached the line.
    EXPECT_EQ(ReceivedPackets(stack.simulator(), 0x33).size(), 1u);
  }
}

TEST(CommsLibrary, StartOnAPortThatCannotOpenShowsThePopup) {
  rudu::headless::ClearPopupLog();
  // Directs port 7 to a path that doesn't exist, so opening fails whatever ports the machine has.
  setenv("STRANDLINE_COM7", "/nonexistent/rudu-port", 1);
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_StartCommsLibrary(7), -1);
  // Removed straight after the call, so other tests in this process don't inherit it.
  unsetenv("STRANDLINE_COM7");
  const auto popups = rudu::headless::PopupLog();
  // Must hold before the entry is read. The log was cleared above, so the one popup belongs to
  // this call.
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_EQ(popups[0].title, "Communications");
  EXPECT_EQ(popups[0].text,
            "Could not initialize communications.  Please check comport and try to reconnect.");

  const auto start = Clock::now();
  VXGUI_COMMSLIB_INTERFACE_ShutDownCommsLibrary();  // nothing to end
  // Shutting down after a failed start must return promptly instead of waiting for something that
  // never ran.
  EXPECT_LT(Clock::now() - start, 500ms);
}

}  // namespace
