// One program per data home: the lock is taken once, a second taker and a look from outside both
// learn the holder's process id, and it goes with its holder however the holder ends.
#include "platform/DataHomeLock.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh folder named after the process id and looks at its lock from two sides:
// by taking it through lock objects and by asking DataHomeLockHolder from outside. The first test
// keeps both takers in one process. The second puts the holder in a forked child, so that the lock
// ends by a kill and not by release().
class DataHomeLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = fs::path(::testing::TempDir()) / ("rudu-lock-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
  }
  void TearDown() override { fs::remove_all(home); }
  fs::path home;
};

TEST_F(DataHomeLockTest, TheSecondTakerLearnsTheHoldersProcess) {
  EXPECT_EQ(rudu::DataHomeLockHolder(home), 0);  // no lock file yet
  rudu::DataHomeLock first;
  ASSERT_EQ(first.take(home), rudu::DataHomeLock::Outcome::Taken) << first.error();
  EXPECT_EQ(rudu::DataHomeLockHolder(home), ::getpid());

  rudu::DataHomeLock second;
  // Both objects live in this process, so the lock excludes a second object and not just a second
  // program.
  EXPECT_EQ(second.take(home), rudu::DataHomeLock::Outcome::HeldByOther);
  EXPECT_EQ(second.holder(), ::getpid());
  EXPECT_FALSE(second.held());

  first.release();
  EXPECT_EQ(rudu::DataHomeLockHolder(home), 0);
  EXPECT_EQ(second.take(home), rudu::DataHomeLock::Outcome::Taken);
}

TEST_F(DataHomeLockTest, AKilledHoldersLockGoesWithItAndItsStaleIdIsReplaced) {
  // The child writes one byte once it has tried the lock; the parent's read blocks until then, so
  // the checks below cannot run ahead of it.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rudu::DataHomeLock lock;
    const char ok = lock.take(home) == rudu::DataHomeLock::Outcome::Taken ? 'y' : 'n';
    if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
    ::pause();  // until killed
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  EXPECT_EQ(rudu::DataHomeLockHolder(home), child);
  rudu::DataHomeLock mine;
  EXPECT_EQ(mine.take(home), rudu::DataHomeLock::Outcome::HeldByOther);
  EXPECT_EQ(mine.holder(), child);

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(rudu::DataHomeLockHolder(home), 0);
  ASSERT_EQ(mine.take(home), rudu::DataHomeLock::Outcome::Taken);
  // The child's id was in use before, so finding this process's id shows that taking the lock
  // rewrote the file.
  std::ifstream file(home / rudu::kDataHomeLockName);
  long written = 0;
  file >> written;
  EXPECT_EQ(written, static_cast<long>(::getpid()));
}

}  // namespace
