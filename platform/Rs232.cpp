// RS-232 ports over POSIX termios. See Rs232.h for the contract.
//
// Each open port is a PortState held by shared_ptr in a fixed table: a call takes its own reference
// under the table lock and then works without it, so CloseCom cannot pull the descriptor from under
// a read that is still running; the descriptor is closed when the last call lets go. An eventfd
// wakes reads and writes that wait in poll when the port is closed.
//
// The descriptor is non-blocking with VMIN 1 / VTIME 0, so a read with nothing waiting fails with
// EAGAIN, while a read that returns 0 or fails with EIO means the peer hung up (a hung-up tty, or a
// pseudo-terminal whose master side was closed).
#include "platform/Rs232.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/Settings.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every PortState starts with this value, so reopening a port drops whatever SetComTime had set
// before.
constexpr int kDefaultTimeoutMs = 10000;

// Sole owner of one descriptor, with -1 standing for none. Copying is disabled and a move leaves
// -1 behind, so a descriptor is closed by one owner and closed once.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    // Without this test a move onto itself would close the descriptor in reset and then keep no
    // usable one.
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Setting -1 after the close makes a second reset harmless. Otherwise the destructor could close
  // the same number again after another thread had been given it for a new file.
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// What one open port shares between its reader, its writer and the settings calls. The fields that
// change while the port is in use are atomic, except the line counters, which countsMutex guards.
struct PortState {
  std::string path;
  UniqueFd fd;
  UniqueFd wake;  // eventfd, readable once the port is being closed
  std::atomic<int> timeoutMs{kDefaultTimeoutMs};
  std::atomic<bool> closing{false};
  std::atomic<bool> xonXoff{false};
  std::atomic<bool> rtsCts{false};
  std::atomic<int> pendingStatus{0};  // kComStat* bits noticed by reads and writes
  std::mutex countsMutex;             // guards the line-error counters below
  bool haveCounts = false;
  serial_icounter_struct counts{};

  ~PortState() {
    // The body of a destructor runs before its members are destroyed, so the descriptor is still
    // open here and the exclusive mode and lock can be given back. A state whose open failed has
    // no descriptor and skips this.
    if (fd) {
      ::ioctl(fd.get(), TIOCNXCL);
      ::flock(fd.get(), LOCK_UN);
    }
  }
};

std::mutex gTableMutex;
// Indexed directly by port number, hence the extra element; slot 0 stays unused because valid
// ports start at 1.
std::array<std::shared_ptr<PortState>, kRs232MaxPort + 1> gPorts;

// Kept per thread so that a reader and a writer on the same port do not overwrite each other's
// last error.
thread_local int tLastError = 0;
thread_local std::string tLastText;

bool traceOn() {
  // The environment is read once, at the first trace, and later changes to the variable have no
  // effect. Unset, empty and "0" all mean off.
  static const bool on = [] {
    const char* value = std::getenv("STRANDLINE_RS232_TRACE");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
  }();
  return on;
}

