// The looks of the main panel and the menu bar for each Cell.Status: one table of dimming,
// control modes and LEDs per control, lamp and menu item, applied by SetMainPanelAndMenus. The
// mode state machine that moves between the states is in MainPanelFunctions.cpp.
#include <cstdio>
#include <cstring>

#include "Strandline.h"
#include "measure/MainPanelFunctions.h"
#include "measure/TestControl.h"
#include "platform/CriticalSection.h"
#include "platform/UserInterface.h"
#include "records/Globals.h"
#include "setup/CellSetupCallbacks.h"
#include "setup/SensorSetupCallbacks.h"

namespace {

// ---- dimming tables ------------------------------------------------------------------------
// One column per Cell.Status, -1 .. 10.
constexpr int FIRST_STATE = STATUS_NO_UNIT;
constexpr int LAST_STATE = STATUS_EDIT_COMMS;
constexpr int NUM_STATES = LAST_STATE - FIRST_STATE + 1;

// How a control looks in a state.
enum Look : unsigned char {
  ON,     // operable
  DIM,    // dimmed
  SHOWN,  // visible and undimmed, but an indicator
  CAL,    // ON when the active sensor is calibrated (SetupLevel 1 or more), else SHOWN
  NOID,   // ON unless automatic identification has recognised the sensor, then SHOWN
};

// How an LED is set in a state.
enum Lamp : unsigned char {
  OFF,
  LIT,
  MODE,    // the temperature-compensation mode, as set before the table
  ASIS,    // left as it is
  YELLOW,  // the yellow stand-in is shown (lit) and the green lamp hidden
};

// How a menu entry is set in a state.
enum MenuLook : unsigned char {
  M_ON,
  M_DIM,
  M_23,     // enabled only while QuorvelOpMode is 2 or 3
  M_23CAL,  // as M_23, and only for a calibrated active sensor
  M_KEEP,   // left as it is
};

struct ControlRow {
  int controls[4];
  int count;
  bool switchesMode;  // ON makes it operable again (rows that can be SHOWN)
  Look look[NUM_STATES];
};

struct LampRow {
  int control;
  Lamp lamp[NUM_STATES];
};

struct MenuRow {
  int item;
  MenuLook look[NUM_STATES];
};

//                                                          -1     0      1      2      3      4 5
//                                                          6      7      8      9      10
const ControlRow kControlRows[] = {
    {{MAINPANEL_MODESWITCH}, 1, true, {ON, ON, ON, ON, ON, ON, ON, ON, SHOWN, ON, SHOWN, ON}},
    {{MAINPANEL_SENSOR},
     1,
     true,
     {DIM, ON, DIM, ON, ON, NOID, NOID, SHOWN, SHOWN, SHOWN, SHOWN, DIM}},
    {{MAINPANEL_START}, 1, false, {DIM, DIM, DIM, DIM, DIM, DIM, DIM, ON, DIM, ON, DIM, DIM}},
    {{MAINPANEL_STOP}, 1, false, {DIM, DIM, DIM, DIM, DIM, DIM, DIM, DIM, ON, DIM, DIM, DIM}},
    {{MAINPANEL_SAVE}, 1, false, {DIM, DIM, DIM, DIM, DIM, DIM, DIM, DIM, DIM, ON, DIM, DIM}},
    {{MAINPANEL_TARE}, 1, false, {DIM, DIM, DIM, DIM, DIM, DIM, ON, ON, DIM, ON, DIM, DIM}},
    {{MAINPANEL_RESETPEAK, MAINPANEL_RESETVALLEY},
     2,
     false,
     {DIM, DIM, DIM, DIM, DIM, DIM, DIM, ON, DIM, ON, DIM, DIM}},
    {{MAINPANEL_LOADUNITS, MAINPANEL_EXTNUNITS, MAINPANEL_PRESSUREUNITS, MAINPANEL_TORQUEUNITS},
     4,
     true,
     {DIM, DIM, SHOWN, SHOWN, SHOWN, CAL, CAL, SHOWN, SHOWN, SHOWN, SHOWN, SHOWN}},
    {{MAINPANEL_TRACK, MAINPANEL_PEAK, MAINPANEL_VALLEY},
     3,
     false,
     {DIM, DIM, ON, ON, ON, ON, ON, ON, ON, ON, ON, ON}},
    {{MAINPANEL_RELAY1, MAINPANEL_RELAY2},
     2,
     true,
     {DIM, DIM, ON, ON, ON, ON, ON, ON, ON, ON, SHOWN, DIM}},
};

//                                             -1     0      1      2      3      4      5      6 7
//                                             8      9      10
const LampRow kLampRows[] = {
    {MAINPANEL_COMMSLED, {OFF, LIT, LIT, LIT, LIT, LIT, LIT, LIT, LIT, LIT, LIT, YELLOW}},
    {MAINPANEL_DATALED, {OFF, OFF, OFF, OFF, OFF, OFF, OFF, LIT, LIT, LIT, OFF, OFF}},
    {MAINPANEL_TESTLED, {OFF, OFF, OFF, OFF, OFF, OFF, OFF, OFF, LIT, OFF, OFF, OFF}},
    {MAINPANEL_TEMPCOMPLED, {OFF, OFF, OFF, OFF, MODE, MODE, MODE, MODE, MODE, MODE, MODE, MODE}},
    {MAINPANEL_AUTOIDLED, {OFF, OFF, OFF, OFF, ASIS, ASIS, ASIS, ASIS, ASIS, ASIS, ASIS, ASIS}},
};

//                                                  -1      0       1       2       3       4 5 6 7
//                                                  8       9       10
const MenuRow kMenuRows[] = {
    {MENUBAR_FILE, {M_ON, M_ON, M_ON, M_ON, M_ON, M_ON, M_ON, M_ON, M_DIM, M_ON, M_ON, M_ON}},
    {MENUBAR_FILE_COMMSETTINGS,
     {M_ON, M_ON, M_DIM, M_DIM, M_ON, M_ON, M_ON, M_ON, M_KEEP, M_ON, M_DIM, M_DIM}},
    {MENUBAR_FILE_EXIT,
     {M_ON, M_ON, M_DIM, M_DIM, M_ON, M_ON, M_ON, M_ON, M_DIM, M_ON, M_DIM, M_DIM}},
    {MENUBAR_HELPMENU_ABOUT,
     {M_ON, M_ON, M_ON, M_ON, M_KEEP, M_ON, M_ON, M_ON, M_DIM, M_ON, M_ON, M_ON}},
    {MENUBAR_TEST_REFINEDATA,
     {M_ON, M_ON, M_ON, M_ON, M_ON, M_ON, M_ON, M_DIM, M_DIM, M_ON, M_DIM, M_ON}},
    {MENUBAR_TEST_AUTORELAY,
     {M_ON, M_ON, M_ON, M_ON, M_ON, M_ON, M_ON, M_DIM, M_DIM, M_ON, M_DIM, M_ON}},
    {MENUBAR_MAINTENANCE_BACKUP,
     {M_DIM, M_DIM, M_ON, M_ON, M_ON, M_ON, M_ON, M_DIM, M_DIM, M_DIM, M_DIM, M_DIM}},
    {MENUBAR_TEST_AUTOSTARTSTOP,
     {M_ON, M_ON, M_DIM, M_ON, M_DIM, M_ON, M_ON, M_DIM, M_DIM, M_DIM, M_DIM, M_DIM}},
    {MENUBAR_TEST_SAMPLEAREA,
     {M_DIM, M_DIM, M_DIM, M_DIM, M_DIM, M_DIM, M_ON, M_ON, M_DIM, M_DIM, M_DIM, M_DIM}},
    {MENUBAR_MAINTENANCE_BOARDCAL,
     {M_DIM, M_23, M_23, M_23, M_23, M_23, M_23, M_DIM, M_DIM, M_DIM, M_DIM, M_DIM}},
    {MENUBAR_MORVANE_ADDUNIT,
     {M_DIM, M_23, M_DIM, M_DIM, M_DIM, M_DIM, M_DIM, M_DIM, M_DIM, M_DIM, M_DIM, M_DIM}},
    {MENUBAR_MORVANE_REMOVEUNIT,
     {M_DIM, M_DIM, M_23, M_23, M_23, M_23, M_23, M_DIM, M_DIM, M_DIM, M_DIM, M_DIM}},
    {MENUBAR_MORVANE_UNITSETUP,
     {M_DIM, M_DIM, M_DIM, M_23, M_23, M_23, M_23, M_DIM, M_DIM, M_DIM, M_DIM, M_DIM}},
    {MENUBAR_MORVANE_CALIBRATE,
     {M_DIM, M_DIM, M_DIM, M_DIM, M_23, M_23, M_23, M_DIM, M_DIM, M_DIM, M_DIM, M_KEEP}},
    {MENUBAR_MORVANE_SENSORSETUP,
     {M_DIM, M_DIM, M_DIM, M_DIM, M_DIM, M_23CAL, M_23CAL, M_DIM, M_DIM, M_DIM, M_DIM, M_DIM}},
    {MENUBAR_FILE_SAVETEST,
     {M_DIM, M_DIM, M_DIM, M_DIM, M_DIM, M_DIM, M_23, M_DIM, M_KEEP, M_ON, M_DIM, M_DIM}},
    {MENUBAR_MAINTENANCE_RESTORE,
     {M_DIM, M_DIM, M_ON, M_ON, M_ON, M_ON, M_ON, M_DIM, M_DIM, M_DIM, M_DIM, M_DIM}},
    {MENUBAR_MAINTENANCE_DACCAL,
     {M_DIM, M_DIM, M_DIM, M_DIM, M_DIM, M_ON, M_ON, M_DIM, M_DIM, M_DIM, M_DIM, M_DIM}},
    {MENUBAR_HELPMENU_HELP,
     {M_ON, M_ON, M_ON, M_ON, M_ON, M_ON, M_ON, M_ON, M_DIM, M_ON, M_ON, M_ON}},
};

bool ActiveSensorCalibrated(void) {
  return ActiveSensorRecord().SetupLevel >= 1;
}

bool SensorRecognisedByTag(void) {
  return Cell.Setup.AutoIDMode == 1 && Cell.Setup.AutoIDState == 1;
}

void ApplyLook(int control, Look look, bool switchesMode) {
  if (look == CAL)
    look = ActiveSensorCalibrated() ? ON : SHOWN;
  else if (look == NOID)
    look = SensorRecognisedByTag() ? SHOWN : ON;

  SetCtrlAttribute(mainpanel, control, ATTR_DIMMED, look == DIM ? 1 : 0);
  if (switchesMode && look != DIM)
    SetCtrlAttribute(mainpanel, control, ATTR_CTRL_MODE,
                     look == SHOWN ? VAL_INDICATOR : VAL_NORMAL);
}

void ApplyLamp(int control, Lamp lamp) {
  switch (lamp) {
    case OFF:
      SetCtrlVal(mainpanel, control, 0);
      break;
    case LIT:
      SetCtrlVal(mainpanel, control, 1);
      break;
    case MODE:
    case ASIS:
      break;
    case YELLOW:
      break;  // handled with the communications pair below
  }
}

// The green communications LED, or in state 10 the yellow one in its place.
void ApplyCommsLamps(Lamp lamp) {
  const bool yellow = lamp == YELLOW;
  SetCtrlAttribute(mainpanel, MAINPANEL_COMMSLEDOFFLINE, ATTR_VISIBLE, yellow ? 1 : 0);
  SetCtrlVal(mainpanel, MAINPANEL_COMMSLEDOFFLINE, yellow ? 1 : 0);
  SetCtrlAttribute(mainpanel, MAINPANEL_COMMSLED, ATTR_VISIBLE, yellow ? 0 : 1);
  if (!yellow) ApplyLamp(MAINPANEL_COMMSLED, lamp);
}

void ApplyMenuLook(int item, MenuLook look) {
  const int mode = QuorvelOpMode;
  const bool connected = mode == OPMODE_CONNECTED || mode == OPMODE_CONFIG;
  int dimmed = 0;
  switch (look) {
    case M_ON:
      dimmed = 0;
      break;
    case M_DIM:
      dimmed = 1;
      break;
    case M_23:
      dimmed = connected ? 0 : 1;
      break;
    case M_23CAL:
      dimmed = connected && ActiveSensorCalibrated() ? 0 : 1;
      break;
    case M_KEEP:
      return;
  }
  SetMenuBarAttribute(menubar, item, ATTR_DIMMED, dimmed);
}

}  // namespace

