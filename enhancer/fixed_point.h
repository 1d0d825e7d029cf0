// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Named integer helpers for the signal chain. Every sample computation goes
// through 32-bit signed values; these are the few places where a wider or
// wrapping intermediate is needed, each with its contract stated.
//
// Internal linkage on purpose: the block kernels are compiled once per
// instruction set, and an inline function with external linkage, compiled
// with SSE2 or AVX2 in one of them, could be the copy the linker keeps for
// the plain code too.
#pragma once

#include <cstdint>

namespace luminaural {

// a * b as a 32-bit two's-complement product, overflow discarded. Formed in
// unsigned arithmetic so a wrap is defined behaviour, never signed overflow.
static constexpr int32_t wrappingMultiply(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// x limited to [lo, hi]; requires lo <= hi.
static constexpr int32_t clampTo(int32_t x, int32_t lo, int32_t hi) {
  return x < lo ? lo : (x > hi ? hi : x);
}

// x limited to the signed 16-bit range, as written back into a sample block.
static constexpr int16_t clipToInt16(int32_t x) {
  return static_cast<int16_t>(clampTo(x, INT16_MIN, INT16_MAX));
}

// The low 16 bits of x read as a signed value (40000 -> -25536).
static constexpr int16_t lowInt16(int32_t x) {
  return static_cast<int16_t>(x);
}

// |x| for any x whose magnitude fits (x != INT32_MIN).
static constexpr int32_t magnitude(int32_t x) {
  return x < 0 ? -x : x;
}

}  // namespace luminaural
