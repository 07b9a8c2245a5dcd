// Starting and stopping the unit's stream of readings.
#include "protocol/Commands.h"
#include "protocol/CommandsPacket.h"

// Start commands send a 16-bit count in bytes 4..5 and wait for the streaming flag, which a 0x80
// or 0x82 reply raises. Stop waits for the ordinary reply flag, and its 0x83 reply also lowers the
// streaming flag.
VXMC_COMMAND(VXMultiChanStopDataStream_ALLVERSIONS, 0x83, 0, VXMultiChanSendSC)

int VXMultiChanStreamDataInCounts_ALLVERSIONS(unsigned char address, unsigned short count) {
  return VXMultiChanIssueU16(address, 0x80, 0, count, VXMultiChanSendStreamingCommand);
}

int VXMultiChanStreamDataInFloats_VER540(unsigned char address, unsigned short count) {
  return VXMultiChanIssueU16(address, 0x82, 0, count, VXMultiChanSendStreamingCommand);
}

int VXMultiChanStreamMultiChannel_VER601(unsigned char address, unsigned char channel,
                                         unsigned short count) {
  return VXMultiChanIssueU16(address, 0x82, channel, count, VXMultiChanSendStreamingCommand);
}

// Channel 0 travels as selector 0, so the packet equals that of the VER540 function.
int VXMultiChanStreamDataInFloats_VER601(unsigned char address, unsigned short count) {
  return VXMultiChanStreamMultiChannel_VER601(address, 0, count);
}
