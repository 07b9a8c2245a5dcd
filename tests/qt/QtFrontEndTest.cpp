// The Qt front end as a real window on an X display (Xvfb when there is none): panels built
// from a resource file, model changes from other threads shown by the widgets, user input
// turned into callback events, the loop, popups, printing, and screenshots of the panels.

#include "VirtualDisplay.h"

#include "platform/PasswordCtrl.h"
#include "platform/UserInterface.h"
#include "platform/Utility.h"
#include "platform/qt/ControlViews.h"
#include "platform/qt/FrameDecoration.h"
#include "platform/qt/LedWidget.h"
#include "platform/qt/NumericField.h"
#include "platform/qt/QtBackend.h"
#include "platform/qt/SlideSwitch.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using rudu::qt::QtBackend;

namespace {

// One recorded call. RecordMenu() reuses the struct for menu choices: panel then holds the menu
// bar handle, control the item id, and event is -1. Choosing menu item 3 is therefore found by
// countEvents(3, -1), while events of control 3 carry an event code of their own.
struct Event {
  int panel, control, event, data1, data2;
};

// Guards events, since a recorder and a counting test need not be on the same thread. onEvent is
// not covered by it: tests set it before the loop runs, and the fixture clears it around each
// test.
std::mutex eventsMutex;
std::vector<Event> events;
std::function<void(const Event&)> onEvent;  // optional reaction, run on the UI thread

int CVICALLBACK RecordCtrl(int panel, int control, int event, void*, int data1, int data2) {
  Event e{panel, control, event, data1, data2};
  {
    // The lock ends with this inner block, before onEvent runs. std::mutex is not recursive, so a
    // reaction that called countEvents() with the lock still held would deadlock.
    std::lock_guard lock(eventsMutex);
    events.push_back(e);
  }
  if (onEvent) onEvent(e);
  return 0;
}

void CVICALLBACK RecordMenu(int menuBar, int item, void*, int) {
  std::lock_guard lock(eventsMutex);
  events.push_back({menuBar, item, -1, 0, 0});
}

// Counts what was recorded since SetUp() emptied the list, so a test's expected numbers add up
// from its start. The panel handle is not compared: with two panels loaded, controls that share an
// id would be counted together. Events of a panel itself are recorded with control 0.
int countEvents(int control, int event) {
  std::lock_guard lock(eventsMutex);
  int n = 0;
  for (const Event& e : events)
    if (e.control == control && e.event == event) ++n;
  return n;
}

// The environment variable wins over the path compiled in, so a built test can run against a
// source tree elsewhere. Only an unset variable falls back; one set to an empty string is used as
// it is.
std::string sourceDir() {
  const char* dir = std::getenv("RUDU_SOURCE_DIR");
  return dir ? dir : RUDU_TEST_SOURCE_DIR;
}

std::string kindsFile() {
  return sourceDir() + "/tests/qt/data/AllKinds.uir";
}

// With exceptions switched off in parse(), a missing or malformed file gives a discarded value
// instead of throwing here. The failure then shows at the first value() or [] on the result, which
// throws because it is not an object.
nlohmann::json readJson(const std::string& path) {
  std::ifstream in(path);
  return nlohmann::json::parse(in, nullptr, false);
}

// Every callback name in a resource is bound to a recorder.
void registerCallbacksOf(const nlohmann::json& resource) {
  // value() supplies an empty array where a key is absent, so a resource without panels, controls
  // or menu bars simply registers nothing. It returns a copy, which the range-for keeps alive for
  // the length of the loop.
  for (const auto& panel : resource.value("panels", nlohmann::json::array())) {
    if (panel.contains("callback"))
      RegisterCtrlCallback(panel["callback"].get<std::string>().c_str(), RecordCtrl);
    for (const auto& c : panel.value("controls", nlohmann::json::array()))
      if (c.contains("callback"))
        RegisterCtrlCallback(c["callback"].get<std::string>().c_str(), RecordCtrl);
  }
  for (const auto& bar : resource.value("menubars", nlohmann::json::array()))
    for (const auto& menu : bar.value("menus", nlohmann::json::array()))
      for (const auto& item : menu.value("items", nlohmann::json::array()))
        if (item.contains("callback"))
          RegisterMenuCallback(item["callback"].get<std::string>().c_str(), RecordMenu);
}

// Runs the GUI thread's events until the condition holds or the time is up.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms) {
  // The condition is tested before any event is processed, so one that already holds returns true
  // at once. Call this on the GUI thread: it is the processEvents() call below that delivers
  // frames, posted callbacks and dialog requests while the test waits.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // processEvents() returns straight away when nothing is pending, so without this pause the
    // loop would spin and take processor time from the writer threads it is waiting for.
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Answers the next modal dialog from the GUI thread's loop. A file dialog may still be reading
// its folder and drop the answer, so a dialog still open a moment later is answered again.
struct DialogPoll {
  // Each timer shot carries its own copy of DialogPoll, so what must last from one poll to the
  // next lives here behind a shared_ptr. The QPointer becomes null when the dialog is destroyed,
  // so a new dialog at the same address is not mistaken for the old one.
  struct State {
    std::function<void(QWidget*)> answer;
    QPointer<QWidget> dialog;
    int tries = 0;
  };
  std::shared_ptr<State> state;

  // Runs as a chain of single-shot timers. Until a visible modal widget appears it looks every 10
  // ms; after an answer it looks again 150 ms later and ends once that dialog has gone. The answer
  // function may therefore run up to 20 times on one dialog and has to bear repetition.
  void operator()() const {
    QWidget* w = QApplication::activeModalWidget();
    // Ends the chain as soon as another widget, or none, is the active modal one. Without this, a
    // poll left over from a dialog already answered would give its old answer to the next dialog
    // of the same test.
    if (state->tries > 0 && (!state->dialog || w != state->dialog)) return;  // it closed
    if (w && w->isVisible()) {
      // Answers 1 to 20 are given; the visit that would be the 21st records a failure and rejects
      // the dialog, so the blocked popup call returns and the test can go on.
      if (++state->tries > 20) {
        // Give up rather than hang the test; say what stayed open.
        std::string what = w->metaObject()->className();
        if (auto* files = qobject_cast<QFileDialog*>(w))
          for (const QString& f : files->selectedFiles()) what += " [" + f.toStdString() + "]";
        ADD_FAILURE() << "the dialog did not take its answer: " << what;
        qobject_cast<QDialog*>(w)->reject();
        return;
      }
      state->dialog = w;
      state->answer(w);
    }
    // Scheduled again even after an answer, because closing is confirmed by the next poll and not
    // by the answer itself. With qApp as context the shot runs on the GUI thread, also inside the
    // nested loop of a modal dialog.
    QTimer::singleShot(state->tries > 0 ? 150 : 10, qApp, DialogPoll{state});
  }
};

// Call this before the popup function. A popup called on the GUI thread does not return until its
// dialog is closed, so the answer has to be waiting in a timer that the dialog's own loop will
// fire.
void whenDialogOpens(std::function<void(QWidget*)> answer) {
  auto state = std::make_shared<DialogPoll::State>();
  state->answer = std::move(answer);
  QTimer::singleShot(10, qApp, DialogPoll{state});
}

class QtFrontEndTest : public ::testing::Test {
 protected:
  // The order matters: the display must be up and the platform plugin chosen before the front end
  // is built, because Qt reads QT_QPA_PLATFORM when the application is constructed. One front end
  // serves the whole suite, so each test has to leave it without panels.
  static void SetUpTestSuite() {
    static rudu::test::VirtualDisplay display;
    ASSERT_TRUE(display.ok()) << "no X display and Xvfb could not start";
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Qt keeps referring to argc and argv for as long as the application lives, so these are
    // static and not locals of this function.
    static int argc = 1;
    static char name[] = "qt_front_end_test";
    static char* argv[] = {name, nullptr};
    frontEnd = std::make_unique<rudu::qt::QtFrontEnd>(argc, argv);
  }

