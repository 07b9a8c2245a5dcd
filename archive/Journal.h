// The journal of the test being recorded: a writer thread that, at least once a second, takes
// the rows recorded since its last batch (through a pull function the application gives it)
// and appends them to the archive in one transaction. The data path only records rows into
// memory; it never waits on the disk. When a batch cannot be written (a full disk), the rows
// stay where they are and the next batch tries again with all of them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "archive/Archive.h"

namespace rudu::archive {

class Journal {
 public:
  // Fills batch.rows with the rows from batch.firstRow on and appends to batch.events the
  // events since its last call; runs on the writer thread (or in end()). Returns false when the
  // test it journals is gone.
  using Pull = std::function<bool(Batch& batch)>;

  Journal(Archive& archive, std::chrono::milliseconds period);
  ~Journal();  // stops the thread; a test not ended stays unfinished in the archive
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Stores the header of a test that starts and journals it from now on.
  // With entry, the audit entry that records it is written in the same transaction.
  Result begin(const TestHeader& header, Pull pull, AuditEntry* entry = nullptr);
  // Takes the last rows on the calling thread and stores the final header (its rows field is
  // set to what was journaled); with queue, the test is queued in the archive's outbox in the
  // same transaction. The pull function is not called after this returns successfully; after
  // a failure the test is still journaled and end may be tried again.
  // With entry, the audit entry that records it is written in the same transaction.
  Result end(TestHeader finalHeader, bool queue = false, AuditEntry* entry = nullptr);
  // Stops journaling the test without ending it: it stays unfinished in the archive as far as
  // it was journaled. The pull function is not called after this returns.
  void abandon();
  bool recording() const;
  // The id of the test being journaled ("" when none).
  std::string testId() const;

  // True while batches fail; the reason of the last failure. Cleared by a batch that succeeds.
  bool failing() const { return failing_.load(); }
  std::string lastError() const;
  // Batches written so far (for tests and benchmarks).
  long long batches() const { return batches_.load(); }
  // Writes what is waiting now, on the calling thread.
  Result flush();

 private:
  void run();
  Result flushLocked();  // work_ held

  Archive& archive_;
  const std::chrono::milliseconds period_;

  mutable std::mutex work_;  // one batch at a time; guards the fields below
  std::string id_;
  Pull pull_;
  Batch batch_;
  long long journaled_ = 0;
  std::string lastError_;

  std::mutex wake_;
  std::condition_variable wakeUp_;
  bool stopping_ = false;  // under wake_

  std::atomic<bool> failing_{false};
  std::atomic<long long> batches_{0};
  std::thread thread_;
};

}  // namespace rudu::archive
