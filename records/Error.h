// The communication error popups that services and panels show after a failed exchange, and the
// popups for a file that could not be loaded or saved.
#pragma once

// "Communications": the unit is not responding (any failure other than a missing reply).
int UnitNotResponding(void);
// "Communications": the unit did not respond (the expected reply did not come, code -2).
int UnitDidNotAcknowledge(void);
// "Calibration": the calibration data could not be set in the unit.
int UnitDidNotReceiveCalData(void);

// ---- record files: the popups of a failed load or save name the file and the reason ----------

// Forgets the file failure last reported; a load or save calls it before its dialog.
void ClearFileFailure(void);
// A file that could not be read or was refused: "Unable to open file.", then on a second line
// "The file \"<path>\" was refused: <reason>.", in a popup titled `title`.
void UnableToOpenFilePopup(const char* title, const char* path, const char* reason);
// A file that could not be saved: "Unable to open file.", then "The file \"<path>\" was not
// saved: <reason>.".
void UnableToSaveFilePopup(const char* title, const char* path, const char* reason);
// A save that put the file in place with a doubt about it (RecordFileWarning): "The file
// \"<path>\" was saved, but <warning>. It may be lost if the power fails now.".
void FileSavedWithWarningPopup(const char* title, const char* path, const char* warning);
// text alone, or followed by " <file name>: <reason>." when one of the popups above reported a
// failure since ClearFileFailure: the message line's summary of a failed load or save.
const char* WithFileFailure(const char* text);
