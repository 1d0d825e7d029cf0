// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The harmonic shifter: a 150-frame stereo ring written one frame per call and
// read one and a half frames per call with linear interpolation, so the
// high-frequency signal it carries comes back a fifth higher (and scaled by
// 3/4, the sum of the interpolation weights).
#pragma once

#include <cstdint>

namespace luminaural {

// Entries in the ring: 150 stereo frames, left at even and right at odd
// indices. A multiple of 6 so both positions meet the end exactly.
inline constexpr int32_t kRingLength = 300;

// Shifter state. A value-initialised record (`HarmonicShifter{}`) is the load
// state. Invariants kept by shiftFrame: writePosition is even and in
// [0, kRingLength - 2]; readPosition is a multiple of 6 in [0, kRingLength - 6];
// phase is 0 or 1.
struct HarmonicShifter {
  int16_t ring[kRingLength] = {};
  int32_t writePosition = 294;
  int32_t readPosition = 294;
  int32_t phase = 0;

  bool operator==(const HarmonicShifter&) const = default;
};

struct StereoPair {
  int32_t left;
  int32_t right;

  bool operator==(const StereoPair&) const = default;
};

// Stores (left, right) by their low 16 bits, then returns the interpolated
// pair for this call. The write comes first, so once the read position has
// caught up the pair just written can be read back in the same call. Each
// output lies in [-24576, 24576].
StereoPair shiftFrame(HarmonicShifter& shifter, int32_t left, int32_t right);

}  // namespace luminaural
