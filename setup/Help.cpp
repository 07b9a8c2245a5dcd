/*
 * Finds and shows the help text of the control the user right-clicks. The run-time panel handle is
 * turned into the panel's resource constant, that constant and the control id select a row of a
 * constant table, and the row's heading and text are appended to the text box of the help panel.
 * The table and the handle map never change; what varies is the global panel handles, which are
 * read afresh on each lookup. The help panel must be loaded before help is asked for, and closing
 * it merely hides it, so the same panel serves the next right click.
 */
#include "setup/Help.h"

#include "Strandline.h"
#include "measure/Specimen.h"
#include "records/Globals.h"

namespace {

// One row of the help table: the controls of one panel that share a text.
struct HelpRow {
  // The constant is known at compile time, whereas a handle is given out when the panel is loaded,
  // so the table can hold only the former. Callers that have a handle must pass it through
  // PanelResource first. Both are plain ints, so the compiler does not notice a mix-up, and a
  // handle compared with this field could match the row of an unrelated panel.
  int panel;        // resource constant
  // A control constant identifies a control within its own panel, so the same number can occur on
  // several panels and means nothing without the panel field. Aggregate initialisation fills the
  // slots a row does not name with 0: the relay switch row holds RELAY1, RELAY2, 0, 0, 0, 0. The
  // calibration points and the relay unit selectors use all six slots, so a group of seven
  // controls needs a larger array or a second row; a seventh initialiser does not compile.
  int controls[6];  // control constants; unused slots are 0
  const char* label;
  const char* text;
};

// Adding a control means adding a row here, or adding its constant to a row whose text fits it.
// Adding a panel also needs an entry in PanelResource; without that its rows are never reached
// from a right click. Rows are grouped by panel for the reader only, since the lookup scans the
// whole table, but order decides a tie: if two rows named the same control of one panel, the
// earlier would be shown. Adjacent string literals are joined without a separator, so a space is
// needed on one side of each break inside a sentence.
const HelpRow kHelpRows[] = {
    // ---- main panel ----
    {MAINPANEL,
     {MAINPANEL_MODESWITCH},
     "Operation Mode:",
     " This switch sets the operating mode of the system.  Offline: the program does not talk to "
     "the "
     "Morvane, and the communication settings may be changed.  Connect: the program connects to "
     "the "
     "Morvane and reads its setup; the Morvane and its sensors may be set up and calibrated.  "
     "Test: the "
     "Morvane streams readings and tests may be run."},
    {MAINPANEL,
     {MAINPANEL_SENSOR},
     "Select Morvane Sensor:",
     " This selects which of the three sensors stored in the Morvane is active.  The Morvane reads "
     "and "
     "reports only the active sensor.  The sensor cannot be changed while data is streaming."},
    {MAINPANEL,
     {MAINPANEL_START},
     "Start Button:",
     " This button starts a test.  Data must be streaming (mode switch at Test).  While Auto Start "
     "is "
     "enabled a yellow frame is shown around the button.  Hot key: F1."},
    {MAINPANEL,
     {MAINPANEL_RELAYRESET},
     "Relay Button:",
     " This button allows the user to reset the state of the relay switches to their Normal "
     "position.  "
     "If the readings still meet a relay's change condition, the relay may change again at once.  "
     "The "
     "button has no effect on relays whose change item is time.  Hot key: F6."},
    {MAINPANEL,
     {MAINPANEL_RELAY1, MAINPANEL_RELAY2},
     "Relay Button:",
     " These switches show the state of the two relays in the Morvane and let the user switch them "
     "by "
     "hand.  While Auto Relay control is enabled for a relay, its switch only shows the state."},
    {MAINPANEL,
     {MAINPANEL_STOP},
     "Stop Button:",
     " This button stops a running test.  While Auto Stop is enabled a yellow frame is shown "
     "around the "
     "button.  Hot key: Esc."},
    {MAINPANEL,
     {MAINPANEL_SAVE},
     "Save Button:",
     " This button saves the data of the stopped test to an export file."},
    {MAINPANEL,
     {MAINPANEL_RESET},
     "Reset Button:",
     " This button clears the data of a test that was started or stopped automatically, so that "
     "Auto "
     "Start may begin another test.  Hot key: F9."},
    {MAINPANEL,
     {MAINPANEL_TORQUEUNITS},
     "Torque Units:",
     " This selects the unit of measure of the torque sensor's readings and of the test."},
    {MAINPANEL,
     {MAINPANEL_LOADUNITS},
     "Force Units:",
     " This selects the unit of measure of the load cell's readings and of the test.  PSI* and "
     "MPa* "
     "divide the load by the sample area."},
    {MAINPANEL,
     {MAINPANEL_PRESSUREUNITS},
     "Pressure Units:",
     " This selects the unit of measure of the pressure sensor's readings and of the test."},
    {MAINPANEL,
     {MAINPANEL_EXTNUNITS},
     "Extension Units:",
     " This selects the unit of measure of the extensometer's or LVDT's readings and of the test."},
    {MAINPANEL,
     {MAINPANEL_TRACK},
     "Track:",
     " This shows the current reading of the active sensor while data is streaming."},
    {MAINPANEL,
     {MAINPANEL_VALLEY},
     "Valley/Min:",
     " This shows the lowest reading since the valley was last reset."},
    {MAINPANEL,
     {MAINPANEL_PEAK},
     "Peak/Max:",
     " This shows the highest reading since the peak was last reset."},
    {MAINPANEL,
     {MAINPANEL_RESETVALLEY},
     "Reset Valley:",
     " This sets the valley to the current reading.  Hot key: F3."},
    {MAINPANEL,
     {MAINPANEL_RESETPEAK},
     "Reset Peak:",
     " This sets the peak to the current reading.  Hot key: F2."},
    {MAINPANEL,
     {MAINPANEL_TARE},
     "Tare:",
     " This tares the reading on the attached sensor to zero. Hot key: F5."},
    {MAINPANEL,
     {MAINPANEL_MESSAGE},
     "Message:",
     " This shows the last status message of the system."},
    {MAINPANEL, {MAINPANEL_TESTLED}, "Test Running:", " This light is on while a test is running."},
    {MAINPANEL,
     {MAINPANEL_DATALED},
     "Data Streaming:",
     " This light is on while the Morvane streams readings to the program."},
    {MAINPANEL,
     {MAINPANEL_AUTOIDLED},
     "Auto ID LED:",
     " This light is on when Auto ID is enabled in the Morvane and the attached sensor was "
     "recognised by "
     "its identification tag."},
    {MAINPANEL,
     {MAINPANEL_TEMPCOMPLED},
     "Temperature Compensation:",
     " This light is on while temperature compensation is enabled in the Morvane."},
    {MAINPANEL,
     {MAINPANEL_COMMSLED, MAINPANEL_COMMSLEDOFFLINE},
     "Communications:",
     " The green light is on while the program is connected to the Morvane.  The yellow light "
     "shows that "
     "the system is offline and the communication settings may be changed."},
    {MAINPANEL,
     {MAINPANEL_SPECIMEN},
     "Specimen:",
     " Opens the Specimen panel: the specimen ID, batch, material, customer or order, operator and"
     " notes kept with the next test, and the batch's acceptance limits."},
    {MAINPANEL,
     {MAINPANEL_CONNECTEDSENSOR},
     "Connected Morvane Sensor:",
     " This shows the number (1 to 3) of the active sensor of the connected Morvane."},
    {MAINPANEL,
     {MAINPANEL_CONNECTEDADDRESS},
     "Connected Morvane Address:",
     " This shows the bus address of the connected Morvane.  Address 0 is the factory address of a "
     "Morvane "
     "that has not been added to the system."},
    // ---- board-calibration password, board calibration ----
    {BOARDPWDPANEL,
     {BOARDPWDPANEL_PASSWORD},
     "Password Text Box:",
     " Type the board calibration password here.  The characters are not shown.  The password is "
     "set "
     "for the installation with the command strandline-rudu --set-password board."},
    {BOARDPWDPANEL,
     {BOARDPWDPANEL_OK},
     "OK Button:",
     " This button checks the password and opens the Board Calibration panel."},
    {BOARDPWDPANEL,
     {BOARDPWDPANEL_CANCEL},
     "Cancel Button:",
     " This button closes the password panel without opening the Board Calibration panel."},
    {BOARDCALPANEL,
     {BOARDCALPANEL_START},
     "Start Board Cal:",
     " This button puts the Morvane in board calibration mode.  Once started, the board "
     "calibration "
     "must be completed before the panel can be closed."},
    {BOARDCALPANEL,
     {BOARDCALPANEL_OFFSET},
     "Execute Board Offset Button:",
     " This button sends the analog gain and the sample rate and zeroes the Morvane's converter.  "
     "Remove any input from the sensor connector first."},
    {BOARDCALPANEL,
     {BOARDCALPANEL_FULLMVV},
     "Full mV/V box:",
     " Enter the full-scale input in mV/V that is applied to the sensor connector for the gain "
     "step."},
    {BOARDCALPANEL,
     {BOARDCALPANEL_GAIN},
     "Execute Board Gain Button:",
     " This button sets the Morvane's gain from the full-scale input applied to the sensor "
     "connector "
     "and completes the board calibration."},
    {BOARDCALPANEL,
     {BOARDCALPANEL_CLOSE},
     "Close Button:",
     " This button closes the panel.  It is not available while a board calibration is under way."},
    {BOARDCALPANEL,
     {BOARDCALPANEL_ADDRESS},
     "Morvane Address:",
     " This shows the address of the Morvane being calibrated."},
    {BOARDCALPANEL,
     {BOARDCALPANEL_MESSAGE},
     "Message:",
     " This shows what to do next and the result of each step."},
    {BOARDCALPANEL,
     {BOARDCALPANEL_ANALOGGAIN},
     "Analog Gain:",
     " This selects the analog gain of the Morvane's input stage for the board calibration."},
    {BOARDCALPANEL,
     {BOARDCALPANEL_SAMPLERATE},
     "Sample Rate:",
     " This selects the number of readings a second the Morvane takes: 30, 60 or 120."},
    // ---- analog-output calibration, its password ----
    {DACCALPANEL,
     {DACCALPANEL_SETNGAIN},
     "Set Negative Gain Cal Volts:",
     " This button makes the Morvane output the negative gain test voltage."},
    {DACCALPANEL,
     {DACCALPANEL_NGAIN},
     "Negative Gain:",
     " This is the negative gain of the analog output.  Adjust it until the voltmeter reads the "
     "negative gain test voltage."},
    {DACCALPANEL,
     {DACCALPANEL_SENDNGAIN},
     "Send Negative Gain:",
     " This button sends the negative gain to the Morvane.  It is in effect at once but is kept "
     "only "
     "when Save is clicked."},
    {DACCALPANEL,
     {DACCALPANEL_SETPGAIN},
     "Set Positive Gain Cal Volts:",
     " This button makes the Morvane output the positive gain test voltage."},
    {DACCALPANEL,
     {DACCALPANEL_PGAIN},
     "Positive Gain:",
     " This is the positive gain of the analog output.  Adjust it until the voltmeter reads the "
     "positive gain test voltage."},
    {DACCALPANEL,
     {DACCALPANEL_SENDPGAIN},
     "Send Positive Gain:",
     " This button sends the positive gain to the Morvane.  It is in effect at once but is kept "
     "only "
     "when Save is clicked."},
    {DACCALPANEL,
     {DACCALPANEL_NGAINVOLTS},
     "Negative Gain Cal Volts:",
     " Enter the negative test voltage for the negative gain calibration."},
    {DACCALPANEL,
     {DACCALPANEL_SETOFFSET},
     "Set Offset Cal Volts:",
     " This button makes the Morvane output the offset test voltage."},
    {DACCALPANEL,
     {DACCALPANEL_OFFSET},
     "Offset:",
     " This is the offset of the analog output, a whole number from -32768 to 32767.  Adjust it "
     "until "
     "the voltmeter reads the offset test voltage."},
    {DACCALPANEL,
     {DACCALPANEL_SENDOFFSET},
     "Send Offset:",
     " This button sends the offset to the Morvane.  It is in effect at once but is kept only when "
     "Save is clicked."},
    {DACCALPANEL,
     {DACCALPANEL_PGAINVOLTS},
     "Positive Gain Cal Volts:",
     " Enter the positive test voltage for the positive gain calibration."},
    {DACCALPANEL,
     {DACCALPANEL_SAVE},
     "Save:",
     " This button makes the Morvane keep the offset, the positive gain and the negative gain "
     "shown."},
    {DACCALPANEL,
     {DACCALPANEL_OK},
     "OK:",
     " This button returns the analog output to its own mode and closes the panel."},
    {DACCALPANEL,
     {DACCALPANEL_ADDRESS},
     "Morvane Address:",
     " This shows the address of the Morvane being calibrated."},
    {DACCALPANEL, {DACCALPANEL_MESSAGE}, "Message:", " This shows the result of the last action."},
    {DACCALPANEL,
     {DACCALPANEL_OFFSETVOLTS},
     "Offset Cal Volts:",
     " Enter the test voltage for the offset calibration, usually 0 volts."},
    {DACPWDPANEL,
     {DACPWDPANEL_PASSWORD},
     "Password Text Box:",
     " Type the analog output calibration password here.  The characters are not shown.  The "
     "password is set for the installation with the command strandline-rudu --set-password dac."},
    {DACPWDPANEL,
     {DACPWDPANEL_OK},
     "OK Button:",
     " This button checks the password and opens the Analog Output Calibration panel."},
    {DACPWDPANEL,
     {DACPWDPANEL_CANCEL},
     "Cancel Button:",
     " This button closes the password panel without opening the Analog Output Calibration panel."},
    // ---- auto start/stop panel ----
    {AUTOTESTPANEL,
     {AUTOTESTPANEL_ENABLESTART},
     "Enable Auto Start:",
     " This makes a test start by itself when the chosen reading crosses the start level, or the "
     "start "
     "time after Start is pressed.  Enable or edit Auto Start in Connect or Offline mode."},
    {AUTOTESTPANEL,
     {AUTOTESTPANEL_ENABLESTOP},
     "Enable Auto Stop:",
     " This makes a test stop by itself when the chosen reading crosses the stop level, or when "
     "the test "
     "has run for the stop time.  Enable or edit Auto Stop in Connect or Offline mode."},
    {AUTOTESTPANEL,
     {AUTOTESTPANEL_STARTITEMLOAD, AUTOTESTPANEL_STARTITEMEXTN, AUTOTESTPANEL_STARTITEMPRES,
      AUTOTESTPANEL_STARTITEMTORQ},
     "Auto Start Item:",
     " This selects what starts the test: the reading, its peak or valley, or a time."},
    {AUTOTESTPANEL,
     {AUTOTESTPANEL_STOPITEMLOAD, AUTOTESTPANEL_STOPITEMEXTN, AUTOTESTPANEL_STOPITEMPRES,
      AUTOTESTPANEL_STOPITEMTORQ},
     "Auto Stop Item:",
     " This selects what stops the test: the reading, its peak or valley, or a time."},
    {AUTOTESTPANEL,
     {AUTOTESTPANEL_STARTCONDITION},
     "Auto Start Condition:",
     " Less Than or Greater Than the start level.  The condition follows the two levels: Greater "
     "Than when "
     "the stop level lies above the start level.  A time is always Greater Than."},
    {AUTOTESTPANEL,
     {AUTOTESTPANEL_STARTVALUE, AUTOTESTPANEL_STARTTIME},
     "Auto Start Value:",
     " The level, in the test unit, that the reading must cross to start the test, or for a time "
     "the "
     "seconds between pressing Start and the first reading recorded.  The start time may not "
     "exceed the "
     "stop time."},
    {AUTOTESTPANEL,
     {AUTOTESTPANEL_STOPCONDITION},
     "Auto Stop Condition:",
     " Less Than or Greater Than the stop level.  The condition follows the two levels: Greater "
     "Than when "
     "the stop level lies above the start level.  A time is always Greater Than."},
    {AUTOTESTPANEL,
     {AUTOTESTPANEL_STOPVALUE, AUTOTESTPANEL_STOPTIME},
     "Auto Stop Value:",
     " The level, in the test unit, that the reading must cross to stop the test, or for a time "
     "the "
     "length of the test in seconds."},
    {AUTOTESTPANEL,
     {AUTOTESTPANEL_SAVE},
     "Save:",
     " This puts the settings in force.  Yellow frames around Start and Reset show that Auto Start "
     "is "
     "enabled, around Stop that Auto Stop is."},
    {AUTOTESTPANEL,
     {AUTOTESTPANEL_OK},
     "OK:",
     " This closes the panel; settings not saved are dropped."},
    // ---- add and remove a Morvane ----
    {ADDUNITPANEL,
     {ADDUNITPANEL_ADDRESS},
     "Morvane Address:",
     " Enter the bus address, 1 to 16, that the new Morvane is to have.  The address should be the "
     "Morvane's number on the bus.  Address 0 is the factory address and cannot be used."},
    {ADDUNITPANEL,
     {ADDUNITPANEL_ADD},
     "Add Morvane:",
     " This button gives the Morvane attached at the factory address the address entered and reads "
     "its "
     "setup.  Attach only the new Morvane at the factory address."},
    {ADDUNITPANEL, {ADDUNITPANEL_CLOSE}, "Close Button:", " This button closes the panel."},
    {REMOVEUNITPANEL,
     {REMOVEUNITPANEL_ADDRESS},
     "Morvane Address:",
     " This shows the address of the Morvane that will be removed from the system."},
    {REMOVEUNITPANEL,
     {REMOVEUNITPANEL_REMOVE},
     "Remove Morvane:",
     " This button sets the Morvane's address back to the factory address 0, so that it can be "
     "detached "
     "from the bus or added again under another address."},
    {REMOVEUNITPANEL, {REMOVEUNITPANEL_OK}, "OK Button:", " This button closes the panel."},
    // ---- backup and restore, the backup password ----
    {BACKUPPWDPANEL,
     {BACKUPPWDPANEL_PASSWORD},
     "Password Text Box:",
     " Type the backup password here.  The characters are not shown.  The password is set for the "
     "installation with the command strandline-rudu --set-password backup."},
    {BACKUPPWDPANEL,
     {BACKUPPWDPANEL_OK},
     "OK Button:",
     " This button checks the password and opens the Backup Settings panel."},
    {BACKUPPWDPANEL,
     {BACKUPPWDPANEL_CANCEL},
     "Cancel Button:",
     " This button closes the password panel without opening the Backup Settings panel."},
    {BACKUPPANEL,
     {BACKUPPANEL_ALL},
     "Backup All Checkbox:",
     " Check this box to back up the settings of all three sensors and the Morvane setup at once."},
    {BACKUPPANEL,
     {BACKUPPANEL_SENSOR1, BACKUPPANEL_SENSOR2, BACKUPPANEL_SENSOR3, BACKUPPANEL_UNIT},
     "Settings Checkboxes:",
     " Check the settings to back up: the calibration and setup of sensor 1, 2 or 3, and the "
     "Morvane "
     "setup.  The Morvane keeps the backup copy in its own memory."},
    {BACKUPPANEL,
     {BACKUPPANEL_GO},
     "Backup Button:",
     " This button tells the Morvane to copy the checked settings into its backup memory.  An "
     "earlier "
     "backup of the same settings is replaced."},
    {BACKUPPANEL, {BACKUPPANEL_OK}, "OK:", " This button closes the panel."},
    {BACKUPPANEL, {BACKUPPANEL_MESSAGE}, "Message:", " This shows the result of the last backup."},
    {RESTOREPANEL,
     {RESTOREPANEL_ALL},
     "Restore All Checkbox:",
     " Check this box to restore the settings of all three sensors and the Morvane setup at once."},
    {RESTOREPANEL,
     {RESTOREPANEL_SENSOR1, RESTOREPANEL_SENSOR2, RESTOREPANEL_SENSOR3, RESTOREPANEL_UNIT},
     "Settings Checkboxes:",
     " Check the settings to restore from the Morvane's backup memory: the calibration and setup "
     "of "
     "sensor 1, 2 or 3, and the Morvane setup."},
    {RESTOREPANEL,
     {RESTOREPANEL_GO},
     "Restore Button:",
     " This button tells the Morvane to replace the checked settings with its backup copy and then "
     "reads "
     "the Morvane's setup again.  The settings in use are lost."},
    {RESTOREPANEL, {RESTOREPANEL_OK}, "OK:", " This button closes the panel."},
    {RESTOREPANEL,
     {RESTOREPANEL_MESSAGE},
     "Message:",
     " This shows the result of the last restore."},
    // ---- calibration options, calibration ----
    {CALOPTIONSPANEL,
     {CALOPTIONSPANEL_CALIBRATE},
     "Calibrate:",
     " This button opens the Calibration panel to calibrate the active sensor step by step."},
    {CALOPTIONSPANEL,
     {CALOPTIONSPANEL_LOAD},
     "Load:",
     " This button opens the Calibration panel to load a calibration from a file and activate it "
     "in the "
     "Morvane."},
    {CALOPTIONSPANEL,
     {CALOPTIONSPANEL_VIEW},
     "View:",
     " This button shows the active sensor's calibration in the Calibration panel, where it may be "
     "checked or saved to a file."},
    {CALOPTIONSPANEL, {CALOPTIONSPANEL_CANCEL}, "Cancel:", " This button closes the panel."},
    {CALPANEL,
     {CALPANEL_ACTIVATE},
     "Activate Cal:",
     " This button sends the calibration shown to the Morvane for the active sensor and makes it "
     "the "
     "sensor's calibration."},
    {CALPANEL,
     {CALPANEL_LOADFROMFILE},
     "Load From File:",
     " This button loads a calibration from a file into the panel.  Activate Cal then sends it to "
     "the "
     "Morvane."},
    {CALPANEL,
     {CALPANEL_SAVETOFILE},
     "Save To File:",
     " This button saves the calibration shown to a file."},
    {CALPANEL,
     {CALPANEL_CHECK},
     "Calibration Check:",
     " This button switches the shunt resistor in and reads the value it gives, to check the "
     "calibration against the Calibration Check Value."},
    {CALPANEL,
     {CALPANEL_READY},
     "Ready Button:",
     " Click this button when the load or position asked for in the message box is applied.  The "
     "Morvane then takes the reading for the calibration point."},
    {CALPANEL,
     {CALPANEL_CALTYPE},
     "Calibration Type Switch:",
     " This selects the kind of calibration: one-point mV/V, two-point, six-point or shunt."},
    {CALPANEL, {CALPANEL_CALDATE}, "Calibration Date:", " This is the date of the calibration."},
    {CALPANEL,
     {CALPANEL_CHECKVALUE},
     "Calibration Check Value:",
     " This shows the value the shunt check gave when the sensor was calibrated.  A later check "
     "should "
     "give the same value."},
    {CALPANEL,
     {CALPANEL_SHUNTVALUE},
     "Shunt Value:",
     " This shows the value, in the calibration unit, that the shunt resistor simulates."},
    {CALPANEL,
     {CALPANEL_RATEDLOAD},
     "Rated Load:",
     " Enter the rated capacity of the sensor in the calibration unit."},
    {CALPANEL,
     {CALPANEL_SENSORTYPE},
     "Sensor Type:",
     " This selects the type of the sensor: load cell, extensometer, pressure, LVDT, general or "
     "torque."},
    {CALPANEL,
     {CALPANEL_LOADUNIT, CALPANEL_EXTNUNIT, CALPANEL_PRESSUREUNIT, CALPANEL_TORQUEUNIT},
     "Calibration Unit:",
     " This selects the unit of measure in which the sensor is calibrated.  It becomes the "
     "sensor's base "
     "unit."},
    {CALPANEL,
     {CALPANEL_POINT1, CALPANEL_POINT2, CALPANEL_POINT3, CALPANEL_POINT4, CALPANEL_POINT5,
      CALPANEL_POINT6},
     "Calibration Point:",
     " Enter the known load, extension or pressure of each calibration point, in the calibration "
     "unit."},
    {CALPANEL,
     {CALPANEL_MVV},
     "Calibration Point:",
     " Enter the sensor's output in mV/V at the calibration load, as given on its calibration "
     "certificate."},
    {CALPANEL,
     {CALPANEL_MASS},
     "Calibration Mass/Extn/Pressure:",
     " Enter the load, extension or pressure, in the calibration unit, at which the sensor gives "
     "the "
     "mV/V entered."},
    {CALPANEL,
     {CALPANEL_SAVE},
     "Save Button:",
     " This button stores the calibration taken in the Morvane for the active sensor."},
    {CALPANEL,
     {CALPANEL_SERIALTEXT},
     "Calibration Serial Number:",
     " Enter the serial number of the sensor, up to the length the Morvane keeps."},
    {CALPANEL,
     {CALPANEL_SERIALNUMBER},
     "Calibration Serial Number:",
     " Enter the serial number of the sensor.  This Morvane keeps serial numbers as whole "
     "numbers."},
    {CALPANEL,
     {CALPANEL_ACTIVESENSOR},
     "Active Sensor:",
     " This shows the number (1 to 3) of the sensor being calibrated."},
    {CALPANEL,
     {CALPANEL_QUIT},
     "Quit Button:",
     " This button ends the calibration under way; the sensor keeps its earlier calibration."},
    {CALPANEL, {CALPANEL_OK}, "OK Button:", " This button closes the panel."},
    {CALPANEL, {CALPANEL_ADDRESS}, "Morvane Address:", " This shows the address of the Morvane."},
    // ---- Morvane setup ----
    {UNITSETUPPANEL,
     {UNITSETUPPANEL_ADDRESS},
     "Morvane Address:",
     " This shows the bus address of the Morvane.  Address 0 means the Morvane is not in use on "
     "the "
     "system."},
    {UNITSETUPPANEL,
     {UNITSETUPPANEL_AOUTMODE},
     "Analog Output Control Mode :",
     " Sensor: the analog output follows the sensor's reading.  Control: the analog output holds "
     "the "
     "control voltage."},
    {UNITSETUPPANEL,
     {UNITSETUPPANEL_AOUTVOLTS},
     "Control Voltage:",
     " Enter the voltage the analog output holds in control mode.  It is not used in sensor mode."},
    {UNITSETUPPANEL,
     {UNITSETUPPANEL_TEMPCOMPPERIOD},
     "Compensation Period:",
     " Enter the number of samples between the pauses the Morvane takes for temperature "
     "compensation.  "
     "The minimum is 60."},
    {UNITSETUPPANEL,
     {UNITSETUPPANEL_AUTOID},
     "Auto ID:",
     " On: the Morvane recognises an attached sensor by its identification tag and makes it the "
     "active "
     "sensor."},
    {UNITSETUPPANEL,
     {UNITSETUPPANEL_SERIALNUMBER},
     "Serial Number:",
     " This shows the Morvane's serial number, set at the factory."},
    {UNITSETUPPANEL,
     {UNITSETUPPANEL_NAME},
     "Morvane Name:",
     " Enter a name for the Morvane of up to four characters."},
    {UNITSETUPPANEL,
     {UNITSETUPPANEL_TEMPCOMP},
     "Temperature Compensation:",
     " On: the Morvane pauses at the compensation period to correct its readings for temperature."},
    {UNITSETUPPANEL,
     {UNITSETUPPANEL_ACTIVATE},
     "Activate Setup Button:",
     " This button sends the settings shown to the Morvane and puts them in use."},
    {UNITSETUPPANEL,
     {UNITSETUPPANEL_LOAD},
     "Load Setup Button:",
     " This button loads settings from a Morvane setup file into the panel.  Activate then sends "
     "them to "
     "the Morvane."},
    {UNITSETUPPANEL,
     {UNITSETUPPANEL_SAVE},
     "Save Setup Button:",
     " This button saves the settings shown to a Morvane setup file."},
    {UNITSETUPPANEL,
     {UNITSETUPPANEL_OK},
     "OK Button:",
     " This button closes the panel; settings not activated are dropped."},
    {UNITSETUPPANEL,
     {UNITSETUPPANEL_MESSAGE},
     "Message:",
     " This shows the result of the last action."},
    // ---- communication settings ----
    {COMMSPANEL,
     {COMMSPANEL_CHANGE},
     "Change Comport:",
     " This button opens the serial port chosen and makes it the port the program uses."},
    {COMMSPANEL,
     {COMMSPANEL_OK},
     "OK Button:",
     " This button closes the panel.  Set the mode switch to Connect to connect to the Morvane."},
    {COMMSPANEL,
     {COMMSPANEL_COMPORT},
     "Comport Setting:",
     " This selects the serial port the Morvane is attached to."},
    // ---- auto relay ----
    {AUTORELAYPANEL,
     {AUTORELAYPANEL_RELAY1ENABLE},
     "Enable Auto Relay 1:",
     " Check this box to let the rules below switch relay 1 while data is streaming.  While it is"
     " checked the relay switch on the main panel only shows the state."},
    {AUTORELAYPANEL,
     {AUTORELAYPANEL_RELAY1NORMAL},
     "Relay 1 Normal Setting:",
     " This is the state, open or closed, that relay 1 is in until its change condition is met,"
     " and that it returns to when it is reset."},
    {AUTORELAYPANEL,
     {AUTORELAYPANEL_RELAY1CHANGEITEM},
     "Relay 1 Change Item:",
     " This selects what switches relay 1: the reading, its peak or valley, the mV/V reading, or"
     " the time since the test started."},
    {AUTORELAYPANEL,
     {AUTORELAYPANEL_RELAY1CHANGECONDITION},
     "Relay 1 Change Condition:",
     " Less Than or Greater Than the change value.  A time is always Greater Than."},
    {AUTORELAYPANEL,
     {AUTORELAYPANEL_RELAY1CHANGEVALUE, AUTORELAYPANEL_RELAY1CHANGETIME},
     "Relay 1 Change Value:",
     " Enter the level at which relay 1 changes from its normal setting, or for a time the seconds"
     " after the test started (at most 1800)."},
    {AUTORELAYPANEL,
     {AUTORELAYPANEL_RELAY1CHANGEUNITLOAD, AUTORELAYPANEL_RELAY1CHANGEUNITEXTN,
      AUTORELAYPANEL_RELAY1CHANGEUNITPRES, AUTORELAYPANEL_RELAY1CHANGEUNITTORQ,
      AUTORELAYPANEL_RELAY1CHANGEUNITTIME, AUTORELAYPANEL_RELAY1CHANGEUNITMVV},
     "Relay 1 Change Value Units:",
     " This selects the unit of measure of the change value.  The value is converted when the unit"
     " is changed."},
    {AUTORELAYPANEL,
     {AUTORELAYPANEL_RELAY1AUTORESET},
     "Relay 1 Auto Reset:",
     " On: relay 1 returns to its normal setting by itself when its reset condition is met.  Off:"
     " it stays changed until Reset Relays is clicked."},
    {AUTORELAYPANEL,
     {AUTORELAYPANEL_RELAY1RESETITEM},
     "Relay 1 Reset Item:",
     " This selects what resets relay 1: the reading, its peak or valley, the mV/V reading, or the"
     " time since the test started."},
    {AUTORELAYPANEL,
     {AUTORELAYPANEL_RELAY1RESETCONDITION},
     "Relay 1 Reset Condition:",
     " Less Than or Greater Than the reset value.  A time is always Greater Than."},
    {AUTORELAYPANEL,
     {AUTORELAYPANEL_RELAY1RESETVALUE, AUTORELAYPANEL_RELAY1RESETTIME},
     "Relay 1 Reset Value:",
     " Enter the level at which relay 1 returns to its normal setting, or for a time the seconds"
     " after the test started (at most 1800)."},
    {AUTORELAYPANEL,
     {AUTORELAYPANEL_RELAY1RESETUNITLOAD, AUTORELAYPANEL_RELAY1RESETUNITEXTN,
      AUTORELAYPANEL_RELAY1RESETUNITPRES, AUTORELAYPANEL_RELAY1RESETUNITTORQ,
      AUTORELAYPANEL_RELAY1RESETUNITTIME, AUTORELAYPANEL_RELAY1RESETUNITMVV},
     "Relay 1 Reset Value Units:",
     " This selects the unit of measure of the reset value.  The value is converted when the unit"
     " is changed."},
    {AUTORELAYPANEL,
     {AUTORELAYPANEL_RELAY2ENABLE},
     "Enable Auto Relay 2:",
     " Check this box to let the rules below switch relay 2 while data is streaming.  While it is"
     " checked the relay switch on the main panel only shows the state."},
    {AUTORELAYPANEL,
     {AUTORELAYPANEL_RELAY2NORMAL},
     "Relay 2 Normal Setting:",
     " This is the state, open or closed, that relay 2 is in until its change condition is met,"
     " and that it returns to when it is reset."},
    {AUTORELAYPANEL,
     {AUTORELAYPANEL_RELAY2CHANGEITEM},
     "Relay 2 Change Item:",
     " This selects what switches relay 2: the reading, its peak or valley, the mV/V reading, or"
     " the time since the test started."},
    {AUTORELAYPANEL,
     {AUTORELAYPANEL_RELAY2CHANGECONDITION},
     "Relay 2 Change Condition:",
     " Less Than or Greater Than the change value.  A time is always Greater Than."},
    {AUTORELAYPANEL,
     {AUTORELAYPANEL_RELAY2CHANGEVALUE, AUTORELAYPANEL_RELAY2CHANGETIME},
     "Relay 2 Change Value:",
     " Enter the level at which relay 2 changes from its normal setting, or for a time the seconds"
     " after the test started (at most 1800)."},
    {AUTORELAYPANEL,
     {AUTORELAYPANEL_RELAY2CHANGEUNITLOAD, AUTORELAYPANEL_RELAY2CHANGEUNITEXTN,
      AUTORELAYPANEL_RELAY2CHANGEUNITPRES, AUTORELAYPANEL_RELAY2CHANGEUNITTORQ,
      AUTORELAYPANEL_RELAY2CHANGEUNITTIME, AUTORELAYPANEL_RELAY2CHANGEUNITMVV},
     "Relay 2 Change Value Units:",
     " This selects the unit of measure of the change value.  The value is converted when the unit"
     " is changed."},
    {AUTORELAYPANEL,
     {AUTORELAYPANEL_RELAY2AUTORESET},
     "Relay 2 Auto Reset:",
     " On: relay 2 returns to its normal setting by itself when its reset condition is met.  Off:"
     " it stays changed until Reset Relays is clicked."},
    {AUTORELAYPANEL,
     {AUTORELAYPANEL_RELAY2RESETITEM},
     "Relay 2 Reset Item:",
     " This selects what resets relay 2: the reading, its peak or valley, the mV/V reading, or the"
     " time since the test started."},
    {AUTORELAYPANEL,
     {AUTORELAYPANEL_RELAY2RESETCONDITION},
     "Relay 2 Reset Condition:",
     " Less Than or Greater Than the reset value.  A time is always Greater Than."},
    {AUTORELAYPANEL,
     {AUTORELAYPANEL_RELAY2RESETVALUE, AUTORELAYPANEL_RELAY2RESETTIME},
     "Relay 2 Reset Value:",
     " Enter the level at which relay 2 returns to its normal setting, or for a time the seconds"
     " after the test started (at most 1800)."},
    {AUTORELAYPANEL,
     {AUTORELAYPANEL_RELAY2RESETUNITLOAD, AUTORELAYPANEL_RELAY2RESETUNITEXTN,
      AUTORELAYPANEL_RELAY2RESETUNITPRES, AUTORELAYPANEL_RELAY2RESETUNITTORQ,
      AUTORELAYPANEL_RELAY2RESETUNITTIME, AUTORELAYPANEL_RELAY2RESETUNITMVV},
     "Relay 2 Reset Value Units:",
     " This selects the unit of measure of the reset value.  The value is converted when the unit"
     " is changed."},
    {AUTORELAYPANEL,
     {AUTORELAYPANEL_ACTIVATE},
     "Activate Button:",
     " This button checks the rules and puts them in force for the active sensor.  Rules that are"
     " not valid are refused with a message."},
    {AUTORELAYPANEL,
     {AUTORELAYPANEL_LOAD},
     "Load Button:",
     " This button loads rules from a relay setup file into the panel.  Activate then puts them in"
     " force."},
    {AUTORELAYPANEL,
     {AUTORELAYPANEL_SAVE},
     "Save Button:",
     " This button saves the rules shown to a relay setup file."},
    {AUTORELAYPANEL,
     {AUTORELAYPANEL_OK},
     "OK Button:",
     " This button closes the panel; rules not activated are dropped."},
    {AUTORELAYPANEL,
     {AUTORELAYPANEL_ACTIVESENSOR},
     "Active Sensor:",
     " This shows the number (1 to 3) of the sensor the rules belong to."},
    // ---- refine data ----
    {REFINEDATAPANEL,
     {REFINEDATAPANEL_BASEMVV, REFINEDATAPANEL_BASELOAD, REFINEDATAPANEL_BASEEXTN,
      REFINEDATAPANEL_BASEPRES, REFINEDATAPANEL_BASETORQ},
     "Base Unit:",
     " This selects the unit of measure of x, the reading the polynomial is applied to."},
    {REFINEDATAPANEL,
     {REFINEDATAPANEL_ENABLE},
     "Enable Polynomial Data Filter:",
     " Check this box to offer the user-defined unit: the reading x in the base unit turned into"
     " a*x^5 + b*x^4 + c*x^3 + d*x^2 + e*x + f.  It appears in the unit menu under its label."},
    {REFINEDATAPANEL,
     {REFINEDATAPANEL_A},
     "a:",
     " Enter the coefficient a of x to the fifth in the polynomial."},
    {REFINEDATAPANEL,
     {REFINEDATAPANEL_B},
     "b:",
     " Enter the coefficient b of x to the fourth in the polynomial."},
    {REFINEDATAPANEL,
     {REFINEDATAPANEL_C},
     "c:",
     " Enter the coefficient c of x cubed in the polynomial."},
    {REFINEDATAPANEL,
     {REFINEDATAPANEL_D},
     "d:",
     " Enter the coefficient d of x squared in the polynomial."},
    {REFINEDATAPANEL,
     {REFINEDATAPANEL_E},
     "e:",
     " Enter the coefficient e of x in the polynomial."},
    {REFINEDATAPANEL, {REFINEDATAPANEL_F}, "f:", " Enter the constant term f of the polynomial."},
    {REFINEDATAPANEL,
     {REFINEDATAPANEL_SAVE},
     "Save:",
     " This button puts the polynomial, its base unit and its label in use."},
    {REFINEDATAPANEL,
     {REFINEDATAPANEL_LABEL},
     "Label:",
     " Enter the label of the user-defined unit, up to five characters.  It is shown in the unit"
     " menu and in exported tests."},
    {REFINEDATAPANEL,
     {REFINEDATAPANEL_OK},
     "OK:",
     " This button closes the panel; changes not saved are dropped."},
    // ---- sample area ----
    {SAMPLEAREAPANEL,
     {SAMPLEAREAPANEL_SHAPE},
     "Shape Selection Switch:",
     " This selects the shape of the sample's cross-section: a rectangle, a circle (a bar or a "
     "tube), or an "
     "area entered directly."},
    {SAMPLEAREAPANEL,
     {SAMPLEAREAPANEL_WIDTH},
     "Width/Outer Diameter:",
     " Enter the width of a rectangular sample or the outer diameter of a round one."},
    {SAMPLEAREAPANEL,
     {SAMPLEAREAPANEL_WIDTHUNIT},
     "Width/Outer Diameter Unit of Measure:",
     " This selects the unit of measure of the width or outer diameter."},
    {SAMPLEAREAPANEL,
     {SAMPLEAREAPANEL_THICKNESS},
     "Thickness/Inner Diameter:",
     " Enter the thickness of a rectangular sample, or the inner diameter of a tube (0 for a solid "
     "bar).  "
     "The inner diameter must be smaller than the outer one."},
    {SAMPLEAREAPANEL,
     {SAMPLEAREAPANEL_AREA},
     "Sample Area:",
     " This shows the cross-section computed from the dimensions, or takes the area when it is"
     " entered directly.  PSI* and MPa* divide the load by this area."},
    {SAMPLEAREAPANEL,
     {SAMPLEAREAPANEL_AREAUNIT},
     "Sample Area Unit of Measure:",
     " This selects the unit of measure of the sample area."},
    {SAMPLEAREAPANEL,
     {SAMPLEAREAPANEL_SAVE},
     "Save Button:",
     " This button puts the sample area in use for PSI* and MPa*."},
    {SAMPLEAREAPANEL,
     {SAMPLEAREAPANEL_OK},
     "OK Button:",
     " This button closes the panel; changes not saved are dropped."},
    {SAMPLEAREAPANEL,
     {SAMPLEAREAPANEL_THICKNESSUNIT},
     "Thickness/Inner Diameter Unit of Measure:",
     " This selects the unit of measure of the thickness or inner diameter."},
    // ---- sensor setup ----
    {SENSORSETUPPANEL,
     {SENSORSETUPPANEL_FILTER},
     "Filter Averaging:",
     " This field allows the user to set the number of points which will be averaged for filtering"
     " out noise. The minimum is zero and the maximum is 128."},
    {SENSORSETUPPANEL,
     {SENSORSETUPPANEL_ZEROVOLTS},
     "Zero Reading Voltage:",
     " Enter the voltage of the analog output at a zero reading."},
    {SENSORSETUPPANEL,
     {SENSORSETUPPANEL_MAXVOLTS},
     "Max Reading Voltage:",
     " Enter the voltage of the analog output at the sensor's full positive reading."},
    {SENSORSETUPPANEL,
     {SENSORSETUPPANEL_MINVOLTS},
     "Min Reading Voltage:",
     " Enter the voltage of the analog output at the sensor's full negative reading."},
    {SENSORSETUPPANEL,
     {SENSORSETUPPANEL_BASEUNIT},
     "Base Unit:",
     " This shows the unit of measure the sensor was calibrated in."},
    {SENSORSETUPPANEL,
     {SENSORSETUPPANEL_PERCENTBASE},
     "Base Percent Value:",
     " Enter the value, in the base unit, that counts as 100 per cent when readings are shown in"
     " per cent.  It may not be zero."},
    {SENSORSETUPPANEL,
     {SENSORSETUPPANEL_ACTIVATE},
     "Activate Setup Button:",
     " This button sends the settings shown to the Morvane for the active sensor and puts them in"
     " use."},
    {SENSORSETUPPANEL,
     {SENSORSETUPPANEL_LOAD},
     "Load Setup Button:",
     " This button loads settings from a sensor setup file into the panel.  Activate then sends"
     " them to the Morvane."},
    {SENSORSETUPPANEL,
     {SENSORSETUPPANEL_SAVE},
     "Save Setup Button:",
     " This button saves the settings shown to a sensor setup file."},
    {SENSORSETUPPANEL,
     {SENSORSETUPPANEL_OK},
     "OK Button:",
     " This button closes the panel; settings not activated are dropped."},
    {SENSORSETUPPANEL,
     {SENSORSETUPPANEL_DIGITS},
     "Display Precision:",
     " This selects the number of digits after the decimal point that the Morvane and the program"
     " show."},
    {SENSORSETUPPANEL,
     {SENSORSETUPPANEL_ACTIVESENSOR},
     "Active Sensor:",
     " This shows the number (1 to 3) of the sensor being set up."},
    {SENSORSETUPPANEL,
     {SENSORSETUPPANEL_DEFAULTLABEL},
     "Enable Default LCD Display Label:",
     " Check this box to let the Morvane's LCD display show the unit of measure instead of the"
     " label below."},
    {SENSORSETUPPANEL,
     {SENSORSETUPPANEL_LCDLABEL},
     "LCD Display Label:",
     " Enter the label, up to four characters, that the Morvane's LCD display shows beside the"
     " reading."},
    {SENSORSETUPPANEL,
     {SENSORSETUPPANEL_SERIALTEXT, SENSORSETUPPANEL_SERIALNUMBER},
     "Serial Number:",
     " This shows the serial number of the active sensor, set when it was calibrated."},

    // ---- test archive ----
    {ARCHIVEPANEL,
     {ARCHIVEPANEL_SEARCH},
     "Search:",
     " Type part of a unit name, a unit or sensor serial number, a unit label, a host name or a"
     " test id and press Enter: the table lists only the tests that match. Leave it empty to"
     " list every test."},
    {ARCHIVEPANEL,
     {ARCHIVEPANEL_SINCE, ARCHIVEPANEL_UNTIL},
     "Date Range:",
     " Enter the first and the last day, as YYYY-MM-DD, of the tests to list and press Enter;"
     " both days are included. Leave a field empty for no limit on that side."},
    {ARCHIVEPANEL,
     {ARCHIVEPANEL_BATCH},
     "Batch:",
     " Enter a batch's whole name and press Enter to list only its tests; leave it empty for"
     " every batch."},
    {ARCHIVEPANEL,
     {ARCHIVEPANEL_TESTS},
     "Tests:",
     " Every test kept in the test archive that the search and the dates select: its start,"
     " unit, sensor, unit label, peak, valley, duration and readings, and whether it was"
     " recovered after the program ended while it recorded. Click a heading to sort by that"
     " column, again to sort the other way. Click a test to select it; a double click opens it"
     " on the Test Plot."},
    {ARCHIVEPANEL,
     {ARCHIVEPANEL_MESSAGE},
     "Message:",
     " This shows how many tests are listed and the result of the last action."},
    {ARCHIVEPANEL,
     {ARCHIVEPANEL_OPEN},
     "Open:",
     " Draws the selected test on the Test Plot in place of what it shows, and takes the"
     " overlays off."},
    {ARCHIVEPANEL,
     {ARCHIVEPANEL_OVERLAY},
     "Overlay:",
     " Draws the selected test on the Test Plot beside what it shows, in a colour of its own."
     " Up to eight tests can be overlaid; Open starts again."},
    {ARCHIVEPANEL,
     {ARCHIVEPANEL_EXPORT},
     "Export:",
     " Writes the selected test to a test file of your choice, the same file that Save Test"
     " writes."},
    {ARCHIVEPANEL,
     {ARCHIVEPANEL_REPORT},
     "Report:",
     " Writes the one-page report of the selected test as a PDF file of your choice: the unit"
     " and sensor, the test's times and methods, peak, valley and final reading, the relay"
     " settings and events, and the plot. The lab's name and logo come from File > Report"
     " Settings."},
    {ARCHIVEPANEL,
     {ARCHIVEPANEL_DELETE},
     "Delete:",
     " Deletes the selected test from the test archive, after asking. A deleted test cannot be"
     " brought back; export it first to keep a copy."},
    {ARCHIVEPANEL,
     {ARCHIVEPANEL_STATS, ARCHIVEPANEL_VERDICTS},
     "Statistics:",
     " The statistics of the listed tests (enter a batch in the Batch field to see the batch's): "
     "for each"
     " result, how many tests have it, their mean, standard deviation, coefficient of"
     " variation, lowest and highest; below, how many passed and failed their limits. Tests in"
     " different units are counted apart."},
    {ARCHIVEPANEL,
     {ARCHIVEPANEL_BATCHREPORT},
     "Batch Report:",
     " Writes the report of the listed tests as a PDF file of your choice: their statistics,"
     " a line per specimen with its results and verdict, and their curves overlaid."},
    {ARCHIVEPANEL,
     {ARCHIVEPANEL_EXPORTCSV},
     "Export CSV:",
     " Writes the listed tests to a CSV file of your choice for a spreadsheet: a row per test"
     " with its fields and results, and beside it a second file (its name ending in"
     " -readings) with a row per reading."},
    {ARCHIVEPANEL, {ARCHIVEPANEL_CLOSE}, "Close:", " Closes the Test Archive panel."},

    // ---- report settings ----
    {REPORTPANEL,
     {REPORTPANEL_LAB},
     "Lab Name:",
     " Enter the name of your lab as the head of every test report shows it. Leave it empty for"
     " none."},
    {REPORTPANEL,
     {REPORTPANEL_LOGO},
     "Logo:",
     " This shows the logo file that test reports show beside the lab name, a copy kept in the"
     " data home; empty for none."},
    {REPORTPANEL,
     {REPORTPANEL_CHOOSELOGO},
     "Choose Logo:",
     " Choose a PNG or SVG image as the logo of test reports. A file that is not one is refused"
     " with the reason."},
    {REPORTPANEL, {REPORTPANEL_NOLOGO}, "No Logo:", " Test reports show no logo."},
    {REPORTPANEL,
     {REPORTPANEL_OK},
     "OK:",
     " Keeps the lab name and the logo for every test report and closes the panel."},
    {REPORTPANEL,
     {REPORTPANEL_CANCEL},
     "Cancel:",
     " Closes the panel; the lab name and the logo stay as they were."},

    // ---- specimen ----
    {SPECIMENPANEL,
     {SPECIMENPANEL_SPECIMENID},
     "Specimen ID:",
     " Enter the ID of the specimen the next test is of. After each test kept in the test archive"
     " it steps on by itself: B12-004 becomes B12-005."},
    {SPECIMENPANEL,
     {SPECIMENPANEL_BATCH},
     "Batch:",
     " Enter the batch the specimen belongs to. The acceptance limits below are kept with the"
     " batch's name; another batch's name shows its limits."},
    {SPECIMENPANEL, {SPECIMENPANEL_MATERIAL}, "Material:", " Enter the specimen's material."},
    {SPECIMENPANEL,
     {SPECIMENPANEL_CUSTOMER},
     "Customer or Order:",
     " Enter the customer or the order the test is for."},
    {SPECIMENPANEL,
     {SPECIMENPANEL_OPERATOR},
     "Operator:",
     " Enter who runs the test; it starts as the login name."},
    {SPECIMENPANEL, {SPECIMENPANEL_NOTES}, "Notes:", " Enter notes kept with the test."},
    {SPECIMENPANEL,
     {SPECIMENPANEL_LIMITON},
     "Batch Limits On:",
     " Choose whether the batch's acceptance limits apply to the peak, in the test unit, or to"
     " the peak stress, the peak divided by the sample area."},
    {SPECIMENPANEL,
     {SPECIMENPANEL_LOWER},
     "Lower Limit:",
     " Enter the lowest result that passes, or leave it empty for none."},
    {SPECIMENPANEL,
     {SPECIMENPANEL_UPPER},
     "Upper Limit:",
     " Enter the highest result that passes, or leave it empty for none. After Stop the main"
     " panel shows PASS or FAIL."},
    {SPECIMENPANEL,
     {SPECIMENPANEL_OK},
     "OK:",
     " Keeps the fields for the next tests and the limits with the batch, and closes the panel."},
    {SPECIMENPANEL,
     {SPECIMENPANEL_CANCEL},
     "Cancel:",
     " Closes the panel; the fields and the limits stay as they were."},
};

// The resource constant of a loaded panel, from its handle; 0 for an unknown handle.
int PanelResource(int panel) {
  // Pairs the global variable that holds a panel's handle with that panel's resource constant. It
  // is declared inside the function because nothing else needs the pairing. The member order
  // matters to the braces below, where the address comes first and the constant second.
  struct Loaded {
    // Points at the global instead of holding its value. A panel may be loaded, or loaded again
    // under another handle, after this array has been set up, and the pointer still leads to the
    // current handle. A stored value would stay at whatever the global held when the array was
    // initialised.
    const int* handle;
    int resource;
  };
  // Static, so the array is set up once and not on every right click; this works because it holds
  // addresses, which do not change, and not handles, which may. A panel missing from the list
  // yields 0 and so opens an empty help panel. Some entries, such as ABOUTPANEL, ERRORPANEL and
  // WAITPANEL, have no rows in the help table; for these the handle is recognised but the text
  // lookup still finds nothing.
  static const Loaded loaded[] = {
      {&aboutpanel, ABOUTPANEL},         {&addcell, ADDUNITPANEL},
      {&autotest, AUTOTESTPANEL},        {&backuppanel, BACKUPPANEL},
      {&backuppassword, BACKUPPWDPANEL}, {&bcalpassword, BOARDPWDPANEL},
      {&boardcal, BOARDCALPANEL},        {&cal, CALPANEL},
      {&caloptions, CALOPTIONSPANEL},    {&cellsetup, UNITSETUPPANEL},
      {&connecting, CONNECTPANEL},       {&daccalpanel, DACCALPANEL},
      {&daccalpassword, DACPWDPANEL},    {&editcomms, COMMSPANEL},
      {&errorpanel, ERRORPANEL},         {&helppanel, HELPPANEL},
      {&limitpanel, AUTORELAYPANEL},     {&mainpanel, MAINPANEL},
      {&refinedata, REFINEDATAPANEL},    {&removecell, REMOVEUNITPANEL},
      {&restorepanel, RESTOREPANEL},     {&samplearea, SAMPLEAREAPANEL},
      {&sensorsetup, SENSORSETUPPANEL},  {&waitpanel, WAITPANEL},
      {&archivepanel, ARCHIVEPANEL},     {&reportpanel, REPORTPANEL},
      {&specimenpanel, SPECIMENPANEL},
  };
  // Loaded panels have positive handles. Without this test, a panel argument of 0 would match the
  // first global that still holds 0, and a negative error code kept in place of a handle could
  // match in the same way; either would give the help of a panel that is not on the screen.
  if (panel <= 0) return 0;
  // Each step reads the handle through the pointer at that moment. For example, if mainpanel holds
  // 3 and panel is 3, the entries before it fail the comparison and the one for mainpanel returns
  // MAINPANEL. The value 3 itself is never compared with a resource constant.
  for (const Loaded& l : loaded)
    if (*l.handle == panel) return l.resource;
  // Reached for a valid handle that belongs to none of the listed panels. The 0 passes on into
  // HelpTableText, where no row is filed under panel 0, so the caller needs no separate test for
  // an unknown panel.
  return 0;
}

}  // namespace

