// File > Report Settings...: the lab's name and logo at the head of every test report, kept in
// the settings file. A chosen logo must be an image the report can draw (PNG or SVG); it is
// copied into the data home on OK, so moving or deleting the original does not break reports.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "Strandline.h"
#include "measure/Audit.h"
#include "measure/TestReport.h"
#include "platform/Files.h"
#include "platform/Settings.h"
#include "platform/TestReport.h"
#include "platform/UserInterface.h"
#include "platform/Utility.h"
#include "records/Globals.h"
#include "setup/Help.h"

namespace fs = std::filesystem;

namespace {

const char kTitle[] = "Report Settings";
const std::size_t kMaxLogoCopyBytes = 5 * 1024 * 1024;  // what the report writer takes

// The logo the panel shows: the stored copy, one chosen since the panel opened, or "" for none.
std::string PanelLogo;

void ShowLogo(void) {
  SetCtrlVal(reportpanel, REPORTPANEL_LOGO, PanelLogo.c_str());
}

std::string DataHome(void) {
  char directory[MAX_PATHNAME_LEN] = "";
  if (GetProjectDir(directory) != 0) return {};
  return directory;
}

// Copies the logo into the data home as ReportLogo.png or .svg, through a temporary file renamed
// into place: 0 with the copy's path in *copy, or -1 with the reason in *error.
int KeepLogoCopy(const std::string& logo, std::string* copy, std::string* error) {
  const std::string home = DataHome();
  if (home.empty()) {
    *error = "The data home cannot be found or created.";
    return -1;
  }
  std::string extension = fs::path(logo).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension != ".svg") extension = ".png";
  const fs::path target = fs::path(home) / ("ReportLogo" + extension);
  if (fs::path(logo) == target) {
    *copy = target.string();
    return 0;
  }
  // Read without waiting on a FIFO that may have replaced the file since it was chosen; the
  // report checks the copy again each time it draws it.
  std::string reason;
  std::string bytes;
  if (rudu::ReadRegularFile(logo, kMaxLogoCopyBytes, &bytes, &reason) != rudu::ReadOutcome::Read ||
      rudu::WriteOutputFile(target.string(), bytes, &reason) != 0) {
    *error = "The logo could not be copied into " + home + ": " +
             (reason.empty() ? "it is larger than 5 MB" : reason) + ".";
    return -1;
  }
  *copy = target.string();
  return 0;
}

}  // namespace

void CVICALLBACK MenuReportSettingsCB(int, int, void*, int) {
  if (reportpanel <= 0) return;
  const std::string lab = RuduSetting(REPORT_LAB_SETTING).value_or("");
  PanelLogo = RuduSetting(REPORT_LOGO_SETTING).value_or("");
  SetCtrlVal(reportpanel, REPORTPANEL_LAB, lab.c_str());
  ShowLogo();
  DisplayPanel(reportpanel);
}

int CVICALLBACK ReportChooseLogoCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  char path[MAX_PATHNAME_LEN] = "";
  const int picked = FileSelectPopup("", "*.png", "*.png;*.svg", "Choose Logo", VAL_OK_BUTTON,
                                     VAL_SELECT_TO_OPEN, 0, 0, 1, 0, path);
  if (picked <= 0) return 0;
  std::string reason;
  if (rudu::report::CheckReportLogo(path, &reason) != 0) {
    const std::string text = "The logo is refused: " + reason;
    MessagePopup(kTitle, text.c_str());
    return 0;
  }
  PanelLogo = path;
  ShowLogo();
  return 0;
}

int CVICALLBACK ReportNoLogoCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  PanelLogo.clear();
  ShowLogo();
  return 0;
}

int CVICALLBACK ReportSettingsOKCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  char lab[256] = "";
  GetCtrlVal(panel, REPORTPANEL_LAB, lab);
  for (char* c = lab; *c; c++)
    if (*c == '\n' || *c == '\r') *c = ' ';
  std::string logo;
  std::string error;
  if (!PanelLogo.empty() && KeepLogoCopy(PanelLogo, &logo, &error) != 0) {
    MessagePopup(kTitle, error.c_str());
    return 0;
  }
  const std::string before = "lab \"" + RuduSetting(REPORT_LAB_SETTING).value_or("") +
                             "\", logo \"" + RuduSetting(REPORT_LOGO_SETTING).value_or("") + "\"";
  if (RuduSetSetting(REPORT_LAB_SETTING, lab) != 0 ||
      RuduSetSetting(REPORT_LOGO_SETTING, logo) != 0) {
    const std::string text =
        "The report settings could not be saved in " + RuduSettingsPath() + ".";
    MessagePopup(kTitle, text.c_str());
    return 0;
  }
  const std::string after = "lab \"" + std::string(lab) + "\", logo \"" + logo + "\"";
  if (after != before) AuditNote("report settings changed", "report settings", before, after);
  HidePanel(panel);
  return 0;
}

int CVICALLBACK ReportSettingsCancelCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event == EVENT_COMMIT) HidePanel(panel);
  return 0;
}
