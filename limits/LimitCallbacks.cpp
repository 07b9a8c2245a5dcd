/*
 * Lets the operator move the two relays by hand, reset them, and edit the rules that switch them
 * automatically. The live rules and relay states sit in the active sensor's record, read and
 * written here under Varnox_GUI_COMMS_Datalock; code that sends states takes RelayLock first and
 * keeps it until the record is updated. The rule panel works on a copy in TempSensor.Limits: the
 * menu callback fills it, each control's callback finds its relay and part through the kRelay
 * table and edits it, and Activate checks it and hands it to ActivateLimits. Save and Load
 * exchange the same kind of rules with a setup file and leave the live ones alone. The panel holds
 * either an engineering level, an mV/V level or a time per part, depending on the test unit and
 * the chosen item.
 */
#include "limits/LimitCallbacks.h"

#include <cstring>
#include <string>

#include "Strandline.h"
#include "limits/LimitFiles.h"
#include "limits/LimitFunctions.h"
#include "measure/Audit.h"
#include "measure/MainPanelFunctions.h"
#include "measure/UnitFunctions.h"
#include "platform/CriticalSection.h"
#include "platform/UserInterface.h"
#include "records/Error.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "setup/Help.h"

namespace {

// The per-relay tables here are indexed from 0, while the control names and message texts count
// from 1, so entry 0 belongs to relay 1.
const int kSwitches[NUM_RELAYS] = {MAINPANEL_RELAY1, MAINPANEL_RELAY2};
const int kAutoIndicators[NUM_RELAYS] = {MAINPANEL_RELAY1AUTO, MAINPANEL_RELAY2AUTO};

// These end in a space because ManualRelaySwitch appends the outcome to the same message line.
const char* const kOverrideText[NUM_RELAYS] = {
    "Auto Relay 1 manually overriden. Auto Relay 1 disabled. ",
    "Auto Relay 2 manually overriden. Auto Relay 2 disabled. "};
const char* const kManualFailedText[NUM_RELAYS] = {"Unable to set Relay 1. Check communications.",
                                                   "Unable to set Relay 2. Check communications."};
const char* const kClosedText[NUM_RELAYS] = {"Relay 1 is closed.", "Relay 2 is closed."};
const char* const kOpenText[NUM_RELAYS] = {"Relay 1 is open.", "Relay 2 is open."};
const char* const kResetFailedText[NUM_RELAYS] = {
    "Unable to set Relay Switch 1. Please check connections and try again.",
    "Unable to set Relay Switch 2. Please check connections and try again."};

// Any nonzero state shows as closed, so a record value other than 0 or 1 still gives the switch a
// valid position.
void ShowSwitch(int r, int state) {
  SetCtrlVal(mainpanel, kSwitches[r], state ? 1 : 0);
}

// The relay states the records say the unit has.
void ReadRelayStates(int states[NUM_RELAYS]) {
  // Both states are copied under one lock, so the pair belongs to one moment. The caller must not
  // rely on them staying current once this returns.
  CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
  const SensorRecord& sensor = ActiveSensorRecord();
  for (int r = 0; r < NUM_RELAYS; r++) states[r] = sensor.Limits[r].RelayState;
}

// Moving a relay's switch by hand: an enabled rule on it is switched off first, then both
// states go to the unit. The switch shows the state the unit has when the send fails.
int ManualRelaySwitch(int r) {
  // Declared outside the locked block because the message and the result are still needed after
  // RelayLock is released, when the outcome is shown.
  std::string message;
  int result;
  {
    // Held from switching off the rule until the new state is recorded, so other holders of
    // RelayLock cannot send states in between. The data lock is taken inside it for short spells
    // and is free during the send.
    CriticalSectionGuard relays(&RelayLock);
    int enabled[NUM_RELAYS];
    bool overridden = false;
    {
      CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
      SensorRecord& sensor = ActiveSensorRecord();
      LimitRecord& rule = sensor.Limits[r];
      // The rule goes off before the send; otherwise it could move the relay back. Its event flag
      // and switch requests are cleared in the same locked block, so a thread holding the data
      // lock does not see a disabled rule with these still set.
      if (rule.RelayEnabled == 1) {
        rule.RelayEnabled = 0;
        rule.AutoReset = 0;
        Test.RelayEvents[r].Changed = 0;
        SwitchRelayReset[r] = 0;
        SwitchRelaySet[r] = 0;
        overridden = true;
      }
      // Copied while the lock is held, so that the indicators can be updated after it is released.
      for (int i = 0; i < NUM_RELAYS; i++) enabled[i] = sensor.Limits[i].RelayEnabled;
    }
    if (overridden) {
      SetMainPanelRelayAutoState(enabled[0], enabled[1]);
      message = kOverrideText[r];
    }

    // The switch control has already moved when the commit arrives, so the wanted state is read
    // from it and reduced to 0 or 1.
    int wanted = 0;
    GetCtrlVal(mainpanel, kSwitches[r], &wanted);
    wanted = wanted ? 1 : 0;
    int states[NUM_RELAYS];
    ReadRelayStates(states);
    // SendRelayStates takes both relays at once, so the other one is sent with its recorded state.
    // With recorded states 1 and 0, closing relay 2 sends 1 and 1.
    states[r] = wanted;
    result = SendRelayStates(states[0], states[1]);
    // The record changes after a successful send and not before, so it keeps matching the unit
    // when the send fails.
    if (result == 0) {
      CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
      ActiveSensorRecord().Limits[r].RelayState = wanted;
    }
  }

  int states[NUM_RELAYS];
  // Read again from the record: after a failed send this gives the old state, and ShowSwitch moves
  // the control back to it.
  ReadRelayStates(states);
  ShowSwitch(r, states[r]);
  if (result != 0) {
    // Appended, not assigned: an override stands even when the send fails, so the operator is told
    // about both.
    message += kManualFailedText[r];
    SetCtrlVal(mainpanel, MAINPANEL_MESSAGE, message.c_str());
    return -1;
  }
  message += states[r] ? kClosedText[r] : kOpenText[r];
  SetCtrlVal(mainpanel, MAINPANEL_MESSAGE, message.c_str());
  return 0;
}

// Shared body of the two switch callbacks, with r as the index from 0. A right click shows help
// and then falls through to the commit test, which ends the call.
int RelaySwitchCallback(int r, int panel, int control, int event) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  return ManualRelaySwitch(r);
}

}  // namespace

