/*
 * Moves the rows and events of a running test into the archive in batches, taken by a timer
 * thread, by flush or by end. Each batch goes through flushLocked under work_, so id_, pull_,
 * batch_ and journaled_ change together and two batches never overlap. An empty id_ means no test
 * is journaled: begin refuses unless it is empty, and end and abandon empty it.
 */
#include "archive/Journal.h"

namespace rudu::archive {

Journal::Journal(Archive& archive, std::chrono::milliseconds period)
    : archive_(archive), period_(period) {
  batch_.rows.reserve(4096);
  thread_ = std::thread([this] { run(); });
}

Journal::~Journal() {
  {
    std::lock_guard lock(wake_);
    stopping_ = true;
  }
  wakeUp_.notify_all();
  thread_.join();
}

Result Journal::begin(const TestHeader& header, Pull pull, AuditEntry* entry) {
  std::lock_guard lock(work_);
  if (!id_.empty()) return Result::Fail("A test is already being journaled.");
  TestHeader h = header;
  h.state = TestState::Recording;
  h.rows = 0;
  Result stored = entry ? archive_.beginAudited(h, *entry) : archive_.begin(h);
  if (!stored) return stored;
  id_ = h.id;
  pull_ = std::move(pull);
  journaled_ = 0;
  failing_ = false;
  lastError_.clear();
  return {};
}

Result Journal::end(TestHeader finalHeader, bool queue, AuditEntry* entry) {
  std::lock_guard lock(work_);
  if (id_.empty()) return Result::Fail("No test is being journaled.");
  Result last = flushLocked();
  if (!last) return last;  // still recording: the rows stay in memory, end may be tried again
  finalHeader.id = id_;
  finalHeader.rows = journaled_;
  Result done = entry   ? archive_.finishAudited(finalHeader, queue, *entry)
                : queue ? archive_.finishAndQueue(finalHeader)
                        : archive_.finish(finalHeader);
  if (!done) {
    failing_ = true;
    lastError_ = done.error;
    return done;
  }
  id_.clear();
  pull_ = nullptr;
  return {};
}

void Journal::abandon() {
  std::lock_guard lock(work_);
  id_.clear();
  pull_ = nullptr;
  batch_.events.clear();
}

bool Journal::recording() const {
  std::lock_guard lock(work_);
  return !id_.empty();
}

std::string Journal::testId() const {
  std::lock_guard lock(work_);
  return id_;
}

std::string Journal::lastError() const {
  std::lock_guard lock(work_);
  return lastError_;
}

Result Journal::flush() {
  std::lock_guard lock(work_);
  return flushLocked();
}

Result Journal::flushLocked() {
  if (id_.empty() || !pull_) return {};
  // journaled_ counts the stored rows and advances only after append succeeds. With 300 stored,
  // the pull starts at row 300; if that batch fails, the next one starts at 300 again and takes
  // the newer rows too.
  batch_.firstRow = journaled_;
  batch_.rows.clear();
  // Events taken by an earlier pull whose batch failed are still in batch_.events.
  if (!pull_(batch_)) return {};
  if (batch_.rows.empty() && batch_.events.empty()) return {};
  Result written = archive_.append(id_, batch_);
  if (!written) {
    failing_ = true;
    lastError_ = written.error;
    return written;
  }
  journaled_ += static_cast<long long>(batch_.rows.size());
  batch_.events.clear();
  failing_ = false;
  batches_++;
  return {};
}

void Journal::run() {
  std::unique_lock lock(wake_);
  auto next = std::chrono::steady_clock::now() + period_;
  while (!stopping_) {
    if (wakeUp_.wait_until(lock, next, [this] { return stopping_; })) break;
    // wake_ is released during the write, so the destructor can set stopping_ without waiting for
    // the disk; its join still waits for the batch.
    lock.unlock();
    flush();
    lock.lock();
    next += period_;
    const auto now = std::chrono::steady_clock::now();
    // After a batch that overran its slot, the missed ticks are dropped instead of being run back
    // to back.
    if (next < now) next = now + period_;
  }
}

}  // namespace rudu::archive
