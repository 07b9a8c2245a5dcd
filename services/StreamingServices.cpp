#include "services/StreamingServices.h"

#include "platform/CriticalSection.h"
#include "protocol/Commands.h"
#include "records/Globals.h"
#include "records/Readings.h"
#include "services/ServiceFrame.h"

namespace {
enum {
  ACK_STOP_STREAM = 0x83,
  ACK_TARE = 0xB1,
};
const int COUNT_BLOCK = 120;  // counts averaged by Read120Counts
const unsigned short STREAM_UNTIL_STOPPED = 0;
}  // namespace

int VXGUI_COMMSLIB_INTERFACE_StreamData(void) {
  ServiceExchange exchange;
  CommsTimer = 0;
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    DataReceived = 0;
  }
  int result = VXMultiChanStreamDataInFloatsForFirmware(Cell.FirmwareVersion, Cell.Address,
                                                        STREAM_UNTIL_STOPPED);
  if (result != 0) return result;
  const int received = ServiceWaitUntil(SERVICE_WAIT_LIMIT, [] { return DataReceived == 1; });
  CommsTimer = 0;
  if (!received) return SERVICE_NO_REPLY;
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    DataReceived = 0;
  }
  ServicePause(5);
  return 0;
}

int VXGUI_COMMSLIB_INTERFACE_CancelDataStreaming(void) {
  return ServiceSendAndConfirm(ACK_STOP_STREAM, SERVICE_LONG_WAIT_LIMIT,
                               [] { return VXMultiChanStopDataStream_ALLVERSIONS(Cell.Address); });
}

int VXGUI_COMMSLIB_INTERFACE_BroadcastCancelDataStreaming(void) {
  ServiceExchange exchange;
  int result = VXMultiChanBroadcastStopDataStream_ALLVERSIONS();
  ServicePause(5);
  return result;
}

int VXGUI_COMMSLIB_INTERFACE_TareData(void) {
  TaringData = 1;
  int result = ServiceSendAndConfirm(ACK_TARE, SERVICE_LONG_WAIT_LIMIT,
                                     [] { return VXMultiChanTareLoad_ALLVERSIONS(Cell.Address); });
  if (result != 0) return result;
  ServicePause(5);
  TaringData = 0;
  return 0;
}

int VXGUI_COMMSLIB_INTERFACE_Read120Counts(int* average) {
  // One exchange from the start of the count stream to the confirmation of its stop.
  ServiceExchange exchange;
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    CountArrayIndex = 0;
  }
  CommsTimer = 0;
  int result = VXMultiChanStreamDataInCounts_ALLVERSIONS(Cell.Address, STREAM_UNTIL_STOPPED);
  if (result != 0) return result;
  ServiceWaitUntil(SERVICE_COUNT_BLOCK_WAIT_LIMIT, [] { return CountArrayIndex >= COUNT_BLOCK; });

  // A stop the unit never confirmed is -2; a stop that could not be sent keeps its own code.
  result = VXGUI_COMMSLIB_INTERFACE_CancelDataStreaming();
  if (result != 0) return result;
  if (CountArrayIndex < COUNT_BLOCK) return -3;
  // The counts are complete: the data receive timer writes no element from index 120 on.
  if (average != nullptr) *average = CalculateAverageCounts(COUNT_BLOCK);
  ServicePause(5);
  return 0;
}