  // The application goes before the program's static objects do.
  static void TearDownTestSuite() {
    frontEnd.reset();
    // recordingCopyOfResource() uses one path per process and adds it on each call, so the same
    // name can be listed several times. Only the first remove finds the file; the results of the
    // others are ignored.
    for (const std::string& f : scratchFiles) std::remove(f.c_str());
  }

  // Starts each test with an empty record and with recorders bound to the callback names of
  // AllKinds.uir before showKinds() loads it. Tests on the program's own resource bind further
  // names through recordingCopyOfResource().
  void SetUp() override {
    {
      std::lock_guard lock(eventsMutex);
      events.clear();
    }
    onEvent = nullptr;
    registerCallbacksOf(readJson(kindsFile()));
  }

  void TearDown() override {
    // Cleared first, as the reaction may hold references to locals of the test body, which no
    // longer exist here; an event delivered while the panels are discarded must not reach it.
    onEvent = nullptr;
    for (int bar : rudu::ui::LoadedMenuBars()) DiscardMenuBar(bar);
    for (int panel : rudu::ui::LoadedPanels()) DiscardPanel(panel);
    backend().flush();
  }

  static QtBackend& backend() { return frontEnd->backend(); }

  // Loads, attaches the menu bar to, and shows the test panel with every kind of control.
  int showKinds() {
    // A failed load is reported with EXPECT and not ASSERT, because ASSERT needs a function
    // returning void. The test then goes on with a bad handle, so the first failure in the log is
    // the one to read.
    const int panel = LoadPanel(0, kindsFile().c_str(), 1);
    EXPECT_GT(panel, 0) << GetUILoadError();
    EXPECT_GT(LoadMenuBar(panel, kindsFile().c_str(), 1), 0) << GetUILoadError();
    DisplayPanel(panel);
    ProcessDrawEvents();
    // Waits until the window system has really put the window on screen, so that tests can click,
    // type and grab as soon as they have the handle.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(backend().window(panel)));
    return panel;
  }

  // Gives null for an unknown panel or control, for a control without a widget, and for a widget
  // of another class. A check against null thus also checks the widget's type. caption() below
  // makes no such checks and needs a loaded panel and an existing control.
  template <class W>
  W* widget(int panel, int control) {
    rudu::qt::PanelWindow* w = backend().window(panel);
    if (!w || !w->view(control)) return nullptr;
    return qobject_cast<W*>(w->view(control)->body());
  }
  QLabel* caption(int panel, int control) {
    return backend().window(panel)->view(control)->caption();
  }

  static std::unique_ptr<rudu::qt::QtFrontEnd> frontEnd;

 public:
  // Public, unlike the rest of the fixture, because the free function recordingCopyOfResource()
  // adds to it.
  static std::vector<std::string> scratchFiles;  // removed when the suite ends
};

std::vector<std::string> QtFrontEndTest::scratchFiles;

std::unique_ptr<rudu::qt::QtFrontEnd> QtFrontEndTest::frontEnd;

// Control ids of AllKinds.uir.
enum {
  // The ids run on from 2 in the order of the list: START is 3, STOP 4 and so on to TICKER at 16.
  // They must match the resource, so a name inserted in the middle moves every later one.
  FRAME = 2,
  START,
  STOP,
  TRACK,
  LIMIT,
  NAME,
  SECRET,
  NOTES,
  MESSAGE,
  UNITS,
  MODESWITCH,
  RELAY1,
  ENABLE,
  STREAMLED,
  TICKER
};

TEST_F(QtFrontEndTest, BuildsAWidgetForEveryKindOfControl) {
  const int panel = showKinds();
  // A successful conversion returns the id it was given. It changes the control in the model, so
  // ProcessDrawEvents() has to run before the widget's echo mode is checked further down.
  ASSERT_EQ(PasswordCtrl_ConvertFromString(panel, SECRET), SECRET);
  ProcessDrawEvents();
  rudu::qt::PanelWindow* w = backend().window(panel);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->windowTitle(), "Every Kind");
  EXPECT_EQ(w->canvas()->size(), QSize(560, 360));

  EXPECT_NE(widget<rudu::qt::FrameDecoration>(panel, FRAME), nullptr);
  ASSERT_NE(widget<QPushButton>(panel, START), nullptr);
  EXPECT_EQ(widget<QPushButton>(panel, START)->text(), "Start");
  auto* track = widget<rudu::qt::NumericField>(panel, TRACK);
  ASSERT_NE(track, nullptr);
  EXPECT_TRUE(track->isReadOnly());
  EXPECT_EQ(track->text(), "0.000");
  EXPECT_EQ(caption(panel, TRACK)->text(), "Track");
  // Worked from a field top of 40 and a gap of 2 pixels. QRect::bottom() is the last row inside
  // the rectangle, hence one less again: 40 - 2 - 1 = 37.
  EXPECT_EQ(caption(panel, TRACK)->geometry().bottom(), 40 - 2 - 1)
      << "the label sits just above the field";
  auto* limit = widget<rudu::qt::NumericField>(panel, LIMIT);
  ASSERT_NE(limit, nullptr);
  EXPECT_FALSE(limit->isReadOnly());
  EXPECT_EQ(limit->text(), "16");
  EXPECT_EQ(limit->maximum(), 128);
  ASSERT_NE(widget<QLineEdit>(panel, NAME), nullptr);
  ASSERT_NE(widget<QLineEdit>(panel, SECRET), nullptr);
  EXPECT_EQ(widget<QLineEdit>(panel, SECRET)->echoMode(), QLineEdit::Password);
  ASSERT_NE(widget<QPlainTextEdit>(panel, NOTES), nullptr);
  EXPECT_TRUE(widget<QPlainTextEdit>(panel, NOTES)->isReadOnly());
  ASSERT_NE(widget<QLabel>(panel, MESSAGE), nullptr);
  EXPECT_EQ(widget<QLabel>(panel, MESSAGE)->text(), "Ready.");
  ASSERT_NE(widget<QComboBox>(panel, UNITS), nullptr);
  EXPECT_EQ(widget<QComboBox>(panel, UNITS)->count(), 3);
  ASSERT_NE(widget<rudu::qt::SlideSwitch>(panel, MODESWITCH), nullptr);
  EXPECT_EQ(widget<rudu::qt::SlideSwitch>(panel, MODESWITCH)->labels(),
            QStringList({"Offline", "Connect", "Test"}));
  ASSERT_NE(widget<rudu::qt::SlideSwitch>(panel, RELAY1), nullptr);
  EXPECT_EQ(widget<rudu::qt::SlideSwitch>(panel, RELAY1)->labels(),
            QStringList({"Normal", "Changed"}));
  ASSERT_NE(widget<QCheckBox>(panel, ENABLE), nullptr);
  EXPECT_EQ(widget<QCheckBox>(panel, ENABLE)->text(), "Enable Auto Start");
  ASSERT_NE(widget<rudu::qt::LedWidget>(panel, STREAMLED), nullptr);
  EXPECT_EQ(widget<rudu::qt::LedWidget>(panel, STREAMLED)->onColour(), QColor(255, 0, 0));
  // The view itself exists and only its body is null. Code that walks all views has to test body()
  // before using it, as layoutProblems() does.
  EXPECT_EQ(w->view(TICKER)->body(), nullptr) << "a timer has no widget";

