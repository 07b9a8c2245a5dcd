// The Test Plot's data path without a window: thinning for drawing, and the window's copy of
// the program's rows read in slices from a feed.

#include "platform/FinishedTest.h"
#include "platform/Headless.h"
#include "platform/TestPlot.h"
#include "platform/qt/plot/Decimate.h"
#include "platform/qt/plot/PlotData.h"
#include "platform/qt/plot/TestPlotWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using rudu::qt::plot::decimateMinMax;
using rudu::qt::plot::PlotData;

// Row i lies at i * dt, so the times rise from 0. Every seventh row stands 3 above a slow sine,
// which makes most local peaks a single row wide: thinning that merely took every nth row would
// lose them.
std::vector<PlotRow> sineRows(int n, double dt) {
  std::vector<PlotRow> rows(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    rows[static_cast<std::size_t>(i)] = {i * dt, 100 * std::sin(i * 0.01) + (i % 7 == 0 ? 3 : 0)};
  return rows;
}

TEST(Decimate, KeepsEveryColumnsExtremesAndEndsInTimeOrder) {
  const auto rows = sineRows(109999, 1.0 / 120);
  const double x0 = 0, x1 = rows.back().time;
  const int columns = 800;
  const QList<QPointF> points = decimateMinMax(rows, x0, x1, columns);

  // At most four points a column and eight over: 800 columns allow 3208 points for 109999 rows.
  EXPECT_LE(points.size(), columns * 4 + 8);
  // The comparison is a strict less-than, so points at the same time may follow each other, but
  // none may step back.
  EXPECT_TRUE(
      std::is_sorted(points.begin(), points.end(), [](auto& a, auto& b) { return a.x() < b.x(); }));
  // The first and last points must be the rows themselves, compared exactly, so the drawn line
  // neither starts late nor stops short.
  EXPECT_EQ(points.first(), QPointF(rows.front().time, rows.front().value));
  EXPECT_EQ(points.last(), QPointF(rows.back().time, rows.back().value));
  // Within every pixel column the drawn points reach the rows' lowest and highest value.
  const double width = (x1 - x0) / columns;
  // Every 37th column (0, 37 .. 777) is enough of a sample, since each one scans all the rows and
  // all the points.
  for (int c = 0; c < columns; c += 37) {
    // A column without any drawn point leaves drawnLo and drawnHi infinite, so the comparisons
    // below fail instead of passing unnoticed.
    double lo = INFINITY, hi = -INFINITY, drawnLo = INFINITY, drawnHi = -INFINITY;
    for (const PlotRow& r : rows)
      if (static_cast<int>((r.time - x0) / width) == c)
        lo = std::min(lo, r.value), hi = std::max(hi, r.value);
    for (const QPointF& p : points)
      if (static_cast<int>((p.x() - x0) / width) == c)
        drawnLo = std::min(drawnLo, p.y()), drawnHi = std::max(drawnHi, p.y());
    // Exact equality is meant: the drawn extremes have to be values of real rows, not averages or
    // interpolations.
    EXPECT_EQ(drawnLo, lo) << "column " << c;
    EXPECT_EQ(drawnHi, hi) << "column " << c;
  }
}

TEST(Decimate, ShowsAZoomedRangeWithOneRowBeyondEachEdge) {
  const auto rows = sineRows(1000, 0.1);  // 0 .. 99.9 s
  const QList<QPointF> few = decimateMinMax(rows, 10.05, 12.0, 800);
  // Inside the range lie 10.1 .. 12.0, which is 20 rows; 10.0 and 12.1 make 22. The outer two let
  // the line run on to both edges of the view.
  ASSERT_EQ(few.size(), 22);  // rows 10.0 .. 12.1, unthinned
  EXPECT_DOUBLE_EQ(few.first().x(), 10.0);
  EXPECT_DOUBLE_EQ(few.last().x(), 12.1);
  EXPECT_TRUE(decimateMinMax({}, 0, 1, 100).isEmpty());
  // The rows end at 99.9, so at most the one neighbour before the left edge may come back.
  EXPECT_TRUE(decimateMinMax(rows, 200, 300, 100).size() <= 1);
}

// A program's feed over rows held here: a test or a live stream that forgets its oldest rows.
struct FakeFeed {
  // Static because the feed is a table of plain functions, which can carry no object. What one
  // test sets is still there for the next in the same process, so a test sets whatever it depends
  // on.
  static inline PlotStatus status{};
  static inline std::vector<PlotRow> rows;  // rows[i] is feed row status.first + i
  static inline std::vector<PlotMarker> marks;
  static inline int reads = 0;
  static inline int largestRead = 0;

  static int Status(PlotStatus* s) {
    *s = status;
    return 0;
  }
  // Refuses a source or serial that is no longer current. Otherwise it moves *from into first ..
  // end and hands it back, so the caller learns which rows are gone: with first 1 and end 4, a
  // request from 0 becomes 1 and yields rows[0] to rows[2].
  static int ReadRows(int source, unsigned serial, long long* from, int max, PlotRow* out) {
    if (source != status.source || serial != status.serial) return -1;
    *from = std::clamp(*from, status.first, status.end);
    int n = 0;
    for (long long i = *from; i < status.end && n < max; ++i)
      out[n++] = rows[static_cast<std::size_t>(i - status.first)];
    ++reads;
    largestRead = std::max(largestRead, n);
    return n;
  }
  static int ReadMarkers(int source, unsigned serial, PlotMarker* out, int max) {
    if (source != status.source || serial != status.serial) return -1;
    const int n = std::min<int>(max, static_cast<int>(marks.size()));
    std::copy_n(marks.begin(), n, out);
    return n;
  }
  static constexpr TestPlotFeed feed{Status, ReadRows, ReadMarkers, Status, nullptr, nullptr};

  // Leaves marks and the read counters as they were; a test that changes the serial midway keeps
  // the marker it set before.
  static void test(unsigned serial, int n) {
    status = {PLOT_SOURCE_TEST, serial, 0, n, 1, "lbf", 0, 0};
    rows = sineRows(n, 1.0 / 120);
  }
};

TEST(PlotData, CopiesALargeTestInBoundedSlicesAndOnlyWhatIsNewAfter) {
  FakeFeed::test(7, 109999);
  FakeFeed::marks = {{2.5, PLOT_MARK_RELAY_ON, 0}};
  FakeFeed::reads = FakeFeed::largestRead = 0;
  PlotData data;
  ASSERT_TRUE(data.refresh(FakeFeed::feed));
  EXPECT_EQ(data.rows().size(), 109999u);
  // The feed returns as many rows as it is asked for while they last, so the largest read shows
  // the largest slice requested.
  EXPECT_LE(FakeFeed::largestRead, PlotData::kSliceRows);
  EXPECT_EQ(data.markers().size(), 1u);
  EXPECT_EQ(data.unitLabel(), "lbf");
  const auto highest = std::max_element(FakeFeed::rows.begin(), FakeFeed::rows.end(),
                                        [](auto& a, auto& b) { return a.value < b.value; });
  // Compared by time, so the peak must be the right row and not just the right value.
  EXPECT_EQ(data.peak()->time, highest->time);

  // Nothing new: nothing read, nothing changed.
  FakeFeed::reads = 0;
  EXPECT_FALSE(data.refresh(FakeFeed::feed));
  EXPECT_EQ(FakeFeed::reads, 0);

  // A new test (another serial) starts over; rows of the old one are gone.
  FakeFeed::test(8, 10);
  EXPECT_TRUE(data.refresh(FakeFeed::feed));
  EXPECT_EQ(data.rows().size(), 10u);
  EXPECT_FALSE(data.markers().empty());  // the markers of the new test
}

TEST(PlotData, TheLiveStreamForgetsItsOldestRowsAndItsOldPeak) {
  FakeFeed::status = {PLOT_SOURCE_LIVE, 3, 0, 3, 1, "lbf", 60, 0};
  FakeFeed::rows = {{0, 500}, {1, 1}, {2, 2}};
  FakeFeed::marks.clear();
  PlotData data;
  data.refresh(FakeFeed::feed);
  EXPECT_EQ(data.peak()->value, 500);

  // Row 0, the one holding 500, drops out as row 3 arrives. The count stays 3, so only first and
  // end show the change, and rows must shift along with first because ReadRows indexes from it.
  FakeFeed::status.first = 1;
  FakeFeed::status.end = 4;
  FakeFeed::rows = {{1, 1}, {2, 2}, {3, 3}};
  EXPECT_TRUE(data.refresh(FakeFeed::feed));
  ASSERT_EQ(data.rows().size(), 3u);
  EXPECT_EQ(data.rows().front().time, 1);
  // A maximum that was only ever raised would still say 500; the peak has to come from the rows
  // that remain.
  EXPECT_EQ(data.peak()->value, 3);
  EXPECT_EQ(data.valley()->value, 1);
}

TEST(PlotData, ARestartedTestUnderTheSameSerialIsReadAgain) {
  FakeFeed::test(11, 500);
  PlotData data;
  data.refresh(FakeFeed::feed);
  // Only end differs, falling from 500 to 20, so comparing serials alone would miss the restart.
  FakeFeed::test(11, 20);  // the rows were cleared without a new serial
  EXPECT_TRUE(data.refresh(FakeFeed::feed));
  EXPECT_EQ(data.rows().size(), 20u);
}

TEST(PlotData, AStoppedTestKeepsItsRowsAndAShownTestTakesItsPlace) {
  FakeFeed::test(5, 100);
  FakeFeed::marks = {{0.5, PLOT_MARK_RELAY_ON, 1}};
  PlotData data;
  ASSERT_TRUE(data.refresh(FakeFeed::feed));
  EXPECT_FALSE(data.finished());
  FakeFeed::status.finished = 1;
  EXPECT_TRUE(data.refresh(FakeFeed::feed)) << "stopping is a change to show";
  EXPECT_TRUE(data.finished());
  EXPECT_EQ(data.rows().size(), 100u);
  // The stop is reported as a change once, not at every refresh.
  EXPECT_FALSE(data.refresh(FakeFeed::feed));

  auto shown = std::make_shared<const rudu::testplot::FinishedTest>(rudu::testplot::FinishedTest{
      "old.txt", "kg", {{0, 1}, {1, 5}, {2, 3}}, {{1, PLOT_MARK_AUTO_STOP, 0}}, ""});
  EXPECT_TRUE(data.show(shown));
  EXPECT_FALSE(data.show(shown));
  EXPECT_EQ(data.source(), PLOT_SOURCE_SHOWN);
  EXPECT_TRUE(data.finished());
  EXPECT_EQ(data.title(), "old.txt");
  EXPECT_EQ(data.unitLabel(), "kg");
  ASSERT_EQ(data.rows().size(), 3u);
  EXPECT_EQ(data.peak()->value, 5);
  EXPECT_EQ(data.valley()->value, 1);
  ASSERT_EQ(data.markers().size(), 1u);
  EXPECT_EQ(data.markers()[0].kind, PLOT_MARK_AUTO_STOP);

  // Back to the program's test: read again from its start.
  EXPECT_TRUE(data.refresh(FakeFeed::feed));
  EXPECT_EQ(data.source(), PLOT_SOURCE_TEST);
  // The feed still reports serial 5 and 100 rows, just as before show(). Going by those alone,
  // refresh would find nothing new and keep the three shown rows.
  EXPECT_EQ(data.rows().size(), 100u);
}

TEST(FinishedTest, AViewIsCopiedOnlyWhenItsCountsAndArraysAgree) {
  const PlotRow rows[] = {{0, 1}, {1, 2}};
  const PlotMarker marks[] = {{1, PLOT_MARK_RELAY_OFF, 1}};
  const PlotTestView good{"t", "lbf", rows, 2, marks, 1, nullptr};
  const auto copy = rudu::testplot::CopyFinishedTest(&good);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->rows.size(), 2u);
  EXPECT_EQ(copy->markers.size(), 1u);
  EXPECT_EQ(copy->unitLabel, "lbf");
  // Each view spoils one thing in the good one: a negative count, or a null array whose count is
  // not zero.
  const PlotTestView bad[] = {
      {"t", "lbf", rows, -1, marks, 1, nullptr},
      {"t", "lbf", rows, 2, marks, -1, nullptr},
      {"t", "lbf", nullptr, 2, marks, 1, nullptr},
      {"t", "lbf", rows, 2, nullptr, 1, nullptr},
  };
  for (const PlotTestView& view : bad) EXPECT_FALSE(rudu::testplot::CopyFinishedTest(&view));
  EXPECT_FALSE(rudu::testplot::CopyFinishedTest(nullptr));
  // Null arrays are accepted when their counts are 0, and so are a null title and unit label.
  const PlotTestView empty{nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr};
  EXPECT_TRUE(rudu::testplot::CopyFinishedTest(&empty).has_value());
  EXPECT_EQ(ShowTestOnPlot(&bad[0]), -1);
}

TEST(TestPlotRequest, TheHeadlessFrontEndOnlyCountsIt) {
  rudu::headless::Reset();
  const int before = TestPlotRequests();
  EXPECT_EQ(ShowTestPlot(), 0);
  EXPECT_EQ(TestPlotRequests(), before + 1);
}

// The step is span / ticks taken up to the next 1, 2, 2.5, 5 or 10 times a power of ten: 12 / 5 =
// 2.4 gives 2.5, and 26 / 5 = 5.2 gives 10, hence fewer ticks than asked. A span of zero or less
// gives 1.
TEST(NiceStep, GivesRoundStepsForAboutTheTicksAsked) {
  const struct {
    double span;
    int ticks;
    double step;
  } cases[] = {
      {10, 5, 2},      {12, 5, 2.5}, {1, 8, 0.2},   {0.037, 5, 0.01}, {850, 5, 200},
      {5000, 8, 1000}, {26, 5, 10},  {0.9, 5, 0.2}, {0, 5, 1},        {-3, 5, 1},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(rudu::qt::plot::niceStep(c.span, c.ticks), c.step) << c.span << "/" << c.ticks;
}

}  // namespace
