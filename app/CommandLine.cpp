// strandline-rudu: the command line. Picks the front end, sets access passwords, then runs the
// program (RuduMain).
#include "app/ArchiveCommand.h"
#include "app/AuditCommand.h"
#include "app/Main.h"
#include "archive/SqliteArchive.h"
#include "measure/Audit.h"
#include "measure/TestArchive.h"
#include "platform/BatchReport.h"
#include "platform/Headless.h"
#include "platform/Settings.h"
#include "platform/TestReport.h"

#include <termios.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

// The Qt front end (platform/qt/QtMain.h) runs the program in a window; a build without Qt has
// only the headless backend.
#if defined(RUDU_WITH_QT) && __has_include("platform/qt/QtMain.h")
#include "platform/qt/QtMain.h"
// Set only when both the build option and the header are there, so main tests this and not
// RUDU_WITH_QT: a build can have Qt for its PDF reports and still start headless.
#define RUDU_HAVE_QT_FRONT_END 1
#endif

// The PDF report writer draws with Qt (offscreen when there is no window); a build without Qt
// refuses reports with a reason.
#ifdef RUDU_WITH_QT
#include "platform/qt/report/BatchReportPdf.h"
#include "platform/qt/report/PdfReport.h"
#endif

#ifndef RUDU_VERSION
#define RUDU_VERSION "2.0.0"
#endif

