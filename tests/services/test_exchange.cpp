// One exchange at a time across threads, and the confirmation latch: replies handed straight to
// the data receive timer, and relay switching from another thread against the simulator while a
// tare or a configuration write is in progress.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "measure/Timers.h"
#include "platform/UiConstants.h"
#include "platform/Utility.h"
#include "protocol/ReceiveHandler.h"
#include "protocol/SerialLink.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "services/ReadConfiguration.h"
#include "services/ServiceFrame.h"
#include "services/StreamingServices.h"
#include "services/WriteConfiguration.h"
#include "tests/support/SimFixture.h"

namespace {

using namespace std::chrono_literals;
using rudu::test::WaitFor;

IncomingData Reply(unsigned char command) {
  IncomingData in{};
  in.PacketAddress = 1;
  in.PacketCommand = command;
  in.ReplyStatus = REPLY_WITH_DATA;
  return in;
}

void Offer(unsigned char command) {
  const IncomingData in = Reply(command);
  VXMultiChanOfferIncoming(&in);
}

// One tick of the data receive timer.
void Tick() {
  QuorvelDataReceiveTimer(0, 0, EVENT_TIMER_TICK, nullptr, 0, 0);
}

// A sleep that returns at once and counts its calls: runs a long wait to its limit instantly.
std::atomic<int> sleeps{0};
void CountingSleep() {
  sleeps++;
}

// The frame and the data receive timer, with packets offered as the receive handler would offer
// them and the timer ticked by hand.
class ExchangeLatch : public ::testing::Test {
 protected:
  void SetUp() override {
    InitQuorvelCell(Cell);
    InitTestData(::Test, 1, 1, 1, 1, 1);
    QuorvelOpMode = OPMODE_CONNECTED;
    VXMultiChanClearIncoming();
    PLMAckCommand = 0;
    CommsTimer = 0;
    TaringData = 0;
    ChangingTempCompensationReadings = 0;
    sleeps = 0;
  }
  void TearDown() override {
    SetServiceSleepFunction(nullptr);
    Quitting = 0;
    VXMultiChanClearIncoming();
  }
};

// The reply is stored and a streamed reading replaces PLMAckCommand before the service looks:
// the exchange is still confirmed, and PLMAckCommand keeps the reading's code.
TEST_F(ExchangeLatch, AReadingAfterTheReplyCannotMakeTheExchangeTimeOut) {
  ServiceExchange exchange;
  exchange.Expect(0x70);
  Offer(0x70);
  Offer(0x82);
  Tick();
  Tick();
  EXPECT_EQ(PLMAckCommand, 0x82);
  EXPECT_EQ(exchange.Confirm(0, 50), 0);
  EXPECT_EQ(PLMAckCommand, 0x82);
  EXPECT_EQ(CommsTimer, 0);
}

// A reply that comes after its exchange gave up carries that exchange's tag: it is stored and
// published, but it confirms nothing that follows, even an exchange waiting for the same code.
TEST_F(ExchangeLatch, ALateReplyDoesNotConfirmTheNextExchange) {
  ServiceExchange exchange;
  exchange.Expect(0x70);
  EXPECT_EQ(exchange.Confirm(0, 20), SERVICE_NO_REPLY);
  Offer(0x70);  // decoded late, before the next request goes out

  exchange.Expect(0x70);
  Tick();
  EXPECT_EQ(PLMAckCommand, 0x70);
  EXPECT_EQ(exchange.Confirm(0, 20), SERVICE_NO_REPLY);

  exchange.Expect(0x70);
  Offer(0x70);
  Tick();
  EXPECT_EQ(exchange.Confirm(0, 20), 0);
  EXPECT_EQ(PLMAckCommand, 0);  // cleared: it still held the confirmed code
}

// A reply of another code, and a failed send, confirm nothing.
TEST_F(ExchangeLatch, OnlyTheExpectedCodeConfirms) {
  ServiceExchange exchange;
  exchange.Expect(0x70);
  Offer(0x32);
  Tick();
  EXPECT_EQ(exchange.Confirm(0, 20), SERVICE_NO_REPLY);
  exchange.Expect(0x70);
  Offer(0x70);
  EXPECT_EQ(exchange.Confirm(VXMULTICHAN_ERR_NO_REPLY, 20), VXMULTICHAN_ERR_NO_REPLY);
  Tick();  // the reply arrives after the send was given up
  exchange.Expect(0x70);
  EXPECT_EQ(exchange.Confirm(0, 20), SERVICE_NO_REPLY);
}

// The flag waits before relay switching count on their own, never in CommsTimer (which belongs to
// the exchange in progress, perhaps on another thread), and run to 41000 checks.
TEST_F(ExchangeLatch, RelayFlagWaitsCountLocallyToTheirLimit) {
  SetServiceSleepFunction(CountingSleep);
  struct Case {
    std::atomic<int>& flag;
    int result;
  };
  for (const Case& c : {Case{ChangingTempCompensationReadings, -5}, Case{TaringData, -6}}) {
    sleeps = 0;
    CommsTimer = 17;
    c.flag = 1;
    EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SetRelaySwitches(1, 0), c.result);
    c.flag = 0;
    EXPECT_EQ(sleeps, 41000);
    EXPECT_EQ(CommsTimer, 17);
  }
}

