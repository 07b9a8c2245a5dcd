#include "archive/LabSync.h"

#include <ctime>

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

}  // namespace

LabSync::LabSync(Archive& local, std::string url, std::chrono::milliseconds retry,
                 int timeoutSeconds)
    : local_(local),
      outbox_(local.outbox()),
      url_(std::move(url)),
      shownUrl_(pg::RedactUrl(url_)),
      retry_(retry),
      timeoutSeconds_(timeoutSeconds) {
  countWaiting();
}

LabSync::~LabSync() {
  {
    std::lock_guard lock(wake_);
    stopping_ = true;
  }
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
  if (watch_) watch_(n, reachable_.load());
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

std::string LabSync::status() const {
  std::lock_guard lock(statusLock_);
  return status_;
}

long long LabSync::countWaiting() {
  std::vector<std::string> ids;
  if (outbox_ && outbox_->waiting(ids)) waiting_ = static_cast<long long>(ids.size());
  return waiting_.load();
}

void LabSync::run() {
  std::unique_lock wake(wake_);
  while (!stopping_) {
    woken_ = false;
    wake.unlock();
    if (countWaiting() > 0) {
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
    if (!server_ || !server_->connected()) {
      server_.reset();
      OpenedPgArchive opened = OpenPgArchive(url_, timeoutSeconds_);
      server_ = std::move(opened.archive);
      done.error = opened.error;
    }
    done.reachable = server_ != nullptr;
    for (std::size_t i = 0; server_ && i < ids.size() && !stop_; i++) {
      ArchivedTest test;
      Result r = local_.load(ids[i], test);
      if (!r) {
        // Deleted since it was queued: nothing left to send. Otherwise it stays queued.
        std::string id;
        if (!local_.resolve(ids[i], id))
          outbox_->sent(ids[i]);
        else
          done.refused.push_back(r.error);
        continue;
      }
      bool already = false;
      r = server_->send(test, &already);
      if (!r) {
        if (!server_->connected()) {  // the server went away: the rest waits for the next try
          done.reachable = false;
          done.error = r.error;
          server_.reset();
          break;
        }
        done.refused.push_back(r.error);
        continue;
      }
      if (Result gone = outbox_->sent(ids[i]); !gone) done.refused.push_back(gone.error);
      if (already)
        done.already.push_back(ids[i]);
      else
        done.sent.push_back(test.header);
    }
  }
  done.waiting = countWaiting();

  std::string line;
  const std::string at = " (" + ClockNow() + ")";
  if (!done.reachable)
    line = done.error + " " + Tests(done.waiting) + " wait" + (done.waiting == 1 ? "s" : "") + at;
  else
    line = "Lab archive " + shownUrl_ + ": " + Tests(static_cast<long long>(done.sent.size())) +
           " sent, " + std::to_string(done.waiting) + " waiting" + at;
  if (!done.refused.empty()) line += "; " + done.refused.front();
  {
    std::lock_guard lock(statusLock_);
    status_ = line;
  }
  reachable_ = done.reachable;
  passes_++;
  if (watch_) watch_(done.waiting, done.reachable);
  return done;
}

}  // namespace rudu::archive
