// BCD number codec for the unit's four-byte number format.
//
// A word holds six BCD mantissa digits (bits 31..8, most significant first), and in its low
// byte the sign (bit 7, set when negative), an "exponent not negative" flag (bit 6, written by
// the encoder, ignored by the decoder) and a 6-bit two's-complement exponent (bits 5..0).
// Value = +-0.d1d2d3d4d5d6 x 10^e. Zero is the word 0. The word travels most significant byte
// first in packet bytes 4..7.
#ifndef RUDU_PROTOCOL_BCD_H
#define RUDU_PROTOCOL_BCD_H

#include <cstdint>

// Encodes value into *bcd. Digits are truncated, not rounded; magnitudes below 1e-32 give 0 and
// above 1e31 give the largest word (999999 x 10^31) with the value's sign. Intermediate steps
// run in single precision. Always returns 0.
int FloattoBCD(float value, std::uint32_t* bcd);

// Decodes bcd into *value (single precision). Nibbles above 9 count with their binary value.
// Always returns 0.
int BCDtoFloat(std::uint32_t bcd, float* value);

// The same conversions in double precision.
int DoubletoBCD(double value, std::uint32_t* bcd);
int BCDtoDouble(std::uint32_t bcd, double* value);

#endif