// Quitting ends every service wait at once: no 1 ms step is taken.
TEST_F(ExchangeLatch, EveryWaitGivesUpAtOnceWhenQuitting) {
  SetServiceSleepFunction(CountingSleep);
  Quitting = 1;
  {
    ServiceExchange exchange;
    exchange.Expect(0x70);
    EXPECT_EQ(exchange.Confirm(0, SERVICE_WAIT_LIMIT), SERVICE_NO_REPLY);
  }
  TaringData = 1;
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SetRelaySwitches(1, 0), -6);
  ServicePause(5);
  EXPECT_EQ(sleeps, 0);
}

// The lock is re-entrant on its holder and shuts out other threads until released; a thread
// that asks while it is held gets it before the holder can take it again.
TEST(ExchangeLock, OtherThreadsWaitAndAreServedInTurn) {
  std::vector<std::string> order;
  std::atomic<bool> otherDone{false};
  std::thread other;
  {
    ServiceExchange outer;
    {
      ServiceExchange inner;  // same thread: no wait
    }
    other = std::thread([&] {
      ServiceExchange exchange;
      order.push_back("other");
      otherDone = true;
    });
    ASSERT_TRUE(WaitFor([] { return ServiceExchangeWaiters() == 1; }, 10s));
    EXPECT_FALSE(otherDone);
    order.push_back("holder");
  }
  {
    ServiceExchange again;  // asked after the other thread: served after it
    order.push_back("holder again");
    EXPECT_TRUE(otherDone);
  }
  other.join();
  EXPECT_EQ(order, (std::vector<std::string>{"holder", "other", "holder again"}));
  EXPECT_EQ(ServiceExchangeWaiters(), 0);
}

// ---------------------------------------------------------------------------------------------
// Relay switching from another thread against the simulator.

// The user-interface thread's 1 ms waits, held at the first wait after the simulator received a
// given request (so inside that exchange) until the relay thread has got as far as the test
// needs. Plain globals: the sleep seam is a plain function.
std::atomic<int> gateCommand{-1};
std::atomic<bool> gateRequestSeen{false};
std::atomic<bool> gatePassed{false};
std::atomic<int> gateWaiters{0};  // exchange-lock waiters to wait for (0: the relay thread began)
std::atomic<bool> relayBegan{false};
std::thread::id gateThread;

void GatedSleep() {
  if (std::this_thread::get_id() == gateThread && gateRequestSeen && !gatePassed) {
    WaitFor([] { return relayBegan && ServiceExchangeWaiters() >= gateWaiters.load(); }, 30s);
    gatePassed = true;
  }
  Delay(0.001);
}

