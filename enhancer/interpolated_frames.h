// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Where an interpolating stage's output frames go: into the caller's buffer
// while it has room, and the one frame a synchronous caller leaves over
// held in the state, to go first at the next call. The plain stage and
// each instruction set's include it, each compiled with its own flags, so
// it has internal linkage: no copy may stand in for another at link time.
#pragma once

#include <cstdint>

#include "enhancer/rate_view.h"

namespace luminaural {
namespace {

struct InterpolatedFrames {
  // Opens a call's output; the frame held from the last call goes first.
  InterpolatedFrames(HalfBandInterpolator& into, int32_t* buffer, int32_t room)
      : state(into), out(buffer), outFrames(room) {
    if (state.held && outFrames > 0) {
      state.held = false;
      const int32_t frame[2] = {state.heldFrame[0], state.heldFrame[1]};
      put(frame);
    }
  }
  void put(const int32_t frame[2]) {
    if (written < outFrames) {
      out[2 * written] = frame[0];
      out[2 * written + 1] = frame[1];
      ++written;
    } else {
      state.heldFrame[0] = frame[0];
      state.heldFrame[1] = frame[1];
      state.held = true;
    }
  }

  HalfBandInterpolator& state;
  int32_t* const out;
  const int32_t outFrames;
  int32_t written = 0;  // frames of `out` given so far
};

}  // namespace
}  // namespace luminaural
