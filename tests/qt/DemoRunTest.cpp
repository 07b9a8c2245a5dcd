// ./build.sh demo (what ./build.sh run starts once it has built) on a virtual display: the
// simulator it starts ends with the program, however the program ends: its main window closed
// (File > Exit's path: ExitQuorvel), SIGTERM to the program, SIGTERM to the script, Ctrl-C.

#include "VirtualDisplay.h"

#include "tests/support/ProgramRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

// After the test framework: the X headers define macros (None, Bool, Status) that its headers
// use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Waits up to `limit` for `ready`, looking every 50 ms.
bool WaitFor(std::chrono::milliseconds limit, const std::function<bool()>& ready) {
  const auto deadline = Clock::now() + limit;
  while (!ready()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// The fields of /proc/PID/stat after the command name: state, parent.
bool ProcessState(pid_t pid, char* state, pid_t* parent, std::string* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return false;
  const auto open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return false;
  if (name) *name = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 1));
  rest >> *state >> *parent;
  return static_cast<bool>(rest);
}

// A process that still runs (a zombie has ended).
bool Running(pid_t pid) {
  char state = 0;
  pid_t parent = 0;
  return pid > 0 && ProcessState(pid, &state, &parent, nullptr) && state != 'Z';
}

// The running children of `parent` called `name`.
std::vector<pid_t> ChildrenNamed(pid_t parent, const std::string& name) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string file = entry.path().filename();
    if (file.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(file);
    char state = 0;
    pid_t ppid = 0;
    std::string comm;
    if (ProcessState(pid, &state, &ppid, &comm) && ppid == parent && comm == name && state != 'Z')
      found.push_back(pid);
  }
  return found;
}

// Running processes whose command line holds `text` (the demo's simulator names its link).
std::vector<pid_t> ProcessesNaming(const std::string& text) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string file = entry.path().filename();
    if (file.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline");
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (line.find(text) != std::string::npos && Running(std::stoi(file)))
      found.push_back(std::stoi(file));
  }
  return found;
}

// The X side: the program's main window and its close box.
class XClient {
 public:
  XClient() : display_(XOpenDisplay(nullptr)) {}
  ~XClient() {
    if (display_) XCloseDisplay(display_);
  }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;
  bool ok() const { return display_ != nullptr; }

  // The shown main window of process pid: its title starts "Strandline RUDU" (the unit, port
  // and a running test's time follow), as wide as the main panel.
  Window mainWindowOf(pid_t pid) {
    Window found = 0;
    search(DefaultRootWindow(display_), pid, found);
    return found;
  }

  // What the window's close box sends.
  void close(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
  }

 private:
  void search(Window window, pid_t pid, Window& found) {
    if (found) return;
    if (isMainWindowOf(window, pid)) {
      found = window;
      return;
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i) search(children[i], pid, found);
    if (children) XFree(children);
  }

  bool isMainWindowOf(Window window, pid_t pid) {
    char* name = nullptr;
    const bool titled = XFetchName(display_, window, &name) && name &&
                        std::string(name).starts_with("Strandline RUDU");
    if (name) XFree(name);
    if (!titled) return false;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window, &attributes) ||
        attributes.map_state != IsViewable || attributes.width < 800)
      return false;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom wmPid = XInternAtom(display_, "_NET_WM_PID", False);
    bool same = false;
    if (XGetWindowProperty(display_, window, wmPid, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) == Success &&
        data && items == 1)
      same = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
    if (data) XFree(data);
    return same;
  }

  Display* display_;
};

struct EndCase {
  const char* name;
  // Ends the demo: the script's process (its own process group), the program.
  void (*end)(XClient& x, pid_t script, pid_t program, Window main);
  bool normalExit;  // the script ends with status 0
  bool repeatable;  // done again when nothing happened, as a user would
};

