// The test export file: a tab-separated text file with a header (unit, sensor, test, relay
// rules in force), a column heading and one "time<TAB>value" line per recorded row.
//
// Runs on the user-interface thread with the test stopped (nothing records into Test then).
// Reports on the main panel's Message line and with popups.
#pragma once

#include <string>

#include "app/Records.h"

// Results of ExportTest.
enum {
  EXPORT_SAVED = 0,          // the file is written
  EXPORT_NOTHING_SAVED = 1,  // no rows to save
  EXPORT_CANCELLED = 2,      // the user cancelled the file popup; the test is still not saved
  EXPORT_OPEN_FAILED = -1,   // the file could not be created; nothing on disk changed
  EXPORT_WRITE_FAILED = -2   // writing failed part way; nothing on disk changed
};

// Asks for a file in the data home's ExportFiles folder and writes the test into it. The file
// is written under a temporary name beside the chosen one and renamed into place only once it
// is complete, so a failed write never leaves a truncated export or destroys an older file.
// On success test->TestTitle holds the path.
int ExportTest(CellRecord* cell, TestRecord* test, UserPrefsRecord* prefs);

// Writes the export of test into path (the file's own path goes on its first line), directly
// and without popups or messages: EXPORT_SAVED, EXPORT_OPEN_FAILED or EXPORT_WRITE_FAILED.
// A failed write may leave a partial file at path; ExportTest writes through a temporary name.
int WriteTestExportFile(const char* path, const char* shownPath, CellRecord* cell, TestRecord* test,
                        UserPrefsRecord* prefs);

// The header lines of the export of test around its totals (peak, valley, data points, total
// time): head from the program version to the analog output, tail from the start method to the
// empty line before the rows. The test archive keeps them to write the same file again.
// User-interface thread only (it shares the export's line buffer).
void ExportHeaderText(CellRecord* cell, TestRecord* test, UserPrefsRecord* prefs, std::string* head,
                      std::string* tail);
