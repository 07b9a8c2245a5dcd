/*
 * Keeps a single sync object that sends the local archive's outbox to a Postgres lab archive, and
 * shows its progress on the main panel. Starting, queueing and status calls all go through that
 * object, and its absence means that no sending is set up. The settings panel edits the stored
 * URL, tries it on a connection of its own, and on OK restarts the sync so that the new URL is
 * read. Loading a test by id does not use the sync: it asks the local archive first and then opens
 * the server directly.
 */
#include "measure/LabArchive.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Strandline.h"
#include "archive/ExportFile.h"
#include "archive/LabSync.h"
#include "archive/PgArchive.h"
#include "archive/Postgres.h"
#include "measure/Audit.h"
#include "measure/TestArchive.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "records/Globals.h"

namespace ar = rudu::archive;

namespace {

// Null while no sync runs, which the functions below test before each use. It is built on a
// reference to the local archive, so it has to be reset before that archive goes away.
std::unique_ptr<ar::LabSync> TheSync;
int labarchivepanel = 0;  // File > Archive Settings..., loaded when first shown

// The main panel's line on the lab archive; set from the sync thread too (the panel model takes
// values from any thread).
void ShowWaiting(int panel, long long waiting, bool reachable, const std::string& aside) {
  if (panel <= 0) return;
  char text[128];
  // With no test waiting, reachable does not matter. One test waiting on an unreachable server
  // gives "Lab archive unreachable: 1 test waits".
  if (waiting == 0)
    std::snprintf(text, sizeof text, "Lab archive: all tests sent");
  else
    std::snprintf(text, sizeof text, "Lab archive%s: %lld %s", reachable ? "" : " unreachable",
                  waiting, waiting == 1 ? "test waits" : "tests wait");
  // A test refused for good is not "sent": the line says so, with the reason.
  const std::string line = aside.empty() ? std::string(text) : std::string(text) + "; " + aside;
  SetCtrlVal(panel, MAINPANEL_LABARCHIVE, line.c_str());
  SetCtrlAttribute(panel, MAINPANEL_LABARCHIVE, ATTR_VISIBLE, 1);
}

}  // namespace

std::string LabArchiveUrl(void) {
  const char* url = std::getenv(ar::kArchiveUrlVariable);
  // A variable that is set but empty counts as not set, so the settings file's URL is used.
  if (url && *url) return url;
  return RuduSetting(LAB_ARCHIVE_SETTING).value_or("");
}

std::string LabArchiveShownUrl(void) {
  return ar::pg::RedactUrl(LabArchiveUrl());
}

void StartLabArchive(ar::Archive* local) {
  // The old sync ends before the new URL is looked at, so an emptied URL leaves sending off and
  // the panel line hidden.
  StopLabArchive();
  const std::string url = LabArchiveUrl();
  if (url.empty() || !local || !local->outbox()) return;
  TheSync = std::make_unique<ar::LabSync>(*local, url, std::chrono::seconds(LAB_ARCHIVE_RETRY));
  // The handle is copied into the callback, so the sync thread does not read the global mainpanel.
  const int panel = mainpanel;
  TheSync->watch([panel](long long waiting, bool reachable, const std::string& aside) {
    ShowWaiting(panel, waiting, reachable, aside);
  });
  // The watcher is in place before start(), so the first try is reported too. Until then the
  // server is shown as reachable, since nothing has been tried.
  ShowWaiting(panel, TheSync->waiting(), true, TheSync->asideLine());
  TheSync->start();
}

void StopLabArchive(void) {
  TheSync.reset();  // at once: a send in progress is abandoned and its test stays queued
  // Hidden after the reset, because each report from the watcher makes the line visible again.
  if (mainpanel > 0) SetCtrlAttribute(mainpanel, MAINPANEL_LABARCHIVE, ATTR_VISIBLE, 0);
}

