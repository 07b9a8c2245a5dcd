// What the Test Plot reads from the program: the data receive timer's live stream of the last
// minute, the rows of a running test, and the marker events, through the feed's bounded reads.
#include <gtest/gtest.h>

#include <vector>

#include "Strandline.h"
#include "measure/TestArchive.h"
#include "measure/TestPlotFeed.h"
#include "measure/Timers.h"
#include "measure/UnitFunctions.h"
#include "platform/CriticalSection.h"
#include "platform/UiConstants.h"
#include "protocol/ReceiveHandler.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "tests/archive/ArchiveTestSupport.h"

namespace {

void Reading(float value) {
  IncomingData in{};
  in.PacketCommand = 0x82;
  in.StreamValue = value;
  VXMultiChanClearIncoming();
  VXMultiChanOfferIncoming(&in);
  QuorvelDataReceiveTimer(0, 0, EVENT_TIMER_TICK, nullptr, 0, 0);
}

class PlotFeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitQuorvelCell(Cell);
    InitUserPreferences(UserPrefs);
    Cell.Sensor[0].Setup.Units = UNIT_LBS;
    InitTestData(::Test, 1, 1, 1, 1, 1);
    SetUserConversionFactors(0);
    QuorvelOpMode = OPMODE_STREAMING;
    Cell.Status = STATUS_READY;
    Cell.UnitSampleRate = 60;
    SetTimerSampleRate();
    AutoTestStatusChanged = 0;
    PlotResetFeed();
  }

  PlotStatus Status() {
    PlotStatus s{};
    feed->Status(&s);
    return s;
  }

  std::vector<PlotRow> Rows(const PlotStatus& s, long long from, int max) {
    std::vector<PlotRow> rows(static_cast<size_t>(max));
    const int n = feed->ReadRows(s.source, s.serial, &from, max, rows.data());
    rows.resize(static_cast<size_t>(n < 0 ? 0 : n));
    first = from;
    return rows;
  }

  std::vector<PlotMarker> Markers(const PlotStatus& s) {
    std::vector<PlotMarker> marks(PLOT_MAX_MARKERS);
    const int n = feed->ReadMarkers(s.source, s.serial, marks.data(), PLOT_MAX_MARKERS);
    marks.resize(static_cast<size_t>(n < 0 ? 0 : n));
    return marks;
  }

  // As StartTest begins the rows of a test.
  void StartRecording() {
    CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
    LastTime = 0.0;
    ::Test.SampleCount = 0;
    PlotNewTest(0);
    Cell.Status = STATUS_RUNNING;
  }

  const TestPlotFeed* feed = TestPlotFeedOfProgram();
  long long first = 0;
};

TEST_F(PlotFeedTest, TheLiveStreamKeepsTheLastMinuteAndMovesAReadThatFellBehind) {
  const int n = PLOT_LIVE_ROWS + 1000;
  for (int i = 0; i < n; i++) Reading(static_cast<float>(i % 500));
  const PlotStatus s = Status();
  EXPECT_EQ(s.source, PLOT_SOURCE_LIVE);
  EXPECT_EQ(s.end, n);
  EXPECT_EQ(s.end - s.first, PLOT_LIVE_ROWS);
  EXPECT_STREQ(s.unitLabel, UnitLabel(UNIT_LBS));

  // A read from the start begins at the oldest row kept.
  const std::vector<PlotRow> rows = Rows(s, 0, 100);
  ASSERT_EQ(rows.size(), 100u);
  EXPECT_EQ(first, s.first);
  EXPECT_EQ(rows[0].value, static_cast<double>(s.first % 500));
  EXPECT_NEAR(rows[1].time - rows[0].time, 1.0 / 60, 1e-6);
  // The last slice ends at the newest reading.
  const std::vector<PlotRow> tail = Rows(s, s.end - 10, 4096);
  ASSERT_EQ(tail.size(), 10u);
  EXPECT_EQ(tail.back().value, static_cast<double>((n - 1) % 500));
}

TEST_F(PlotFeedTest, ARunningTestIsReadFromItsRowsAndTheLiveStreamGoesOnBeside) {
  for (int i = 0; i < 5; i++) Reading(1);
  const PlotStatus live = Status();
  StartRecording();
  for (int i = 0; i < 3; i++) Reading(static_cast<float>(10 + i));

  const PlotStatus s = Status();
  EXPECT_EQ(s.source, PLOT_SOURCE_TEST);
  EXPECT_EQ(s.end, 3);
  const std::vector<PlotRow> rows = Rows(s, 0, 10);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].value, 12);
  EXPECT_NEAR(rows[2].time, 2.0 / 60, 1e-6);
  // The stream is still there for the plot's "Live" view.
  PlotStatus stream{};
  feed->LiveStatus(&stream);
  EXPECT_EQ(stream.serial, live.serial);
  EXPECT_EQ(stream.end, 8);
  long long from = 0;
  PlotRow row{};
  EXPECT_EQ(feed->ReadRows(live.source, live.serial, &from, 1, &row), 1);

  // The next test is another serial: a window holding the old rows starts over.
  StartRecording();
  EXPECT_NE(Status().serial, s.serial);
  EXPECT_EQ(feed->ReadRows(s.source, s.serial, &from, 1, &row), -1);
}

