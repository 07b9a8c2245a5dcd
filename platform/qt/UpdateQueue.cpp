/*
 * Collects change keys from any thread in a set and hands them to apply_ in batches: post queues
 * schedule, which starts a timer, which runs flushNow.
 */
#include "platform/qt/UpdateQueue.h"

#include <algorithm>

namespace rudu::qt {

UpdateQueue::UpdateQueue(Apply apply, int minimumIntervalMs, QObject* parent)
    : QObject(parent), apply_(std::move(apply)), minimumIntervalMs_(minimumIntervalMs) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &UpdateQueue::flushNow);
  sinceFlush_.start();
}

void UpdateQueue::post(Key key) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    pending_.insert(key);
    if (!scheduled_) {
      scheduled_ = true;
      wake = true;
    }
  }
  // One queued call per frame, not one per change.
  if (wake) QMetaObject::invokeMethod(this, &UpdateQueue::schedule, Qt::QueuedConnection);
}

void UpdateQueue::schedule() {
  if (timer_.isActive()) return;
  // 15 ms after the last flush, a 40 ms interval leaves 25 ms to wait; after 100 ms the wait is 0.
  const qint64 wait = std::max<qint64>(0, minimumIntervalMs_ - sinceFlush_.elapsed());
  timer_.start(int(wait));
}

void UpdateQueue::flushNow() {
  timer_.stop();
  std::set<Key> keys;
  {
    std::lock_guard lock(mutex_);
    // Taken out under the lock but applied after its release, so apply_ may post again without
    // deadlock.
    keys.swap(pending_);
    scheduled_ = false;
  }
  sinceFlush_.restart();
  if (keys.empty()) return;
  ++frames_;
  apply_(std::vector<Key>(keys.begin(), keys.end()));
}

bool UpdateQueue::hasPending() const {
  std::lock_guard lock(mutex_);
  return !pending_.empty();
}

}  // namespace rudu::qt
