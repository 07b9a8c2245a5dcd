#include "services/ServiceFrame.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/UserInterface.h"
#include "platform/Utility.h"
#include "protocol/ReceiveHandler.h"
#include "protocol/SerialLink.h"

namespace {

// Repainting on every 1 ms wait would cost more than the wait itself; every 40th keeps the
// window live at about 25 frames a second.
const int REPAINT_EVERY = 40;

// Per thread: the relay service also waits on a thread-pool thread.
void RepaintSometimes() {
  thread_local int steps = 0;
  if (++steps >= REPAINT_EVERY) {
    steps = 0;
    ProcessDrawEvents();
  }
}

void RealSleep() {
  Delay(0.001);
}

std::atomic<ServiceSleepFunction> sleepFunction{RealSleep};

// The exchange lock: a ticket lock, so that a thread asking for it is served before the holder
// can take it again (the user-interface thread runs dozens of exchanges back to back while it
// reads a configuration; the relay switching must get in between). Re-entrant on its holder.
class ExchangeLock {
 public:
  void Lock() {
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock hold(mutex_);
    if (depth_ > 0 && owner_ == me) {
      depth_++;
      return;
    }
    const std::uint64_t ticket = nextTicket_++;
    waiters_++;
    while (!released_.wait_for(hold, std::chrono::milliseconds(1),
                               [&] { return serving_ == ticket; })) {
      hold.unlock();
      RepaintSometimes();
      hold.lock();
    }
    waiters_--;
    owner_ = me;
    depth_ = 1;
  }

  int Waiters() {
    std::lock_guard hold(mutex_);
    return waiters_;
  }

  void Unlock() {
    {
      std::lock_guard hold(mutex_);
      if (--depth_ > 0) return;
      owner_ = std::thread::id();
      serving_++;
    }
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::uint64_t nextTicket_ = 0;
  std::uint64_t serving_ = 0;
  std::thread::id owner_;
  int depth_ = 0;
  int waiters_ = 0;
};

ExchangeLock exchangeLock;

// The reply the exchange in progress waits for: its tag in the high 32 bits, its code in bits
// 0..15 and an alternative code in bits 16..31; 0 while none waits. One word, so the data
// receive timer never sees a tag with another exchange's codes.
std::atomic<std::uint64_t> awaitedReply{0};
// The tag of the last exchange whose reply the data receive timer stored.
std::atomic<unsigned> replyLatch{0};
// The last tag handed out; 0 is never used (it means "no exchange").
std::atomic<unsigned> lastTag{0};

std::uint64_t Awaited(unsigned tag, int code, int alternativeCode) {
  return (static_cast<std::uint64_t>(tag) << 32) |
         (static_cast<std::uint64_t>(alternativeCode & 0xFFFF) << 16) |
         static_cast<std::uint64_t>(code & 0xFFFF);
}

}  // namespace

int ServiceQuitting(void) {
  return (Quitting != 0 || VXMultiChanQuitting != 0) ? 1 : 0;
}

void ServiceWaitStep(void) {
  RepaintSometimes();
  sleepFunction.load()();
}

void ServicePause(int milliseconds) {
  for (int i = 0; i < milliseconds && !ServiceQuitting(); i++) ServiceWaitStep();
}

void SetServiceSleepFunction(ServiceSleepFunction sleep) {
  sleepFunction = sleep != nullptr ? sleep : RealSleep;
}

void ServiceReplyTaken(int command, unsigned exchange) {
  const std::uint64_t awaited = awaitedReply.load();
  if (exchange == 0 || command == 0 || (awaited >> 32) != exchange) return;
  const int code = static_cast<int>(awaited & 0xFFFF);
  const int alternative = static_cast<int>((awaited >> 16) & 0xFFFF);
  if (command == code || command == alternative) replyLatch = exchange;
}

int ServiceExchangeWaiters(void) {
  return exchangeLock.Waiters();
}

ServiceExchange::ServiceExchange() {
  exchangeLock.Lock();
}

ServiceExchange::~ServiceExchange() {
  exchangeLock.Unlock();
}

void ServiceExchange::Expect(int expectedCode, int alternativeCode) {
  unsigned tag = lastTag.fetch_add(1) + 1;
  if (tag == 0) tag = lastTag.fetch_add(1) + 1;  // after wrapping round
  tag_ = tag;
  code_ = expectedCode;
  alternativeCode_ = alternativeCode;
  CommsTimer = 0;
  PLMAckCommand = 0;
  awaitedReply = Awaited(tag, expectedCode, alternativeCode);
  VXMultiChanExchangeTag = tag;
}

int ServiceExchange::Confirm(int sendResult, int limit, int pauseMilliseconds) {
  if (sendResult != 0) {
    awaitedReply = 0;
    return sendResult;
  }
  const unsigned tag = tag_;
  const int confirmed = ServiceWaitUntil(limit, [tag] { return replyLatch == tag; });
  CommsTimer = 0;
  awaitedReply = 0;
  if (!confirmed) return SERVICE_NO_REPLY;
  // A reading may already have replaced the code: it stays for whoever reads it.
  int expected = code_;
  if (!PLMAckCommand.compare_exchange_strong(expected, 0) && alternativeCode_ != 0) {
    expected = alternativeCode_;
    PLMAckCommand.compare_exchange_strong(expected, 0);
  }
  ServicePause(pauseMilliseconds);
  return 0;
}