int QueueForLabArchive(const std::string& id, std::string* error) {
  // Having no lab archive is a success for the caller; *error is written only when -1 is returned.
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

// ---- File > Archive Settings... ----------------------------------------------------------------

namespace {

std::string PanelUrl() {
  char url[1024] = "";
  GetCtrlVal(labarchivepanel, LABARCHIVEPANEL_URL, url);
  return ar::TrimBlanks(url);
}

void ShowSyncStatus() {
  std::string status = LabArchiveStatus();
  // An empty status has two causes, told apart by whether a sync exists.
  if (status.empty()) status = TheSync ? "Not tried yet." : "No lab archive is set.";
  SetCtrlVal(labarchivepanel, LABARCHIVEPANEL_STATUS, status.c_str());
}

}  // namespace

void CVICALLBACK MenuArchiveSettingsCB(int, int, void*, int) {
  // The panel is loaded once and its handle reused; after a failed load the next menu choice tries
  // again.
  if (labarchivepanel <= 0) labarchivepanel = LoadPanel(0, "Strandline.uir", LABARCHIVEPANEL);
  if (labarchivepanel <= 0) return;
  // The settings file's URL: the one this panel changes (it never holds a password).
  const std::string saved = RuduSetting(LAB_ARCHIVE_SETTING).value_or("");
  // Filled in at each opening, so edits left behind by Cancel are gone.
  SetCtrlVal(labarchivepanel, LABARCHIVEPANEL_URL, saved.c_str());
  const char* env = std::getenv(ar::kArchiveUrlVariable);
  const std::string note = env && *env ? std::string(ar::kArchiveUrlVariable) + " is set (" +
                                             ar::pg::RedactUrl(env) + ") and wins over this URL."
                                       : std::string();
  // Written even when the note is empty, which clears the result of an earlier connection test.
  SetCtrlVal(labarchivepanel, LABARCHIVEPANEL_CONNECTION, note.c_str());
  ShowSyncStatus();
  DisplayPanel(labarchivepanel);
}

int CVICALLBACK ArchiveTestConnectionCB(int panel, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return 0;
  const std::string url = PanelUrl();
  if (url.empty()) {
    SetCtrlVal(panel, LABARCHIVEPANEL_CONNECTION, "No URL is given.");
    return 0;
  }
  SetCtrlVal(panel, LABARCHIVEPANEL_CONNECTION, "Connecting...");
  // Draws "Connecting..." now, because the open below holds this thread until it ends.
  ProcessDrawEvents();
  // On the window's thread: a short deadline, and only reading (the schema is the sync's).
  ar::pg::Deadlines deadlines = ar::ServerDeadlines();
  // The smaller value wins: a limit of 10 seconds becomes 3, while one of 2 stays 2.
  deadlines.connectSeconds = std::min(deadlines.connectSeconds, LAB_ARCHIVE_TRY_SECONDS);
  deadlines.exchangeSeconds = std::min(deadlines.exchangeSeconds, LAB_ARCHIVE_TRY_SECONDS);
  // Tries the text in the field, saved or not, even when the environment variable would win over
  // it.
  ar::OpenedPgArchive opened = ar::OpenPgArchive(url, ar::PgAccess::Read, deadlines);
  std::string text = opened.error;
  // There are three outcomes: an open archive gives its location, a server reached without a
  // usable archive gives the connection and the error, and anything else gives the error alone.
  if (opened.archive)
    text = "Connected to " + opened.archive->location() + ".";
  else if (opened.reached)
    text = "Connected to " + ar::pg::RedactUrl(url) + ". " + opened.error;
  SetCtrlVal(panel, LABARCHIVEPANEL_CONNECTION, text.c_str());
  return 0;
}

int CVICALLBACK ArchiveSettingsOKCB(int panel, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return 0;
  const std::string url = PanelUrl();
  const ar::pg::UrlCheck check = ar::pg::CheckUrl(url);
  // An empty field is accepted, as it is how the lab archive is turned off. Each refusal here
  // returns with the panel still open and the text kept.
  if (!url.empty() && !check.readable) {
    MessagePopup("Archive Settings",
                 "The URL cannot be read: give postgresql://USER@HOST/DATABASE or a connection "
                 "string such as \"host=HOST dbname=DATABASE user=USER\".");
    return 0;
  }
  if (check.hasPassword || url.find("***") != std::string::npos) {
    MessagePopup("Archive Settings",
                 "The URL holds a password.  The settings file keeps no passwords: give the URL "
                 "without it and put the password in ~/.pgpass (or the file PGPASSFILE names, or "
                 "a service file).");
    return 0;
  }
  // Read before the save, or the audit comparison below would see the new URL on both sides.
  const std::string before = RuduSetting(LAB_ARCHIVE_SETTING).value_or("");
  if (RuduSetSetting(LAB_ARCHIVE_SETTING, url) != 0) {
    const std::string text = "The URL could not be saved in " + RuduSettingsPath() + ".";
    MessagePopup("Archive Settings", text.c_str());
    return 0;
  }
  // Neither URL can hold a password: both are shown redacted all the same.
  if (url != before)
    AuditNote("archive settings changed", "lab archive URL", ar::pg::RedactUrl(before),
              ar::pg::RedactUrl(url));
  // Runs even when the URL did not change, and reads the URL afresh, so a set environment variable
  // still wins over the one just saved.
  StartLabArchive(TestArchive());  // the queue goes to the new place from now on
  HidePanel(panel);
  return 0;
}

int CVICALLBACK ArchiveSettingsCancelCB(int panel, int, int event, void*, int, int) {
  if (event == EVENT_COMMIT) HidePanel(panel);
  return 0;
}

rudu::archive::Result LoadTestFromArchives(rudu::archive::Archive* local, const std::string& prefix,
                                           std::string* id, rudu::archive::ArchivedTest* test) {
  namespace ar = rudu::archive;
  ar::Result r = ar::Result::Fail("The test archive is not open.");
  if (local) {
    r = local->resolve(prefix, *id);
    // Once the id resolves locally the local result is final: a failed load does not fall through
    // to the server.
    if (r) return local->load(*id, *test);
  }
  if (LabArchiveUrl().empty()) return r;
  // Not this bench's test: another bench's, fetched from the lab archive.
  ar::OpenedPgArchive server = ar::OpenPgArchive(LabArchiveUrl());
  // Gives both reasons, since r still holds the local failure here.
  if (!server.archive) return ar::Result::Fail(r.error + " " + server.error);
  r = server.archive->resolve(prefix, *id);
  if (r) r = server.archive->load(*id, *test);
  return r;
}