namespace {

// The caller picks the stream: --help writes to standard output, a wrong option to standard error.
// The whole text is the format string of fprintf, so a percent sign added to it has to be doubled.
void usage(std::FILE* out) {
  std::fprintf(
      out,
      "Usage: strandline-rudu [OPTION]...\n"
      "  or:  strandline-rudu archive list [--since DATE] [--json]\n"
      "  or:  strandline-rudu archive export ID FILE\n"
      "  or:  strandline-rudu archive report ID FILE.pdf\n"
      "  or:  strandline-rudu archive import FILE...\n"
      "  or:  strandline-rudu archive delete ID\n"
      "  or:  strandline-rudu archive sync [--all]\n"
      "  or:  strandline-rudu archive verify [ID|--all] [--lab]\n"
      "  or:  strandline-rudu audit list [--since DATE] [--json]\n"
      "  or:  strandline-rudu audit verify [--lab]\n"
      "  or:  strandline-rudu bench key\n"
      "Drives a Morvane signal-conditioning unit over RS-232.\n"
      "\n"
      "  --headless              run without a window (popups are logged to stderr)\n"
      "  --script FILE           play a script of user actions (implies --headless);\n"
      "                          see docs/scripting.md\n"
      "  --set-password WHICH    set the board, dac or backup access password (1 to 20\n"
      "                          printable characters) from standard input, then exit\n"
      "  --help                  show this help and exit\n"
      "  --version               show the version and exit\n"
      "\n"
      "Data home: $STRANDLINE_HOME, else $XDG_DATA_HOME/strandline-rudu, else\n"
      "~/.local/share/strandline-rudu. COM port N: $STRANDLINE_COM<N>, else the settings file,\n"
      "else /dev/ttyS<N-1>.\n"
      "\n"
      "Every recorded test is kept in the test archive, TestArchive.sqlite in the data home.\n"
      "  archive list            the archived tests, newest first: id, start, unit, sensor\n"
      "                          serial, unit label, peak, valley, duration, rows, state;\n"
      "                          --since DATE (YYYY-MM-DD) only those started then or later,\n"
      "                          --json as a JSON array\n"
      "  archive export ID FILE  writes the test as the export file Save writes (ID: the id\n"
      "                          or a unique start of it, at least 4 characters)\n"
      "  archive report ID FILE.pdf  writes the one-page report of the test as PDF (no display\n"
      "                          needed)\n"
      "  archive import FILE...  adds export files of this program; a file that is not one is\n"
      "                          refused whole, with the reason\n"
      "  archive delete ID [--reason TEXT]  removes the test from the archive (the reason is\n"
      "                          asked on a terminal when not given) and records it in the\n"
      "                          audit trail with the test's digest\n"
      "  archive verify [ID|--all] [--lab]  checks each kept test against its digest and the "
      "bench's\n"
      "                          signature and names what was changed (header, rows, events)\n"
      "  audit list [--since DATE] [--json]  the audit trail: who did what and when\n"
      "  audit verify [--lab]    checks the audit trail's chain and names the first broken link\n"
      "                          (--lab: every bench's chain in the lab archive)\n"
      "  bench key               prints the bench's public signing key (made at first start)\n"
      "  archive sync [--all]    sends the tests waiting for the lab archive and says which\n"
      "                          went; --all also queues every kept test sent before or not\n"
      "Lab archive: $STRANDLINE_ARCHIVE_URL, a PostgreSQL URL (postgresql://USER@HOST/DATABASE)\n"
      "or connection string; the password belongs in ~/.pgpass (or PGPASSFILE, a service\n"
      "file), never in the URL. Each stopped test is then sent in the background; list shows\n"
      "the lab's tests too (column BENCH) and export fetches them.\n"
      "Exit status of the archive commands: 0 done, 1 a test or file failed (the reason is\n"
      "on standard error), 2 wrong command line, 3 the archive cannot be opened (damaged,\n"
      "another program's database or written by a newer version; it is left as it is), or\n"
      "the lab archive cannot be reached or used (the tests stay queued).\n");
}

// Overwrites the typed text before the string lets its memory go.
void wipePassword(std::string& password) {
  // explicit_bzero is used because a compiler may drop a plain memset on memory that is not read
  // again. It covers size() bytes, so it has to run before clear() sets the size to zero.
  if (!password.empty()) explicit_bzero(password.data(), password.size());
  password.clear();
}

// Reads one line from standard input; without echo when it is a terminal.
bool readPassword(const char* which, std::string& password) {
  bool tty = ::isatty(STDIN_FILENO) != 0;
  termios saved{};
  if (tty) {
    std::fprintf(stderr, "New %s password: ", which);
    std::fflush(stderr);
    if (::tcgetattr(STDIN_FILENO, &saved) == 0) {
      termios quiet = saved;
      // Clears the ECHO bit alone: the other settings stay, line editing among them, so backspace
      // still works and getline gets a finished line. TCSAFLUSH also discards what was typed
      // before the change.
      quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
      ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
  }
  // Room enough that reading does not reallocate (and leave a copy behind) for any usual line.
  password.reserve(256);
  // The last line needs no newline: "abc" at the end of input still counts as read. Input already
  // at its end gives false, while a bare Enter gives true with an empty password, which
  // setPassword refuses.
  bool ok = static_cast<bool>(std::getline(std::cin, password));
  if (tty) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");
  }
  // Text with CR LF line ends leaves the CR in the line, so it is taken off here; one is removed,
  // not a run of them.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return ok;
}

// Checks the name, reads the password, checks it, stores it and then records the change in the
// audit trail. The result is the program's exit status: 0 stored, 1 refused or not stored, 2 wrong
// name. Once text has been read, each way out wipes it before printing a message.
int setPassword(const char* which) {
  if (std::strcmp(which, "board") != 0 && std::strcmp(which, "dac") != 0 &&
      std::strcmp(which, "backup") != 0) {
    std::fprintf(stderr, "strandline-rudu: --set-password takes board, dac or backup, not \"%s\"\n",
                 which);
    return 2;
  }
  std::string password;
  if (!readPassword(which, password) || password.empty()) {
    wipePassword(password);
    std::fprintf(stderr, "strandline-rudu: no password given on standard input; nothing changed\n");
    return 1;
  }
  // A password the box cannot take could never be typed: it would lock the panel for good.
  if (const std::string problem = RuduPasswordProblem(password.c_str()); !problem.empty()) {
    // problem is a string of its own, so the reason can still be printed after the password is
    // gone.
    wipePassword(password);
    std::fprintf(stderr,
                 "strandline-rudu: the %s password is refused: %s. Nothing changed; choose a "
                 "password of 1 to %d printable characters.\n",
                 which, problem.c_str(), RUDU_PASSWORD_MAX_LENGTH);
    return 1;
  }
  int rc = RuduSetPassword(which, password.c_str());
  wipePassword(password);
  if (rc < 0) {
    std::fprintf(stderr, "strandline-rudu: cannot store the %s password in %s\n", which,
                 RuduSettingsPath().c_str());
    return 1;
  }
  std::fprintf(stderr, "The %s password is set (in %s).\n", which, RuduSettingsPath().c_str());
  // The audit trail records that it was set (never the password).
  rudu::archive::OpenedArchive opened = rudu::archive::OpenSqliteArchive(TestArchivePath());
  rudu::archive::AuditEntry entry =
      AuditEntryOf("password set", std::string(which) + " password", "", "set");
  // An archive that did not open is turned into a failed Result with its error, so both kinds of
  // failure reach the single message below.
  const rudu::archive::Result recorded = opened.archive
                                             ? opened.archive->auditTrail()->record(entry)
                                             : rudu::archive::Result::Fail(opened.error);
  // Only a warning: the password is already stored at this point, so the exit status stays 0 even
  // when the trail has no entry for it.
  if (!recorded)
    std::fprintf(stderr, "strandline-rudu: the audit trail could not record it: %s\n",
                 recorded.error.c_str());
  return 0;
}

}  // namespace

