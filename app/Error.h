// The communication error popups that services and panels show after a failed exchange, the
// popup for a file that could not be read, and the error panel's reset button.
#pragma once

// "Communications": the unit is not responding (any failure other than a missing reply).
int UnitNotResponding(void);
// "Communications": the unit did not respond (the expected reply did not come, code -2).
int UnitDidNotAcknowledge(void);
// "Calibration": the calibration data could not be set in the unit.
int UnitDidNotReceiveCalData(void);

// A file that could not be read or was refused: "Unable to open file.", followed by the reason
// it was refused when there is one, in a popup titled `title`.
void UnableToOpenFilePopup(const char* title, const char* reason);

// Error panel: on commit sets its controls 2 and 3 to 0.
int ResetErrorPanelCB(int panel, int control, int event, void* callbackData, int eventData1,
                      int eventData2);
