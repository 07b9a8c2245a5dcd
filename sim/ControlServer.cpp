/*
 * Runs the command channels for standard input and the unix socket. A channel thread waits in poll
 * for its input and for the read end of the stop pipe, gathers bytes up to a newline, passes the
 * line to a Control and writes the reply back. stop writes one byte that no thread reads, so the
 * pipe stays readable and wakes both loops. It joins the threads before it gives up the listener
 * they use.
 */
#include "sim/ControlServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>

namespace sim {
namespace {

// write may take just part of the text, so the loop goes on from where it stopped. A signal leads
// to a retry; other failures drop the rest of the reply.
void writeText(int fd, std::string text) {
  text += '\n';
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Splits complete lines off buffer and answers each.
void answerLines(std::string& buffer, Control& control, int out) {
  // Text after the last newline waits in buffer for the next read: "load 5\nsta" runs "load 5" and
  // keeps "sta".
  std::size_t newline;
  while ((newline = buffer.find('\n')) != std::string::npos) {
    const std::string line = buffer.substr(0, newline);
    buffer.erase(0, newline + 1);
    writeText(out, control.execute(line));
  }
  if (buffer.size() > 4096) buffer.clear();  // an endless line is nobody's command
}

}  // namespace

ControlServer::ControlServer(Simulator& simulator, std::function<void()> onQuit)
    : sim_(simulator), onQuit_(std::move(onQuit)) {
  int fds[2];
  // Made before a thread can start, because both loops poll the read end.
  if (::pipe2(fds, O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  stopRead_.reset(fds[0]);
  stopWrite_.reset(fds[1]);
}

ControlServer::~ControlServer() {
  // The threads use this object's members, and destroying a std::thread that is still joinable
  // ends the program.
  stop();
}

void ControlServer::serveStdin() {
  threads_.emplace_back([this] { stdinLoop(); });
}

void ControlServer::listen(const std::string& path) {
  sockaddr_un addr{};
  // The >= leaves room for the terminating zero that the memcpy below copies too.
  if (path.size() >= sizeof addr.sun_path)
    throw std::runtime_error("control socket path too long: " + path);
  struct stat st {};
  // lstat does not follow links, so a symlink at path is refused even when it leads to a socket.
  // An old socket file has to go because bind fails on an existing path.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode))
      throw std::runtime_error("refusing to replace " + path + ": it is not a socket");
    ::unlink(path.c_str());
  }
  listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener_) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // Masking 0177 creates the socket file with mode 0600. The mask belongs to the whole process, so
  // it is put back right after bind.
  const mode_t old = ::umask(0177);
  const int bound = ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  if (bound != 0 || ::listen(listener_.get(), 4) != 0)
    throw std::runtime_error("cannot listen on " + path + ": " + std::strerror(errno));
  socketPath_ = path;
  threads_.emplace_back([this] { socketLoop(); });
}

// Must not run on a channel thread, for instance from inside onQuit, because a thread cannot join
// itself.
void ControlServer::stop() {
  if (stopWrite_) {
    const char byte = 1;
    [[maybe_unused]] auto ignored = ::write(stopWrite_.get(), &byte, 1);
  }
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
  if (!socketPath_.empty()) {
    ::unlink(socketPath_.c_str());
    socketPath_.clear();
  }
  listener_.reset();
}

void ControlServer::stdinLoop() {
  Control control(sim_, onQuit_);
  std::string buffer;
  while (true) {
    pollfd fds[2] = {{0, POLLIN, 0}, {stopRead_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the input, so a stop request wins over waiting commands.
    if (fds[1].revents) return;
    char chunk[512];
    const ssize_t n = ::read(0, chunk, sizeof chunk);
    if (n <= 0) return;
    buffer.append(chunk, static_cast<std::size_t>(n));
    answerLines(buffer, control, 1);
  }
}

void ControlServer::socketLoop() {
  struct Client {
    UniqueFd fd;
    std::string buffer;
    std::unique_ptr<Control> control;
  };
  std::map<int, Client> clients;
  while (true) {
    // Positions matter: 0 is the stop pipe, 1 the listener, and clients start at 2. The list is
    // rebuilt for each poll, so a new client is first read in the next round.
    std::vector<pollfd> fds{{stopRead_.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0}};
    for (const auto& [fd, client] : clients) fds.push_back({fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) return;
    if (fds[1].revents & POLLIN) {
      UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (fd) {
        // Read before the descriptor is moved into the Client.
        const int key = fd.get();
        clients[key] = Client{std::move(fd), {}, std::make_unique<Control>(sim_, onQuit_)};
      }
    }
    // Walks the polled list rather than the map, so erasing a client here does not disturb the
    // loop.
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      Client& client = clients[fds[i].fd];
      char chunk[512];
      const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
      if (n <= 0) {
        clients.erase(fds[i].fd);
        continue;
      }
      client.buffer.append(chunk, static_cast<std::size_t>(n));
      answerLines(client.buffer, *client.control, fds[i].fd);
    }
  }
}

}  // namespace sim
