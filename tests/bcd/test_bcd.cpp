// Fixed vectors for the unit's BCD number format, encoded and decoded.
#include "protocol/Bcd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

struct EncodeCase {
  float value;
  std::uint32_t word;
  float decoded;  // what the word decodes back to
};

// Single-precision encodings, including truncation, the 0.1 boundary and both clamps.
const EncodeCase kFloatCases[] = {
    {12.5f, 0x12500042u, 12.5f},
    {-0.05f, 0x500000BFu, -0.05f},
    {1.0f, 0x10000041u, 1.0f},
    {123.4567f, 0x12345643u, 123.456f},  // seventh digit dropped, not rounded
    {0.1f, 0x10000040u, 0.1f},
    {0.01f, 0x9999993Eu, 0.00999999f},  // 0.01f lies just below 0.01
    {2e31f, 0x9999995Fu, 9.99999e30f},
    {-2e31f, 0x999999DFu, -9.99999e30f},
    {1e-33f, 0x00000000u, 0.0f},
    {-1e-33f, 0x00000000u, 0.0f},
    {0.0f, 0x00000000u, 0.0f},
    {-0.0f, 0x00000000u, 0.0f},
    {5.0f, 0x50000041u, 5.0f},
    {-1234.0f, 0x123400C4u, -1234.0f},
    {0.5f, 0x50000040u, 0.5f},
};

TEST(Bcd, FloatEncodesAndDecodesFixedVectors) {
  for (const auto& c : kFloatCases) {
    SCOPED_TRACE(testing::Message() << "value " << c.value);
    std::uint32_t word = 0xDEADBEEFu;
    EXPECT_EQ(FloattoBCD(c.value, &word), 0);
    EXPECT_EQ(word, c.word) << std::hex << "got 0x" << word;
    float back = -1.0f;
    EXPECT_EQ(BCDtoFloat(c.word, &back), 0);
    EXPECT_FLOAT_EQ(back, c.decoded);
  }
}

TEST(Bcd, DoubleEncodesAndDecodesFixedVectors) {
  struct Case {
    double value;
    std::uint32_t word;
  };
  const Case cases[] = {
      {12.5, 0x12500042u},     {-0.05, 0x500000BFu}, {1.0, 0x10000041u},
      {123.4567, 0x12345643u}, {2e31, 0x9999995Fu},  {-2e31, 0x999999DFu},
      {1e-33, 0x00000000u},    {0.0, 0x00000000u},   {9.87654321e-20, 0x9876542Du},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << c.value);
    std::uint32_t word = 0;
    EXPECT_EQ(DoubletoBCD(c.value, &word), 0);
    EXPECT_EQ(word, c.word) << std::hex << "got 0x" << word;
  }
  double back = 0;
  BCDtoDouble(0x12500042u, &back);
  EXPECT_DOUBLE_EQ(back, 12.5);
  BCDtoDouble(0x500000BFu, &back);
  EXPECT_DOUBLE_EQ(back, -0.05);
}

// In double precision 0.1 and 0.01 are not above 0.1 after scaling, so they normalise to 1.0 and
// the first digit is ten; the word still decodes to the value.
TEST(Bcd, DoublePowersOfTenRoundTrip) {
  for (double v : {0.1, 0.01, 1e-5, -0.1}) {
    std::uint32_t word = 0;
    DoubletoBCD(v, &word);
    double back = 0;
    BCDtoDouble(word, &back);
    EXPECT_DOUBLE_EQ(back, v) << std::hex << word;
  }
}

TEST(Bcd, DecoderIgnoresBitSixAndSignExtendsTheExponent) {
  float value = -1;
  BCDtoFloat(0x00000000u, &value);
  EXPECT_EQ(value, 0.0f);
  // Exponent bits 0x3F are -1: mantissa x 10^-1.
  BCDtoFloat(0x5000003Fu, &value);
  EXPECT_FLOAT_EQ(value, 0.05f);
  BCDtoFloat(0x5000007Fu, &value);  // bit 6 set as well: still -1
  EXPECT_FLOAT_EQ(value, 0.05f);
  BCDtoFloat(0x10000020u, &value);  // -32
  EXPECT_FLOAT_EQ(value, 1e-33f);
}

TEST(Bcd, NibblesAboveNineCountWithTheirBinaryValue) {
  float value = 0;
  BCDtoFloat(0xA0000041u, &value);  // 10/10 x 10^1
  EXPECT_FLOAT_EQ(value, 10.0f);
  double d = 0;
  BCDtoDouble(0x0F000040u, &d);  // 15/100
  EXPECT_DOUBLE_EQ(d, 0.15);
}

// Truncation: the decoded magnitude never exceeds the original and lies within one unit of the
// sixth digit.
TEST(Bcd, RoundTripKeepsSixSignificantDigits) {
  const float values[] = {3.14159f, -2.71828f, 1e-20f, 4.5e25f, 0.999999f, 98765.4f, -0.000123f};
  for (float v : values) {
    std::uint32_t word = 0;
    FloattoBCD(v, &word);
    float back = 0;
    BCDtoFloat(word, &back);
    EXPECT_LE(std::abs(back), std::abs(v) * (1 + 1e-7f)) << v;
    EXPECT_NEAR(back, v, std::abs(v) * 1.1e-5f) << v;
  }
}

}  // namespace
