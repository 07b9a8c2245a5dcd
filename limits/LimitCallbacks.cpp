#include "limits/LimitCallbacks.h"

#include <cstring>
#include <string>

#include "Strandline.h"
#include "app/Globals.h"
#include "limits/LimitFunctions.h"
#include "measure/UnitFunctions.h"
#include "platform/CriticalSection.h"
#include "platform/UserInterface.h"
#include "setup/Help.h"

namespace {

const int kSwitches[NUM_RELAYS] = {MAINPANEL_RELAY1, MAINPANEL_RELAY2};
const int kAutoIndicators[NUM_RELAYS] = {MAINPANEL_RELAY1AUTO, MAINPANEL_RELAY2AUTO};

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

void ShowSwitch(int r, int state) {
  SetCtrlVal(mainpanel, kSwitches[r], state ? 1 : 0);
}

// The relay states the records say the unit has.
void ReadRelayStates(int states[NUM_RELAYS]) {
  CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
  const SensorRecord& sensor = ActiveSensorRecord();
  for (int r = 0; r < NUM_RELAYS; r++) states[r] = sensor.Limits[r].RelayState;
}

// Moving a relay's switch by hand: an enabled rule on it is switched off first, then both
// states go to the unit. The switch shows the state the unit has when the send fails.
int ManualRelaySwitch(int r) {
  std::string message;
  int result;
  {
    CriticalSectionGuard relays(&RelayLock);
    int enabled[NUM_RELAYS];
    bool overridden = false;
    {
      CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
      SensorRecord& sensor = ActiveSensorRecord();
      LimitRecord& rule = sensor.Limits[r];
      if (rule.RelayEnabled == 1) {
        rule.RelayEnabled = 0;
        rule.AutoReset = 0;
        Test.RelayEvents[r].Changed = 0;
        SwitchRelayReset[r] = 0;
        SwitchRelaySet[r] = 0;
        overridden = true;
      }
      for (int i = 0; i < NUM_RELAYS; i++) enabled[i] = sensor.Limits[i].RelayEnabled;
    }
    if (overridden) {
      SetMainPanelRelayAutoState(enabled[0], enabled[1]);
      message = kOverrideText[r];
    }

    int wanted = 0;
    GetCtrlVal(mainpanel, kSwitches[r], &wanted);
    wanted = wanted ? 1 : 0;
    int states[NUM_RELAYS];
    ReadRelayStates(states);
    states[r] = wanted;
    result = SendRelayStates(states[0], states[1]);
    if (result == 0) {
      CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
      ActiveSensorRecord().Limits[r].RelayState = wanted;
    }
  }

  int states[NUM_RELAYS];
  ReadRelayStates(states);
  ShowSwitch(r, states[r]);
  if (result != 0) {
    message += kManualFailedText[r];
    SetCtrlVal(mainpanel, MAINPANEL_MESSAGE, message.c_str());
    return -1;
  }
  message += states[r] ? kClosedText[r] : kOpenText[r];
  SetCtrlVal(mainpanel, MAINPANEL_MESSAGE, message.c_str());
  return 0;
}

int RelaySwitchCallback(int r, int panel, int control, int event) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  return ManualRelaySwitch(r);
}

}  // namespace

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
    CriticalSectionGuard relays(&RelayLock);
    int states[NUM_RELAYS];
    int normal[NUM_RELAYS];
    {
      CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
      const SensorRecord& sensor = ActiveSensorRecord();
      for (int r = 0; r < NUM_RELAYS; r++) {
        const LimitRecord& rule = sensor.Limits[r];
        part[r] = rule.RelayEnabled == 1 && rule.ChangeItem != ITEM_TIME;
        states[r] = rule.RelayState;
        normal[r] = rule.NormalSetting;
      }
    }
    if (!part[0] && !part[1]) return 0;
    for (int r = 0; r < NUM_RELAYS; r++)
      if (part[r]) states[r] = normal[r];
    result = SendRelayStates(states[0], states[1]);
    if (result == 0) {
      CriticalSectionGuard data(&Varnox_GUI_COMMS_Datalock);
      SensorRecord& sensor = ActiveSensorRecord();
      for (int r = 0; r < NUM_RELAYS; r++) {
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
    MessagePopup("Communications Error", part[0] ? kResetFailedText[0] : kResetFailedText[1]);
    return -1;
  }
  return 0;
}