void trace(int port, const char* what, const char* bytes = nullptr, int count = 0) {
  if (!traceOn()) return;
  std::string line = "rs232 COM" + std::to_string(port) + " " + what;
  for (int i = 0; i < count; ++i) {
    // A blank, two hex digits and the terminator fill the four characters. The cast to unsigned
    // char keeps a byte such as 0xFF at two digits where char is signed.
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned char>(bytes[i]));
    line += hex;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

// Hands the code back so that callers can record the error and return it in one statement.
int fail(int code, std::string text) {
  tLastError = code;
  tLastText = std::move(text);
  return code;
}

int failOs(int code, const PortState& state, const char* call, int osError) {
  return fail(code, state.path + ": " + call + ": " + std::strerror(osError));
}

bool isHangUpError(int osError) {
  return osError == EIO || osError == ENXIO || osError == ENODEV;
}

// A hang-up is also stored in pendingStatus, so the next GetComStat reports it even if the thread
// that asks is not the one whose read or write failed.
int failIo(PortState& state, const char* call, int osError) {
  if (isHangUpError(osError)) {
    state.pendingStatus.fetch_or(kComStatHungUp);
    return failOs(kRs232ErrHungUp, state, call, osError);
  }
  if (osError == EBADF) return failOs(kRs232ErrPortNotOpen, state, call, osError);
  return failOs(kRs232ErrIo, state, call, osError);
}

void clearError() {
  tLastError = 0;
  tLastText.clear();
}

// Takes a port out of the table; its descriptor closes once no call uses it any more.
std::shared_ptr<PortState> takePort(int port) {
  // The exchange under the lock gives the state to one caller when two try to take the same port.
  // The returned reference outlives the lock, so a descriptor is not closed while the table is
  // held.
  std::lock_guard lock(gTableMutex);
  return std::exchange(gPorts[port], nullptr);
}

// Resets the calling thread's last error before looking, so a public call that starts here and
// succeeds leaves it at 0. On a null result error holds the code to return; otherwise error is
// left as it was.
std::shared_ptr<PortState> findPort(int port, int& error) {
  clearError();
  if (port < 1 || port > kRs232MaxPort) {
    error = fail(kRs232ErrInvalidPort, "COM" + std::to_string(port) + ": no such port number");
    return nullptr;
  }
  std::lock_guard lock(gTableMutex);
  auto state = gPorts[port];
  if (!state)
    error = fail(kRs232ErrPortNotOpen, "COM" + std::to_string(port) + ": port is not open");
  return state;
}

// Waits until the descriptor is ready for `events` or the deadline passes.
// Returns 1 when ready (a hang-up counts as ready: the following read or write reports it),
// 0 after the deadline, or a negative error.
int waitReady(PortState& state, short events, Clock::time_point deadline) {
  for (;;) {
    if (state.closing.load()) return fail(kRs232ErrPortNotOpen, state.path + ": port was closed");
    // Recomputed on each turn, so a signal that interrupts poll does not lengthen the wait.
    // Rounding up turns 0.3 ms into 1 ms; rounding down would give 0 and end the wait before the
    // deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    std::array<pollfd, 2> fds{{{state.fd.get(), events, 0}, {state.wake.get(), POLLIN, 0}}};
    // Once the deadline has passed, poll is still asked with a wait of 0, so a port with a
    // time-out of 0 gets one look at its descriptor.
    const int ready = ::poll(fds.data(), fds.size(), left > 0 ? static_cast<int>(left) : 0);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return failOs(kRs232ErrUnknownSystemError, state, "poll", errno);
    }
    // The wake descriptor is looked at before the port's own, so a close wins over data that
    // arrives at the same moment.
    if (fds[1].revents != 0) return fail(kRs232ErrPortNotOpen, state.path + ": port was closed");
    if (fds[0].revents & POLLNVAL)
      return fail(kRs232ErrPortNotOpen, state.path + ": port was closed");
    if (fds[0].revents != 0) return 1;
    // This uses the time left before the poll. When a wait of 50 ms runs out, left is still 50, so
    // the loop goes round once more, polls with 0 and then ends here.
    if (left <= 0) return 0;
  }
}

// Fixed once at the start of a call: all the partial reads or writes of a transfer share one
// time-out, and SetComTime does not touch a call already running.
Clock::time_point deadlineFor(const PortState& state) {
  return Clock::now() + std::chrono::milliseconds(state.timeoutMs.load());
}

