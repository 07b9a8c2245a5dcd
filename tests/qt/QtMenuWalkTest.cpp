// The menu walk in the real Qt window: the whole program starts against the simulated unit, and
// the user opens every panel from its menu item, reads its title and a value from the unit,
// right-clicks a control for its help, and closes it; then the Test Plot on the live stream; then
// every panel closed by its closing button and by its window's close box. With
// RUDU_UPDATE_SCREENSHOTS set, each panel is photographed into docs/screenshots/ as the walk shows
// it, the connecting and closing panels as the program shows them at start and exit, and the
// error panel as the program loads it (nothing shows it).

#include "VirtualDisplay.h"

#include "app/Main.h"
#include "platform/Backend.h"
#include "platform/Settings.h"
#include "platform/qt/QtBackend.h"
#include "records/Globals.h"
#include "sim/Scenario.h"
#include "sim/Simulator.h"
#include "tests/menus/MenuWalk.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Words of a script line: blanks separate them, "..." makes one word.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    std::string word;
    if (line[i] == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) word += line[i];
      ++i;
    } else {
      while (i < line.size() && line[i] != ' ') word += line[i++];
    }
    words.push_back(word);
  }
  return words;
}

std::string JoinFrom(const std::vector<std::string>& w, std::size_t from) {
  std::string text;
  for (std::size_t i = from; i < w.size(); ++i) text += (i > from ? " " : "") + w[i];
  return text;
}

int PanelByConstant(const std::string& constant) {
  int found = 0;
  for (int panel : rudu::ui::LoadedPanels()) {
    rudu::ui::PanelInfo info;
    if (rudu::ui::GetPanelInfo(panel, info) && info.constant == constant) found = panel;
  }
  return found;
}

bool ControlByConstant(int panel, const std::string& constant, rudu::ui::ControlInfo& control) {
  rudu::ui::PanelInfo info;
  if (!rudu::ui::GetPanelInfo(panel, info)) return false;
  for (const auto& c : info.controls)
    if (c.constant == constant) {
      control = c;
      return true;
    }
  return false;
}

// What a control shows, as the script player compares it.
std::string Shown(const rudu::ui::ControlInfo& c) {
  if (c.kind == CTRL_KIND_TEXTBOX) {
    std::string text;
    for (std::size_t i = 0; i < c.lines.size(); ++i) text += (i ? "\n" : "") + c.lines[i];
    return text;
  }
  if (c.index >= 0 && c.index < static_cast<int>(c.items.size())) return c.items[c.index].label;
  if (const auto* s = std::get_if<std::string>(&c.value)) return *s;
  double number = 0;
  rudu::ui::NumberFromValue(c.value, &number);
  std::ostringstream out;
  out << number;
  return out.str();
}

bool Matches(const rudu::ui::ControlInfo& c, const std::string& want) {
  if (Shown(c) == want) return true;
  double number = 0;
  if (rudu::ui::NumberFromValue(c.value, &number) != 0) return false;
  char* end = nullptr;
  const double w = std::strtod(want.c_str(), &end);
  return end && *end == '\0' && !want.empty() &&
         std::fabs(w - number) <= 1e-9 * std::max(1.0, std::fabs(w));
}

std::string ScreenshotDir() {
  if (std::getenv("RUDU_UPDATE_SCREENSHOTS")) {
    const char* source = std::getenv("RUDU_SOURCE_DIR");
    return std::string(source ? source : RUDU_TEST_SOURCE_DIR) + "/docs/screenshots";
  }
  const char* binary = std::getenv("RUDU_BINARY_DIR");
  return std::string(binary ? binary : QDir::tempPath().toStdString()) + "/screenshots";
}

// Photographs panels the program shows only while it is busy (connecting at start, closing at
// exit), at the moment their window shows, and notes the title each showed with.
class ShowPhotographer : public QObject {
 public:
  explicit ShowPhotographer(std::map<const int*, std::string> files) : files_(std::move(files)) {}

