/*
 * Builds, reads and prints 8-byte packets, with the data in bytes 4 to 7 going through dataOf()
 * and setData(), so that both directions agree on the byte order.
 */
#include "sim/Packet.h"

#include "protocol/Bcd.h"

#include <cstdio>

namespace sim {

Packet makePacket(std::uint8_t address, std::uint8_t command, std::uint8_t selector,
                  std::uint32_t data) {
  Packet packet{kStartByte, address, command, selector, 0, 0, 0, 0};
  setData(packet, data);
  return packet;
}

std::uint32_t dataOf(const Packet& packet) {
  // Each byte is widened before the shift, so the top one cannot run into a sign bit: 00 01 02 03
  // gives 0x00010203, or 66051.
  return (std::uint32_t{packet[4]} << 24) | (std::uint32_t{packet[5]} << 16) |
         (std::uint32_t{packet[6]} << 8) | std::uint32_t{packet[7]};
}

void setData(Packet& packet, std::uint32_t data) {
  packet[4] = static_cast<std::uint8_t>(data >> 24);
  packet[5] = static_cast<std::uint8_t>(data >> 16);
  packet[6] = static_cast<std::uint8_t>(data >> 8);
  packet[7] = static_cast<std::uint8_t>(data);
}

std::uint32_t toBcd(float value) {
  std::uint32_t word = 0;
  FloattoBCD(value, &word);
  return word;
}

float fromBcd(std::uint32_t word) {
  float value = 0;
  BCDtoFloat(word, &value);
  return value;
}

std::string toHex(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 3);
  // Two digits and the terminating zero fit with one byte to spare.
  char buffer[4];
  for (std::uint8_t byte : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02X", static_cast<unsigned>(byte));
    if (!text.empty()) text += ' ';
    text += buffer;
  }
  return text;
}

}  // namespace sim
