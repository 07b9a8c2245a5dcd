// Test > Test Archive... in the Qt window: the table of archived tests sorted by a click on a
// heading, a test opened on the Test Plot by a double click, and three more overlaid beside it.
#include "VirtualDisplay.h"

#include "Strandline.h"
#include "archive/Archive.h"
#include "measure/ArchivePanelCallbacks.h"
#include "measure/TestArchive.h"
#include "platform/CriticalSection.h"
#include "platform/FinishedTest.h"
#include "platform/UserInterface.h"
#include "platform/qt/QtBackend.h"
#include "platform/qt/plot/TestPlotWindow.h"
#include "records/Globals.h"
#include "tests/archive/ArchiveTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
namespace ar = rudu::archive;

namespace {

std::string Message() {
  char text[512] = "";
  GetCtrlVal(archivepanel, ARCHIVEPANEL_MESSAGE, text);
  return text;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Where pictures go: docs/screenshots when asked to renew them, else the build folder.
QString ScreenshotPath(const char* name) {
  QString dir;
  if (std::getenv("RUDU_UPDATE_SCREENSHOTS")) {
    const char* source = std::getenv("RUDU_SOURCE_DIR");
    dir = QString(source ? source : RUDU_TEST_SOURCE_DIR) + "/docs/screenshots";
  } else {
    const char* binary = std::getenv("RUDU_BINARY_DIR");
    dir = QString(binary ? binary : QDir::tempPath().toStdString().c_str()) + "/screenshots";
  }
  QDir().mkpath(dir);
  return dir + "/" + name + ".png";
}

// A pull test of a few seconds at 60 readings a second: the load rises to a peak and falls off.
ar::ArchivedTest PullTest(const std::string& date, const std::string& unit, double peak,
                          double seconds) {
  ar::ArchivedTest t = ar::test::SampleTest(0, date);
  t.header.unitName = unit;
  t.header.peak = 0;
  t.header.valley = 0;
  const int n = static_cast<int>(seconds * 60);
  t.rows.clear();
  for (int i = 0; i < n; i++) {
    const double time = i * t.header.step;
    const double x = time / seconds;
    const double value = peak * std::sin(M_PI * x) * (1.0 - 0.3 * x);
    t.rows.push_back({time, value});
    if (value > t.header.peak) t.header.peak = value;
  }
  t.header.rows = n;
  t.events = {{seconds * 0.45, 0, 0}};
  return t;
}

class QtArchivePanel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static rudu::test::VirtualDisplay display;
    ASSERT_TRUE(display.ok()) << "no X display and Xvfb could not start";
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "qt_archive_panel_test";
    static char* argv[] = {name, nullptr};
    frontEnd = std::make_unique<rudu::qt::QtFrontEnd>(argc, argv);
  }
  static void TearDownTestSuite() { frontEnd.reset(); }

  void SetUp() override {
    setenv("STRANDLINE_HOME", home_.path().c_str(), 1);
    RegisterStrandlineCallbacks();
    for (auto [handle, resource] : {std::pair{&mainpanel, MAINPANEL},
                                    {&helppanel, HELPPANEL},
                                    {&archivepanel, ARCHIVEPANEL}}) {
      *handle = LoadPanel(0, "Strandline.uir", resource);
      ASSERT_GT(*handle, 0) << GetUILoadError();
    }
    menubar = LoadMenuBar(mainpanel, "Strandline.uir", MENUBAR);
    ASSERT_GT(menubar, 0) << GetUILoadError();
    InitializeCriticalSection(&Varnox_GUI_COMMS_Datalock);
    std::string error;
    ASSERT_EQ(OpenTestArchive(&error), 0) << error;
    DisplayPanel(mainpanel);
    ProcessDrawEvents();
    main_ = frontEnd->backend().window(mainpanel);
    ASSERT_NE(main_, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main_));
  }

  void TearDown() override {
    if (auto* plot = frontEnd->backend().testPlot()) plot->hide();
    CloseTestArchive();
    for (int bar : rudu::ui::LoadedMenuBars()) DiscardMenuBar(bar);
    for (int panel : rudu::ui::LoadedPanels()) DiscardPanel(panel);
    mainpanel = helppanel = archivepanel = menubar = 0;
    frontEnd->backend().flush();
    unsetenv("STRANDLINE_HOME");
  }

  static std::unique_ptr<rudu::qt::QtFrontEnd> frontEnd;
  ar::test::TempDir home_;
  rudu::qt::PanelWindow* main_ = nullptr;
};

