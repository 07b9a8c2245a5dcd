/*
 * Copies queued tests, then audit entries, from the local archive to the lab server. The work is
 * done in pass, run under work_ either by the background thread, once start was called, or by
 * syncNow on the caller's thread. A test leaves the queue when it is sent, found deleted or set
 * aside; after other failures it is left for a later pass. Each pass ends by publishing its
 * outcome to the status line, the flags and the watcher.
 */
#include "archive/LabSync.h"

#include <algorithm>
#include <ctime>

#include "archive/AuditTrail.h"

namespace rudu::archive {
namespace {

std::string ClockNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

std::string Tests(long long n) {
  return std::to_string(n) + (n == 1 ? " test" : " tests");
}

// The tests set aside, for the main panel's line and the command line.
std::string AsideLine(const std::vector<std::pair<std::string, std::string>>& aside) {
  // Only the last test in the list is named, with its reason; the count covers them all, as in "2
  // tests refused for good, set aside (id: reason)".
  if (aside.empty()) return {};
  return Tests(static_cast<long long>(aside.size())) + " refused for good, set aside (" +
         aside.back().first + ": " + aside.back().second + ")";
}

}  // namespace

bool LabSync::auditWaiting() {
  AuditTrail* trail = local_.auditTrail();
  if (!trail) return false;
  AuditFilter after;
  after.afterSeq = std::max(0LL, auditSynced_.load());
  std::vector<AuditEntry> entries;
  // A trail that can't be read counts as nothing waiting, so a read error alone doesn't start a
  // pass.
  return trail->entries(after, entries) && !entries.empty();
}

void LabSync::sendAudit(SyncPass& done) {
  AuditTrail* trail = local_.auditTrail();
  if (!trail) return;
  // The bench the trail is written as (its last entry's), the lab's head of that bench's
  // chain, then what follows it here, oldest first.
  AuditFilter after;
  after.afterSeq = std::max(0LL, auditSynced_.load());
  std::vector<AuditEntry> entries;
  if (Result r = trail->entries(after, entries); !r) {
    done.auditError = r.error;
    return;
  }
  if (entries.empty()) return;
  long long head = 0;
  std::string hash;
  // The first read only shows whether anything is new and which bench wrote last. The second
  // starts from the server's own head for that bench, not from the local mark: with a mark of 40
  // and a head of 55, entries after 55 are sent.
  after.bench = entries.back().bench;
  if (Result r = server_->auditHead(after.bench, head, hash); !r) {
    done.auditError = r.error;
    return;
  }
  after.afterSeq = head;
  if (Result r = trail->entries(after, entries); !r) {
    done.auditError = r.error;
    return;
  }
  long long sent = 0;
  if (Result r = server_->sendAudit(entries, sent); !r) {
    done.auditError = r.error;
    return;
  }
  done.auditSent = sent;
  // Reached only when the send succeeded, so a failed one leaves the mark alone and the same
  // entries are found again. When the server already had everything, its head becomes the mark.
  auditSynced_ = entries.empty() ? head : entries.back().seq;
}

LabSync::LabSync(Archive& local, std::string url, std::chrono::milliseconds retry,
                 pg::Deadlines deadlines)
    : local_(local),
      outbox_(local.outbox()),
      url_(std::move(url)),
      shownUrl_(pg::RedactUrl(url_)),
      retry_(retry),
      deadlines_(deadlines) {
  countWaiting();
  std::vector<std::pair<std::string, std::string>> aside;
  if (outbox_ && outbox_->setAsideTests(aside)) asideLine_ = AsideLine(aside);
}

LabSync::~LabSync() {
  {
    std::lock_guard lock(wake_);
    stopping_ = true;
  }
  // pass checks stop_ between tests and hands it to the connection attempt, while stopping_ ends
  // the wait in run. Both are set before the join, so that a pass under way stops early.
  stop_ = true;
  wakeUp_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void LabSync::start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
}

Result LabSync::queue(const std::string& id) {
  if (!outbox_) return Result::Fail("The local test archive keeps no queue for the lab archive.");
  Result r = outbox_->enqueue(id);
  const long long n = countWaiting();
  std::string aside;
  {
    std::lock_guard lock(statusLock_);
    aside = asideLine_;
  }
  if (watch_) watch_(n, reachable_.load(), aside);
  {
    std::lock_guard lock(wake_);
    woken_ = true;
  }
  wakeUp_.notify_all();
  return r;
}

SyncPass LabSync::syncNow() {
  std::lock_guard lock(work_);
  return pass();
}

std::string LabSync::asideLine() const {
  std::lock_guard lock(statusLock_);
  return asideLine_;
}

std::string LabSync::status() const {
  std::lock_guard lock(statusLock_);
  return status_;
}

long long LabSync::countWaiting() {
  std::vector<std::string> ids;
  // When the queue can't be read, the previous count stands.
  if (outbox_ && outbox_->waiting(ids)) waiting_ = static_cast<long long>(ids.size());
  return waiting_.load();
}

void LabSync::run() {
  std::unique_lock wake(wake_);
  while (!stopping_) {
    // Cleared before the queue is looked at, not after: a test queued during the pass sets woken_
    // again, and the wait below then returns at once instead of sleeping for retry_.
    woken_ = false;
    wake.unlock();
    if (countWaiting() > 0 || auditWaiting()) {
      std::lock_guard lock(work_);
      pass();
    }
    wake.lock();
    wakeUp_.wait_for(wake, retry_, [this] { return stopping_ || woken_; });
  }
}

SyncPass LabSync::pass() {
  SyncPass done;
  std::vector<std::string> ids;
  if (!outbox_) {
    done.error = "The local test archive keeps no queue for the lab archive.";
  } else if (Result r = outbox_->waiting(ids); !r) {
    done.error = r.error;
  } else {
    // The connection is kept from one pass to the next and opened again only after it was lost.
    if (!server_ || !server_->connected()) {
      server_.reset();
      OpenedPgArchive opened = OpenPgArchive(url_, PgAccess::Sync, deadlines_, &stop_);
      server_ = std::move(opened.archive);
      done.error = opened.error;
    }
    done.reachable = server_ != nullptr;
    for (std::size_t i = 0; server_ && i < ids.size() && !stop_; i++) {
      ArchivedTest test;
      Result r = local_.load(ids[i], test);
      if (!r) {
        // Deleted since it was queued: nothing left to send. Any other failure (a busy or
        // failing disk) keeps it queued for the next try.
        bool gone = false;
        if (!outbox_->dropIfGone(ids[i], &gone) || !gone) done.refused.push_back(r.error);
        continue;
      }
      // Its seal goes with it (none for a test kept before tests were signed).
      TestSeal seal;
      bool sealed = false;
      if (Result s = local_.sealOf(ids[i], seal, sealed); !s) {
        done.refused.push_back(s.error);
        continue;
      }
      std::string already;
      r = server_->send(test, already, sealed ? &seal : nullptr);
      if (!r) {
        // Tested before refusedForGood, because a lost connection says nothing about the test
        // itself; it must stay queued.
        if (!server_->connected()) {  // the server went away: the rest waits for the next try
          done.reachable = false;
          done.error = r.error;
          server_.reset();
          break;
        }
        if (server_->refusedForGood()) {
          // Sending it again would be refused again: it waits aside, the queue goes on.
          if (Result aside = outbox_->setAside(ids[i], r.error); aside)
            done.setAside.push_back("Test " + ids[i] + ": " + r.error);
          else
            done.refused.push_back(r.error);
          continue;
        }
        done.refused.push_back(r.error);
        continue;
      }
      if (Result gone = outbox_->sent(ids[i]); !gone) done.refused.push_back(gone.error);
      // A non-empty already still takes the test off the queue, but it is reported apart from
      // those sent by this pass.
      if (!already.empty())
        done.already.emplace_back(ids[i], already);
      else
        done.sent.push_back(test.header);
    }
    if (server_ && !stop_) sendAudit(done);
  }
  // Counted again because the loop has changed the queue and tests may have been queued meanwhile.
  done.waiting = countWaiting();
  if (outbox_) outbox_->setAsideTests(done.asideTests);
  done.asideLine = AsideLine(done.asideTests);

  std::string line;
  const std::string at = " (" + ClockNow() + ")";
  if (!done.reachable)
    line = done.error + " " + Tests(done.waiting) + " wait" + (done.waiting == 1 ? "s" : "") + at;
  else
    line = "Lab archive " + shownUrl_ + ": " + Tests(static_cast<long long>(done.sent.size())) +
           " sent, " + std::to_string(done.waiting) + " waiting" + at;
  // Only the first refusal goes into the line; the returned SyncPass carries them all.
  if (!done.refused.empty()) line += "; " + done.refused.front();
  if (!done.asideLine.empty()) line += "; " + done.asideLine;
  if (!done.auditError.empty()) line += "; " + done.auditError;
  {
    std::lock_guard lock(statusLock_);
    status_ = line;
    asideLine_ = done.asideLine;
  }
  reachable_ = done.reachable;
  passes_++;
  // Runs on the thread that made the pass with work_ still held, so a slow watcher holds up the
  // next pass.
  if (watch_) watch_(done.waiting, done.reachable, done.asideLine);
  return done;
}

}  // namespace rudu::archive
