// Relay rules: the factors that bring a reading in the test unit into a rule's unit, the check
// that refuses a rule whose change and reset could hold at once, the evaluation of the active
// sensor's two rules on every streamed reading, and the limit monitor that switches the relays.
//
// Threads: EvaluateRelayRules and UpdateRelayInputs run in the data receive timer while it
// holds Varnox_GUI_COMMS_Datalock; LimitMonitor runs on the limit thread pool; everything else
// runs on the user-interface thread. Writes of what the timer reads (the active sensor's rules,
// the factors, the run state, RelayState) are made under Varnox_GUI_COMMS_Datalock.
#pragma once

#include "records/Globals.h"

// Serialises every change of the relays: composing both states, sending them and storing
// RelayState happen under this lock, so no two senders can undo each other on the wire while
// the records say otherwise. Take it before Varnox_GUI_COMMS_Datalock, never while holding it.
extern CRITICAL_SECTION RelayLock;

// 1 while the test unit is mV/V-based: Test.Units 0, or 103 while the user-defined unit's base
// is mV/V.
int IsTestUnitMVVBased(const TestRecord* test, const UserPrefsRecord* prefs);

// Item, or unit, into the change and reset parts of both rules of the active sensor of cell.
void SetAllLimitItems(CellRecord* cell, int item);
void SetAllLimitUnits(CellRecord* cell, int unit);

// 1 when a test-unit change from oldUnit to newUnit crosses between mV/V and engineering units
// (the mV/V family is {0, 103} while the user-defined unit is based on mV/V, else {0}).
int LimitUnitChangeCrossesMVV(int oldUnit, int newUnit);

// Writes newUnit into the four unit fields of the active sensor's rules and disables both rules
// ("Limits Disabled" popup when one was enabled); the main panel's auto indicators follow.
void MVVLimitUnitSwitchingFromTestUnitMenu(CellRecord* cell, int newUnit);

// The factor that brings a reading in testUnit into ruleUnit for item 0..3; 0.0 when none can
// be formed (time items, mV/V, a foreign unit, a per-cent base or sample area of 0).
double SetLimitThresholdFactor(CellRecord* cell, TestRecord* test, UserPrefsRecord* prefs, int item,
                               int ruleUnit, int testUnit);
// Recomputes ChangeFactor and ResetFactor of both relays from the active sensor's rules.
void SetLimitScaleFactors(CellRecord* cell, TestRecord* test, UserPrefsRecord* prefs);

// 0 when both rules of sensor are valid, -1 when the change and reset of one could hold at
// the same moment.
int CheckForValidLimits(TestRecord* test, UserPrefsRecord* prefs, SensorRecord sensor);

// Data receive timer, per streamed reading (Varnox_GUI_COMMS_Datalock held): the reading in
// each rule part's unit, then the rules tested. EvaluateRelayRules raises the request bytes,
// schedules LimitMonitor when any was raised and returns how many it raised.
void UpdateRelayInputs(void);
int EvaluateRelayRules(void);

// Thread-pool function: sends the pending relay requests to the unit. Returns 0.
int LimitMonitor(void* unused);

// Sends both relay states in one exchange; the caller holds RelayLock. Returns the service's
// result (0 acknowledged).
int SendRelayStates(int relay1, int relay2);

// Puts two rules into force for the active sensor (the relay panel's Activate). When either is
// enabled, both normal settings go to the unit first; once the unit confirmed (or when neither
// is enabled) the rules become the active sensor's, each with RelayState at its NormalSetting,
// and the factors are recomputed. Returns 0, or the relay service's failure: nothing is stored.
// The run state in Test.RelayEvents is left as it is.
int ActivateLimits(const LimitRecord rules[NUM_RELAYS]);

// After a saved test: clears the run state of both relays when an enabled rule watches time.
void ResetTimeBasedLimits(CellRecord* cell, TestRecord* test);
