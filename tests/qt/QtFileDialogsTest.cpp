// The program's file dialogs and printing in the Qt window, answered as a user answers them:
// a name typed into the dialog's name field and Enter pressed. A dialog that writes takes a new
// name, adds the extension and asks before it replaces a file; a dialog that reads refuses a
// missing file; a cancelled print says so.
#include "VirtualDisplay.h"

#include "Strandline.h"
#include "archive/Archive.h"
#include "archive/AuditTrail.h"
#include "measure/LabArchive.h"
#include "measure/MainPanelFunctions.h"
#include "measure/TestArchive.h"
#include "measure/TestControl.h"
#include "measure/TestPlotFeed.h"
#include "measure/TestReport.h"
#include "platform/CriticalSection.h"
#include "platform/PasswordCtrl.h"
#include "platform/Settings.h"
#include "platform/TestPlot.h"
#include "platform/TestReport.h"
#include "platform/UserInterface.h"
#include "platform/qt/HelpWindow.h"
#include "platform/qt/QtBackend.h"
#include "platform/qt/plot/TestPlotWindow.h"
#include "platform/qt/report/PdfReport.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "setup/SensorSetupFiles.h"
#include "tests/archive/ArchiveTestSupport.h"
#include "tests/support/SpecialFiles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
namespace ar = rudu::archive;
namespace fs = std::filesystem;

namespace {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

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

// The user at the modal dialogs: each step waits for a dialog of its kind to be the active modal
// window, then acts on it; the steps run in order from the loop of whatever dialog is open.
class User {
 public:
  using Act = std::function<void(QWidget*)>;