  // File name -> window title, for every panel photographed.
  const std::map<std::string, std::string>& titles() const { return titles_; }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show) return false;
    auto* window = qobject_cast<rudu::qt::PanelWindow*>(watched);
    if (!window) return false;
    for (const auto& [handle, file] : files_) {
      if (*handle != window->handle() || titles_.count(file)) continue;
      titles_[file] = window->windowTitle().toStdString();
      QDir().mkpath(QString::fromStdString(ScreenshotDir()));
      EXPECT_TRUE(
          window->grab().save(QString::fromStdString(ScreenshotDir() + "/" + file + ".png")))
          << file;
    }
    return false;
  }

 private:
  std::map<const int*, std::string> files_;  // panel handle's global -> file name
  std::map<std::string, std::string> titles_;
};

// Plays the walk's lines one at a time in the Qt windows: menu items through their actions,
// buttons and right clicks with the mouse, values typed into the model as the window would.
// A check waits up to its limit for the window to catch up.
class QtWalker {
 public:
  explicit QtWalker(rudu::qt::QtBackend& backend) : backend_(backend) {}

  // Runs one line; true when it is done, false while it is still waiting. A failure is recorded
  // in error() and counts as done.
  bool step(const std::string& line) {
    const auto w = Words(line);
    if (w.empty() || w[0] == "log") return true;
    if (!waiting_) {
      waiting_ = true;
      deadline_ = Clock::now() + std::chrono::seconds(w[0] == "wait-for" ? std::stoi(w[1]) : 10);
    }
    std::string why;
    const bool done = tryStep(w, why);
    if (done) {
      waiting_ = false;
      return true;
    }
    if (Clock::now() > deadline_) {
      error_ = line + ": " + why;
      waiting_ = false;
      return true;
    }
    return false;
  }
  const std::string& error() const { return error_; }

  rudu::qt::PanelWindow* window(const std::string& panel) {
    const int handle = PanelByConstant(panel);
    return handle ? backend_.window(handle) : nullptr;
  }
  // The window a screenshot names: a panel constant, or TESTPLOT for the Test Plot.
  QWidget* shotWindow(const std::string& name) {
    if (name == kTestPlot) return backend_.testPlot();
    return window(name);
  }

  static constexpr const char* kTestPlot = "TESTPLOT";

 private:
  QWidget* body(const std::string& panel, const std::string& control, std::string& why) {
    rudu::ui::ControlInfo c;
    rudu::qt::PanelWindow* w = window(panel);
    if (!w || !ControlByConstant(PanelByConstant(panel), control, c)) {
      why = "no control " + panel + "_" + control;
      return nullptr;
    }
    return w->view(c.id) ? w->view(c.id)->body() : nullptr;
  }

