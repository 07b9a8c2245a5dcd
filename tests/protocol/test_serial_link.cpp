// The packet exchange against a scripted unit on a pseudo-terminal, with the real receive timer:
// attempts, wait limits, the quitting flag, broadcasts, the polled exchange and a hung-up line.
#include "protocol/SerialLink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <termios.h>

#include "PtyPeer.h"
#include "platform/Rs232.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kPort = 4;
constexpr std::uint8_t kAddress = 5;

std::vector<PeerReply> NoReply(const Bytes&, int) {
  return {};
}

// Answers every packet at once with the same command code, address and selector.
std::vector<PeerReply> Echo(const Bytes& packet, int) {
  return {{Packet(packet[1], packet[2], packet[3]), 0ms}};
}

void SetPacket(const Bytes& packet) {
  for (int i = 0; i < 8; ++i) VXMultiChanCombufout[i] = packet[i];
}

void ResetFlags() {
  VXMultiChanComReady = 0;
  VXMultiChanAddressCheckReady = 0;
  VXMultiChanRelaysReady = 0;
  VXMultiChanStreamingData = 0;
  VXMultiChanClearIncoming();
}

// Starts the protocol (port, reset, receive timer) on the peer's slave path as COM kPort.
class SerialLinkTest : public testing::Test {
 protected:
  explicit SerialLinkTest(ScriptedPeer::Script script = NoReply) : peer_(std::move(script)) {}

  void SetUp() override {
    setenv(("STRANDLINE_COM" + std::to_string(kPort)).c_str(), peer_.slavePath().c_str(), 1);
    ResetFlags();
    ASSERT_EQ(VXMultiChanInitCommunications_ALLVERSIONS(kPort, 38400), 0) << Rs232LastErrorText();
  }
  void TearDown() override {
    VXMultiChanDiscardTimer_QRTONLY();
    CloseCom(kPort);
  }

  ScriptedPeer peer_;
};

using SilentUnit = SerialLinkTest;

// The reply waits count steps through the link's wait-step seam, so their limits are checked
// exactly and without the wall clock. The flag is checked before each step: raised by the step
// before the last check of the first wait it confirms after one packet; raised by the last step
// it is seen only after the request went out again; never raised, both waits run out.
struct WaitCase {
  const char* name;
  int (*send)();
  std::atomic<int>* flag;
  std::uint8_t command;
  int limit;  // steps of one attempt
};

std::atomic<int> gSteps{0};
std::atomic<int> gRaiseAtStep{-1};
std::atomic<int>* gFlag = nullptr;
void CountingStep() {
  if (++gSteps == gRaiseAtStep) *gFlag = 1;
}

class CountedWaits : public SerialLinkTest, public testing::WithParamInterface<WaitCase> {
 protected:
  void SetUp() override {
    SerialLinkTest::SetUp();
    gSteps = 0;
    gFlag = GetParam().flag;
    VXMultiChanSetWaitStepFunction(CountingStep);
  }
  void TearDown() override {
    VXMultiChanSetWaitStepFunction(nullptr);
    SerialLinkTest::TearDown();
  }
  // Sends with the flag raised at `raiseAt` (-1: never); returns the result and checks the
  // number of packets that went out.
  int SendRaisingAt(int raiseAt, std::size_t packets) {
    const WaitCase& c = GetParam();
    gRaiseAtStep = raiseAt;
    SetPacket(Packet(kAddress, c.command));
    const int result = c.send();
    EXPECT_TRUE(peer_.waitForPackets(packets, 1s));
    EXPECT_EQ(peer_.received().size(), packets);
    return result;
  }
};

TEST_P(CountedWaits, RaisedBeforeTheLastCheckConfirmsWithOnePacket) {
  EXPECT_EQ(SendRaisingAt(GetParam().limit - 1, 1), 0);
  EXPECT_EQ(gSteps, GetParam().limit - 1);
}

TEST_P(CountedWaits, RaisedByTheLastStepIsSeenAfterTheSecondSend) {
  EXPECT_EQ(SendRaisingAt(GetParam().limit, 2), 0);
  EXPECT_EQ(gSteps, GetParam().limit);
}

TEST_P(CountedWaits, NoReplyGivesUpAfterTwoFullWaits) {
  EXPECT_EQ(SendRaisingAt(-1, 2), VXMULTICHAN_ERR_NO_REPLY);
  EXPECT_EQ(gSteps, 2 * GetParam().limit);
  EXPECT_EQ(peer_.received()[0], peer_.received()[1]);
}

