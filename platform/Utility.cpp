// Delays, the data home, directories, date and time.
#include "platform/Utility.h"

#include <sys/stat.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::atomic<void (*)()> delayPainter{nullptr};
std::atomic<std::thread::id> delayPainterThread{};

}  // namespace

void rudu::SetDelayPainter(void (*paint)()) {
  // The thread id is stored before the painter, so a thread that loads the new painter also finds
  // the id that goes with it.
  delayPainterThread = std::this_thread::get_id();
  delayPainter = paint;
}

void Delay(double seconds) {
  // Written this way round, the test turns away NaN as well as zero and negative times.
  if (!(seconds > 0)) return;
  auto paint = delayPainter.load();
  if (!paint || delayPainterThread.load() != std::this_thread::get_id()) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return;
  }
  // The window's own thread waits in short slices and lets the window repaint between them.
  using Clock = std::chrono::steady_clock;
  constexpr auto kFrame = std::chrono::milliseconds(40);
  // Kept between calls, so a run of short delays repaints at most once per 40 ms. If the last
  // paint is long past, Delay(0.1) paints at about 0, 40 and 80 ms and returns at 100.
  static thread_local Clock::time_point lastPaint{};
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(seconds));
  for (;;) {
    auto now = Clock::now();
    if (now - lastPaint >= kFrame) {
      lastPaint = now;
      paint();
      now = Clock::now();
    }
    if (now >= end) return;
    std::this_thread::sleep_for(std::min<Clock::duration>(end - now, kFrame));
  }
}

double Timer(void) {
  using namespace std::chrono;
  // Set by the first call, which therefore returns about 0.
  static const auto start = steady_clock::now();
  return duration<double>(steady_clock::now() - start).count();
}

namespace {

std::string dataHome() {
  if (const char* home = std::getenv("STRANDLINE_HOME"); home && *home) return home;
  // A relative XDG_DATA_HOME is passed over, as the XDG rules ask, and the search goes on to HOME.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
    return std::string(xdg) + "/strandline-rudu";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.local/share/strandline-rudu";
  return {};
}

}  // namespace

std::string rudu::DataHomePath() {
  std::string path = dataHome();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Keeps room for the NUL: 511 chars pass, 512 give "", which GetProjectDir turns into -1.
  return path.size() >= MAX_PATHNAME_LEN ? std::string() : path;
}

int GetProjectDir(char* dir) {
  if (!dir) return -1;
  const std::string path = rudu::DataHomePath();
  if (path.empty()) return -1;
  std::error_code ec;
  fs::create_directories(path, ec);
  // The error from create_directories is ignored; what counts is whether a directory is there
  // afterwards.
  if (!fs::is_directory(path, ec)) return -1;
  std::memcpy(dir, path.c_str(), path.size() + 1);
  return 0;
}

int MakeDir(const char* path) {
  if (!path || !*path) return -1;
  if (::mkdir(path, 0777) == 0) return 0;
  // EEXIST also comes back when a plain file has the name; a missing parent gives -1.
  return errno == EEXIST ? -9 : -1;
}

int GetFileInfo(const char* path, long* size) {
  struct stat st {};
  if (!path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (size) *size = 0;
    return 0;
  }
  if (size) *size = static_cast<long>(st.st_size);
  return 1;
}

int DeleteFile(const char* path) {
  return path && std::remove(path) == 0 ? 0 : -1;
}

int RenameFile(const char* from, const char* to) {
  return from && to && std::rename(from, to) == 0 ? 0 : -1;
}

namespace {

char* formatNow(const char* format) {
  // DateStr and TimeStr share this buffer, so on one thread the second call overwrites the text of
  // the first.
  static thread_local char buffer[32];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(buffer, sizeof buffer, format, &local);
  return buffer;
}

}  // namespace

char* DateStr(void) {
  return formatNow("%m-%d-%Y");
}
char* TimeStr(void) {
  return formatNow("%H:%M:%S");
}
