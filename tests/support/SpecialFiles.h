// Special files in place of a record file (a FIFO, a folder, a link to /dev/zero) for the tests
// that a load or save refuses them at once, and a watchdog that ends a read blocked on a FIFO, so
// that a regression fails the test instead of hanging it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rudu::test {

struct SpecialFile {
  const char* kind;
  const char* reason;  // a part of the refusal's text
  std::function<void(const std::filesystem::path&)> make;
};

inline std::vector<SpecialFile> SpecialFiles() {
  return {
      {"FIFO", "it is a FIFO (named pipe), not a regular file",
       [](const std::filesystem::path& p) { ::mkfifo(p.c_str(), 0644); }},
      {"folder", "it is a folder, not a regular file",
       [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
      {"link to /dev/zero", "it is a character device, not a regular file",
       [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }},
  };
}

// Runs call. Should it still run after a generous grace period, a writer opens the FIFO at fifo
// (when there is one), which ends an open or read that waits on it; returns false then.
inline bool ReturnsWithoutWaiting(const std::function<void()>& call,
                                  const std::filesystem::path& fifo) {
  std::mutex m;
  std::condition_variable done;
  bool finished = false;
  bool rescued = false;
  std::thread watchdog([&] {
    std::unique_lock lock(m);
    if (done.wait_for(lock, std::chrono::seconds(20), [&] { return finished; })) return;
    rescued = true;
    lock.unlock();
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  });
  call();
  {
    std::lock_guard lock(m);
    finished = true;
  }
  done.notify_all();
  watchdog.join();
  return !rescued;
}

}  // namespace rudu::test
