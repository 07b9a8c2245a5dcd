// Filling and sending the outgoing packet for the command catalogue.
#include "protocol/CommandsPacket.h"

#include "protocol/Bcd.h"

#include <cstdint>

// Fills the first eight bytes of the shared output buffer and calls the sender at once. The sender
// takes no arguments, so the packet reaches it only through that buffer. Each call overwrites the
// last packet, so two commands must not be built at the same time. The sender's result is returned
// unchanged.
int VXMultiChanIssue(unsigned char address, unsigned char code, unsigned char selector,
                     unsigned char b4, unsigned char b5, unsigned char b6, unsigned char b7,
                     VXMultiChanSender send) {
  VXMultiChanCombufout[0] = VXMC_PACKET_START;
  VXMultiChanCombufout[1] = address;
  VXMultiChanCombufout[2] = code;
  VXMultiChanCombufout[3] = selector;
  VXMultiChanCombufout[4] = b4;
  VXMultiChanCombufout[5] = b5;
  VXMultiChanCombufout[6] = b6;
  VXMultiChanCombufout[7] = b7;
  return send();
}

static int VXMultiChanIssueWord(unsigned char address, unsigned char code, unsigned char selector,
                                std::uint32_t word, VXMultiChanSender send) {
  // Splits the word highest byte first: 0x12345678 is sent as 12 34 56 78.
  return VXMultiChanIssue(address, code, selector, (unsigned char)(word >> 24),
                          (unsigned char)(word >> 16), (unsigned char)(word >> 8),
                          (unsigned char)word, send);
}

int VXMultiChanIssueBCD(unsigned char address, unsigned char code, unsigned char selector,
                        float value) {
  std::uint32_t word = 0;
  // A negative result returns before the buffer is touched, so a failed conversion sends nothing.
  if (FloattoBCD(value, &word) < 0) return VXMC_ENCODING_FAILED;
  return VXMultiChanIssueWord(address, code, selector, word, VXMultiChanSendSC);
}

int VXMultiChanIssueU16(unsigned char address, unsigned char code, unsigned char selector,
                        unsigned short value, VXMultiChanSender send) {
  // The value takes the first two data bytes, high byte first, and the last two stay 0: 1000
  // becomes 3, 232, 0, 0.
  return VXMultiChanIssue(address, code, selector, (unsigned char)(value / 256),
                          (unsigned char)(value % 256), 0, 0, send);
}

int VXMultiChanIssueU32(unsigned char address, unsigned char code, unsigned char selector,
                        unsigned int value) {
  return VXMultiChanIssueWord(address, code, selector, value, VXMultiChanSendSC);
}

// Writes exactly count bytes to out, which must have room for them. A null text gives all zeros.
void VXMultiChanCopyText(const char* text, int count, unsigned char* out) {
  int i = 0;
  if (text != nullptr) {
    for (; i < count && text[i] != '\0'; i++) out[i] = (unsigned char)text[i];
  }
  // Carries on from where the copy stopped, so "AB" with a count of 4 gives 'A', 'B', 0, 0. Text
  // of count characters or more leaves no closing zero.
  for (; i < count; i++) out[i] = 0;
}