// Shows an indicator for each relay whose rule is enabled and offers the reset when at least one
// is. With 0 and 1, the second indicator, the frame and an undimmed reset button appear; with 0
// and 0 the frame is hidden and the button dimmed. A value other than 1 counts as off.
void SetMainPanelRelayAutoState(int auto1, int auto2) {
  const int autoState[NUM_RELAYS] = {auto1, auto2};
  for (int r = 0; r < NUM_RELAYS; r++)
    SetCtrlAttribute(mainpanel, kAutoIndicators[r], ATTR_VISIBLE, autoState[r] == 1 ? 1 : 0);
  const int offered = (auto1 == 1 || auto2 == 1) ? 1 : 0;
  SetCtrlAttribute(mainpanel, MAINPANEL_RELAYRESETFRAME, ATTR_VISIBLE, offered);
  SetCtrlAttribute(mainpanel, MAINPANEL_RELAYRESET, ATTR_DIMMED, offered ? 0 : 1);
}

int Relay1Callback(int panel, int control, int event, void*, int, int) {
  return RelaySwitchCallback(0, panel, control, event);
}

int Relay2Callback(int panel, int control, int event, void*, int, int) {
  return RelaySwitchCallback(1, panel, control, event);
}

// Reset Relays: the enabled level rules go back to their normal settings (time rules are left
// alone). When both take part both are sent together; else the one that does.
int RelayResetCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;

  bool part[NUM_RELAYS];
  int result;
  {
    // Covers the snapshot, the send and the update of the records, in the same lock order as
    // ManualRelaySwitch: RelayLock outside, the data lock inside.
    CriticalSectionGuard relays(&RelayLock);
    int states[NUM_RELAYS];
    int normal[NUM_RELAYS];
    {
      CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
      const SensorRecord& sensor = ActiveSensorRecord();
      for (int r = 0; r < NUM_RELAYS; r++) {
        const LimitRecord& rule = sensor.Limits[r];
        // The choice made here is reused for the records and the switches below, so all three
        // steps act on the same relays even if a rule changes meanwhile.
        part[r] = rule.RelayEnabled == 1 && rule.ChangeItem != ITEM_TIME;
        states[r] = rule.RelayState;
        normal[r] = rule.NormalSetting;
      }
    }
    // With no enabled level rule there is nothing to reset, and nothing is sent.
    if (!part[0] && !part[1]) return 0;
    // A relay that takes no part keeps its recorded state in the pair that is sent. With states 1
    // and 1, normal settings 0 and 0 and relay 1 alone taking part, the unit gets 0 and 1.
    for (int r = 0; r < NUM_RELAYS; r++)
      if (part[r]) states[r] = normal[r];
    result = SendRelayStates(states[0], states[1]);
    // The event flags and switch requests are cleared only after a successful send, so a failed
    // reset leaves the rules' bookkeeping as it was.
    if (result == 0) {
      CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
      SensorRecord& sensor = ActiveSensorRecord();
      for (int r = 0; r < NUM_RELAYS; r++) {
        // Skips the relays left out above, whose events and recorded states stay as they are.
        if (!part[r]) continue;
        Test.RelayEvents[r].Changed = 0;
        SwitchRelaySet[r] = 0;
        SwitchRelayReset[r] = 0;
        sensor.Limits[r].RelayState = normal[r];
      }
    }
  }

  // The switches show what the unit has: the normal settings after a reset, the state it kept
  // after a failed one.
  int states[NUM_RELAYS];
  ReadRelayStates(states);
  for (int r = 0; r < NUM_RELAYS; r++)
    if (part[r]) ShowSwitch(r, states[r]);
  if (result != 0) {
    // One popup covers the one send; it names relay 1 whenever that relay took part, also when
    // both did.
    MessagePopup("Communications Error", part[0] ? kResetFailedText[0] : kResetFailedText[1]);
    return -1;
  }
  return 0;
}

// ---- the Auto Relay Control panel ------------------------------------------------------------