int SetMainPanelAndMenus(int state) {
  if (state < FIRST_STATE || state > LAST_STATE) return -1;
  const int column = state - FIRST_STATE;

  ResetCellSetupPanel();
  ResetSensorSetupPanel();
  SetCtrlVal(mainpanel, MAINPANEL_TEMPCOMPLED, Cell.Setup.TempCompMode ? 1 : 0);

  for (const ControlRow& row : kControlRows)
    for (int i = 0; i < row.count; i++)
      ApplyLook(row.controls[i], row.look[column], row.switchesMode);

  for (const LampRow& row : kLampRows) {
    if (row.control == MAINPANEL_COMMSLED)
      ApplyCommsLamps(row.lamp[column]);
    else
      ApplyLamp(row.control, row.lamp[column]);
  }

  for (const MenuRow& row : kMenuRows) ApplyMenuLook(row.item, row.look[column]);

  // A test kept after the unit was lost can still be saved off line.
  if (QuorvelOpMode == OPMODE_OFFLINE && UnsavedTestInMemory()) {
    SetCtrlAttribute(mainpanel, MAINPANEL_SAVE, ATTR_DIMMED, 0);
    SetMenuBarAttribute(menubar, MENUBAR_FILE_SAVETEST, ATTR_DIMMED, 0);
  }

  ShowMainPanelState();
  ProcessDrawEvents();
  return 0;
}

