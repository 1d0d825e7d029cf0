// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The wide edges' vector loops of each kernel (edge_passes.h, compiled per
// instruction set as the kernels are), for the block functions of
// residual_edges.h, and the loops of the kernel the kernel table chose.
#pragma once

#include <cstddef>
#include <cstdint>

#include "enhancer/kernel_dispatch.h"

namespace luminaural {

// Each does the leading frames or samples it can in whole vectors, as the
// per-sample functions would, and returns how many; the caller does the
// rest. The outputs take a weight of full (true) or 0 only; pcmViews the
// view's scale 2^(16 - bits), and is used for 24-bit samples only (it goes
// through float, exact only up to 24 bits); pcmOutputs24 24-bit samples only.
struct EdgeLoops {
  size_t (*floatViews)(const float* left, const float* right, int16_t* views, float* kept, size_t frames);
  size_t (*floatViewsInPlace)(float* samples, int16_t* views, size_t count);
  size_t (*floatViewsOnly)(const float* left, const float* right, int16_t* views, size_t frames);
  size_t (*floatOutputs)(const int16_t* y, const float* kept, bool full, float* out, size_t count);
  size_t (*floatOutputsToChannels)(const int16_t* y, const float* kept, bool full, float* left, float* right,
                                   size_t frames);
  size_t (*floatOutputsFromChannels)(const int16_t* y, const float* inLeft, const float* inRight, bool full,
                                     float* outLeft, float* outRight, size_t frames);
  size_t (*pcmViews)(const int32_t* samples, float scale, int16_t* views, size_t count);
  size_t (*pcmOutputs24)(const int16_t* y, int32_t* samples, bool full, size_t count);
  // floatViewsOnly into `views` and `copy` both, clearing `plain` (and
  // leaving it otherwise) when a sample it did is NaN, infinite or 65536 or
  // more in size.
  size_t (*floatViewsPlain)(const float* left, const float* right, int16_t* views, int16_t* copy, size_t frames,
                            bool& plain);
  // The full-weight outputs from the views q as well: of two finite input
  // channels, of kept samples (interleaved), of 24-bit samples in place.
  size_t (*floatOutputsOfViews)(const int16_t* y, const int16_t* q, const float* inLeft, const float* inRight,
                                float* outLeft, float* outRight, size_t frames);
  size_t (*floatOutputsOfKept)(const int16_t* y, const int16_t* q, const float* kept, float* out, size_t count);
  size_t (*pcmOutputsOfViews24)(const int16_t* y, const int16_t* q, int32_t* samples, size_t count);
  // The same instruction set's block function (enhanceFrames with
  // MixOutput::kEnhanced) with the edges fused into it: each 256-frame
  // chunk's views taken just before its first pass, its full-weight
  // outputs written just after its mix. The state must fit the kernels
  // (stateFitsKernels). Null for the reference.
  void (*enhanceFloats)(EnhancerState& state, const EffectSettings& settings, float* samples, int32_t frames);
  void (*enhancePcm24)(EnhancerState& state, const EffectSettings& settings, int32_t* samples, int32_t frames);
};

// A kernel's loops (an unavailable kernel's, and the reference's, do
// nothing), and those of bestKernel(), which the block functions use.
const EdgeLoops& edgeLoops(EnhanceKernel kernel);
const EdgeLoops& bestEdgeLoops();

#define LUMINAURAL_EDGE_FUNCTIONS                                                                             \
  size_t floatViews(const float* left, const float* right, int16_t* views, float* kept, size_t frames);       \
  size_t floatViewsInPlace(float* samples, int16_t* views, size_t count);                                     \
  size_t floatViewsOnly(const float* left, const float* right, int16_t* views, size_t frames);                \
  size_t floatOutputs(const int16_t* y, const float* kept, bool full, float* out, size_t count);              \
  size_t floatOutputsToChannels(const int16_t* y, const float* kept, bool full, float* left, float* right,    \
                                size_t frames);                                                               \
  size_t floatOutputsFromChannels(const int16_t* y, const float* inLeft, const float* inRight, bool full,     \
                                  float* outLeft, float* outRight, size_t frames);                            \
  size_t pcmViews(const int32_t* samples, float scale, int16_t* views, size_t count);                         \
  size_t pcmOutputs24(const int16_t* y, int32_t* samples, bool full, size_t count);                           \
  size_t floatViewsPlain(const float* left, const float* right, int16_t* views, int16_t* copy, size_t frames, \
                         bool& plain);                                                                        \
  size_t floatOutputsOfViews(const int16_t* y, const int16_t* q, const float* inLeft, const float* inRight,   \
                             float* outLeft, float* outRight, size_t frames);                                 \
  size_t floatOutputsOfKept(const int16_t* y, const int16_t* q, const float* kept, float* out, size_t count); \
  size_t pcmOutputsOfViews24(const int16_t* y, const int16_t* q, int32_t* samples, size_t count);             \
  void enhanceFloats(EnhancerState& state, const EffectSettings& settings, float* samples, int32_t frames);   \
  void enhancePcm24(EnhancerState& state, const EffectSettings& settings, int32_t* samples, int32_t frames);

namespace kernels::sse2::edges {
LUMINAURAL_EDGE_FUNCTIONS
}  // namespace kernels::sse2::edges

namespace kernels::avx2::edges {
LUMINAURAL_EDGE_FUNCTIONS
}  // namespace kernels::avx2::edges

#undef LUMINAURAL_EDGE_FUNCTIONS

}  // namespace luminaural
