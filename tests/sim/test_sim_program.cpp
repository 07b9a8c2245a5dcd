// The morvane-sim program: help, a scenario file with two units, the port link and the
// control socket; and the demo scenario used by ./build.sh run.
#include "SerialPeer.h"
#include "sim/Scenario.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using simtest::hex;
using simtest::SerialPeer;
using namespace std::chrono_literals;

// The environment variable takes precedence over the path fixed at build time, so the tests can
// run against a source tree that has moved.
fs::path sourceDir() {
  const char* dir = std::getenv("RUDU_SOURCE_DIR");
  return dir ? fs::path(dir) : fs::path(RUDU_SOURCE_DIR_DEFAULT);
}

// morvane-sim as a child process with its standard output on a pipe.
class Program {
 public:
  // The arguments are taken by value because execv() wants pointers to writable characters, and
  // a.data() supplies them from this copy.
  explicit Program(std::vector<std::string> args) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      // These pointers borrow from exe and args, which must both live until execv() has replaced
      // the process. The list has to end with a null pointer.
      std::vector<char*> argv;
      const std::string exe = MORVANE_SIM_PATH;
      argv.push_back(const_cast<char*>(exe.c_str()));
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(exe.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    // The parent keeps only the read end. With its own copy of the write end still open, readAll()
    // would never see the end of the output.
    out_ = out[0];
  }
  // Stops a child that is still running, for example when a failed ASSERT leaves the test early,
  // and reaps it. After a successful wait() pid_ is -1, so no signal goes to a process number that
  // may have been reused.
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }

  // Returns only when the output is closed, normally at the child's exit, so it suits only a
  // program that ends by itself.
  std::string readAll() {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out_, buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }

  // Reads one byte at a time so that nothing after the newline is taken from the pipe. At end of
  // output it returns what it has, possibly an empty string.
  std::string readLine() {
    std::string line;
    char c;
    while (::read(out_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  // Exit status, or -1 when it did not end within the time-out.
  int wait(std::chrono::milliseconds timeout = 3000ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      // With WNOHANG the call returns 0 while the child still runs, which leads to another round
      // of the loop.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        // Death by a signal is reported as 128 plus its number, as shells do: SIGKILL, 9, gives
        // 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    // pid_ stays set here, so the destructor still kills and reaps the child.
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// Sends one command line and gathers the answer until the socket has been quiet for 50 ms or is
// closed.
std::string ask(int fd, const std::string& line) {
  const std::string request = line + "\n";
  EXPECT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  std::string reply;
  char buffer[4096];
  pollfd p{fd, POLLIN, 0};
  int wait = 1000;  // the first answer may take a moment; the rest of it follows at once
  while (::poll(&p, 1, wait) > 0) {
    wait = 50;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  return reply;
}

TEST(SimProgram, HelpAndBadOptions) {
  Program help({"--help"});
  // Reading to the end before wait() also keeps the child from blocking on a full pipe.
  const std::string text = help.readAll();
  EXPECT_EQ(help.wait(), 0);
  EXPECT_NE(text.find("usage: morvane-sim"), std::string::npos);
  EXPECT_NE(text.find("--scenario FILE"), std::string::npos);

  Program bad({"--colour", "red"});
  EXPECT_EQ(bad.wait(), 2);
}

TEST(SimProgram, ScenarioWithTwoUnitsLinkAndControlSocket) {
  // The process number in the name keeps test runs at the same time apart.
  const fs::path dir =
      fs::temp_directory_path() / ("morvane-sim-test-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path scenario = dir / "two.json";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the program starts.
  std::ofstream(scenario) << R"({"units": [{"address": 3, "firmware": 7.01},
                                             {"address": 7, "firmware": 5.40, "name": "OLD"}]})";
  const fs::path link = dir / "com1";
  const fs::path control = dir / "control.sock";

  Program sim({"--scenario", scenario.string(), "--link", link.string(), "--control",
               control.string(), "--no-stdin"});
  // Besides giving the port path, this line makes the test wait until the program has set up its
  // port.
  const std::string slave = sim.readLine();
  ASSERT_FALSE(slave.empty());
  ASSERT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), fs::path(slave));

  SerialPeer peer(link.string());
  peer.write(hex("0A FF 10 00 00 00 00 00"));
  EXPECT_EQ(hex(peer.read(16)), "0A 03 10 00 03 00 00 00 0A 07 10 00 07 00 00 00");
  EXPECT_EQ(peer.exchange("0A 07 70 00 00 00 00 00"), "0A 07 70 00 54 00 00 41");

  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The address was zeroed and one byte is left out of the copy, so the path stays
  // null-terminated.
  std::strncpy(addr.sun_path, control.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_NE(ask(fd, "state 7").find("\"name\": \"OLD\""), std::string::npos);
  // A fault given without a count is reported with count=1, so the single unanswered request below
  // uses it up.
  EXPECT_EQ(ask(fd, "fault no-answer,addr=3"), "ok fault no-answer,addr=3,count=1\n");
  EXPECT_EQ(peer.exchange("0A 03 70 00 00 00 00 00", 150ms), "");
  EXPECT_EQ(ask(fd, "bogus").rfind("error: unknown command", 0), 0u);
  EXPECT_EQ(ask(fd, "quit"), "ok bye\n");
  ::close(fd);

  EXPECT_EQ(sim.wait(), 0);
  // exists(link) alone would follow the link and call a dangling one absent; symlink_status()
  // looks at the link itself.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_FALSE(fs::exists(control));
  fs::remove_all(dir);
}

TEST(SimProgram, BadScenarioNamesTheField) {
  const fs::path file =
      fs::temp_directory_path() / ("morvane-sim-bad-" + std::to_string(::getpid()) + ".json");
  std::ofstream(file)
      << R"({"units": [{"address": 3, "sensors": [{"calibration": {"type": "seven-point"}}]}]})";
  try {
    sim::loadScenario(file.string());
    // Reached only when loading did not throw, which would otherwise let the test pass unnoticed.
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("units[0].sensors[0].calibration.type"), std::string::npos)
        << e.what();
  }
  fs::remove(file);
}

TEST(SimProgram, DemoScenarioHasACalibratedLoadCellUnderARamp) {
  const auto scenario = sim::loadScenario((sourceDir() / "docs/scenarios/demo.json").string());
  // Must be an ASSERT, since front() on an empty list is undefined.
  ASSERT_EQ(scenario.units.size(), 1u);
  const sim::Unit& unit = scenario.units.front();
  EXPECT_EQ(unit.address(), 1);
  EXPECT_DOUBLE_EQ(unit.state().firmware, 7.03);
  EXPECT_EQ(unit.operationMode(), 2);  // two-point calibrated active sensor
  EXPECT_EQ(unit.state().activeSlot().calibration.sensorType, 0);
  EXPECT_EQ(unit.profile().kind(), sim::LoadProfile::Kind::Ramp);
}

}  // namespace