  ASSERT_TRUE(w->menuWidget());
  ASSERT_NE(w->menuAction(3), nullptr);
  EXPECT_EQ(w->menuAction(3)->text(), "&Save Test");  // its mnemonic marked
}

TEST_F(QtFrontEndTest, WidgetsFollowAttributesSetInTheModel) {
  const int panel = showKinds();
  // These pointers are fetched before the changes and used after them on purpose: the existing
  // widgets have to be updated in place, and a replaced widget would leave the pointers dangling.
  auto* start = widget<QPushButton>(panel, START);
  auto* track = widget<rudu::qt::NumericField>(panel, TRACK);
  rudu::qt::PanelWindow* w = backend().window(panel);

  SetCtrlAttribute(panel, START, ATTR_DIMMED, 1);
  SetCtrlAttribute(panel, STOP, ATTR_VISIBLE, 0);
  SetCtrlAttribute(panel, START, ATTR_LABEL_TEXT, "Begin");
  SetCtrlAttribute(panel, TRACK, ATTR_LABEL_TEXT, "Peak");
  SetCtrlAttribute(panel, TRACK, ATTR_PRECISION, 1);
  // The precision was set to 1 just before, so 3.14159 has to appear as "3.1".
  SetCtrlVal(panel, TRACK, 3.14159);
  SetCtrlAttribute(panel, LIMIT, ATTR_CTRL_MODE, VAL_INDICATOR);
  SetCtrlVal(panel, STREAMLED, 1);
  // Here the argument is a position counted from 0, so 2 picks the last of the three entries. The
  // next line sets a value instead: 4 is the value stored for the mode switch's third position,
  // whose index is 2.
  SetCtrlIndex(panel, UNITS, 2);
  SetCtrlVal(panel, MODESWITCH, 4);
  SetCtrlVal(panel, RELAY1, 1);
  SetCtrlVal(panel, ENABLE, 1);
  // Line index -1 appends, so the two calls give the text in the order in which they are made.
  InsertTextBoxLine(panel, NOTES, -1, "first line");
  InsertTextBoxLine(panel, NOTES, -1, "second line");
  SetPanelAttribute(panel, ATTR_TITLE, "Renamed");
  SetMenuBarAttribute(GetPanelMenuBar(panel), 3, ATTR_DIMMED, 1);
  // One call has to bring over the whole batch of changes above; none of them is followed by a
  // wait of its own.
  ProcessDrawEvents();

  EXPECT_FALSE(start->isEnabled());
  EXPECT_FALSE(widget<QPushButton>(panel, STOP)->isVisible());
  EXPECT_EQ(start->text(), "Begin");
  EXPECT_EQ(caption(panel, TRACK)->text(), "Peak");
  EXPECT_EQ(track->text(), "3.1");
  EXPECT_TRUE(widget<rudu::qt::NumericField>(panel, LIMIT)->isReadOnly());
  EXPECT_TRUE(widget<rudu::qt::LedWidget>(panel, STREAMLED)->isOn());
  EXPECT_EQ(widget<QComboBox>(panel, UNITS)->currentText(), "N");
  EXPECT_EQ(widget<rudu::qt::SlideSwitch>(panel, MODESWITCH)->currentIndex(), 2);
  EXPECT_EQ(widget<rudu::qt::SlideSwitch>(panel, RELAY1)->currentIndex(), 1);
  EXPECT_TRUE(widget<QCheckBox>(panel, ENABLE)->isChecked());
  EXPECT_EQ(widget<QPlainTextEdit>(panel, NOTES)->toPlainText(), "first line\nsecond line");
  EXPECT_EQ(w->windowTitle(), "Renamed");
  EXPECT_FALSE(w->menuAction(3)->isEnabled());

  SetCtrlAttribute(panel, START, ATTR_DIMMED, 0);
  SetCtrlAttribute(panel, TRACK, ATTR_FORMAT, VAL_SCIENTIFIC_FORMAT);
  SetCtrlAttribute(panel, TRACK, ATTR_PRECISION, 2);
  // In scientific format with precision 2, 123456789.5 has to read "1.23e+08".
  SetCtrlVal(panel, TRACK, 123456789.5);
  SetCtrlVal(panel, STREAMLED, 0);
  ProcessDrawEvents();
  EXPECT_TRUE(start->isEnabled());
  EXPECT_EQ(track->text(), "1.23e+08");
  EXPECT_FALSE(widget<rudu::qt::LedWidget>(panel, STREAMLED)->isOn());

  // Hiding keeps the window object, so w can still be asked whether it is visible; discarding the
  // panel would not allow that.
  HidePanel(panel);
  ProcessDrawEvents();
  EXPECT_FALSE(w->isVisible());
}

// The writer makes 3000 changes while the GUI thread runs its loop. The widgets must end at the
// last values, yet be refreshed far less often than the model was written.
TEST_F(QtFrontEndTest, ValuesSetOnAnotherThreadReachTheWidgetsInMergedFrames) {
  const int panel = showKinds();
  auto* track = widget<rudu::qt::NumericField>(panel, TRACK);
  const int framesBefore = backend().frames();
  const auto started = std::chrono::steady_clock::now();
  std::thread writer([panel] {
    for (int i = 1; i <= 3000; ++i) {
      SetCtrlVal(panel, TRACK, i / 1000.0);
      // Thirty short pauses spread the writing over at least 30 ms, so that frames can fall among
      // the changes and not just after the last one.
      if (i % 100 == 0) std::this_thread::sleep_for(1ms);
    }
    SetCtrlVal(panel, STREAMLED, 1);
    SetCtrlVal(panel, MESSAGE, "Data Streaming is on.");
    SetCtrlAttribute(panel, START, ATTR_DIMMED, 1);
  });
  EXPECT_TRUE(
      waitUntil([&] { return widget<QLabel>(panel, MESSAGE)->text() == "Data Streaming is on."; }));
  writer.join();
  // 3000 / 1000.0 is the last value written, shown with three decimals. The dimming of START is
  // written after the message, so it may arrive in a later frame and gets a wait of its own. The
  // LED was set before the message and is checked without one.
  EXPECT_TRUE(waitUntil([&] { return track->text() == "3.000"; })) << track->text().toStdString();
  EXPECT_TRUE(waitUntil([&] { return !widget<QPushButton>(panel, START)->isEnabled(); }));
  EXPECT_TRUE(widget<rudu::qt::LedWidget>(panel, STREAMLED)->isOn());
  // About 25 frames a second, however often the values change (generous bound).
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // A run of 0.4 s allows int(0.4 * 25) + 5 = 15 frames. The 5 covers short runs, where the
  // product alone would round down to almost nothing.
  EXPECT_LE(backend().frames() - framesBefore, int(seconds * 25) + 5);
}

