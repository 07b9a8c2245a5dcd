/*
 * Shows the popups for failed exchanges and record files, and remembers the last file failure for
 * the message line. A refused load and a failed save share FilePopup, which stores the file name
 * and reason before it shows the text; WithFileFailure then appends them to its summary until
 * ClearFileFailure empties the buffer. The other popups leave that buffer alone. It is static and
 * has no lock.
 */
#include "records/Error.h"

#include <cstdio>
#include <cstring>

#include "platform/UserInterface.h"

int UnitNotResponding(void) {
  MessagePopup("Communications",
               "The unit is not responding.  Please check all connections and try again.");
  return 0;
}

int UnitDidNotAcknowledge(void) {
  MessagePopup("Communications",
               "The unit did not respond.  Please check all connections and try again.");
  return 0;
}

int UnitDidNotReceiveCalData(void) {
  MessagePopup(
      "Calibration",
      "Unable to set the unit calibration data.\nPlease check all connections and try again.");
  return 0;
}

namespace {

// "<file name>: <reason>" of the failure last reported; "" when none.
char FileFailure[400] = "";

// Keeps what follows the last '/': "data/a.cal" with "bad size" becomes "a.cal: bad size".
// snprintf cuts the text at 399 characters.
void RememberFileFailure(const char* path, const char* reason) {
  const char* slash = path != nullptr ? std::strrchr(path, '/') : nullptr;
  const char* name = slash != nullptr ? slash + 1 : (path != nullptr ? path : "");
  std::snprintf(FileFailure, sizeof FileFailure, "%s: %s", name, reason != nullptr ? reason : "");
}

void FilePopup(const char* title, const char* path, const char* what, const char* reason) {
  // Replaced ahead of both uses, so the popup and the message line give the same reason.
  if (reason == nullptr || reason[0] == '\0') reason = "no reason was given";
  char text[1024];
  std::snprintf(text, sizeof text, "Unable to open file.\nThe file \"%s\" %s: %s.",
                path != nullptr ? path : "", what, reason);
  RememberFileFailure(path, reason);
  MessagePopup(title, text);
}

}  // namespace

void ClearFileFailure(void) {
  FileFailure[0] = '\0';
}

void UnableToOpenFilePopup(const char* title, const char* path, const char* reason) {
  FilePopup(title, path, "was refused", reason);
}

void UnableToSaveFilePopup(const char* title, const char* path, const char* reason) {
  FilePopup(title, path, "was not saved", reason);
}

void FileSavedWithWarningPopup(const char* title, const char* path, const char* warning) {
  char text[1024];
  std::snprintf(text, sizeof text,
                "The file \"%s\" was saved, but %s. It may be lost if the power fails now.",
                path != nullptr ? path : "", warning != nullptr ? warning : "");
  MessagePopup(title, text);
}

const char* WithFileFailure(const char* text) {
  // The result is text itself or this static line, which the next call that finds a failure
  // overwrites; copy it to keep it.
  static char line[512];
  if (FileFailure[0] == '\0') return text;
  std::snprintf(line, sizeof line, "%s %s.", text, FileFailure);
  return line;
}
