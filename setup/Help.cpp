#include "setup/Help.h"

#include "Strandline.h"
#include "app/Globals.h"

namespace {

// One row of the help table: the controls of one panel that share a text.
struct HelpRow {
    int panel;        // resource constant
    int controls[4];  // control constants; unused slots are 0
    const char *label;
    const char *text;
};

const HelpRow kHelpRows[] = {
    // ---- main panel ----
    {MAINPANEL, {MAINPANEL_MODESWITCH}, "Operation Mode:",
     " This switch sets the operating mode of the system.  Offline: the program does not talk to the "
     "Morvane, and the communication settings may be changed.  Connect: the program connects to the "
     "Morvane and reads its setup; the Morvane and its sensors may be set up and calibrated.  Test: the "
     "Morvane streams readings and tests may be run."},
    {MAINPANEL, {MAINPANEL_SENSOR}, "Select Morvane Sensor:",
     " This selects which of the three sensors stored in the Morvane is active.  The Morvane reads and "
     "reports only the active sensor.  The sensor cannot be changed while data is streaming."},
    {MAINPANEL, {MAINPANEL_START}, "Start Button:",
     " This button starts a test.  Data must be streaming (mode switch at Test).  While Auto Start is "
     "enabled a yellow frame is shown around the button.  Hot key: F1."},
    {MAINPANEL, {MAINPANEL_RELAYRESET}, "Relay Button:",
     " This button allows the user to reset the state of the relay switches to their Normal position.  "
     "If the readings still meet a relay's change condition, the relay may change again at once.  The "
     "button has no effect on relays whose change item is time.  Hot key: F6."},
    {MAINPANEL, {MAINPANEL_RELAY1, MAINPANEL_RELAY2}, "Relay Button:",
     " These switches show the state of the two relays in the Morvane and let the user switch them by "
     "hand.  While Auto Relay control is enabled for a relay, its switch only shows the state."},
    {MAINPANEL, {MAINPANEL_STOP}, "Stop Button:",
     " This button stops a running test.  While Auto Stop is enabled a yellow frame is shown around the "
     "button.  Hot key: Esc."},
    {MAINPANEL, {MAINPANEL_SAVE}, "Save Button:",
     " This button saves the data of the stopped test to an export file."},
    {MAINPANEL, {MAINPANEL_RESET}, "Reset Button:",
     " This button clears the data of a test that was started or stopped automatically, so that Auto "
     "Start may begin another test.  Hot key: F9."},
    {MAINPANEL, {MAINPANEL_TORQUEUNITS}, "Torque Units:",
     " This selects the unit of measure of the torque sensor's readings and of the test."},
    {MAINPANEL, {MAINPANEL_LOADUNITS}, "Force Units:",
     " This selects the unit of measure of the load cell's readings and of the test.  PSI* and MPa* "
     "divide the load by the sample area."},
    {MAINPANEL, {MAINPANEL_PRESSUREUNITS}, "Pressure Units:",
     " This selects the unit of measure of the pressure sensor's readings and of the test."},
    {MAINPANEL, {MAINPANEL_EXTNUNITS}, "Extension Units:",
     " This selects the unit of measure of the extensometer's or LVDT's readings and of the test."},
    {MAINPANEL, {MAINPANEL_TRACK}, "Track:",
     " This shows the current reading of the active sensor while data is streaming."},
    {MAINPANEL, {MAINPANEL_VALLEY}, "Valley/Min:",
     " This shows the lowest reading since the valley was last reset."},
    {MAINPANEL, {MAINPANEL_PEAK}, "Peak/Max:",
     " This shows the highest reading since the peak was last reset."},
    {MAINPANEL, {MAINPANEL_RESETVALLEY}, "Reset Valley:",
     " This sets the valley to the current reading.  Hot key: F3."},
    {MAINPANEL, {MAINPANEL_RESETPEAK}, "Reset Peak:",
     " This sets the peak to the current reading.  Hot key: F2."},
    {MAINPANEL, {MAINPANEL_TARE}, "Tare:", " This tares the reading on the attached sensor to zero. Hot key: F5."},
    {MAINPANEL, {MAINPANEL_MESSAGE}, "Message:", " This shows the last status message of the system."},
    {MAINPANEL, {MAINPANEL_TESTLED}, "Test Running:", " This light is on while a test is running."},
    {MAINPANEL, {MAINPANEL_DATALED}, "Data Streaming:",
     " This light is on while the Morvane streams readings to the program."},
    {MAINPANEL, {MAINPANEL_AUTOIDLED}, "Auto ID LED:",
     " This light is on when Auto ID is enabled in the Morvane and the attached sensor was recognised by "
     "its identification tag."},
    {MAINPANEL, {MAINPANEL_TEMPCOMPLED}, "Temperature Compensation:",
     " This light is on while temperature compensation is enabled in the Morvane."},
    {MAINPANEL, {MAINPANEL_COMMSLED, MAINPANEL_COMMSLEDOFFLINE}, "Communications:",
     " The green light is on while the program is connected to the Morvane.  The yellow light shows that "
     "the system is offline and the communication settings may be changed."},
    {MAINPANEL, {MAINPANEL_CONNECTEDSENSOR}, "Connected Morvane Sensor:",
     " This shows the number (1 to 3) of the active sensor of the connected Morvane."},
    {MAINPANEL, {MAINPANEL_CONNECTEDADDRESS}, "Connected Morvane Address:",
     " This shows the bus address of the connected Morvane.  Address 0 is the factory address of a Morvane "
     "that has not been added to the system."},
};

// The resource constant of a loaded panel, from its handle; 0 for an unknown handle.
int PanelResource(int panel)
{
    struct Loaded {
        const int *handle;
        int resource;
    };
    static const Loaded loaded[] = {
        {&aboutpanel, ABOUTPANEL},        {&addcell, ADDUNITPANEL},          {&autotest, AUTOTESTPANEL},
        {&backuppanel, BACKUPPANEL},      {&backuppassword, BACKUPPWDPANEL}, {&bcalpassword, BOARDPWDPANEL},
        {&boardcal, BOARDCALPANEL},       {&cal, CALPANEL},                  {&caloptions, CALOPTIONSPANEL},
        {&cellsetup, UNITSETUPPANEL},     {&connecting, CONNECTPANEL},       {&daccalpanel, DACCALPANEL},
        {&daccalpassword, DACPWDPANEL},   {&editcomms, COMMSPANEL},          {&errorpanel, ERRORPANEL},
        {&helppanel, HELPPANEL},          {&limitpanel, AUTORELAYPANEL},     {&mainpanel, MAINPANEL},
        {&refinedata, REFINEDATAPANEL},   {&removecell, REMOVEUNITPANEL},    {&restorepanel, RESTOREPANEL},
        {&samplearea, SAMPLEAREAPANEL},   {&sensorsetup, SENSORSETUPPANEL},  {&waitpanel, WAITPANEL},
    };
    if (panel <= 0)
        return 0;
    for (const Loaded &l : loaded)
        if (*l.handle == panel)
            return l.resource;
    return 0;
}

}  // namespace