// Searches by resource constant, not by handle, so it works without any panel being loaded. It
// returns the text of the first row that matches both panel and control, and null when there is
// none. The text and the label are string literals: they stay valid for the life of the program
// and the caller must not free or change them. The label is an optional second result, written
// only on a match, so a caller that passes a pointer should set its variable beforehand.
const char* HelpTableText(int panelResource, int control, const char** label) {
  // A plain scan from the top, which needs no sorting or index. It runs once per right click, so
  // the length of the table has no noticeable cost, and rows can be added in any position.
  for (const HelpRow& row : kHelpRows) {
    // The panel has to be tested before the controls, because control constants are unique only
    // within a panel. Without this line, a control of the specimen panel could return the text of
    // a main panel control that happens to have the same number.
    if (row.panel != panelResource) continue;
    // Goes through all six slots, including unused ones. The scan does not stop at the first 0, so
    // a used slot after an unused one would still be found.
    for (int c : row.controls) {
      // The test against 0 keeps unused slots from matching. Without it, asking for control 0 of
      // MAINPANEL would match the second slot of the very first row and return the mode switch
      // text; with it, the same question runs through the whole table and returns null.
      if (c != 0 && c == control) {
        // Lets a caller that wants only the text, or only to know whether there is one, pass null
        // for the label.
        if (label) *label = row.label;
        // Returns out of both loops at once, so later rows are not looked at and the first match
        // wins.
        return row.text;
      }
    }
  }
  // Covers three cases alike: an unknown panel, a panel without rows, and a control that no row of
  // its panel names. The label variable has not been touched in any of them.
  return nullptr;
}

