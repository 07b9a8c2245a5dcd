// The Test Plot's File > Report...: enabled only while a reportable test is shown, and asking
// the feed for the report of the right source and key. A real window on an X display, fed by a
// small fake of the program's feed.

#include "tests/qt/VirtualDisplay.h"

#include "platform/FinishedTest.h"
#include "platform/TestPlot.h"
#include "platform/qt/plot/TestPlotWindow.h"

#include <QAction>
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using rudu::qt::plot::TestPlotWindow;

// What the fake program shows and what it was asked.
struct FakeProgram {
  // The defaults describe a program that only streams: live source, nothing finished, three rows.
  // SetUp puts them back before each test, and a test changes them to move the program to another
  // state.
  int source = PLOT_SOURCE_LIVE;
  int finished = 0;
  std::vector<PlotRow> rows{{0, 1}, {0.5, 3}, {1, 2}};
  struct Request {
    int source;
    std::string key;
  };
  std::vector<Request> requests;
  // Kept here and not in a local, because the view filled by fakeReadTestFile points into this
  // string after the call has returned.
  std::string openedPath;
} program;

int fakeStatus(PlotStatus* status) {
  *status = {};
  // The status is rebuilt from the shared state on each call, so a change to that state reaches
  // the window at its next refresh.
  status->source = program.source;
  status->serial = 1;
  status->end = static_cast<long long>(program.rows.size());
  status->finished = program.finished;
  std::strcpy(status->unitLabel, "lbf");
  return 0;
}

// The stream, also while a test records or is kept.
int fakeLiveStatus(PlotStatus* status) {
  // Starts from the common status and then overrides what makes it the stream. The serial differs
  // from the test's 1, so the two never look like the same recording, and finished stays 0 even
  // when the program's test is done.
  fakeStatus(status);
  status->source = PLOT_SOURCE_LIVE;
  status->serial = 2;
  status->finished = 0;
  return 0;
}

int fakeReadRows(int, unsigned, long long* from, int max, PlotRow* rows) {
  int n = 0;
  // Copies from *from up to max rows and returns how many. With three rows, *from = 1 and max = 10
  // it returns 2, and at the end it returns 0. *from itself is left as it is.
  for (long long i = *from; i < static_cast<long long>(program.rows.size()) && n < max; ++i)
    rows[n++] = program.rows[static_cast<std::size_t>(i)];
  return n;
}

int fakeReadMarkers(int, unsigned, PlotMarker*, int) {
  return 0;
}

// Like the program's: the test file's key is its path.
int fakeReadTestFile(const char* path, PlotTestView* test, char*, int) {
  program.openedPath = path;
  *test = {"Opened", "lbf", program.rows.data(),       static_cast<long long>(program.rows.size()),
           nullptr,  0,     program.openedPath.c_str()};
  return 0;
}

int fakeRequestReport(int source, const char* key) {
  // A null key is recorded as "(null)", so a test that expects "" also proves that the window
  // passed an empty string and not a null pointer.
  program.requests.push_back({source, key ? key : "(null)"});
  return 0;
}

const TestPlotFeed feedWithReports{fakeStatus,     fakeReadRows,     fakeReadMarkers,
                                   fakeLiveStatus, fakeReadTestFile, fakeRequestReport};
// The same feed with a null report entry, which is how a program says that it offers no reports.
const TestPlotFeed feedWithoutReports{fakeStatus,     fakeReadRows,     fakeReadMarkers,
                                      fakeLiveStatus, fakeReadTestFile, nullptr};

// An empty key stands for a test the program cannot report on; any other key has to come back
// unchanged in the request.
std::shared_ptr<const rudu::testplot::FinishedTest> finishedTest(const std::string& key) {
  auto test = std::make_shared<rudu::testplot::FinishedTest>();
  test->title = "Archived";
  test->unitLabel = "lbf";
  test->rows = program.rows;
  test->key = key;
  return test;
}

class PlotReportAction : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static, so the X server lives until the process exits, after TearDownTestSuite has destroyed
    // the application that is connected to it.
    static rudu::test::VirtualDisplay display;
    ASSERT_TRUE(display.ok()) << "no X display and Xvfb could not start";
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so both have
    // to outlast this function.
    static int argc = 1;
    static char name[] = "plot_report_action_test";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QApplication>(argc, argv);
  }
  static void TearDownTestSuite() { app.reset(); }

  void SetUp() override {
    // The state is reset before the feed is installed, so a window never reads what the previous
    // test left behind.
    program = FakeProgram{};
    SetTestPlotFeed(&feedWithReports);
  }
  void TearDown() override { SetTestPlotFeed(nullptr); }

  static inline std::unique_ptr<QApplication> app;
};

TEST_F(PlotReportAction, TheProgramsStoppedTestIsReportedBySource) {
  TestPlotWindow window;
  window.show();
  // The three stages differ only in source and finished: live stream, test recording, test
  // finished. Only the last one may enable the action.
  EXPECT_FALSE(window.reportAction()->isEnabled()) << "the live stream alone is no test";

  program.source = PLOT_SOURCE_TEST;
  window.refresh();
  EXPECT_FALSE(window.reportAction()->isEnabled()) << "a test still recording";

  program.finished = 1;
  window.refresh();
  ASSERT_TRUE(window.reportAction()->isEnabled());
  window.reportAction()->trigger();
  ASSERT_EQ(program.requests.size(), 1u);
  EXPECT_EQ(program.requests[0].source, PLOT_SOURCE_TEST);
  // The program's own test is identified by its source alone, so the key is empty.
  EXPECT_EQ(program.requests[0].key, "");

  // The finished test still exists in the program here; the action follows what the window shows,
  // not what the program holds.
  window.setLive(true);
  EXPECT_FALSE(window.reportAction()->isEnabled()) << "the stream shown in its place";
}

TEST_F(PlotReportAction, AShownTestIsReportedByItsKey) {
  TestPlotWindow window;
  window.show();
  window.showTest(finishedTest(""));
  EXPECT_FALSE(window.reportAction()->isEnabled()) << "a test the program gave no key";

  window.showTest(finishedTest("42"));
  ASSERT_TRUE(window.reportAction()->isEnabled());
  window.reportAction()->trigger();

  QString reason;
  // The path has a space in it, so the comparison below also shows that the key reaches the feed
  // unaltered.
  ASSERT_TRUE(window.openTestFile(QStringLiteral("/data/tests/pull 7.txt"), &reason))
      << reason.toStdString();
  ASSERT_TRUE(window.reportAction()->isEnabled());
  window.reportAction()->trigger();

  // Both requests are checked together at the end, so their order also proves that the second test
  // replaced the first as the one to report.
  ASSERT_EQ(program.requests.size(), 2u);
  EXPECT_EQ(program.requests[0].source, PLOT_SOURCE_SHOWN);
  EXPECT_EQ(program.requests[0].key, "42");
  EXPECT_EQ(program.requests[1].source, PLOT_SOURCE_SHOWN);
  EXPECT_EQ(program.requests[1].key, "/data/tests/pull 7.txt");
}

TEST_F(PlotReportAction, DimmedWhenTheProgramOffersNoReports) {
  SetTestPlotFeed(&feedWithoutReports);
  TestPlotWindow window;
  window.show();
  window.showTest(finishedTest("42"));
  EXPECT_FALSE(window.reportAction()->isEnabled());
  // Calling the request directly skips the dimmed action, so the window has to check the feed by
  // itself as well.
  EXPECT_FALSE(window.requestReport());
  EXPECT_TRUE(program.requests.empty());
}

}  // namespace
