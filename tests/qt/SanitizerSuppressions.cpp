// Sanitizer settings of the GUI tests, read by the sanitizer runtimes at start (unused in other
// builds). The Qt, GLib and D-Bus libraries of the system are not built with ThreadSanitizer,
// so the tool cannot see their own locks and reports their internal hand-overs as races; our
// code's shared state is guarded by std::mutex and std::atomic, which it does see.

extern "C" const char* __tsan_default_suppressions() {
  return "race:libQt6Core.so\n"
         "race:libQt6Gui.so\n"
         "race:libQt6Widgets.so\n"
         "race:libQt6XcbQpa.so\n"
         "race:libQt6DBus.so\n"
         "race:libQt6PrintSupport.so\n"
         "race:libdbus-1.so\n"
         "race:libglib-2.0.so\n"
         "race:libfontconfig.so\n";
}

// Qt's session-bus connection keeps one buffer of libdbus to the end of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}
