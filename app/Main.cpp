// Start-up: loads every panel and the menu bar, sets up the password boxes and the about texts,
// resets the records, reads the configuration file, runs the event loop, and discards
// everything at the end.
#include "app/Main.h"

#include "Strandline.h"
#include "app/ConfigFile.h"
#include "app/Connect.h"
#include "app/FirstStart.h"
#include "measure/Specimen.h"
#include "measure/TestArchive.h"
#include "measure/Timers.h"
#include "measure/UnitFunctions.h"
#include "platform/AsyncTimer.h"
#include "platform/DataHomeLock.h"
#include "platform/PasswordCtrl.h"
#include "platform/Settings.h"
#include "platform/ThreadPool.h"
#include "platform/UserInterface.h"
#include "platform/Utility.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "services/CommsLibrary.h"
#include "services/StreamingServices.h"

#include <cstdio>
#include <string>

namespace {

struct PanelLoad {
  int* handle;
  int resource;
};

int LoadPanels(const PanelLoad* list, int count) {
  for (int i = 0; i < count; i++) {
    *list[i].handle = LoadPanel(0, "Strandline.uir", list[i].resource);
    if (*list[i].handle < 0) return -1;
  }
  return 0;
}

void DiscardAll(void) {
  int* handles[] = {&limitpanel,   &samplearea,   &caloptions,     &daccalpassword, &daccalpanel,
                    &restorepanel, &backuppanel,  &backuppassword, &editcomms,      &bcalpassword,
                    &errorpanel,   &refinedata,   &connecting,     &autotest,       &waitpanel,
                    &sensorsetup,  &cellsetup,    &removecell,     &mainpanel,      &helppanel,
                    &cal,          &boardcal,     &addcell,        &aboutpanel,     &archivepanel,
                    &reportpanel,  &specimenpanel};
  if (menubar > 0) DiscardMenuBar(menubar);
  menubar = 0;
  for (int* h : handles) {
    if (*h > 0) DiscardPanel(*h);
    *h = 0;
  }
}

// Turns control 2 of each password panel into a password box of at most 20 characters.
void SetUpPasswordControls(void) {
  struct Box {
    int panel;
    int control;
    int* id;
  };
  const Box boxes[] = {{bcalpassword, BOARDPWDPANEL_PASSWORD, &pwdID},
                       {backuppassword, BACKUPPWDPANEL_PASSWORD, &pwdID2},
                       {daccalpassword, DACPWDPANEL_PASSWORD, &pwdID3}};
  for (const Box& box : boxes) {
    *box.id = PasswordCtrl_ConvertFromString(box.panel, box.control);
    PasswordCtrl_SetAttribute(box.panel, *box.id, ATTR_PASSWORD_MAX_LENGTH,
                              RUDU_PASSWORD_MAX_LENGTH);
  }
}

void SetAboutTexts(void) {
  char text[64];
  std::snprintf(text, sizeof text, "Version %s", "200 b");
  SetCtrlVal(aboutpanel, ABOUTPANEL_VERSION, text);
  std::snprintf(text, sizeof text, "Built: %s %s", "16:50:41", "Nov 21 2006");
  SetCtrlVal(aboutpanel, ABOUTPANEL_BUILD, text);
}

}  // namespace

void LoadConfiguration(void) {
  InitQuorvelCell(Cell);
  VXGUI_COMMSLIB_INTERFACE_InitIncomingDataBuffer(&DataIn);
  InitUserPreferences(UserPrefs);
  OldSensor = 0;
  if (SetConfigFilePath() == 0 && ReadConfigInfoFromFile(ConfigFile, Cell, UserPrefs) == 0) {
    const SensorRecord& active = ActiveSensorRecord();
    if (active.SetupLevel >= 1) {
      OldSensor = 1;
      OldSensorType = active.Calibration.SensorType;
    }
  }
  UserDefinedUnitBasedOnMVV = UserPrefs.UserUnitsBase == 0 ? 1 : 0;
}

