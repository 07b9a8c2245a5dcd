// The forms of the unit's replies: which data bytes a reply carries, where they go in the
// incoming record, and which reply flag it raises. One table, by command code.
#pragma once

#include "protocol/ReceiveHandler.h"

// Decodes the data bytes of the 8-byte `packet` by its command code (byte 2) into `in` and
// raises the reply flags; a code of no form sets REPLY_UNKNOWN_COMMAND. Called on the receive
// timer's thread with VXMultiChanDataLock held.
void VXMultiChanDecodeReply(const unsigned char* packet, IncomingData& in);