const char *HelpTableText(int panelResource, int control, const char **label)
{
    for (const HelpRow &row : kHelpRows) {
        if (row.panel != panelResource)
            continue;
        for (int c : row.controls) {
            if (c != 0 && c == control) {
                if (label)
                    *label = row.label;
                return row.text;
            }
        }
    }
    return nullptr;
}

void HelpText(const char *label, const char *text)
{
    InsertTextBoxLine(helppanel, HELPPANEL_TEXT, -1, label);
    InsertTextBoxLine(helppanel, HELPPANEL_TEXT, -1, " ");
    InsertTextBoxLine(helppanel, HELPPANEL_TEXT, -1, text);
}

void Help(int panel, int control)
{
    ResetTextBox(helppanel, HELPPANEL_TEXT, "");
    DisplayPanel(helppanel);
    const char *label = nullptr;
    if (const char *text = HelpTableText(PanelResource(panel), control, &label))
        HelpText(label, text);
}

int CVICALLBACK HelpOkCallBack(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        HidePanel(helppanel);
    return 0;
}

int CVICALLBACK HelpPanelCallBack(int, int, int event, void *, int, int)
{
    if (event == EVENT_CLOSE || event == EVENT_RIGHT_CLICK)
        HidePanel(helppanel);
    return 0;
}
