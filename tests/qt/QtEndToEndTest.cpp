// The main panel as a real Qt window over the whole device stack and the unit simulator: the
// user moves the Operation Mode switch with the mouse and the window shows live readings.

#include "VirtualDisplay.h"

#include "Strandline.h"
#include "limits/LimitFunctions.h"
#include "measure/ExportFunctions.h"
#include "measure/MainPanelFunctions.h"
#include "measure/TestPlotFeed.h"
#include "measure/Timers.h"
#include "measure/UnitFunctions.h"
#include "platform/TestPlot.h"
#include "platform/ThreadPool.h"
#include "platform/UserInterface.h"
#include "platform/qt/NumericField.h"
#include "platform/qt/QtBackend.h"
#include "platform/qt/SlideSwitch.h"
#include "platform/qt/plot/TestPlotWindow.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "tests/support/SimFixture.h"

#include <QAction>
#include <QApplication>
#include <QChart>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QRegularExpression>
#include <QScatterSeries>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Runs the GUI thread's events until the condition holds or the time is up.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

struct PanelLoad {
  int* handle;
  int resource;
};

// The panels the main panel's functions touch, as start-up loads them.
const PanelLoad kPanels[] = {
    {&mainpanel, MAINPANEL},
    {&helppanel, HELPPANEL},
    {&addcell, ADDUNITPANEL},
    {&removecell, REMOVEUNITPANEL},
    {&cellsetup, UNITSETUPPANEL},
    {&sensorsetup, SENSORSETUPPANEL},
    {&cal, CALPANEL},
    {&boardcal, BOARDCALPANEL},
    {&caloptions, CALOPTIONSPANEL},
    {&restorepanel, RESTOREPANEL},
    {&backuppanel, BACKUPPANEL},
    {&limitpanel, AUTORELAYPANEL},
    {&autotest, AUTOTESTPANEL},
    {&waitpanel, WAITPANEL},
};

class QtEndToEnd : public rudu::test::SimFixture {
 protected:
  static void SetUpTestSuite() {
    static rudu::test::VirtualDisplay display;
    ASSERT_TRUE(display.ok()) << "no X display and Xvfb could not start";
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "qt_end_to_end_test";
    static char* argv[] = {name, nullptr};
    frontEnd = std::make_unique<rudu::qt::QtFrontEnd>(argc, argv);
  }
  static void TearDownTestSuite() { frontEnd.reset(); }

  void SetUp() override {
    RegisterStrandlineCallbacks();
    for (const PanelLoad& p : kPanels) {
      *p.handle = LoadPanel(0, "Strandline.uir", p.resource);
      ASSERT_GT(*p.handle, 0) << GetUILoadError();
    }
    menubar = LoadMenuBar(mainpanel, "Strandline.uir", MENUBAR);
    ASSERT_GT(menubar, 0) << GetUILoadError();
    SimFixture::SetUp();

    // Connected to the simulated unit at address 1, its load cell calibrated and set up.
    Cell.Status = STATUS_IDLE;
    Cell.Sensor[0].SetupLevel = 2;
    Cell.Sensor[0].Calibration.SensorType = SENSOR_LOAD;
    Cell.Sensor[0].Setup.Units = UNIT_LBS;
    InitTestData(::Test, 1, 1, 1, 1, 1);
    QuorvelOpMode = OPMODE_CONNECTED;
    int index = 0;
    GetIndexFromValue(mainpanel, MAINPANEL_MODESWITCH, &index,
                      static_cast<int>(MODESWITCH_CONNECT));
    SetCtrlIndex(mainpanel, MAINPANEL_MODESWITCH, index);
    SetMainPanelAndMenus(Cell.Status);
    // A period that the display's five ticks a second never sample at the same phase twice.
    Sim().setProfile(1, sim::LoadProfile::sine(100, 50, 1.3));

    DisplayPanel(mainpanel);
    ProcessDrawEvents();
    window = frontEnd->backend().window(mainpanel);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  }

  void TearDown() override {
    if (QuorvelOpMode == OPMODE_STREAMING) SetModeSwitch(MODESWITCH_CONNECT);
    SimFixture::TearDown();
    for (int bar : rudu::ui::LoadedMenuBars()) DiscardMenuBar(bar);
    for (int panel : rudu::ui::LoadedPanels()) DiscardPanel(panel);
    for (const PanelLoad& p : kPanels) *p.handle = 0;
    menubar = 0;
    frontEnd->backend().flush();
  }

