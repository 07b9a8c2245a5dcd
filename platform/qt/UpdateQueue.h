#pragma once
// Carries "this control changed" notices from any thread to the GUI thread. Notices for the
// same control merge, and the GUI applies them at most about 25 times a second, so a thread
// that sets values hundreds of times a second costs one repaint per frame and never waits
// for the GUI.
//
// Threads: post() and hasPending() from any thread; the pending set is guarded by a mutex.
// Everything else, the apply function included, runs on the thread that owns the queue.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace rudu::qt {

class UpdateQueue : public QObject {
  Q_OBJECT
 public:
  using Key = std::pair<long long, int>;  // (what changed, which part of it)
  // Gets the pending keys, each once, in ascending order.
  using Apply = std::function<void(const std::vector<Key>&)>;

  // Lives on the thread that creates it (the GUI thread); apply runs there.
  // minimumIntervalMs: the shortest time between two applies (40 ms: 25 a second).
  explicit UpdateQueue(Apply apply, int minimumIntervalMs = 40, QObject* parent = nullptr);

  // Any thread: note a change; a flush follows on the GUI thread.
  void post(Key key);
  // GUI thread: apply every pending change now (apply is not called when none is).
  void flushNow();

  // Any thread: whether changes wait to be applied.
  bool hasPending() const;
  // GUI thread: how many times changes were applied so far.
  int frames() const { return frames_; }

 private:
  void schedule();

  Apply apply_;
  int minimumIntervalMs_;
  mutable std::mutex mutex_;  // guards pending_ and scheduled_
  std::set<Key> pending_;
  bool scheduled_ = false;  // a call to schedule() is on its way to the GUI thread
  QTimer timer_;
  QElapsedTimer sinceFlush_;
  int frames_ = 0;
};

}  // namespace rudu::qt
