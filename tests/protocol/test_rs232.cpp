// RS-232 calls over a pseudo-terminal: line settings as the other end sees them, byte
// transparency, exclusive access, timed reads, queue lengths and a hung-up peer.
#include "platform/Rs232.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <numeric>
#include <thread>

#include <termios.h>

#include "PtyPeer.h"
#include "platform/Settings.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kPort = 3;

// Fixture with COM3 open on the slave of pty_, by explicit path, so no port mapping is involved.
// The test plays the other device through the master.
class Rs232Test : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(OpenComConfig(kPort, pty_.slavePath().c_str(), 38400, kParityNone, 8, 1, 512, -1), 0)
        << Rs232LastErrorText();
  }
  // The result is ignored because some tests have already closed the port themselves.
  void TearDown() override { CloseCom(kPort); }

  // Waits until the slave side has `count` bytes waiting (pty data arrives through a work queue).
  bool waitInQ(int count) {
    const auto deadline = Clock::now() + 2s;
    while (Clock::now() < deadline) {
      if (GetInQLen(kPort) >= count) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  Pty pty_;
};

TEST_F(Rs232Test, LineIsRaw38400EightNoneOneWithoutHandshake) {
  ASSERT_EQ(SetXMode(kPort, 0), 0);
  ASSERT_EQ(SetCTSMode(kPort, 0), 0);
  termios tio{};  // the master reads the slave's settings
  ASSERT_EQ(tcgetattr(pty_.masterFd(), &tio), 0);
  EXPECT_EQ(cfgetospeed(&tio), B38400);
  EXPECT_EQ(cfgetispeed(&tio), B38400);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  // No parity, one stop bit and no RTS/CTS handshake: each of these is a set bit, so all must be
  // 0.
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
}

TEST_F(Rs232Test, EveryByteValuePassesUnchangedBothWays) {
  Bytes all(256);
  std::iota(all.begin(), all.end(), 0);  // includes XON, XOFF, CR, LF, ^C
  pty_.write(all);
  ASSERT_TRUE(waitInQ(256));
  char in[256];
  ASSERT_EQ(ComRd(kPort, in, 256), 256);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(static_cast<unsigned char>(in[i]), i);

  // Sends the received bytes back, so one buffer checks both directions.
  ASSERT_EQ(ComWrt(kPort, in, 256), 256);
  EXPECT_EQ(pty_.read(256, 2s), all);
  EXPECT_EQ(ComWrtByte(kPort, 0x13), 1);
  EXPECT_EQ(pty_.read(1, 2s), Bytes{0x13});
}

TEST_F(Rs232Test, SecondOpenOfTheSameDeviceFails) {
  // A different COM number on the same path shows that the refusal concerns the device, not the
  // port number.
  EXPECT_EQ(OpenComConfig(kPort + 1, pty_.slavePath().c_str(), 38400, 0, 8, 1, 512, -1),
            kRs232ErrPortInUse);
  EXPECT_NE(std::string(Rs232LastErrorText()).find(pty_.slavePath()), std::string::npos);
  ASSERT_EQ(CloseCom(kPort), 0);
  EXPECT_EQ(OpenComConfig(kPort + 1, pty_.slavePath().c_str(), 38400, 0, 8, 1, 512, -1), 0);
  EXPECT_EQ(CloseCom(kPort + 1), 0);
}

TEST_F(Rs232Test, ReadsWaitAtMostTheTimeOut) {
  ASSERT_EQ(SetComTime(kPort, 0.05), 0);
  char in[8];
  auto start = Clock::now();
  // ComRd reports silence as 0 bytes, with the time-out in ReturnRS232Err; ComRdByte returns the
  // time-out code itself.
  EXPECT_EQ(ComRd(kPort, in, 8), 0);
  EXPECT_EQ(ReturnRS232Err(), kRs232ErrTimeout);
  EXPECT_EQ(ComRdByte(kPort), kRs232ErrTimeout);
  // Two reads of 50 ms each should take about 100 ms; 90 leaves room for rounding.
  EXPECT_GE(Clock::now() - start, 90ms);
  EXPECT_LT(Clock::now() - start, 2s);

  pty_.write({1, 2, 3});
  EXPECT_EQ(ComRd(kPort, in, 8), 3);  // a partial read returns what came
  EXPECT_EQ(ReturnRS232Err(), kRs232ErrTimeout);
  EXPECT_EQ(in[2], 3);
  pty_.write({4});
  EXPECT_EQ(ComRd(kPort, in, 1), 1);
  EXPECT_EQ(ReturnRS232Err(), 0);  // a call that succeeds clears the last error
}

TEST_F(Rs232Test, QueueLengthsAndFlush) {
  EXPECT_EQ(GetInQLen(kPort), 0);
  EXPECT_EQ(GetOutQLen(kPort), 0);
  pty_.write({1, 2, 3, 4, 5});
  ASSERT_TRUE(waitInQ(5));
  EXPECT_EQ(GetInQLen(kPort), 5);
  EXPECT_EQ(FlushInQ(kPort), 0);
  EXPECT_EQ(GetInQLen(kPort), 0);
  EXPECT_EQ(FlushOutQ(kPort), 0);
  EXPECT_EQ(GetComStat(kPort), 0);
  EXPECT_EQ(ComBreak(kPort, 10), 0);
}

TEST_F(Rs232Test, HungUpPeerIsAnErrorNotSilence) {
  // The time-out of 5 s is far above the 1 s allowed below, so a single call that waited it out
  // would fail the test.
  ASSERT_EQ(SetComTime(kPort, 5.0), 0);
  pty_.hangUp();
  const auto start = Clock::now();
  char in[8];
  EXPECT_EQ(ComRd(kPort, in, 8), kRs232ErrHungUp);
  EXPECT_EQ(ComRdByte(kPort), kRs232ErrHungUp);
  EXPECT_LT(GetInQLen(kPort), 0);
  EXPECT_LT(GetOutQLen(kPort), 0);
  EXPECT_LT(ComWrtByte(kPort, 0x0A), 0);
  // The status is a set of bits, so only the hang-up bit is tested.
  EXPECT_NE(GetComStat(kPort) & kComStatHungUp, 0);
  EXPECT_LT(Clock::now() - start, 1s);  // no time-out was waited for
}

TEST_F(Rs232Test, CloseWakesAWaitingReader) {
  ASSERT_EQ(SetComTime(kPort, 10.0), 0);
  // The async policy forces a separate thread; a deferred call would not start until get(), and
  // wait_for would never report ready.
  auto reader = std::async(std::launch::async, [] {
    char in[8];
    return ComRd(kPort, in, 8);
  });
  // Gives the reader time to block inside ComRd before the port is closed.
  std::this_thread::sleep_for(50ms);
  const auto start = Clock::now();
  ASSERT_EQ(CloseCom(kPort), 0);
  // 2 s is well below the reader's 10 s time-out, so only the close can have woken it.
  ASSERT_EQ(reader.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(reader.get(), kRs232ErrPortNotOpen);
  EXPECT_LT(Clock::now() - start, 2s);
}

TEST(Rs232, ErrorsNameTheirCause) {
  char in[1];
  // Valid ports run from 1 to kRs232MaxPort; both neighbours of that range are refused before the
  // port's state matters.
  EXPECT_EQ(ComRd(0, in, 1), kRs232ErrInvalidPort);
  EXPECT_EQ(ComRd(kRs232MaxPort + 1, in, 1), kRs232ErrInvalidPort);
  EXPECT_EQ(ComRd(9, in, 1), kRs232ErrPortNotOpen);
  EXPECT_EQ(CloseCom(9), kRs232ErrPortNotOpen);
  EXPECT_EQ(OpenComConfig(9, "/nonexistent/tty", 38400, 0, 8, 1, 512, -1), kRs232ErrCannotOpen);
  EXPECT_NE(std::string(Rs232LastErrorText()).find("/nonexistent/tty"), std::string::npos);
  // /dev/null can be opened but is not a terminal, which gives a different error from a missing
  // path.
  EXPECT_EQ(OpenComConfig(9, "/dev/null", 38400, 0, 8, 1, 512, -1), kRs232ErrNotSerialDevice);
  Pty pty;
  // The device is usable in both calls, so the odd speed and then the 9 data bits are what is
  // refused.
  EXPECT_EQ(OpenComConfig(9, pty.slavePath().c_str(), 12345, 0, 8, 1, 512, -1),
            kRs232ErrBadParameter);
  EXPECT_EQ(OpenComConfig(9, pty.slavePath().c_str(), 38400, 0, 9, 1, 512, -1),
            kRs232ErrBadParameter);
  EXPECT_STREQ(GetRS232ErrorString(kRs232ErrPortInUse), "Port is in use by another program");
}

TEST(Rs232, DevicePathComesFromTheEnvironmentThenTheSettingsThenTheDefault) {
  char home[] = "/tmp/rudu-rs232-XXXXXX";
  ASSERT_NE(mkdtemp(home), nullptr);
  // Points the settings at a temporary directory, so the user's own are neither read nor changed.
  setenv("STRANDLINE_HOME", home, 1);
  unsetenv("STRANDLINE_COM2");
  // With no variable and no setting, COM n maps to ttyS(n-1).
  EXPECT_EQ(ComPortDevicePath(2), "/dev/ttyS1");
  ASSERT_EQ(RuduSetSetting("com2", "/dev/ttyUSB0"), 0);
  EXPECT_EQ(ComPortDevicePath(2), "/dev/ttyUSB0");
  // A setting for one port leaves the others at their default.
  EXPECT_EQ(ComPortDevicePath(3), "/dev/ttyS2");
  setenv("STRANDLINE_COM2", "/tmp/sim-com2", 1);
  // The setting for com2 still exists here, so this shows that the environment wins over it.
  EXPECT_EQ(ComPortDevicePath(2), "/tmp/sim-com2");
  unsetenv("STRANDLINE_COM2");
  EXPECT_EQ(ComPortDevicePath(0), "");
  std::filesystem::remove_all(home);

  Pty pty;  // an empty device name opens the mapped path
  setenv("STRANDLINE_COM7", pty.slavePath().c_str(), 1);
  EXPECT_EQ(OpenComConfig(7, "", 38400, 0, 8, 1, 512, -1), 0);
  EXPECT_EQ(ComWrtByte(7, 0x55), 1);
  EXPECT_EQ(pty.read(1, 2s), Bytes{0x55});
  EXPECT_EQ(CloseCom(7), 0);
  // The path dies with `pty`, so a later test must not find it under COM7.
  unsetenv("STRANDLINE_COM7");
}

}  // namespace
