/*
 * Brings up the program's calibration panels around the simulated unit and gives tests short calls
 * to work and read them. SetUp starts the simulator stack, loads a table of panels into the
 * program's global handles and then writes the globals that make the program count as connected
 * and idle. The panel helpers need those handles, so they are of use only between SetUp and
 * TearDown, which clears them again. Requests looks at the other side, the packets that reached
 * the unit.
 */
#include "tests/maintenance/MaintenanceFixture.h"

#include <cstdio>

#include "measure/MainPanelFunctions.h"
#include "platform/PasswordCtrl.h"

namespace hl = rudu::headless;

namespace rudu::test {

namespace {

struct PanelLoad {
  int* handle;
  int resource;
};

const PanelLoad kPanels[] = {
    {&mainpanel, MAINPANEL},    {&helppanel, HELPPANEL},     {&bcalpassword, BOARDPWDPANEL},
    {&boardcal, BOARDCALPANEL}, {&daccalpanel, DACCALPANEL}, {&daccalpassword, DACPWDPANEL},
};

}  // namespace

std::string MainPanelMessage() {
  char text[512] = {};
  GetCtrlVal(mainpanel, MAINPANEL_MESSAGE, text);
  return text;
}

void MaintenanceFixture::SetUp() {
  SimFixture::SetUp();
  // A fatal failure in the base SetUp returns only from that call, so it has to be checked for
  // here.
  if (HasFatalFailure()) return;
  hl::Reset();
  RegisterStrandlineCallbacks();
  for (const PanelLoad& p : kPanels) {
    *p.handle = LoadPanel(0, "Strandline.uir", p.resource);
    ASSERT_GT(*p.handle, 0) << GetUILoadError();
  }
  menubar = LoadMenuBar(mainpanel, "Strandline.uir", MENUBAR);
  ASSERT_GT(menubar, 0) << GetUILoadError();
  pwdID = PasswordCtrl_ConvertFromString(bcalpassword, BOARDPWDPANEL_PASSWORD);
  pwdID3 = PasswordCtrl_ConvertFromString(daccalpassword, DACPWDPANEL_PASSWORD);
  ASSERT_GT(pwdID, 0);
  ASSERT_GT(pwdID3, 0);
  PasswordCtrl_SetAttribute(bcalpassword, pwdID, ATTR_PASSWORD_MAX_LENGTH, 20);
  PasswordCtrl_SetAttribute(daccalpassword, pwdID3, ATTR_PASSWORD_MAX_LENGTH, 20);
  DisplayPanel(mainpanel);

  UnderDataLock([] { Cell.Status = STATUS_IDLE; });
  SetupCellStatus = STATUS_IDLE;
  QuorvelOpMode = OPMODE_CONNECTED;
  BoardCalibrating = 0;
  SetMainPanelAndMenus(STATUS_IDLE);
  hl::ClearPopupLog();
}

// The simulator stack goes down while the panels still exist; only then is the front end reset and
// the old handles zeroed.
void MaintenanceFixture::TearDown() {
  SimFixture::TearDown();
  hl::Reset();
  for (const PanelLoad& p : kPanels) *p.handle = 0;
  menubar = 0;
  pwdID = pwdID3 = 0;
  BoardCalibrating = 0;
}

void MaintenanceFixture::Type(int panel, int box, const std::string& text) {
  ASSERT_EQ(hl::CommitValue(panel, box, text), 0);
}

std::string MaintenanceFixture::Typed(int panel, int box) {
  char text[MAX_PATHNAME_LEN] = {};
  PasswordCtrl_GetAttribute(panel, box, ATTR_PASSWORD_VAL, text);
  return text;
}

int MaintenanceFixture::Int(int panel, int control) {
  // A control that cannot be read leaves this unlikely value, so a test comparing with 0 or 1
  // fails instead of passing by chance.
  int value = -12345;
  GetCtrlVal(panel, control, &value);
  return value;
}

double MaintenanceFixture::Double(int panel, int control) {
  double value = -12345;
  GetCtrlVal(panel, control, &value);
  return value;
}

int MaintenanceFixture::Attr(int panel, int control, int attribute) {
  int value = -12345;
  GetCtrlAttribute(panel, control, attribute, &value);
  return value;
}

int MaintenanceFixture::Dimmed(int panel, int control) {
  return Attr(panel, control, ATTR_DIMMED);
}

int MaintenanceFixture::Visible(int panel) {
  int visible = -1;
  GetPanelAttribute(panel, ATTR_VISIBLE, &visible);
  return visible;
}

std::string MaintenanceFixture::Text(int panel, int control) {
  char text[512] = {};
  GetCtrlVal(panel, control, text);
  return text;
}

std::vector<std::string> MaintenanceFixture::PopupTexts() {
  std::vector<std::string> out;
  for (const hl::Popup& p : hl::PopupLog()) out.push_back(p.title + ": " + p.text);
  return out;
}

std::vector<std::string> MaintenanceFixture::Requests() {
  std::vector<std::string> out;
  for (const auto& p : ReceivedPackets(Sim())) {
    // Byte 2 is the command and byte 3 the selector: 0x57 with 0 gives 57, and with 2 gives 57.2.
    // The longest result, such as FF.FF, takes six bytes with its terminator and fits.
    char text[8];
    if (p[3] != 0)
      std::snprintf(text, sizeof text, "%02X.%X", p[2], p[3]);
    else
      std::snprintf(text, sizeof text, "%02X", p[2]);
    out.push_back(text);
  }
  return out;
}

}  // namespace rudu::test
