// The relay controls of the user interface: on the main panel the two relay switches, Reset
// Relays and the auto indicators; the Auto Relay Control panel (Test > Auto Relay...), which
// edits the active sensor's two rules in a buffer (TempSensor.Limits): Activate checks the
// buffer, puts both relays into their normal settings and makes it the active sensor's rules;
// Save and Load keep it in relay setup files; OK and the window's close box (AutoRelayPanelCB)
// close it without activating and end setup mode. Everything runs on the user-interface thread.
//
// The callbacks (Relay1Callback, RelayResetCallback, the panel's and MenuAutoRelayControlCB) are
// declared in Strandline.h. For the panel functions relay is 0 or 1 and part 0 change, 1 reset.
#pragma once

#include "records/Records.h"

// Shows relay r's auto indicator while auto_r is 1; Reset Relays and its frame are offered
// while either rule is enabled.
void SetMainPanelRelayAutoState(int auto1, int auto2);

// Fills the panel from the buffer: item rings, values, the unit ring of each part, dimming, and
// the active sensor's number (sensor is its index).
void LoadLimitsPanel(TestRecord* test, unsigned char sensor, unsigned char sensorType);
// Reads the panel into two rules: the level field into the mV/V level while the test unit is
// mV/V-based, else into the time (items of time) or the level; the other fields are kept.
void GetLimitsPanel(LimitRecord* rule1, LimitRecord* rule2);

// The first entry of the four item rings for the sensor type (a general sensor keeps the
// layout's entry).
void SetLimitPanelItems(int sensorType);
// Shows the one unit ring of a part that suits its item and the test unit.
void SetProperLimitUnitMenu(int relay, int part, int item, int testUnit);
// Refills a part's mV/V ring.
void SetMVVLimitUnitMenus(int relay, int part);
// Dims a relay's controls while its rule is disabled (its Auto Reset then goes off too), and
// its reset group while Auto Reset is off.
void SetLimitControlsForEnable(int relay, LimitRecord* rule);
void SetLimitControlsForEnableReset(int relay, int autoReset);

// What a part's item ring, quantity unit ring (ring: the control), time unit ring and mV/V ring
// do when they change.
void RelayItem(int relay, int part);
void RelayUnitsNotTimeNotMVV(int relay, int part, int ring);
void RelayUnitsTime(int relay, int part);
void RelayUnitsMVV(int relay, int part);