  // Types name into the file dialog's name field and presses Enter.
  User& types(const QString& name, Act beforeEnter = {}) {
    return add(&QFileDialog::staticMetaObject, [name, beforeEnter](QWidget* w) {
      auto* edit = w->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(edit, nullptr);
      edit->setFocus();
      edit->selectAll();
      QTest::keyClicks(edit, name);
      if (beforeEnter) beforeEnter(w);
      QTest::keyClick(edit, Qt::Key_Return);
    });
  }
  // Presses Esc in the file dialog.
  User& cancelsFile() {
    return add(&QFileDialog::staticMetaObject,
               [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
  }
  // Reads the message box, then clicks its button.
  User& answers(QMessageBox::StandardButton button, QString* text = nullptr) {
    return add(&QMessageBox::staticMetaObject, [button, text](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (text) *text = box->text();
      ASSERT_NE(box->button(button), nullptr) << box->text().toStdString();
      box->button(button)->click();
    });
  }
  // Presses a button of the choice popup (index), or a key in it; done first when given.
  User& chooses(int index, Act before = {}) {
    return add(&QMessageBox::staticMetaObject, [index, before](QWidget* w) {
      ASSERT_EQ(w->objectName(), "choicePopup");
      if (before) before(w);
      auto* b = w->findChild<QAbstractButton*>(QStringLiteral("choice%1").arg(index));
      ASSERT_NE(b, nullptr);
      b->click();
    });
  }
  User& pressesInChoice(Qt::Key key) {
    return add(&QMessageBox::staticMetaObject, [key](QWidget* w) {
      ASSERT_EQ(w->objectName(), "choicePopup");
      QTest::keyClick(w, key);
    });
  }
  // Types text into the text popup and presses Enter.
  User& typesText(const QString& text) {
    return add(&QInputDialog::staticMetaObject, [text](QWidget* w) {
      ASSERT_EQ(w->objectName(), "textPopup");
      auto* edit = w->findChild<QLineEdit*>();
      ASSERT_NE(edit, nullptr);
      QTest::keyClicks(edit, text);
      QTest::keyClick(edit, Qt::Key_Return);
    });
  }
  User& cancelsPrint() {
    return add(&QPrintDialog::staticMetaObject,
               [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
  }

  // Starts acting; done() once every step acted.
  void start() {
    started_ = std::chrono::steady_clock::now();
    timer_ = std::make_unique<QTimer>();
    timer_->setInterval(20);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { tick(); });
    timer_->start();
  }
  void stop() { timer_.reset(); }
  bool done() const { return next_ == steps_.size(); }
  std::string waitingFor() const { return done() ? "nothing" : steps_[next_].kind->className(); }

 private:
  struct Step {
    const QMetaObject* kind;
    Act act;
  };
  User& add(const QMetaObject* kind, Act act) {
    steps_.push_back({kind, std::move(act)});
    return *this;
  }
  void tick() {
    QWidget* w = QApplication::activeModalWidget();
    if (std::chrono::steady_clock::now() - started_ > 20s) {
      // Give up rather than hang: whatever dialog is still open is closed.
      if (!gaveUp_)
        ADD_FAILURE() << "the dialogs did not go as expected; waiting for a " << waitingFor();
      gaveUp_ = true;
      if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
      return;
    }
    if (done() || !w || !w->isVisible() || !steps_[next_].kind->cast(w)) return;
    // A step acts once on one dialog; the next step of the same kind waits for a new one or for
    // the same one to be active again after another dialog closed.
    if (last_ && w == last_ && lastStep_ + 1 == next_ &&
        steps_[next_].kind == steps_[lastStep_].kind)
      return;
    last_ = w;
    lastStep_ = next_;
    // Acted on from the dialog's own loop: an act that opens another dialog (a question) must
    // not hold up this timer, which answers that dialog too.
    QPointer<QWidget> dialog = w;
    QTimer::singleShot(0, qApp, [act = steps_[next_++].act, dialog] {
      if (dialog) act(dialog);
    });
  }

  std::vector<Step> steps_;
  std::size_t next_ = 0;
  std::size_t lastStep_ = static_cast<std::size_t>(-1);
  QPointer<QWidget> last_;
  std::unique_ptr<QTimer> timer_;
  std::chrono::steady_clock::time_point started_;
  bool gaveUp_ = false;
};

class QtFileDialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static rudu::test::VirtualDisplay display;
    ASSERT_TRUE(display.ok()) << "no X display and Xvfb could not start";
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "qt_file_dialogs_test";
    static char* argv[] = {name, nullptr};
    frontEnd = std::make_unique<rudu::qt::QtFrontEnd>(argc, argv);
    rudu::report::SetReportWriter(rudu::qt::report::WritePdfReport,
                                  rudu::qt::report::CheckLogoFile);
  }
  static void TearDownTestSuite() {
    rudu::report::SetReportWriter(nullptr, nullptr);
    frontEnd.reset();
  }

  void SetUp() override {
    setenv("STRANDLINE_HOME", home_.path().c_str(), 1);
    RegisterStrandlineCallbacks();
    for (auto [handle, resource] : {std::pair{&mainpanel, MAINPANEL},
                                    {&helppanel, HELPPANEL},
                                    {&sensorsetup, SENSORSETUPPANEL},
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
    CloseTestArchive();
    for (int bar : rudu::ui::LoadedMenuBars()) DiscardMenuBar(bar);
    for (int panel : rudu::ui::LoadedPanels()) DiscardPanel(panel);
    mainpanel = helppanel = sensorsetup = archivepanel = menubar = 0;
    frontEnd->backend().flush();
    unsetenv("STRANDLINE_HOME");
  }

  // Runs what opens the dialogs while the user acts on them; fails when a step never came.
  void run(User& user, const std::function<void()>& action) {
    user.start();
    action();
    frontEnd->backend().flush();
    EXPECT_TRUE(waitUntil([&] { return user.done(); }, 10s))
        << "still waiting for a " << user.waitingFor();
    user.stop();
  }

  // A stopped test of 30 readings that was not saved, with Save offered on the main panel.
  void stoppedUnsavedTest() {
    InitTestData(::Test, 1, 1, 1, 1, 1);
    for (int i = 0; i < 30; i++) {
      ::Test.Samples[SAMPLE_TIME][i] = i / 60.0;
      ::Test.Samples[SAMPLE_CURRENT][i] = 5.0 * i;
    }
    ::Test.SampleCount = 30;
    ::Test.AutoTestState = TEST_UNSAVED;
    Cell.Status = STATUS_STOPPED;
    SetMainPanelAndMenus(STATUS_STOPPED);
    frontEnd->backend().flush();
  }

  QAbstractButton* button(rudu::qt::PanelWindow* window, int control) {
    return qobject_cast<QAbstractButton*>(window->view(control)->body());
  }

  std::string mainMessage() {
    char text[512] = "";
    GetCtrlVal(mainpanel, MAINPANEL_MESSAGE, text);
    return text;
  }
  std::string archiveMessage() {
    char text[512] = "";
    GetCtrlVal(archivepanel, ARCHIVEPANEL_MESSAGE, text);
    return text;
  }

  static std::unique_ptr<rudu::qt::QtFrontEnd> frontEnd;
  ar::test::TempDir home_;
  rudu::qt::PanelWindow* main_ = nullptr;
};

std::unique_ptr<rudu::qt::QtFrontEnd> QtFileDialogs::frontEnd;

TEST_F(QtFileDialogs, SaveTakesANewNameAndAsksBeforeReplacingAFile) {
  stoppedUnsavedTest();
  QAbstractButton* save = button(main_, MAINPANEL_SAVE);
  ASSERT_NE(save, nullptr);
  ASSERT_TRUE(save->isEnabled());
  const fs::path saved = home_.path() / "ExportFiles" / "first-test.txt";

  // A new name, typed without its extension: a save dialog (its button says Save) writes it.
  QString acceptLabel;
  User first;
  first.types("first-test", [&](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    if (auto* box = dialog->findChild<QDialogButtonBox*>())
      for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) acceptLabel = b->text();
    dialog->grab().save(ScreenshotPath("save-dialog"));
  });
  run(first, [&] { QTest::mouseClick(save, Qt::LeftButton); });
  EXPECT_EQ(acceptLabel.remove('&'), "Save");
  ASSERT_TRUE(fs::exists(saved)) << mainMessage();
  EXPECT_EQ(mainMessage(), "Test Saved.");
  const auto size = fs::file_size(saved);

  // The same name again: the dialog asks; No keeps the file and the dialog open, Esc cancels.
  stoppedUnsavedTest();
  fs::resize_file(saved, 10);
  QString question;
  User declines;
  declines.types("first-test.txt").answers(QMessageBox::No, &question).cancelsFile();
  run(declines, [&] { QTest::mouseClick(save, Qt::LeftButton); });
  EXPECT_TRUE(question.contains("first-test.txt")) << question.toStdString();
  EXPECT_TRUE(question.contains("replace")) << question.toStdString();
  EXPECT_EQ(fs::file_size(saved), 10u) << "not replaced";
  EXPECT_EQ(mainMessage(), "Save canceled");

  // Yes replaces it.
  User replaces;
  replaces.types("first-test").answers(QMessageBox::Yes);
  run(replaces, [&] { QTest::mouseClick(save, Qt::LeftButton); });
  EXPECT_EQ(fs::file_size(saved), size);
  EXPECT_EQ(mainMessage(), "Test Saved.");
}

// The Test Plot's File > Open Test File... on a FIFO named like an export: refused at once with
// the reason, the window going on. A read that waited on the FIFO would freeze the window; the
// watchdog then opens the FIFO for writing so that the test fails instead of hanging.
TEST_F(QtFileDialogs, OpenTestFileRefusesAFifoAtOnce) {
  MenuTestPlotCB(0, 0, nullptr, 0);
  frontEnd->backend().flush();
  rudu::qt::plot::TestPlotWindow* plot = frontEnd->backend().testPlot();
  ASSERT_NE(plot, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(plot));
  QAction* open = nullptr;
  for (QAction* action : plot->findChildren<QAction*>())
    if (action->text() == "Open Test File...") open = action;
  ASSERT_NE(open, nullptr);

  const fs::path fifo = home_.path() / "ExportFiles" / "pipe.txt";
  fs::create_directories(fifo.parent_path());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  QString refusal;
  std::chrono::steady_clock::time_point entered, refused;
  User user;
  user.types(QString::fromStdString(fifo.string()),
             [&](QWidget*) { entered = std::chrono::steady_clock::now(); })
      .answers(QMessageBox::Ok, &refusal);
  const bool returned = rudu::test::ReturnsWithoutWaiting(
      [&] {
        run(user, [&] { open->trigger(); });
        refused = std::chrono::steady_clock::now();
      },
      fifo);
  EXPECT_TRUE(returned) << "the window waited on the FIFO";
  EXPECT_TRUE(refusal.contains("pipe.txt was not opened")) << refusal.toStdString();
  EXPECT_TRUE(refusal.contains("it is a FIFO (named pipe), not a regular file"))
      << refusal.toStdString();
  EXPECT_LT(refused - entered, 1s) << "refused at once";
  plot->close();
}

TEST_F(QtFileDialogs, ASetupSaveTakesANewNameAndALoadRefusesAMissingFile) {
  SensorSetup setup{};
  setup.Filter = 4;
  User saves;
  saves.types("bench-a");
  int result = 1;
  run(saves, [&] { result = SaveSensorSetup(&setup); });
  EXPECT_EQ(result, SAVE_SENSOR_SETUP_OK);
  EXPECT_TRUE(fs::exists(home_.path() / "SensorSetups" / "bench-a.set"))
      << "the setup folder holds: " << [&] {
           std::string names;
           for (const auto& e : fs::recursive_directory_iterator(home_.path()))
             names += e.path().string() + " ";
           return names;
         }();

  // The Load dialog says the typed file is not there and stays open until cancelled.
  QString refusal;
  User loads;
  loads.types("no-such-setup.set").answers(QMessageBox::Ok, &refusal).cancelsFile();
  SensorSetup loaded{};
  run(loads, [&] { result = LoadSensorSetup(&loaded); });
  EXPECT_EQ(result, LOAD_SENSOR_SETUP_CANCELLED);
  EXPECT_TRUE(refusal.contains("no-such-setup.set")) << refusal.toStdString();
}

TEST_F(QtFileDialogs, ArchiveExportAndReportWriteNewFiles) {
  ASSERT_TRUE(TestArchive()->store(ar::test::SampleTest(120)));
  QAction* item = main_->menuAction(MENUBAR_TEST_ARCHIVE);
  ASSERT_NE(item, nullptr);
  item->trigger();
  frontEnd->backend().flush();
  rudu::qt::PanelWindow* window = frontEnd->backend().window(archivepanel);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  auto* table = qobject_cast<QTableWidget*>(window->view(ARCHIVEPANEL_TESTS)->body());
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->rowCount(), 1);
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                    table->visualItemRect(table->item(0, 0)).center());
  frontEnd->backend().flush();

