// Shared by the user-interface tests: the test resource, recording callbacks, a fixture.
#pragma once

#include "platform/Headless.h"
#include "platform/UserInterface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

std::string TestResource(const char* name);  // path of a file in tests/platform

struct Event {
  int panel, control, event;
  std::thread::id thread;
};

// Every callback of the test resource records what it got here.
struct Recorder {
  std::mutex mutex;
  std::vector<Event> events;
  std::vector<int> menuItems;
  std::atomic<int> ticks{0};
  std::vector<Event> take();
};
Recorder& Recorded();
void RegisterTestCallbacks();

class UiFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  int panel = 0;
};
