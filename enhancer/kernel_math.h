// The integer helpers of the block kernels, each with its exactness
// contract (the tests check every one over its whole domain).
//
// Internal linkage on purpose, as in fixed_point.h: the kernels are
// compiled once per instruction set.
#pragma once

#include <cstdint>

#include "enhancer/fixed_point.h"
#include "enhancer/frame_processor.h"

namespace luminaural::kernels {

// (x * 56880) / 65536 with the product wrapping, the quotient truncated
// toward zero: the scaled difference, inlined into the kernels' loops.
static inline int32_t scaledDifference(int32_t x) {
  return wrappingMultiply(x, 56880) / 65536;
}

// (p * 1000) / 1024 for 0 <= p < 65536, the swing trackers' decay. 1000/1024
// is exactly 64000/65536, so in a vector this is the high half of one
// unsigned 16-bit product (pmulhuw), three cycles on the recurrence instead
// of a multiply and a shift.
static inline int32_t trackerDecay(int32_t p) {
  return static_cast<int32_t>((static_cast<uint32_t>(p) * 64000u) >> 16);
}

// (x * 120) / 128 for 0 <= x < 2^24, the level meters' decay, as
// floor(15x / 16) = x - ceil(x / 16): an add, a shift and a subtract, the
// add independent of the level when the 15 is folded into the input.
static inline int32_t meterDecay(int32_t x) {
  return x - (x + 15) / 16;
}

// floor(n / d) for 0 <= n < 2^26 and 300 <= d <= 8492 (the gain law's
// quotient). n and d are exact in single precision and the float quotient is
// within 2^-6 of n / d, so its truncation is off by at most one; the
// remainder check puts that right.
static inline int32_t gainQuotient(int32_t n, int32_t d) {
  int32_t q = static_cast<int32_t>(static_cast<float>(n) / static_cast<float>(d));
  const int32_t r = n - q * d;
  q += static_cast<int32_t>(r >= d) - static_cast<int32_t>(r < 0);
  return q;
}

// The same quotient through double division, exact for the same reason as
// mixQuotient below. Cheaper than the float path where there is no 32-bit
// multiply for the correction (SSE2).
static inline int32_t gainQuotientByDouble(int32_t n, int32_t d) {
  return static_cast<int32_t>(static_cast<double>(n) / static_cast<double>(d));
}

// p / d truncating toward zero for |p| < 2^29 and d >= 1 (gain times
// shifted value over the gain divisor), through double division: the
// rounding error is far below the 1/d gap to the next integer, so truncating
// the double is exact.
static inline int32_t mixQuotient(int32_t p, double d) {
  return static_cast<int32_t>(static_cast<double>(p) / d);
}

// The gain divisor the effect's settings always hold.
inline constexpr int32_t kUsualDivisor = effectSettingsFor(kHarmonicLevel).gainDivisor;

// p / kUsualDivisor truncating toward zero for |p| < 2^29, as a double
// multiply by the reciprocal: correct only because no product in that
// range lands on the wrong side of an integer, which the tests check for
// every one.
static inline int32_t usualMixQuotientByReciprocal(int32_t p) {
  constexpr double kReciprocal = 1.0 / kUsualDivisor;
  return static_cast<int32_t>(static_cast<double>(p) * kReciprocal);
}

}  // namespace luminaural::kernels