// Each step sends real mouse or key events and reads the record at once, which works because these
// callbacks run while the event is being delivered. The counts carry on through the test, so
// START's expected 2 further down includes this first click.
TEST_F(QtFrontEndTest, UserInputBecomesCallbackEvents) {
  const int panel = showKinds();
  rudu::qt::PanelWindow* w = backend().window(panel);

  QTest::mouseClick(widget<QPushButton>(panel, START), Qt::LeftButton);
  EXPECT_EQ(countEvents(START, EVENT_COMMIT), 1);

  QTest::mouseClick(widget<rudu::qt::NumericField>(panel, TRACK), Qt::RightButton, {},
                    QPoint(10, 10));
  EXPECT_EQ(countEvents(TRACK, EVENT_RIGHT_CLICK), 1);
  EXPECT_EQ(countEvents(TRACK, EVENT_COMMIT), 0) << "an indicator takes no commit";
  QTest::mouseClick(widget<rudu::qt::LedWidget>(panel, STREAMLED), Qt::RightButton);
  EXPECT_EQ(countEvents(STREAMLED, EVENT_RIGHT_CLICK), 1);
  // The point (540, 20) lies within the 560 by 360 canvas, and the event must arrive with control
  // 0, which stands for the panel.
  QTest::mouseClick(w->canvas(), Qt::RightButton, {}, QPoint(540, 20));
  EXPECT_EQ(countEvents(0, EVENT_RIGHT_CLICK), 1)
      << "a right click on the panel goes to its callback";

  auto* limit = widget<rudu::qt::NumericField>(panel, LIMIT);
  limit->setFocus();
  // The field starts at 16. Selecting its text makes the typed digits replace it, so the commit
  // gives 42, which is below the field's maximum of 128.
  limit->selectAll();
  QTest::keyClicks(limit, "42");
  EXPECT_EQ(countEvents(LIMIT, EVENT_COMMIT), 0) << "a normal field commits on Enter";
  QTest::keyClick(limit, Qt::Key_Return);
  EXPECT_EQ(countEvents(LIMIT, EVENT_COMMIT), 1);
  int value = 0;
  GetCtrlVal(panel, LIMIT, &value);
  EXPECT_EQ(value, 42);

  auto* mode = widget<rudu::qt::SlideSwitch>(panel, MODESWITCH);
  // positionCentre(2) is the middle of the third position. Clicking it stores that position's
  // value, 4, in the model and not its index.
  QTest::mouseClick(mode, Qt::LeftButton, {}, mode->positionCentre(2));
  EXPECT_EQ(countEvents(MODESWITCH, EVENT_COMMIT), 1);
  GetCtrlVal(panel, MODESWITCH, &value);
  EXPECT_EQ(value, 4);

  QTest::mouseClick(widget<QCheckBox>(panel, ENABLE), Qt::LeftButton);
  GetCtrlVal(panel, ENABLE, &value);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(countEvents(ENABLE, EVENT_COMMIT), 1);

  auto* name = widget<QLineEdit>(panel, NAME);
  name->setFocus();
  QTest::keyClicks(name, "Bench 3");
  QTest::keyClick(name, Qt::Key_Return);
  char text[64] = {};
  GetCtrlVal(panel, NAME, text);
  EXPECT_STREQ(text, "Bench 3");
  EXPECT_EQ(countEvents(NAME, EVENT_COMMIT), 1);

  // A password field shows only dots; the model keeps the typed text apart from the mask.
  ASSERT_EQ(PasswordCtrl_ConvertFromString(panel, SECRET), SECRET);
  ProcessDrawEvents();
  auto* secret = widget<QLineEdit>(panel, SECRET);
  secret->setFocus();
  QTest::keyClicks(secret, "s3cret");
  QTest::keyClick(secret, Qt::Key_Return);
  char typed[MAX_PATHNAME_LEN] = {};
  PasswordCtrl_GetAttribute(panel, SECRET, ATTR_PASSWORD_VAL, typed);
  EXPECT_STREQ(typed, "s3cret");
  GetCtrlVal(panel, SECRET, text);
  EXPECT_STRNE(text, "s3cret");
  // One mask character for each of the six letters of "s3cret". The character is asked of the
  // style in use, since it differs between styles.
  EXPECT_EQ(secret->displayText(), QString(6, QChar(char16_t(secret->style()->styleHint(
                                                  QStyle::SH_LineEdit_PasswordCharacter)))));
  PasswordCtrl_SetAttribute(panel, SECRET, ATTR_PASSWORD_VAL, "");
  ProcessDrawEvents();
  EXPECT_TRUE(secret->text().isEmpty()) << "clearing the password clears the field";

  // Hot keys act like clicks, and only while the button could be clicked.
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  QTest::keyClick(w, Qt::Key_F1);
  // Two commits in all: the mouse click at the start of the test and this F1. After START is
  // dimmed below, neither F1 nor a click may raise the number.
  EXPECT_EQ(countEvents(START, EVENT_COMMIT), 2);
  QTest::keyClick(w, Qt::Key_Escape);
  EXPECT_EQ(countEvents(STOP, EVENT_COMMIT), 1);
  SetCtrlAttribute(panel, START, ATTR_DIMMED, 1);
  ProcessDrawEvents();
  QTest::keyClick(w, Qt::Key_F1);
  QTest::mouseClick(widget<QPushButton>(panel, START), Qt::LeftButton);
  EXPECT_EQ(countEvents(START, EVENT_COMMIT), 2);

  w->menuAction(3)->trigger();
  EXPECT_EQ(countEvents(3, -1), 1);

  // The close box asks the program; the window stays until the program hides it.
  w->close();
  EXPECT_EQ(countEvents(0, EVENT_CLOSE), 1);
  // Gives a pending hide the chance to take effect, so that the visibility check after it means
  // something.
  ProcessDrawEvents();
  EXPECT_TRUE(w->isVisible());
}

