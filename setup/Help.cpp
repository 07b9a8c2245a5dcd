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
    // ---- board-calibration password, board calibration ----
    {BOARDPWDPANEL, {BOARDPWDPANEL_PASSWORD}, "Password Text Box:",
     " Type the board calibration password here.  The characters are not shown.  The password is set "
     "for the installation with the command strandline-rudu --set-password board."},
    {BOARDPWDPANEL, {BOARDPWDPANEL_OK}, "OK Button:",
     " This button checks the password and opens the Board Calibration panel."},
    {BOARDPWDPANEL, {BOARDPWDPANEL_CANCEL}, "Cancel Button:",
     " This button closes the password panel without opening the Board Calibration panel."},
    {BOARDCALPANEL, {BOARDCALPANEL_START}, "Start Board Cal:",
     " This button puts the Morvane in board calibration mode.  Once started, the board calibration "
     "must be completed before the panel can be closed."},
    {BOARDCALPANEL, {BOARDCALPANEL_OFFSET}, "Execute Board Offset Button:",
     " This button sends the analog gain and the sample rate and zeroes the Morvane's converter.  "
     "Remove any input from the sensor connector first."},
    {BOARDCALPANEL, {BOARDCALPANEL_FULLMVV}, "Full mV/V box:",
     " Enter the full-scale input in mV/V that is applied to the sensor connector for the gain step."},
    {BOARDCALPANEL, {BOARDCALPANEL_GAIN}, "Execute Board Gain Button:",
     " This button sets the Morvane's gain from the full-scale input applied to the sensor connector "
     "and completes the board calibration."},
    {BOARDCALPANEL, {BOARDCALPANEL_CLOSE}, "Close Button:",
     " This button closes the panel.  It is not available while a board calibration is under way."},
    {BOARDCALPANEL, {BOARDCALPANEL_ADDRESS}, "Morvane Address:",
     " This shows the address of the Morvane being calibrated."},
    {BOARDCALPANEL, {BOARDCALPANEL_MESSAGE}, "Message:",
     " This shows what to do next and the result of each step."},
    {BOARDCALPANEL, {BOARDCALPANEL_ANALOGGAIN}, "Analog Gain:",
     " This selects the analog gain of the Morvane's input stage for the board calibration."},
    {BOARDCALPANEL, {BOARDCALPANEL_SAMPLERATE}, "Sample Rate:",
     " This selects the number of readings a second the Morvane takes: 30, 60 or 120."},
    // ---- analog-output calibration, its password ----
    {DACCALPANEL, {DACCALPANEL_SETNGAIN}, "Set Negative Gain Cal Volts:",
     " This button makes the Morvane output the negative gain test voltage."},
    {DACCALPANEL, {DACCALPANEL_NGAIN}, "Negative Gain:",
     " This is the negative gain of the analog output.  Adjust it until the voltmeter reads the "
     "negative gain test voltage."},
    {DACCALPANEL, {DACCALPANEL_SENDNGAIN}, "Send Negative Gain:",
     " This button sends the negative gain to the Morvane.  It is in effect at once but is kept only "
     "when Save is clicked."},
    {DACCALPANEL, {DACCALPANEL_SETPGAIN}, "Set Positive Gain Cal Volts:",
     " This button makes the Morvane output the positive gain test voltage."},
    {DACCALPANEL, {DACCALPANEL_PGAIN}, "Positive Gain:",
     " This is the positive gain of the analog output.  Adjust it until the voltmeter reads the "
     "positive gain test voltage."},
    {DACCALPANEL, {DACCALPANEL_SENDPGAIN}, "Send Positive Gain:",
     " This button sends the positive gain to the Morvane.  It is in effect at once but is kept only "
     "when Save is clicked."},
    {DACCALPANEL, {DACCALPANEL_NGAINVOLTS}, "Negative Gain Cal Volts:",
     " Enter the negative test voltage for the negative gain calibration."},
    {DACCALPANEL, {DACCALPANEL_SETOFFSET}, "Set Offset Cal Volts:",
     " This button makes the Morvane output the offset test voltage."},
    {DACCALPANEL, {DACCALPANEL_OFFSET}, "Offset:",
     " This is the offset of the analog output, a whole number from -32768 to 32767.  Adjust it until "
     "the voltmeter reads the offset test voltage."},
    {DACCALPANEL, {DACCALPANEL_SENDOFFSET}, "Send Offset:",
     " This button sends the offset to the Morvane.  It is in effect at once but is kept only when "
     "Save is clicked."},
    {DACCALPANEL, {DACCALPANEL_PGAINVOLTS}, "Positive Gain Cal Volts:",
     " Enter the positive test voltage for the positive gain calibration."},
    {DACCALPANEL, {DACCALPANEL_SAVE}, "Save:",
     " This button makes the Morvane keep the offset, the positive gain and the negative gain shown."},
    {DACCALPANEL, {DACCALPANEL_OK}, "OK:",
     " This button returns the analog output to its own mode and closes the panel."},
    {DACCALPANEL, {DACCALPANEL_ADDRESS}, "Morvane Address:",
     " This shows the address of the Morvane being calibrated."},
    {DACCALPANEL, {DACCALPANEL_MESSAGE}, "Message:",
     " This shows the result of the last action."},
    {DACCALPANEL, {DACCALPANEL_OFFSETVOLTS}, "Offset Cal Volts:",
     " Enter the test voltage for the offset calibration, usually 0 volts."},
    {DACPWDPANEL, {DACPWDPANEL_PASSWORD}, "Password Text Box:",
     " Type the analog output calibration password here.  The characters are not shown.  The "
     "password is set for the installation with the command strandline-rudu --set-password dac."},
    {DACPWDPANEL, {DACPWDPANEL_OK}, "OK Button:",
     " This button checks the password and opens the Analog Output Calibration panel."},
    {DACPWDPANEL, {DACPWDPANEL_CANCEL}, "Cancel Button:",
     " This button closes the password panel without opening the Analog Output Calibration panel."},
    // ---- auto start/stop panel ----
    {AUTOTESTPANEL, {AUTOTESTPANEL_ENABLESTART}, "Enable Auto Start:",
     " This makes a test start by itself when the chosen reading crosses the start level, or the start "
     "time after Start is pressed.  Enable or edit Auto Start in Connect or Offline mode."},
    {AUTOTESTPANEL, {AUTOTESTPANEL_ENABLESTOP}, "Enable Auto Stop:",
     " This makes a test stop by itself when the chosen reading crosses the stop level, or when the test "
     "has run for the stop time.  Enable or edit Auto Stop in Connect or Offline mode."},
    {AUTOTESTPANEL,
     {AUTOTESTPANEL_STARTITEMLOAD, AUTOTESTPANEL_STARTITEMEXTN, AUTOTESTPANEL_STARTITEMPRES,
      AUTOTESTPANEL_STARTITEMTORQ},
     "Auto Start Item:", " This selects what starts the test: the reading, its peak or valley, or a time."},
    {AUTOTESTPANEL,
     {AUTOTESTPANEL_STOPITEMLOAD, AUTOTESTPANEL_STOPITEMEXTN, AUTOTESTPANEL_STOPITEMPRES,
      AUTOTESTPANEL_STOPITEMTORQ},
     "Auto Stop Item:", " This selects what stops the test: the reading, its peak or valley, or a time."},
    {AUTOTESTPANEL, {AUTOTESTPANEL_STARTCONDITION, AUTOTESTPANEL_STOPCONDITION}, "Condition:",
     " Less Than or Greater Than the level.  The stop condition follows the two levels: Greater Than when "
     "the stop level lies above the start level.  A time is always Greater Than."},
    {AUTOTESTPANEL, {AUTOTESTPANEL_STARTVALUE, AUTOTESTPANEL_STOPVALUE}, "Level:",
     " The level, in the test unit, that the reading must cross."},
    {AUTOTESTPANEL, {AUTOTESTPANEL_STARTTIME, AUTOTESTPANEL_STOPTIME}, "Time:",
     " Start: the seconds between pressing Start and the first reading recorded.  Stop: the length of "
     "the test in seconds.  The start time may not exceed the stop time."},
    {AUTOTESTPANEL, {AUTOTESTPANEL_SAVE}, "Save:",
     " This puts the settings in force.  Yellow frames around Start and Reset show that Auto Start is "
     "enabled, around Stop that Auto Stop is."},
    {AUTOTESTPANEL, {AUTOTESTPANEL_OK}, "OK:", " This closes the panel; settings not saved are dropped."},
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
