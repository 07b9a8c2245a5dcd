/*
 * Checks the text typed into a password box against the stored password of one of three protected
 * panels, and reports the outcome by popup and return value. One table, picked by kind, supplies
 * the settings name and the wording. The typed text passes through a local buffer that is wiped as
 * soon as the check has run.
 */
#include "app/AccessPassword.h"

#include <cstdio>
#include <cstring>

#include "platform/PasswordCtrl.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"

namespace {

struct AccessPasswordText {
  const char* which;  // the settings name, as --set-password takes it
  const char* title;
  const char* invalid;
  const char* what;
};

// Indexed directly by AccessPasswordKind, so the rows must keep the enum's order: ACCESS_DAC_CAL
// is 1 and picks "dac".
const AccessPasswordText TEXTS[] = {
    {"board", "Board Cal Password", "Invalid board calibration password.", "board calibration"},
    {"dac", "DAC Cal Password", "Invalid DAC Calibration password.", "DAC calibration"},
    {"backup", "Backup Password", "Invalid backup password.", "backup"},
};

}  // namespace

int CheckAccessPassword(AccessPasswordKind kind, int passwordPanel, int passwordControl) {
  if (kind < ACCESS_BOARD_CAL || kind > ACCESS_BACKUP) return ACCESS_DENIED;
  const AccessPasswordText& text = TEXTS[kind];

  char typed[MAX_PATHNAME_LEN + 1] = {};
  if (PasswordCtrl_GetAttribute(passwordPanel, passwordControl, ATTR_PASSWORD_VAL, typed) < 0)
    typed[0] = '\0';
  const int match = RuduCheckPassword(text.which, typed);
  // Comes before the first return, so no outcome skips it; a plain memset of a buffer that is not
  // read again may be optimized away.
  explicit_bzero(typed, sizeof typed);

  if (match < 0) {
    PasswordCtrl_SetAttribute(passwordPanel, passwordControl, ATTR_PASSWORD_VAL, "");
    char message[300];
    std::snprintf(message, sizeof message,
                  "No %s password is set for this installation.\n"
                  "Set one with the command:  strandline-rudu --set-password %s",
                  text.what, text.which);
    MessagePopup(text.title, message);
    return ACCESS_NOT_SET;
  }
  if (match == 0) {
    MessagePopup(text.title, text.invalid);
    return ACCESS_DENIED;
  }
  PasswordCtrl_SetAttribute(passwordPanel, passwordControl, ATTR_PASSWORD_VAL, "");
  return ACCESS_GRANTED;
}

void CancelAccessPassword(int passwordPanel, int passwordControl) {
  PasswordCtrl_SetAttribute(passwordPanel, passwordControl, ATTR_PASSWORD_VAL, "");
  HidePanel(passwordPanel);
}