// B0 doubles as the answer for a rate not in the table: 9600 gives B9600, 12345 gives B0. To
// termios B0 means dropping the line, so OpenComConfig refuses it before any device is opened.
speed_t speedFor(long baudRate) {
  static constexpr std::pair<long, speed_t> kRates[] = {
      {50, B50},           {75, B75},           {110, B110},         {134, B134},
      {150, B150},         {200, B200},         {300, B300},         {600, B600},
      {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
      {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
      {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
      {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
      {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
      {3500000, B3500000}, {4000000, B4000000}};
  for (const auto& [rate, speed] : kRates)
    if (rate == baudRate) return speed;
  return B0;
}

// Raw line settings; returns false with errno set when the device refuses them.
bool configureLine(int fd, speed_t speed, int parity, int dataBits, int stopBits) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return false;
  ::cfmakeraw(&tio);
  // cfmakeraw leaves several of these bits alone, IXOFF and CRTSCTS among them. Clearing them here
  // keeps flow control, parity or stop bits left by an earlier user of the device from mixing with
  // the settings asked for.
  tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK);
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  tio.c_cflag |= CLOCAL | CREAD;
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  // The index is valid because OpenComConfig lets through 5 to 8 data bits: 7 gives kSizes[2],
  // which is CS7.
  tio.c_cflag |= kSizes[dataBits - 5];
  if (stopBits == 2) tio.c_cflag |= CSTOPB;
  // CMSPAR makes the parity bit constant instead of computed. Together with PARODD it is a
  // constant 1 (mark), without PARODD a constant 0 (space).
  switch (parity) {
    case kParityOdd:
      tio.c_cflag |= PARENB | PARODD;
      break;
    case kParityEven:
      tio.c_cflag |= PARENB;
      break;
    case kParityMark:
      tio.c_cflag |= PARENB | PARODD | CMSPAR;
      break;
    case kParitySpace:
      tio.c_cflag |= PARENB | CMSPAR;
      break;
    default:
      break;
  }
  // Turns on input parity checking. As IGNPAR and PARMRK are both off, a byte with a parity error
  // reaches the reader as a zero byte instead of being dropped or marked.
  if (parity != kParityNone) tio.c_iflag |= INPCK;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) return false;
  return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Changes flags of the open line under the caller's control.
int updateLine(int port, const char* call, tcflag_t termios::*field, tcflag_t set, tcflag_t clear) {
  int error = 0;
  auto state = findPort(port, error);
  if (!state) return error;
  termios tio{};
  if (::tcgetattr(state->fd.get(), &tio) != 0) return failIo(*state, call, errno);
  // The member pointer lets SetXMode work on c_iflag and SetCTSMode on c_cflag through the same
  // code; bits named in neither mask keep their value.
  tio.*field = (tio.*field & ~clear) | set;
  if (::tcsetattr(state->fd.get(), TCSANOW, &tio) != 0) return failIo(*state, call, errno);
  return 0;
}

// Waits until written bytes have left; never longer than the port's time-out when flow control
// could hold the line.
void drainOutput(PortState& state) {
  // With no flow control the line speed alone decides how long the output takes, so tcdrain can be
  // left to wait. A peer that holds the line could block it without end, hence the timed loop
  // below.
  if (!state.xonXoff.load() && !state.rtsCts.load()) {
    ::tcdrain(state.fd.get());
    return;
  }
  const auto deadline = deadlineFor(state);
  int pending = 0;
  // A failing ioctl also ends the loop, so a device that has gone away does not cost the whole
  // time-out.
  while (::ioctl(state.fd.get(), TIOCOUTQ, &pending) == 0 && pending > 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

enum class Direction { kRead, kWrite };

// Reads into or writes from `buffer` until `count` bytes are done or the port's time-out passes.
// Returns the bytes done (a short count leaves kRs232ErrTimeout as the last error), or a negative
// error when none were done. The write direction never changes the buffer.
int transfer(int port, char* buffer, int count, Direction direction) {
  const bool reading = direction == Direction::kRead;
  int error = 0;
  auto state = findPort(port, error);
  if (!state) return error;
  if (buffer == nullptr || count < 0)
    return fail(kRs232ErrBadParameter, state->path + ": bad buffer");
  const auto deadline = deadlineFor(*state);
  int done = 0;
  while (done < count) {
    const auto left = static_cast<size_t>(count - done);
    // The transfer is tried before any waiting, so bytes already there are taken even with a
    // time-out of 0. Asked for 10 with 6 waiting, the first read gives 6, the next asks for 4,
    // gets EAGAIN and goes on to waitReady.
    const ssize_t n = reading ? ::read(state->fd.get(), buffer + done, left)
                              : ::write(state->fd.get(), buffer + done, left);
    if (n > 0) {
      done += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if ((n == 0 && reading) || (n < 0 && errno != EAGAIN)) {
      // End of file on a tty is a hang-up: the peer is gone, not silent.
      const int result = failIo(*state, reading ? "read" : "write", n == 0 ? EIO : errno);
      // Bytes already moved count for more than the error: their number is returned, and the
      // failure stays available through ReturnRS232Err.
      if (done == 0) return result;
      break;
    }
    const int ready = waitReady(*state, reading ? POLLIN : POLLOUT, deadline);
    if (ready < 0) {
      if (done == 0) return ready;
      break;
    }
    // A time-out is recorded but returned as a byte count, which may be 0; ComRdByte and
    // ComWrtByte turn that 0 into kRs232ErrTimeout.
    if (ready == 0) {
      fail(kRs232ErrTimeout, state->path + (reading ? ": read timed out" : ": write timed out"));
      break;
    }
  }
  trace(port, reading ? "read" : "wrote", buffer, done);
  return done;
}

// Lets the written bytes leave, then wakes every call still waiting on the port.
void closeTaken(int port, PortState& state) {
  // Draining comes first, while calls on the port can still finish normally. The flag is set
  // before the eventfd is written, so a waiting call notices one or the other. Nothing reads the
  // eventfd, so it stays readable and wakes every waiter, not just the first.
  drainOutput(state);
  state.closing.store(true);
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(state.wake.get(), &one, sizeof one);
  trace(port, "close");
}

}  // namespace

// For port 3 this tries STRANDLINE_COM3, then the setting "com3", then falls back to /dev/ttyS2. A
// variable or setting that is present but empty counts as missing.
std::string ComPortDevicePath(int port) {
  if (port < 1 || port > kRs232MaxPort) return {};
  const std::string envName = "STRANDLINE_COM" + std::to_string(port);
  if (const char* fromEnv = std::getenv(envName.c_str()); fromEnv != nullptr && *fromEnv != '\0')
    return fromEnv;
  if (auto fromSettings = RuduSetting("com" + std::to_string(port));
      fromSettings && !fromSettings->empty())
    return *fromSettings;
  return "/dev/ttyS" + std::to_string(port - 1);
}

int OpenComConfig(int port, const char* deviceName, long baudRate, int parity, int dataBits,
                  int stopBits, int inputQueueSize, int outputQueueSize) {
  (void)inputQueueSize;
  (void)outputQueueSize;
  if (port < 1 || port > kRs232MaxPort)
    return fail(kRs232ErrInvalidPort, "COM" + std::to_string(port) + ": no such port number");
  const std::string path = (deviceName != nullptr && *deviceName != '\0') ? std::string(deviceName)
                                                                          : ComPortDevicePath(port);
  const speed_t speed = speedFor(baudRate);
  // Checked before the previous port is taken down, so a call with bad settings leaves a port that
  // is already open as it was.
  if (speed == B0 || parity < kParityNone || parity > kParitySpace || dataBits < 5 ||
      dataBits > 8 || (stopBits != 1 && stopBits != 2))
    return fail(kRs232ErrBadParameter, path + ": unsupported line settings");

  clearError();
  // The old descriptor has to go before the open below, or its own exclusive hold could refuse the
  // same device. The reference ends with this statement; a call still running on the port may keep
  // the descriptor a little longer.
  if (auto previous = takePort(port)) closeTaken(port, *previous);  // reopening starts afresh

  auto state = std::make_shared<PortState>();
  state->path = path;
  // O_NONBLOCK also keeps open from waiting for a carrier, O_NOCTTY stops the device from becoming
  // the controlling terminal, and O_CLOEXEC keeps it from programs started later.
  state->fd = UniqueFd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!state->fd) {
    // errno is saved at once because building the message may change it.
    const int osError = errno;
    return failOs(osError == EBUSY ? kRs232ErrPortInUse : kRs232ErrCannotOpen, *state, "open",
                  osError);
  }
  if (::flock(state->fd.get(), LOCK_EX | LOCK_NB) != 0) {
    const int osError = errno;
    // Closed here so that the PortState destructor finds no descriptor. It would otherwise issue
    // TIOCNXCL, which acts on the device itself and would lift the exclusive mode set by the
    // program that holds the lock.
    state->fd.reset();
    return failOs(osError == EWOULDBLOCK ? kRs232ErrPortInUse : kRs232ErrCannotOpen, *state,
                  "flock", osError);
  }
  // From here on an early return drops the only reference to the state, and its destructor unlocks
  // and closes the device.
  if (!::isatty(state->fd.get())) return failOs(kRs232ErrNotSerialDevice, *state, "isatty", ENOTTY);
  if (::ioctl(state->fd.get(), TIOCEXCL) != 0)
    return failOs(kRs232ErrNotSerialDevice, *state, "TIOCEXCL", errno);
  if (!configureLine(state->fd.get(), speed, parity, dataBits, stopBits))
    return failOs(kRs232ErrNotSerialDevice, *state, "tcsetattr", errno);
  // Some adapters take their power from DTR and RTS; pseudo-terminals have no modem lines.
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(state->fd.get(), TIOCMBIS, &lines);
  ::tcflush(state->fd.get(), TCIOFLUSH);
  // The driver's counters run on from before this open, so the present values become the baseline
  // GetComStat compares with. Where the driver has no such counters, haveCounts stays false and
  // the comparison is skipped.
  state->haveCounts = ::ioctl(state->fd.get(), TIOCGICOUNT, &state->counts) == 0;
  state->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!state->wake) return failOs(kRs232ErrUnknownSystemError, *state, "eventfd", errno);

  trace(port, ("open " + path).c_str());
  // Published as the last step, so no other call can find a port that is only half set up.
  std::lock_guard lock(gTableMutex);
  gPorts[port] = std::move(state);
  return 0;
}

int CloseCom(int port) {
  if (port < 1 || port > kRs232MaxPort)
    return fail(kRs232ErrInvalidPort, "COM" + std::to_string(port) + ": no such port number");
  clearError();
  // Leaving the table comes before the draining, so calls that start while the last bytes go out
  // already get kRs232ErrPortNotOpen.
  auto state = takePort(port);
  if (!state)
    return fail(kRs232ErrPortNotOpen, "COM" + std::to_string(port) + ": port is not open");
  closeTaken(port, *state);
  return 0;
}

int SetXMode(int port, int mode) {
  const tcflag_t flags = IXON | IXOFF;
  const int result =
      updateLine(port, "SetXMode", &termios::c_iflag, mode ? flags : 0, mode ? 0 : flags);
  // The flag follows only after the line has accepted the change. drainOutput reads it to decide
  // between tcdrain and its timed loop.
  if (result == 0) {
    int error = 0;
    if (auto state = findPort(port, error)) state->xonXoff.store(mode != 0);
  }
  return result;
}

int SetCTSMode(int port, int mode) {
  const int result =
      updateLine(port, "SetCTSMode", &termios::c_cflag, mode ? CRTSCTS : 0, mode ? 0 : CRTSCTS);
  if (result == 0) {
    int error = 0;
    if (auto state = findPort(port, error)) state->rtsCts.store(mode != 0);
  }
  return result;
}

int SetComTime(int port, double timeoutSeconds) {
  int error = 0;
  auto state = findPort(port, error);
  if (!state) return error;
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(timeoutSeconds >= 0.0 && timeoutSeconds <= 3600.0))
    return fail(kRs232ErrBadParameter, state->path + ": time-out out of range");
  // 2.5 s is stored as 2500, and anything under half a millisecond becomes 0. The upper limit of
  // 3600 s gives 3600000, well within an int.
  state->timeoutMs.store(static_cast<int>(std::lround(timeoutSeconds * 1000.0)));
  return 0;
}

int FlushInQ(int port) {
  int error = 0;
  auto state = findPort(port, error);
  if (!state) return error;
  if (::tcflush(state->fd.get(), TCIFLUSH) != 0) return failIo(*state, "tcflush", errno);
  return 0;
}

int FlushOutQ(int port) {
  int error = 0;
  auto state = findPort(port, error);
  if (!state) return error;
  if (::tcflush(state->fd.get(), TCOFLUSH) != 0) return failIo(*state, "tcflush", errno);
  return 0;
}

int ComWrt(int port, const char* buffer, int count) {
  // The cast is sound because with kWrite transfer hands the buffer to ::write and the trace,
  // which only read it.
  return transfer(port, const_cast<char*>(buffer), count, Direction::kWrite);
}

int ComWrtByte(int port, int byte) {
  const char value = static_cast<char>(byte & 0xFF);
  const int written = ComWrt(port, &value, 1);
  if (written < 0) return written;
  return written == 1 ? 1 : kRs232ErrTimeout;
}

int ComRd(int port, char* buffer, int count) {
  return transfer(port, buffer, count, Direction::kRead);
}

int ComRdByte(int port) {
  char value = 0;
  const int got = ComRd(port, &value, 1);
  if (got < 0) return got;
  // For a single byte a count of 0 can come only from a time-out, as other failures with nothing
  // read are returned as negative codes.
  if (got == 0) return kRs232ErrTimeout;
  // The cast keeps the byte 0xFF at 255; as a signed char it would come out as -1 and look like an
  // error code.
  return static_cast<unsigned char>(value);
}

int GetInQLen(int port) {
  int error = 0;
  auto state = findPort(port, error);
  if (!state) return error;
  int waiting = 0;
  if (::ioctl(state->fd.get(), FIONREAD, &waiting) != 0) return failIo(*state, "FIONREAD", errno);
  return waiting;
}

int GetOutQLen(int port) {
  int error = 0;
  auto state = findPort(port, error);
  if (!state) return error;
  int pending = 0;
  if (::ioctl(state->fd.get(), TIOCOUTQ, &pending) != 0) return failIo(*state, "TIOCOUTQ", errno);
  return pending;
}

int GetComStat(int port) {
  int error = 0;
  auto state = findPort(port, error);
  if (!state) return error;
  // Reading and clearing in one step means a bit set by another thread meanwhile is either
  // returned now or kept for the next call.
  int bits = state->pendingStatus.exchange(0);
  pollfd pfd{state->fd.get(), POLLIN, 0};
  // poll reports POLLHUP and POLLERR without being asked, so a hang-up shows up here even if no
  // read or write has met it yet.
  if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR))) bits |= kComStatHungUp;
  std::lock_guard lock(state->countsMutex);
  if (state->haveCounts) {
    serial_icounter_struct now{};
    if (::ioctl(state->fd.get(), TIOCGICOUNT, &now) == 0) {
      // The counters are cumulative, so a difference means something happened since the last call:
      // parity going from 3 to 5 sets kComStatParity once, and the number of errors is not passed
      // on. Testing for inequality also copes with a counter that wraps.
      const auto& before = state->counts;
      if (now.buf_overrun != before.buf_overrun) bits |= kComStatInputLost;
      if (now.parity != before.parity) bits |= kComStatParity;
      if (now.overrun != before.overrun) bits |= kComStatOverrun;
      if (now.frame != before.frame) bits |= kComStatFraming;
      if (now.brk != before.brk) bits |= kComStatBreak;
      state->counts = now;
    } else if (isHangUpError(errno)) {
      bits |= kComStatHungUp;
    }
  }
  return bits;
}

