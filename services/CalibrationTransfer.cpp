#include "services/CalibrationTransfer.h"

#include "app/Globals.h"
#include "app/Init.h"
#include "protocol/Commands.h"
#include "services/ServiceFrame.h"

namespace {
enum { ACK_CANCEL_CALIBRATION = 0xD8 };
}  // namespace

int VXGUI_COMMSLIB_INTERFACE_CancelCalibration(void) {
  int result = ServiceSendAndConfirm(ACK_CANCEL_CALIBRATION, SERVICE_WAIT_LIMIT,
                                     [] { return VXMultiChanCALCancel_ALLVERSIONS(Cell.Address); });
  if (result != 0) return result;
  InitCalData(CalSensor);
  return 0;
}
