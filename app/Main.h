// The program after the command line: loads the user interface, runs it, and shuts down.
#pragma once

// Returns 0 after a normal run, -1 when the user interface could not be loaded.
int RuduMain(void);