  template <class W>
  W* widget(int control) {
    return qobject_cast<W*>(window->view(control)->body());
  }

  // The user clicks a position of the Operation Mode switch.
  void clickMode(int position) {
    auto* modeSwitch = widget<rudu::qt::SlideSwitch>(MAINPANEL_MODESWITCH);
    ASSERT_NE(modeSwitch, nullptr);
    int index = 0;
    GetIndexFromValue(mainpanel, MAINPANEL_MODESWITCH, &index, position);
    QTest::mouseClick(modeSwitch, Qt::LeftButton, {}, modeSwitch->positionCentre(index));
  }

  static std::unique_ptr<rudu::qt::QtFrontEnd> frontEnd;
  rudu::qt::PanelWindow* window = nullptr;
};

std::unique_ptr<rudu::qt::QtFrontEnd> QtEndToEnd::frontEnd;

TEST_F(QtEndToEnd, SwitchingToTestShowsLiveReadingsAndConnectStopsThem) {
  auto* track = widget<rudu::qt::NumericField>(MAINPANEL_TRACK);
  auto* peak = widget<rudu::qt::NumericField>(MAINPANEL_PEAK);
  auto* start = window->view(MAINPANEL_START)->body();
  ASSERT_NE(track, nullptr);
  EXPECT_FALSE(start->isEnabled());

  clickMode(MODESWITCH_TEST);
  EXPECT_EQ(QuorvelOpMode, OPMODE_STREAMING);
  EXPECT_EQ(widget<rudu::qt::SlideSwitch>(MAINPANEL_MODESWITCH)->currentIndex(), 2);

  // The sine load moves Track through many values; the window shows them as they come.
  QSet<QString> shown;
  EXPECT_TRUE(waitUntil(
      [&] {
        shown.insert(track->text());
        return shown.size() >= 5;
      },
      5s))
      << "Track showed only " << shown.size() << " values";
  EXPECT_TRUE(start->isEnabled()) << "Start is offered while data streams";
  EXPECT_TRUE(waitUntil([&] { return peak->value() > 120; }, 5s)) << peak->text().toStdString();
  EXPECT_EQ(qobject_cast<QLineEdit*>(window->view(MAINPANEL_MESSAGE)->body())->text(),
            "Data Streaming is on. To begin test, click Start.");
  // Live values differ from run to run: this picture is renewed only on request.
  if (std::getenv("RUDU_UPDATE_SCREENSHOTS")) {
    const char* source = std::getenv("RUDU_SOURCE_DIR");
    EXPECT_TRUE(window->grab().save(QString(source ? source : RUDU_TEST_SOURCE_DIR) +
                                    "/docs/screenshots/main-panel-streaming.png"));
  }

  clickMode(MODESWITCH_CONNECT);
  EXPECT_EQ(QuorvelOpMode, OPMODE_CONNECTED);
  ProcessDrawEvents();
  EXPECT_EQ(track->value(), 0);
  EXPECT_FALSE(start->isEnabled());
}