class RelaysFromAnotherThread : public rudu::test::SimFixture {
 protected:
  void SetUp() override {
    rudu::test::SimFixture::SetUp();
    gateCommand = -1;
    gateRequestSeen = false;
    gatePassed = false;
    relayBegan = false;
    gateThread = std::this_thread::get_id();
    Sim().log().setObserver([](const sim::LogEntry& e) {
      if (e.direction == sim::Direction::Received && e.bytes.size() == 8 &&
          e.bytes[2] == gateCommand)
        gateRequestSeen = true;
    });
    SetServiceSleepFunction(GatedSleep);
  }
  void TearDown() override {
    SetServiceSleepFunction(nullptr);
    Sim().log().setObserver(nullptr);
    rudu::test::SimFixture::TearDown();
  }

  // Starts the relay switching on its own thread once the gated request was received.
  std::thread RelayThread(int* result) {
    return std::thread([result] {
      WaitFor([] { return gateRequestSeen.load(); }, 30s);
      relayBegan = true;
      *result = VXGUI_COMMSLIB_INTERFACE_SetRelaySwitches(0, 1);
    });
  }

  // Requests of the program (rx) and replies of the unit (tx), in the order of the line.
  std::vector<std::string> Line() {
    std::vector<std::string> line;
    for (const sim::LogEntry& e : Sim().log().snapshot()) {
      if (e.bytes.size() != 8 || e.bytes[0] != 0x0A) continue;
      char text[16];
      std::snprintf(text, sizeof text, "%s %02X",
                    e.direction == sim::Direction::Received ? "rx" : "tx", e.bytes[2]);
      line.push_back(text);
    }
    return line;
  }

  // Every request is followed by its reply before the next request goes out.
  void ExpectNoInterleaving(const std::vector<std::string>& line) {
    for (std::size_t i = 0; i < line.size(); i++) {
      if (line[i].rfind("rx", 0) != 0) continue;
      ASSERT_LT(i + 1, line.size()) << "no reply to the last request";
      EXPECT_EQ(line[i + 1], "tx" + line[i].substr(2)) << "at line entry " << i;
    }
  }

  std::size_t IndexOf(const std::vector<std::string>& line, const std::string& entry) {
    for (std::size_t i = 0; i < line.size(); i++)
      if (line[i] == entry) return i;
    return line.size();
  }
};

TEST_F(RelaysFromAnotherThread, DuringATare) {
  gateCommand = 0xB1;
  gateWaiters = 0;  // the relay service first waits for the tare flag, outside the lock
  int relayResult = 1;
  std::thread relay = RelayThread(&relayResult);
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_TareData(), 0);
  relay.join();
  EXPECT_TRUE(gatePassed);
  EXPECT_EQ(relayResult, 0);
  EXPECT_EQ(TaringData, 0);

  const std::vector<std::string> line = Line();
  ExpectNoInterleaving(line);
  EXPECT_LT(IndexOf(line, "tx B1"), IndexOf(line, "rx 4F"));
  EXPECT_LT(IndexOf(line, "rx 4F"), line.size());
  EXPECT_EQ(Sim().withUnit(1, [](sim::Unit& u) { return u.state().relays; }),
            (std::array<std::uint8_t, 2>{0, 1}));
}

TEST_F(RelaysFromAnotherThread, DuringAConfigurationWrite) {
  QuorvelOpMode = OPMODE_CONFIG;
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_ReadActiveSensorSetup(Cell.Setup.ActiveSensor), 0);
  Sim().log().clear();
  gateCommand = 0x97;  // the filter, second exchange of the sensor setup
  gateWaiters = 1;     // the relay thread waits for the exchange lock
  int relayResult = 1;
  std::thread relay = RelayThread(&relayResult);
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SendSensorSetup(), 0);
  relay.join();
  EXPECT_TRUE(gatePassed);
  EXPECT_EQ(relayResult, 0);

  const std::vector<std::string> line = Line();
  ExpectNoInterleaving(line);
  // The relay exchange went in as soon as the filter exchange ended, before the next request.
  const std::size_t relay4F = IndexOf(line, "rx 4F");
  ASSERT_LT(relay4F, line.size());
  EXPECT_EQ(line[relay4F - 1], "tx 97");
  EXPECT_EQ(line.back(), "tx 91");  // the write still ran to its end
}

}  // namespace
