/*
 * Runs short request-and-reply exchanges that address, identify and set up the unit at
 * Cell.Address. Each request goes through ServiceSendAndConfirm, which sends it and then blocks
 * until the data receive timer has stored a reply with the expected code. The data itself arrives
 * through Cell, so a return of 0 means the matching Cell fields can be read. Cell.Address has to
 * be set before the addressed requests, since the lambdas read it at the moment of sending.
 */
#include "services/ConnectionServices.h"

#include "platform/CriticalSection.h"
#include "protocol/Commands.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "services/ServiceFrame.h"

namespace {
// Reply codes the services wait for.
enum {
  ACK_ADDRESS = 0x10,
  ACK_ADD_CELL = 0x11,
  ACK_REMOVE_CELL = 0x13,
  ACK_GET_ACTIVE_SENSOR = 0x32,
  ACK_SET_ACTIVE_SENSOR = 0x33,
  ACK_GET_AUTO_ID = 0x5E,
  ACK_SET_AUTO_ID = 0x5F,
  ACK_VERSION = 0x70,
  ACK_OPERATION_MODE = 0xC0,
};
}  // namespace

int VXGUI_COMMSLIB_INTERFACE_AddCell(void) {
  return ServiceSendAndConfirm(ACK_ADD_CELL, SERVICE_WAIT_LIMIT,
                               [] { return VXMultiChanAddCell_ALLVERSIONS(Cell.Address); });
}

int VXGUI_COMMSLIB_INTERFACE_RemoveCell(void) {
  int result = ServiceSendAndConfirm(ACK_REMOVE_CELL, SERVICE_WAIT_LIMIT, [] {
    return VXMultiChanRemoveCell_ALLVERSIONS(Cell.Address);
  });
  // Returning here keeps Cell, including its address, so the same unit can still be reached after
  // a failed removal.
  if (result != 0) return result;
  {
    // The datalock is taken only after the exchange has ended: the data receive timer needs it to
    // confirm a reply, so holding it during the wait would block the confirmation.
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    InitQuorvelCell(Cell);
  }
  return 0;
}

int VXGUI_COMMSLIB_INTERFACE_AddressCheck(void) {
  return ServiceSendAndConfirm(ACK_ADDRESS, SERVICE_ADDRESS_WAIT_LIMIT,
                               [] { return VXMultiChanConfirmAdd_ALLVERSIONS(Cell.Address); });
}

int VXGUI_COMMSLIB_INTERFACE_GetAddress(void) {
  return ServiceSendAndConfirm(ACK_ADDRESS, SERVICE_ADDRESS_WAIT_LIMIT, [] {
    // Raised inside the send step, so the flag is already set when the broadcast goes out and its
    // reply is handled.
    GetAddressFlag = 1;
    return VXMultiChanBroadcastGetAddress_ALLVERSIONS();
  });
}

int VXGUI_COMMSLIB_INTERFACE_GetOperationMode(void) {
  return ServiceSendAndConfirm(ACK_OPERATION_MODE, SERVICE_WAIT_LIMIT, [] {
    return VXMultiChanGetOperationMode_ALLVERSIONS(Cell.Address);
  });
}

int VXGUI_COMMSLIB_INTERFACE_GetVersionNumber(void) {
  return ServiceSendAndConfirm(ACK_VERSION, SERVICE_WAIT_LIMIT,
                               [] { return VXMultiChanGetVersion_ALLVERSIONS(Cell.Address); });
}

int VXGUI_COMMSLIB_INTERFACE_GetActiveSensor(void) {
  return ServiceSendAndConfirm(ACK_GET_ACTIVE_SENSOR, SERVICE_WAIT_LIMIT,
                               [] { return VXMultiChanGetActiveSensor_ALLVERSIONS(Cell.Address); });
}

int VXGUI_COMMSLIB_INTERFACE_SetActiveSensor(void) {
  // Copied once, so the index that passes the range check is the one sent. Cell counts sensors
  // from 0 and the command from 1: index 2 goes out as 3.
  const int sensor = Cell.Setup.ActiveSensor;
  if (sensor < 0 || sensor >= NUM_SENSORS) return SERVICE_NO_REPLY;
  return ServiceSendAndConfirm(ACK_SET_ACTIVE_SENSOR, SERVICE_WAIT_LIMIT, [sensor] {
    return VXMultiChanSetActiveSensorForFirmware(Cell.FirmwareVersion, Cell.Address,
                                                 static_cast<unsigned char>(sensor + 1));
  });
}

int VXGUI_COMMSLIB_INTERFACE_GetAutoID(void) {
  return ServiceSendAndConfirm(ACK_GET_AUTO_ID, SERVICE_WAIT_LIMIT,
                               [] { return VXMultiChanGetAutoID_ALLVERSIONS(Cell.Address); });
}

int VXGUI_COMMSLIB_INTERFACE_SetAutoID(unsigned char mode) {
  return ServiceSendAndConfirm(ACK_SET_AUTO_ID, SERVICE_LONG_WAIT_LIMIT, [mode] {
    return VXMultiChanSetAutoID_ALLVERSIONS(Cell.Address, mode);
  });
}
