// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The edges of a stream whose samples are wider than 16 bits: float
// channels, and 24- or 32-bit integer PCM. The chain sees only the 16-bit
// view q of each sample x (the player's reading of it) and computes its
// 16-bit output y; what the view could not hold, the residual x - q (the
// part below the 16-bit step and the part beyond full scale), is added back
// to y at the output with a weight w:
//
//   float:   out = y / 32768 + w * (x - q / 32768)
//   PCM:     out = 2^(bits - 16) * y + w * (x - 2^(bits - 16) * q), clamped to `bits`
//
// w is an integer weight over kResidualFull (= kCrossfadeFrames): full when
// the dry signal is heard (enhanced, bypass), 0 in Listen, and during a fade
// between Listen and another mode it follows the fade's own integer form,
// w(i) = a + ((b - a) * (i + 1)) / kCrossfadeFrames with a and b the two
// modes' weights, so the residual fades with the dry signal it belongs to. For audio
// that came from 16-bit samples the residual is 0 and the output is y, as
// it always was.
//
// The per-sample functions are the definition; the block functions compute
// the same bits in vectors, with the loops of the kernel enhanceFrames runs
// (kernel_dispatch.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "enhancer/state.h"

namespace luminaural {

// The residual's weight is a numerator over this (the crossfade's length).
inline constexpr int32_t kResidualFull = 128;

// The 16-bit view of a float sample: round to nearest of x * 32768 (halves
// to even), clipped to 16 bits, NaN as 0.
int16_t sampleFromFloat(float x);

// The float sample a stream holds on to: x itself when finite; a NaN or an
// infinity is read as its view (NaN as silence, infinities clipped), so no
// non-finite value ever reaches an output.
float keptFloat(float x);

// One float output sample from the chain's y, the view q and the kept
// sample x (keptFloat). Full weight: x + (y - q) / 32768, which is x itself
// when y == q (a bypass gives the input bit for bit). Weight 0: y / 32768.
// Between: y / 32768 + (x - q / 32768) * (weight / 128). Every step is a
// single IEEE rounding, so the value is the same on every build.
float floatOutput(int16_t y, int16_t q, float x, int32_t weight);

// The 16-bit view of a `bits`-bit integer sample (24 or 32, in an int32):
// round to nearest (halves to even) of x / 2^(bits - 16), clipped to 16
// bits, in integer arithmetic. A float holds only 24 bits, so going through
// float(x) would turn some 32-bit samples just off a half step into ties;
// for 24 bits it is exact and gives the same views.
int16_t sampleFromPcm(int32_t x, int32_t bits);

// One `bits`-bit output sample from y, the view q and the input x:
// clamp(2^(bits - 16) * y + (residual * weight) / 128) with the residual
// x - 2^(bits - 16) * q and the division truncating toward zero (the
// crossfade's form). Full weight: clamp(x + 2^(bits - 16) * (y - q)).
int32_t pcmOutput(int16_t y, int16_t q, int32_t x, int32_t bits, int32_t weight);

// The block forms. "Interleaved" buffers hold stereo frames left first;
// counts are samples unless named frames.

// Views and kept samples of `frames` frames of two float channels, both
// written interleaved. Every input is read before any output is written
// only within a sample, so the outputs must not overlap the inputs.
void floatViews(const float* left, const float* right, int16_t* views, float* kept, size_t frames);
// The same over one interleaved buffer, whose samples become the kept ones
// in place.
void floatViewsInPlace(float* samples, int16_t* views, size_t count);
// Output samples (floatOutput) at one weight from the chain's output and
// the kept samples (whose views are computed again), interleaved or into
// two channels.
void floatOutputs(const int16_t* y, const float* kept, int32_t weight, float* out, size_t count);
void floatOutputsToChannels(const int16_t* y, const float* kept, int32_t weight, float* left, float* right,
                            size_t frames);

// The same straight from and to two channels, for buffers that overlap only
// as in place (each output on its own input, or apart): the views alone,
// then the outputs from the inputs themselves (keptFloat of each).
void floatViewsOnly(const float* left, const float* right, int16_t* views, size_t frames);
void floatOutputsFromChannels(const int16_t* y, const float* inLeft, const float* inRight, int32_t weight,
                              float* outLeft, float* outRight, size_t frames);

// Views of `count` integer samples, and the outputs (pcmOutput, the views
// computed again) written over the inputs.
void pcmViews(const int32_t* samples, int32_t bits, int16_t* views, size_t count);
void pcmOutputs(const int16_t* y, int32_t* samples, int32_t bits, int32_t weight, size_t count);

// The full-weight outputs for a caller that kept the views q the chain
// heard (the chain's output y overwrites its input), so they need not be
// computed again. floatViewsPlain is floatViewsOnly into `views` and
// `copy` both, returning true only
// when every sample is finite (false also where some are 65536 or more in
// size, which its loops leave to the exact rule); floatOutputsOfViews
// takes finite inputs only
// (its output on a non-finite one is not floatOutput's), in the same
// overlaps as floatOutputsFromChannels; floatOutputsOfKept takes kept
// samples (keptFloat), interleaved; pcmOutputsOfViews writes over the
// inputs.
bool floatViewsPlain(const float* left, const float* right, int16_t* views, int16_t* copy, size_t frames);
void floatOutputsOfViews(const int16_t* y, const int16_t* q, const float* inLeft, const float* inRight, float* outLeft,
                         float* outRight, size_t frames);
void floatOutputsOfKept(const int16_t* y, const int16_t* q, const float* kept, float* out, size_t count);
void pcmOutputsOfViews(const int16_t* y, const int16_t* q, int32_t* samples, int32_t bits, size_t count);

// The chain (enhanceFrames with MixOutput::kEnhanced on the views) and the
// full-weight outputs in one run of the kernel enhanceFrames runs, chunk
// by chunk, over interleaved floats or 24-bit samples in place: each
// chunk's views are taken just before its first pass and its outputs
// written just after its mix, the same bits as the views, the chain and
// the outputs one after the other. Each returns false, having done
// nothing, where no kernel runs or the state lies outside the kernels'
// preconditions (stateFitsKernels): the caller then takes the separate
// steps.
bool enhanceFloatsInPlace(EnhancerState& state, const EffectSettings& settings, float* samples, int32_t frames);
bool enhancePcm24InPlace(EnhancerState& state, const EffectSettings& settings, int32_t* samples, int32_t frames);

}  // namespace luminaural
