// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The block kernels behind enhanceFrames: the same computation as the
// per-frame reference, reorganised into passes over chunks so most of it runs
// in vector registers. The passes are written once (kernel_passes.h) and
// compiled once per instruction set, each in a file of its own
// (kernel_sse2.cpp, kernel_avx2.cpp) with that set's flags, into a
// namespace of its own with the same functions.
#pragma once

#include <cstdint>

#include "enhancer/state.h"

namespace luminaural::kernels {

// The samples and outputs of a block whose samples are not 16-bit frames
// (the stream's wide edges, edge_loops.h), handed over one chunk at a
// time: samples(lanes) gives the next chunk's `lanes` samples as 16-bit
// interleaved frames, the kernel writes its outputs of them to outputs()
// (room for a whole chunk), then next(lanes) takes those outputs and moves
// on. The pointers must stay valid until next().
class ChunkEdge {
 public:
  virtual const int16_t* samples(int32_t lanes) = 0;
  virtual int16_t* outputs() = 0;
  virtual void next(int32_t lanes) = 0;

 protected:
  ~ChunkEdge() = default;
};

// The kernels' chunk: the most frames an edge is asked for at once.
inline constexpr int32_t kKernelChunkFrames = 256;

// Each kernel's namespace (sse2, avx2) has:
//
//   enhance: enhanceFrames on a state that fits the kernels'
//     preconditions (stateFitsKernels in kernel_dispatch.h).
//   enhanceChunks: the same over the samples an edge hands over.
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
#define LUMINAURAL_KERNEL_FUNCTIONS                                                                                \
  void enhance(EnhancerState& state, const EffectSettings& settings, int16_t* samples, int32_t frameCount,         \
               MixOutput output);                                                                                  \
  void enhanceChunks(EnhancerState& state, const EffectSettings& settings, ChunkEdge& edge, int32_t frameCount,    \
                     MixOutput output);                                                                            \
  void gains(const int32_t* envelope, const int32_t* step, int32_t* out, int32_t count);                           \
  void mixQuotients(const int32_t* products, int32_t* out, int32_t count, int32_t divisor);                        \
  void trackAndMeter(EnhancerState& state, const int32_t* swingIn, const int32_t* stepEighth, int32_t* envelope,   \
                     int32_t* step, int32_t frames);                                                               \
  void cascade(ChannelHistory& left, ChannelHistory& right, const int16_t* in, int32_t frames, int32_t* thirds,    \
               int32_t* swingIn, int32_t* stepEighth);                                                             \
  void shiftPairs(const int32_t* thirds, int32_t* out, int32_t pairs);                                             \
  void mix(const int32_t* envelope, const int32_t* step, const int32_t* shifted, const int16_t* dry, int16_t* out, \
           int32_t lanes, int32_t divisor, MixOutput output);                                                      \
  void writeRing(HarmonicShifter& shifter, const int32_t* thirds, int32_t frames);                                 \
  void scaledDifferences(const int16_t* a, const int16_t* b, int16_t* out, int32_t count);

namespace sse2 {
LUMINAURAL_KERNEL_FUNCTIONS
}  // namespace sse2

namespace avx2 {
LUMINAURAL_KERNEL_FUNCTIONS
}  // namespace avx2

#undef LUMINAURAL_KERNEL_FUNCTIONS

}  // namespace luminaural::kernels
