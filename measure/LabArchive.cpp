#include "measure/LabArchive.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Strandline.h"
#include "app/Globals.h"
#include "archive/LabSync.h"
#include "archive/PgArchive.h"
#include "archive/Postgres.h"
#include "platform/UserInterface.h"

namespace ar = rudu::archive;

namespace {

std::unique_ptr<ar::LabSync> TheSync;

// The main panel's line on the lab archive; set from the sync thread too (the panel model takes
// values from any thread).
void ShowWaiting(int panel, long long waiting, bool reachable) {
  if (panel <= 0) return;
  char text[128];
  if (waiting == 0)
    std::snprintf(text, sizeof text, "Lab archive: all tests sent");
  else
    std::snprintf(text, sizeof text, "Lab archive%s: %lld %s", reachable ? "" : " unreachable",
                  waiting, waiting == 1 ? "test waits" : "tests wait");
  SetCtrlVal(panel, MAINPANEL_LABARCHIVE, text);
  SetCtrlAttribute(panel, MAINPANEL_LABARCHIVE, ATTR_VISIBLE, 1);
}

}  // namespace

std::string LabArchiveUrl(void) {
  const char* url = std::getenv(ar::kArchiveUrlVariable);
  return url ? url : "";
}

std::string LabArchiveShownUrl(void) {
  return ar::pg::RedactUrl(LabArchiveUrl());
}

void StartLabArchive(ar::Archive* local) {
  StopLabArchive();
  const std::string url = LabArchiveUrl();
  if (url.empty() || !local || !local->outbox()) return;
  TheSync = std::make_unique<ar::LabSync>(*local, url, std::chrono::seconds(LAB_ARCHIVE_RETRY));
  const int panel = mainpanel;
  TheSync->watch(
      [panel](long long waiting, bool reachable) { ShowWaiting(panel, waiting, reachable); });
  ShowWaiting(panel, TheSync->waiting(), true);
  TheSync->start();
}

void StopLabArchive(void) {
  TheSync.reset();
}

int QueueForLabArchive(const std::string& id, std::string* error) {
  if (!TheSync) return 0;
  ar::Result r = TheSync->queue(id);
  if (!r) {
    *error = r.error;
    return -1;
  }
  return 0;
}

long long LabArchiveWaiting(void) {
  return TheSync ? TheSync->waiting() : -1;
}

std::string LabArchiveStatus(void) {
  return TheSync ? TheSync->status() : std::string();
}
