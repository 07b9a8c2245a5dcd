// A TCP proxy on the loopback between a client and the PostgreSQL server of the run (PGHOST,
// PGPORT), for a server or a box in between that keeps the connection up but stops answering:
// once a connection has carried its budget of bytes from the client, it forwards nothing more
// either way and stays open until the proxy ends (the server's session with it). Bounded: one
// thread, a few connections, everything closed when the proxy is destroyed.
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rudu::archive::test {

class StallingProxy {
 public:
  StallingProxy() {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(listen_, 8) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&at), &size) != 0)
      return;
    port_ = ntohs(at.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~StallingProxy() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (const Link& link : links_) {
      ::close(link.client);
      ::close(link.server);
    }
    if (listen_ >= 0) ::close(listen_);
  }
  StallingProxy(const StallingProxy&) = delete;
  StallingProxy& operator=(const StallingProxy&) = delete;

  int port() const { return port_; }
  // A URL of database through this proxy.
  std::string url(const std::string& database) const {
    return "postgresql://127.0.0.1:" + std::to_string(port_) + "/" + database;
  }
  // Connections opened from now on go silent after this many bytes from the client (-1: never).
  void stallAfter(long long bytes) { budget_ = bytes; }
  // Connections that went silent so far.
  int stalled() const { return stalled_.load(); }

 private:
  struct Link {
    int client = -1;
    int server = -1;
    long long budget = -1;  // bytes from the client still to forward; -1 without a limit
    bool silent = false;
  };

  static int ConnectUpstream() {
    const char* host = std::getenv("PGHOST");
    const char* portText = std::getenv("PGPORT");
    const std::string port = portText && *portText ? portText : "5432";
    if (host && host[0] == '/') {  // a socket directory
      sockaddr_un at{};
      at.sun_family = AF_UNIX;
      const std::string path = std::string(host) + "/.s.PGSQL." + port;
      std::strncpy(at.sun_path, path.c_str(), sizeof at.sun_path - 1);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) return fd;
      if (fd >= 0) ::close(fd);
      return -1;
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host && *host ? host : "localhost", port.c_str(), &hints, &found) != 0)
      return -1;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
      fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
      if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
        ::close(fd);
        fd = -1;
      }
    }
    ::freeaddrinfo(found);
    return fd;
  }

  static bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(fd, data, size);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  void run() {
    char buffer[16384];
    while (!stop_) {
      std::vector<pollfd> fds{{listen_, POLLIN, 0}};
      std::vector<std::size_t> owner{0};
      for (std::size_t i = 0; i < links_.size(); i++) {
        if (links_[i].silent || links_[i].client < 0) continue;
        fds.push_back({links_[i].client, POLLIN, 0});
        owner.push_back(i);
        fds.push_back({links_[i].server, POLLIN, 0});
        owner.push_back(i);
      }
      if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        const int client = ::accept(listen_, nullptr, nullptr);
        const int server = client >= 0 && links_.size() < 16 ? ConnectUpstream() : -1;
        if (server < 0) {
          if (client >= 0) ::close(client);
        } else {
          links_.push_back({client, server, budget_.load(), false});
        }
      }
      for (std::size_t k = 1; k < fds.size(); k++) {
        if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        Link& link = links_[owner[k]];
        if (link.silent || link.client < 0) continue;
        const bool fromClient = fds[k].fd == link.client;
        std::size_t want = sizeof buffer;
        if (fromClient && link.budget >= 0)
          want = static_cast<std::size_t>(std::min<long long>(link.budget, sizeof buffer));
        if (want == 0) {
          link.silent = true;  // the budget is spent: nothing more goes either way
          stalled_++;
          continue;
        }
        const ssize_t n = ::read(fds[k].fd, buffer, want);
        if (n <= 0 || !WriteAll(fromClient ? link.server : link.client, buffer,
                                static_cast<std::size_t>(n))) {
          ::close(link.client);
          ::close(link.server);
          link.client = link.server = -1;
          continue;
        }
        if (fromClient && link.budget >= 0) link.budget -= n;
      }
    }
  }

  int listen_ = -1;
  int port_ = 0;
  std::atomic<long long> budget_{-1};
  std::atomic<int> stalled_{0};
  std::atomic<bool> stop_{false};
  std::vector<Link> links_;  // the proxy's thread only (and the destructor after it ended)
  std::thread thread_;
};

}  // namespace rudu::archive::test