namespace {

// The same limit in both time units: 30 minutes times 60 is 1800 seconds. Change the two together,
// since ClampedTime uses the seconds and the control's maximum uses either.
const double kMaxSeconds = 1800.0;
const double kMaxMinutes = 30.0;
// The ring value for minutes. The time helpers below treat any other code as seconds.
const int kTimeMinutes = 2;

// The unit rings of a part: load, extension, pressure and torque (by item), time, mV/V.
enum { RING_TIME = 4, RING_MVV = 5, NUM_RINGS = 6 };

// The control IDs of one half of a rule: the part that sets the relay or the part that resets it.
// The rings are indexed by the RING_ values, with the quantity item codes for the first four.
struct PartControls {
  int item, condition, value, time, mark;
  int rings[NUM_RINGS];
};
// The first three controls belong to the whole rule. In part, index 0 is the change half and index
// 1 the reset half, the same numbering that Fields uses.
struct RelayControls {
  int enable, normal, autoReset;
  PartControls part[2];
};

// Links control IDs to relay and part in both directions: the drawing code looks up a control by
// index, and RelayOf searches for a control's place. The six rings must stay in the order load,
// extension, pressure, torque, time, mV/V, since the code picks them by position.
const RelayControls kRelay[NUM_RELAYS] = {
    {AUTORELAYPANEL_RELAY1ENABLE,
     AUTORELAYPANEL_RELAY1NORMAL,
     AUTORELAYPANEL_RELAY1AUTORESET,
     {{AUTORELAYPANEL_RELAY1CHANGEITEM,
       AUTORELAYPANEL_RELAY1CHANGECONDITION,
       AUTORELAYPANEL_RELAY1CHANGEVALUE,
       AUTORELAYPANEL_RELAY1CHANGETIME,
       AUTORELAYPANEL_RELAY1CHANGETIMEMARK,
       {AUTORELAYPANEL_RELAY1CHANGEUNITLOAD, AUTORELAYPANEL_RELAY1CHANGEUNITEXTN,
        AUTORELAYPANEL_RELAY1CHANGEUNITPRES, AUTORELAYPANEL_RELAY1CHANGEUNITTORQ,
        AUTORELAYPANEL_RELAY1CHANGEUNITTIME, AUTORELAYPANEL_RELAY1CHANGEUNITMVV}},
      {AUTORELAYPANEL_RELAY1RESETITEM,
       AUTORELAYPANEL_RELAY1RESETCONDITION,
       AUTORELAYPANEL_RELAY1RESETVALUE,
       AUTORELAYPANEL_RELAY1RESETTIME,
       AUTORELAYPANEL_RELAY1RESETTIMEMARK,
       {AUTORELAYPANEL_RELAY1RESETUNITLOAD, AUTORELAYPANEL_RELAY1RESETUNITEXTN,
        AUTORELAYPANEL_RELAY1RESETUNITPRES, AUTORELAYPANEL_RELAY1RESETUNITTORQ,
        AUTORELAYPANEL_RELAY1RESETUNITTIME, AUTORELAYPANEL_RELAY1RESETUNITMVV}}}},
    {AUTORELAYPANEL_RELAY2ENABLE,
     AUTORELAYPANEL_RELAY2NORMAL,
     AUTORELAYPANEL_RELAY2AUTORESET,
     {{AUTORELAYPANEL_RELAY2CHANGEITEM,
       AUTORELAYPANEL_RELAY2CHANGECONDITION,
       AUTORELAYPANEL_RELAY2CHANGEVALUE,
       AUTORELAYPANEL_RELAY2CHANGETIME,
       AUTORELAYPANEL_RELAY2CHANGETIMEMARK,
       {AUTORELAYPANEL_RELAY2CHANGEUNITLOAD, AUTORELAYPANEL_RELAY2CHANGEUNITEXTN,
        AUTORELAYPANEL_RELAY2CHANGEUNITPRES, AUTORELAYPANEL_RELAY2CHANGEUNITTORQ,
        AUTORELAYPANEL_RELAY2CHANGEUNITTIME, AUTORELAYPANEL_RELAY2CHANGEUNITMVV}},
      {AUTORELAYPANEL_RELAY2RESETITEM,
       AUTORELAYPANEL_RELAY2RESETCONDITION,
       AUTORELAYPANEL_RELAY2RESETVALUE,
       AUTORELAYPANEL_RELAY2RESETTIME,
       AUTORELAYPANEL_RELAY2RESETTIMEMARK,
       {AUTORELAYPANEL_RELAY2RESETUNITLOAD, AUTORELAYPANEL_RELAY2RESETUNITEXTN,
        AUTORELAYPANEL_RELAY2RESETUNITPRES, AUTORELAYPANEL_RELAY2RESETUNITTORQ,
        AUTORELAYPANEL_RELAY2RESETUNITTIME, AUTORELAYPANEL_RELAY2RESETUNITMVV}}}},
};

const char* const kInvalidTitle = "Invalid Limit Settings";
const char* const kInvalidText =
    "The current settings for limits will result in a condition where both set and reset\nare "
    "simultaneously triggered.  This is an invalid state.";
const char* const kUserUnitText =
    "Cannot auto-convert value in User-Defined units\nto value in other units. Please reset the "
    "value.";

// The fields of one part of a rule.
struct PartFields {
  // These point into the rule given to Fields, so writing through them changes that rule, even
  // from a const PartFields, and they are valid as long as the rule is.
  int* item;
  int* unit;
  int* condition;
  double* value;
  double* valueMVV;
  double* time;
};

// Lets the same code serve both halves of a rule. Part 0 gives the change fields and any other
// number the reset fields, so the part is not range-checked here.
PartFields Fields(LimitRecord& rule, int part) {
  if (part == 0)
    return {&rule.ChangeItem,  &rule.ChangeUnit,     &rule.ChangeCondition,
            &rule.ChangeValue, &rule.ChangeValueMVV, &rule.ChangeTime};
  return {&rule.ResetItem,  &rule.ResetUnit,     &rule.ResetCondition,
          &rule.ResetValue, &rule.ResetValueMVV, &rule.ResetTime};
}

// The rules being edited, not the live ones. The relay index is used unchecked, so callers pass 0
// or 1.
LimitRecord& Buffer(int relay) {
  return TempSensor.Limits[relay];
}

// A user-defined unit counts as mV/V when the preferences give it that base.
bool MVVBasedUnit(int testUnit) {
  return testUnit == UNIT_MVV || (testUnit == UNIT_USER && UserPrefs.UserUnitsBase == UNIT_MVV);
}

// Decides which level field the panel edits. While it is true, the mV/V level is shown and stored
// and the engineering level is left untouched.
bool MVVBased() {
  return MVVBasedUnit(Test.Units);
}

// Starts at 0, which is the result when GetCtrlVal writes nothing. The control must hold an int;
// Number below does the same for doubles.
int Value(int control) {
  int value = 0;
  GetCtrlVal(limitpanel, control, &value);
  return value;
}

double Number(int control) {
  double value = 0;
  GetCtrlVal(limitpanel, control, &value);
  return value;
}

void Show(int control, bool visible) {
  SetCtrlAttribute(limitpanel, control, ATTR_VISIBLE, visible ? 1 : 0);
}

void Dim(int control, bool dimmed) {
  SetCtrlAttribute(limitpanel, control, ATTR_DIMMED, dimmed ? 1 : 0);
}

// Selects value in a ring; the first entry when the ring does not offer it.
void Select(int control, int value) {
  int index = 0;
  // SetCtrlIndex wants a position, not a value, so the value is looked up first. A failed lookup
  // or a negative position selects entry 0.
  if (GetIndexFromValue(limitpanel, control, &index, value) < 0 || index < 0) index = 0;
  SetCtrlIndex(limitpanel, control, index);
}

void PanelMessage(const char* text) {
  SetCtrlVal(limitpanel, AUTORELAYPANEL_MESSAGE, text);
}

// The unit ring a part shows: the mV/V ring while the test unit is mV/V-based (a time part is
// then edited as a level too), the time ring for a time part, the quantity's ring when the test
// unit is one of its units, else the mV/V ring.
int ShownRing(int item, int testUnit) {
  // Tested before the item, so that an mV/V-based test unit wins even for a time part.
  if (MVVBasedUnit(testUnit)) return RING_MVV;
  if (item == ITEM_TIME) return RING_TIME;
  // Indexed by the item code, so the quantity items must be numbered 0 to 3 in this order.
  static int (*const belongs[4])(int) = {IsValidLoadUnit, IsValidExtnUnit, IsValidPressureUnit,
                                         IsValidTorqueUnit};
  // A second test for a user unit on mV/V, by a global flag apart from the preference MVVBasedUnit
  // reads; either one leads to the mV/V ring.
  const bool userOnMVV = UserDefinedUnitBasedOnMVV == 1 && testUnit == UNIT_USER;
  // The item code is also the ring's position. With a load test unit, a load item gets ring 0,
  // while a pressure item fails the unit test and gets the mV/V ring.
  if (item >= ITEM_LOAD && item <= ITEM_TORQUE && belongs[item](testUnit) && !userOnMVV)
    return item;
  return RING_MVV;
}

// Times are held in seconds and shown in the part's time unit.
double TimeShown(double seconds, int unit) {
  // With the minutes code, 90 seconds are shown as 1.5; SecondsFrom turns 1.5 back into 90.
  return unit == kTimeMinutes ? seconds / 60.0 : seconds;
}

double SecondsFrom(double shown, int unit) {
  return unit == kTimeMinutes ? shown * 60.0 : shown;
}

double ClampedTime(double seconds) {
  // Written as a negated comparison so that NaN, which fails every ordered comparison, also
  // becomes 0. So -5 gives 0 and 2000 gives 1800.
  if (!(seconds >= 0.0)) return 0.0;
  return seconds > kMaxSeconds ? kMaxSeconds : seconds;
}

// The control's maximum is in the unit shown, so it has to change along with the unit: 30 for
// minutes, 1800 for seconds.
void SetTimeMaximum(const PartControls& c, int unit) {
  SetCtrlAttribute(limitpanel, c.time, ATTR_MAX_VALUE,
                   unit == kTimeMinutes ? kMaxMinutes : kMaxSeconds);
}

// The value fields of a part: its level (the mV/V level while the test unit is mV/V-based), or
// for a time part its time with the marker and the condition fixed at ">".
void ShowPartValue(int relay, int part) {
  const PartControls& c = kRelay[relay].part[part];
  const PartFields f = Fields(Buffer(relay), part);
  // With an mV/V-based test unit, a time part is drawn as a level too, so the time fields show
  // only when this is false.
  const bool mvv = MVVBased();
  const bool time = !mvv && *f.item == ITEM_TIME;
  Show(c.value, !time);
  Show(c.time, time);
  Show(c.mark, time);
  // A time part's condition becomes an indicator the operator cannot change, and it is set back to
  // a normal control when the part shows a level again.
  SetCtrlAttribute(limitpanel, c.condition, ATTR_CTRL_MODE, time ? VAL_INDICATOR : VAL_NORMAL);
  if (time) {
    // The maximum goes first, so that 90 seconds are not put into a field still limited to 30
    // minutes.
    SetTimeMaximum(c, *f.unit);
    SetCtrlVal(limitpanel, c.time, TimeShown(*f.time, *f.unit));
  } else {
    DisplayFloatValue(limitpanel, c.value, mvv ? *f.valueMVV : *f.value);
  }
}

void ShowPart(int relay, int part) {
  const PartControls& c = kRelay[relay].part[part];
  LimitRecord& rule = Buffer(relay);
  const PartFields f = Fields(rule, part);
  Select(c.item, *f.item);
  SetCtrlVal(limitpanel, c.condition, *f.condition ? 1 : 0);
  SetProperLimitUnitMenu(relay, part, *f.item, Test.Units);
  // Runs before the value and the ring entry are shown, because it may replace the unit. The
  // pointers in f see the replacement.
  CheckLimitUnits(&rule);
  ShowPartValue(relay, part);
  // Comes after the ring labels and the unit check, and selects in the same ring that
  // SetProperLimitUnitMenu made visible.
  Select(c.rings[ShownRing(*f.item, Test.Units)], *f.unit);
}

// The relay and part of a panel control (part 0 for the relay's own controls); -1 when none.
int RelayOf(int control, int* part) {
  // Goes through the whole table; the time marker is not looked up, as nothing is entered there.
  for (int r = 0; r < NUM_RELAYS; r++) {
    const RelayControls& rc = kRelay[r];
    *part = 0;
    if (control == rc.enable || control == rc.normal || control == rc.autoReset) return r;
    for (int p = 0; p < 2; p++) {
      const PartControls& c = rc.part[p];
      *part = p;
      if (control == c.item || control == c.condition || control == c.value || control == c.time)
        return r;
      for (int ring : c.rings)
        if (control == ring) return r;
    }
  }
  // By now *part has been left at 1, so callers must test the result before they use it.
  return -1;
}

// A level unit ring changed: the level follows into the new unit, except from the user-defined
// unit, which cannot be converted back.
void ConvertLevel(int relay, int part, int ring, bool mvvLevel) {
  const PartControls& c = kRelay[relay].part[part];
  const PartFields f = Fields(Buffer(relay), part);
  // The old unit is taken from the buffer and the new one from the ring, which has already moved.
  // The buffer must therefore not be updated before both have been read.
  const int oldUnit = *f.unit;
  const int newUnit = Value(ring);
  double value = Number(c.value);
  // The number stays as it is and simply takes the new unit, after the operator has been told to
  // enter it again.
  if (oldUnit == UNIT_USER) {
    MessagePopup("Limit Units", kUserUnitText);
  } else if (oldUnit != newUnit) {
    // Converts the number in the control, not the buffer's copy, and rewrites the control so that
    // panel and buffer agree.
    value = ConvertValue(*f.item, oldUnit, newUnit, value, &UserPrefs);
    DisplayFloatValue(limitpanel, c.value, value);
  }
  *f.unit = newUnit;
  *(mvvLevel ? f.valueMVV : f.value) = value;
}

// What a part held in the kind of item it left, while the panel is open: a quantity item's unit
// and level, and a time item's unit. One unit field serves both kinds and their codes overlap
// (time code 2 is also the code of Kg), so an item that changes kind never reads the other kind's
// code: it takes back what it held in its own kind, else that kind's default unit with no level.
struct PartMemory {
  // The -1 matches no quantity item, so a fresh memory offers no level to take back.
  int levelItem = -1;
  int levelUnit = 0;
  double level = 0.0;
  // Stays -1 until the part has held a time item; the fallback is then the time code 1, which is
  // shown as seconds.
  int timeUnit = -1;
};

// One memory for each half of each rule. LoadLimitsPanel clears them, so nothing carries over from
// an earlier opening of the panel or from before a file was loaded.
PartMemory gPartMemory[NUM_RELAYS][2];

bool IsQuantityItem(int item) {
  return item >= ITEM_LOAD && item <= ITEM_TORQUE;
}

bool UnitOfItem(int item, int unit) {
  static int (*const belongs[4])(int) = {IsValidLoadUnit, IsValidExtnUnit, IsValidPressureUnit,
                                         IsValidTorqueUnit};
  // The range test comes first because the item is used as an index; a time item gives false and
  // does not reach the table.
  return IsQuantityItem(item) && belongs[item](unit) != 0;
}

// Records the part as it stands, under its present item. TakeUnitOfNewKind cannot use this, since
// by then the buffer holds the new item beside the old unit.
void RememberPart(int relay, int part) {
  const PartFields f = Fields(Buffer(relay), part);
  PartMemory& m = gPartMemory[relay][part];
  if (*f.item == ITEM_TIME) {
    m.timeUnit = *f.unit;
  } else if (IsQuantityItem(*f.item)) {
    m.levelItem = *f.item;
    m.levelUnit = *f.unit;
    m.level = *f.value;
  }
}

// The unit a quantity item starts in: the test unit when it is one of the item's, else the
// active sensor's display unit, else the item's first unit.
int DefaultLevelUnit(int item) {
  if (UnitOfItem(item, Test.Units)) return Test.Units;
  const int sensorUnit = ActiveSensorRecord().Setup.Units;
  if (UnitOfItem(item, sensorUnit)) return sensorUnit;
  // A throwaway record lets CheckLimitUnits choose the unit without touching the rule being
  // edited. The unit starts at -1 to mark that none has been chosen.
  LimitRecord fallback{};
  fallback.ChangeItem = item;
  fallback.ChangeUnit = -1;
  CheckLimitUnits(&fallback);
  return fallback.ChangeUnit;
}

// The unit and level of a part whose item changes kind from `oldItem` to the part's new item.
void TakeUnitOfNewKind(int relay, int part, int oldItem) {
  // Expects the new item to be in the buffer already, while unit and level are still those of
  // oldItem; RelayItem calls it at that point.
  const PartFields f = Fields(Buffer(relay), part);
  PartMemory& m = gPartMemory[relay][part];
  const int item = *f.item;
  // The old unit and level are saved before anything is overwritten. There is one level slot per
  // part, so leaving a second quantity item replaces what the first one left.
  if (oldItem == ITEM_TIME) {
    m.timeUnit = *f.unit;
  } else if (IsQuantityItem(oldItem)) {
    m.levelItem = oldItem;
    m.levelUnit = *f.unit;
    m.level = *f.value;
  }
  // Going from load with unit 2 and level 50 to time gives a time unit of its own, not 2 read as
  // minutes, and going back restores unit 2 and level 50. Going from load to extension and back
  // finds extension in the slot, so load starts again with its default unit and level 0.
  if (item == ITEM_TIME) {
    *f.unit = IsValidTimeUnit(m.timeUnit) ? m.timeUnit : 1;
  } else if (IsQuantityItem(item) && m.levelItem == item && UnitOfItem(item, m.levelUnit)) {
    *f.unit = m.levelUnit;
    *f.value = m.level;
  } else if (IsQuantityItem(item)) {
    *f.unit = DefaultLevelUnit(item);
    *f.value = 0.0;
  }
}

unsigned char ActiveSensorIndex() {
  const int s = Cell.Setup.ActiveSensor;
  // An active sensor number outside the table becomes 0, so the panel's label has a valid sensor
  // to show.
  return static_cast<unsigned char>(s >= 0 && s < NUM_SENSORS ? s : 0);
}

unsigned char ActiveSensorType() {
  CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
  return static_cast<unsigned char>(ActiveSensorRecord().Calibration.SensorType);
}

}  // namespace

