// The shared lab archive from the program's side: where it is (STRANDLINE_ARCHIVE_URL or the
// settings file; File > Archive Settings... sets it and tries the connection), the
// thread that sends the local archive's outbox to it, and how many tests wait. A kept test is
// queued with one local write; the network is only ever used by the sync thread.
//
// All calls run on the user-interface thread (or the command line).
#pragma once

#include <string>

#include "archive/Archive.h"

// The settings file's key of the lab archive's URL (which never holds a password).
#define LAB_ARCHIVE_SETTING "archive.url"

// Seconds between two tries while the lab archive cannot be reached.
#define LAB_ARCHIVE_RETRY 30

// Seconds Test Connection in File > Archive Settings... may wait on the window's thread.
#define LAB_ARCHIVE_TRY_SECONDS 3

// The lab archive's URL or connection string: STRANDLINE_ARCHIVE_URL, else the one File >
// Archive Settings... keeps in the settings file ("" when none is set).
std::string LabArchiveUrl(void);
// The URL as it may be shown (any password in it hidden).
std::string LabArchiveShownUrl(void);

// Starts sending local's outbox when a lab archive is set; local must stay open until
// StopLabArchive.
void StartLabArchive(rudu::archive::Archive* local);
// Stops the sync thread (after the test it is sending, if any).
void StopLabArchive(void);
// Queues a kept test for the lab archive (nothing when none is set); 0, or -1 (why in *error).
int QueueForLabArchive(const std::string& id, std::string* error);
// Tests waiting to be sent, or -1 when no lab archive is set.
long long LabArchiveWaiting(void);
// One line on the last try ("" before the first).
std::string LabArchiveStatus(void);

// The test an id (or its first digits) names: local's (when open), else the lab archive's when
// one is set. The full id in *id.
rudu::archive::Result LoadTestFromArchives(rudu::archive::Archive* local, const std::string& prefix,
                                           std::string* id, rudu::archive::ArchivedTest* test);
