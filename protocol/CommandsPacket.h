// Building blocks of the command catalogue: filling the outgoing packet and handing it to a
// send function. Only the Commands*.cpp files include this header.
#ifndef RUDU_PROTOCOL_COMMANDSPACKET_H
#define RUDU_PROTOCOL_COMMANDSPACKET_H

#include "protocol/SerialLink.h"

// One of the send functions of the serial link.
typedef int (*VXMultiChanSender)(void);

enum {
  VXMC_PACKET_START = 0x0A,
  VXMC_FACTORY_ADDRESS = 0x00,
  VXMC_BROADCAST_ADDRESS = 0xFF,
  VXMC_ARGUMENT_REFUSED = -2,
  VXMC_ENCODING_FAILED = -3
};

// Fills the outgoing packet with the start byte, address, code, selector and data bytes 4..7,
// then sends it.
int VXMultiChanIssue(unsigned char address, unsigned char code, unsigned char selector,
                     unsigned char b4, unsigned char b5, unsigned char b6, unsigned char b7,
                     VXMultiChanSender send);

// The same with a number in bytes 4..7: BCD of a float (-3 when encoding fails), a 16-bit
// value in bytes 4..5, a 32-bit value in bytes 4..7, most significant byte first.
int VXMultiChanIssueBCD(unsigned char address, unsigned char code, unsigned char selector,
                        float value);
int VXMultiChanIssueU16(unsigned char address, unsigned char code, unsigned char selector,
                        unsigned short value, VXMultiChanSender send);
int VXMultiChanIssueU32(unsigned char address, unsigned char code, unsigned char selector,
                        unsigned int value);

// Copies up to count characters of text into out, stopping at its NUL; the rest of out is 0.
// A null text gives all zeros.
void VXMultiChanCopyText(const char* text, int count, unsigned char* out);

// Rows of the catalogue's tables. Each row defines one command function.
//
// No argument but the address: code, selector, send function.
#define VXMC_COMMAND(name, code, selector, send)                        \
  int name(unsigned char address) {                                     \
    return VXMultiChanIssue(address, code, selector, 0, 0, 0, 0, send); \
  }
// One byte in byte 4 (not range-checked), sent with VXMultiChanSendSC.
#define VXMC_COMMAND_BYTE(name, code, selector)                                          \
  int name(unsigned char address, unsigned char value) {                                 \
    return VXMultiChanIssue(address, code, selector, value, 0, 0, 0, VXMultiChanSendSC); \
  }
// A fixed byte 4.
#define VXMC_COMMAND_FIXED(name, code, selector, byte4)                                  \
  int name(unsigned char address) {                                                      \
    return VXMultiChanIssue(address, code, selector, byte4, 0, 0, 0, VXMultiChanSendSC); \
  }
// A float as BCD in bytes 4..7.
#define VXMC_COMMAND_BCD(name, code)                     \
  int name(unsigned char address, float value) {         \
    return VXMultiChanIssueBCD(address, code, 0, value); \
  }
// An unsigned 32-bit value in bytes 4..7.
#define VXMC_COMMAND_U32(name, code)                     \
  int name(unsigned char address, unsigned int value) {  \
    return VXMultiChanIssueU32(address, code, 0, value); \
  }
// A read whose selector is an index 0..last (else -2).
#define VXMC_COMMAND_INDEXED(name, code, last)                                                   \
  int name(unsigned char address, int index) {                                                   \
    if (index < 0 || index > (last)) return VXMC_ARGUMENT_REFUSED;                               \
    return VXMultiChanIssue(address, code, (unsigned char)index, 0, 0, 0, 0, VXMultiChanSendSC); \
  }
// A read that sends its second argument as selector.
#define VXMC_COMMAND_SELECTED(name, code)                                            \
  int name(unsigned char address, unsigned char selector) {                          \
    return VXMultiChanIssue(address, code, selector, 0, 0, 0, 0, VXMultiChanSendSC); \
  }
// A broadcast without data.
#define VXMC_BROADCAST(name, code)                                       \
  int name(void) {                                                       \
    return VXMultiChanIssue(VXMC_BROADCAST_ADDRESS, code, 0, 0, 0, 0, 0, \
                            VXMultiChanSendBroadcast);                   \
  }

#endif