// Replaces entry 0 of the item ring in both parts of both relays with the quantity this sensor
// measures. It must run before the parts are shown, since Select looks up the item among the
// ring's entries.
void SetLimitPanelItems(int sensorType) {
  const char* label;
  int value;
  switch (sensorType) {
    case SENSOR_LOAD:
      label = "Load", value = ITEM_LOAD;
      break;
    case SENSOR_EXTENSOMETER:
    case SENSOR_LVDT:
      label = "Extension", value = ITEM_EXTN;
      break;
    case SENSOR_PRESSURE:
      label = "Pressure", value = ITEM_PRESSURE;
      break;
    case SENSOR_TORQUE:
      label = "Torque", value = ITEM_TORQUE;
      break;
    default:
      return;  // a general sensor keeps the layout's entry
  }
  for (const RelayControls& rc : kRelay)
    for (const PartControls& c : rc.part) ReplaceListItem(limitpanel, c.item, 0, label, value);
}

// Makes exactly one of the part's six rings visible. They all exist at once, so hiding the other
// five matters as much as showing the right one. A relay or part out of range is ignored.
void SetProperLimitUnitMenu(int relay, int part, int item, int testUnit) {
  if (relay < 0 || relay >= NUM_RELAYS || part < 0 || part > 1) return;
  const int shown = ShownRing(item, testUnit);
  const PartControls& c = kRelay[relay].part[part];
  for (int ring = 0; ring < NUM_RINGS; ring++) Show(c.rings[ring], ring == shown);
}

