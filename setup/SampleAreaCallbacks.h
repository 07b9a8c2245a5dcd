// The Sample Area panel: the cross-section of the test sample (rectangle, tube or an area typed
// directly) in inches, centimetres or millimetres. Save puts the area and its reciprocal, the
// PSI factor the stress units divide by, into Test.SampleInfo. Everything here runs on the
// user-interface thread; streaming goes on while the panel is open.
#pragma once

#include "platform/UserInterface.h"

// Length codes 0 inch, 1 centimetre, 2 millimetre; area codes 0 square inch, 1 square
// centimetre, 2 square millimetre. The factor that converts a value in `from` into `to`: 1.0 for
// a `from` outside 0..2, 0.0 for a `to` outside 0..2.
double GetLengthConvertFactor(int from, int to);
double GetAreaConvertFactor(int from, int to);

// Fills the panel from TempSampleInfo.
void LoadTestSamplePanel(void);

// Reads the two dimensions into TempSampleInfo and computes SampleArea for shape 0 (rectangle)
// or 1 (tube); other shapes keep it. Returns 0, or -1 (area kept) when a tube's outer diameter
// is not larger than its inner one.
int CalculateArea(int shape);

// The checks before Save: 0, or -1 after a popup for dimensions or an area that are not positive,
// or a tube whose inner diameter is not below its outer one.
int CheckSampleParameters(void);

// Test > Sample Area: the panel on a copy of Test.SampleInfo.
void CVICALLBACK MenuEditSampleAreaCallback(int menuBar, int menuItem, void* callbackData,
                                            int panel);