// Test > Auto Relay... opens the relay panel on the active sensor's rules: a level rule on relay
// 1, a time rule in minutes on relay 2.
TEST_F(QtEndToEnd, AutoRelayPanelShowsTheActiveSensorsRules) {
  LimitRecord& one = Cell.Sensor[0].Limits[0];
  one.RelayEnabled = 1;
  one.ChangeItem = ITEM_LOAD;
  one.ChangeUnit = UNIT_LBS;
  one.ChangeCondition = 1;
  one.ChangeValue = 50.0;
  one.AutoReset = 1;
  one.ResetItem = ITEM_LOAD;
  one.ResetUnit = UNIT_LBS;
  one.ResetCondition = 0;
  one.ResetValue = 30.0;
  LimitRecord& two = Cell.Sensor[0].Limits[1];
  two.RelayEnabled = 1;
  two.NormalSetting = 1;
  two.ChangeItem = ITEM_TIME;
  two.ChangeUnit = 2;
  two.ChangeCondition = 1;
  two.ChangeTime = 90.0;
  two.ResetItem = ITEM_LOAD;
  two.ResetUnit = UNIT_LBS;
  SetUnitLabels(&UserPrefs, &Cell);

  QAction* item = window->menuAction(MENUBAR_TEST_AUTORELAY);
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(item->isEnabled());
  item->trigger();
  ProcessDrawEvents();
  rudu::qt::PanelWindow* relays = frontEnd->backend().window(limitpanel);
  ASSERT_NE(relays, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(relays));
  EXPECT_EQ(relays->windowTitle(), "Auto Relay Control");
  const auto shown = [&](int control) { return relays->view(control)->body()->isVisible(); };
  const auto enabled = [&](int control) { return relays->view(control)->body()->isEnabled(); };
  EXPECT_TRUE(shown(AUTORELAYPANEL_RELAY1CHANGEVALUE));
  EXPECT_TRUE(shown(AUTORELAYPANEL_RELAY1CHANGEUNITLOAD));
  EXPECT_TRUE(enabled(AUTORELAYPANEL_RELAY1RESETVALUE));
  EXPECT_TRUE(shown(AUTORELAYPANEL_RELAY2CHANGETIME));
  EXPECT_TRUE(shown(AUTORELAYPANEL_RELAY2CHANGETIMEMARK));
  EXPECT_FALSE(shown(AUTORELAYPANEL_RELAY2CHANGEVALUE));
  EXPECT_FALSE(enabled(AUTORELAYPANEL_RELAY2RESETVALUE));
  EXPECT_DOUBLE_EQ(
      qobject_cast<rudu::qt::NumericField*>(relays->view(AUTORELAYPANEL_RELAY2CHANGETIME)->body())
          ->value(),
      1.5);
  const char* source = std::getenv("RUDU_SOURCE_DIR");
  EXPECT_TRUE(relays->grab().save(QString(source ? source : RUDU_TEST_SOURCE_DIR) +
                                  "/docs/screenshots/autorelay-rules.png"));
}

// The Test Plot window over the unit streaming 120 readings a second.
class QtTestPlot : public QtEndToEnd {
 protected:
  rudu::test::SimStackOptions Options() override {
    rudu::test::SimStackOptions o;
    o.scenario.units[0].state().board.sampleRate = 120;
    return o;
  }

  void SetUp() override {
    QtEndToEnd::SetUp();
    if (HasFatalFailure()) return;
    rudu::test::UnderDataLock([] { Cell.UnitSampleRate = 120; });
    SetTimerSampleRate();
    Quitting = 0;
    LimitMonitorStatus = 0;
    ASSERT_EQ(CmtNewThreadPool(2, &LimitThreadPoolHandle), 0);
    useRule(LimitRecord{});
  }

  void TearDown() override {
    // The test recorded is dropped, not stopped and saved.
    rudu::test::UnderDataLock([] {
      if (Cell.Status == STATUS_RUNNING) Cell.Status = STATUS_READY;
      ::Test.AutoTestState = 0;
    });
    if (QuorvelOpMode == OPMODE_STREAMING) SetModeSwitch(MODESWITCH_CONNECT);
    if (LimitThreadPoolHandle > 0) {
      Quitting = 1;
      CmtDiscardThreadPool(LimitThreadPoolHandle);
      LimitThreadPoolHandle = 0;
      Quitting = 0;
    }
    useRule(LimitRecord{});
    if (auto* plot = frontEnd->backend().testPlot()) plot->hide();
    QtEndToEnd::TearDown();
  }

  // The user picks Test > Test Plot... on the main window's menu bar.
  rudu::qt::plot::TestPlotWindow* openPlot() {
    QAction* item = window->menuAction(MENUBAR_TEST_TESTPLOT);
    if (!item || !item->isEnabled()) return nullptr;
    item->trigger();
    rudu::qt::plot::TestPlotWindow* plot = nullptr;
    waitUntil([&] { return (plot = frontEnd->backend().testPlot()) && plot->isVisible(); }, 5s);
    return plot;
  }

  void clickStart() { QTest::mouseClick(window->view(MAINPANEL_START)->body(), Qt::LeftButton); }
  void clickStop() { QTest::mouseClick(window->view(MAINPANEL_STOP)->body(), Qt::LeftButton); }

  // Stops the running test; waits until the plot holds every row it recorded.
  bool stopAndWaitForTheLastRow(rudu::qt::plot::TestPlotWindow* plot) {
    clickStop();
    if (Cell.Status != STATUS_STOPPED) return false;
    int recorded = 0;
    rudu::test::UnderDataLock([&] { recorded = ::Test.SampleCount; });
    return waitUntil(
        [&] {
          return plot->data().finished() &&
                 plot->data().rows().size() == static_cast<std::size_t>(recorded);
        },
        5s);
  }

