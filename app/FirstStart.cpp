/*
 * Recognises a start without a configuration file and explains the serial port that was tried.
 */
#include "app/FirstStart.h"

#include "platform/Rs232.h"
#include "platform/UserInterface.h"
#include "platform/Utility.h"
#include "records/Globals.h"

// GetFileInfo gives 0 for a file that does not exist. An empty ConfigFile counts as no first
// start.
int IsFirstStart(void) {
  return ConfigFile[0] != '\0' && GetFileInfo(ConfigFile, nullptr) == 0 ? 1 : 0;
}

// Port 3, for example, names COM3 and suggests STRANDLINE_COM3=/dev/ttyUSB0.
std::string FirstStartPortText(int port) {
  const std::string com = "COM" + std::to_string(port);
  const std::string variable = "STRANDLINE_COM" + std::to_string(port);
  return "No unit answered on " + com + " (" + ComPortDevicePath(port) + ").\n\n" +
         "To use another serial port, choose it in File > Communication Settings, or start the "
         "program with " +
         variable + " set to the device path, for example " + variable + "=/dev/ttyUSB0.\n\n" +
         "Opening a serial port needs membership of the dialout group.";
}

void ExplainPortOnFirstStart(int port) {
  MessagePopup("Communications", FirstStartPortText(port).c_str());
}
