/*
 * Runs the automatic relay rules of the active sensor. Scale factors turn the current value into
 * each rule part's unit; UpdateRelayInputs stores those readings, and EvaluateRelayRules then
 * compares them, latches events and raises switch requests. The requests go to LimitMonitor on a
 * pool thread, which sends the relay states without holding the data lock and records them once
 * the send succeeds. LimitMonitorStatus keeps evaluation off from the moment a run is scheduled
 * until it ends. New rules come in through ActivateLimits, and a change of items, units or
 * preferences needs SetLimitScaleFactors again before the readings are right.
 */
#include "limits/LimitFunctions.h"

#include <cmath>

#include "Strandline.h"
#include "limits/LimitCallbacks.h"
#include "measure/TestArchive.h"
#include "measure/TestPlotFeed.h"
#include "measure/UnitFunctions.h"
#include "platform/CriticalSection.h"
#include "platform/ThreadPool.h"
#include "platform/UserInterface.h"
#include "services/WriteConfiguration.h"

// Held from choosing the relay states until RelayState is stored, so that a monitor run and an
// activation cannot interleave their sends. Both functions that take it here do so before the data
// lock; the opposite order could deadlock.
CRITICAL_SECTION RelayLock;

namespace {

const char* const kLimitsDisabledText =
    "Changing to or from mV/V units disables\nthe limits. Reset the limits if you desire to use "
    "them.";
const char* const kMonitorFailedText =
    "Auto Relay could not switch the relays. Check communications.";

bool StreamingStatus(int status) {
  return status == STATUS_READY || status == STATUS_RUNNING || status == STATUS_STOPPED;
}

// An index out of range falls back to sensor 0. The result refers into the cell, so callers keep
// the data lock for as long as they use it.
SensorRecord& ActiveSensorOfCell(CellRecord* cell) {
  int s = cell->Setup.ActiveSensor;
  if (s < 0 || s >= NUM_SENSORS) s = 0;
  return cell->Sensor[s];
}

// One level part of a rule on the latest reading. The reading is the part's reading in its own
// unit; a part whose factor could not be formed (0) never fires outside mV/V, where the reading
// would otherwise compare as 0 against the level.
bool LevelPartHolds(int unit, int condition, double reading, double userReading, double factor,
                    double value, double valueMVV, bool mvvBased) {
  if (!mvvBased && (factor == 0.0 || !std::isfinite(factor))) return false;
  double x = reading;
  double level = value;
  // A rule in the user unit compares the polynomial's result. Its level is kept in the mV/V field
  // when the user unit is based on mV/V, else in the ordinary one.
  if (unit == UNIT_USER) {
    x = userReading;
    level = UserPrefs.UserUnitsBase != UNIT_MVV ? value : valueMVV;
  } else if (unit == UNIT_MVV) {
    level = valueMVV;
  }
  // Both comparisons are strict: with condition 1 and a level of 50, a reading of 50 does not fire
  // but 50.1 does. A condition other than 0 or 1 never fires, nor does a NaN reading.
  if (condition == 0) return x < level;
  if (condition == 1) return x > level;
  return false;
}

void ClearRequests(void) {
  for (int r = 0; r < NUM_RELAYS; r++) {
    SwitchRelaySet[r] = 0;
    SwitchRelayReset[r] = 0;
  }
}

void ScheduleLimitMonitor(void) {
  // The status is raised here, inside the locked tick, so no later tick can schedule a second
  // run before this one has started.
  LimitMonitorStatus = 1;
  CmtThreadFunctionID id = 0;
  if (Quitting == 1 || LimitThreadPoolHandle <= 0 ||
      CmtScheduleThreadPoolFunction(LimitThreadPoolHandle, LimitMonitor, nullptr, &id) < 0) {
    // Without a run the requests are dropped, so that a later run does not act on them, and the
    // status goes back to 0; left at 1 it would stop rule evaluation for good.
    ClearRequests();
    LimitMonitorStatus = 0;
    return;
  }
  // Only the latest run is waited for at shutdown; earlier ids are given back to the pool.
  const int previous = LimitMonitorID.exchange(id);
  if (previous > 0) CmtReleaseThreadPoolFunctionID(LimitThreadPoolHandle, previous);
}

void ShowRelaySwitches(int state1, int state2) {
  SetCtrlVal(mainpanel, MAINPANEL_RELAY1, state1 ? 1 : 0);
  SetCtrlVal(mainpanel, MAINPANEL_RELAY2, state2 ? 1 : 0);
}

}  // namespace

