/*
 * Serves a bus of units over a pseudo-terminal, with one thread doing both the reading and the
 * writing. Each pass of its loop queues readings that have come due, writes the queued jobs whose
 * time has come, sleeps until the next deadline or input, then turns requests into replies.
 * Replies and readings alike go through the armed faults into one queue ordered by time. The mutex
 * covers bus, faults and queue, and is released while bytes go out.
 */
#include "sim/Simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

namespace sim {
namespace {

// 38400 baud, 10 bits a byte (start, 8 data, stop).
constexpr auto kByteTime = std::chrono::nanoseconds(1'000'000'000LL * 10 / 38400);
// Longest single wait in run(). Only stop() writes to the wake pipe, so a change made by another
// thread, such as a newly queued deadline on the bus, is noticed when this wait ends at the
// latest.
constexpr auto kIdlePoll = std::chrono::milliseconds(100);

timespec toTimespec(Clock::duration d) {
  // A deadline already past gives a negative duration, which ppoll rejects with EINVAL; clamping
  // to zero makes it return at once. 1.5 s becomes {1, 500000000}.
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(d, Clock::duration::zero()));
  return timespec{static_cast<time_t>(ns.count() / 1'000'000'000),
                  static_cast<long>(ns.count() % 1'000'000'000)};
}

// Counts the serving thread as busy for the life of the scope.
class BusyScope {
 public:
  explicit BusyScope(std::atomic<int>& count) : count_(count) { ++count_; }
  ~BusyScope() { --count_; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  std::atomic<int>& count_;
};

}  // namespace

// No lock is needed here, as the serving thread does not exist yet.
Simulator::Simulator(Scenario scenario) {
  for (Unit& unit : scenario.units) bus_.add(std::move(unit));
  for (const Fault& fault : scenario.faults) faults_.add(fault);
  pace_ = scenario.pace;
}

Simulator::~Simulator() {
  stop();
}

void Simulator::start() {
  if (running()) return;
  pty_ = std::make_unique<Pty>();
  slavePath_ = pty_->slavePath();
  int fds[2];
  // Non-blocking at both ends: the drain loop in run() ends when the pipe is empty, and wake()
  // cannot hang on a full one.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::system_error(errno, std::generic_category(), "pipe2");
  wakeRead_.reset(fds[0]);
  wakeWrite_.reset(fds[1]);
  origin_ = Clock::now();
  {
    std::lock_guard lock(mutex_);
    for (Unit* unit : bus_.units()) unit->restartProfile(origin_);
  }
  // Cleared before the thread starts, so that a simulator that was stopped can serve again.
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
}

void Simulator::stop() {
  if (!running()) return;
  // The flag must be set before the wake byte, or the thread could wake, see it still false and go
  // back to sleep. The descriptors are closed only after the join because the thread uses them
  // until then.
  stopping_ = true;
  wake();
  thread_.join();
  pty_.reset();
  wakeRead_.reset();
  wakeWrite_.reset();
}

void Simulator::wake() {
  if (wakeWrite_) {
    const std::uint8_t byte = 1;
    // A failed write on a full pipe does no harm: the bytes already in it wake the thread.
    [[maybe_unused]] auto ignored = ::write(wakeWrite_.get(), &byte, 1);
  }
}

void Simulator::setProfile(std::uint8_t address, LoadProfile profile) {
  withUnit(address, [&](Unit& unit) { unit.setProfile(std::move(profile), Clock::now()); });
}

void Simulator::setNoise(std::uint8_t address, double sigma, std::uint64_t seed) {
  withUnit(address, [&](Unit& unit) { unit.setNoise(sigma, seed); });
}

void Simulator::addFault(Fault fault) {
  std::lock_guard lock(mutex_);
  faults_.add(std::move(fault));
}

void Simulator::clearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

std::vector<Fault> Simulator::faults() const {
  std::lock_guard lock(mutex_);
  return faults_.active();
}

void Simulator::enqueue(const Outgoing& outgoing) {
  // An empty result queues nothing, so the packet is never sent. The key is the job's own due
  // time, which a fault may have moved; jobs with equal times keep their order of insertion.
  if (auto job = faults_.apply(outgoing.packet, outgoing.from, outgoing.due))
    queue_.emplace(job->due, std::move(*job));
}

void Simulator::run() {
  const int master = pty_->master();
  while (!stopping_) {
    Clock::time_point next = Clock::now() + kIdlePoll;
    {
      std::lock_guard lock(mutex_);
      for (const Outgoing& reading : bus_.takeDueReadings(Clock::now())) enqueue(reading);
    }
    writeDue();
    {
      std::lock_guard lock(mutex_);
      // The earliest deadline wins: a job due in 3 ms and a reading due in 8 ms give a wait of 3
      // ms.
      if (!queue_.empty()) next = std::min(next, queue_.begin()->first);
      if (auto due = bus_.nextStreamDue()) next = std::min(next, *due);
    }
    std::array<pollfd, 2> fds{pollfd{master, POLLIN, 0}, pollfd{wakeRead_.get(), POLLIN, 0}};
    const timespec timeout = toTimespec(next - Clock::now());
    const int ready = ::ppoll(fds.data(), fds.size(), &timeout, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents & POLLIN) {
      std::uint8_t drain[64];
      while (::read(wakeRead_.get(), drain, sizeof drain) > 0) {
      }
    }
    // Input is read first even if a hangup is flagged too. With no one on the slave side ppoll
    // returns at once with POLLHUP, so the short sleep keeps the loop from spinning.
    if (fds[0].revents & POLLIN)
      readRequests();
    else if (fds[0].revents & (POLLHUP | POLLERR))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool Simulator::behind() const {
  if (busy_ > 0) return true;
  int waiting = 0;
  if (pty_ && ::ioctl(pty_->master(), FIONREAD, &waiting) == 0 && waiting > 0) return true;
  std::lock_guard lock(mutex_);
  return !queue_.empty() && queue_.begin()->first <= Clock::now();
}

void Simulator::readRequests() {
  const BusyScope busy(busy_);
  std::uint8_t buffer[256];
  while (true) {
    const ssize_t n = ::read(pty_->master(), buffer, sizeof buffer);
    // The only way out of the loop, so it relies on a master that does not block when no bytes are
    // left.
    if (n <= 0) return;
    const Clock::time_point now = Clock::now();
    for (const Packet& request :
         framer_.feed(std::span(buffer, static_cast<std::size_t>(n)), now)) {
      log_.add(LogEntry{now, Direction::Received, {request.begin(), request.end()}, {}});
      // Locked per request, so other threads can get in between two of them. Replies are only
      // queued here; the next pass of run() writes them.
      std::lock_guard lock(mutex_);
      for (const Outgoing& reply : bus_.handle(request, now)) enqueue(reply);
    }
  }
}

void Simulator::writeDue() {
  const BusyScope busy(busy_);
  while (true) {
    WriteJob job;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty() || queue_.begin()->first > Clock::now()) return;
      // The job leaves the queue under the lock but is written without it, so pacing and pauses do
      // not block other threads. From here on busy_ is what shows behind() that work is under way.
      job = std::move(queue_.begin()->second);
      queue_.erase(queue_.begin());
    }
    writeJob(job);
  }
}

void Simulator::writeJob(const WriteJob& job) {
  LogEntry entry{Clock::now(), Direction::Sent, {}, job.note};
  for (const Segment& segment : job.segments) {
    bool ok = true;
    if (pace_) {
      for (std::uint8_t byte : segment.bytes) {
        // An idle line earns no credit: a lineFree_ in the past moves up to now. Within a run,
        // bytes keep 260416 ns apart, so the tenth starts about 2.34 ms after the first, and the
        // spacing carries over to the next job.
        lineFree_ = std::max(lineFree_, Clock::now());
        std::this_thread::sleep_until(lineFree_);
        ok = ok && writeAll(&byte, 1);
        lineFree_ += kByteTime;
      }
    } else {
      ok = writeAll(segment.bytes.data(), segment.bytes.size());
    }
    // The log takes the whole segment even when the write gave up partway; the note then marks it,
    // and later segments are neither sent nor logged.
    entry.bytes.insert(entry.bytes.end(), segment.bytes.begin(), segment.bytes.end());
    if (!ok) {
      entry.note +=
          entry.note.empty() ? "dropped: line buffer full" : "; dropped: line buffer full";
      break;
    }
    if (segment.pauseAfter.count() > 0) std::this_thread::sleep_for(segment.pauseAfter);
  }
  log_.add(std::move(entry));
}

bool Simulator::writeAll(const std::uint8_t* data, std::size_t size) {
  const int master = pty_->master();
  while (size > 0) {
    const ssize_t n = ::write(master, data, size);
    // A short write is normal: if 6 of 10 bytes are taken, the loop goes on with the other 4.
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    // Nobody reads the slave side: wait a little for room, then give up on the packet.
    pollfd fd{master, POLLOUT, 0};
    // The 50 ms limit applies to each wait, not to the whole packet, so a slow reader that keeps
    // making room still gets everything.
    if (::poll(&fd, 1, 50) <= 0) return false;
  }
  return true;
}

}  // namespace sim