  // The active sensor's rules: this one on relay 1, none on relay 2.
  void useRule(const LimitRecord& rule) {
    rudu::test::UnderDataLock([&] {
      Cell.Sensor[0].Limits[0] = rule;
      Cell.Sensor[0].Limits[1] = LimitRecord{};
    });
    SetLimitScaleFactors(&Cell, &::Test, &UserPrefs);
  }

  double unitLoad() {
    return Sim().withUnit(1, [](sim::Unit& u) { return u.loadAt(sim::Clock::now()); });
  }

  static std::optional<QPointF> lastPoint(const QLineSeries* series) {
    if (series->count() == 0) return std::nullopt;
    return series->at(series->count() - 1);
  }
};

TEST_F(QtTestPlot, TheWindowNamesItsUnitPortAndARunningTestsClockAndReadings) {
  auto label = [&](int control) { return qobject_cast<QLabel*>(window->view(control)->body()); };
  clickMode(MODESWITCH_TEST);
  ASSERT_EQ(QuorvelOpMode, OPMODE_STREAMING);
  const QString unitTitle =
      QString("Strandline RUDU - Morvane %1 on COM%2").arg(Cell.Address).arg(Comport);
  EXPECT_EQ(window->windowTitle(), unitTitle);
  for (int control : {MAINPANEL_TRACKUNIT, MAINPANEL_PEAKUNIT, MAINPANEL_VALLEYUNIT})
    EXPECT_EQ(label(control)->text(), "Lbs") << control;
  QLabel* progress = label(MAINPANEL_TESTPROGRESS);
  EXPECT_FALSE(progress->isVisible());

  clickStart();
  ASSERT_EQ(Cell.Status, STATUS_RUNNING);
  // Once the test's clock passes a second, the title and the progress line show it.
  const QRegularExpression clock(QRegularExpression::escape(unitTitle) + " - Test 0:00:(\\d\\d)$");
  EXPECT_TRUE(waitUntil(
      [&] {
        const auto m = clock.match(window->windowTitle());
        return m.hasMatch() && m.captured(1).toInt() >= 1;
      },
      10s))
      << window->windowTitle().toStdString();
  EXPECT_TRUE(progress->isVisible());
  const QRegularExpression line("^Test time 0:00:\\d\\d    (\\d+) readings recorded$");
  const auto m = line.match(progress->text());
  ASSERT_TRUE(m.hasMatch()) << progress->text().toStdString();
  int recorded = 0;
  rudu::test::UnderDataLock([&] { recorded = ::Test.SampleCount; });
  EXPECT_GE(m.captured(1).toInt(), 100);  // a second at 120 readings a second
  EXPECT_LE(m.captured(1).toInt(), recorded);
  if (std::getenv("RUDU_UPDATE_SCREENSHOTS")) {
    const char* source = std::getenv("RUDU_SOURCE_DIR");
    EXPECT_TRUE(window->grab().save(QString(source ? source : RUDU_TEST_SOURCE_DIR) +
                                    "/docs/screenshots/main-panel-test.png"));
  }

  clickStop();
  ASSERT_EQ(Cell.Status, STATUS_STOPPED);
  EXPECT_EQ(window->windowTitle(), unitTitle);
  EXPECT_FALSE(progress->isVisible());
}

