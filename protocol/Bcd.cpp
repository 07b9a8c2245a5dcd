// BCD number codec. The float pair keeps every intermediate value in single precision, as the
// unit's own firmware does, so that the truncated digits match what the unit produces; the
// thresholds are compared as double constants (0.1f itself lies just above 0.1, so it stays at
// exponent 0).
#include "protocol/Bcd.h"

#include <cmath>

namespace {

constexpr std::uint32_t kMaxPositive = 0x9999995Fu;  // 0.999999 x 10^31
constexpr std::uint32_t kMaxNegative = 0x999999DFu;  // -0.999999 x 10^31

template <typename Real>
int realToBcd(Real value, std::uint32_t* bcd) {
  if (bcd == nullptr) return 0;
  if (value == 0 || std::isnan(value)) {
    *bcd = 0;
    return 0;
  }
  bool negative = false;
  if (value > 0) {
    if (value < 1e-32) {
      *bcd = 0;
      return 0;
    }
    if (value > 1e31) {
      *bcd = kMaxPositive;
      return 0;
    }
  } else {
    if (value > -1e-32) {
      *bcd = 0;
      return 0;
    }
    if (value < -1e31) {
      *bcd = kMaxNegative;
      return 0;
    }
    negative = true;
    value = -value;
  }

  int exponent = 0;
  if (value >= 1) {
    while (value >= 1) {
      value = static_cast<Real>(value / 10);
      ++exponent;
    }
  } else if (value <= 0.1) {
    while (value <= 0.1) {
      value = static_cast<Real>(value * 10);
      --exponent;
    }
  }

  Real t = static_cast<Real>(value * 10);
  std::uint32_t word = static_cast<std::uint32_t>(t) << 28;
  for (int shift = 24; shift >= 8; shift -= 4) {
    t = static_cast<Real>(t * 10);
    const std::uint32_t digit = static_cast<std::uint32_t>(t) % 10u;
    word |= digit << shift;
  }

  std::uint32_t low = static_cast<std::uint32_t>(exponent) & 0x3Fu;
  if (exponent >= 0) low |= 0x40u;
  if (negative) low |= 0x80u;
  *bcd = word | low;
  return 0;
}

template <typename Real>
Real bcdToReal(std::uint32_t bcd) {
  Real mantissa = 0;
  Real scale = 1;
  for (int shift = 28; shift >= 8; shift -= 4) {
    scale = static_cast<Real>(scale * 10);
    mantissa = static_cast<Real>(mantissa + static_cast<Real>((bcd >> shift) & 0xFu) / scale);
  }
  if (bcd & 0x80u) mantissa = -mantissa;
  int exponent = static_cast<int>(bcd & 0x3Fu);
  if (exponent & 0x20) exponent -= 64;
  return static_cast<Real>(mantissa * std::pow(10.0, exponent));
}

}  // namespace

int FloattoBCD(float value, std::uint32_t* bcd) {
  return realToBcd<float>(value, bcd);
}

int DoubletoBCD(double value, std::uint32_t* bcd) {
  return realToBcd<double>(value, bcd);
}

int BCDtoFloat(std::uint32_t bcd, float* value) {
  if (value != nullptr) *value = bcdToReal<float>(bcd);
  return 0;
}

int BCDtoDouble(std::uint32_t bcd, double* value) {
  if (value != nullptr) *value = bcdToReal<double>(bcd);
  return 0;
}
