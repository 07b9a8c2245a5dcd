// Ending the program: confirm, drain the limit monitor, store the configuration, stop the loop.
#pragma once

// Ends the event loop unless the user keeps an unsaved test (Cell.Status 8). The configuration
// file is written only when a unit was reachable (Cell.Status 0 or more). Returns 0.
int ExitQuorvel(void);

// Menu callback: File > Exit.
void ExitQuorvelCB(int menuBar, int menuItem, void* callbackData, int panel);
