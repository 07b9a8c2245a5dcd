#pragma once
// Runs the program with the desktop front end: creates the application, installs the Qt
// backend, runs appMain (which loads the panels and calls RunUserInterface) and returns the
// exit status: 0 when appMain returned >= 0, 1 otherwise or when no display can be opened.
// Call it from main(): that thread becomes the GUI thread and the user-interface thread.

int RunQtMain(int argc, char** argv, int (*appMain)(void));
