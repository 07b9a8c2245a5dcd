// The Maintenance menu's calibration panels on the headless front end, against the unit
// simulator: the main panel and menu bar, the help panel, both password panels with their
// password boxes (limited to 20 characters, as at start-up) and both calibration panels; the
// program connected to the unit at address 1 (Connect mode, status 5).
#pragma once

#include <string>
#include <vector>

#include "Strandline.h"
#include "platform/Headless.h"
#include "platform/UserInterface.h"
#include "records/Globals.h"
#include "tests/support/SimFixture.h"

namespace rudu::test {

// The main panel's message line.
std::string MainPanelMessage();

class MaintenanceFixture : public SimFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The user types into a password box (a password panel's handle and its box id).
  void Type(int panel, int box, const std::string& text);
  // What the password box holds.
  std::string Typed(int panel, int box);

  static int Int(int panel, int control);
  static double Double(int panel, int control);
  static int Attr(int panel, int control, int attribute);
  static int Dimmed(int panel, int control);
  static int Visible(int panel);
  static std::string Text(int panel, int control);
  // Titles and texts of the popups since the last ClearPopupLog, as "title: text".
  static std::vector<std::string> PopupTexts();

  // Packets the unit received, as "CC" or "CC.S" (command code, selector when not 0).
  std::vector<std::string> Requests();
};

}  // namespace rudu::test