TEST_F(QtFrontEndTest, ProcessDrawEventsRepaintsButRunsNoCallbacks) {
  const int panel = showKinds();
  // Only queues the event. ProcessDrawEvents() has to bring the message to the label and leave the
  // queue alone; waitUntil() then runs the full loop and the held-back callback arrives once,
  // which shows that it was delayed and not lost.
  rudu::ui::PostControlEvent(panel, START, EVENT_COMMIT);
  SetCtrlVal(panel, MESSAGE, "Waiting for the unit.");
  ProcessDrawEvents();
  EXPECT_EQ(countEvents(START, EVENT_COMMIT), 0);
  EXPECT_EQ(widget<QLabel>(panel, MESSAGE)->text(), "Waiting for the unit.");
  EXPECT_TRUE(waitUntil([] { return countEvents(START, EVENT_COMMIT) == 1; }));
}

TEST_F(QtFrontEndTest, DelayOnTheGuiThreadKeepsThePanelPaintedAndRunsNoCallbacks) {
  const int panel = showKinds();
  const int framesBefore = backend().frames();
  std::thread writer([panel] {
    std::this_thread::sleep_for(50ms);
    SetCtrlVal(panel, MESSAGE, "Turning data streaming on.");
    rudu::ui::PostControlEvent(panel, START, EVENT_COMMIT);
  });
  // The writer acts after about 50 ms, well inside this wait of 0.3 s. The label is checked right
  // afterwards without ProcessDrawEvents(), so it must have been refreshed during the delay
  // itself.
  Delay(0.3);  // as a service waits for the unit on the user-interface thread
  writer.join();
  EXPECT_EQ(widget<QLabel>(panel, MESSAGE)->text(), "Turning data streaming on.");
  EXPECT_GT(backend().frames(), framesBefore);
  EXPECT_EQ(countEvents(START, EVENT_COMMIT), 0) << "no callback runs inside the wait";
  EXPECT_TRUE(waitUntil([] { return countEvents(START, EVENT_COMMIT) == 1; }));
}

TEST_F(QtFrontEndTest, RunUserInterfaceTicksTimersUntilQuit) {
  const int panel = showKinds();
  std::atomic<int> ticks = 0;
  onEvent = [&](const Event& e) {
    // The event code is tested first, so other events do not raise the count. Comparing with
    // exactly 5 asks for the quit once, and 7 is an arbitrary code that RunUserInterface() has to
    // hand back.
    if (e.event == EVENT_TIMER_TICK && ++ticks == 5) QuitUserInterface(7);
  };
  SetCtrlAttribute(panel, TICKER, ATTR_ENABLED, 1);
  EXPECT_EQ(RunUserInterface(), 7);
  EXPECT_EQ(ticks.load(), 5);
  SetCtrlAttribute(panel, TICKER, ATTR_ENABLED, 0);
}

TEST_F(QtFrontEndTest, PopupsFromAnyThreadAreModalDialogs) {
  showKinds();
  QString seenTitle, seenText;
  whenDialogOpens([&](QWidget* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    // A failed ASSERT here leaves only the lambda. The dialog stays open and DialogPoll calls the
    // lambda again until its tries run out.
    ASSERT_NE(box, nullptr);
    seenTitle = box->windowTitle();
    seenText = box->text();
    box->button(QMessageBox::Yes)->click();
  });
  // -1 means no answer yet, which keeps it apart from 0, the result for No.
  std::atomic<int> answer = -1;
  std::thread asker([&] { answer = ConfirmPopup("Mode Switch", "Do you want to continue?"); });
  // The dialog is shown and answered by the GUI thread's loop while the asking thread is blocked
  // in ConfirmPopup(). Joining before this wait would stop the loop and leave both threads waiting
  // for each other.
  EXPECT_TRUE(waitUntil([&] { return answer >= 0; }));
  asker.join();
  EXPECT_EQ(answer.load(), 1);
  EXPECT_EQ(seenTitle, "Mode Switch");
  EXPECT_EQ(seenText, "Do you want to continue?");

  whenDialogOpens([](QWidget* dialog) {
    qobject_cast<QMessageBox*>(dialog)->button(QMessageBox::No)->click();
  });
  // This time the question comes from the GUI thread itself. The call blocks here, and the
  // dialog's nested loop fires the timer that presses No.
  EXPECT_EQ(ConfirmPopup("Mode Switch", "Again?"), 0);

  whenDialogOpens([&](QWidget* dialog) {
    seenText = qobject_cast<QMessageBox*>(dialog)->text();
    qobject_cast<QMessageBox*>(dialog)->button(QMessageBox::Ok)->click();
  });
  MessagePopup("Start Test", "Data is not streaming.");
  EXPECT_EQ(seenText, "Data is not streaming.");
}

TEST_F(QtFrontEndTest, FileSelectPopupIsAFileDialog) {
  showKinds();
  // The process id in the name keeps test programs that run at the same time out of each other's
  // folders.
  const QString dir = QDir::tempPath() + "/rudu-qt-files-" + QString::number(getpid());
  QDir().mkpath(dir);
  { std::ofstream(dir.toStdString() + "/bench.cal") << "x"; }
  whenDialogOpens([&](QWidget* dialog) {
    auto* files = qobject_cast<QFileDialog*>(dialog);
    ASSERT_NE(files, nullptr) << dialog->metaObject()->className() << " "
                              << dialog->windowTitle().toStdString();
    EXPECT_EQ(files->windowTitle(), "Load Calibration");
    // "fileNameEdit" is the object name of the name field inside Qt's own file dialog. A native
    // dialog has no such child, and the lookup would give null.
    auto* name = files->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText("bench.cal");
    // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call is
    // virtual, so the file dialog's own handling still runs.
    static_cast<QDialog*>(files)->accept();
  });
  char path[MAX_PATHNAME_LEN] = {};
  // bench.cal was created above, so the result must say that an existing file was chosen. The save
  // case below types a name that is not in the folder and must get the new-file result, and a
  // rejected dialog must give the no-file result.
  EXPECT_EQ(FileSelectPopup(dir.toUtf8().constData(), "*.cal", "*.cal", "Load Calibration",
                            VAL_LOAD_BUTTON, VAL_SELECT_TO_OPEN, 0, 1, 1, 0, path),
            VAL_EXISTING_FILE_SELECTED);
  EXPECT_EQ(QString(path), dir + "/bench.cal");

  whenDialogOpens([&](QWidget* dialog) {
    // Typed into the name field, as a user would (selectFile leaves a focused field alone).
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText("new-setup");
    static_cast<QDialog*>(dialog)->accept();
  });
  EXPECT_EQ(FileSelectPopup(dir.toUtf8().constData(), "*.set", "*.set", "Save Sensor Setup",
                            VAL_SAVE_BUTTON, VAL_SELECT_TO_SAVE, 0, 1, 1, 1, path),
            VAL_NEW_FILE_SELECTED);
  EXPECT_EQ(QString(path), dir + "/new-setup.set") << "the extension is added";

  whenDialogOpens([](QWidget* dialog) { qobject_cast<QFileDialog*>(dialog)->reject(); });
  EXPECT_EQ(FileSelectPopup(dir.toUtf8().constData(), "*.set", "*.set", "Load", VAL_LOAD_BUTTON,
                            VAL_SELECT_TO_OPEN, 0, 1, 1, 0, path),
            VAL_NO_FILE_SELECTED);
  QDir(dir).removeRecursively();
}

