// The services on their own: this test links rudu_services and what lies below it (the records,
// the protocol, the run-time layer), nothing of the application. Another thread plays the data
// receive timer and takes the replies.
#include <gtest/gtest.h>

#include <thread>

#include "protocol/ReceiveHandler.h"
#include "protocol/SerialLink.h"
#include "services/ServiceFrame.h"

namespace {

constexpr int kCode = 0x4F;

// Sends nothing; a "timer" thread takes the reply code under the tag given by tagOf.
template <class TagOf>
int ExchangeAnsweredBy(int code, TagOf tagOf, int sendResult = 0) {
  std::thread timer;
  const int rc = ServiceSendAndConfirm(kCode, SERVICE_ADDRESS_WAIT_LIMIT, [&] {
    const unsigned tag = tagOf(VXMultiChanExchangeTag.load());
    timer = std::thread([code, tag] { ServiceReplyTaken(code, tag); });
    return sendResult;
  });
  timer.join();
  return rc;
}

TEST(ServicesAlone, AnExchangeIsConfirmedOnlyByItsOwnReply) {
  struct Case {
    const char* what;
    int code;
    int tagOffset;
    int sendResult;
    int expected;
  };
  const Case cases[] = {
      {"its code under its tag", kCode, 0, 0, 0},
      {"a late reply to the exchange before", kCode, -1, 0, -2},
      {"another code under its tag", kCode + 1, 0, 0, -2},
      {"a send that failed", kCode, 0, -501, -501},
  };
  for (const Case& c : cases) {
    const int rc = ExchangeAnsweredBy(
        c.code, [&](unsigned tag) { return tag + c.tagOffset; }, c.sendResult);
    EXPECT_EQ(rc, c.expected) << c.what;
    EXPECT_EQ(ServiceExchangeWaiters(), 0) << c.what;
  }
}

}  // namespace
