// The Test Plot: the program asks for it with ShowTestPlot(); a front end that can draw one
// opens its window and reads the data through the feed the program installed. The panel model
// only records that a plot was requested; the headless front end draws nothing.
//
// The feed is a table of plain functions, all callable from the GUI thread at any time; each
// takes the program's data lock for one bounded slice and returns at once.
#pragma once

// What the rows are: the live stream, the program's test (recording, or stopped and kept), or a
// finished test given to the plot (a test file opened, a test from the archive).
enum { PLOT_SOURCE_LIVE = 0, PLOT_SOURCE_TEST = 1, PLOT_SOURCE_SHOWN = 2 };

// Marker kinds: a relay switched on or off by its rule, a test started or stopped automatically.
enum {
  PLOT_MARK_RELAY_ON = 0,
  PLOT_MARK_RELAY_OFF = 1,
  PLOT_MARK_AUTO_START = 2,
  PLOT_MARK_AUTO_STOP = 3
};

struct PlotRow {
  double time;   // seconds from the start of the test, or of the live stream
  double value;  // in the unit of the status
};

struct PlotMarker {
  double time;
  int kind;   // PLOT_MARK_*
  int relay;  // 0 or 1 for relay markers
};

struct PlotStatus {
  int source;       // PLOT_SOURCE_TEST while a test records or is kept stopped, else _LIVE
  unsigned serial;  // changes whenever the rows start over
  long long first;  // rows that can be read: [first, end)
  long long end;
  int units;  // unit code of the values
  char unitLabel[16];
  double span;   // seconds the live stream keeps (0 for a test)
  int finished;  // 1: the test stopped; its rows stay until the next start, reset or discard
};

// A finished test as the plot shows it: the caller's rows and markers, copied by the plot.
struct PlotTestView {
  const char* title;      // shown above the plot ("" for none)
  const char* unitLabel;  // of the values
  const PlotRow* rows;    // in time order
  long long rowCount;
  const PlotMarker* markers;
  int markerCount;
  // What the program knows the test by (e.g. an archive id or a file path), handed back with
  // a report request; null or "" for none.
  const char* key;
};

// Largest texts of an opened test file's reading.
enum { PLOT_TITLE_SIZE = 260, PLOT_REASON_SIZE = 300 };

struct TestPlotFeed {
  // The current source and its extent. Returns 0.
  int (*Status)(PlotStatus* status);
  // Copies up to max rows of the source from *from on; when the oldest row kept is later,
  // *from is moved up to it. Returns the number of rows copied, or -1 when the source or its
  // serial no longer match (read the status again).
  int (*ReadRows)(int source, unsigned serial, long long* from, int max, PlotRow* rows);
  // Copies up to max markers of the source, oldest first. Returns how many, or -1 as above.
  int (*ReadMarkers)(int source, unsigned serial, PlotMarker* markers, int max);
  // The live stream and its extent, also while a test records or is kept. Returns 0.
  int (*LiveStatus)(PlotStatus* status);
  // Reads a saved test file (the *.txt export) for the plot. On success returns 0 and fills
  // test, whose rows stay valid until the next call; otherwise returns -1 with the reason in
  // reason (reasonSize bytes, PLOT_REASON_SIZE is enough) and test untouched.
  int (*ReadTestFile)(const char* path, PlotTestView* test, char* reason, int reasonSize);
  // Asks the program for a one-page report of what the plot shows: the program's test
  // (source PLOT_SOURCE_TEST) or the finished test shown (PLOT_SOURCE_SHOWN, key as the
  // program gave it; a test file opened in the window: its path). The program asks for the file
  // and writes the report on its own user-interface thread later; returns 0 when the request
  // was taken. Null when the program offers no reports.
  int (*RequestReport)(int source, const char* key);
};

// The feed a plot window reads (null until the program installs one).
void SetTestPlotFeed(const TestPlotFeed* feed);
const TestPlotFeed* GetTestPlotFeed(void);

// Asks the front end to show the Test Plot window. Returns 0.
int ShowTestPlot(void);
// How many times a plot was requested in this run.
int TestPlotRequests(void);

// Shows a finished test on the Test Plot, opening the window if need be: the plot copies the
// rows and markers and keeps them until the user opens another or a new test starts. Returns 0,
// or -1 when test is null or its counts are negative.
int ShowTestOnPlot(const PlotTestView* test);
// Adds a finished test to the plot as an overlay curve beside what it shows; the overlays stay
// until ClearPlotOverlays. Returns 0, or -1 as above.
int OverlayTestOnPlot(const PlotTestView* test);
int ClearPlotOverlays(void);
// Shows a confirmation in the Test Plot window (a report made from it was written). Returns 0.
int ShowPlotMessage(const char* text);
// While on (1), the program's popups answer a request of the Test Plot window (its report): a
// front end opens them over that window rather than the main one. Back to 0 when it is done.
// Returns 0.
int SetPlotAsking(int on);
