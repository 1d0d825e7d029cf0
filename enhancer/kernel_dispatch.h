// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Which implementation runs enhanceFrames: the per-frame reference or a
// block kernel for one instruction set, chosen once, when the library is
// loaded, from the processor's flags. Tests and benchmarks name a kernel
// themselves.
#pragma once

#include <cstdint>

#include "enhancer/state.h"

namespace luminaural {

// The interchangeable implementations of enhanceFrames. The reference is
// plain integer code for any processor the build targets (on 32-bit x86,
// plain i686: no MMX, no SSE); each kernel is compiled apart with its own
// instruction set and runs only where the processor has it.
enum class EnhanceKernel { kReference, kSse2, kAvx2 };

// What the choice depends on: the processor's instruction sets, as it
// reports them (AVX2 only where the system also saves its registers).
struct CpuFeatures {
  bool sse2 = false;
  bool avx2 = false;

  bool operator==(const CpuFeatures&) const = default;
};
CpuFeatures processorFeatures();

// The kernel enhanceFrames runs with these features: the fastest built-in
// one they allow, the reference where none is (and in builds without the
// x86 kernels). `limit`, when it names a kernel ("reference", "sse2",
// "avx2"), is the fastest allowed: the library reads it from the
// environment variable LUMINAURAL_KERNEL once, at load, so the slower
// paths of a shipped binary can be run on a fast processor (its tests do).
// It can only lower the choice, never raise it past the features; any
// other text is ignored. The bytes are the same whichever runs.
EnhanceKernel kernelFor(CpuFeatures features, const char* limit = nullptr);

bool kernelAvailable(EnhanceKernel kernel);  // built in, and on this processor
EnhanceKernel bestKernel();                  // the one enhanceFrames runs
const char* kernelName(EnhanceKernel kernel);

// enhanceFrames with a chosen kernel (an unavailable one falls back to the
// SSE2 kernel, or to the reference where that is unavailable too). Returns
// the implementation that ran: the reference when the state lies outside
// the kernels' preconditions (see stateFitsKernels), so a test can tell
// that the kernel it meant to hold to the reference ran.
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