  bool tryStep(const std::vector<std::string>& w, std::string& why) {
    backend_.flush();
    const std::string& verb = w[0];
    if (verb == "menu" || verb == "expect-menu") {
      rudu::qt::PanelWindow* main = backend_.mainWindow();
      QAction* action = main ? main->findChild<QAction*>(QString::fromStdString(w[1])) : nullptr;
      if (!action) {
        why = "no menu item " + w[1];
        return false;
      }
      if (verb == "expect-menu") {
        why = w[1] + " is " + (action->isEnabled() ? "enabled" : "dimmed");
        return action->isEnabled() == (w[3] == "0");
      }
      if (!action->isEnabled()) {
        why = w[1] + " is dimmed";
        return false;
      }
      action->trigger();
      return true;
    }
    if (verb == "expect-panel" || verb == "expect-title") {
      rudu::qt::PanelWindow* win = window(w[1]);
      if (!win) {
        why = "no window for " + w[1];
        return false;
      }
      if (verb == "expect-title") {
        why = "titled " + win->windowTitle().toStdString();
        return win->windowTitle().toStdString() == JoinFrom(w, 2);
      }
      why = win->isVisible() ? "shown" : "hidden";
      if (w[2] == "shown" && win->isVisible()) return QTest::qWaitForWindowExposed(win);
      return (w[2] == "shown") == win->isVisible();
    }
    if (verb == "close") {
      // The window's close box: the window asks the program, which hides the panel or not.
      rudu::qt::PanelWindow* win = window(w[1]);
      if (!win || !win->isVisible()) {
        why = "no shown window for " + w[1];
        return false;
      }
      win->close();
      return true;
    }
    if (verb == "expect-plot" || verb == "close-plot") return plotStep(w, why);
    if (verb == "wait-for") return tryStep({"expect-contains", w[2], w[3], JoinFrom(w, 4)}, why);
    const int panel = PanelByConstant(w[1]);
    rudu::ui::ControlInfo c;
    if (!panel || !ControlByConstant(panel, w[2], c)) {
      why = "no control " + w[1] + "_" + w[2];
      return false;
    }
    if (verb == "expect" || verb == "expect-contains") {
      const std::string want = JoinFrom(w, 3);
      why = "shows \"" + Shown(c) + "\"";
      return verb == "expect" ? Matches(c, want) : Shown(c).find(want) != std::string::npos;
    }
    if (verb == "expect-attr") {
      const std::string have = w[3] == "dimmed" ? (c.dimmed ? "1" : "0") : "?";
      why = w[3] + " is " + have;
      return have == w[4];
    }
    QWidget* widget = body(w[1], w[2], why);
    if (!widget) return false;
    if (verb == "right-click") {
      QTest::mouseClick(widget, Qt::RightButton, {},
                        QPoint(widget->width() / 2, widget->height() / 2));
      return true;
    }
    if (verb == "commit" && w.size() == 3 && c.kind == CTRL_KIND_COMMAND) {
      if (!widget->isEnabled()) {
        why = "the button is dimmed";
        return false;
      }
      QTest::mouseClick(widget, Qt::LeftButton);
      return true;
    }
    if (verb == "commit") {
      rudu::ui::Value value;
      const std::string text = JoinFrom(w, 3);
      if (c.dataType == VAL_STRING || c.password)
        value = text;
      else if (c.dataType == VAL_INTEGER)
        value = std::atoi(text.c_str());
      else
        value = std::atof(text.c_str());
      for (const auto& item : c.items)
        if (item.label == text) value = item.value;
      if (rudu::ui::SetValueFromUser(panel, c.id, value) < 0) {
        why = "takes no input";
        return false;
      }
      rudu::ui::DispatchControlEvent(panel, c.id, EVENT_COMMIT);
      return true;
    }
    why = "the Qt walk does not play \"" + verb + "\"";
    return false;
  }

  // The Test Plot window, which is no panel: "expect-plot shown|hidden", "expect-plot title T",
  // "expect-plot seconds S" (it holds readings over at least S seconds), and "close-plot".
  bool plotStep(const std::vector<std::string>& w, std::string& why) {
    rudu::qt::plot::TestPlotWindow* plot = backend_.testPlot();
    if (w[0] == "close-plot") {
      if (plot) plot->close();
      return true;
    }
    const bool shown = plot && plot->isVisible();
    why = shown ? "shown" : "hidden";
    if (w[1] == "hidden") return !shown;
    if (!shown) return false;
    if (w[1] == "shown") return QTest::qWaitForWindowExposed(plot);
    if (w[1] == "title") {
      why = "titled " + plot->windowTitle().toStdString();
      return plot->windowTitle().toStdString() == JoinFrom(w, 2);
    }
    const auto rows = plot->data().rows();
    const double span = rows.empty() ? 0.0 : rows.back().time - rows.front().time;
    why = std::to_string(rows.size()) + " readings over " + std::to_string(span) + " s";
    return span >= std::atof(w[2].c_str());
  }

  rudu::qt::QtBackend& backend_;
  bool waiting_ = false;
  Clock::time_point deadline_;
  std::string error_;
};

