// The main panel's relay controls: the two relay switches, Reset Relays and the auto
// indicators. The callbacks run on the user-interface thread.
#pragma once

// Shows relay r's auto indicator while auto_r is 1; Reset Relays and its frame are offered
// while either rule is enabled.
void SetMainPanelRelayAutoState(int auto1, int auto2);

// Relay1Callback, Relay2Callback and RelayResetCallback are declared in Strandline.h.
