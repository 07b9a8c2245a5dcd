// The unit setup panel ("Morvane Setup"): the unit's own settings (name, analog-output control
// mode and voltage, temperature compensation and its period, Auto ID). Activate stores them in
// Cell.Setup and sends them to the unit; Save and Load keep them in unit setup files. Everything
// here runs on the user-interface thread.
#pragma once

#include "platform/UserInterface.h"
#include "records/Records.h"

// Fills the panel from setup and the unit address, and dims the control voltage (sensor output
// mode) and the period (compensation off).
void LoadCellSetupPanel(const CellSetup* setup, unsigned char address);

// Reads name, analog-output mode and voltage, compensation mode and period and Auto ID from the
// panel into setup; the serial number, Auto ID state and active sensor are left as they are.
void GetCellSetupPanel(CellSetup* setup);

// The message box and the buttons undimmed, the editing controls editable.
void ResetCellSetupPanel(void);

// Morvane > Morvane Setup: refused for a unit at the factory address; otherwise enters setup
// mode and opens the panel on Cell.Setup.
void CVICALLBACK MenuLoadCellSetupCB(int menuBar, int menuItem, void* callbackData, int panel);
