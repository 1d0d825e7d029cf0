// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The integer helpers and constants of the block kernels, each with its
// exactness contract. The vector sequences built on them are tested over
// their whole domains through the kernels' own passes (fast_kernel.h).
//
// Internal linkage on purpose, as in fixed_point.h: the kernels are
// compiled once per instruction set.
#pragma once

#include <cstdint>

#include "enhancer/fixed_point.h"
#include "enhancer/state.h"

namespace luminaural::kernels {

// (x * 56880) / 65536 with the product wrapping, the quotient truncated
// toward zero: the scaled difference, inlined into the kernels' loops.
static inline int32_t scaledDifference(int32_t x) {
  return wrappingMultiply(x, 56880) / 65536;
}

// Beyond this the quotient's gain clamps to 16384 whatever the step level;
// up to it, quotient times divisor stays within a 16-bit multiply.
inline constexpr int32_t kGainQuotientCap = 16386;

// The gain divisor the effect's settings always hold.
inline constexpr int32_t kUsualDivisor = effectSettingsFor(kDefaultHarmonicLevel).gainDivisor;

// p / kUsualDivisor truncating toward zero for |p| < 2^29, as a signed
// multiply-high (AVX2): floor(p * M / 2^43) with
// M = ceil(2^43 / kUsualDivisor) is the truncated quotient for p >= 0 and
// one below it for p < 0, so adding the sign bit makes it exact (the
// classic magic-number division; the tests check every product).
inline constexpr int64_t kUsualMagic = 581713711;
inline constexpr int kUsualMagicShift = 43;
static_assert(kUsualMagic == ((int64_t{1} << kUsualMagicShift) + kUsualDivisor - 1) / kUsualDivisor);

}  // namespace luminaural::kernels
