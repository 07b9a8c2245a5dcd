#include "platform/qt/report/GuiApplication.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <unistd.h>

#include <memory>

namespace rudu::qt::report {
namespace {

// The arguments the offscreen application keeps a reference to for its lifetime.
int offscreenArgc = 3;
char programName[] = "strandline-rudu";
char platformOption[] = "-platform";
char platformName[] = "offscreen";
char* offscreenArgv[] = {programName, platformOption, platformName, nullptr};

// Qt's own messages while the offscreen application starts, less its warning that no desktop
// session gave a run-time directory: the command line and the headless front end need none,
// and their standard error is for their own messages.
QtMessageHandler previousHandler = nullptr;

void startupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")))
    return;
  if (previousHandler) previousHandler(type, context, message);
}

std::unique_ptr<QGuiApplication> makeOffscreenApplication() {
  previousHandler = qInstallMessageHandler(startupMessage);
  auto application = std::make_unique<QGuiApplication>(offscreenArgc, offscreenArgv);
  qInstallMessageHandler(previousHandler);
  return application;
}

}  // namespace

bool EnsureGuiApplication() {
  if (QCoreApplication::instance())
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  // Qt's application object belongs to the process's main thread.
  if (::gettid() != ::getpid()) return false;
  // Made once, on first use: "-platform offscreen" wins over QT_QPA_PLATFORM and needs neither
  // X nor Wayland. Destroyed at exit, before the Qt statics it made on its way.
  static const std::unique_ptr<QGuiApplication> offscreen = makeOffscreenApplication();
  return offscreen != nullptr;
}

}  // namespace rudu::qt::report