TEST(QtMenuWalk, EveryPanelOpensFromItsMenuInTheWindow) {
  rudu::test::VirtualDisplay display;
  ASSERT_TRUE(display.ok());
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  setenv("STRANDLINE_HOME", home.path().toUtf8().constData(), 1);
  for (const char* which : {"board", "dac", "backup"})
    ASSERT_EQ(RuduSetPassword(which, rudu::test::kWalkPassword), 0);

  sim::Scenario scenario;
  scenario.units.push_back(sim::defaultUnit(1));
  sim::Simulator simulator(scenario);
  // A swinging load, so that the live readings on the Test Plot move.
  simulator.setProfile(1, sim::LoadProfile::sine(100, 50, 4));
  simulator.start();
  setenv("STRANDLINE_COM1", simulator.slavePath().c_str(), 1);

  int argc = 1;
  char name[] = "strandline-rudu";
  char* argv[] = {name, nullptr};
  rudu::qt::QtFrontEnd frontEnd(argc, argv);
  QtWalker walker(frontEnd.backend());
  ShowPhotographer photographer({{&connecting, "connect"}, {&waitpanel, "wait"}});
  qApp->installEventFilter(&photographer);

  // The steps: the start-up, then each row's lines with a picture once the row's check held and
  // one of the help panel after the first right click.
  struct Step {
    std::string line;
    std::string screenshot;  // panel constant to photograph after the line, and its file name
    std::string file;
  };
  std::vector<Step> steps = {
      {"wait-for 20 MAINPANEL MESSAGE Strandline RUDU is successfully connected to unit.", "", ""},
      {"expect-panel ERRORPANEL hidden", "ERRORPANEL", "error"}};
  bool helpShot = false;
  for (const rudu::test::WalkRow& row : rudu::test::WalkRows()) {
    for (const std::string& line : rudu::test::RowSteps(row)) {
      Step s{line, "", ""};
      if (line == row.check) s = {line, row.panel, row.name};
      if (!helpShot && line == "expect-panel HELPPANEL shown" && *row.helpLabel) {
        s = {line, "HELPPANEL", "help"};
        helpShot = true;
      }
      steps.push_back(s);
    }
  }
  // Test > Test Plot... on the live stream of the swinging load, then back to Connect.
  steps.insert(steps.end(), {{"commit MAINPANEL MODESWITCH Test", "", ""},
                             {"wait-for 15 MAINPANEL MESSAGE Data Streaming is on.", "", ""},
                             {"menu MENUBAR_TEST_TESTPLOT", "", ""},
                             {"expect-plot shown", "", ""},
                             {"expect-plot title Test Plot", "", ""},
                             {"expect-plot seconds 4", QtWalker::kTestPlot, "test-plot-live"},
                             {"close-plot", "", ""},
                             {"expect-plot hidden", "", ""},
                             {"commit MAINPANEL MODESWITCH Connect", "", ""},
                             {"wait-for 15 MAINPANEL MESSAGE Data Streaming is off.", "", ""}});
  // Every panel closed by its closing button and by its window's close box, with the same checks.
  for (const std::string& line : rudu::test::CloseBoxSteps()) steps.push_back({line, "", ""});
  steps.push_back({"menu MENUBAR_FILE_EXIT", "", ""});

  std::size_t next = 0;
  std::vector<std::string> popups;
  bool busy = false;
  QTimer user;
  QObject::connect(&user, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      popups.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
      box->buttons().front()->click();
      return;
    }
    if (busy || next >= steps.size()) return;
    busy = true;
    if (!walker.error().empty()) {
      next = steps.size() - 1;  // give up: straight to File > Exit
    }
    if (walker.step(steps[next].line)) {
      if (walker.error().empty() && !steps[next].screenshot.empty()) {
        QWidget* w = walker.shotWindow(steps[next].screenshot);
        frontEnd.backend().flush();
        QDir().mkpath(QString::fromStdString(ScreenshotDir()));
        EXPECT_TRUE(w && w->grab().save(QString::fromStdString(ScreenshotDir() + "/" +
                                                               steps[next].file + ".png")))
            << steps[next].file;
      }
      ++next;
    }
    busy = false;
  });
  user.start(20);

  EXPECT_EQ(RuduMain(), 0);
  user.stop();
  qApp->removeEventFilter(&photographer);
  simulator.stop();
  EXPECT_EQ(photographer.titles(),
            (std::map<std::string, std::string>{{"connect", "Strandline RUDU"},
                                                {"wait", "Strandline RUDU"}}));
  EXPECT_EQ(walker.error(), "");
  EXPECT_EQ(next, steps.size()) << "stopped at: " << (next < steps.size() ? steps[next].line : "");
  for (const std::string& p : popups) ADD_FAILURE() << "popup: " << p;
}

}  // namespace
