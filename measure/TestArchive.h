// The program's side of the test archive: opens it in the data home at start, journals the
// test being recorded (the data receive timer only records rows into Test; a writer thread
// takes them from there at least once a second), keeps every stopped test, and offers a test
// that a killed program left unfinished at the next start.
//
// All calls but ArchiveMarkEvent run on the user-interface thread (or the command line).
#pragma once

#include <string>

#include "archive/Archive.h"
#include "archive/TestSeal.h"
#include "records/Records.h"

// Seconds between two batches of the journal.
#define ARCHIVE_JOURNAL_PERIOD 0.5

// Opens the archive at the data home (STRANDLINE_HOME/TestArchive.sqlite) and starts its
// journal: 0, or -1 when it was refused (why in *error; the program runs on without it).
int OpenTestArchive(std::string* error);
// Has archive seal the tests it keeps with the bench's key (made in the data home at first
// start); when the key cannot be used, tests are kept unsigned and *problem says why ("" else).
void SignWithBenchKey(rudu::archive::Archive& archive, std::string* problem);
// The bench's public key as the data home keeps it, without making one ("" when there is none
// or it cannot be used).
std::string BenchPublicKeyOfDataHome(void);
// Checks test (as read from archive) against its seal in archive, the bench's key trusted:
// 0 with the verdict in *check (and the seal in *seal when not null and there is one), -1 when
// the seal cannot be read (why in check->what).
int CheckArchivedTestSeal(rudu::archive::Archive* archive, const rudu::archive::ArchivedTest& test,
                          rudu::archive::SealCheck* check, rudu::archive::TestSeal* seal);
// Ends a test still recording, stops the journal and closes the archive.
void CloseTestArchive(void);
// The open archive, or nullptr.
rudu::archive::Archive* TestArchive(void);
// The path of the archive file in the data home ("" when the data home is unknown).
std::string TestArchivePath(void);

// Start-up: opens the archive (a refusal is shown and the program runs on without it), then,
// when offerUnfinished is 1 (the program holds the data home's lock), offers each unfinished
// test: keep it (marked recovered), export it, or discard it.
void StartTestArchive(int offerUnfinished);

// StartTest, with the test's date, time and status set: the test is journaled from now on.
void ArchiveTestStarted(void);
// The test stopped (or is about to be cleared): the last rows and the final header are stored.
// Does nothing when no test is journaled. Reports a failure with a popup; returns 0 or -1.
int ArchiveTestEnded(void);
// Before the test's readings are cleared (Start, Reset, leaving the stream, Exit): the test is
// kept as ArchiveTestEnded keeps it. When it cannot be, the readings are cleared only when they
// were saved to a file or the user says so (a popup titled title): 0 to clear them (the archive
// keeps the test unfinished as far as it was journaled), -1 to keep them.
int ArchiveTestEndedBeforeClearing(const char* title);
// Data receive timer, data lock held: a relay switched by its rule or an automatic start or
// stop (the Test Plot's marker kinds), at the time of the last recorded row.
void ArchiveMarkEvent(int kind, int relay);
// The archive id of the program's last test that the archive kept when it stopped; "" while a
// test records or when none was kept.
std::string KeptIdOfProgramTest(void);
// Display timer: says on the Message line when the journal cannot write, and when it can again.
void CheckTestArchiveJournal(void);

// Writes the export of an archived test to path (shown on its first line) through the output
// writer of the run-time layer (platform/Files.h): 0, or -1 with "Cannot write <path>: <why>."
// in *error, the file at path then as it was.
int WriteArchivedTestExport(const std::string& path, const rudu::archive::ArchivedTest& test,
                            std::string* error);

// Asks for a file in the data home's ExportFiles folder and writes the archived test there, the
// same file Save writes: 0 (the path in *written when not null), 1 when the user cancelled, -1
// on a failure (told in a popup).
int ExportArchivedTest(const std::string& id, std::string* written);

// The archive's header of the test in the records (the export header's text included).
void ArchiveHeaderOfTest(CellRecord* cell, TestRecord* test, UserPrefsRecord* prefs,
                         rudu::archive::TestHeader* header);