  User exports;
  exports.types("archived");
  run(exports, [&] { QTest::mouseClick(button(window, ARCHIVEPANEL_EXPORT), Qt::LeftButton); });
  const fs::path exported = home_.path() / "ExportFiles" / "archived.txt";
  EXPECT_TRUE(fs::exists(exported)) << archiveMessage();
  EXPECT_EQ(archiveMessage(), "Exported to " + exported.string());

  User reports;
  reports.types("bench report");
  run(reports, [&] { QTest::mouseClick(button(window, ARCHIVEPANEL_REPORT), Qt::LeftButton); });
  const fs::path report = home_.path() / "Reports" / "bench report.pdf";
  EXPECT_TRUE(fs::exists(report)) << archiveMessage();
  EXPECT_EQ(archiveMessage(), "Report written to " + report.string());

  // The Test Plot's own Report... of the test opened there asks over the plot window, even
  // with the main window active meanwhile, and confirms there.
  SetTestPlotFeed(TestPlotFeedOfProgram());
  QTest::mouseClick(button(window, ARCHIVEPANEL_OPEN), Qt::LeftButton);
  frontEnd->backend().flush();
  rudu::qt::plot::TestPlotWindow* plot = nullptr;
  ASSERT_TRUE(waitUntil(
      [&] {
        plot = frontEnd->backend().testPlot();
        return plot && plot->isVisible() && plot->reportAction()->isEnabled();
      },
      5s));
  User plotReports;
  QWidget* over = nullptr;
  plotReports.types("plot report", [&](QWidget* w) { over = w->parentWidget(); });
  run(plotReports, [&] {
    plot->reportAction()->trigger();
    main_->activateWindow();
  });
  EXPECT_EQ(over, plot);
  const fs::path fromPlot = home_.path() / "Reports" / "plot report.pdf";
  const QString written = QString::fromStdString("Report written to " + fromPlot.string());
  EXPECT_TRUE(waitUntil([&] { return plot->note() == written; }, 5s)) << plot->note().toStdString();
  EXPECT_TRUE(fs::exists(fromPlot));
  plot->hide();
  SetTestPlotFeed(nullptr);
}

// Delete in the window asks first, then the reason in a line of text, which the audit trail keeps
// with the deletion.
TEST_F(QtFileDialogs, DeleteAsksTheReasonThatTheAuditTrailKeeps) {
  const ar::ArchivedTest t = ar::test::SampleTest(40);
  ASSERT_TRUE(TestArchive()->store(t));
  QAction* item = main_->menuAction(MENUBAR_TEST_ARCHIVE);
  ASSERT_NE(item, nullptr);
  item->trigger();
  frontEnd->backend().flush();
  rudu::qt::PanelWindow* window = frontEnd->backend().window(archivepanel);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  auto* table = qobject_cast<QTableWidget*>(window->view(ARCHIVEPANEL_TESTS)->body());
  ASSERT_NE(table, nullptr);
  const int row = GetTableRowOfTag(archivepanel, ARCHIVEPANEL_TESTS, t.header.id.c_str());
  ASSERT_GE(row, 0);
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                    table->visualItemRect(table->item(row, 0)).center());
  frontEnd->backend().flush();

