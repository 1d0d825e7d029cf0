// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The half-band stages of rate_view.h in vector registers: the same bytes
// and the same state as decimateReference and interpolateReference, from
// one source (halfband_passes.h) compiled once per instruction set, each in
// a file of its own with that set's flags (sse2, avx2), like the block
// kernels.
//
//   decimate: every input (the whole 16-bit range) and block split.
//   interpolate: inputs within +-kInterpolateInputLimit, where no output
//     leaves 32 bits; the view's added part stays far inside it (below
//     2^20 after three stages: each one's gain is under 3).
//   mixDelayed: added parts within the same limit.
#pragma once

#include <cstdint>

#include "enhancer/rate_view.h"

namespace luminaural::kernels {

inline constexpr int32_t kInterpolateInputLimit = 1 << 29;

#define LUMINAURAL_HALFBAND_FUNCTIONS                                                                                  \
  int32_t decimate(HalfBandDecimator& state, const HalfBand& filter, const int16_t* in, int32_t frames, int16_t* out); \
  void interpolate(HalfBandInterpolator& state, const HalfBand& filter, const int32_t* in, int32_t inFrames,           \
                   int32_t* out, int32_t outFrames);                                                                   \
  void mixDelayed(int16_t* line, int16_t* out, const int32_t* added, int32_t samples);

namespace sse2 {
LUMINAURAL_HALFBAND_FUNCTIONS
}  // namespace sse2

namespace avx2 {
LUMINAURAL_HALFBAND_FUNCTIONS
}  // namespace avx2

#undef LUMINAURAL_HALFBAND_FUNCTIONS

}  // namespace luminaural::kernels