std::unique_ptr<rudu::qt::QtFrontEnd> QtArchivePanel::frontEnd;

TEST_F(QtArchivePanel, SortsOpensAndOverlaysThreeTestsOnThePlot) {
  const ar::ArchivedTest tests[] = {
      PullTest("11-02-2026", "RUDU1", 820, 6), PullTest("11-09-2026", "RUDU1", 910, 7),
      PullTest("11-16-2026", "RUDU2", 760, 5), PullTest("11-23-2026", "RUDU2", 990, 8),
      PullTest("12-01-2026", "RUDU1", 870, 6.5)};
  for (const ar::ArchivedTest& t : tests) ASSERT_TRUE(TestArchive()->store(t));

  // Test > Test Archive... on the main window's menu bar.
  QAction* item = main_->menuAction(MENUBAR_TEST_ARCHIVE);
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(item->isEnabled());
  item->trigger();
  frontEnd->backend().flush();
  rudu::qt::PanelWindow* window = frontEnd->backend().window(archivepanel);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  auto* table = qobject_cast<QTableWidget*>(window->view(ARCHIVEPANEL_TESTS)->body());
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->rowCount(), 5);
  EXPECT_EQ(table->item(0, ARCHIVE_COL_DATE)->text(), "2026-12-01 10:11:12");
  EXPECT_EQ(table->horizontalHeaderItem(ARCHIVE_COL_PEAK)->text(), "Peak (Lbs)");

  // A click on the Peak heading sorts by peak, the highest last; the columns keep their widths.
  QHeaderView* header = table->horizontalHeader();
  std::vector<int> widths;
  for (int c = 0; c < ARCHIVE_COLUMNS; c++) widths.push_back(header->sectionSize(c));
  const int x =
      header->sectionViewportPosition(ARCHIVE_COL_PEAK) + header->sectionSize(ARCHIVE_COL_PEAK) / 2;
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
  frontEnd->backend().flush();
  auto peakAt = [&](int row) { return table->item(row, ARCHIVE_COL_PEAK)->text().toDouble(); };
  ASSERT_TRUE(waitUntil([&] { return header->sortIndicatorSection() == ARCHIVE_COL_PEAK; }, 5s));
  for (int row = 1; row < 5; row++) EXPECT_LT(peakAt(row - 1), peakAt(row)) << row;
  EXPECT_NEAR(peakAt(4), tests[3].header.peak, 0.001);
  for (int c = 0; c + 1 < ARCHIVE_COLUMNS; c++) EXPECT_EQ(header->sectionSize(c), widths[c]) << c;

  auto clickRow = [&](int row, bool twice) {
    const QPoint at = table->visualItemRect(table->item(row, ARCHIVE_COL_UNIT)).center();
    // A double click is a click and then a second press that the system reports as a double.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
    if (twice) QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
    frontEnd->backend().flush();
  };
  auto press = [&](int control) {
    auto* button = qobject_cast<QPushButton*>(window->view(control)->body());
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    frontEnd->backend().flush();
  };

  // A double click on the highest peak opens it; three more are overlaid beside it.
  clickRow(4, true);
  rudu::qt::plot::TestPlotWindow* plot = frontEnd->backend().testPlot();
  ASSERT_TRUE(
      waitUntil([&] { return (plot = frontEnd->backend().testPlot()) && plot->isVisible(); }, 5s))
      << Message();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(plot));
  EXPECT_EQ(plot->data().rows().size(), tests[3].rows.size());
  for (int row : {0, 1, 3}) {
    clickRow(row, false);
    press(ARCHIVEPANEL_OVERLAY);
  }
  ASSERT_TRUE(waitUntil([&] { return plot->overlayCount() == 3; }, 5s)) << plot->overlayCount();
  EXPECT_EQ(ArchiveOverlayCount(), 3);
  // The legend names the test shown as it names the overlays: by their titles.
  QStringList names = {plot->valueSeries()->name()};
  for (int i = 0; i < 3; i++) names << plot->overlaySeries(i)->name();
  EXPECT_EQ(names[0].toStdString(), plot->data().title());
  EXPECT_EQ(names.removeDuplicates(), 0) << names.join(", ").toStdString();
  for (const QString& name : names) EXPECT_TRUE(name.contains("2026-")) << name.toStdString();

  window->grab().save(ScreenshotPath("test-archive"));
  plot->resize(900, 560);
  frontEnd->backend().flush();
  QTest::qWait(200);
  EXPECT_TRUE(plot->grab().save(ScreenshotPath("test-archive-overlay")));

  // Open starts again: the overlays go.
  press(ARCHIVEPANEL_OPEN);
  ASSERT_TRUE(waitUntil([&] { return plot->overlayCount() == 0; }, 5s));
}