TEST_F(QtTestPlot, FollowsTheLiveStreamThenARampWhileATestRuns) {
  clickMode(MODESWITCH_TEST);
  ASSERT_EQ(QuorvelOpMode, OPMODE_STREAMING);
  auto* plot = openPlot();
  ASSERT_NE(plot, nullptr);

  // No test runs: the live stream, on a minute-wide time axis.
  EXPECT_TRUE(waitUntil([&] { return plot->valueSeries()->count() > 20; }, 5s));
  EXPECT_EQ(plot->data().source(), PLOT_SOURCE_LIVE);
  EXPECT_DOUBLE_EQ(plot->timeAxis()->max() - plot->timeAxis()->min(), 60.0);

  clickStart();
  ASSERT_EQ(Cell.Status, STATUS_RUNNING);
  Sim().setProfile(1, sim::LoadProfile::ramp(0, 600, 30));  // 20 lbf a second
  ASSERT_TRUE(waitUntil(
      [&] { return plot->data().source() == PLOT_SOURCE_TEST && plot->data().rows().size() > 120; },
      5s));
  EXPECT_EQ(plot->valueAxis()->titleText(), QString::fromUtf8(UnitLabel(UNIT_LBS)));

  // The series ends at the load the unit reads now, less at most the display's lag.
  const QPointF first = *lastPoint(plot->valueSeries());
  EXPECT_NEAR(first.y(), unitLoad(), 12.0);
  ASSERT_TRUE(waitUntil([&] { return lastPoint(plot->valueSeries())->x() > first.x() + 1.0; }, 5s));
  const QPointF later = *lastPoint(plot->valueSeries());
  EXPECT_NEAR(later.y(), unitLoad(), 12.0);
  EXPECT_NEAR((later.y() - first.y()) / (later.x() - first.x()), 20.0, 6.0);
  EXPECT_GE(plot->timeAxis()->max(), later.x());

  // The peak is the highest reading recorded, the valley the lowest.
  const auto rows = plot->data().rows();
  const auto [low, high] =
      std::minmax_element(rows.begin(), rows.end(),
                          [](const PlotRow& a, const PlotRow& b) { return a.value < b.value; });
  ASSERT_EQ(plot->peakSeries()->count(), 1);
  EXPECT_DOUBLE_EQ(plot->peakSeries()->at(0).y(), high->value);
  EXPECT_DOUBLE_EQ(plot->valleySeries()->at(0).y(), low->value);
}

// A redraw follows a feed read that brought new rows, and nothing else: over a stretch of
// streaming into a test the plot draws at most once per read (the window's first show and its
// first layout may add one each); closed, it draws no more while the test goes on recording.
TEST_F(QtTestPlot, RedrawsAtMostOncePerFeedReadAndNeverOnceClosed) {
  clickMode(MODESWITCH_TEST);
  auto* plot = openPlot();
  ASSERT_NE(plot, nullptr);
  clickStart();
  ASSERT_EQ(Cell.Status, STATUS_RUNNING);
  Sim().setProfile(1, sim::LoadProfile::sine(400, 300, 7.0));
  ASSERT_TRUE(waitUntil([&] { return plot->data().source() == PLOT_SOURCE_TEST; }, 5s));

  const long long redraws = plot->redraws(), reads = plot->refreshes();
  ASSERT_TRUE(waitUntil([&] { return plot->refreshes() >= reads + 20; }, 20s));
  EXPECT_LE(plot->redraws() - redraws, plot->refreshes() - reads + 2);
  EXPECT_GT(plot->redraws(), redraws) << "new rows are drawn";

  plot->close();
  const long long closedAt = plot->redraws();
  const auto recorded = [] {
    int n = 0;
    rudu::test::UnderDataLock([&] { n = ::Test.SampleCount; });
    return n;
  };
  const int rowsAtClose = recorded();
  ASSERT_TRUE(waitUntil([&] { return recorded() >= rowsAtClose + 360; }, 20s));
  EXPECT_EQ(plot->redraws(), closedAt);
}