void SetMVVLimitUnitMenus(int relay, int part) {
  // The callee takes the part first and the relay second, the reverse of this function's order.
  SetMVVUnitLabels(part, relay);
}

// Dims or frees the reset half of a rule, since its fields have a use only with automatic reset
// on. Any value other than 1 dims them.
void SetLimitControlsForEnableReset(int relay, int autoReset) {
  const PartControls& c = kRelay[relay].part[1];
  const bool dimmed = autoReset != 1;
  for (int control : {c.item, c.condition, c.value, c.time}) Dim(control, dimmed);
  for (int ring : c.rings) Dim(ring, dimmed);
}

void SetLimitControlsForEnable(int relay, LimitRecord* rule) {
  const RelayControls& rc = kRelay[relay];
  const bool dimmed = rule->RelayEnabled != 1;
  // Switching a rule off also clears its automatic reset, in the rule and on the panel, so
  // enabling the rule again starts with automatic reset off.
  if (dimmed) {
    rule->AutoReset = 0;
    SetCtrlVal(limitpanel, rc.autoReset, 0);
  }
  Dim(rc.normal, dimmed);
  Dim(rc.autoReset, dimmed);
  for (const PartControls& c : rc.part) {
    for (int control : {c.item, c.condition, c.value, c.time}) Dim(control, dimmed);
    for (int ring : c.rings) Dim(ring, dimmed);
  }
  // Must come last: the loop frees both halves of an enabled rule, and this dims the reset half
  // again when automatic reset is off.
  SetLimitControlsForEnableReset(relay, rule->AutoReset);
}