// Counts rows, not controls, so controls that share a text count once. The Backup panel gives 5,
// although its rows name 8 controls, because the four settings boxes share one row. A panel
// without rows, or a constant that is not in the table, gives 0. Like HelpTableText it takes the
// resource constant and not the handle.
int HelpRowCount(int panelResource) {
  // Starts at 0 on each call, so the result depends on the table alone.
  int rows = 0;
  // Has to go through the whole table: nothing enforces that the rows of one panel stand together,
  // so stopping at the first row of another panel could miss some.
  for (const HelpRow& row : kHelpRows)
    if (row.panel == panelResource) rows++;
  // Equals the number of different help entries that HelpTableText can return for this panel, as
  // long as no row is hidden by an earlier one that names the same controls.
  return rows;
}

// Appends a heading, a spacing line and the body to whatever the text box already holds. It
// neither clears the box nor shows the panel; Help does both before calling it, and another caller
// has to do the same if it wants the text to stand alone. Both pointers are handed on without a
// test, so they should not be null.
void HelpText(const char* label, const char* text) {
  // Index -1 appends after the last line. The three calls therefore appear in the order in which
  // they are made, and swapping them would swap the lines on the panel.
  InsertTextBoxLine(helppanel, HELPPANEL_TEXT, -1, label);
  // A line holding one space separates the heading from the text.
  InsertTextBoxLine(helppanel, HELPPANEL_TEXT, -1, " ");
  // The body goes in as a single string. The pieces it is written in within the table were joined
  // by the compiler, so their breaks do not show up as line breaks here.
  InsertTextBoxLine(helppanel, HELPPANEL_TEXT, -1, text);
}