int IsTestUnitMVVBased(const TestRecord* test, const UserPrefsRecord* prefs) {
  return test->Units == UNIT_MVV || (test->Units == UNIT_USER && prefs->UserUnitsBase == UNIT_MVV);
}

void SetAllLimitItems(CellRecord* cell, int item) {
  CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
  for (LimitRecord& rule : ActiveSensorOfCell(cell).Limits) {
    rule.ChangeItem = item;
    rule.ResetItem = item;
  }
}

void SetAllLimitUnits(CellRecord* cell, int unit) {
  CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
  for (LimitRecord& rule : ActiveSensorOfCell(cell).Limits) {
    rule.ChangeUnit = unit;
    rule.ResetUnit = unit;
  }
}

// Tells whether the change enters or leaves the mV/V family. With a user unit based on mV/V, going
// from mV/V to it gives 0; with a user unit on another base it gives 1.
int LimitUnitChangeCrossesMVV(int oldUnit, int newUnit) {
  auto inFamily = [](int unit) {
    return unit == UNIT_MVV || (UserDefinedUnitBasedOnMVV == 1 && unit == UNIT_USER);
  };
  return inFamily(oldUnit) != inFamily(newUnit) ? 1 : 0;
}

void MVVLimitUnitSwitchingFromTestUnitMenu(CellRecord* cell, int newUnit) {
  bool wasEnabled = false;
  {
    CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
    // Takes the data lock a second time, which a critical section allows its owning thread.
    // Holding it throughout keeps other threads from seeing new units on a rule that is still
    // enabled.
    SetAllLimitUnits(cell, newUnit);
    for (LimitRecord& rule : ActiveSensorOfCell(cell).Limits) {
      if (rule.RelayEnabled == 1) wasEnabled = true;
      rule.RelayEnabled = 0;
    }
  }
  // Shown after the lock is released, since the popup waits for the user, and only when a rule was
  // really switched off.
  if (wasEnabled) MessagePopup("Limits Disabled", kLimitsDisabledText);
  SetMainPanelRelayAutoState(0, 0);
}

// Returns the number that turns a reading in the test unit into the rule part's unit, or 0 when
// there is none. If 1 test unit is 0.001 rule units, the factor is 0.001 and a reading of 2500
// becomes 2.5. For a rule in the user unit the factor leads to the base unit; the polynomial is
// applied later, in UpdateRelayInputs.
double SetLimitThresholdFactor(CellRecord*, TestRecord*, UserPrefsRecord* prefs, int item,
                               int ruleUnit, int testUnit) {
  if (item < ITEM_LOAD || item > ITEM_TORQUE) return 0.0;
  const int base = prefs->UserUnitsBase;
  // Tested before the shortcut below, so two user units give 1 only when their base unit belongs
  // to the item.
  if ((ruleUnit == UNIT_USER || testUnit == UNIT_USER) && !IsUnitOfItem(item, base)) return 0.0;
  if (ruleUnit == UNIT_USER && testUnit == UNIT_USER) return 1.0;
  if (ruleUnit == UNIT_USER) ruleUnit = base;
  if (testUnit == UNIT_USER) testUnit = base;
  if (!IsUnitOfItem(item, ruleUnit) || !IsUnitOfItem(item, testUnit)) return 0.0;
  if (ruleUnit == testUnit) return 1.0;
  // A per-cent base or a sample area of 0 (or garbage from the line) makes no factor at all
  // rather than an infinite one.
  const double factor = ConvertValue(item, testUnit, ruleUnit, 1.0, prefs);
  return std::isfinite(factor) ? factor : 0.0;
}

