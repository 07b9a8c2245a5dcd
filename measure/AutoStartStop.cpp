/*
 * Edits the automatic start and stop settings through a working copy. Opening the panel copies
 * Test.AutoTest into TempAutoTest and draws it, and the field callbacks then change TempAutoTest
 * alone. Save reads the controls themselves, not TempAutoTest, and stores the result under the
 * data lock; closing the panel stores nothing. The start and stop halves share their drawing code
 * through two tables of control numbers, and one item ring per half is shown to suit the active
 * sensor. The lock is held only while settings are copied, not during drawing or popups.
 */
#include "measure/AutoStartStop.h"

#include "Strandline.h"
#include "measure/MainPanelFunctions.h"
#include "platform/CriticalSection.h"
#include "platform/UserInterface.h"
#include "setup/Help.h"

namespace {

// The controls of one half of the panel: automatic start or automatic stop.
struct Half {
  // Of value and time, ShowItem makes one visible and hides the other, depending on the chosen
  // item.
  int enable;
  int rings[4];  // item rings for load, extension (and LVDT), pressure and torque sensors
  int condition;
  int value;
  int time;
};

// The order of the rings here and in kStop must match the indexes RingOfSensorType returns: load
// 0, extension 1, pressure 2, torque 3.
const Half kStart = {AUTOTESTPANEL_ENABLESTART,
                     {AUTOTESTPANEL_STARTITEMLOAD, AUTOTESTPANEL_STARTITEMEXTN,
                      AUTOTESTPANEL_STARTITEMPRES, AUTOTESTPANEL_STARTITEMTORQ},
                     AUTOTESTPANEL_STARTCONDITION,
                     AUTOTESTPANEL_STARTVALUE,
                     AUTOTESTPANEL_STARTTIME};
const Half kStop = {AUTOTESTPANEL_ENABLESTOP,
                    {AUTOTESTPANEL_STOPITEMLOAD, AUTOTESTPANEL_STOPITEMEXTN,
                     AUTOTESTPANEL_STOPITEMPRES, AUTOTESTPANEL_STOPITEMTORQ},
                    AUTOTESTPANEL_STOPCONDITION,
                    AUTOTESTPANEL_STOPVALUE,
                    AUTOTESTPANEL_STOPTIME};

// The item ring (index into Half::rings) of a sensor type; -1 for a general sensor, which keeps
// whatever ring is shown.
int RingOfSensorType(int sensorType) {
  switch (sensorType) {
    case SENSOR_LOAD:
      return 0;
    case SENSOR_EXTENSOMETER:
    case SENSOR_LVDT:
      return 1;
    case SENSOR_PRESSURE:
      return 2;
    case SENSOR_TORQUE:
      return 3;
    default:
      return -1;
  }
}

void SetDimmed(int control, int dimmed) {
  SetCtrlAttribute(autotest, control, ATTR_DIMMED, dimmed);
}

void SetVisible(int panel, int control, int visible) {
  SetCtrlAttribute(panel, control, ATTR_VISIBLE, visible);
}

// The level or, for the time item, the time with the condition fixed at "greater than".
void ShowItem(int panel, int item, int conditionCtrl, int valueCtrl, int timeCtrl,
              unsigned char testUnit) {
  // Only items below AUTO_ITEM_TIME are levels of the reading; 3 and anything above it is treated
  // as time.
  const bool time = item >= AUTO_ITEM_TIME;
  if (time) {
    SetCtrlVal(panel, conditionCtrl, 1);
  } else {
    SetCtrlAttribute(panel, valueCtrl, ATTR_LABEL_TEXT, UnitLabel(testUnit));
  }
  // As an indicator the condition cannot be changed by the operator; choosing a level item again
  // makes it a normal control.
  SetCtrlAttribute(panel, conditionCtrl, ATTR_CTRL_MODE, time ? VAL_INDICATOR : VAL_NORMAL);
  SetVisible(panel, valueCtrl, time ? 0 : 1);
  SetVisible(panel, timeCtrl, time ? 1 : 0);
}

void DrawHalf(const Half& half, int ring, int enabled, int item, int condition, double value,
              double time, unsigned char testUnit) {
  // With ring -1 neither the visibility nor the selected item of the rings is touched, but
  // everything below is still drawn.
  if (ring >= 0) {
    // Exactly one ring is left visible; VisibleRing depends on this when Save looks for the ring
    // to read.
    for (int i = 0; i < 4; i++) SetVisible(autotest, half.rings[i], i == ring ? 1 : 0);
    SetCtrlVal(autotest, half.rings[ring], item);
  }
  SetCtrlVal(autotest, half.enable, enabled ? 1 : 0);
  const int dimmed = enabled == 1 ? 0 : 1;
  for (int r : half.rings) SetDimmed(r, dimmed);
  SetDimmed(half.condition, dimmed);
  SetDimmed(half.value, dimmed);
  SetDimmed(half.time, dimmed);

  SetCtrlVal(autotest, half.condition, condition);
  // Level and time are both filled in although one is hidden, so a later change of item uncovers
  // the stored number rather than an old one.
  DisplayFloatValue(autotest, half.value, value);
  DisplayFloatValue(autotest, half.time, time);
  // Last on purpose: for the time item it replaces the condition set above with the fixed 1.
  ShowItem(autotest, item, half.condition, half.value, half.time, testUnit);
}

// The item ring of a half that is shown (the sensor type's).
int VisibleRing(const Half& half) {
  for (int r : half.rings) {
    int visible = 0;
    GetCtrlAttribute(autotest, r, ATTR_VISIBLE, &visible);
    if (visible) return r;
  }
  // If no ring is visible the load ring is read, so the caller gets a valid control number in
  // every case.
  return half.rings[0];
}

// GetCtrlVal writes through the pointer in the control's own data type, so rings and check boxes
// are read here and the level and time numerics through DoubleValue.
int IntValue(int control) {
  int value = 0;
  GetCtrlVal(autotest, control, &value);
  return value;
}

double DoubleValue(int control) {
  double value = 0.0;
  GetCtrlVal(autotest, control, &value);
  return value;
}

unsigned char TestUnit(void) {
  // The guard is released on return, after the unit has been copied out.
  CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
  return Test.Units;
}

int ActiveSensorType(void) {
  return ActiveSensorRecord().Calibration.SensorType;
}

// The stop condition is never chosen: it follows the two levels, "greater than" when the stop
// level lies above the start level. A stop on time keeps its fixed "greater than" on the panel.
void FollowStopCondition(void) {
  // Start 5 and stop 20 gives 1; start 20 and stop 5 gives 0, and so do equal levels. For a stop
  // on time the stored condition still follows the levels, while the panel keeps showing 1.
  TempAutoTest.AutoStopCondition = TempAutoTest.AutoStartValue < TempAutoTest.AutoStopValue ? 1 : 0;
  if (TempAutoTest.StopItem < AUTO_ITEM_TIME)
    SetCtrlVal(autotest, AUTOTESTPANEL_STOPCONDITION, TempAutoTest.AutoStopCondition);
}

void ShowFrame(int control, int visible) {
  SetVisible(mainpanel, control, visible);
}

// Frames around Start and Reset for automatic start in force; without it Reset is dimmed too.
void ShowStartFrames(int enabled) {
  ShowFrame(MAINPANEL_STARTFRAME, enabled);
  ShowFrame(MAINPANEL_RESETFRAME, enabled);
  // Reset is only dimmed here; enabling shows the frames and leaves its dimming as it is.
  if (!enabled) SetCtrlAttribute(mainpanel, MAINPANEL_RESET, ATTR_DIMMED, 1);
}

// The common front of every callback: help on a right click; true on a commit.
bool Committed(int panel, int control, int event) {
  // A right click shows help and still returns false, so callers need just this one test before
  // acting.
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  return event == EVENT_COMMIT;
}

// Ends the setup mode that MenuEditTestSettingsCB began with OpeningASetupPanel, so each way of
// closing must pass through here. Edits not saved remain in TempAutoTest until the next opening
// overwrites them.
void CloseAutoTestPanel(void) {
  HidePanel(autotest);
  ClosingASetupPanel();
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void SetAutoTestPanel(AutoTestSettings* settings, unsigned char sensorType,
                      unsigned char testUnit) {
  // Without settings or before the panel is loaded this does nothing, so the main panel may ask
  // for a refresh at any time.
  if (!settings || autotest <= 0) return;
  const AutoTestSettings s = *settings;
  const int ring = RingOfSensorType(sensorType);
  DrawHalf(kStart, ring, s.AutoStartEnabled, s.StartItem, s.AutoStartCondition, s.AutoStartValue,
           s.AutoStartTime, testUnit);
  DrawHalf(kStop, ring, s.AutoStopEnabled, s.StopItem, s.AutoStopCondition, s.AutoStopValue,
           s.AutoStopTime, testUnit);
}

void RefreshAutoTestPanel(void) {
  AutoTestSettings settings;
  unsigned char unit;
  {
    // Settings and unit are copied in one hold so that they belong together. Drawing comes after
    // the release, so the receive timer does not wait for it.
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    settings = Test.AutoTest;
    unit = Test.Units;
  }
  SetAutoTestPanel(&settings, static_cast<unsigned char>(ActiveSensorType()), unit);
}

void AutoStartItem(int panel, int ring, int conditionCtrl, int valueCtrl, int timeCtrl,
                   AutoTestSettings* settings, unsigned char testUnit) {
  int item = 0;
  GetCtrlVal(panel, ring, &item);
  // Only the item is stored; the level and the time in settings stay, so switching to time and
  // back loses neither.
  settings->StartItem = item;
  ShowItem(panel, item, conditionCtrl, valueCtrl, timeCtrl, testUnit);
}

void AutoStopItem(int panel, int ring, int conditionCtrl, int valueCtrl, int timeCtrl,
                  AutoTestSettings* settings, unsigned char testUnit) {
  int item = 0;
  GetCtrlVal(panel, ring, &item);
  settings->StopItem = item;
  ShowItem(panel, item, conditionCtrl, valueCtrl, timeCtrl, testUnit);
}

// ---------------------------------------------------------------------------------------------
// The start half

int CVICALLBACK EnableAutoStartCB(int panel, int control, int event, void*, int, int) {
  if (!Committed(panel, control, event)) return 0;
  // Stored as exactly 1 or 0, because DrawHalf and Save compare the flag with 1.
  TempAutoTest.AutoStartEnabled = IntValue(control) ? 1 : 0;
  // The whole panel is redrawn from TempAutoTest to change the dimming, so an edit that its
  // callback had not stored there would be replaced by the older value.
  SetAutoTestPanel(&TempAutoTest, static_cast<unsigned char>(ActiveSensorType()), TestUnit());
  return 0;
}

static int StartItemChanged(int panel, int control, int event) {
  if (!Committed(panel, control, event)) return 0;
  AutoStartItem(panel, control, kStart.condition, kStart.value, kStart.time, &TempAutoTest,
                TestUnit());
  return 0;
}

// Each ring has its own callback, but the ring committed is passed on as control and all four
// store into the same StartItem, since only one ring is shown at a time.
int CVICALLBACK AutoStartItemLoadCB(int panel, int control, int event, void*, int, int) {
  return StartItemChanged(panel, control, event);
}
int CVICALLBACK AutoStartItemExtnCB(int panel, int control, int event, void*, int, int) {
  return StartItemChanged(panel, control, event);
}
int CVICALLBACK AutoStartItemPressureCB(int panel, int control, int event, void*, int, int) {
  return StartItemChanged(panel, control, event);
}
int CVICALLBACK AutoStartItemTorqueCB(int panel, int control, int event, void*, int, int) {
  return StartItemChanged(panel, control, event);
}

int CVICALLBACK AutoStartConditionCB(int panel, int control, int event, void*, int, int) {
  if (!Committed(panel, control, event)) return 0;
  TempAutoTest.AutoStartCondition = IntValue(control);
  // The stop condition depends on the two levels and not on this choice, so the call only brings
  // the stop button back in line with them.
  FollowStopCondition();
  return 0;
}

int CVICALLBACK AutoStartValueCB(int panel, int control, int event, void*, int, int) {
  if (!Committed(panel, control, event)) return 0;
  TempAutoTest.AutoStartValue = DoubleValue(control);
  // Writes the number back through DisplayFloatValue, so a typed level looks the same as one drawn
  // by DrawHalf.
  DisplayFloatValue(panel, control, TempAutoTest.AutoStartValue);
  // A new start level can turn the stop condition round: with the stop at 10, raising the start
  // from 5 to 15 changes it from 1 to 0.
  FollowStopCondition();
  return 0;
}

int CVICALLBACK AutoStartValueTimeCB(int panel, int control, int event, void*, int, int) {
  if (!Committed(panel, control, event)) return 0;
  TempAutoTest.AutoStartTime = DoubleValue(control);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The stop half

int CVICALLBACK EnableAutoStopCB(int panel, int control, int event, void*, int, int) {
  if (!Committed(panel, control, event)) return 0;
  TempAutoTest.AutoStopEnabled = IntValue(control) ? 1 : 0;
  SetAutoTestPanel(&TempAutoTest, static_cast<unsigned char>(ActiveSensorType()), TestUnit());
  return 0;
}

static int StopItemChanged(int panel, int control, int event) {
  if (!Committed(panel, control, event)) return 0;
  AutoStopItem(panel, control, kStop.condition, kStop.value, kStop.time, &TempAutoTest, TestUnit());
  // While time was chosen the button showed the fixed 1. Back on a level it must show what the
  // levels make, for instance 0 for start 20 and stop 5.
  if (TempAutoTest.StopItem < AUTO_ITEM_TIME) FollowStopCondition();
  return 0;
}

int CVICALLBACK AutoStopItemLoadCB(int panel, int control, int event, void*, int, int) {
  return StopItemChanged(panel, control, event);
}
int CVICALLBACK AutoStopItemExtnCB(int panel, int control, int event, void*, int, int) {
  return StopItemChanged(panel, control, event);
}
int CVICALLBACK AutoStopItemPressureCB(int panel, int control, int event, void*, int, int) {
  return StopItemChanged(panel, control, event);
}
int CVICALLBACK AutoStopItemTorqueCB(int panel, int control, int event, void*, int, int) {
  return StopItemChanged(panel, control, event);
}

int CVICALLBACK AutoStopConditionCB(int panel, int control, int event, void*, int, int) {
  if (!Committed(panel, control, event)) return 0;
  FollowStopCondition();  // the button only shows the condition the levels make
  return 0;
}

int CVICALLBACK AutoStopValueCB(int panel, int control, int event, void*, int, int) {
  if (!Committed(panel, control, event)) return 0;
  TempAutoTest.AutoStopValue = DoubleValue(control);
  DisplayFloatValue(panel, control, TempAutoTest.AutoStopValue);
  FollowStopCondition();
  return 0;
}

int CVICALLBACK AutoStopValueTimeCB(int panel, int control, int event, void*, int, int) {
  if (!Committed(panel, control, event)) return 0;
  // No condition to follow here: a stop on time is fixed at "greater than".
  TempAutoTest.AutoStopTime = DoubleValue(control);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Save, close, open

int CVICALLBACK SaveAutoTestCallback(int panel, int control, int event, void*, int, int) {
  if (!Committed(panel, control, event)) return 0;

  AutoTestSettings s;
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    // Starts from the settings in force, because the fields of a disabled half are not read below;
    // that half keeps the item, level and time it had when it was last saved enabled.
    s = Test.AutoTest;
  }
  s.AutoStartEnabled = IntValue(AUTOTESTPANEL_ENABLESTART) ? 1 : 0;
  s.AutoStopEnabled = IntValue(AUTOTESTPANEL_ENABLESTOP) ? 1 : 0;
  if (s.AutoStartEnabled == 1) {
    // Only the visible ring counts; the hidden ones may still hold items chosen for another sensor
    // type.
    s.StartItem = IntValue(VisibleRing(kStart));
    s.AutoStartCondition = IntValue(kStart.condition);
    s.AutoStartValue = DoubleValue(kStart.value);
    s.AutoStartTime = DoubleValue(kStart.time);
  }
  if (s.AutoStopEnabled == 1) {
    s.StopItem = IntValue(VisibleRing(kStop));
    // Taken from the button, which shows the condition made by the levels, or 1 for a stop on
    // time.
    s.AutoStopCondition = IntValue(kStop.condition);
    s.AutoStopValue = DoubleValue(kStop.value);
    s.AutoStopTime = DoubleValue(kStop.time);
  }

  // A start on time that would come after a stop on time is refused: automatic start is off.
  // Only two times can clash; a stop on a level keeps a time the panel does not even show.
  const bool timesClash = s.AutoStartEnabled == 1 && s.AutoStopEnabled == 1 &&
                          s.StartItem == AUTO_ITEM_TIME && s.StopItem == AUTO_ITEM_TIME &&
                          s.AutoStopTime < s.AutoStartTime;
  // Start 10 with stop 5 clashes; equal times pass. The popup waits for the operator and so comes
  // before the lock is taken, or the receive timer would be held up until it is answered.
  if (timesClash) {
    MessagePopup("Auto Start",
                 "Start Time cannot be greater than Stop Time.  Please enter valid "
                 "times.");
    s.AutoStartEnabled = 0;
  }

  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    // Stored as a whole in one hold, so a reader that takes the lock sees either the old settings
    // or the new ones, not a mixture.
    Test.AutoTest = s;
  }
  // Drawn from s after the clash check, so a refused start hides its frames and dims Reset.
  ShowStartFrames(s.AutoStartEnabled);
  ShowFrame(MAINPANEL_STOPFRAME, s.AutoStopEnabled);
  if (timesClash) {
    // The panel shows what is now in force.
    TempAutoTest.AutoStartEnabled = 0;
    // Redrawn from s and not TempAutoTest, since s is what was just stored; the start half appears
    // switched off but keeps the times that were typed.
    SetAutoTestPanel(&s, static_cast<unsigned char>(ActiveSensorType()), TestUnit());
    return -1;
  }
  return 0;
}

int CVICALLBACK TestSettingsOkCallback(int panel, int control, int event, void*, int, int) {
  // OK does not save: changes take effect only through SaveAutoTestCallback, which leaves the
  // panel open.
  if (Committed(panel, control, event)) CloseAutoTestPanel();
  return 0;
}

int CVICALLBACK AutoTestPanelCB(int, int, int event, void*, int, int) {
  if (event == EVENT_CLOSE) CloseAutoTestPanel();
  return 0;
}

void CVICALLBACK MenuEditTestSettingsCB(int, int, void*, int) {
  OpeningASetupPanel();
  AutoTestSettings settings;
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    settings = Test.AutoTest;
  }
  // The working copy and the drawing start from the same snapshot, so edits left unsaved at the
  // last closing do not come back.
  TempAutoTest = settings;
  SetAutoTestPanel(&settings, static_cast<unsigned char>(ActiveSensorType()), TestUnit());
  DisplayPanel(autotest);
}
