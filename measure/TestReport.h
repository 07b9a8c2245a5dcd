// The one-page report of a test: built from an archived test (its header, the export header's
// text kept with it, its rows and events), then drawn into a PDF by the installed report writer.
// A report can be made of an archived test (this bench's or the lab archive's), of the program's
// own test (the one the Test Plot shows) and of a test export file.
//
// User-interface thread (or the command line) only.
#pragma once

#include <string>

#include "archive/Archive.h"
#include "platform/TestReport.h"

// settings.ini keys of File > Report Settings...: the lab's name and the logo file (a copy in
// the data home).
#define REPORT_LAB_SETTING "report.lab"
#define REPORT_LOGO_SETTING "report.logo"

// What a report holds beside the test: the lab's header, the program's version and when the
// report is made.
struct ReportExtras {
  std::string labName;
  std::string logoPath;
  std::string version;  // e.g. "2.0.0"
  std::string madeAt;   // local "YYYY-MM-DD HH:MM:SS"
};

// The test's seal as a report prints it: the first 16 hex digits of its digest and the bench
// that signed it ("" when unsigned), and "verified" or the warning; all "" for a test that no
// archive kept.
struct ReportSeal {
  std::string digest;
  std::string bench;
  std::string state;
};

// The seal of test as archive keeps it, for the report (nothing for a null archive).
ReportSeal SealForReport(rudu::archive::Archive* archive, const rudu::archive::ArchivedTest& test);

// The lab's name and logo from the settings, this program's version and the local time now.
ReportExtras CurrentReportExtras(void);

// Fills report from test and extras: every value formatted with its unit. Returns 0, or -1 for
// a null report.
// With seal, its lines go with the test's.
int BuildTestReport(const rudu::archive::ArchivedTest& test, const ReportExtras& extras,
                    rudu::report::TestReport* report, const ReportSeal* seal = nullptr);

// The report's file name from the test's start, e.g. "Test 2026-12-15 214500.pdf" ("Test.pdf"
// when the start is unknown).
std::string ReportFileName(const rudu::archive::TestHeader& header);

// Builds the report of test with the current extras and writes it to path: 0, or -1 with the
// reason in *error (no file is left at path). A logo that can no longer be drawn (moved, damaged,
// or naming files outside itself) is left out of the report, and *logoNote (when not null) says
// so: "The logo <path> is left out of the report: <reason>."; it is "" otherwise.
// archive is where the test is kept (its seal is printed): the open test archive when null.
int WriteReportOfTest(const rudu::archive::ArchivedTest& test, const std::string& path,
                      std::string* error, std::string* logoNote = nullptr,
                      rudu::archive::Archive* archive = nullptr);

// Asks for the report's file in the data home's Reports folder and writes it there: 0 (the path
// in *written when not null), 1 when the user cancelled, -1 on a failure (told in a popup).
int SaveReportOfTest(const rudu::archive::ArchivedTest& test, std::string* written);

// The program's own test as an archived test: its archived copy when the archive kept it, else
// from the records (header, rows, and the plot's markers). Returns 0, or -1 with the reason in
// *error when there is no test.
int ProgramTestForReport(rudu::archive::ArchivedTest* test, std::string* error);

// A test for a report by its key: an archive id (this bench's, else the lab archive's) or the
// path of a test export file. Returns 0, or -1 with the reason in *error.
int ArchivedTestForReport(const std::string& id, rudu::archive::ArchivedTest* test,
                          std::string* error);
int ExportFileForReport(const std::string& path, rudu::archive::ArchivedTest* test,
                        std::string* error);

// The Test Plot's Report... (TestPlotFeed::RequestReport, any thread): the report of the
// program's test (PLOT_SOURCE_TEST) or of the finished test shown (PLOT_SOURCE_SHOWN: key is an
// archive id or a test file's path) is made later on the user-interface thread, where the file
// is asked for and the result said on the main panel's Message line. Returns 0 when taken, -1
// for a bad source or key, or while an earlier request waits.
int RequestTestReport(int source, const char* key);
