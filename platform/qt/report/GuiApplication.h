#pragma once
// Drawing text and images needs a QGuiApplication. The program's window front end has one; the
// headless front end and the command line have none, so the report writer makes one on the
// offscreen platform (no display needed) and keeps it until the process exits.

namespace rudu::qt::report {

// True when a QGuiApplication exists now or was just made. False when another kind of
// application object exists (a QCoreApplication), which cannot draw.
bool EnsureGuiApplication();

}  // namespace rudu::qt::report