// A stopped test stays on the plot with its last point and its peak; "Live" shows the stream and
// goes back to the test; the next Start follows the new test.
TEST_F(QtTestPlot, AStoppedTestStaysUntilTheNextStartAndLiveSwitchesToTheStream) {
  clickMode(MODESWITCH_TEST);
  auto* plot = openPlot();
  ASSERT_NE(plot, nullptr);
  EXPECT_TRUE(plot->liveAction()->isChecked());
  EXPECT_FALSE(plot->liveAction()->isEnabled()) << "no test to go back to";
  clickStart();
  ASSERT_EQ(Cell.Status, STATUS_RUNNING);
  Sim().setProfile(1, sim::LoadProfile::table({{0, 0}, {1.5, 300}, {3, 100}}));
  ASSERT_TRUE(waitUntil(
      [&] { return plot->data().source() == PLOT_SOURCE_TEST && plot->data().rows().size() > 400; },
      10s));
  EXPECT_FALSE(plot->liveAction()->isChecked());
  ASSERT_TRUE(stopAndWaitForTheLastRow(plot));

  // Streaming goes on; the plot keeps the test.
  const auto rows = plot->data().rows();
  const PlotRow last = rows.back();
  const auto highest =
      *std::max_element(rows.begin(), rows.end(),
                        [](const PlotRow& a, const PlotRow& b) { return a.value < b.value; });
  const long long reads = plot->refreshes();
  ASSERT_TRUE(waitUntil([&] { return plot->refreshes() >= reads + 5; }, 5s));
  EXPECT_EQ(plot->data().source(), PLOT_SOURCE_TEST);
  EXPECT_EQ(plot->chartView()->chart()->title(), "Test, stopped");
  EXPECT_EQ(plot->data().rows().size(), rows.size());
  EXPECT_EQ(*lastPoint(plot->valueSeries()), QPointF(last.time, last.value));
  ASSERT_EQ(plot->peakSeries()->count(), 1);
  EXPECT_EQ(plot->peakSeries()->at(0), QPointF(highest.time, highest.value));
  EXPECT_GT(highest.value, 250.0);

  // Nothing new: no redraws; a wider window: the rows are thinned again for it, once or twice.
  const long long still = plot->redraws();
  const long long before = plot->refreshes();
  ASSERT_TRUE(waitUntil([&] { return plot->refreshes() >= before + 3; }, 5s));
  EXPECT_EQ(plot->redraws(), still);
  plot->resize(plot->width() + 200, plot->height());
  ASSERT_TRUE(waitUntil([&] { return plot->redraws() > still; }, 5s));
  const long long resized = plot->refreshes();
  ASSERT_TRUE(waitUntil([&] { return plot->refreshes() >= resized + 3; }, 5s));
  EXPECT_LE(plot->redraws(), still + 2);

  // Live: the stream of the last minute; and back to the test.
  ASSERT_TRUE(plot->liveAction()->isEnabled());
  plot->liveAction()->trigger();
  EXPECT_EQ(plot->data().source(), PLOT_SOURCE_LIVE);
  EXPECT_DOUBLE_EQ(plot->timeAxis()->max() - plot->timeAxis()->min(), 60.0);
  const std::size_t streamed = plot->data().rows().size();
  EXPECT_TRUE(waitUntil([&] { return plot->data().rows().size() > streamed + 60; }, 5s));
  plot->liveAction()->trigger();
  EXPECT_EQ(plot->data().source(), PLOT_SOURCE_TEST);
  EXPECT_EQ(*lastPoint(plot->valueSeries()), QPointF(last.time, last.value));

  // The next Start: the plot follows the new test from its first rows.
  rudu::test::UnderDataLock([] { ::Test.AutoTestState = 0; });  // as if saved: no question
  clickStart();
  ASSERT_EQ(Cell.Status, STATUS_RUNNING);
  EXPECT_TRUE(waitUntil(
      [&] {
        return !plot->data().finished() && !plot->data().rows().empty() &&
               plot->data().rows().size() < rows.size();
      },
      5s));
}

// File > Open Test File: a saved test is drawn row for row in place of the stream; a file that
// is not a test is refused with its reason and the plot stays as it was.
TEST_F(QtTestPlot, OpensASavedTestFileAndRefusesAnotherFile) {
  clickMode(MODESWITCH_TEST);
  auto* plot = openPlot();
  ASSERT_NE(plot, nullptr);
  clickStart();
  ASSERT_EQ(Cell.Status, STATUS_RUNNING);
  Sim().setProfile(1, sim::LoadProfile::ramp(0, 600, 30));
  ASSERT_TRUE(waitUntil(
      [&] { return plot->data().source() == PLOT_SOURCE_TEST && plot->data().rows().size() > 240; },
      10s));
  ASSERT_TRUE(stopAndWaitForTheLastRow(plot));
  const std::vector<PlotRow> recorded(plot->data().rows().begin(), plot->data().rows().end());

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString saved = dir.filePath("ramp.txt");
  ASSERT_EQ(
      WriteTestExportFile(saved.toLocal8Bit().constData(), "ramp.txt", &Cell, &::Test, &UserPrefs),
      EXPORT_SAVED);
  // The program lets go of its test: the plot shows the stream.
  InitTestData(::Test, 0, 0, 0, 0, 1);
  ASSERT_TRUE(waitUntil([&] { return plot->data().source() == PLOT_SOURCE_LIVE; }, 5s));

  QString reason;
  ASSERT_TRUE(plot->openTestFile(saved, &reason)) << reason.toStdString();
  EXPECT_EQ(plot->data().source(), PLOT_SOURCE_SHOWN);
  EXPECT_TRUE(plot->chartView()->chart()->title().startsWith("ramp.txt"));
  ASSERT_EQ(plot->data().rows().size(), recorded.size());
  EXPECT_NEAR(plot->data().rows().back().value, recorded.back().value, 1e-5);
  EXPECT_NEAR(lastPoint(plot->valueSeries())->x(), recorded.back().time, 1e-5);
  EXPECT_TRUE(plot->liveAction()->isEnabled());
  EXPECT_FALSE(plot->liveAction()->isChecked());
  EXPECT_EQ(plot->valueAxis()->titleText(), QString::fromUtf8(UnitLabel(UNIT_LBS)));

  // Streaming goes on; the file stays.
  const long long reads = plot->refreshes();
  ASSERT_TRUE(waitUntil([&] { return plot->refreshes() >= reads + 3; }, 5s));
  EXPECT_EQ(plot->data().source(), PLOT_SOURCE_SHOWN);

  QFile other(dir.filePath("notes.txt"));
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.write("Shopping list\nmilk\n");
  other.close();
  EXPECT_FALSE(plot->openTestFile(other.fileName(), &reason));
  EXPECT_TRUE(reason.contains("notes.txt is not a test export file of Strandline RUDU: line 1"))
      << reason.toStdString();
  EXPECT_EQ(plot->data().source(), PLOT_SOURCE_SHOWN);
  EXPECT_EQ(plot->data().rows().size(), recorded.size());
}

