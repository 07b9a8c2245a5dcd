// The sensor setup panel: the output settings of the active sensor (filter, digits, analog
// output, per-cent base, LCD label). Activate stores them in Cell and sends them to the unit;
// Save and Load keep them in sensor setup files. Everything here runs on the user-interface
// thread.
#pragma once

#include "platform/UserInterface.h"
#include "records/Records.h"

// Fills the panel from setup, the unit address and the sensor index 0..2; the serial number, the
// base unit and the base value's label come from that sensor in Cell.
void LoadSensorSetupPanel(const SensorSetup* setup, unsigned char address, unsigned char sensor);

// Reads the panel into setup and computes the analog-output offset and gains. Returns 0, or -1
// (after a popup, setup untouched) when the per-cent base is zero or not a number. The Units
// field is left as it is.
int GetSensorSetupPanel(SensorSetup* setup);

// The editing controls editable again (the LCD label's only on firmware that has the label), the
// buttons and the message box undimmed.
void ResetSensorSetupPanel(void);

// Morvane > Sensor Setup: enters setup mode and opens the panel on the active sensor.
void CVICALLBACK MenuSetupSensorCB(int menuBar, int menuItem, void* callbackData, int panel);