  User deletes;
  deletes.answers(QMessageBox::Yes).typesText("duplicate of the morning's test");
  run(deletes, [&] { QTest::mouseClick(button(window, ARCHIVEPANEL_DELETE), Qt::LeftButton); });
  EXPECT_EQ(archiveMessage(), "The test was deleted from the test archive.");
  std::vector<ar::AuditEntry> trail;
  ASSERT_TRUE(TestArchive()->auditTrail()->entries({}, trail));
  ASSERT_FALSE(trail.empty());
  EXPECT_EQ(trail.back().action, "test deleted");
  EXPECT_EQ(trail.back().object, "test " + t.header.id);
  EXPECT_EQ(trail.back().reason, "duplicate of the morning's test");
}

// Print is a click on its button or Ctrl+P in the main window.
TEST_F(QtFileDialogs, ACancelledPrintSaysItWasCancelled) {
  QAbstractButton* print = button(main_, MAINPANEL_PRINT);
  ASSERT_NE(print, nullptr);
  SetCtrlAttribute(mainpanel, MAINPANEL_PRINT, ATTR_DIMMED, 0);
  frontEnd->backend().flush();
  const std::vector<std::pair<const char*, std::function<void()>>> ways = {
      {"click", [&] { QTest::mouseClick(print, Qt::LeftButton); }},
      {"Ctrl+P", [&] { QTest::keyClick(main_, Qt::Key_P, Qt::ControlModifier); }},
  };
  for (const auto& [what, prints] : ways) {
    SCOPED_TRACE(what);
    main_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main_));
    SetCtrlVal(mainpanel, MAINPANEL_MESSAGE, "");
    frontEnd->backend().flush();
    User cancels;
    cancels.cancelsPrint();
    run(cancels, prints);
    EXPECT_TRUE(waitUntil([&] { return !mainMessage().empty(); }, 5s));
    EXPECT_EQ(mainMessage(), "Main panel printing was cancelled.");
  }
}