// A finished test from elsewhere (the archive) through the feed's entry points: shown with its
// rows and markers, and drawn as an overlay beside what the plot shows until cleared.
TEST_F(QtTestPlot, AFinishedTestFromElsewhereIsShownAndOverlaid) {
  const PlotRow rows[] = {{0, 0}, {1, 80}, {2, 40}, {3, 120}};
  const PlotMarker marks[] = {{2, PLOT_MARK_RELAY_ON, 1}};
  const PlotTestView archived{"archived run", "lbf", rows, 4, marks, 1, nullptr};
  ASSERT_EQ(PlotShowFinishedTest(&archived), 0);
  auto* plot = frontEnd->backend().testPlot();
  ASSERT_NE(plot, nullptr);
  ASSERT_TRUE(waitUntil([&] { return plot->isVisible(); }, 5s));
  EXPECT_EQ(plot->data().source(), PLOT_SOURCE_SHOWN);
  EXPECT_EQ(plot->chartView()->chart()->title(), "archived run");
  EXPECT_EQ(plot->valueSeries()->count(), 4);
  EXPECT_EQ(plot->peakSeries()->at(0), QPointF(3, 120));
  ASSERT_EQ(plot->chartView()->markers().size(), 1u);
  EXPECT_EQ(rudu::qt::plot::PlotChartView::markerText(plot->chartView()->markers()[0]),
            "Relay 2 on");

  const PlotRow other[] = {{0, 10}, {4, 200}};
  const PlotTestView overlay{"older run", "lbf", other, 2, nullptr, 0, nullptr};
  ASSERT_EQ(PlotOverlayFinishedTest(&overlay), 0);
  ASSERT_EQ(plot->overlayCount(), 1);
  EXPECT_GE(plot->timeAxis()->max(), 4.0) << "the overlay is all in view";
  EXPECT_GE(plot->valueAxis()->max(), 200.0);
  const PlotTestView broken{"bad", "lbf", nullptr, 3, nullptr, 0, nullptr};
  EXPECT_EQ(PlotOverlayFinishedTest(&broken), -1);
  EXPECT_EQ(plot->overlayCount(), 1);
  // Each overlay has a colour of its own, none the shown test's.
  for (int i = 0; i < 7; i++) ASSERT_EQ(PlotOverlayFinishedTest(&overlay), 0);
  std::set<QRgb> colours{plot->valueSeries()->color().rgb()};
  for (int i = 0; i < plot->overlayCount(); i++)
    colours.insert(plot->overlaySeries(i)->color().rgb());
  EXPECT_EQ(colours.size(), 9u);
  ClearPlotOverlays();
  EXPECT_EQ(plot->overlayCount(), 0);
  EXPECT_EQ(plot->data().rows().size(), 4u);
}

