// The receive handler fed arbitrary bytes from the line. The bytes go into a pseudo-terminal and
// the real handler takes them through the RS-232 layer, as it does from a unit; every decoded
// packet is then taken out of the handler's buffer as the data receive timer does.
//
// Input: byte 0 is the address and byte 1 the selector of the request in progress, bit 0 of
// byte 2 chooses the serial-number form of firmware 7.01 and later; the rest is the line.
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/Rs232.h"
#include "protocol/ReceiveHandler.h"
#include "protocol/SerialLink.h"

namespace {

constexpr int kPort = 7;
constexpr std::size_t kMaxLineBytes = 512;  // well inside the terminal's input buffer

// The unit's end of the line; the handler reads the other end as COM port kPort.
int OpenLine() {
  int master = -1, slave = -1;
  char path[256] = {0};
  if (::openpty(&master, &slave, path, nullptr, nullptr) != 0) {
    std::perror("openpty");
    std::abort();
  }
  ::close(slave);
  setenv(("STRANDLINE_COM" + std::to_string(kPort)).c_str(), path, 1);
  VXMultiChanComport = kPort;
  if (VXMultiChanComInit(38400) != 0) {
    std::fprintf(stderr, "cannot open %s: %s\n", path, Rs232LastErrorText());
    std::abort();
  }
  // The bytes are all in the queue before the handler runs: a short packet need not wait.
  SetComTime(kPort, 0.0);
  return master;
}

// libFuzzer's timeout alarm is installed without SA_RESTART: a write it interrupts is tried again.
void WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fprintf(stderr, "cannot write to the line: %s\n", std::strerror(errno));
      std::abort();
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// The terminal hands written bytes to the reading side a moment later.
void WaitForInput(int count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (GetInQLen(kPort) < count) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "the line did not deliver %d bytes\n", count);
      std::abort();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int master = OpenLine();
  if (size < 3) return 0;
  VXMultiChanSentAddress = data[0];
  VXMultiChanSentSelector = data[1];
  VXMultiChanGetSensorSNFlag = (data[2] & 1) != 0 ? 701 : 0;
  const std::uint8_t* line = data + 3;
  const std::size_t count = std::min(size - 3, kMaxLineBytes);

  FlushInQ(kPort);
  WriteAll(master, line, count);
  WaitForInput(static_cast<int>(count));
  for (std::size_t ticks = 0; ticks <= count && GetInQLen(kPort) >= 8; ++ticks) {
    VXMultiChanDataHandler();
    IncomingData packet{};
    VXMultiChanReadIncoming_ALLVERSIONS(&packet);
  }

  VXMultiChanComReady = 0;
  VXMultiChanAddressCheckReady = 0;
  VXMultiChanRelaysReady = 0;
  VXMultiChanStreamingData = 0;
  VXMultiChanFlushedQ = 0;
  return 0;
}