// The hot keys can be found: each button that has one names it in its tooltip (the menu items
// show theirs beside their text, see AltFOpensTheFileMenu).
TEST_F(QtFileDialogs, HotKeysAreNamedInTooltips) {
  const std::vector<std::pair<int, const char*>> buttons = {
      {MAINPANEL_START, "F1"},       {MAINPANEL_STOP, "Esc"},     {MAINPANEL_RESETPEAK, "F2"},
      {MAINPANEL_RESETVALLEY, "F3"}, {MAINPANEL_TARE, "F5"},      {MAINPANEL_RELAYRESET, "F6"},
      {MAINPANEL_RESET, "F9"},       {MAINPANEL_PRINT, "Ctrl+P"}, {MAINPANEL_SAVE, nullptr},
  };
  for (const auto& [control, key] : buttons) {
    QAbstractButton* b = button(main_, control);
    ASSERT_NE(b, nullptr);
    SCOPED_TRACE(b->text().toStdString());
    EXPECT_EQ(b->toolTip(), key ? QStringLiteral("Hot key: %1").arg(key) : QString());
  }
}

// A test left unfinished is offered as one question in the window: Keep and Enter keep it marked
// recovered, Export... saves it to a new file as well, Discard deletes it, Esc keeps it.
TEST_F(QtFileDialogs, TheUnfinishedTestIsKeptExportedOrDiscardedFromOneQuestion) {
  const fs::path file = home_.path() / "ExportFiles" / "unfinished.txt";
  struct Case {
    const char* what;
    std::function<void(User&)> acts;
    bool exported;
    bool kept;
  };
  QString text;
  const std::vector<Case> cases = {
      {"keep",
       [&](User& u) {
         u.chooses(0, [&](QWidget* w) {
           text = qobject_cast<QMessageBox*>(w)->text();
           w->grab().save(ScreenshotPath("recovery-dialog"));
         });
       },
       false, true},
      {"export", [](User& u) { u.chooses(1).types("unfinished"); }, true, true},
      {"discard", [](User& u) { u.chooses(2); }, false, false},
      {"esc", [](User& u) { u.pressesInChoice(Qt::Key_Escape); }, false, true},
      {"enter", [](User& u) { u.pressesInChoice(Qt::Key_Return); }, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ar::ArchivedTest left = ar::test::SampleTest(150, "06-01-2026");
    left.header.state = ar::TestState::Recording;
    ASSERT_TRUE(TestArchive()->store(left));
    CloseTestArchive();
    User user;
    c.acts(user);
    run(user, [] { StartTestArchive(1); });
    ASSERT_NE(TestArchive(), nullptr);
    EXPECT_EQ(fs::exists(file), c.exported);
    fs::remove(file);
    ar::ArchivedTest now;
    const bool there = static_cast<bool>(TestArchive()->load(left.header.id, now));
    EXPECT_EQ(there, c.kept);
    if (there) {
      EXPECT_EQ(now.header.state, ar::TestState::Recovered);
      ASSERT_TRUE(TestArchive()->remove(left.header.id));
    }
  }
  EXPECT_TRUE(text.contains("150 readings of it, 2.5 seconds of test")) << text.toStdString();
}

// The dialog panels in the window: Esc does what the closing button does (the panel goes),
// Enter presses the default button (OK, or the closing button where there is none).
TEST_F(QtFileDialogs, EscLeavesADialogPanelAndEnterPressesItsDefault) {
  aboutpanel = LoadPanel(0, "Strandline.uir", ABOUTPANEL);
  reportpanel = LoadPanel(0, "Strandline.uir", REPORTPANEL);
  ASSERT_GT(aboutpanel, 0);
  ASSERT_GT(reportpanel, 0);
  struct Case {
    const char* what;
    int item;
    int* panel;
    Qt::Key key;
  };
  const std::vector<Case> cases = {
      {"about, Esc", MENUBAR_HELPMENU_ABOUT, &aboutpanel, Qt::Key_Escape},
      {"about, Enter", MENUBAR_HELPMENU_ABOUT, &aboutpanel, Qt::Key_Return},
      {"report settings, Esc", MENUBAR_FILE_REPORTSETTINGS, &reportpanel, Qt::Key_Escape},
      {"report settings, Enter", MENUBAR_FILE_REPORTSETTINGS, &reportpanel, Qt::Key_Return},
      {"test archive, Esc", MENUBAR_TEST_ARCHIVE, &archivepanel, Qt::Key_Escape},
      {"test archive, Enter", MENUBAR_TEST_ARCHIVE, &archivepanel, Qt::Key_Return},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    main_->menuAction(c.item)->trigger();
    frontEnd->backend().flush();
    rudu::qt::PanelWindow* w = frontEnd->backend().window(*c.panel);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitUntil([&] { return w->isVisible(); }, 5s));
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    // Enter ended in a field only commits the field unless the default button is OK: typing a
    // search into the Test Archive and pressing Enter does not close it.
    QWidget* target = w->focusWidget() ? w->focusWidget() : w;
    const bool inField = qobject_cast<QLineEdit*>(target) != nullptr;
    QTest::keyClick(target, c.key);
    frontEnd->backend().flush();
    if (c.key == Qt::Key_Return && inField && c.panel == &archivepanel) {
      EXPECT_FALSE(waitUntil([&] { return !w->isVisible(); }, 300ms));
      QTest::keyClick(target, Qt::Key_Escape);
      frontEnd->backend().flush();
    }
    EXPECT_TRUE(waitUntil([&] { return !w->isVisible(); }, 5s));
    int visible = 1;
    GetPanelAttribute(*c.panel, ATTR_VISIBLE, &visible);
    EXPECT_EQ(visible, 0);
  }
  aboutpanel = reportpanel = 0;
}

