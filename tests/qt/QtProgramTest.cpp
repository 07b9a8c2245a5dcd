// The whole program with the desktop front end: start-up opens the main window (here without a
// reachable serial port, so it runs off line after saying so), and File > Exit ends it.

#include "VirtualDisplay.h"

#include "app/Main.h"
#include "platform/qt/QtBackend.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(QtProgram, StartsWithItsMainWindowAndEndsThroughFileExit) {
  rudu::test::VirtualDisplay display;
  ASSERT_TRUE(display.ok());
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  setenv("STRANDLINE_HOME", home.path().toUtf8().constData(), 1);
  setenv("STRANDLINE_COM1", (home.path() + "/no-such-port").toUtf8().constData(), 1);

  int argc = 1;
  char name[] = "strandline-rudu";
  char* argv[] = {name, nullptr};
  rudu::qt::QtFrontEnd frontEnd(argc, argv);

  // The user: reads every popup and presses its first button, then chooses File > Exit once
  // the main window is up.
  std::vector<std::string> popups;
  bool exitChosen = false;
  QTimer user;
  QObject::connect(&user, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      popups.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
      box->buttons().front()->click();
      return;
    }
    rudu::qt::PanelWindow* main = frontEnd.backend().mainWindow();
    if (!exitChosen && main && main->isVisible() && main->menuBarHandle() > 0) {
      // A dimmed Exit (the program is still connecting) ignores a pick: wait until it is on.
      auto* exitItem = main->findChild<QAction*>("MENUBAR_FILE_EXIT");
      if (exitItem && exitItem->isEnabled()) {
        exitChosen = true;
        exitItem->trigger();
      }
    }
  });
  user.start(50);

  EXPECT_EQ(RuduMain(), 0);
  EXPECT_TRUE(exitChosen);
  bool toldOffLine = false;
  for (const std::string& p : popups)
    if (p.find("Could not initialize communications") != std::string::npos) toldOffLine = true;
  EXPECT_TRUE(toldOffLine);
  user.stop();
}

}  // namespace
