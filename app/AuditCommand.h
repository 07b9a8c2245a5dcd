// strandline-rudu audit ..., bench key and archive verify: the audit trail and the signed tests
// from the command line (no window, no unit).
#pragma once

#include "archive/Archive.h"

// args are the words after "audit" (list, verify). Returns an ARCHIVE_EXIT_* status.
int RunAuditCommand(int argc, char** argv);
// args are the words after "bench" (key). Returns an ARCHIVE_EXIT_* status.
int RunBenchCommand(int argc, char** argv);
// archive verify [ID|--all] [--lab]: args are the words after "verify"; local is the bench's
// open archive. Returns an ARCHIVE_EXIT_* status (ARCHIVE_EXIT_FAILED when a test is altered).
int RunArchiveVerify(rudu::archive::Archive& local, int argc, char** argv);

// The usage text of the audit and bench commands.
const char* AuditCommandUsage(void);
