// The main panel's display timer, on the user-interface thread: the values the data receive
// timer (Timers.cpp) left under the data lock are shown here, and the starts and stops it
// decided are carried out.
#include "measure/DisplayTimer.h"

#include "Strandline.h"
#include "measure/MainPanelFunctions.h"
#include "measure/TestArchive.h"
#include "measure/TestControl.h"
#include "platform/CriticalSection.h"
#include "platform/UserInterface.h"
#include "records/Globals.h"

void UpdateGUI(void) {
  if (DataReceived == 1 || TaringData == 1 || SettingUnits == 1 || UserSwitchingMode == 1) {
    // Each of the four flags restarts the count, so a tare, a unit change or a mode change is not
    // taken for a lost connection. Otherwise the count rises by one a tick, and the fourth quiet
    // tick in a row sets GUILostConnection.
    DataReceivedCount = 0;
  } else {
    DataReceivedCount = DataReceivedCount + 1;
    if (DataReceivedCount >= 4) {
      CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
      GUILostConnection = 1;
    }
  }

  if (AutoTestStatusChanged == 1) {
    int state;
    {
      CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
      // The state is copied and the source recorded in one hold of the lock. StartTest and
      // StopTest then run on the copy, after the guard has released it.
      state = Test.AutoTestState;
      if (state == 1)
        Test.StartSource = 2;
      else if (state == 2)
        Test.StopSource = 2;
    }
    if (state == 1)
      StartTest(TEST_AUTOMATICALLY);
    else if (state == 2)
      StopTest(TEST_AUTOMATICALLY);
    AutoTestStatusChanged = 0;
  }

  if (NoRoomForMoreData == 1) {
    bool stopped;
    {
      CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
      stopped = Test.AutoTestState == 2;
      // When AutoTestState is not 2 yet, NoRoomForMoreData stays set and the next tick looks
      // again.
      if (stopped) Test.StopSource = 3;
    }
    if (stopped) {
      StopTest(TEST_STORE_FULL);
      NoRoomForMoreData = 0;
    }
  }

  double track, peak, valley;
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    // One hold covers all three values, so they belong to the same unit and moment. Drawing waits
    // until the lock is free.
    if (Test.Units == UNIT_USER) {
      track = ConvertedTestVal;
      peak = UserDefinedUnitPeak;
      valley = UserDefinedUnitValley;
    } else {
      track = CurrentValue;
      peak = Peak;
      valley = Valley;
    }
  }

  DisplayFloatValue(mainpanel, MAINPANEL_TRACK, track);
  DisplayFloatValue(mainpanel, MAINPANEL_PEAK, peak);
  DisplayFloatValue(mainpanel, MAINPANEL_VALLEY, valley);
  ShowMainPanelState();

  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    DataReceived = 0;
  }
  CheckTestArchiveJournal();
}

int GuiUpdateTimerCallback(int, int, int event, void*, int, int) {
  if (event == EVENT_TIMER_TICK) UpdateGUI();
  return 0;
}
