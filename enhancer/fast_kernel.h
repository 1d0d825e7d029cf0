// The block kernels behind enhanceFrames: the same computation as the
// per-frame reference, reorganised into passes over chunks so most of it runs
// in vector registers. One source, compiled once per instruction set.
#pragma once

#include <cstdint>

#include "enhancer/frame_processor.h"

namespace luminaural::kernels {

// Preconditions the kernels rely on (they hold from the load state on):
// histories in the 16-bit range (samples and scaled differences), tracker
// peaks in [0, 65535] and troughs in [-65535, 0] (the tracked sums of two
// scaled differences never exceed 65534 in magnitude), meter levels >= 0,
// shifter positions in range, and a gain divisor >= 1. enhanceFrames checks
// them and otherwise uses the reference.
bool stateFitsKernels(const EnhancerState& state, const EffectSettings& settings);

namespace baseline {  // SSE2
void enhance(EnhancerState& state, const EffectSettings& settings, int16_t* samples, int32_t frameCount,
             MixOutput output);
// For the tests: the 16-bit scaled difference of the baseline's cascade,
// out[i] = scaleStep(a[i] - b[i]), whole vectors then single lanes.
void scaledDifferences(const int16_t* a, const int16_t* b, int16_t* out, int32_t count);
}  // namespace baseline
namespace avx2 {
void enhance(EnhancerState& state, const EffectSettings& settings, int16_t* samples, int32_t frameCount,
             MixOutput output);
}  // namespace avx2

}  // namespace luminaural::kernels