// Stores a factor for each part in the test's event records. These go stale when a rule's item or
// unit, the test unit or the preferences change, so it must run again after such a change.
void SetLimitScaleFactors(CellRecord* cell, TestRecord* test, UserPrefsRecord* prefs) {
  CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
  const SensorRecord& sensor = ActiveSensorOfCell(cell);
  for (int r = 0; r < NUM_RELAYS; r++) {
    const LimitRecord& rule = sensor.Limits[r];
    RelayEventRecord& event = test->RelayEvents[r];
    event.ChangeFactor =
        SetLimitThresholdFactor(cell, test, prefs, rule.ChangeItem, rule.ChangeUnit, test->Units);
    event.ResetFactor =
        SetLimitThresholdFactor(cell, test, prefs, rule.ResetItem, rule.ResetUnit, test->Units);
  }
}

// Returns -1 when a rule with auto reset could not work as a change followed by a reset, else 0.
// Rules without auto reset are passed over.
int CheckForValidLimits(TestRecord* test, UserPrefsRecord* prefs, SensorRecord sensor) {
  const bool mvvBased = IsTestUnitMVVBased(test, prefs);
  for (const LimitRecord& rule : sensor.Limits) {
    if (rule.AutoReset != 1) continue;
    // A time and a level cannot be compared, so a mixed pair passes. Two times are refused only
    // when the reset time is 0, which would undo the change almost at once.
    if (rule.ChangeItem == ITEM_TIME || rule.ResetItem == ITEM_TIME) {
      if (rule.ChangeItem == ITEM_TIME && rule.ResetItem == ITEM_TIME && rule.ResetTime == 0.0)
        return -1;
      continue;
    }
    // The two parts must look in opposite directions; with the same condition a single reading
    // could satisfy both.
    if (rule.ChangeCondition == rule.ResetCondition) return -1;
    double change = mvvBased ? rule.ChangeValueMVV : rule.ChangeValue;
    double reset = mvvBased ? rule.ResetValueMVV : rule.ResetValue;
    // Levels in different units are brought to one unit first: the user unit if either part uses
    // it, else the change part's unit.
    if (rule.ChangeUnit == rule.ResetUnit) {
      // compared as they are
    } else if (rule.ChangeUnit == UNIT_USER) {
      reset = ConvertValue(rule.ResetItem, rule.ResetUnit, UNIT_USER, reset, prefs);
    } else if (rule.ResetUnit == UNIT_USER) {
      change = ConvertValue(rule.ChangeItem, rule.ChangeUnit, UNIT_USER, change, prefs);
    } else {
      reset = ConvertValue(rule.ResetItem, rule.ResetUnit, rule.ChangeUnit, reset, prefs);
    }
    // There must be a gap between the levels. Change above 100 with reset below 80 is valid; reset
    // below 120 is not, as a reading of 110 would meet both.
    const bool valid = rule.ChangeCondition == 1 ? change > reset : change < reset;
    if (!valid) return -1;
  }
  return 0;
}

// Must run for each new current value before EvaluateRelayRules, which reads just the stored
// results. On an mV/V-based test unit the factors are left out and the value is used as it is.
void UpdateRelayInputs(void) {
  const bool mvvBased = IsTestUnitMVVBased(&Test, &UserPrefs);
  for (RelayEventRecord& event : Test.RelayEvents) {
    event.ChangeReading = mvvBased ? CurrentValue : event.ChangeFactor * CurrentValue;
    event.ResetReading = mvvBased ? CurrentValue : event.ResetFactor * CurrentValue;
    event.ChangeUserReading = UserPolynomial(event.ChangeReading);
    event.ResetUserReading = UserPolynomial(event.ResetReading);
  }
}

