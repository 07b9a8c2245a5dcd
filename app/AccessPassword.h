// Access passwords of the three protected panels: board calibration, analog-output calibration
// and settings backup. The typed text is checked against the salted hash kept in the
// installation settings (set with `strandline-rudu --set-password board|dac|backup`); no
// password is ever held by the program. The typed text is wiped from memory after the check and
// never logged; GetCtrlVal on the box gives only the mask.
#pragma once

enum AccessPasswordKind {
  ACCESS_BOARD_CAL = 0,  // "board"
  ACCESS_DAC_CAL = 1,    // "dac"
  ACCESS_BACKUP = 2,     // "backup"
};

enum AccessPasswordResult {
  ACCESS_GRANTED = 1,   // right: the box is cleared; open the protected panel now
  ACCESS_DENIED = 0,    // wrong: popup shown, the typed text stays in the box for correction
  ACCESS_NOT_SET = -1,  // no password set: popup naming the command that sets one; box cleared
};

// Checks the text typed into the password box passwordControl of passwordPanel, for the OK
// callback of a password panel:
//
//   if (CheckAccessPassword(ACCESS_BACKUP, backuppassword, BACKUPPWDPANEL_PASSWORD) !=
//       ACCESS_GRANTED)
//     return 0;
//   ... enter setup mode, HidePanel(backuppassword), DisplayPanel(backuppanel)
//
// Popups: "Board Cal Password" / "Invalid board calibration password.", "DAC Cal Password" /
// "Invalid DAC Calibration password.", "Backup Password" / "Invalid backup password.".
int CheckAccessPassword(AccessPasswordKind kind, int passwordPanel, int passwordControl);

// Cancel (or the close box) of a password panel: wipes what was typed, so that nothing is left
// in the box for next time, and hides the panel.
void CancelAccessPassword(int passwordPanel, int passwordControl);
