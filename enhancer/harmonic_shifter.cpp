// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "enhancer/harmonic_shifter.h"

#include "enhancer/fixed_point.h"

namespace luminaural {

StereoPair shiftFrame(HarmonicShifter& shifter, int32_t left, int32_t right) {
  const int32_t w = shifter.writePosition;
  shifter.ring[w] = lowInt16(left);
  shifter.ring[w + 1] = lowInt16(right);
  shifter.writePosition = (w + 2 == kRingLength) ? 0 : w + 2;

  // r is at most kRingLength - 6, so r + 5 stays inside the ring.
  const int16_t* at = shifter.ring + shifter.readPosition;
  StereoPair out;
  if (shifter.phase == 0) {
    out.left = (at[2] + 2 * at[4]) / 4;
    out.right = (at[3] + 2 * at[5]) / 4;
    const int32_t r = shifter.readPosition + 6;
    shifter.readPosition = (r == kRingLength) ? 0 : r;
    shifter.phase = 1;
  } else {
    out.left = (2 * at[0] + at[2]) / 4;
    out.right = (2 * at[1] + at[3]) / 4;
    shifter.phase = 0;
  }
  return out;
}

}  // namespace luminaural