// Sub-commands are taken first, then options from left to right. The first option that ends the
// program (--help, --version, --set-password or an error) decides, and what follows it is not
// looked at.
int main(int argc, char** argv) {
#ifdef RUDU_WITH_QT
  // Done before the sub-commands are tried, since they return from main directly and archive
  // report needs the writer.
  rudu::report::SetReportWriter(rudu::qt::report::WritePdfReport, rudu::qt::report::CheckLogoFile);
  rudu::report::SetBatchReportWriter(rudu::qt::report::WritePdfBatchReport);
#endif
  // The word counts only as the first argument: "--headless archive" reaches the loop below and is
  // refused as an unknown option. The command gets the words after its name, so "archive list
  // --json" passes on 2 words, list and --json.
  if (argc >= 2 && std::strcmp(argv[1], "archive") == 0)
    return RunArchiveCommand(argc - 2, argv + 2);
  if (argc >= 2 && std::strcmp(argv[1], "audit") == 0) return RunAuditCommand(argc - 2, argv + 2);
  if (argc >= 2 && std::strcmp(argv[1], "bench") == 0) return RunBenchCommand(argc - 2, argv + 2);
  bool headless = false;
  const char* script = nullptr;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("strandline-rudu %s\n", RUDU_VERSION);
      return 0;
    }
    if (arg == "--headless") {
      headless = true;
    } else if (arg == "--script" || arg == "--set-password") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "strandline-rudu: %s needs an argument\n", arg.c_str());
        return 2;
      }
      if (arg == "--set-password") return setPassword(argv[i + 1]);
      // Steps over the file name, which the loop would otherwise read as an option. When --script
      // is given twice, the last file wins.
      script = argv[++i];
      headless = true;
    } else if (arg.rfind("--script=", 0) == 0) {
      // 9 is the length of "--script=", so "--script=run.txt" gives "run.txt". The pointer goes
      // into argv and not into arg, which ends with this pass of the loop.
      script = argv[i] + 9;
      headless = true;
    } else {
      std::fprintf(stderr, "strandline-rudu: unknown option \"%s\"\n", arg.c_str());
      usage(stderr);
      return 2;
    }
  }

#ifdef RUDU_HAVE_QT_FRONT_END
  if (!headless) return RunQtMain(argc, argv, RuduMain);
#else
  if (!headless)
    std::fprintf(stderr, "strandline-rudu: this build has no window front end; running headless\n");
#endif
  // With the window front end this is reached only when headless was asked for, without it in
  // either case. script is null when no file was given.
  return rudu::headless::RunHeadless(script, RuduMain);
}
