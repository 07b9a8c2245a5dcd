// Help texts: a right click on a control shows its label and a paragraph about it in the help
// panel. The texts live in one table keyed by (panel resource constant, control constant).
#pragma once

#include "platform/UserInterface.h"

// Empties the help panel's text box, displays the panel and, when the table has a row for the
// control of that panel (a panel handle), shows it. A control without a row leaves the box empty.
void Help(int panel, int control);

// Appends three lines to the help text box: the label, a line holding one blank, the text.
void HelpText(const char* label, const char* text);

// The text of the help table's row for (panel resource constant, control), or null when there is
// none; the row's label in *label when label is not null.
const char* HelpTableText(int panelResource, int control, const char** label);

// The number of rows the help table holds for a panel (resource constant).
int HelpRowCount(int panelResource);

// Display fields and fields read only by a button (an address, a message box): the help text on
// a right click, nothing else.
int CVICALLBACK ControlHelpCB(int panel, int control, int event, void* callbackData, int eventData1,
                              int eventData2);

// Help panel: OK (on commit) and the panel itself (close or right click) hide it.
int CVICALLBACK HelpOkCallBack(int panel, int control, int event, void* callbackData,
                               int eventData1, int eventData2);
int CVICALLBACK HelpPanelCallBack(int panel, int control, int event, void* callbackData,
                                  int eventData1, int eventData2);
