// Sends the local archive's outbox to the shared lab archive: on a thread of its own, in the
// order the tests were queued, whenever the server can be reached; when it cannot, the queue
// waits and the next try comes after the retry period (or when a test is queued). Nothing here
// runs on the data path: queuing a test is one local write. A test the lab archive refuses for
// a reason a retry cannot cure is set aside with the reason, and the queue goes on.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "archive/Archive.h"
#include "archive/PgArchive.h"

namespace rudu::archive {

// What one pass over the queue did.
struct SyncPass {
  bool reachable = false;        // the lab archive could be used
  std::string error;             // why not ("" when it could)
  std::vector<TestHeader> sent;  // sent now (rows and all)
  // Tests the lab archive had already, not sent twice: the id here and the id the lab holds it
  // under (another when the same content came from another bench).
  std::vector<std::pair<std::string, std::string>> already;
  std::vector<std::string> refused;   // one message per test the lab archive refused (still queued)
  std::vector<std::string> setAside;  // one message per test refused for good now (set aside)
  long long waiting = 0;              // still queued after the pass
  // Every test set aside so far (id, reason), and a line on them for the user ("" when none).
  std::vector<std::pair<std::string, std::string>> asideTests;
  std::string asideLine;
  // The audit trail: entries sent now, and why the rest could not be ("" when none wait).
  long long auditSent = 0;
  std::string auditError;
};

class LabSync {
 public:
  // local must keep an outbox and outlive this object.
  LabSync(Archive& local, std::string url, std::chrono::milliseconds retry,
          pg::Deadlines deadlines = ServerDeadlines());
  // Stops the thread at once: an exchange in progress is abandoned (its test stays queued).
  ~LabSync();
  LabSync(const LabSync&) = delete;
  LabSync& operator=(const LabSync&) = delete;

  // Told the count of tests waiting, whether the lab archive answered at its last try and a
  // line on the tests set aside ("" when none), after each pass (on the sync thread) and each
  // queue (on the caller's). Set before start().
  using Watch = std::function<void(long long waiting, bool reachable, const std::string& setAside)>;
  void watch(Watch watch) { watch_ = std::move(watch); }

  // Sends in the background from now on.
  void start();
  // Queues a kept test and wakes the thread.
  Result queue(const std::string& id);
  // One pass on the calling thread (the command line, tests).
  SyncPass syncNow();

  // Tests waiting to be sent (as of the last queue or pass).
  long long waiting() const { return waiting_.load(); }
  // Passes done so far (for tests that wait for one).
  long long passes() const { return passes_.load(); }
  // One line on the last pass, for the user: what went, or why nothing could.
  std::string status() const;
  // A line on the tests the lab archive refused for good and that wait aside ("" when none).
  std::string asideLine() const;
  // The lab archive as shown to the user (any password in the URL hidden).
  const std::string& shownUrl() const { return shownUrl_; }

 private:
  void run();
  SyncPass pass();  // work_ held
  long long countWaiting();
  // Whether the local trail holds entries the lab may not have yet.
  bool auditWaiting();
  // Sends the local trail's entries the lab lacks (server_ connected; work_ held).
  void sendAudit(SyncPass& done);

  Archive& local_;
  Outbox* outbox_;
  const std::string url_;
  const std::string shownUrl_;
  const std::chrono::milliseconds retry_;
  const pg::Deadlines deadlines_;

  std::mutex work_;  // one pass at a time; guards server_
  std::unique_ptr<PgArchive> server_;

  mutable std::mutex statusLock_;
  std::string status_;

  std::mutex wake_;
  std::condition_variable wakeUp_;
  bool woken_ = false;     // under wake_
  bool stopping_ = false;  // under wake_
  std::atomic<bool> stop_{false};

  Watch watch_;
  std::atomic<bool> reachable_{true};
  std::string asideLine_;  // under statusLock_
  std::atomic<long long> waiting_{0};
  std::atomic<long long> passes_{0};
  std::atomic<long long> auditSynced_{-1};  // the last local entry the lab holds (-1: not known)
  std::thread thread_;
};

}  // namespace rudu::archive
