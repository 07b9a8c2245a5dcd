// strandline-rudu archive ...: the test archive from the command line (no window, no unit).
#pragma once

// Exit statuses of the archive commands.
enum {
  ARCHIVE_EXIT_OK = 0,
  ARCHIVE_EXIT_FAILED = 1,      // a test was not found, a file was refused or not written
  ARCHIVE_EXIT_USAGE = 2,       // the command line is wrong
  ARCHIVE_EXIT_UNAVAILABLE = 3  // the archive cannot be opened (damaged, foreign, newer)
};

// args are the words after "archive". Prints results on standard output and errors on
// standard error; returns an ARCHIVE_EXIT_* status.
int RunArchiveCommand(int argc, char** argv);

// The usage text of the archive commands.
const char* ArchiveCommandUsage(void);
