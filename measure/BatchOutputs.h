// What a lab hands over for a batch: its statistics, its report (statistics, a line per specimen,
// the curves overlaid) and its CSV files (the results, a row per test, and the readings, a row
// per reading with its test's id). The command line's archive stats / report --batch / export
// --csv and the Test Archive panel use these.
//
// User-interface thread (or the command line) only.
#pragma once

#include <string>
#include <vector>

#include "archive/Archive.h"
#include "archive/Statistics.h"

// The kept tests filter selects (not those still recording): this bench's and, when withLab and
// a lab archive is set, the lab's that this bench does not hold. Returns 0, or -1 with the reason
// in *error. A lab archive that does not answer is not an error: *labNote says so ("" otherwise).
int ListBatchTests(rudu::archive::Archive* local, const rudu::archive::ListFilter& filter,
                   bool withLab, std::vector<rudu::archive::TestHeader>* tests,
                   std::string* labNote, std::string* error);

// The results of the tests filter selects, from the same archives: only the result columns are
// read, none of the tests' rows.
int ListBatchResults(rudu::archive::Archive* local, const rudu::archive::ListFilter& filter,
                     bool withLab, std::vector<rudu::archive::TestResults>* results,
                     std::string* labNote, std::string* error);

// The statistics as a table: the headings, and a row per result of each unit ("Peak (Lbs)", n,
// mean, sd, cv %, min, max; "-" where there is no value).
std::vector<std::string> StatisticsHeadings(void);
std::vector<std::vector<std::string>> StatisticsRows(const rudu::archive::BatchStatistics& s);
// "3 tests: 2 passed, 1 failed" (and ", 1 without limits" when some have no verdict).
std::string VerdictCounts(const rudu::archive::BatchStatistics& s);

// The readings file beside a results file: "b12.csv" -> "b12-readings.csv".
std::string ReadingsCsvPath(const std::string& resultsPath);
// Writes the tests' results to resultsPath and their readings to ReadingsCsvPath(resultsPath),
// each through the run-time layer's output writer. Tests are loaded one at a time. 0, or -1 with
// the reason in *error (a file already written stays).
int WriteBatchCsv(rudu::archive::Archive* local,
                  const std::vector<rudu::archive::TestHeader>& tests,
                  const std::string& resultsPath, std::string* error);

// The batch report of the tests (title names the batch, "" for a selection) into path: 0, or -1
// with the reason in *error. A logo that cannot be drawn is left out and *logoNote says so.
int WriteBatchReportOfTests(rudu::archive::Archive* local,
                            const std::vector<rudu::archive::TestHeader>& tests,
                            const std::string& batch, const std::string& path, std::string* error,
                            std::string* logoNote);