TEST_F(QtArchivePanel, HeadingsNameTheUnitNumbersAlignRightAndFromAfterToIsSaid) {
  ar::ArchivedTest kg = PullTest("11-20-2026", "RUDU2", 410, 3);
  kg.header.unitLabel = "Kg";
  kg.header.state = ar::TestState::Imported;
  for (const ar::ArchivedTest& t : {PullTest("11-02-2026", "RUDU1", 820, 6), kg})
    ASSERT_TRUE(TestArchive()->store(t));
  main_->menuAction(MENUBAR_TEST_ARCHIVE)->trigger();
  frontEnd->backend().flush();
  rudu::qt::PanelWindow* window = frontEnd->backend().window(archivepanel);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  auto* table = qobject_cast<QTableWidget*>(window->view(ARCHIVEPANEL_TESTS)->body());
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->rowCount(), 2);
  auto heading = [&](int column) { return table->horizontalHeaderItem(column)->text(); };
  // Lbs and Kg listed: each row names its unit.
  EXPECT_EQ(heading(ARCHIVE_COL_PEAK), "Peak");
  EXPECT_EQ(heading(ARCHIVE_COL_UNIT_LABEL), "Unit Label");
  EXPECT_EQ(table->item(0, ARCHIVE_COL_UNIT_LABEL)->text(), "Kg");
  EXPECT_EQ(table->item(0, ARCHIVE_COL_STATE)->text(), "Imported");
  EXPECT_EQ(table->item(1, ARCHIVE_COL_STATE)->text(), "Recorded");
  EXPECT_TRUE(table->item(0, ARCHIVE_COL_PEAK)->textAlignment() & Qt::AlignRight);
  EXPECT_TRUE(table->item(0, ARCHIVE_COL_UNIT)->textAlignment() & Qt::AlignLeft);

  // The user types dates into From and To, each ended with Enter.
  auto type = [&](int control, const char* text) {
    auto* field = qobject_cast<QLineEdit*>(window->view(control)->body());
    ASSERT_NE(field, nullptr);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
    frontEnd->backend().flush();
  };
  type(ARCHIVEPANEL_SINCE, "2026-11-10");
  ASSERT_TRUE(waitUntil([&] { return table->rowCount() == 1; }, 5s)) << Message();
  EXPECT_EQ(heading(ARCHIVE_COL_PEAK), "Peak (Kg)");
  EXPECT_EQ(heading(ARCHIVE_COL_VALLEY), "Valley (Kg)");
  type(ARCHIVEPANEL_UNTIL, "2026-11-01");
  ASSERT_TRUE(waitUntil([&] { return Message().find("From") != std::string::npos; }, 5s))
      << Message();
  EXPECT_EQ(Message(), "The From date is after the To date: no test can be listed.");
  auto* message = qobject_cast<QLineEdit*>(window->view(ARCHIVEPANEL_MESSAGE)->body());
  EXPECT_EQ(message->text().toStdString(), Message());
  EXPECT_EQ(table->rowCount(), 1);  // the listing before stays
}

