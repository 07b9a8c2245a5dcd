/*
 * Finds the guide near the installed program or in the docs folder, hands its path to the current
 * backend and counts the requests in an atomic, which can be read without a lock.
 */
#include "platform/UserGuide.h"

#include "platform/Backend.h"

#include <atomic>
#include <filesystem>
#include <system_error>
#include <vector>

#ifndef RUDU_DOCS_DIR
#define RUDU_DOCS_DIR "docs"
#endif
// Where an installed program keeps its guide, relative to the folder of the executable.
#ifndef RUDU_INSTALLED_GUIDE_DIR
#define RUDU_INSTALLED_GUIDE_DIR "../share/strandline-rudu/guide"
#endif

namespace fs = std::filesystem;

namespace {

constexpr const char* kGuideName = "user-guide.md";
std::atomic<int> requests{0};

}  // namespace

std::string UserGuidePath(void) {
  std::error_code ec;
  std::vector<fs::path> candidates;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) candidates.push_back(exe.parent_path() / RUDU_INSTALLED_GUIDE_DIR / kGuideName);
  candidates.push_back(fs::path(RUDU_DOCS_DIR) / kGuideName);
  // The installed copy is listed first, so it wins over the docs folder.
  for (const fs::path& candidate : candidates)
    if (fs::is_regular_file(candidate, ec)) return fs::absolute(candidate, ec).lexically_normal();
  return {};
}

int ShowUserGuide(void) {
  const std::string path = UserGuidePath();
  if (path.empty()) return -1;
  // Reached once a guide was found, so a failed call leaves the count alone.
  ++requests;
  rudu::ui::CurrentBackend().userGuideRequested(path);
  return 0;
}

int UserGuideRequests(void) {
  return requests.load();
}
