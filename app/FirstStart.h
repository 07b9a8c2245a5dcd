// The first start on a new PC: no configuration file yet. When no unit answered, the program says
// which serial port it tried and how to choose another.
#pragma once

#include <string>

// 1 when the configuration file (ConfigFile) does not exist yet, else 0.
int IsFirstStart(void);

// The text of the first-start popup for COM port `port`: its device path, File > Communication
// Settings, STRANDLINE_COM<N>, and the dialout group.
std::string FirstStartPortText(int port);

// Shows that text in a popup.
void ExplainPortOnFirstStart(int port);