// The common entry for a right click anywhere in the program: it takes the panel handle and
// control id just as a callback receives them. The help panel is shown whether or not there is a
// text, so a control without a row gives an empty panel and no error message. For a right click on
// the Start button, PanelResource turns the handle into MAINPANEL, HelpTableText finds the row
// with MAINPANEL_START, and the box then holds "Start Button:", a spacing line and the
// description.
void Help(int panel, int control) {
  // Must come before the new text, because HelpText only appends; otherwise each right click would
  // add its text below the earlier ones. It also empties the box when the new control has no help,
  // so the text of the previous control is not taken for this one's.
  ResetTextBox(helppanel, HELPPANEL_TEXT, "");
  // Stands outside the test for a text, which is why the panel opens even when nothing is found.
  // If the panel is already on the screen from an earlier right click, it is reused with the new
  // content.
  DisplayPanel(helppanel);
  // Set to null because HelpTableText leaves it alone when nothing matches. It is used only inside
  // the branch where a text was found, and there the same row has supplied it.
  const char* label = nullptr;
  // An unknown handle needs no test of its own: PanelResource gives 0, no row matches, text is
  // null and the box stays empty. On a match, label and text come from one row, so the heading
  // cannot belong to another control.
  if (const char* text = HelpTableText(PanelResource(panel), control, &label))
    HelpText(label, text);
}