// Draws the buffer on the panel, so TempSensor must be filled first. It can also change the
// buffer, through the unit check and by clearing the automatic reset of a disabled rule. The test
// record is not used.
void LoadLimitsPanel(TestRecord*, unsigned char sensor, unsigned char sensorType) {
  SetLimitPanelItems(sensorType);
  for (int r = 0; r < NUM_RELAYS; r++) {
    LimitRecord& rule = Buffer(r);
    SetCtrlVal(limitpanel, kRelay[r].enable, rule.RelayEnabled == 1 ? 1 : 0);
    SetCtrlVal(limitpanel, kRelay[r].normal, rule.NormalSetting ? 1 : 0);
    SetCtrlVal(limitpanel, kRelay[r].autoReset, rule.AutoReset == 1 ? 1 : 0);
    for (int p = 0; p < 2; p++) {
      gPartMemory[r][p] = PartMemory{};
      SetMVVLimitUnitMenus(r, p);
      ShowPart(r, p);
      // Follows ShowPart so that it remembers the unit left by the unit check, not the one first
      // loaded.
      RememberPart(r, p);
    }
    SetLimitControlsForEnable(r, &rule);
  }
  // The index counts from 0 and the panel shows sensors from 1.
  SetCtrlVal(limitpanel, AUTORELAYPANEL_ACTIVESENSOR, static_cast<int>(sensor) + 1);
}

// Reads the controls into two rules, overwriting only the fields the panel shows. The relay states
// and the undisplayed levels and times keep what the caller's rules held, so the caller must pass
// rules that are already filled.
void GetLimitsPanel(LimitRecord* rule1, LimitRecord* rule2) {
  LimitRecord* rules[NUM_RELAYS] = {rule1, rule2};
  const bool mvv = MVVBased();
  for (int r = 0; r < NUM_RELAYS; r++) {
    LimitRecord& rule = *rules[r];
    rule.RelayEnabled = Value(kRelay[r].enable) ? 1 : 0;
    rule.NormalSetting = Value(kRelay[r].normal) ? 1 : 0;
    rule.AutoReset = Value(kRelay[r].autoReset) ? 1 : 0;
    for (int p = 0; p < 2; p++) {
      const PartControls& c = kRelay[r].part[p];
      const PartFields f = Fields(rule, p);
      *f.item = Value(c.item);
      *f.condition = Value(c.condition) ? 1 : 0;
      // Exactly one of the two levels and the time is written, by the same choice that
      // ShowPartValue made. For a time the unit is read first because it scales the number: 2 in
      // minutes is stored as 120 seconds.
      if (mvv) {
        *f.valueMVV = Number(c.value);
        *f.unit = Value(c.rings[RING_MVV]);
      } else if (*f.item == ITEM_TIME) {
        *f.unit = Value(c.rings[RING_TIME]);
        *f.time = ClampedTime(SecondsFrom(Number(c.time), *f.unit));
      } else {
        *f.value = Number(c.value);
        *f.unit = Value(c.rings[ShownRing(*f.item, Test.Units)]);
      }
    }
  }
}

void RelayItem(int relay, int part) {
  const PartControls& c = kRelay[relay].part[part];
  LimitRecord& rule = Buffer(relay);
  const PartFields f = Fields(rule, part);
  const int item = Value(c.item);
  // Kept before the buffer takes the new item, since the old one decides where the present unit
  // and level are remembered.
  const int oldItem = *f.item;
  const bool changed = item != oldItem;
  SetProperLimitUnitMenu(relay, part, item, Test.Units);
  *f.item = item;
  // Skipped while the test unit is mV/V-based: the part then keeps its mV/V level and its unit
  // whatever the item is.
  if (changed && !MVVBased()) TakeUnitOfNewKind(relay, part, oldItem);
  CheckLimitUnits(&rule);
  if (changed) {
    // A new time part gets the condition 1, in the buffer and on the panel, because ShowPartValue
    // locks that control for times. The stored time is brought into range before it is drawn.
    if (!MVVBased() && item == ITEM_TIME) {
      *f.condition = 1;
      SetCtrlVal(limitpanel, c.condition, 1);
      *f.time = ClampedTime(*f.time);
    }
    ShowPartValue(relay, part);
  }
  // Done last, since both the change of item and the unit check may have given the part another
  // unit.
  Select(c.rings[ShownRing(item, Test.Units)], *f.unit);
}

void RelayUnitsNotTimeNotMVV(int relay, int part, int ring) {
  ConvertLevel(relay, part, ring, false);
}

void RelayUnitsMVV(int relay, int part) {
  ConvertLevel(relay, part, kRelay[relay].part[part].rings[RING_MVV], true);
}

void RelayUnitsTime(int relay, int part) {
  const PartControls& c = kRelay[relay].part[part];
  const PartFields f = Fields(Buffer(relay), part);
  // The number is read and turned into seconds with the old unit before the maximum or the unit
  // changes. Going from seconds to minutes with 90 shown keeps 90 seconds, sets the maximum to 30
  // and shows 1.5.
  const double seconds = ClampedTime(SecondsFrom(Number(c.time), *f.unit));
  const int unit = Value(c.rings[RING_TIME]);
  SetTimeMaximum(c, unit);
  SetCtrlVal(limitpanel, c.time, TimeShown(seconds, unit));
  *f.unit = unit;
  *f.time = seconds;
}

// ---- the panel's callbacks -------------------------------------------------------------------

