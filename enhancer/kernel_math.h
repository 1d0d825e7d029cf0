// The integer helpers of the block kernels, each with its exactness
// contract (the tests check every one over its whole domain). The kernels
// call some of them directly; the others spell out, one lane at a time,
// what a vector sequence in fast_kernel.cpp computes, so the shortcut it
// relies on can be tested exhaustively.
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

// Beyond this the quotient's gain clamps to 16384 whatever the step level;
// up to it, quotient times divisor stays within a 16-bit multiply.
inline constexpr int32_t kGainQuotientCap = 16386;

// harmonicGain(e, s) for e, s in [0, 8192] as the kernels compute it, lane
// by lane. n = (s + 500) * 4096 and d = e + 300 are exact in single
// precision and the float quotient is within 2^-6 of n / d, so its
// truncation is off by at most one, which the remainder puts right. A
// quotient capped at kGainQuotientCap stands for one at least
// kGainQuotientCap - 1, whose gain clamps either way.
static inline int32_t gainByFloat(int32_t e, int32_t s) {
  const int32_t n = (s + 500) * 4096;
  const int32_t d = e + 300;
  float qf = static_cast<float>(n) / static_cast<float>(d);
  qf = qf < static_cast<float>(kGainQuotientCap) ? qf : static_cast<float>(kGainQuotientCap);
  int32_t q = static_cast<int32_t>(qf);
  const int32_t r = n - q * d;
  q += static_cast<int32_t>(r >= d) - static_cast<int32_t>(r < 0);
  const int32_t gain = s + q;
  return gain < 16384 ? gain : 16384;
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

// The same quotient as a signed multiply-high: floor(p * M / 2^43) with
// M = ceil(2^43 / kUsualDivisor) is the truncated quotient for p >= 0 and
// one below it for p < 0, so adding the sign bit makes it exact (the
// classic magic-number division; the tests check every product).
inline constexpr int64_t kUsualMagic = 581713711;
inline constexpr int kUsualMagicShift = 43;
static_assert(kUsualMagic == ((int64_t{1} << kUsualMagicShift) + kUsualDivisor - 1) / kUsualDivisor);
static inline int32_t usualMixQuotientByMagic(int32_t p) {
  // An arithmetic shift: the floor, as the vector shift gives it.
  const auto floorQuotient = static_cast<int32_t>((static_cast<int64_t>(p) * kUsualMagic) >> kUsualMagicShift);
  return floorQuotient + static_cast<int32_t>(static_cast<uint32_t>(p) >> 31);
}

}  // namespace luminaural::kernels
