// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The block kernels behind enhanceFrames: the same computation as the
// per-frame reference, reorganised into passes over chunks so most of it runs
// in vector registers. One source, compiled once per instruction set, each
// into a namespace of its own with the same functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "enhancer/state.h"

namespace luminaural::kernels {

// Each kernel's namespace (baseline: SSE2, the build's minimum on x86;
// avx2) has:
//
//   enhance: enhanceFrames on a state that fits the kernels'
//     preconditions (stateFitsKernels in kernel_dispatch.h).
//
// and, so the tests can hold each vector pass itself to its definition over
// its whole domain:
//
//   gains: out[i] = harmonicGain(envelope[i], step[i]) for levels >= 0, as
//     the mix computes it (levels clamped, the quotient in single precision
//     corrected by its remainder, in 16-bit products).
//   mixQuotients: out[i] = products[i] / divisor truncating toward zero, for
//     |products[i]| <= 16384 * 24576 and divisor >= 1, as the mix divides.
//   trackAndMeter: the swing trackers and level meters over `frames`
//     frames of interleaved tracker inputs (swingIn, d1 + previous d1) and
//     step magnitudes over 8 (stepEighth), writing the meter levels after
//     each frame (envelope, step) and leaving the trackers and meters of
//     `state` where the frames leave them.
//   cascade: the difference cascade over `frames` interleaved input frames
//     from the histories: the third differences (the shifter's input), the
//     trackers' inputs (d1 + previous d1) and the step magnitudes over 8,
//     leaving the histories at the last frame.
//   shiftPairs: `pairs` shifter call pairs whose reads lie behind the write
//     position, from interleaved third differences: the pair from frame f
//     gives (t[f] + 2 t[f + 1]) / 4 and (2 t[f + 2] + t[f + 3]) / 4 per
//     channel, and the next pair starts at frame f + 3.
//   mix: `lanes` interleaved outputs mixAndClip(dry or 0, harmonicGain(
//     envelope, step), shifted, divisor), for levels >= 0 and |shifted| <=
//     24576; without the dry sample for MixOutput::kAddedOnly.
//   writeRing: the ring unrolled into time order, `frames` frames of third
//     differences written after it, and rolled back, as `frames` calls of
//     the shifter write them (the read position and phase untouched).
//   scaledDifferences: out[i] = scaleStep(a[i] - b[i]) for 16-bit a and b,
//     in the cascade's own lanes and vectors.
#define LUMINAURAL_KERNEL_FUNCTIONS                                                                                  \
  void enhance(EnhancerState& state, const EffectSettings& settings, int16_t* samples, int32_t frameCount,        \
               MixOutput output);                                                                                  \
  void gains(const int32_t* envelope, const int32_t* step, int32_t* out, int32_t count);                          \
  void mixQuotients(const int32_t* products, int32_t* out, int32_t count, int32_t divisor);                       \
  void trackAndMeter(EnhancerState& state, const int32_t* swingIn, const int32_t* stepEighth, int32_t* envelope, \
                     int32_t* step, int32_t frames);                                                               \
  void cascade(ChannelHistory& left, ChannelHistory& right, const int16_t* in, int32_t frames, int32_t* thirds,    \
               int32_t* swingIn, int32_t* stepEighth);                                                             \
  void shiftPairs(const int32_t* thirds, int32_t* out, int32_t pairs);                                            \
  void mix(const int32_t* envelope, const int32_t* step, const int32_t* shifted, const int16_t* dry, int16_t* out, \
           int32_t lanes, int32_t divisor, MixOutput output);                                                      \
  void writeRing(HarmonicShifter& shifter, const int32_t* thirds, int32_t frames);                               \
  void scaledDifferences(const int16_t* a, const int16_t* b, int16_t* out, int32_t count);

// and in edges:: the wide edges' vector loops (edge_passes.h, for the
// block functions of residual_edges.h): each does the leading frames or
// samples it can in whole vectors, as the per-sample functions would, and
// returns how many. The outputs take a weight of full (true) or 0 only;
// pcmViews the view's scale 2^(16 - bits), pcmOutputs24 24-bit samples.
#define LUMINAURAL_EDGE_FUNCTIONS                                                                                  \
  namespace edges {                                                                                                \
  size_t floatViews(const float* left, const float* right, int16_t* views, float* kept, size_t frames);          \
  size_t floatViewsInPlace(float* samples, int16_t* views, size_t count);                                        \
  size_t floatViewsOnly(const float* left, const float* right, int16_t* views, size_t frames);                   \
  size_t floatOutputs(const int16_t* y, const float* kept, bool full, float* out, size_t count);                 \
  size_t floatOutputsToChannels(const int16_t* y, const float* kept, bool full, float* left, float* right,       \
                                size_t frames);                                                                  \
  size_t floatOutputsFromChannels(const int16_t* y, const float* inLeft, const float* inRight, bool full,        \
                                  float* outLeft, float* outRight, size_t frames);                               \
  size_t pcmViews(const int32_t* samples, float scale, int16_t* views, size_t count);                            \
  size_t pcmOutputs24(const int16_t* y, int32_t* samples, bool full, size_t count);                              \
  }

namespace baseline {
LUMINAURAL_KERNEL_FUNCTIONS
LUMINAURAL_EDGE_FUNCTIONS
}  // namespace baseline

namespace avx2 {
LUMINAURAL_KERNEL_FUNCTIONS
LUMINAURAL_EDGE_FUNCTIONS
}  // namespace avx2

#undef LUMINAURAL_KERNEL_FUNCTIONS
#undef LUMINAURAL_EDGE_FUNCTIONS

}  // namespace luminaural::kernels
