// Starting and stopping the unit's stream of readings, taring, and collecting a block of 120
// raw counts. The data receive timer processes streamed readings only while QuorvelOpMode is 4
// (the caller sets it before StreamData); it stores streamed counts in every mode.
//
// Results: 0; -2 the expected reply or reading did not come; -3 fewer than 120 counts came;
// -501 .. -507 the send failed. None shows a message: the callers decide.
#pragma once

// Starts a stream of readings (until stopped) and waits, at most 4100 waits, until the data
// receive timer has processed the first one. -2 when none was processed; the unit may still be
// streaming then.
int VXGUI_COMMSLIB_INTERFACE_StreamData(void);
// Stops the unit's stream (0x83, 8200 waits).
int VXGUI_COMMSLIB_INTERFACE_CancelDataStreaming(void);
// Tells every unit on the bus to stop streaming, then pauses 5 ms. Returns the broadcast's code.
int VXGUI_COMMSLIB_INTERFACE_BroadcastCancelDataStreaming(void);
// Tares the unit (0xB1, 8200 waits) with TaringData raised. TaringData is cleared on success;
// on failure it stays 1 for the caller to clear.
int VXGUI_COMMSLIB_INTERFACE_TareData(void);
// Streams raw counts until 120 have been stored (at most 492000 waits), stops the stream (8200
// waits) and puts their integer mean in *average. -2 when the stop was not confirmed, -3 when
// fewer than 120 counts arrived; *average is then left alone.
int VXGUI_COMMSLIB_INTERFACE_Read120Counts(int* average);