const EndCase kEndings[] = {
    {"MainWindowClosed", [](XClient& x, pid_t, pid_t, Window main) { x.close(main); }, true, true},
    {"ProgramGetsSigterm", [](XClient&, pid_t, pid_t program, Window) { kill(program, SIGTERM); },
     false, false},
    {"ScriptGetsSigterm", [](XClient&, pid_t script, pid_t, Window) { kill(script, SIGTERM); },
     false, false},
    {"CtrlC", [](XClient&, pid_t script, pid_t, Window) { kill(-script, SIGINT); }, false, false},
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

// One display for every case: a second one would find $DISPLAY naming the first, stopped.
rudu::test::VirtualDisplay& Display() {
  static rudu::test::VirtualDisplay display;
  return display;
}

class DemoRun : public ::testing::TestWithParam<EndCase> {};

TEST_P(DemoRun, TheSimulatorEndsWithTheProgram) {
  const EndCase& c = GetParam();
  ASSERT_TRUE(Display().ok());
  XClient x;
  ASSERT_TRUE(x.ok());
  const char* source = std::getenv("RUDU_SOURCE_DIR");
  const std::string script = std::string(source ? source : RUDU_TEST_SOURCE_DIR) + "/build.sh";
  const std::string bin = rudu::test::BinaryDir();
  char tmpl[] = "/tmp/rudu-demo-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path home = tmpl;
  const fs::path link = home / "demo-com1";
  const std::string log = (home / "demo.log").string();

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setpgid(0, 0);  // a process group of its own, as a terminal gives a command
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    setenv("STRANDLINE_HOME", home.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("STRANDLINE_COM1");
    execlp("bash", "bash", script.c_str(), "demo", bin.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  auto readLog = [&] {
    std::ifstream in(log);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // Whatever happens below, nothing of this run stays behind.
  std::unique_ptr<void, std::function<void(void*)>> cleanup(reinterpret_cast<void*>(1), [&](void*) {
    kill(-child, SIGKILL);
    for (pid_t pid : ProcessesNaming(link.string())) kill(pid, SIGKILL);
    waitpid(child, nullptr, WNOHANG);
    fs::remove_all(home);
  });

  pid_t program = 0, simulator = 0;
  ASSERT_TRUE(WaitFor(std::chrono::seconds(30), [&] {
    const auto programs = ChildrenNamed(child, "strandline-rudu");
    const auto simulators = ChildrenNamed(child, "morvane-sim");
    if (programs.size() == 1 && simulators.size() == 1) {
      program = programs[0];
      simulator = simulators[0];
      return true;
    }
    return false;
  })) << readLog();
  Window main = 0;
  ASSERT_TRUE(WaitFor(std::chrono::seconds(30), [&] { return (main = x.mainWindowOf(program)); }))
      << "the main window did not show\n"
      << readLog();
  ASSERT_TRUE(fs::is_symlink(fs::symlink_status(link)));

  c.end(x, child, program, main);

  // A close box clicked while the program still starts can wait in the X queue until another
  // event comes (input is held back during the start's drawing passes): like a user who sees
  // nothing happen, click it again.
  int status = -1;
  auto nextClick = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  ASSERT_TRUE(WaitFor(std::chrono::seconds(30),
                      [&] {
                        if (waitpid(child, &status, WNOHANG) == child) return true;
                        if (c.repeatable && std::chrono::steady_clock::now() > nextClick &&
                            Running(program)) {
                          c.end(x, child, program, main);
                          nextClick += std::chrono::seconds(3);
                        }
                        return false;
                      }))
      << "the script did not end\n"
      << readLog();
  // The program and the simulator are gone with the script, and so is the simulator's link.
  EXPECT_TRUE(WaitFor(std::chrono::seconds(5), [&] {
    return !Running(program) && !Running(simulator) && ProcessesNaming(link.string()).empty();
  })) << readLog();
  EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << readLog();
  if (c.normalExit)
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readLog();
  else
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readLog();
}

INSTANTIATE_TEST_SUITE_P(Endings, DemoRun, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<EndCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
