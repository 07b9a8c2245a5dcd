#include "measure/LabArchive.h"

#include <chrono>
#include <cstdlib>
#include <memory>

#include "archive/LabSync.h"
#include "archive/PgArchive.h"
#include "archive/Postgres.h"

namespace ar = rudu::archive;

namespace {

std::unique_ptr<ar::LabSync> TheSync;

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