TEST_F(QtFrontEndTest, PrintPanelRendersThePanelIntoAPdf) {
  const int panel = showKinds();
  const std::string pdf =
      (QDir::tempPath() + "/rudu-print-" + QString::number(getpid()) + ".pdf").toStdString();
  EXPECT_EQ(PrintPanel(panel, pdf.c_str(), VAL_FULL_PAGE, VAL_FULL_PANEL, 0), 0);
  std::ifstream in(pdf, std::ios::binary);
  // Filled with zero bytes first, so a file that is missing or too short cannot match the PDF
  // signature. In that case the stream also stays in its failed state, tellg() gives -1, and the
  // size check fails too.
  std::string head(5, '\0');
  in.read(head.data(), 5);
  EXPECT_EQ(head, "%PDF-");
  in.seekg(0, std::ios::end);
  EXPECT_GT(in.tellg(), 2000);
  std::remove(pdf.c_str());

  // Interactively the print dialog comes first; it offers printing to a PDF file.
  const std::string chosen = pdf + ".chosen.pdf";
  bool offersPdf = false;
  whenDialogOpens([&](QWidget* dialog) {
    auto* print = qobject_cast<QPrintDialog*>(dialog);
    ASSERT_NE(print, nullptr) << dialog->metaObject()->className();
    // The combo boxes carry no name that the test relies on, so all of them are searched for an
    // entry that mentions PDF.
    for (QComboBox* printers : print->findChildren<QComboBox*>())
      for (int i = 0; i < printers->count(); ++i)
        if (printers->itemText(i).contains("PDF")) offersPdf = true;
    // "filename" is the object name of the output file field inside Qt's print dialog. If it is
    // not found, the ASSERT leaves the lambda before accept(), and nothing is printed.
    auto* file = print->findChild<QLineEdit*>("filename");
    ASSERT_NE(file, nullptr);
    file->setText(QString::fromStdString(chosen));
    static_cast<QDialog*>(print)->accept();
  });
  // The empty file name with 1 as the last argument is the interactive form. The call above passes
  // a path and 0 and has to print without any dialog.
  EXPECT_EQ(PrintPanel(panel, "", VAL_INTEGRAL_SCALE, VAL_FULL_PANEL, 1), 0);
  EXPECT_TRUE(offersPdf);
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(chosen)));
  std::remove(chosen.c_str());
}

}  // namespace

namespace {

std::string binaryDir() {
  const char* dir = std::getenv("RUDU_BINARY_DIR");
  return dir ? dir : QDir::tempPath().toStdString();
}

TEST_F(QtFrontEndTest, GrabsThePanelAsItLooks) {
  const int panel = showKinds();
  SetCtrlVal(panel, TRACK, 1234.5678);
  SetCtrlVal(panel, STREAMLED, 1);
  SetCtrlVal(panel, MODESWITCH, 2);
  InsertTextBoxLine(panel, NOTES, -1, "A line of notes.");
  SetCtrlAttribute(panel, STOP, ATTR_DIMMED, 1);
  ProcessDrawEvents();
  const QPixmap shot = backend().window(panel)->grab();
  // A pixmap's size is in device pixels and a widget's in logical ones, so the two agree only at a
  // device pixel ratio of 1.
  EXPECT_EQ(shot.size(), backend().window(panel)->size());
  const QString dir = QString::fromStdString(binaryDir()) + "/screenshots";
  QDir().mkpath(dir);
  EXPECT_TRUE(shot.save(dir + "/every-kind.png"));
}

}  // namespace

// --- the program's own resource
// -------------------------------------------------------------------

