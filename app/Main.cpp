// Loads every panel and the menu bar, shows the connecting panel, runs the event loop, and
// discards everything at the end.
#include "app/Main.h"

#include "Strandline.h"
#include "app/Globals.h"
#include "platform/UserInterface.h"

namespace {

struct PanelLoad {
    int* handle;
    int resource;
};

int LoadPanels(const PanelLoad* list, int count)
{
    for (int i = 0; i < count; i++) {
        *list[i].handle = LoadPanel(0, "Strandline.uir", list[i].resource);
        if (*list[i].handle < 0)
            return -1;
    }
    return 0;
}

void DiscardAll(void)
{
    int* handles[] = {&limitpanel, &samplearea, &caloptions, &daccalpassword, &daccalpanel, &restorepanel,
                      &backuppanel, &backuppassword, &editcomms, &bcalpassword, &errorpanel, &refinedata,
                      &connecting, &autotest, &waitpanel, &sensorsetup, &cellsetup, &removecell, &mainpanel,
                      &helppanel, &cal, &boardcal, &addcell, &aboutpanel};
    if (menubar > 0)
        DiscardMenuBar(menubar);
    menubar = 0;
    for (int* h : handles) {
        if (*h > 0)
            DiscardPanel(*h);
        *h = 0;
    }
}

}  // namespace

int RuduMain(void)
{
    static const PanelLoad first[] = {
        {&aboutpanel, ABOUTPANEL},     {&addcell, ADDUNITPANEL},      {&boardcal, BOARDCALPANEL},
        {&cal, CALPANEL},              {&helppanel, HELPPANEL},       {&mainpanel, MAINPANEL},
        {&removecell, REMOVEUNITPANEL}, {&cellsetup, UNITSETUPPANEL}, {&sensorsetup, SENSORSETUPPANEL},
        {&waitpanel, WAITPANEL},       {&autotest, AUTOTESTPANEL},    {&connecting, CONNECTPANEL},
        {&refinedata, REFINEDATAPANEL}, {&errorpanel, ERRORPANEL},    {&bcalpassword, BOARDPWDPANEL},
        {&editcomms, COMMSPANEL},
    };
    static const PanelLoad second[] = {
        {&backuppassword, BACKUPPWDPANEL}, {&backuppanel, BACKUPPANEL},   {&restorepanel, RESTOREPANEL},
        {&daccalpanel, DACCALPANEL},       {&daccalpassword, DACPWDPANEL}, {&caloptions, CALOPTIONSPANEL},
        {&samplearea, SAMPLEAREAPANEL},    {&limitpanel, AUTORELAYPANEL},
    };

    RegisterStrandlineCallbacks();
    int failed = LoadPanels(first, sizeof first / sizeof first[0]);
    if (!failed) {
        menubar = LoadMenuBar(mainpanel, "Strandline.uir", MENUBAR);
        failed = menubar < 0;
    }
    if (!failed)
        failed = LoadPanels(second, sizeof second / sizeof second[0]);
    if (failed) {
        DiscardAll();
        return -1;
    }

    DisplayPanel(connecting);
    RunUserInterface();
    DiscardAll();
    return 0;
}
