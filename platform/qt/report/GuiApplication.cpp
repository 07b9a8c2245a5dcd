#include "platform/qt/report/GuiApplication.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <memory>

namespace rudu::qt::report {
namespace {

// The arguments the offscreen application keeps a reference to for its lifetime.
int offscreenArgc = 3;
char programName[] = "strandline-rudu";
char platformOption[] = "-platform";
char platformName[] = "offscreen";
char* offscreenArgv[] = {programName, platformOption, platformName, nullptr};

}  // namespace

bool EnsureGuiApplication() {
  if (QCoreApplication::instance())
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  // Made once, on first use: "-platform offscreen" wins over QT_QPA_PLATFORM and needs neither
  // X nor Wayland. Destroyed at exit, before the Qt statics it made on its way.
  static const std::unique_ptr<QGuiApplication> offscreen =
      std::make_unique<QGuiApplication>(offscreenArgc, offscreenArgv);
  return offscreen != nullptr;
}

}  // namespace rudu::qt::report
