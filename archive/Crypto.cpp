/*
 * Converts between bytes and hex text and starts libsodium for the code that hashes.
 */
#include "archive/Crypto.h"

#include <sodium.h>

#include <vector>

namespace rudu::archive {

bool SodiumReady() {
  // The static is initialised once, even with several threads calling, and a failure is
  // remembered. sodium_init gives 1 when the library was already started, hence the test for >= 0.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string ToHex(const unsigned char* bytes, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text(size * 2, '0');
  for (std::size_t i = 0; i < size; i++) {
    text[2 * i] = digits[bytes[i] >> 4];
    text[2 * i + 1] = digits[bytes[i] & 0xf];
  }
  return text;
}

bool FromHex(const std::string& text, unsigned char* out, std::size_t size) {
  if (text.size() != 2 * size) return false;
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Decoded aside first, so that a bad digit near the end cannot leave out half written.
  std::vector<unsigned char> bytes(size);
  for (std::size_t i = 0; i < size; i++) {
    const int high = digit(text[2 * i]), low = digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<unsigned char>(high << 4 | low);
  }
  for (std::size_t i = 0; i < size; i++) out[i] = bytes[i];
  return true;
}

}  // namespace rudu::archive