// The windows that are ours grow with their content when the user makes them larger: the
// archive's table and the settings' fields take the room, the buttons keep to the right edge and
// the bottom; none gets smaller than its panel. The Test Plot's plot grows likewise.
TEST_F(QtArchivePanel, OurWindowsGrowWithTheirContent) {
  ASSERT_TRUE(TestArchive()->store(PullTest("11-02-2026", "RUDU1", 820, 6)));
  reportpanel = LoadPanel(0, "Strandline.uir", REPORTPANEL);
  ASSERT_GT(reportpanel, 0);
  const auto windowOf = [&](int resource) -> rudu::qt::PanelWindow* {
    frontEnd->backend().flush();
    for (int panel : rudu::ui::LoadedPanels()) {
      rudu::ui::PanelInfo info;
      if (rudu::ui::GetPanelInfo(panel, info) && info.resource == resource)
        return frontEnd->backend().window(panel);
    }
    return nullptr;
  };
  struct Case {
    const char* what;
    int item;      // the menu item that opens it
    int resource;  // its panel
    int grows;     // the control that takes the room
    int button;    // a button at the right edge
    bool taller;   // the control takes more height too
  };
  const Case cases[] = {
      {"test archive", MENUBAR_TEST_ARCHIVE, ARCHIVEPANEL, ARCHIVEPANEL_TESTS, ARCHIVEPANEL_CLOSE,
       true},
      {"archive settings", MENUBAR_FILE_ARCHIVESETTINGS, LABARCHIVEPANEL, LABARCHIVEPANEL_URL,
       LABARCHIVEPANEL_CANCEL, false},
      {"report settings", MENUBAR_FILE_REPORTSETTINGS, REPORTPANEL, REPORTPANEL_LAB,
       REPORTPANEL_CANCEL, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    main_->menuAction(c.item)->trigger();
    rudu::qt::PanelWindow* window = windowOf(c.resource);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QWidget* grows = window->view(c.grows)->body();
    QWidget* button = window->view(c.button)->body();
    const QSize size = window->size();
    const QRect before = grows->geometry(), buttonBefore = button->geometry();
    window->resize(size + QSize(240, 160));
    ASSERT_TRUE(waitUntil([&] { return grows->width() == before.width() + 240; }, 5s))
        << grows->width();
    EXPECT_EQ(grows->height(), before.height() + (c.taller ? 160 : 0));
    EXPECT_EQ(button->x(), buttonBefore.x() + 240);
    EXPECT_EQ(button->y(), buttonBefore.y() + (c.taller ? 160 : 0));
    EXPECT_TRUE(window->canvas()->rect().contains(button->geometry()));
    // Smaller than the panel it does not go: everything stays where the panel has it.
    window->resize(size - QSize(100, 60));
    ASSERT_TRUE(waitUntil([&] { return grows->geometry() == before; }, 5s));
    EXPECT_EQ(button->geometry(), buttonBefore);
    window->hide();
  }

  main_->menuAction(MENUBAR_TEST_ARCHIVE)->trigger();
  rudu::qt::PanelWindow* archive = windowOf(ARCHIVEPANEL);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(archive));
  auto* table = qobject_cast<QTableWidget*>(archive->view(ARCHIVEPANEL_TESTS)->body());
  ASSERT_EQ(table->rowCount(), 1);
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                    table->visualItemRect(table->item(0, ARCHIVE_COL_UNIT)).center());
  frontEnd->backend().flush();
  QTest::mouseClick(archive->view(ARCHIVEPANEL_OPEN)->body(), Qt::LeftButton);
  frontEnd->backend().flush();
  rudu::qt::plot::TestPlotWindow* plot = nullptr;
  ASSERT_TRUE(
      waitUntil([&] { return (plot = frontEnd->backend().testPlot()) && plot->isVisible(); }, 5s))
      << Message();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(plot));
  const QRectF area = plot->chartView()->chart()->plotArea();
  plot->resize(plot->size() + QSize(240, 160));
  EXPECT_TRUE(waitUntil(
      [&] {
        const QRectF now = plot->chartView()->chart()->plotArea();
        return now.width() >= area.width() + 200 && now.height() >= area.height() + 120;
      },
      5s));
  reportpanel = 0;
}