int EvaluateRelayRules(void) {
  // While a monitor run is pending nothing is evaluated, so its requests are not added to. A level
  // that still holds is picked up by a later call, because nothing is latched here.
  if (!StreamingStatus(Cell.Status) || LimitMonitorStatus != 0) return 0;
  const bool mvvBased = IsTestUnitMVVBased(&Test, &UserPrefs);
  const SensorRecord& sensor = ActiveSensorRecord();
  int count = 0;
  for (int r = 0; r < NUM_RELAYS; r++) {
    const LimitRecord& rule = sensor.Limits[r];
    RelayEventRecord& event = Test.RelayEvents[r];
    if (rule.RelayEnabled != 1) continue;
    const bool timeChange = rule.ChangeItem == ITEM_TIME;

    if (timeChange) {
      if (event.TimeChanged == 0 && rule.ChangeTime < event.ChangeClock) {
        event.TimeChanged = 1;
        event.ChangedAt = LastTime;
        SwitchRelaySet[r] = 1;
        PlotMarkEvent(PLOT_MARK_RELAY_ON, r);
        ArchiveMarkEvent(PLOT_MARK_RELAY_ON, r);
        count++;
      }
    } else if (event.Changed == 0 &&
               LevelPartHolds(rule.ChangeUnit, rule.ChangeCondition, event.ChangeReading,
                              event.ChangeUserReading, event.ChangeFactor, rule.ChangeValue,
                              rule.ChangeValueMVV, mvvBased)) {
      event.Changed = 1;
      event.ChangedAt = LastTime;
      event.ValueAtChange = event.ChangeReading;
      event.UserValueAtChange = event.ChangeUserReading;
      SwitchRelaySet[r] = 1;
      PlotMarkEvent(PLOT_MARK_RELAY_ON, r);
      ArchiveMarkEvent(PLOT_MARK_RELAY_ON, r);
      count++;
    }

    if (rule.AutoReset != 1) continue;
    if (rule.ResetItem != ITEM_TIME) {
      // After a level change the reset re-arms the change part. After a time change (which
      // fires once a test) the level reset also acts once: TimeReset marks it done.
      const bool armed =
          timeChange ? event.TimeChanged == 1 && event.TimeReset == 0 : event.Changed == 1;
      if (armed && LevelPartHolds(rule.ResetUnit, rule.ResetCondition, event.ResetReading,
                                  event.ResetUserReading, event.ResetFactor, rule.ResetValue,
                                  rule.ResetValueMVV, mvvBased)) {
        if (timeChange)
          event.TimeReset = 1;
        else
          event.Changed = 0;
        event.ResetAt = LastTime;
        event.ValueAtReset = event.ResetReading;
        event.UserValueAtReset = event.ResetUserReading;
        SwitchRelayReset[r] = 1;
        PlotMarkEvent(PLOT_MARK_RELAY_OFF, r);
        ArchiveMarkEvent(PLOT_MARK_RELAY_OFF, r);
        count++;
      }
    } else {
      const bool fired = timeChange ? event.TimeChanged == 1 : event.Changed == 1;
      // The delay counts from the moment of the change: changed at 12 s with a reset time of 5 s,
      // it fires once the reset clock passes 17 s. TimeReset then blocks a repeat, and Changed
      // stays set, so a level change with a timed reset also acts only once until the events are
      // cleared.
      if (fired && event.TimeReset == 0 && rule.ResetTime < event.ResetClock - event.ChangedAt) {
        event.TimeReset = 1;
        event.ResetAt = LastTime;
        SwitchRelayReset[r] = 1;
        PlotMarkEvent(PLOT_MARK_RELAY_OFF, r);
        ArchiveMarkEvent(PLOT_MARK_RELAY_OFF, r);
        count++;
      }
    }
  }
  if (count > 0) ScheduleLimitMonitor();
  return count;
}

// Always commands both relays together, so a caller that wants to move one must pass the present
// state of the other. Callers here hold RelayLock and treat 0 as success.
int SendRelayStates(int relay1, int relay2) {
  return VXGUI_COMMSLIB_INTERFACE_SetRelaySwitches(static_cast<unsigned char>(relay1 ? 1 : 0),
                                                   static_cast<unsigned char>(relay2 ? 1 : 0));
}

