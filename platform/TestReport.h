// A one-page test report as PDF: what a lab hands its customer for one test. The program fills
// a TestReport (every text already formatted, in the test's unit); the report writer the
// program was started with draws it. The writer draws with Qt on the desktop and offscreen in
// the headless front end and on the command line, so no display is needed. A build without a
// writer refuses with a reason.
#pragma once

#include "platform/TestPlot.h"

#include <string>
#include <vector>

namespace rudu::report {

// One "label: value" line of a section.
struct Field {
  std::string label;
  std::string value;
};

struct Section {
  std::string title;  // e.g. "Unit and sensor"
  std::vector<Field> fields;
  // Drawn large across the page (the results); a section titled "Results" is too.
  bool prominent = false;
};

// A relay switched by its rule, or an automatic start or stop, for the table of events and the
// plot's markers.
struct Event {
  double time = 0;   // seconds from the start of the test
  int kind = 0;      // PLOT_MARK_*
  int relay = 0;     // 0 or 1 for relay events
  std::string text;  // e.g. "Relay 1 on" (as the table of events shows it)
};

struct TestReport {
  // Header: the lab's name and logo (a PNG or SVG file; "" for none), the report's title.
  std::string labName;
  std::string logoPath;
  std::string title;  // e.g. "Test Report"

  // Sections of label/value fields, drawn in order: the bench and the unit, the test, the
  // results (peak, valley, final reading with their times), the relay settings.
  std::vector<Section> sections;
  std::vector<Event> events;

  // The plot of the whole test: value against time in the test's unit, peak and valley marked,
  // each event a vertical line.
  std::string unitLabel;
  std::vector<PlotRow> rows;
  double peakTime = 0, peak = 0;
  double valleyTime = 0, valley = 0;

  // The line at the foot of the page (program, version, when the report was made).
  std::string footer;
};

// What draws a report into a PDF file at path: 0, or -1 with the reason in *error. A failed
// write leaves no file at path (an older file there stays as it was).
using ReportWriter = int (*)(const TestReport& report, const std::string& path, std::string* error);
// Whether a file can be the report's logo: 0, or -1 with the reason in *error (e.g. "it is not a
// PNG or SVG image").
using LogoCheck = int (*)(const std::string& path, std::string* error);

// Installed once at start by the program's entry point (the writer of the front end it picked).
void SetReportWriter(ReportWriter writer, LogoCheck check);

// Through the installed writer; without one: -1, "This build cannot write reports.".
int WriteTestReport(const TestReport& report, const std::string& path, std::string* error);
int CheckReportLogo(const std::string& path, std::string* error);

// The paper the locale asks for: true for US Letter (LC_PAPER), false for A4.
bool PaperIsLetter();

}  // namespace rudu::report