namespace {

// The program's resource with a recorder on every control and panel, so that every event the
// window delivers can be seen; layout, kinds and attributes are the resource's own.
std::string recordingCopyOfResource() {
  nlohmann::json resource = readJson(sourceDir() + "/resources/Strandline.uir");
  for (auto& panel : resource["panels"]) {
    // A panel whose close box is a button of its own keeps it that way (the button records).
    if (!panel.contains("callback") && !panel.contains("closeControl"))
      panel["callback"] = "RecordingPanelCB";
    for (auto& c : panel["controls"])
      if (!c.contains("callback")) c["callback"] = "RecordingCtrlCB";
  }
  // Done after the loop, so that the two added recorder names are bound along with the resource's
  // own, and before a caller loads the file.
  registerCallbacksOf(resource);
  const std::string path =
      (QDir::tempPath() + "/rudu-recording-" + QString::number(getpid()) + ".uir").toStdString();
  // The stream is a temporary, so the file is written out and closed at the end of this statement
  // and complete before its path is returned.
  std::ofstream(path) << resource.dump(1);
  QtFrontEndTest::scratchFiles.push_back(path);
  return path;
}

// Looks the panel up in the original resource. The number is also right for the recording copy,
// which differs only in its added callbacks. An unknown constant gives 0.
int resourceNumber(const std::string& constant) {
  const nlohmann::json resource = readJson(sourceDir() + "/resources/Strandline.uir");
  for (const auto& panel : resource["panels"])
    if (panel.value("constant", "") == constant) return panel.value("resource", 0);
  return 0;
}

int controlId(int panel, const std::string& constant) {
  rudu::ui::PanelInfo info;
  rudu::ui::GetPanelInfo(panel, info);
  for (const auto& c : info.controls)
    if (c.constant == constant) return c.id;
  // An unknown name is recorded as a failure without stopping the test. The 0 returned afterwards
  // is also the id under which panel events are recorded, so later counts on it say nothing about
  // the control.
  ADD_FAILURE() << "no control " << constant;
  return 0;
}

// Places where a panel's controls collide, stick out of the panel or cut their own text off.
std::vector<std::string> layoutProblems(rudu::qt::PanelWindow& window) {
  std::vector<std::string> problems;
  rudu::ui::PanelInfo info;
  rudu::ui::GetPanelInfo(window.handle(), info);
  // Bodies and captions are compared with this rectangle by their own geometry(), which holds
  // because they are placed in the canvas's coordinates.
  const QRect area = window.canvas()->rect();
  // A control gives one part for its body and a second for its label when it has one. Both carry
  // the rectangle of the control's body, so a label can be recognised as belonging to a control
  // that shares its place with another.
  struct Part {
    std::string name;
    QRect rect;
    QRect body;
    bool visible;
  };
  std::vector<Part> parts;
  for (const auto& c : info.controls) {
    rudu::qt::ControlView* v = window.view(c.id);
    // Timers have no body to check, and decorations are left out because a frame is meant to lie
    // around other controls.
    if (!v || !v->body() || c.kind == CTRL_KIND_DECORATION) continue;
    const QRect body = v->body()->geometry();
    parts.push_back({c.constant, body, body, c.visible});
    if (QLabel* cap = v->caption(); cap && !c.label.empty())
      parts.push_back({c.constant + " label", cap->geometry(), body, c.visible});
    QWidget* w = v->body();
    const QFontMetrics fm = w->fontMetrics();
    int need = 0;
    // Rough minimum widths in pixels: a button needs its text plus 12, a combo box its widest
    // entry plus 28, a switch the sum of its labels plus 6 for each. Switch labels 40, 45 and 25
    // wide need 110 + 18 = 128. Other kinds keep 0 and are never reported for their width.
    if (auto* b = qobject_cast<QPushButton*>(w)) need = fm.horizontalAdvance(b->text()) + 12;
    if (auto* b = qobject_cast<QCheckBox*>(w)) need = b->sizeHint().width();
    if (auto* r = qobject_cast<QComboBox*>(w))
      for (int i = 0; i < r->count(); ++i)
        need = std::max(need, fm.horizontalAdvance(r->itemText(i)) + 28);
    if (auto* s = qobject_cast<rudu::qt::SlideSwitch*>(w)) {
      for (const QString& l : s->labels()) need += fm.horizontalAdvance(l) + 6;
      if (body.height() < 40) problems.push_back(c.constant + ": switch too low for its labels");
    }
    if (need > body.width())
      problems.push_back(c.constant + ": text needs " + std::to_string(need) + " px, has " +
                         std::to_string(body.width()));
  }
  for (const Part& p : parts)
    if (!area.contains(p.rect))
      problems.push_back(p.name + ": outside the panel (" + std::to_string(p.rect.right()) + "," +
                         std::to_string(p.rect.bottom()) + ")");
  for (std::size_t i = 0; i < parts.size(); ++i)
    for (std::size_t j = i + 1; j < parts.size(); ++j) {
      const Part& a = parts[i];
      const Part& b = parts[j];
      // Alternatives swapped by visibility share their place; hidden ones never meet.
      if (!a.visible && !b.visible) continue;
      // The exception needs equal body rectangles and one of the two hidden. A hidden control that
      // covers only part of a visible one is still reported, and so is a label that overlaps its
      // own body, because those two have the same visibility.
      if (a.body == b.body && a.visible != b.visible) continue;
      // Rectangles that merely touch do not intersect: columns 0 to 9 beside columns 10 to 19
      // pass.
      if (a.rect.intersects(b.rect)) problems.push_back(a.name + " overlaps " + b.name);
    }
  return problems;
}

// The pictures in docs/screenshots/ show the panels with the simulated unit's values (the menu
// walk takes them); the empty panels of the layout check go to the build tree.
void saveScreenshot(rudu::qt::PanelWindow& window, const std::string& name, bool forDocs = true) {
  const int menu =
      window.menuWidget() && window.menuWidget()->isVisible() ? window.menuWidget()->height() : 0;
  // The window must be exactly the canvas plus the menu bar, if one is shown. Any other size would
  // put a border in the picture or cut off part of the panel.
  EXPECT_EQ(window.size(), window.canvas()->size() + QSize(0, menu)) << name;
  const QString dir = forDocs ? QString::fromStdString(sourceDir()) + "/docs/screenshots"
                              : QString::fromStdString(binaryDir()) + "/screenshots";
  QDir().mkpath(dir);
  EXPECT_TRUE(window.grab().save(dir + "/" + QString::fromStdString(name) + ".png"));
}

std::string fileNameOf(std::string constant) {
  // BACKUPPWDPANEL becomes "backuppwd". The length test keeps a constant that is just PANEL from
  // turning into an empty file name.
  if (constant.size() > 5 && constant.ends_with("PANEL")) constant.resize(constant.size() - 5);
  std::string name;
  // tolower() is undefined for negative values other than EOF, which a plain char can hold, hence
  // the cast to unsigned char.
  for (char c : constant) name += char(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

TEST_F(QtFrontEndTest, MainPanelFromTheResourceShowsAndTakesInput) {
  const std::string file = recordingCopyOfResource();
  const int panel = LoadPanel(0, file.c_str(), resourceNumber("MAINPANEL"));
  ASSERT_GT(panel, 0) << GetUILoadError();
  ASSERT_GT(LoadMenuBar(panel, file.c_str(), 1), 0) << GetUILoadError();
  DisplayPanel(panel);
  ProcessDrawEvents();
  rudu::qt::PanelWindow* w = backend().window(panel);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  EXPECT_EQ(w->windowTitle(), "Strandline RUDU");
  EXPECT_FALSE(w->menuBar()->actions().isEmpty());

  rudu::ui::PanelInfo info;
  ASSERT_TRUE(rudu::ui::GetPanelInfo(panel, info));
  for (const auto& c : info.controls) {
    // A timer's view has no body, so the geometry check below would go through a null pointer.
    if (c.kind == CTRL_KIND_TIMER) continue;
    ASSERT_NE(w->view(c.id), nullptr) << c.constant;
    EXPECT_EQ(w->view(c.id)->body()->geometry(), QRect(c.left, c.top, c.width, c.height))
        << c.constant;
    // isVisibleTo() asks whether the control would show if the window were shown, so the answer
    // depends on the control's own state.
    EXPECT_EQ(w->view(c.id)->body()->isVisibleTo(w), c.visible) << c.constant;
  }

  const int track = controlId(panel, "TRACK");
  const int peak = controlId(panel, "PEAK");
  const int message = controlId(panel, "MESSAGE");
  const int dataLed = controlId(panel, "DATALED");
  const int tare = controlId(panel, "TARE");
  const int mode = controlId(panel, "MODESWITCH");

  // The data receive timer and the display timer write from other threads.
  std::thread writer([&] {
    // The steps are eighths, which binary floating point holds exactly. The last one is 100 + 500
    // / 8 = 162.5, awaited below as "162.500".
    for (int i = 0; i <= 500; ++i) SetCtrlVal(panel, track, 100.0 + i / 8.0);
    SetCtrlVal(panel, peak, 162.625);
    SetCtrlVal(panel, message, "Data Streaming is on. To begin test, click Start.");
    SetCtrlVal(panel, dataLed, 1);
  });
  // Joining before any event is processed also checks that SetCtrlVal() does not wait for the GUI
  // thread; if it did, the test would hang here. As every write is then finished before the loop
  // runs, waiting for the track value is enough for the other three.
  writer.join();
  auto* trackField = qobject_cast<rudu::qt::NumericField*>(w->view(track)->body());
  ASSERT_NE(trackField, nullptr);
  EXPECT_TRUE(waitUntil([&] { return trackField->text() == "162.500"; }))
      << trackField->text().toStdString();
  EXPECT_EQ(qobject_cast<rudu::qt::NumericField*>(w->view(peak)->body())->text(), "162.625");
  EXPECT_EQ(qobject_cast<QLineEdit*>(w->view(message)->body())->text(),
            "Data Streaming is on. To begin test, click Start.");
  EXPECT_TRUE(qobject_cast<rudu::qt::LedWidget*>(w->view(dataLed)->body())->isOn());

  // Dimming follows the model; a click on an undimmed button commits, a right click asks help.
  QWidget* tareButton = w->view(tare)->body();
  // The resource starts this button dimmed, so the first click must count nothing. After it is
  // enabled, the click and then F5 bring the count to 1 and 2.
  EXPECT_FALSE(tareButton->isEnabled());
  QTest::mouseClick(tareButton, Qt::LeftButton);
  EXPECT_EQ(countEvents(tare, EVENT_COMMIT), 0);
  SetCtrlAttribute(panel, tare, ATTR_DIMMED, 0);
  ProcessDrawEvents();
  EXPECT_TRUE(tareButton->isEnabled());
  QTest::mouseClick(tareButton, Qt::LeftButton);
  EXPECT_EQ(countEvents(tare, EVENT_COMMIT), 1);
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  QTest::keyClick(w, Qt::Key_F5);
  EXPECT_EQ(countEvents(tare, EVENT_COMMIT), 2) << "F5 is Tare's hot key";
  QTest::mouseClick(trackField, Qt::RightButton, {}, QPoint(20, 10));
  EXPECT_EQ(countEvents(track, EVENT_RIGHT_CLICK), 1);
  QTest::mouseClick(w->view(mode)->body(), Qt::RightButton);
  EXPECT_EQ(countEvents(mode, EVENT_RIGHT_CLICK), 1);

  // The mode switch moves to Test under the mouse and tells its callback.
  auto* modeSwitch = qobject_cast<rudu::qt::SlideSwitch*>(w->view(mode)->body());
  ASSERT_NE(modeSwitch, nullptr);
  QTest::mouseClick(modeSwitch, Qt::LeftButton, {}, modeSwitch->positionCentre(2));
  int position = 0;
  GetCtrlVal(panel, mode, &position);
  EXPECT_EQ(position, 4);
  EXPECT_EQ(countEvents(mode, EVENT_COMMIT), 1);

  // From here to the frame's visibility the settings only dress the panel for the picture taken at
  // the end; no check depends on them.
  SetCtrlAttribute(panel, tare, ATTR_DIMMED, 1);
  SetCtrlVal(panel, controlId(panel, "COMMSLED"), 1);
  SetCtrlVal(panel, controlId(panel, "CONNECTEDADDRESS"), 3);
  SetCtrlAttribute(panel, controlId(panel, "RELAY1"), ATTR_DIMMED, 0);
  SetCtrlAttribute(panel, controlId(panel, "RELAY2"), ATTR_DIMMED, 0);
  SetCtrlAttribute(panel, controlId(panel, "START"), ATTR_DIMMED, 0);
  SetCtrlAttribute(panel, controlId(panel, "STARTFRAME"), ATTR_VISIBLE, 1);

  // The verdict beside the results is one line in big bold letters; a unit label stays small.
  SetCtrlVal(panel, controlId(panel, "VERDICT"), "FAIL");
  ProcessDrawEvents();
  auto* verdict = qobject_cast<QLabel*>(w->view(controlId(panel, "VERDICT"))->body());
  auto* unit = qobject_cast<QLabel*>(w->view(controlId(panel, "PEAKUNIT"))->body());
  ASSERT_TRUE(verdict && unit);
  EXPECT_EQ(verdict->text(), "FAIL");
  EXPECT_TRUE(verdict->font().bold());
  // The sizes are compared with each other and not with fixed numbers, so the check does not
  // depend on the font the machine supplies.
  EXPECT_GE(verdict->fontInfo().pixelSize(), 2 * unit->fontInfo().pixelSize());
  EXPECT_FALSE(verdict->wordWrap());
  EXPECT_LE(verdict->fontMetrics().horizontalAdvance("FAIL"), verdict->width());
  SetCtrlVal(panel, controlId(panel, "VERDICT"), "");
  ProcessDrawEvents();
  // The default for forDocs applies, so this picture is written to docs/screenshots in the source
  // tree and not to the build tree.
  saveScreenshot(*w, "main-panel");
}

// The close box of a panel without a panel callback presses the panel's closing button (Cancel
// on the backup password panel), and does nothing while that button is dimmed.
TEST_F(QtFrontEndTest, TheCloseBoxOfAPanelWithoutCallbackPressesItsClosingButton) {
  // The recording copy gives no panel callback to a panel that names a closeControl. That keeps
  // this route open: with a callback added, the close box could be answered by an EVENT_CLOSE
  // instead of the button.
  const std::string file = recordingCopyOfResource();
  const int panel = LoadPanel(0, file.c_str(), resourceNumber("BACKUPPWDPANEL"));
  ASSERT_GT(panel, 0) << GetUILoadError();
  const int cancel = controlId(panel, "CANCEL");
  DisplayPanel(panel);
  ProcessDrawEvents();
  rudu::qt::PanelWindow* w = backend().window(panel);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  w->close();
  EXPECT_EQ(countEvents(cancel, EVENT_COMMIT), 1);
  EXPECT_EQ(countEvents(0, EVENT_CLOSE), 0);
  SetCtrlAttribute(panel, cancel, ATTR_DIMMED, 1);
  ProcessDrawEvents();
  // The window can be closed a second time because the recorder, standing in for the program,
  // never hid it after the first press.
  w->close();
  EXPECT_EQ(countEvents(cancel, EVENT_COMMIT), 1) << "a dimmed Cancel is not pressed";
  EXPECT_TRUE(w->isVisible()) << "the program did not hide it";
}

// Goes through the panels one at a time and gathers the problems of all of them, so one run lists
// every fault with its panel's name. A panel that cannot be loaded or shown ends the test at once,
// before the list is reported.
TEST_F(QtFrontEndTest, EveryPanelOfTheResourceLaysOutCleanly) {
  const std::string file = recordingCopyOfResource();
  std::vector<std::string> problems;
  const nlohmann::json resource = readJson(file);
  for (const auto& p : resource["panels"]) {
    const int panel = LoadPanel(0, file.c_str(), p["resource"].get<int>());
    ASSERT_GT(panel, 0) << GetUILoadError();
    // Loaded before the panel is displayed, so the main panel is checked with its menu bar in
    // place. The other panels are shown without one.
    if (p["constant"] == "MAINPANEL") LoadMenuBar(panel, file.c_str(), 1);
    DisplayPanel(panel);
    ProcessDrawEvents();
    rudu::qt::PanelWindow* w = backend().window(panel);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    for (const std::string& problem : layoutProblems(*w))
      problems.push_back(p["constant"].get<std::string>() + ": " + problem);
    // The main panel is skipped because its picture is taken by the test that fills it with
    // values.
    if (p["constant"] != "MAINPANEL") saveScreenshot(*w, fileNameOf(p["constant"]), false);
    // Discarding each panel before the next one loads leaves a single window on the display. w
    // must not be used after this.
    DiscardPanel(panel);
    ProcessDrawEvents();
  }
  std::string all;
  for (const auto& problem : problems) all += problem + "\n";
  EXPECT_TRUE(problems.empty()) << all;
}

}  // namespace
