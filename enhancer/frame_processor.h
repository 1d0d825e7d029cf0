// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The frame processor: per channel, three cascaded scaled differences isolate
// the high-frequency part, the harmonic shifter replays it a fifth higher, a
// gain that follows two level meters weights it, and the sum with the dry
// sample is clipped back to 16 bits.
//
// Plain functions over the records of state.h: the caller owns the state.
// Nothing allocates, locks or touches the host.
#pragma once

#include <cstdint>

#include "enhancer/state.h"

namespace luminaural {

// Sets the fixed settings: harmonic level 28, gain divisor 15121.
void initEffectSettings(EffectSettings& settings);

// Enhances frameCount interleaved stereo frames (left first) in place, in
// order, carrying state from one call to the next. A count of 0 or less does
// nothing. The result does not depend on how a stream is split into blocks.
// Runs the fastest kernel this processor has, or the per-frame code for
// blocks too short to gain from a kernel; every path gives the same bytes
// and leaves the same state (the dispatch is in kernel_dispatch.cpp).
void enhanceFrames(EnhancerState& state, const EffectSettings& settings, int16_t* samples, int32_t frameCount,
                   MixOutput output = MixOutput::kEnhanced);

// The straightforward per-frame computation, one frame after another: the
// definition the kernels are held to.
void enhanceFramesReference(EnhancerState& state, const EffectSettings& settings, int16_t* samples, int32_t frameCount,
                            MixOutput output = MixOutput::kEnhanced);

// The building blocks of one frame, exposed for tests and tools.

// (x * 56880) / 65536 with a wrapping product; the result lies in
// [-32768, 32767]. The product wraps once |x| >= 37755, by design.
int32_t scaleStep(int32_t x);

// Tracks s and returns the swing peak - trough. Requires |s|, |peak| and
// |trough| below 2^21, so the decay product fits (the chain feeds |s| <= 65536).
int32_t swingUpdate(SwingTracker& tracker, int32_t s);

// Feeds one magnitude per channel into the meter. Requires |left|, |right|
// and the levels below 2^24, so the decay product fits.
void meterUpdate(LevelMeter& meter, int32_t left, int32_t right);

// The gain for a channel's envelope and step levels, in [241, 16384].
int32_t harmonicGain(int32_t envelopeLevel, int32_t stepLevel);

// dry + (gain * shifted) / gainDivisor, clipped to 16 bits. Requires
// |gain * shifted| < 2^31 (true for gain <= 16384, |shifted| <= 24576).
int16_t mixAndClip(int32_t dry, int32_t gain, int32_t shifted, int32_t gainDivisor);

}  // namespace luminaural