// Over more dialog panels, keys do what the buttons do: on Report Settings and Archive
// Settings, Enter ended in the field presses OK (the name is kept; a URL with a password is
// refused and the panel stays) while Esc is Cancel (nothing kept); on panels with their own
// callbacks Esc is the close box (the help panel goes, the board password panel forgets what was
// typed) and Enter presses OK.
TEST_F(QtFileDialogs, KeysOnDialogPanelsDoWhatTheirButtonsDo) {
  reportpanel = LoadPanel(0, "Strandline.uir", REPORTPANEL);
  bcalpassword = LoadPanel(0, "Strandline.uir", BOARDPWDPANEL);
  ASSERT_GT(reportpanel, 0);
  ASSERT_GT(bcalpassword, 0);
  pwdID = PasswordCtrl_ConvertFromString(bcalpassword, BOARDPWDPANEL_PASSWORD);
  ASSERT_GT(pwdID, 0);
  const auto windowOf = [&](int resource) -> rudu::qt::PanelWindow* {
    frontEnd->backend().flush();
    for (int panel : rudu::ui::LoadedPanels()) {
      rudu::ui::PanelInfo info;
      if (rudu::ui::GetPanelInfo(panel, info) && info.resource == resource)
        return frontEnd->backend().window(panel);
    }
    return nullptr;
  };
  const auto setting = [](const char* key) { return RuduSetting(key).value_or("<none>"); };
  struct Case {
    const char* what;
    std::function<void()> open;
    int resource;
    int field;         // typed into first, 0: none
    const char* text;  // what is typed
    Qt::Key key;
    const char* popup;  // the start of the message the key brings, "" none
    bool stays;         // the panel is still shown after it
    std::function<void()> check;
  };
  const auto menu = [&](int item) { return [this, item] { main_->menuAction(item)->trigger(); }; };
  const auto show = [](int* panel) { return [panel] { DisplayPanel(*panel); }; };
  const std::vector<Case> cases = {
      {"report settings, typed and Esc", menu(MENUBAR_FILE_REPORTSETTINGS), REPORTPANEL,
       REPORTPANEL_LAB, "Not This Lab", Qt::Key_Escape, "", false,
       [&] { EXPECT_EQ(setting(REPORT_LAB_SETTING), "<none>"); }},
      {"report settings, typed and Enter", menu(MENUBAR_FILE_REPORTSETTINGS), REPORTPANEL,
       REPORTPANEL_LAB, "Bench Lab", Qt::Key_Return, "", false,
       [&] { EXPECT_EQ(setting(REPORT_LAB_SETTING), "Bench Lab"); }},
      {"archive settings, typed and Enter", menu(MENUBAR_FILE_ARCHIVESETTINGS), LABARCHIVEPANEL,
       LABARCHIVEPANEL_URL, "postgresql://lab:secret@db/tests", Qt::Key_Return,
       "The URL holds a password.", true,
       [&] { EXPECT_EQ(setting(LAB_ARCHIVE_SETTING), "<none>"); }},
      {"archive settings, then Esc", menu(MENUBAR_FILE_ARCHIVESETTINGS), LABARCHIVEPANEL, 0, "",
       Qt::Key_Escape, "", false, [&] { EXPECT_EQ(setting(LAB_ARCHIVE_SETTING), "<none>"); }},
      {"help, Esc", show(&helppanel), HELPPANEL, 0, "", Qt::Key_Escape, "", false, {}},
      {"help, Enter", show(&helppanel), HELPPANEL, 0, "", Qt::Key_Return, "", false, {}},
      {"board password, typed and Esc", show(&bcalpassword), BOARDPWDPANEL, BOARDPWDPANEL_PASSWORD,
       "guess", Qt::Key_Escape, "", false,
       [&] {
         char typed[64] = "?";
         PasswordCtrl_GetAttribute(bcalpassword, pwdID, ATTR_PASSWORD_VAL, typed);
         EXPECT_STREQ(typed, "");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.open();
    rudu::qt::PanelWindow* w = windowOf(c.resource);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitUntil([&] { return w->isVisible(); }, 5s));
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    if (c.field) {
      auto* field = qobject_cast<QLineEdit*>(w->view(c.field)->body());
      ASSERT_NE(field, nullptr);
      field->setFocus();
      field->selectAll();
      QTest::keyClicks(field, c.text);
    }
    QWidget* target = w->focusWidget() ? w->focusWidget() : w;
    QString said;
    User user;
    if (*c.popup) user.answers(QMessageBox::Ok, &said);
    run(user, [&] { QTest::keyClick(target, c.key); });
    if (*c.popup) {
      EXPECT_TRUE(said.startsWith(c.popup)) << said.toStdString();
    }
    if (c.stays)
      EXPECT_FALSE(waitUntil([&] { return !w->isVisible(); }, 300ms));
    else
      EXPECT_TRUE(waitUntil([&] { return !w->isVisible(); }, 5s));
    if (c.check) c.check();
    HidePanel(w->handle());
    frontEnd->backend().flush();
  }
  reportpanel = bcalpassword = pwdID = 0;
}

// Tab walks a panel's controls as they are laid out, by rows from the top and left to right in
// a row, and leaves a table at once instead of walking its cells.
TEST_F(QtFileDialogs, TabFollowsTheLayoutAndLeavesATable) {
  ASSERT_TRUE(TestArchive()->store(ar::test::SampleTest(20, "06-01-2026")));
  reportpanel = LoadPanel(0, "Strandline.uir", REPORTPANEL);
  ASSERT_GT(reportpanel, 0);
  struct Case {
    const char* what;
    int item;
    int* panel;
    std::vector<int> order;  // the controls Tab visits from the first one on
  };
  const std::vector<Case> cases = {
      {"report settings",
       MENUBAR_FILE_REPORTSETTINGS,
       &reportpanel,
       {REPORTPANEL_LAB, REPORTPANEL_LOGO, REPORTPANEL_CHOOSELOGO, REPORTPANEL_NOLOGO,
        REPORTPANEL_OK, REPORTPANEL_CANCEL, REPORTPANEL_LAB}},
      // A test is selected, so the buttons take the focus; the message line takes it too (its
      // text can be copied). Tab leaves each table, the tests and their statistics, in one press.
      {"test archive",
       MENUBAR_TEST_ARCHIVE,
       &archivepanel,
       {ARCHIVEPANEL_SEARCH, ARCHIVEPANEL_SINCE, ARCHIVEPANEL_UNTIL, ARCHIVEPANEL_BATCH,
        ARCHIVEPANEL_TESTS, ARCHIVEPANEL_STATS, ARCHIVEPANEL_MESSAGE, ARCHIVEPANEL_BATCHREPORT,
        ARCHIVEPANEL_EXPORTCSV, ARCHIVEPANEL_REPORT, ARCHIVEPANEL_OPEN}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    main_->menuAction(c.item)->trigger();
    frontEnd->backend().flush();
    rudu::qt::PanelWindow* w = frontEnd->backend().window(*c.panel);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitUntil([&] { return w->isVisible(); }, 5s));
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    if (c.panel == &archivepanel) {
      auto* table = qobject_cast<QTableWidget*>(w->view(ARCHIVEPANEL_TESTS)->body());
      ASSERT_NE(table, nullptr);
      ASSERT_GT(table->rowCount(), 0);
      QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                        table->visualItemRect(table->item(0, 1)).center());
      frontEnd->backend().flush();
    }
    w->view(c.order.front())->body()->setFocus(Qt::TabFocusReason);
    std::vector<int> visited = {c.order.front()};
    for (std::size_t i = 1; i < c.order.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QWidget* now = QApplication::focusWidget();
      int id = -1;
      for (QWidget* x = now; x && id < 0; x = x->parentWidget())
        if (const QVariant v = x->property(rudu::qt::ControlView::kControlProperty); v.isValid())
          id = v.toInt();
      visited.push_back(id);
    }
    EXPECT_EQ(visited, c.order);
    HidePanel(*c.panel);
    frontEnd->backend().flush();
  }
  reportpanel = 0;
}

