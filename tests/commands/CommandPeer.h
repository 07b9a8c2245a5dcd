// A unit on a pseudo-terminal for the command tests: it records every packet the program sends
// and answers the way a unit does, with the request's address, code and selector.
#pragma once

#include "../protocol/PtyPeer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CommandPeer {
 public:
  CommandPeer();

  const std::string& slavePath() const { return peer_->slavePath(); }

  // Number of packets received so far; waits up to `timeout` for at least `count`.
  std::size_t count() const { return peer_->received().size(); }
  bool waitFor(std::size_t count, std::chrono::milliseconds timeout) const {
    return peer_->waitForPackets(count, timeout);
  }
  // The packets received from index `first` on.
  std::vector<Bytes> since(std::size_t first) const;

  // While set, requests with this code and selector go unanswered (-1: answer everything).
  void ignore(int code, int selector) {
    ignoredCode_ = code;
    ignoredSelector_ = selector;
  }

 private:
  std::vector<PeerReply> answer(const Bytes& packet);

  std::atomic<int> ignoredCode_{-1};
  std::atomic<int> ignoredSelector_{-1};
  std::unique_ptr<ScriptedPeer> peer_;
};
