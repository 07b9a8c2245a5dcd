#include "measure/TestPlotFeed.h"

#include "app/Globals.h"

#include <algorithm>
#include <cstring>

namespace {

struct LiveRow {
  double time;
  double value;
};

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
double ReadingLiveTime = 0.0;  // times of the reading in progress
double ReadingTestTime = 0.0;
MarkerEvent Markers[PLOT_MAX_MARKERS];
long long MarkersWritten = 0;

bool TestRecording(void) {
  return Cell.Status == STATUS_RUNNING;
}

long long LiveOldest(void) {
  return std::max(0LL, LiveWritten - PLOT_LIVE_ROWS);
}

void ClearLive(void) {
  LiveWritten = 0;
  LiveClock = 0.0;
  LiveSerial++;
}

int FeedStatus(PlotStatus* status) {
  CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
  std::memset(status, 0, sizeof *status);
  if (TestRecording()) {
    status->source = PLOT_SOURCE_TEST;
    status->serial = TestSerial;
    status->first = 0;
    status->end = std::clamp(Test.SampleCount, 0, MAX_TEST_SAMPLES);
    status->units = Test.Units;
  } else {
    status->source = PLOT_SOURCE_LIVE;
    status->serial = LiveSerial;
    status->first = LiveOldest();
    status->end = LiveWritten;
    status->units = LiveUnits >= 0 ? LiveUnits : Test.Units;
    status->span = PLOT_LIVE_SECONDS;
  }
  std::strncpy(status->unitLabel, UnitLabel(status->units), sizeof status->unitLabel - 1);
  return 0;
}

bool SourceMatches(int source, unsigned serial) {
  if (source == PLOT_SOURCE_TEST) return TestRecording() && serial == TestSerial;
  return !TestRecording() && serial == LiveSerial;
}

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

const TestPlotFeed ProgramFeed = {FeedStatus, FeedReadRows, FeedReadMarkers};

}  // namespace

void PlotLiveReading(double value) {
  if (Test.Units != LiveUnits) {
    // Values of another unit do not belong on the same axis.
    ClearLive();
    LiveUnits = Test.Units;
  }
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

void PlotMarkEvent(int kind, int relay) {
  AddMarker(kind, relay, TestRecording() ? TestSerial : 0, ReadingTestTime, ReadingLiveTime);
}

void PlotNewTest(int automatic) {
  TestSerial++;
  if (automatic) AddMarker(PLOT_MARK_AUTO_START, 0, TestSerial, 0.0, LiveClock);
}

void PlotResetFeed(void) {
  CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
  ClearLive();
  LiveUnits = -1;
  TestSerial++;
  MarkersWritten = 0;
}

const TestPlotFeed* TestPlotFeedOfProgram(void) {
  return &ProgramFeed;
}

void CVICALLBACK MenuTestPlotCB(int, int, void*, int) {
  SetTestPlotFeed(TestPlotFeedOfProgram());
  ShowTestPlot();
}