TEST_F(PlotFeedTest, AnAutomaticStopIsMarkedInTheStreamAndTheStoppedTestAtItsReading) {
  {
    CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
    ::Test.AutoTest.AutoStopEnabled = 1;
    ::Test.AutoTest.StopItem = 0;
    ::Test.AutoTest.AutoStopCondition = 1;  // above
    ::Test.AutoTest.AutoStopValue = 100;
  }
  StartRecording();
  {
    CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
    ::Test.AutoTestState = 1;
  }
  for (int i = 0; i < 60; i++) Reading(static_cast<float>(i * 5));  // 100 exceeded at i = 21

  PlotStatus s{};
  feed->LiveStatus(&s);
  const std::vector<PlotMarker> marks = Markers(s);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].kind, PLOT_MARK_AUTO_STOP);
  // At the reading that stopped the test.
  const std::vector<PlotRow> rows = Rows(s, 0, 4096);
  ASSERT_EQ(rows.size(), 60u);
  EXPECT_EQ(marks[0].time, rows[21].time);
  EXPECT_EQ(rows[21].value, 105);

  // The stopped test keeps the marker at its last row.
  const PlotStatus test = Status();
  ASSERT_EQ(test.source, PLOT_SOURCE_TEST);
  EXPECT_EQ(test.finished, 1);
  const std::vector<PlotMarker> testMarks = Markers(test);
  ASSERT_EQ(testMarks.size(), 1u);
  EXPECT_EQ(testMarks[0].kind, PLOT_MARK_AUTO_STOP);
  const std::vector<PlotRow> testRows = Rows(test, 0, 4096);
  ASSERT_EQ(testRows.size(), 22u);
  EXPECT_EQ(testMarks[0].time, testRows.back().time);
}

// A stopped test stays readable, finished, until its rows are let go: a new start, a reset or a
// discard (both clear the test's rows), or a change of the test unit.
TEST_F(PlotFeedTest, AStoppedTestStaysUntilTheNextStartOrItsRowsAreCleared) {
  const auto stop = [] {
    CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
    Cell.Status = STATUS_STOPPED;
  };
  const auto recordAndStop = [&] {
    StartRecording();
    for (int i = 0; i < 5; i++) Reading(static_cast<float>(i));
    stop();
    for (int i = 0; i < 3; i++) Reading(99);  // streaming goes on
    return Status();
  };

  const PlotStatus kept = recordAndStop();
  ASSERT_EQ(kept.source, PLOT_SOURCE_TEST);
  EXPECT_EQ(kept.finished, 1);
  EXPECT_EQ(kept.end, 5);
  EXPECT_EQ(Rows(kept, 0, 10).back().value, 4);

  // A reset or a discard clears the rows: the plot goes back to the stream.
  InitTestData(::Test, 0, 0, 0, 0, 0);
  EXPECT_EQ(Status().source, PLOT_SOURCE_LIVE);
  long long from = 0;
  PlotRow row{};
  EXPECT_EQ(feed->ReadRows(kept.source, kept.serial, &from, 1, &row), -1);

  // The next start replaces a kept test.
  const PlotStatus first = recordAndStop();
  StartRecording();
  const PlotStatus next = Status();
  EXPECT_NE(next.serial, first.serial);
  EXPECT_EQ(next.finished, 0);

  // Another test unit: the rows no longer fit the unit shown.
  stop();
  ASSERT_EQ(recordAndStop().source, PLOT_SOURCE_TEST);
  {
    CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
    ::Test.Units = UNIT_KG;
  }
  EXPECT_EQ(Status().source, PLOT_SOURCE_LIVE);

  // And the feed's own reset retires it too.
  {
    CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
    ::Test.Units = UNIT_LBS;
  }
  ASSERT_EQ(recordAndStop().source, PLOT_SOURCE_TEST);
  PlotResetFeed();
  EXPECT_EQ(Status().source, PLOT_SOURCE_LIVE);
}

TEST_F(PlotFeedTest, AnotherTestUnitStartsTheLiveStreamOver) {
  for (int i = 0; i < 5; i++) Reading(1);
  const unsigned before = Status().serial;
  {
    CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
    ::Test.Units = UNIT_KG;
  }
  Reading(2);
  const PlotStatus s = Status();
  EXPECT_NE(s.serial, before);
  EXPECT_EQ(s.end - s.first, 1);
  EXPECT_EQ(s.units, UNIT_KG);
}

// A saved test file opened on the plot is named by its file and its start, the date written
// YYYY-MM-DD as everywhere on the plot (the file itself keeps MM-DD-YYYY).
TEST_F(PlotFeedTest, AnOpenedTestFileIsTitledWithItsStartAsYearMonthDay) {
  rudu::archive::test::TempDir dir;
  const std::string path = (dir.path() / "pull 7.txt").string();
  std::string error;
  ASSERT_EQ(
      WriteArchivedTestExport(path, rudu::archive::test::SampleTest(12, "03-04-2026"), &error), 0)
      << error;
  PlotTestView view{};
  char reason[PLOT_REASON_SIZE] = "";
  ASSERT_EQ(TestPlotFeedOfProgram()->ReadTestFile(path.c_str(), &view, reason, sizeof reason), 0)
      << reason;
  EXPECT_STREQ(view.title, "pull 7.txt, 2026-03-04 10:11:12");
  EXPECT_EQ(view.rowCount, 12);
}

}  // namespace
