// The Refine Data panel: the user-defined unit, a fifth-order polynomial applied to readings in
// a base unit, with a label of its own. Save puts it into UserPrefs and brings the unit rings and
// the conversion factors in force up to date; nothing else changes the preferences in force.
// Everything here runs on the user-interface thread.
#pragma once

#include "platform/UserInterface.h"
#include "records/Records.h"

// Fills the panel from prefs. The base unit shown is the first entry of the one ring that fits:
// mV/V while the test unit is mV/V-based, else the active sensor type's ring; prefs's
// UserUnitsBase becomes that entry's code (a general sensor keeps it).
void LoadRefineDataPanel(UserPrefsRecord* prefs);

// Test > Refine Data: enters setup mode and opens the panel on a copy of UserPrefs.
void CVICALLBACK MenuRefineDataCB(int menuBar, int menuItem, void* callbackData, int panel);
