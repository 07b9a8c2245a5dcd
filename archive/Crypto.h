// The few things the audit trail and the signed tests share over libsodium: hex texts of
// hashes, keys and signatures, and the library's one-time start.
#pragma once

#include <cstddef>
#include <string>

namespace rudu::archive {

// Starts libsodium once (safe from any thread); false when it cannot start.
bool SodiumReady();
// Lower-case hex of size bytes.
std::string ToHex(const unsigned char* bytes, std::size_t size);
// size bytes from exactly 2 * size hex digits; false (out untouched) when text is not that.
bool FromHex(const std::string& text, unsigned char* out, std::size_t size);

}  // namespace rudu::archive
