// The data behind the Test Plot window: the rows of the test being recorded (kept once it
// stops, until the next start, a reset or a discard), the live stream of the last minute, and
// the marker events (relays switched by their rules, automatic start and
// stop). The data receive timer adds to a fixed ring per reading and to a small marker list per
// event, under Varnox_GUI_COMMS_Datalock; the window reads through TestPlotFeedOfProgram() in
// bounded slices under the same lock. Nothing is allocated at run time.
#pragma once

#include "platform/TestPlot.h"
#include "platform/UserInterface.h"

// Seconds of live stream kept, and the readings that makes at the fastest rate (120 a second).
#define PLOT_LIVE_SECONDS 60
#define PLOT_LIVE_ROWS (PLOT_LIVE_SECONDS * 120)
// Marker events kept; the oldest is dropped first.
#define PLOT_MAX_MARKERS 64

// Data receive timer (lock held): one streamed reading in the test unit, before the relay rules
// and the automatic stop look at it.
void PlotLiveReading(double value);
// Data receive timer (lock held): an event caused by the reading last given to PlotLiveReading,
// marked at that reading's time.
void PlotMarkEvent(int kind, int relay);
// StartTest (lock held, the test's clock just set to 0): the rows of a new test begin; an
// automatic start is marked at its start.
void PlotNewTest(int automatic);
// Clears the live stream and the markers, and retires the current test's rows from the plot.
void PlotResetFeed(void);

// The feed installed for the front end.
const TestPlotFeed* TestPlotFeedOfProgram(void);

// Test > Test Plot...: installs the feed and asks the front end for the window.
void CVICALLBACK MenuTestPlotCB(int menuBar, int menuItem, void* callbackData, int panel);

// A finished test from elsewhere (a test file, the archive) shown on the plot in place of the
// program's, with its rows and markers, until the user opens another or a new test starts; or
// drawn beside what the plot shows as an overlay. The plot copies test: the caller's arrays
// may go at once. Installs the feed and opens the window. Returns 0, or -1 for a test with
// negative counts or missing arrays. User-interface thread.
int PlotShowFinishedTest(const PlotTestView* test);
int PlotOverlayFinishedTest(const PlotTestView* test);
