// Shutdown while the limit monitor waits for a tare that never ends: the monitor gives up and
// the program ends without sitting out the monitor's long wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "Strandline.h"
#include "app/ConfigFile.h"
#include "app/Exit.h"
#include "limits/LimitFunctions.h"
#include "platform/AsyncTimer.h"
#include "platform/Headless.h"
#include "platform/ThreadPool.h"
#include "platform/UserInterface.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "services/ServiceFrame.h"
#include "tests/support/ServiceWaits.h"
#include "tests/support/SimFixture.h"

namespace fs = std::filesystem;
namespace hl = rudu::headless;
using namespace std::chrono_literals;

namespace {

// Counts the service layer's 1 ms waits, from whichever thread makes them.
std::atomic<int> serviceSteps{0};
void CountingSleep() {
  ++serviceSteps;
  std::this_thread::sleep_for(1ms);
}

class LimitExitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/rudu-limit-exit-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    setenv("STRANDLINE_HOME", home_.c_str(), 1);
    hl::Reset();
    RegisterStrandlineCallbacks();
    mainpanel = LoadPanel(0, "Strandline.uir", MAINPANEL);
    waitpanel = LoadPanel(0, "Strandline.uir", WAITPANEL);
    ASSERT_GT(mainpanel, 0) << GetUILoadError();
    DisplayPanel(mainpanel);
    ASSERT_EQ(SetConfigFilePath(), 0);
    InitQuorvelCell(Cell);
    InitUserPreferences(UserPrefs);
    Quitting = 0;
    QuorvelOpMode = 0;
    serviceSteps = 0;
    SetServiceSleepFunction(CountingSleep);
  }
  void TearDown() override {
    SetServiceSleepFunction(nullptr);
    TaringData = 0;
    ResumeTimerCallbacks();
    ResumeAsyncTimerCallbacks();
    hl::Reset();
    mainpanel = waitpanel = 0;
    Quitting = 0;
    fs::remove_all(home_);
  }

  std::string home_;
};

TEST_F(LimitExitTest, ExitDoesNotWaitOutAMonitorWaitingForATare) {
  ASSERT_EQ(CmtNewThreadPool(4, &LimitThreadPoolHandle), 0);
  Cell.Status = STATUS_READY;
  Cell.Sensor[0].Limits[0].RelayEnabled = 1;
  TaringData = 1;  // a tare that never finishes
  SwitchRelaySet[0] = 1;
  LimitMonitorStatus = 1;
  int id = 0;
  ASSERT_EQ(CmtScheduleThreadPoolFunction(LimitThreadPoolHandle, LimitMonitor, nullptr, &id), 0);
  LimitMonitorID = id;

  // The monitor is counting its waits for the tare to end.
  ASSERT_TRUE(rudu::test::WaitFor([] { return serviceSteps > 20; }, 5s));
  rudu::test::UnderDataLock([] { Cell.Status = STATUS_NO_UNIT; });  // nothing else to ask
  EXPECT_EQ(ExitQuorvel(), 0);

  EXPECT_EQ(LimitThreadPoolHandle, 0);
  EXPECT_EQ(LimitMonitorStatus, 0);
  EXPECT_EQ(TaringData, 1) << "the tare never ended, yet the monitor has";
  EXPECT_LT(serviceSteps.load(), 40000) << "the monitor sat out its whole wait";
  EXPECT_EQ(Cell.Sensor[0].Limits[0].RelayState, 0);
}

}  // namespace
