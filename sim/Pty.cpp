/*
 * Opens a pseudo-terminal pair and puts it in raw mode, with each descriptor owned by a UniqueFd,
 * so a throw halfway through the constructor still closes what was opened.
 */
#include "sim/Pty.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace sim {
namespace {

// Reads errno, so call it straight after the failing call, before anything else can change it.
[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void makeRaw(int fd) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) fail("tcgetattr on the pseudo-terminal");
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, B38400);
  cfsetospeed(&tio, B38400);
  if (tcsetattr(fd, TCSANOW, &tio) != 0) fail("tcsetattr on the pseudo-terminal");
}

}  // namespace

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Pty::Pty() {
  master_.reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master_) fail("posix_openpt");
  if (grantpt(master_.get()) != 0) fail("grantpt");
  // The slave cannot be opened before it is unlocked.
  if (unlockpt(master_.get()) != 0) fail("unlockpt");
  char name[256];
  if (ptsname_r(master_.get(), name, sizeof name) != 0) fail("ptsname_r");
  slavePath_ = name;
  slave_.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave_) fail("opening the pseudo-terminal's slave side");
  makeRaw(slave_.get());
  makeRaw(master_.get());
  // The flags are read first so that setting O_NONBLOCK keeps the others.
  const int flags = fcntl(master_.get(), F_GETFL);
  if (flags < 0 || fcntl(master_.get(), F_SETFL, flags | O_NONBLOCK) != 0) fail("fcntl O_NONBLOCK");
}

}  // namespace sim
