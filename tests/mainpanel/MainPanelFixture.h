// The program's panels and menu bar on the headless front end, loaded as start-up loads them
// (the panels the main panel's functions touch), and helpers to read them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Strandline.h"
#include "platform/Headless.h"
#include "platform/UserInterface.h"
#include "records/Globals.h"

namespace rudu::test {

// Loads the panels into their handles; false (with the reason in *error) when one fails.
bool LoadProgramPanels(std::string* error);
// Discards every panel and clears the handles.
void DiscardProgramPanels(void);

int CtrlInt(int panel, int control);
double CtrlDouble(int panel, int control);
int CtrlAttr(int panel, int control, int attribute);
std::string MainMessage(void);
// Reads the unit record stored in the configuration file (ConfigFile); the reader's result.
int ReadStoredCell(CellRecord* cell);
// The popups shown since the last ClearPopupLog.
std::vector<rudu::headless::Popup> Popups(void);

}  // namespace rudu::test
