/*
 * Refuses to start unless the environment names a display, then keeps the Qt front end alive while
 * the program's main function runs and turns its status into an exit code.
 */
#include "platform/qt/QtMain.h"

#include "platform/UserInterface.h"

#include "platform/qt/QtBackend.h"

#include <cstdio>
#include <cstdlib>

namespace {

bool haveDisplay() {
  // One non-empty variable is enough; a variable set to an empty string counts as unset.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

int RunQtMain(int argc, char** argv, int (*appMain)(void)) {
  if (!haveDisplay()) {
    std::fprintf(
        stderr,
        "strandline-rudu: no display to open a window on (DISPLAY is not set).\n"
        "Run it on a desktop, under a virtual display (xvfb-run -a strandline-rudu), or without a\n"
        "window: strandline-rudu --headless [--script FILE]\n");
    return 1;
  }
  rudu::qt::QtFrontEnd frontEnd(argc, argv);
  const int rc = appMain ? appMain() : -1;
  // This status skips only the message: a negative value still exits with 1.
  if (rc < 0 && rc != APP_ENDED_AS_SHOWN)
    std::fprintf(stderr, "strandline-rudu: the program ended with status %d\n", rc);
  return rc < 0 ? 1 : 0;
}