TEST_F(QtTestPlot, MarksTheRelayTripWhereTheLoadCrossedTheLevel) {
  LimitRecord rule{};
  rule.RelayEnabled = 1;
  rule.ChangeItem = 0;
  rule.ChangeUnit = UNIT_LBS;
  rule.ChangeCondition = 1;  // above
  rule.ChangeValue = 150.0;
  rule.AutoReset = 1;
  rule.ResetItem = 0;
  rule.ResetUnit = UNIT_LBS;
  rule.ResetCondition = 0;  // below
  rule.ResetValue = 100.0;
  useRule(rule);
  Sim().setLoad(1, 0);
  clickMode(MODESWITCH_TEST);
  auto* plot = openPlot();
  ASSERT_NE(plot, nullptr);
  clickStart();
  ASSERT_EQ(Cell.Status, STATUS_RUNNING);
  Sim().setProfile(1, sim::LoadProfile::table({{0, 0}, {2, 300}, {4, 50}}));

  const auto marker = [&](int kind) -> std::optional<PlotMarker> {
    for (const PlotMarker& m : plot->chartView()->markers())
      if (m.kind == kind && m.relay == 0) return m;
    return std::nullopt;
  };
  const auto relayOn = [&] { return marker(PLOT_MARK_RELAY_ON); };
  ASSERT_TRUE(waitUntil([&] { return relayOn().has_value(); }, 10s));
  EXPECT_TRUE(waitUntil(
      [&] { return Sim().withUnit(1, [](sim::Unit& u) { return u.state().relays[0]; }) == 1; },
      5s));

  // The marker stands at the first reading above the level.
  const double at = relayOn()->time;
  const auto rows = plot->data().rows();
  const auto crossing =
      std::find_if(rows.begin(), rows.end(), [&](const PlotRow& r) { return r.time >= at - 1e-9; });
  ASSERT_NE(crossing, rows.end());
  ASSERT_NE(crossing, rows.begin());
  EXPECT_DOUBLE_EQ(crossing->time, at);
  EXPECT_GT(crossing->value, 150.0);
  EXPECT_LE(std::prev(crossing)->value, 150.0);
  EXPECT_EQ(rudu::qt::plot::PlotChartView::markerText(*relayOn()), "Relay 1 on");
  // On the way down the rule resets the relay: a second marker, later.
  ASSERT_TRUE(waitUntil([&] { return marker(PLOT_MARK_RELAY_OFF).has_value(); }, 10s));
  EXPECT_GT(marker(PLOT_MARK_RELAY_OFF)->time, at + 1.0);

  // What is shown can be kept as a picture and as a document.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  EXPECT_TRUE(plot->savePng(dir.filePath("plot.png")));
  EXPECT_TRUE(plot->savePdf(dir.filePath("plot.pdf")));
  QFile pdf(dir.filePath("plot.pdf"));
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  EXPECT_TRUE(pdf.read(5) == "%PDF-");
  EXPECT_FALSE(plot->savePng(dir.filePath("no/such/folder/plot.png")));
  // Only a regular file of the user's is written: a FIFO of that name is refused and stays.
  ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo.pdf")).constData(), 0644), 0);
  std::string reason;
  EXPECT_FALSE(plot->savePdf(dir.filePath("fifo.pdf"), &reason));
  EXPECT_EQ(reason, "it is a FIFO (named pipe), not a regular file");
  struct stat fifo {};
  ASSERT_EQ(::lstat(QFile::encodeName(dir.filePath("fifo.pdf")).constData(), &fifo), 0);
  EXPECT_TRUE(S_ISFIFO(fifo.st_mode));
  // Live values differ from run to run: this picture is renewed only on request.
  if (std::getenv("RUDU_UPDATE_SCREENSHOTS")) {
    const char* source = std::getenv("RUDU_SOURCE_DIR");
    plot->resize(900, 560);
    waitUntil([&] { return lastPoint(plot->valueSeries())->x() > 4.5; }, 10s);
    plot->refresh();
    EXPECT_TRUE(plot->grab().save(QString(source ? source : RUDU_TEST_SOURCE_DIR) +
                                  "/docs/screenshots/test-plot.png"));
  }

  // Stopped, the test stays with its markers, its peak and its valley.
  ASSERT_TRUE(stopAndWaitForTheLastRow(plot));
  EXPECT_TRUE(marker(PLOT_MARK_RELAY_ON).has_value());
  EXPECT_TRUE(marker(PLOT_MARK_RELAY_OFF).has_value());
  EXPECT_EQ(plot->peakSeries()->count(), 1);
  if (std::getenv("RUDU_UPDATE_SCREENSHOTS")) {
    const char* source = std::getenv("RUDU_SOURCE_DIR");
    plot->resize(900, 560);
    const long long reads = plot->refreshes();
    waitUntil([&] { return plot->refreshes() > reads + 2; }, 5s);
    EXPECT_TRUE(plot->grab().save(QString(source ? source : RUDU_TEST_SOURCE_DIR) +
                                  "/docs/screenshots/test-plot-finished.png"));
  }
}

}  // namespace