// For controls whose only reaction to the user is to show help. It does not depend on which
// control it is attached to, since panel and control arrive as arguments, so one function can
// serve controls on different panels. Controls that also act on a commit have their own callbacks,
// which call Help themselves on a right click, as those of the unit setup panel do.
int CVICALLBACK ControlHelpCB(int panel, int control, int event, void*, int, int) {
  // Callbacks receive many kinds of events, such as focus changes, key presses and commits.
  // Without this test the help panel would open on each of them.
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  // Returning 0 lets the library carry on with its normal handling of the event, so typing and
  // selecting in the control work as usual.
  return 0;
}

// Belongs to the button that dismisses the help. Its panel and control arguments are unnamed
// because the panel to hide is the global helppanel in any case.
int CVICALLBACK HelpOkCallBack(int, int, int event, void*, int, int) {
  // Acts on the commit alone, so merely moving the focus to the button leaves the help on the
  // screen. The panel is hidden and not discarded: its handle stays valid, and the next call of
  // Help can fill and show it again without loading it.
  if (event == EVENT_COMMIT) HidePanel(helppanel);
  // The value is the same whether the panel was hidden or the event was ignored.
  return 0;
}

// Receives events of the help panel itself, so the user can dismiss the help without aiming for
// the button. It shares the signature of the control callbacks, but none of its arguments except
// the event is used.
int CVICALLBACK HelpPanelCallBack(int, int, int event, void*, int, int) {
  // Two ways out: the window's close box and a right click. Here a right click puts the help away,
  // whereas on other panels it brings help up, so this callback must not call Help. As with the
  // button, the panel is only hidden and can be shown again. The text stays in the box until the
  // next Help call clears it.
  if (event == EVENT_CLOSE || event == EVENT_RIGHT_CLICK) HidePanel(helppanel);
  // Events other than these two pass through without effect, so the panel can still be moved and
  // its text scrolled in the usual way.
  return 0;
}