namespace {

// "H:MM:SS" of a test clock in seconds.
void FormatElapsed(double seconds, char* out, std::size_t size) {
  const long whole = seconds > 0 ? static_cast<long>(seconds) : 0;
  std::snprintf(out, size, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
}

}  // namespace

void ShowMainPanelState(void) {
  int running, readings, units;
  double elapsed = 0;
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    running = Test.AutoTestState == TEST_RUNNING;
    readings = Test.SampleCount;
    units = Test.Units;
    if (readings > 0 && readings <= MAX_TEST_SAMPLES)
      elapsed = Test.Samples[SAMPLE_TIME][readings - 1];
  }
  char clock[32];
  FormatElapsed(elapsed, clock, sizeof clock);

  // The title names the unit and its port while one is connected, and a running test's clock.
  char title[160] = "Strandline RUDU";
  if (QuorvelOpMode != OPMODE_OFFLINE && Cell.Address != 0) {
    const std::size_t n = std::strlen(title);
    std::snprintf(title + n, sizeof title - n, " - Morvane %d on COM%d", Cell.Address, Comport);
  }
  if (running) {
    const std::size_t n = std::strlen(title);
    std::snprintf(title + n, sizeof title - n, " - Test %s", clock);
  }
  SetPanelAttribute(mainpanel, ATTR_TITLE, title);

  char progress[96];
  std::snprintf(progress, sizeof progress, "Test time %s    %d readings recorded", clock, readings);
  SetCtrlVal(mainpanel, MAINPANEL_TESTPROGRESS, progress);
  SetCtrlAttribute(mainpanel, MAINPANEL_TESTPROGRESS, ATTR_VISIBLE, running);

  // The unit of the shown values beside Track, Peak and Valley.
  const char* unit = UnitLabel(units);
  for (int control : {MAINPANEL_TRACKUNIT, MAINPANEL_PEAKUNIT, MAINPANEL_VALLEYUNIT})
    SetCtrlVal(mainpanel, control, unit);
}
