/*
 * Collects what a plot window draws: a ring of live readings, a list of marker events and the
 * bookkeeping for the test's rows, which are read straight from Test.Samples. A reader takes a
 * status first, then asks for rows and markers with the source and serial it named. A clear or a
 * new test raises the serial, so a read with an old pair gets -1 instead of a mix of two series.
 * For a given reading, PlotLiveReading has to run before PlotMarkEvent, which uses the times it
 * leaves behind.
 */
#include "measure/TestPlotFeed.h"

#include "archive/ExportFile.h"
#include "measure/ExportFunctions.h"
#include "measure/TestReport.h"
#include "records/Globals.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct LiveRow {
  double time;
  double value;
};

// Each event carries a place on both time axes, so the same one can be drawn over the test and
// over the live stream; the two serials tell whether that series is still the current one.
struct MarkerEvent {
  int kind;
  int relay;
  unsigned testSerial;  // 0: no test was recording
  double testTime;
  unsigned liveSerial;
  double liveTime;
};

// All guarded by Varnox_GUI_COMMS_Datalock.
LiveRow LiveRows[PLOT_LIVE_ROWS];
long long LiveWritten = 0;  // readings ever put into the ring since the last clear
double LiveClock = 0.0;     // seconds of live stream
unsigned LiveSerial = 1;
int LiveUnits = -1;
unsigned TestSerial = 1;
// The test's rows stay on the plot once it stops, until the next start, a reset or a discard
// (which clears Test's rows) or a change of the test unit.
bool TestKept = false;
int KeptUnits = -1;
double ReadingLiveTime = 0.0;  // times of the reading in progress
double ReadingTestTime = 0.0;
MarkerEvent Markers[PLOT_MAX_MARKERS];
long long MarkersWritten = 0;

bool TestRecording(void) {
  return Cell.Status == STATUS_RUNNING;
}

// A recording test counts even before its first row; a stopped one needs rows and the unit it
// started in.
bool TestOnPlot(void) {
  return TestRecording() || (TestKept && Test.SampleCount > 0 && Test.Units == KeptUnits);
}

// Reading i lies in slot i % PLOT_LIVE_ROWS. With 7200 slots and 7300 readings written, the oldest
// left is 100, and reading 7250 is in slot 50.
long long LiveOldest(void) {
  return std::max(0LL, LiveWritten - PLOT_LIVE_ROWS);
}

// The old rows stay in the array, but LiveWritten 0 puts them out of reach, and the new serial
// also drops the markers set on the old clock.
void ClearLive(void) {
  LiveWritten = 0;
  LiveClock = 0.0;
  LiveSerial++;
}

void LiveStatusLocked(PlotStatus* status) {
  std::memset(status, 0, sizeof *status);
  status->source = PLOT_SOURCE_LIVE;
  status->serial = LiveSerial;
  status->first = LiveOldest();
  status->end = LiveWritten;
  status->units = LiveUnits >= 0 ? LiveUnits : Test.Units;
  status->span = PLOT_LIVE_SECONDS;
  std::strncpy(status->unitLabel, UnitLabel(status->units), sizeof status->unitLabel - 1);
}

// The test while one records or is kept stopped, else the live stream.
int FeedStatus(PlotStatus* status) {
  CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
  if (!TestOnPlot()) {
    LiveStatusLocked(status);
    return 0;
  }
  std::memset(status, 0, sizeof *status);
  status->source = PLOT_SOURCE_TEST;
  status->serial = TestSerial;
  status->first = 0;
  status->end = std::clamp(Test.SampleCount, 0, MAX_TEST_SAMPLES);
  status->units = Test.Units;
  status->finished = TestRecording() ? 0 : 1;
  std::strncpy(status->unitLabel, UnitLabel(status->units), sizeof status->unitLabel - 1);
  return 0;
}

int FeedLiveStatus(PlotStatus* status) {
  CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
  LiveStatusLocked(status);
  return 0;
}

bool SourceMatches(int source, unsigned serial) {
  if (source == PLOT_SOURCE_TEST) return TestOnPlot() && serial == TestSerial;
  return source == PLOT_SOURCE_LIVE && serial == LiveSerial;
}

// Copies at most max rows and returns how many. *from is set to the row the copy began with: asked
// for live row 40 when 100 is the oldest left, it comes back as 100, so the caller can tell that
// 60 rows are gone.
int FeedReadRows(int source, unsigned serial, long long* from, int max, PlotRow* rows) {
  CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
  if (!SourceMatches(source, serial) || max < 0) return -1;
  int n = 0;
  if (source == PLOT_SOURCE_TEST) {
    const long long end = std::clamp(Test.SampleCount, 0, MAX_TEST_SAMPLES);
    const long long first = std::clamp(*from, 0LL, end);
    const double* values =
        Test.Units == UNIT_USER ? Test.Samples[SAMPLE_USER_VALUE] : Test.Samples[SAMPLE_CURRENT];
    for (long long i = first; i < end && n < max; i++, n++)
      rows[n] = {Test.Samples[SAMPLE_TIME][i], values[i]};
    *from = first;
  } else {
    const long long first = std::clamp(*from, LiveOldest(), LiveWritten);
    for (long long i = first; i < LiveWritten && n < max; i++, n++) {
      const LiveRow& row = LiveRows[i % PLOT_LIVE_ROWS];
      rows[n] = {row.time, row.value};
    }
    *from = first;
  }
  return n;
}

