// The program after the command line: loads the user interface, runs it, and shuts down.
#pragma once

// Returns 0 after a normal run, -1 when the user interface could not be loaded.
int RuduMain(void);

// Resets Cell, the incoming-data record and the preferences and reads the configuration file
// over them; OldSensor and OldSensorType tell whether the stored active sensor was set up and
// its type. A missing or unreadable file leaves the defaults.
void LoadConfiguration(void);
