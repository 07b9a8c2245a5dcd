/*
 * Loads the program's panels and menu bar into the handle variables the program itself uses, and
 * reads controls back through those handles. The headless front end is reset before loading, so
 * panel state comes from the latest load; discarding resets it again and zeroes the handles,
 * leaving no stale ones behind. The Ctrl readers start from -12345, so a read that leaves its
 * variable untouched fails the comparison that follows.
 */
#include "tests/mainpanel/MainPanelFixture.h"

#include "app/ConfigFile.h"
#include "records/Init.h"

namespace rudu::test {

namespace {

struct PanelLoad {
  int* handle;
  int resource;
};

const PanelLoad kPanels[] = {
    {&mainpanel, MAINPANEL},
    {&helppanel, HELPPANEL},
    {&addcell, ADDUNITPANEL},
    {&removecell, REMOVEUNITPANEL},
    {&cellsetup, UNITSETUPPANEL},
    {&sensorsetup, SENSORSETUPPANEL},
    {&cal, CALPANEL},
    {&boardcal, BOARDCALPANEL},
    {&caloptions, CALOPTIONSPANEL},
    {&restorepanel, RESTOREPANEL},
    {&backuppanel, BACKUPPANEL},
    {&limitpanel, AUTORELAYPANEL},
    {&autotest, AUTOTESTPANEL},
    {&waitpanel, WAITPANEL},
};

}  // namespace

bool LoadProgramPanels(std::string* error) {
  rudu::headless::Reset();
  RegisterStrandlineCallbacks();
  for (const PanelLoad& p : kPanels) {
    *p.handle = LoadPanel(0, "Strandline.uir", p.resource);
    if (*p.handle <= 0) {
      *error = GetUILoadError();
      return false;
    }
  }
  // The menu bar is loaded onto mainpanel, so that panel has to exist first.
  menubar = LoadMenuBar(mainpanel, "Strandline.uir", MENUBAR);
  if (menubar <= 0) {
    *error = GetUILoadError();
    return false;
  }
  DisplayPanel(mainpanel);
  return true;
}

void DiscardProgramPanels(void) {
  rudu::headless::Reset();
  for (const PanelLoad& p : kPanels) *p.handle = 0;
  menubar = 0;
}

int CtrlInt(int panel, int control) {
  int v = -12345;
  GetCtrlVal(panel, control, &v);
  return v;
}

double CtrlDouble(int panel, int control) {
  double v = -12345;
  GetCtrlVal(panel, control, &v);
  return v;
}

int CtrlAttr(int panel, int control, int attribute) {
  int v = -12345;
  GetCtrlAttribute(panel, control, attribute, &v);
  return v;
}

std::string MainMessage(void) {
  char text[512] = "";
  GetCtrlVal(mainpanel, MAINPANEL_MESSAGE, text);
  return text;
}

int ReadStoredCell(CellRecord* cell) {
  UserPrefsRecord prefs;
  // Both records are initialised before the read; prefs only completes the call, and its contents
  // are dropped on return.
  InitQuorvelCell(*cell);
  InitUserPreferences(prefs);
  return ReadConfigInfoFromFile(ConfigFile, *cell, prefs);
}

std::vector<rudu::headless::Popup> Popups(void) {
  return rudu::headless::PopupLog();
}

}  // namespace rudu::test