int FeedReadMarkers(int source, unsigned serial, PlotMarker* markers, int max) {
  CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
  if (!SourceMatches(source, serial)) return -1;
  int n = 0;
  // Goes from the oldest marker kept to the newest. Live markers that have left the window are
  // passed over: at LiveClock 90, one from second 29 is dropped.
  for (long long i = std::max(0LL, MarkersWritten - PLOT_MAX_MARKERS);
       i < MarkersWritten && n < max; i++) {
    const MarkerEvent& event = Markers[i % PLOT_MAX_MARKERS];
    if (source == PLOT_SOURCE_TEST && event.testSerial == serial)
      markers[n++] = {event.testTime, event.kind, event.relay};
    else if (source == PLOT_SOURCE_LIVE && event.liveSerial == serial &&
             event.liveTime >= LiveClock - PLOT_LIVE_SECONDS)
      markers[n++] = {event.liveTime, event.kind, event.relay};
  }
  return n;
}

// The last test file read for the plot (the user-interface thread only).
PlotRow FileRows[MAX_TEST_SAMPLES];
// The PlotTestView given back points at these two texts and at FileRows, so it holds until the
// next file is read; its path stays the caller's own pointer.
char FileTitle[PLOT_TITLE_SIZE];
char FileUnitLabel[sizeof ExportFileInfo{}.unitLabel];

int FeedReadTestFile(const char* path, PlotTestView* test, char* reason, int reasonSize) {
  ExportFileInfo info{};
  if (!path || !test ||
      ReadTestExportFile(path, &info, FileRows, MAX_TEST_SAMPLES, reason, reasonSize) != 0)
    return -1;
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  // The file keeps the date as MM-DD-YYYY; the plot, as every panel of ours, shows YYYY-MM-DD.
  const std::string started = rudu::archive::LocalTimeOfTest(info.testDate, info.startTime);
  if (!started.empty())
    std::snprintf(FileTitle, sizeof FileTitle, "%s, %s", name, started.c_str());
  else if (info.testDate[0] != '\0')
    std::snprintf(FileTitle, sizeof FileTitle, "%s, %s %s", name, info.testDate, info.startTime);
  else
    std::snprintf(FileTitle, sizeof FileTitle, "%s", name);
  std::memcpy(FileUnitLabel, info.unitLabel, sizeof FileUnitLabel);
  *test = {FileTitle, FileUnitLabel, FileRows, info.rowCount, nullptr, 0, path};
  return 0;
}

const TestPlotFeed ProgramFeed = {FeedStatus,     FeedReadRows,     FeedReadMarkers,
                                  FeedLiveStatus, FeedReadTestFile, RequestTestReport};

}  // namespace

void PlotLiveReading(double value) {
  if (Test.Units != LiveUnits) {
    // Values of another unit do not belong on the same axis.
    ClearLive();
    LiveUnits = Test.Units;
  }
  // Taken before LiveClock moves on, so a marker set for this reading falls on its own point and
  // not on the next.
  ReadingLiveTime = LiveClock;
  ReadingTestTime = LastTime;  // the time the reading is recorded with, when a test records
  LiveRows[LiveWritten % PLOT_LIVE_ROWS] = {LiveClock, value};
  LiveWritten++;
  LiveClock += InverseSampleRate;
}

namespace {

void AddMarker(int kind, int relay, unsigned testSerial, double testTime, double liveTime) {
  Markers[MarkersWritten % PLOT_MAX_MARKERS] = {kind,     relay,      testSerial,
                                                testTime, LiveSerial, liveTime};
  MarkersWritten++;
}

}  // namespace

// Outside a test the marker gets test serial 0, which is no test's serial as TestSerial starts at
// 1; it then shows on the live stream alone.
void PlotMarkEvent(int kind, int relay) {
  AddMarker(kind, relay, TestRecording() ? TestSerial : 0, ReadingTestTime, ReadingLiveTime);
}

// The serial goes up before the marker is added, so an automatic start belongs to the new test. On
// the live axis it is put at LiveClock, the time the next reading will get.
void PlotNewTest(int automatic) {
  TestSerial++;
  TestKept = true;
  KeptUnits = Test.Units;
  if (automatic) AddMarker(PLOT_MARK_AUTO_START, 0, TestSerial, 0.0, LiveClock);
}

void PlotResetFeed(void) {
  CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
  ClearLive();
  LiveUnits = -1;
  TestSerial++;
  TestKept = false;
  MarkersWritten = 0;
}

const TestPlotFeed* TestPlotFeedOfProgram(void) {
  return &ProgramFeed;
}

// The feed is set on each way into the window, so none relies on another having run first.
void CVICALLBACK MenuTestPlotCB(int, int, void*, int) {
  SetTestPlotFeed(TestPlotFeedOfProgram());
  ShowTestPlot();
}

int PlotShowFinishedTest(const PlotTestView* test) {
  SetTestPlotFeed(TestPlotFeedOfProgram());
  return ShowTestOnPlot(test);
}

int PlotOverlayFinishedTest(const PlotTestView* test) {
  SetTestPlotFeed(TestPlotFeedOfProgram());
  return OverlayTestOnPlot(test);
}