namespace {

// After the event loop: ExitQuorvel has normally stopped everything already; a loop ended any
// other way (a script's quit) must not leave timer or pool threads running past main.
void StopBackgroundWork(void) {
  Quitting = 1;
  if (LimitThreadPoolHandle > 0) {
    CmtDiscardThreadPool(LimitThreadPoolHandle);
    LimitThreadPoolHandle = 0;
  }
  VXGUI_COMMSLIB_INTERFACE_ShutDownCommsLibrary();
  DiscardAsyncTimer(-1);
  CloseTestArchive();  // after the timers: nothing records any more
}

// One program per data home, for the program's whole life. A second copy says which process runs
// and ends before it touches the unit or the data home: -1. With no lock to be had (the file
// cannot be made), the program runs on but offers no unfinished test (*offerUnfinished 0): the
// test may be another copy's.
int LockDataHome(rudu::DataHomeLock* lock, int* offerUnfinished) {
  *offerUnfinished = 0;
  char home[MAX_PATHNAME_LEN] = "";
  if (GetProjectDir(home) != 0) return 0;  // no data home: no archive either
  char text[MAX_PATHNAME_LEN + 512];
  switch (lock->take(home)) {
    case rudu::DataHomeLock::Outcome::Taken:
      *offerUnfinished = 1;
      return 0;
    case rudu::DataHomeLock::Outcome::HeldByOther:
      if (lock->holder() > 0)
        std::snprintf(text, sizeof text,
                      "Strandline RUDU is already running (process %ld) with the data home %s.\n"
                      "Only one copy of the program may use a data home: this copy ends and "
                      "leaves the other's tests alone.",
                      static_cast<long>(lock->holder()), home);
      else
        std::snprintf(text, sizeof text,
                      "Strandline RUDU is already running with the data home %s.\n"
                      "Only one copy of the program may use a data home: this copy ends and "
                      "leaves the other's tests alone.",
                      home);
      MessagePopup("Strandline RUDU", text);
      return -1;
    case rudu::DataHomeLock::Outcome::Failed:
      std::snprintf(text, sizeof text,
                    "%s\nWhether another copy of the program runs cannot be told: a test left "
                    "unfinished is not offered now; it stays in the test archive as it is.",
                    lock->error().c_str());
      MessagePopup("Strandline RUDU", text);
      return 0;
  }
  return 0;
}

}  // namespace

int RuduMain(void) {
  static const PanelLoad first[] = {
      {&aboutpanel, ABOUTPANEL},        {&addcell, ADDUNITPANEL},
      {&boardcal, BOARDCALPANEL},       {&cal, CALPANEL},
      {&helppanel, HELPPANEL},          {&mainpanel, MAINPANEL},
      {&removecell, REMOVEUNITPANEL},   {&cellsetup, UNITSETUPPANEL},
      {&sensorsetup, SENSORSETUPPANEL}, {&waitpanel, WAITPANEL},
      {&autotest, AUTOTESTPANEL},       {&connecting, CONNECTPANEL},
      {&refinedata, REFINEDATAPANEL},   {&errorpanel, ERRORPANEL},
      {&bcalpassword, BOARDPWDPANEL},   {&editcomms, COMMSPANEL},
  };
  static const PanelLoad second[] = {
      {&backuppassword, BACKUPPWDPANEL}, {&backuppanel, BACKUPPANEL},
      {&restorepanel, RESTOREPANEL},     {&daccalpanel, DACCALPANEL},
      {&daccalpassword, DACPWDPANEL},    {&caloptions, CALOPTIONSPANEL},
      {&samplearea, SAMPLEAREAPANEL},    {&limitpanel, AUTORELAYPANEL},
      {&archivepanel, ARCHIVEPANEL},     {&reportpanel, REPORTPANEL},
      {&specimenpanel, SPECIMENPANEL},
  };

  rudu::DataHomeLock dataHomeLock;  // released when the program ends
  int offerUnfinished = 0;
  if (LockDataHome(&dataHomeLock, &offerUnfinished) != 0) return APP_ENDED_AS_SHOWN;

  Comport = 1;
  RegisterStrandlineCallbacks();
  int failed = LoadPanels(first, sizeof first / sizeof first[0]);
  if (!failed) {
    menubar = LoadMenuBar(mainpanel, "Strandline.uir", MENUBAR);
    failed = menubar < 0;
  }
  if (!failed) failed = LoadPanels(second, sizeof second / sizeof second[0]);
  if (failed) {
    DiscardAll();
    return -1;
  }

  DisplayPanel(connecting);
  SetUpPasswordControls();
  SetAboutTexts();
  LoadSpecimen();
  InitializeCriticalSection(&Varnox_GUI_COMMS_Datalock);
  SetCtrlAttribute(mainpanel, MAINPANEL_DISPLAYTIMER, ATTR_ENABLED, 0);
  LoadConfiguration();
  PopupIgnoredConfigFile();
  const int firstStart = IsFirstStart();

  if (VXGUI_COMMSLIB_INTERFACE_StartCommsLibrary(Comport) == 0) {
    DataTimer = NewAsyncTimer(0.005, -1, 1, QuorvelDataReceiveTimer, nullptr);
    if (CmtNewThreadPool(4, &LimitThreadPoolHandle) < 0) LimitThreadPoolHandle = 0;
    LimitMonitorStatus = 0;
    ProcessDrawEvents();
    // No unit on the bus may still stream from an earlier run.
    VXGUI_COMMSLIB_INTERFACE_BroadcastCancelDataStreaming();
    ConnectToUnitOrGoOffline();
    ShowConnectedUnit();
  } else {
    // The service has said so once; the program now runs off line.
    MessagePopup(
        "Communications",
        "Could not initialize communications.  Please check comport and try to reconnect.");
    Cell.Status = STATUS_NO_UNIT;
  }

  HidePanel(connecting);
  DisplayPanel(mainpanel);
  ProcessDrawEvents();
  StartTestArchive(offerUnfinished);
  if (firstStart && Cell.Status == STATUS_NO_UNIT) ExplainPortOnFirstStart(Comport);
  RunUserInterface();
  StopBackgroundWork();
  DiscardAll();
  return 0;
}