int ComBreak(int port, int milliseconds) {
  int error = 0;
  auto state = findPort(port, error);
  if (!state) return error;
  if (milliseconds < 1 || milliseconds > 10000)
    return fail(kRs232ErrBadParameter, state->path + ": break length out of range");
  // Bytes still queued are given the chance to leave first, so that the break does not cut into
  // them.
  drainOutput(*state);
  if (::ioctl(state->fd.get(), TIOCSBRK) != 0) return failIo(*state, "TIOCSBRK", errno);
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  if (::ioctl(state->fd.get(), TIOCCBRK) != 0) return failIo(*state, "TIOCCBRK", errno);
  trace(port, "break");
  return 0;
}

int ReturnRS232Err(void) {
  return tLastError;
}

const char* GetRS232ErrorString(int errorCode) {
  switch (errorCode) {
    case 0:
      return "No error";
    case kRs232ErrUnknownSystemError:
      return "Unexpected system error";
    case kRs232ErrInvalidPort:
      return "Invalid port number";
    case kRs232ErrPortNotOpen:
      return "Port is not open";
    case kRs232ErrBadParameter:
      return "Unsupported port setting";
    case kRs232ErrCannotOpen:
      return "Cannot open the port's device";
    case kRs232ErrPortInUse:
      return "Port is in use by another program";
    case kRs232ErrNotSerialDevice:
      return "Device is not a serial port";
    case kRs232ErrHungUp:
      return "The other end hung up";
    case kRs232ErrIo:
      return "Input/output error";
    case kRs232ErrTimeout:
      return "Timeout";
    default:
      return "Unknown RS-232 error";
  }
}

const char* Rs232LastErrorText(void) {
  // The pointer refers to this thread's own string and may be invalid after its next RS-232 call,
  // so a caller that needs the text for longer has to copy it.
  return tLastText.c_str();
}