namespace {

// The relay and part of a committed control of the panel; -1 for other events (a right click
// shows the control's help).
int Committed(int panel, int control, int event, int* part) {
  // Help is shown even for a control that RelayOf does not know, as the search is made for commits
  // alone.
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return -1;
  return RelayOf(control, part);
}

int EnableCallback(int panel, int control, int event) {
  int part = 0;
  const int r = Committed(panel, control, event, &part);
  if (r < 0) return 0;
  Buffer(r).RelayEnabled = Value(control) ? 1 : 0;
  // Takes the rule itself, not just the flag, because disabling it clears its automatic reset too.
  SetLimitControlsForEnable(r, &Buffer(r));
  return 0;
}

int NormalCallback(int panel, int control, int event) {
  int part = 0;
  const int r = Committed(panel, control, event, &part);
  if (r < 0) return 0;
  Buffer(r).NormalSetting = Value(control) ? 1 : 0;
  return 0;
}

int AutoResetSwitchCallback(int panel, int control, int event) {
  int part = 0;
  const int r = Committed(panel, control, event, &part);
  if (r < 0) return 0;
  Buffer(r).AutoReset = Value(control) ? 1 : 0;
  SetLimitControlsForEnableReset(r, Buffer(r).AutoReset);
  return 0;
}

int ItemCallback(int panel, int control, int event) {
  int part = 0;
  const int r = Committed(panel, control, event, &part);
  if (r >= 0) RelayItem(r, part);
  return 0;
}

int ConditionCallback(int panel, int control, int event) {
  int part = 0;
  const int r = Committed(panel, control, event, &part);
  // Stored as 0 or 1, as GetLimitsPanel does. For a time part the control is an indicator, so this
  // serves the level parts.
  if (r >= 0) *Fields(Buffer(r), part).condition = Value(control) ? 1 : 0;
  return 0;
}

int LevelCallback(int panel, int control, int event) {
  int part = 0;
  const int r = Committed(panel, control, event, &part);
  if (r < 0) return 0;
  // The level goes into the field that matches the test unit, the same choice ShowPartValue makes
  // when drawing, and is then redrawn in the panel's number format.
  const PartFields f = Fields(Buffer(r), part);
  const double value = Number(control);
  *(MVVBased() ? f.valueMVV : f.value) = value;
  DisplayFloatValue(limitpanel, control, value);
  return 0;
}

// A typed time is held within 0 to 30 minutes like the times the panel sets itself.
int TimeCallback(int panel, int control, int event) {
  int part = 0;
  const int r = Committed(panel, control, event, &part);
  if (r < 0) return 0;
  const PartFields f = Fields(Buffer(r), part);
  *f.time = ClampedTime(SecondsFrom(Number(control), *f.unit));
  // Writes back the stored time, so the operator sees the limit applied: 45 typed as minutes
  // becomes 2700 seconds, is held at 1800 and shows as 30.
  SetCtrlVal(limitpanel, control, TimeShown(*f.time, *f.unit));
  return 0;
}

int UnitCallback(int panel, int control, int event) {
  int part = 0;
  const int r = Committed(panel, control, event, &part);
  if (r < 0) return 0;
  const PartControls& c = kRelay[r].part[part];
  // The ring itself tells which conversion is needed: times are rescaled, mV/V levels go into the
  // mV/V field, and the other four rings work on the engineering level.
  if (control == c.rings[RING_TIME])
    RelayUnitsTime(r, part);
  else if (control == c.rings[RING_MVV])
    RelayUnitsMVV(r, part);
  else
    RelayUnitsNotTimeNotMVV(r, part, control);
  return 0;
}

// For buttons, which belong to no relay or part and so need no search of the table.
bool ButtonCommitted(int panel, int control, int event) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  return event == EVENT_COMMIT;
}

}  // namespace

// Makes an entry point with the callback signature that passes on the panel, control and event and
// drops the remaining arguments.
#define RELAY_PANEL_CALLBACK(name, handler)                                  \
  int CVICALLBACK name(int panel, int control, int event, void*, int, int) { \
    return handler(panel, control, event);                                   \
  }

// Relay and part come from the control's ID through RelayOf, not from these names, so one handler
// can serve both relays and both halves. A new control needs its place in kRelay as well as a line
// here.
RELAY_PANEL_CALLBACK(Relay1EnableCB, EnableCallback)
RELAY_PANEL_CALLBACK(Relay2EnableCB, EnableCallback)
RELAY_PANEL_CALLBACK(Relay1NormalCB, NormalCallback)
RELAY_PANEL_CALLBACK(Relay2NormalCB, NormalCallback)
RELAY_PANEL_CALLBACK(Relay1EnableResetCB, AutoResetSwitchCallback)
RELAY_PANEL_CALLBACK(Relay2EnableResetCB, AutoResetSwitchCallback)
RELAY_PANEL_CALLBACK(Relay1SetItemCB, ItemCallback)
RELAY_PANEL_CALLBACK(Relay2SetItemCB, ItemCallback)
RELAY_PANEL_CALLBACK(Relay1ResetItemCB, ItemCallback)
RELAY_PANEL_CALLBACK(Relay2ResetItemCB, ItemCallback)
RELAY_PANEL_CALLBACK(Relay1SetConditionCB, ConditionCallback)
RELAY_PANEL_CALLBACK(Relay2SetConditionCB, ConditionCallback)
RELAY_PANEL_CALLBACK(Relay1ResetConditionCB, ConditionCallback)
RELAY_PANEL_CALLBACK(Relay2ResetConditionCB, ConditionCallback)
RELAY_PANEL_CALLBACK(Relay1SetValueCB, LevelCallback)
RELAY_PANEL_CALLBACK(Relay2SetValueCB, LevelCallback)
RELAY_PANEL_CALLBACK(Relay1ResetValueCB, LevelCallback)
RELAY_PANEL_CALLBACK(Relay2ResetValueCB, LevelCallback)
RELAY_PANEL_CALLBACK(Relay1SetValueTimeCB, TimeCallback)
RELAY_PANEL_CALLBACK(Relay2SetValueTimeCB, TimeCallback)
RELAY_PANEL_CALLBACK(Relay1ResetValueTimeCB, TimeCallback)
RELAY_PANEL_CALLBACK(Relay2ResetValueTimeCB, TimeCallback)
RELAY_PANEL_CALLBACK(Relay1SetUnitsLoadCB, UnitCallback)
RELAY_PANEL_CALLBACK(Relay1SetUnitsExtnCB, UnitCallback)
RELAY_PANEL_CALLBACK(Relay1SetUnitsPresCB, UnitCallback)
RELAY_PANEL_CALLBACK(Relay1SetUnitsTorqCB, UnitCallback)
RELAY_PANEL_CALLBACK(Relay1SetUnitsTimeCB, UnitCallback)
RELAY_PANEL_CALLBACK(Relay1SetUnitsMVVCB, UnitCallback)
RELAY_PANEL_CALLBACK(Relay2SetUnitsLoadCB, UnitCallback)
RELAY_PANEL_CALLBACK(Relay2SetUnitsExtnCB, UnitCallback)
RELAY_PANEL_CALLBACK(Relay2SetUnitsPresCB, UnitCallback)
RELAY_PANEL_CALLBACK(Relay2SetUnitsTorqCB, UnitCallback)
RELAY_PANEL_CALLBACK(Relay2SetUnitsTimeCB, UnitCallback)
RELAY_PANEL_CALLBACK(Relay2SetUnitsMVVCB, UnitCallback)
RELAY_PANEL_CALLBACK(Relay1ResetUnitsLoadCB, UnitCallback)
RELAY_PANEL_CALLBACK(Relay1ResetUnitsExtnCB, UnitCallback)
RELAY_PANEL_CALLBACK(Relay1ResetUnitsPresCB, UnitCallback)
RELAY_PANEL_CALLBACK(Relay1ResetUnitsTorqCB, UnitCallback)
RELAY_PANEL_CALLBACK(Relay1ResetUnitsTimeCB, UnitCallback)
RELAY_PANEL_CALLBACK(Relay1ResetUnitsMVVCB, UnitCallback)
RELAY_PANEL_CALLBACK(Relay2ResetUnitsLoadCB, UnitCallback)
RELAY_PANEL_CALLBACK(Relay2ResetUnitsExtnCB, UnitCallback)
RELAY_PANEL_CALLBACK(Relay2ResetUnitsPresCB, UnitCallback)
RELAY_PANEL_CALLBACK(Relay2ResetUnitsTorqCB, UnitCallback)
RELAY_PANEL_CALLBACK(Relay2ResetUnitsTimeCB, UnitCallback)
RELAY_PANEL_CALLBACK(Relay2ResetUnitsMVVCB, UnitCallback)

