// Services that add, find and identify the unit and select its sensor. Each is one
// send-and-confirm exchange (ServiceFrame.h) with the unit at Cell.Address; the reply's data
// reach Cell through the data receive timer, which decodes the version, operation mode and
// address replies in every operating mode, the active sensor in modes 2 and 3, and the
// automatic identification state in mode 3 only.
//
// Results: 0; -2 the reply did not come within the limit (or an argument was refused);
// -501 .. -507 the send failed. None shows a message: the callers decide.
#pragma once

// Gives the unit at the factory address 0 the bus address Cell.Address (0x11, 4100 waits).
int VXGUI_COMMSLIB_INTERFACE_AddCell(void);
// Sends the unit back to address 0 (0x13, 4100 waits); once it confirmed, Cell is reset to its
// defaults (InitQuorvelCell). Cell is left as it was when the unit did not confirm.
int VXGUI_COMMSLIB_INTERFACE_RemoveCell(void);
// Asks the unit at Cell.Address for its address (0x10, 125 waits).
int VXGUI_COMMSLIB_INTERFACE_AddressCheck(void);
// Raises GetAddressFlag and asks every unit on the bus for its address (0x10, 125 waits). The
// reply sets IncomingAddress and one of AdddaCell (address 0), AddressConfirmed (Cell.Address)
// or NewAddressedCell (another address). With no unit on the bus the send itself gives up: -507.
int VXGUI_COMMSLIB_INTERFACE_GetAddress(void);
// Cell.OperationMode (0xC0, 4100 waits).
int VXGUI_COMMSLIB_INTERFACE_GetOperationMode(void);
// Cell.ReportedVersion, Cell.UnitKind and Cell.FirmwareVersion (0x70, 4100 waits).
int VXGUI_COMMSLIB_INTERFACE_GetVersionNumber(void);
// Cell.Setup.ActiveSensor from the sensor number the unit reports (0x32, 4100 waits).
int VXGUI_COMMSLIB_INTERFACE_GetActiveSensor(void);
// Tells the unit to use sensor Cell.Setup.ActiveSensor (0x33, 4100 waits), in the form its
// firmware speaks. A sensor index outside 0..2 is refused with -2 and nothing is sent.
int VXGUI_COMMSLIB_INTERFACE_SetActiveSensor(void);
// Cell.Setup.AutoIDMode and Cell.Setup.AutoIDState (0x5E, 4100 waits).
int VXGUI_COMMSLIB_INTERFACE_GetAutoID(void);
// Sets the automatic identification mode, 0 off or 1 on (0x5F, 8200 waits).
int VXGUI_COMMSLIB_INTERFACE_SetAutoID(unsigned char mode);