// Alt+F opens the File menu, which names its shortcuts.
TEST_F(QtFileDialogs, AltFOpensTheFileMenu) {
  main_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(main_));
  QTest::keyClick(main_, Qt::Key_F, Qt::AltModifier);
  QMenu* file = main_->findChild<QMenu*>("MENUBAR_FILE");
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(waitUntil([&] { return file->isVisible(); }, 5s));
  EXPECT_EQ(main_->menuAction(MENUBAR_FILE_SAVETEST)->shortcut(), QKeySequence("Ctrl+S"));
  EXPECT_EQ(main_->menuAction(MENUBAR_FILE_EXIT)->shortcut(), QKeySequence("Ctrl+Q"));
  file->close();
}

// Help > Help opens the user's guide in a help window, drawn with the panels' pictures.
TEST_F(QtFileDialogs, HelpOpensTheUsersGuideWithItsPictures) {
  main_->menuAction(MENUBAR_HELPMENU_HELP)->trigger();
  rudu::qt::HelpWindow* help = nullptr;
  ASSERT_TRUE(waitUntil(
      [&] {
        help = frontEnd->backend().helpWindow();
        return help && help->isVisible();
      },
      5s));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
  QTextDocument* guide = help->browser()->document();
  for (const char* part :
       {"Connect to the unit", "Run and record a test", "Save the test to a file", "Make a report",
        "Calibrate a sensor", "Set relay rules", "Use the test archive"})
    EXPECT_TRUE(guide->toPlainText().contains(part)) << part;
  QStringList pictures;
  for (QTextBlock b = guide->begin(); b != guide->end(); b = b.next())
    for (auto f = b.begin(); !f.atEnd(); ++f)
      if (f.fragment().charFormat().isImageFormat())
        pictures << f.fragment().charFormat().toImageFormat().name();
  EXPECT_GE(pictures.size(), 8);
  for (const QString& name : pictures) {
    const QVariant data = guide->resource(QTextDocument::ImageResource, QUrl(name));
    const QImage picture = data.typeId() == QMetaType::QByteArray
                               ? QImage::fromData(data.toByteArray())
                               : data.value<QImage>();
    EXPECT_FALSE(picture.isNull()) << name.toStdString() << " is not shown";
  }
  help->grab().save(ScreenshotPath("help-window"));
  QTest::keyClick(help, Qt::Key_W, Qt::ControlModifier);  // Ctrl+W closes it
  EXPECT_TRUE(waitUntil([&] { return !help->isVisible(); }, 5s));
}

}  // namespace