INSTANTIATE_TEST_SUITE_P(
    SilentUnit, CountedWaits,
    testing::Values(WaitCase{"SC", VXMultiChanSendSC, &VXMultiChanComReady, 0x70, 1000},
                    WaitCase{"AddressCheck", VXMultiChanSendAddressCheck,
                             &VXMultiChanAddressCheckReady, 0x10, 50},
                    WaitCase{"Relays", VXMultiChanSendRelays, &VXMultiChanRelaysReady, 0x4F, 50},
                    WaitCase{"Streaming", VXMultiChanSendStreamingCommand,
                             &VXMultiChanStreamingData, 0x81, 3000}),
    [](const testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

TEST_F(SilentUnit, QuittingEndsTheWaitAtOnce) {
  SetPacket(Packet(kAddress, 0x70));
  std::atomic<Clock::time_point> quitAt{};
  std::thread quitter([&] {
    std::this_thread::sleep_for(100ms);
    quitAt = Clock::now();
    VXMultiChanQuitting = 1;
  });
  EXPECT_EQ(VXMultiChanSendSC(), VXMULTICHAN_ERR_QUIT_WAITING);
  const auto returnedAt = Clock::now();
  quitter.join();
  EXPECT_LT(returnedAt - quitAt.load(), 50ms);
  VXMultiChanQuitting = 0;
}

TEST_F(SilentUnit, BroadcastReturnsOnceTheBytesHaveLeft) {
  SetPacket(Packet(0xFF, 0x83));
  VXMultiChanComReady = 1;
  const auto start = Clock::now();
  EXPECT_EQ(VXMultiChanSendBroadcast(), 0);
  EXPECT_LT(Clock::now() - start, 100ms);
  EXPECT_EQ(VXMultiChanComReady, 0);
  ASSERT_TRUE(peer_.waitForPackets(1, 1s));
  EXPECT_EQ(peer_.received()[0], Packet(0xFF, 0x83));

  EXPECT_EQ(VXMultiChanDisconnect_ALLVERSIONS(), 0);  // the stop-streaming broadcast
  ASSERT_TRUE(peer_.waitForPackets(2, 1s));
  EXPECT_EQ(peer_.received()[1], Packet(0xFF, 0x83));
}

TEST_F(SilentUnit, FlagLeftSetSatisfiesTheNextSendAtOnce) {
  SetPacket(Packet(kAddress, 0x81));
  VXMultiChanStreamingData = 1;  // still streaming from an earlier request
  const auto start = Clock::now();
  EXPECT_EQ(VXMultiChanSendStreamingCommand(), 0);
  EXPECT_EQ(VXMultiChanStreamingData, 1);  // the streaming send leaves it set
  VXMultiChanComReady = 1;
  EXPECT_EQ(VXMultiChanSendSC(), 0);
  EXPECT_EQ(VXMultiChanComReady, 0);
  EXPECT_LT(Clock::now() - start, 500ms);
}

TEST_F(SilentUnit, HungUpLineFailsPromptly) {
  peer_.hangUp();
  SetPacket(Packet(kAddress, 0x70));
  const auto start = Clock::now();
  const int result = VXMultiChanSendSC();
  EXPECT_TRUE(result == VXMULTICHAN_ERR_QUEUE_BEFORE_SEND || result == VXMULTICHAN_ERR_SHORT_WRITE)
      << result;
  EXPECT_LT(Clock::now() - start, 1s);
}

TEST_F(SilentUnit, PortIsRaw38400EightNoneOneWithoutHandshake) {
  termios tio{};
  ASSERT_EQ(tcgetattr(peer_.masterFd(), &tio), 0);
  EXPECT_EQ(cfgetospeed(&tio), B38400);
  EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
  EXPECT_EQ(tio.c_lflag & ICANON, 0u);
  // A second program cannot open the port while the link holds it.
  EXPECT_EQ(OpenComConfig(kPort + 1, peer_.slavePath().c_str(), 38400, 0, 8, 1, 512, -1),
            kRs232ErrPortInUse);
}

class AnsweringUnit : public SerialLinkTest {
 protected:
  AnsweringUnit() : SerialLinkTest(Echo) {}
};

TEST_F(AnsweringUnit, EachSendWaitsForItsOwnFlag) {
  struct Case {
    const char* name;
    int (*send)(void);
    std::uint8_t command;
    std::atomic<int>* flag;
    int flagAfter;
  };
  const Case cases[] = {
      {"SendSC", VXMultiChanSendSC, 0x33, &VXMultiChanComReady, 0},
      {"SendAddressCheck", VXMultiChanSendAddressCheck, 0x10, &VXMultiChanAddressCheckReady, 0},
      {"SendRelays", VXMultiChanSendRelays, 0x4F, &VXMultiChanRelaysReady, 0},
      {"SendStreamingCommand", VXMultiChanSendStreamingCommand, 0x82, &VXMultiChanStreamingData, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetFlags();
    SetPacket(Packet(kAddress, c.command));
    const auto start = Clock::now();
    EXPECT_EQ(c.send(), 0);
    EXPECT_LT(Clock::now() - start, 500ms);
    EXPECT_EQ(c.flag->load(), c.flagAfter);
  }
  EXPECT_EQ(peer_.received().size(), 4u);  // one attempt each
}

class LateUnit : public SerialLinkTest {
 protected:
  // Misses the first copy and answers only once the second copy has come: the answer arrives
  // during the second attempt however long the first one took on a loaded machine.
  LateUnit()
      : SerialLinkTest([](const Bytes& packet, int index) -> std::vector<PeerReply> {
          if (index != 1) return {};
          return {{Packet(packet[1], packet[2], packet[3], 0x71, 0x35, 0x00, 0x41), 0ms}};
        }) {}
};

TEST_F(LateUnit, AnswerDuringTheSecondAttemptSucceeds) {
  SetPacket(Packet(kAddress, 0x70));
  EXPECT_EQ(VXMultiChanSendSC(), 0);
  ASSERT_TRUE(peer_.waitForPackets(2, 1s));
  EXPECT_EQ(peer_.received().size(), 2u);
  IncomingData in{};
  VXMultiChanReadIncoming_ALLVERSIONS(&in);
  EXPECT_EQ(in.PacketCommand, 0x70);
  EXPECT_FLOAT_EQ(in.DataValue, 7.135f);
}

class PolledUnit : public testing::Test {
 protected:
  void SetUp() override {
    setenv(("STRANDLINE_COM" + std::to_string(kPort)).c_str(), pty_.slavePath().c_str(), 1);
    VXMultiChanComport = kPort;
    ASSERT_EQ(VXMultiChanComInit(38400), 0) << Rs232LastErrorText();
  }
  void TearDown() override { CloseCom(kPort); }
  Pty pty_;
};

TEST_F(PolledUnit, TestSendReceiveReadsOneReply) {
  SetPacket(Packet(kAddress, 0x18));
  std::thread unit([&] {
    const Bytes request = pty_.read(8, 2s);
    pty_.write(request == Packet(kAddress, 0x18) ? Packet(kAddress, 0x18, 0, 1, 2, 3, 4) : Bytes{});
    (void)pty_.read(8, 2s);
    pty_.write({0x55, 1, 2, 3, 4, 5, 6, 7});
  });
  EXPECT_EQ(VXMultiChanTestSendReceive(), 0);
  const Bytes got(VXMultiChanCombufin, VXMultiChanCombufin + 8);
  EXPECT_EQ(got, Packet(kAddress, 0x18, 0, 1, 2, 3, 4));
  EXPECT_EQ(VXMultiChanTestSendReceive(), VXMULTICHAN_ERR_NO_REPLY);  // no start byte
  unit.join();
}

TEST(SerialLinkLifecycle, StartFailsOnAPortThatCannotOpenAndExitReleasesThePort) {
  setenv("STRANDLINE_COM6", "/nonexistent/tty", 1);
  EXPECT_EQ(VXMultiChanInitCommunications_ALLVERSIONS(6, 38400), VXMULTICHAN_ERR_PORT);
  EXPECT_EQ(VXMultiChannelTimerState, 0);

  Pty pty;
  setenv("STRANDLINE_COM6", pty.slavePath().c_str(), 1);
  VXMultiChanQuitting = 1;
  ASSERT_EQ(VXMultiChanInitCommunications_ALLVERSIONS(6, 38400), 0);
  EXPECT_EQ(VXMultiChanQuitting, 0);
  EXPECT_EQ(VXMultiChannelTimerState, 1);
  EXPECT_EQ(VXMultiChanCreateTimer_QRTONLY(), -1);  // one receive timer only

  VXMultiChanExit_ALLVERSIONS();
  EXPECT_EQ(VXMultiChanQuitting, 1);
  EXPECT_EQ(VXMultiChannelTimerState, 0);
  EXPECT_EQ(VXMultiChanDiscardTimer_QRTONLY(), -1);
  EXPECT_EQ(GetInQLen(6), kRs232ErrPortNotOpen);
  EXPECT_EQ(OpenComConfig(7, pty.slavePath().c_str(), 38400, 0, 8, 1, 512, -1), 0);  // free again
  CloseCom(7);
}

}  // namespace