// Whatever the plot shows, its ticks lie at round values (multiples of 1, 2, 2.5 or 5 times a
// power of ten) and the peak's and the valley's labels lie wholly inside the plot area: here the
// peak is the last reading, at the right edge and the top, and the valley the first.
TEST_F(QtArchivePanel, ThePlotsTicksAreRoundAndItsLabelsStayInside) {
  auto rising = std::make_shared<rudu::testplot::FinishedTest>();
  rising->title = "2026-11-02 rising";
  rising->unitLabel = "Lbs";
  for (int i = 0; i <= 700; i++) rising->rows.push_back({i * 0.0173, -3.7 + i * 1.234567});
  frontEnd->backend().testPlotShowTest(rising, false);
  rudu::qt::plot::TestPlotWindow* plot = frontEnd->backend().testPlot();
  ASSERT_NE(plot, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(plot));
  const auto round = [](double step) {
    const double power = std::pow(10.0, std::floor(std::log10(step)));
    const double m = step / power;
    for (double nice : {1.0, 2.0, 2.5, 5.0, 10.0})
      if (std::abs(m - nice) < 1e-9) return true;
    return false;
  };
  rudu::qt::plot::PlotChartView* view = plot->chartView();
  const auto check = [&](const char* what) {
    SCOPED_TRACE(what);
    for (QValueAxis* axis : {plot->timeAxis(), plot->valueAxis()}) {
      EXPECT_EQ(axis->tickType(), QValueAxis::TicksDynamic);
      EXPECT_DOUBLE_EQ(axis->tickAnchor(), 0.0);
      EXPECT_TRUE(round(axis->tickInterval())) << axis->tickInterval();
    }
    const QRectF area = view->chart()->mapRectToScene(view->chart()->plotArea());
    ASSERT_EQ(view->extremeLabels().size(), 2u);
    for (const rudu::qt::plot::ExtremeLabel& label : view->extremeLabels()) {
      const QRectF box = view->labelRect(label);
      EXPECT_FALSE(box.isEmpty()) << label.text.toStdString();
      EXPECT_TRUE(area.contains(box)) << label.text.toStdString();
    }
  };
  ASSERT_TRUE(waitUntil([&] { return view->extremeLabels().size() == 2; }, 5s));
  check("autoscaled");
  // Zoomed in around the middle, off the round ranges autoscale picks: the labels out of
  // view are not drawn at all.
  plot->setAutoscale(false);
  plot->timeAxis()->setRange(3.3, 7.9);
  plot->valueAxis()->setRange(-11.3, 877.7);
  plot->redraw();
  for (QValueAxis* axis : {plot->timeAxis(), plot->valueAxis()})
    EXPECT_TRUE(round(axis->tickInterval())) << axis->tickInterval();
  for (const rudu::qt::plot::ExtremeLabel& label : view->extremeLabels())
    EXPECT_TRUE(view->labelRect(label).isEmpty()) << label.text.toStdString();
}

}  // namespace