#undef RELAY_PANEL_CALLBACK

// Test > Auto Relay...: setup mode, the active sensor's rules into the buffer, the panel drawn.
void CVICALLBACK MenuAutoRelayControlCB(int, int, void*, int) {
  // Starts setup mode, which CloseLimitsPanel ends; the two calls must stay paired.
  OpeningASetupPanel();
  {
    // Both rules are copied under one lock. From here on the panel edits the copy, so the live
    // rules stay as they are until Activate.
    CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
    const SensorRecord& sensor = ActiveSensorRecord();
    for (int r = 0; r < NUM_RELAYS; r++) TempSensor.Limits[r] = sensor.Limits[r];
  }
  PanelMessage("");
  LoadLimitsPanel(&Test, ActiveSensorIndex(), ActiveSensorType());
  DisplayPanel(limitpanel);
}

int CVICALLBACK ActivateLimitsCallback(int panel, int control, int event, void*, int, int) {
  if (!ButtonCommitted(panel, control, event)) return 0;
  // Reads every control again, so the check and the activation use what the panel shows, including
  // anything the single callbacks did not store.
  GetLimitsPanel(&TempSensor.Limits[0], &TempSensor.Limits[1]);
  if (CheckForValidLimits(&Test, &UserPrefs, TempSensor) != 0) {
    // The rejected settings stay in the buffer and on the panel for the operator to correct, and
    // nothing is sent to the unit.
    MessagePopup(kInvalidTitle, kInvalidText);
    return 0;
  }
  // The old rules are turned into text before ActivateLimits runs; afterwards the record may hold
  // the new ones and the audit entry would lose its "before" side.
  std::string before;
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    before = AuditRelayRulesText(Cell.Sensor[Cell.Setup.ActiveSensor].Limits);
  }
  const int result = ActivateLimits(TempSensor.Limits);
  // The main panel's switches show what the unit has: the normal settings now, or the states
  // it kept when the send failed.
  int states[NUM_RELAYS];
  // Done for both outcomes and ahead of the error return, so the switches are right after a
  // failure too.
  ReadRelayStates(states);
  for (int r = 0; r < NUM_RELAYS; r++) ShowSwitch(r, states[r]);
  if (result != 0) {
    MessagePopup("Communications Error",
                 "Unable to set Relay Switch 1. Please check connections and try again.");
    return -1;
  }
  // Reached only after success, so the indicators and the audit note do not report rules the unit
  // did not take.
  SetMainPanelRelayAutoState(TempSensor.Limits[0].RelayEnabled, TempSensor.Limits[1].RelayEnabled);
  AuditNote("relay rules activated", AuditActiveSensorObject(), before,
            AuditRelayRulesText(TempSensor.Limits));
  PanelMessage("Auto Relay controls activated.");
  return 0;
}

// Save writes what the panel shows on a scratch copy of the buffer, so that the levels the panel
// does not show (the engineering ones while the test unit is mV/V-based) stay in the buffer for
// a later Activate.
int CVICALLBACK SaveLimitsCallback(int panel, int control, int event, void*, int, int) {
  if (!ButtonCommitted(panel, control, event)) return 0;
  SensorRecord scratch = TempSensor;
  scratch.Calibration.SensorType = ActiveSensorType();
  // Must come before GetLimitsPanel, which then writes the panel's settings over whatever this
  // leaves in the fields shown.
  InitLimitsData(scratch);
  GetLimitsPanel(&scratch.Limits[0], &scratch.Limits[1]);
  // The same check as for Activate, made on the scratch copy, so an invalid pair of rules does not
  // reach the file.
  if (CheckForValidLimits(&Test, &UserPrefs, scratch) != 0) {
    MessagePopup(kInvalidTitle, kInvalidText);
    return 0;
  }
  const int result = SaveLimitsSetup(&scratch, scratch.Calibration.SensorType);
  // A cancelled save has its own message, so that it is not reported as a file failure.
  if (result == SAVE_LIMITS_SETUP_OK)
    PanelMessage("Auto Relay setup saved to file.");
  else if (result == SAVE_LIMITS_SETUP_CANCELLED)
    PanelMessage("User cancelled save Auto Relay setup.");
  else
    PanelMessage(WithFileFailure("Unable to save Auto Relay setup."));
  return 0;
}

int CVICALLBACK LoadLimitsCallback(int panel, int control, int event, void*, int, int) {
  if (!ButtonCommitted(panel, control, event)) return 0;
  // Loads into the edit buffer, so the live rules do not change until the operator clicks
  // Activate.
  const int result = LoadLimitsSetup(&TempSensor);
  if (result == LOAD_LIMITS_SETUP_OK) {
    // Redraws everything from the loaded rules and clears the part memories, so that no unit or
    // level from before the load can come back.
    LoadLimitsPanel(&Test, ActiveSensorIndex(), ActiveSensorType());
    PanelMessage(
        "Auto Relay Setup Loaded. Click Activate to save these settings for the active sensor.");
  } else if (result == LOAD_LIMITS_SETUP_CANCELLED) {
    PanelMessage("User cancelled load Auto Relay setup.");
  } else if (result == LOAD_LIMITS_SETUP_NO_FOLDER) {
    PanelMessage("Load Auto Relay setup cancelled.");
  } else {
    PanelMessage(WithFileFailure("Unable load Auto Relay setup."));
  }
  return 0;
}

namespace {

// OK and the window's close box: the panel goes without activating, and setup mode ends.
void CloseLimitsPanel() {
  HidePanel(limitpanel);
  ClosingASetupPanel();
}

}  // namespace

// The edits are not activated here. They stay in the buffer until the menu copies the live rules
// over them at the next opening.
int CVICALLBACK LimitsOKCallback(int panel, int control, int event, void*, int, int) {
  if (!ButtonCommitted(panel, control, event)) return 0;
  CloseLimitsPanel();
  return 0;
}

int CVICALLBACK AutoRelayPanelCB(int, int, int event, void*, int, int) {
  // Uses the same closing path as OK, so setup mode ends whichever way the panel is closed.
  if (event == EVENT_CLOSE) CloseLimitsPanel();
  return 0;
}
