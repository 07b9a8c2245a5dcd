// The Calibration Options panel (`caloptions`) and the calibration panel's View and Load Modes:
// viewing the active sensor's stored calibration, the calibration check with the shunt, and
// writing a calibration loaded from a file into the unit (Activate Cal).
#pragma once

#include "platform/UserInterface.h"
#include "records/Records.h"

// Prepares the calibration panel to show sensor `sensor` (0..2) of `cell` (View Mode).
void SetupCalPanelForViewing(const CellRecord& cell, int sensor);
// As View Mode, with Load From File and Activate Cal shown (Activate dimmed until a file is
// loaded); ActiveCalSensor becomes `sensor`.
void SetupCalPanelForLoading(const CellRecord& cell, int sensor);
// Control modes of View and Load Modes for a calibration type.
void ViewCalPanel(unsigned char calType);
