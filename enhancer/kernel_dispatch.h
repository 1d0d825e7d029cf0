// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Which implementation runs enhanceFrames: the per-frame reference or a
// block kernel for one instruction set, chosen once from the processor's
// flags. Tests and benchmarks name a kernel themselves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "enhancer/state.h"

namespace luminaural {

// The interchangeable implementations of enhanceFrames. kBaseline is the
// block kernel for the build's baseline instruction set (SSE2 on x86).
enum class EnhanceKernel { kReference, kBaseline, kAvx2 };

bool kernelAvailable(EnhanceKernel kernel);  // on this processor
EnhanceKernel bestKernel();
const char* kernelName(EnhanceKernel kernel);

// The wide edges' vector loops of one kernel (fast_kernel.h, edges::), for
// the block functions of residual_edges.h: each does the leading frames or
// samples it can and returns how many; the reference's do none.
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
};
// A kernel's loops (an unavailable one's: the reference's), and those of
// the kernel enhanceFrames runs, which the block functions use.
const EdgeLoops& edgeLoops(EnhanceKernel kernel);
const EdgeLoops& bestEdgeLoops();

// enhanceFrames with a chosen kernel (an unavailable one falls back to the
// baseline). Returns the implementation that ran: the reference when the
// state lies outside the kernels' preconditions (see stateFitsKernels), so
// a test can tell that the kernel it meant to hold to the reference ran.
EnhanceKernel enhanceFramesWith(EnhanceKernel kernel, EnhancerState& state, const EffectSettings& settings,
                                int16_t* samples, int32_t frameCount, MixOutput output = MixOutput::kEnhanced);

// The preconditions the block kernels rely on (they hold from the load state
// on, and every frame keeps them): histories in the 16-bit range (samples
// and scaled differences), tracker peaks in [0, 65535] and troughs in
// [-65535, 0] (the tracked sums of two scaled differences never exceed
// 65534 in magnitude), meter levels in [0, 2^22], shifter positions in
// range, and a gain divisor >= 1. Where they fail, enhanceFrames runs the
// reference instead, so a broken invariant costs speed, not bytes: tests and
// fuzzers check it after every block.
bool stateFitsKernels(const EnhancerState& state, const EffectSettings& settings);

}  // namespace luminaural
