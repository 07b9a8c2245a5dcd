// The test export file: a tab-separated text file with a header (unit, sensor, test, relay
// rules in force), a column heading and one "time<TAB>value" line per recorded row.
//
// Runs on the user-interface thread with the test stopped (nothing records into Test then).
// Reports on the main panel's Message line and with popups.
#pragma once

#include <string>

#include "platform/TestPlot.h"
#include "records/Records.h"

// Results of ExportTest.
enum {
  EXPORT_SAVED = 0,             // the file is written
  EXPORT_NOTHING_SAVED = 1,     // no rows to save
  EXPORT_CANCELLED = 2,         // the user cancelled the file popup; the test is still not saved
  EXPORT_OPEN_FAILED = -1,      // the file could not be created; nothing on disk changed
  EXPORT_WRITE_FAILED = -2,     // writing failed part way; nothing on disk changed
  EXPORT_NOT_A_TEST_FILE = -3,  // reading: the file is not a test export
  EXPORT_DAMAGED_FILE = -4      // reading: a test export, but cut short or changed
};

// What a test export tells about its test besides the rows.
struct ExportFileInfo {
  char testDate[16];
  char startTime[16];
  char unitLabel[16];  // of the values
  int rowCount;
};

// Asks for a file in the data home's ExportFiles folder and writes the test into it
// (WriteTestExportFile). On success test->TestTitle holds the path.
int ExportTest(CellRecord* cell, TestRecord* test, UserPrefsRecord* prefs);

// Writes the export of test into path (shownPath goes on its first line) without popups or
// messages: the whole file is made in one buffer by the export writer of the test archive
// (archive/ExportFile.h) and handed to the output writer of the run-time layer
// (platform/Files.h), which renames it into place only once it is complete, so a failed write
// never leaves a truncated export or destroys an older file. EXPORT_SAVED; EXPORT_OPEN_FAILED
// when path cannot be an output (a device, a FIFO, the program's own files) or cannot be
// created; EXPORT_WRITE_FAILED. Why, in *reason when it is not null.
int WriteTestExportFile(const char* path, const char* shownPath, CellRecord* cell, TestRecord* test,
                        UserPrefsRecord* prefs, std::string* reason = nullptr);

// Reads a test export back for the Test Plot through the one export reader of the test archive
// (archive/ExportFile.h), which import and the report use too: the rows into rows (at most
// maxRows of them), the rest into info. Returns EXPORT_SAVED (0); EXPORT_OPEN_FAILED,
// EXPORT_NOT_A_TEST_FILE or EXPORT_DAMAGED_FILE with the reason (naming the file and the line)
// in reason (reasonSize bytes), and info and rows untouched.
int ReadTestExportFile(const char* path, ExportFileInfo* info, PlotRow* rows, int maxRows,
                       char* reason, int reasonSize);

// The header lines of the export of test around its totals (peak, valley, data points, total
// time): head from the program version to the analog output, tail from the start method to the
// empty line before the rows. The test archive keeps them to write the same file again.
// User-interface thread only (it shares the export's line buffer).
void ExportHeaderText(CellRecord* cell, TestRecord* test, UserPrefsRecord* prefs, std::string* head,
                      std::string* tail);