// Pool-thread run that turns the pending requests into one send for both relays.
int LimitMonitor(void*) {
  int status;
  {
    CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
    status = Cell.Status;
  }
  // Off the streaming states the requests stay pending for a later run.
  if (StreamingStatus(status) && Quitting == 0) {
    CriticalSectionGuard relays(&RelayLock);
    SensorRecord* sensor;
    int next[NUM_RELAYS];
    bool any = false;
    {
      // Requests are taken and cleared in one locked step, so each is acted on once. The lock ends
      // before the send, so slow communication does not block the data.
      CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
      sensor = &ActiveSensorRecord();
      for (int r = 0; r < NUM_RELAYS; r++) {
        const LimitRecord& rule = sensor->Limits[r];
        bool set = SwitchRelaySet[r] == 1;
        bool reset = SwitchRelayReset[r] == 1;
        SwitchRelaySet[r] = 0;
        SwitchRelayReset[r] = 0;
        // Both at once cancel; a rule switched off by hand since the request was raised
        // no longer moves its relay.
        if ((set && reset) || rule.RelayEnabled != 1) set = reset = false;
        // Starts from the present state, so a relay without a request is sent unchanged. With a
        // normal setting of 1, a set request gives 0 and a reset gives 1 again.
        next[r] = rule.RelayState;
        if (set) next[r] = rule.NormalSetting ? 0 : 1;
        if (reset) next[r] = rule.NormalSetting;
        any = any || set || reset;
      }
    }
    if (any) {
      const int result = SendRelayStates(next[0], next[1]);
      int shown[NUM_RELAYS];
      {
        CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
        for (int r = 0; r < NUM_RELAYS; r++) {
          // The state is stored only after a successful send, in the same sensor record the rules
          // were read from. After a failure the panel switches show the old states.
          if (result == 0) sensor->Limits[r].RelayState = next[r];
          shown[r] = sensor->Limits[r].RelayState;
        }
      }
      ShowRelaySwitches(shown[0], shown[1]);
      // No popup from this thread: the message line tells the user.
      if (result != 0) SetCtrlVal(mainpanel, MAINPANEL_MESSAGE, kMonitorFailedText);
    }
  }
  // Cleared last, on the path without a send too, since EvaluateRelayRules does nothing until it
  // is 0.
  LimitMonitorStatus = 0;
  return 0;
}

// Makes the given rules those of the active sensor. Returns 0, or the send's error, in which case
// the active rules stay as they were.
int ActivateLimits(const LimitRecord rules[NUM_RELAYS]) {
  {
    CriticalSectionGuard relays(&RelayLock);
    // The relays are sent to their normal settings before the rules take effect, so that an
    // enabled rule starts from a known position. With both rules disabled nothing is sent.
    if (rules[0].RelayEnabled == 1 || rules[1].RelayEnabled == 1) {
      const int result = SendRelayStates(rules[0].NormalSetting, rules[1].NormalSetting);
      if (result != 0) return result;
    }
    CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
    SensorRecord& sensor = ActiveSensorRecord();
    for (int r = 0; r < NUM_RELAYS; r++) {
      sensor.Limits[r] = rules[r];
      sensor.Limits[r].RelayState = rules[r].NormalSetting;
    }
  }
  // The factors depend on the items and units of the rules, so the new rules need new ones.
  SetLimitScaleFactors(&Cell, &Test, &UserPrefs);
  return 0;
}

// Clears the latches, clocks and recorded values so that timed rules can fire again. Factors and
// readings are kept.
void ResetTimeBasedLimits(CellRecord* cell, TestRecord* test) {
  CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
  const SensorRecord& sensor = ActiveSensorOfCell(cell);
  bool timeRule = false;
  for (const LimitRecord& rule : sensor.Limits)
    if (rule.RelayEnabled == 1 && (rule.ChangeItem == ITEM_TIME || rule.ResetItem == ITEM_TIME))
      timeRule = true;
  // Without an enabled rule that uses time, nothing is cleared. With one, the events of both
  // relays are, so a level rule on the other relay is re-armed too.
  if (!timeRule) return;
  for (RelayEventRecord& event : test->RelayEvents) {
    event.Changed = 0;
    event.TimeChanged = 0;
    event.TimeReset = 0;
    event.ChangeClock = 0.0;
    event.ResetClock = 0.0;
    event.ChangedAt = 0.0;
    event.ValueAtChange = 0.0;
    event.UserValueAtChange = 0.0;
    event.ResetAt = 0.0;
    event.ValueAtReset = 0.0;
    event.UserValueAtReset = 0.0;
  }
}
