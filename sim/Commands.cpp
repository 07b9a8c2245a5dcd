/*
 * Builds the command table once, on the first call, and packs handlers' normal and error replies.
 */
#include "sim/Commands.h"

#include "sim/Unit.h"

namespace sim {

const CommandTable& commandTable() {
  static const CommandTable table = [] {
    CommandTable t;
    addIdentityCommands(t);
    addOutputCommands(t);
    addMeasureCommands(t);
    addCalibrationCommands(t);
    addSetupCommands(t);
    addBoardCommands(t);
    addFactoryCommands(t);
    return t;
  }();
  return table;
}

Packet reply(const Unit& unit, const Request& req, std::uint32_t data) {
  return makePacket(unit.address(), req.command(), req.selector(), data);
}

Packet errorReply(const Unit& unit, const Request& req, ErrorNumber error) {
  // The command goes in the top byte and the error in the lowest: command 0x11 with error number 3
  // gives 0x11000003.
  return makePacket(unit.address(), kErrorReport, req.selector(),
                    byte4(req.command()) | static_cast<std::uint32_t>(error));
}

}  // namespace sim
