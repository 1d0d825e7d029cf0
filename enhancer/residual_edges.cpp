// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "enhancer/residual_edges.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "enhancer/edge_loops.h"

namespace luminaural {

namespace {

constexpr float kToFloat = 1.0f / 32768.0f;  // a power of two: scaling by it is exact

// 2^(16 - bits) as a float: the view's scale for a PCM depth.
float pcmScale(int32_t bits) {
  // ldexp yields an exact power of two: 1 for 16 bits and 1/256 for 24, so scaling by it rounds
  // nothing unless the result is subnormal.
  return std::ldexp(1.0f, 16 - bits);
}

// One step of the 16-bit view in PCM units: 1 at 16 bits, 256 at 24, 65536 at 32. Depths below 16
// would make the shift count negative, which is undefined.
int64_t pcmStep(int32_t bits) {
  return int64_t{1} << (bits - 16);
}

// Takes 64 bits so that a sum beyond the depth arrives intact and is clipped, not wrapped. For 24
// bits the range is -8388608 to 8388607.
int32_t clampPcm(int64_t value, int32_t bits) {
  const int64_t top = (int64_t{1} << (bits - 1)) - 1;
  return static_cast<int32_t>(std::clamp(value, -top - 1, top));
}

// Whether the kernels' output loops take this weight: they do full and 0,
// the weights outside a fade.
bool plainWeight(int32_t weight) {
  return weight >= kResidualFull || weight <= 0;
}

}  // namespace

namespace {

// The reference's loops: every sample by the per-sample functions.
constexpr EdgeLoops kNoLoops = {
    [](const float*, const float*, int16_t*, float*, size_t) -> size_t { return 0; },
    [](float*, int16_t*, size_t) -> size_t { return 0; },
    [](const float*, const float*, int16_t*, size_t) -> size_t { return 0; },
    [](const int16_t*, const float*, bool, float*, size_t) -> size_t { return 0; },
    [](const int16_t*, const float*, bool, float*, float*, size_t) -> size_t { return 0; },
    [](const int16_t*, const float*, const float*, bool, float*, float*, size_t) -> size_t { return 0; },
    [](const int32_t*, float, int16_t*, size_t) -> size_t { return 0; },
    [](const int16_t*, int32_t*, bool, size_t) -> size_t { return 0; },
    [](const float*, const float*, int16_t*, int16_t*, size_t, bool&) -> size_t { return 0; },
    [](const int16_t*, const int16_t*, const float*, const float*, float*, float*, size_t) -> size_t { return 0; },
    [](const int16_t*, const int16_t*, const float*, float*, size_t) -> size_t { return 0; },
    [](const int16_t*, const int16_t*, int32_t*, size_t) -> size_t { return 0; },
    nullptr,
    nullptr,
};

#if LUMINAURAL_HAVE_KERNELS
#define LUMINAURAL_EDGE_LOOPS_OF(ns)                                                                                  \
  EdgeLoops {                                                                                                         \
    kernels::ns::edges::floatViews, kernels::ns::edges::floatViewsInPlace, kernels::ns::edges::floatViewsOnly,        \
        kernels::ns::edges::floatOutputs, kernels::ns::edges::floatOutputsToChannels,                                 \
        kernels::ns::edges::floatOutputsFromChannels, kernels::ns::edges::pcmViews, kernels::ns::edges::pcmOutputs24, \
        kernels::ns::edges::floatViewsPlain, kernels::ns::edges::floatOutputsOfViews,                                 \
        kernels::ns::edges::floatOutputsOfKept, kernels::ns::edges::pcmOutputsOfViews24,                              \
        kernels::ns::edges::enhanceFloats, kernels::ns::edges::enhancePcm24                                           \
  }
constexpr EdgeLoops kSse2Loops = LUMINAURAL_EDGE_LOOPS_OF(sse2);
constexpr EdgeLoops kAvx2Loops = LUMINAURAL_EDGE_LOOPS_OF(avx2);
#undef LUMINAURAL_EDGE_LOOPS_OF
#endif

}  // namespace

namespace {

// The loops of a kernel that runs here.
const EdgeLoops& loopsOf(EnhanceKernel kernel) {
  switch (kernel) {
#if LUMINAURAL_HAVE_KERNELS
    case EnhanceKernel::kSse2:
      return kSse2Loops;
    case EnhanceKernel::kAvx2:
      return kAvx2Loops;
#endif
    default:
      return kNoLoops;
  }
}

}  // namespace

const EdgeLoops& edgeLoops(EnhanceKernel kernel) {
  return kernelAvailable(kernel) ? loopsOf(kernel) : kNoLoops;
}

namespace {

// bestKernel()'s loops, looked up on first use: bestKernel() is chosen
// once, at load, among the available kernels. A relaxed atomic, so the
// audio path meets no initialisation guard (a lock); racing first calls
// store the same pointer.
std::atomic<const EdgeLoops*> gBestLoops{nullptr};

}  // namespace

const EdgeLoops& bestEdgeLoops() {
  const EdgeLoops* loops = gBestLoops.load(std::memory_order_relaxed);
  if (!loops) {
    loops = &loopsOf(bestKernel());
    gBestLoops.store(loops, std::memory_order_relaxed);
  }
  return *loops;
}

// NaN has to leave before the clamp, whose comparisons would let it through to lrintf. Infinities
// clip to the ends of the range: 0.5 gives 16384, while 1.0 scales to 32768 and clips to 32767.
int16_t sampleFromFloat(float x) {
  if (std::isnan(x)) return 0;  // silence is the only sane reading of a corrupt value
  // Clip in float first: lrintf of a huge value is undefined.
  const float scaled = std::clamp(x * 32768.0f, -32768.0f, 32767.0f);
  // lrintf rounds halves to even by default (0.5 to 0, 1.5 to 2), as the vector conversions do. A
  // function rounding halves away from zero would make tails and vector loops disagree.
  return static_cast<int16_t>(std::lrintf(scaled));
}

// Finite samples pass unchanged even beyond full scale: 1.5 stays 1.5 although its view is 32767.
// NaN becomes 0 and +infinity 32767/32768, so the result is finite, which keptViews relies on.
float keptFloat(float x) {
  return std::isfinite(x) ? x : static_cast<float>(sampleFromFloat(x)) * kToFloat;
}

// y is the chain's output, q the view of x that went in. Full weight adds only the chain's change
// to the original sample: with q = 100 and y = 110 the result is x + 10/32768. The result is not
// clipped, so x beyond full scale stays there.
float floatOutput(int16_t y, int16_t q, float x, int32_t weight) {
  // Full weight has its own formula because y == q then returns the value of x exactly. Going
  // through residual and chain would round more often and could differ in the last bit from the
  // vector loops, which use this form.
  if (weight >= kResidualFull) return x + static_cast<float>(y - q) * kToFloat;
  const float chain = static_cast<float>(y) * kToFloat;
  if (weight <= 0) return chain;
  // What the 16-bit view lost: the rounding error, plus whatever the clip cut off. For x = 1.5 and
  // q = 32767 that is about 0.5.
  const float residual = x - static_cast<float>(q) * kToFloat;
  const float weighted = residual * (static_cast<float>(weight) / static_cast<float>(kResidualFull));
  return chain + weighted;
}

int16_t sampleFromPcm(int32_t x, int32_t bits) {
  // In 64 bits, so that rounding up next to INT32_MAX cannot overflow.
  const int64_t step = pcmStep(bits);
  int64_t q = int64_t{x} / step;  // truncates toward zero
  const int64_t rest = int64_t{x} - q * step;
  const int64_t twice = 2 * (rest < 0 ? -rest : rest);
  if (twice > step || (twice == step && q % 2 != 0)) q += rest < 0 ? -1 : 1;
  return static_cast<int16_t>(std::clamp<int64_t>(q, -32768, 32767));
}

// Integer counterpart of floatOutput. At 24 bits, x = 1000 has q = 4 and residual 1000 - 1024 =
// -24; with y = 10 the result is 2560 at weight 0, 2548 at half weight and 2536 at full.
int32_t pcmOutput(int16_t y, int16_t q, int32_t x, int32_t bits, int32_t weight) {
  const int64_t step = pcmStep(bits);
  const int64_t residual = x - step * q;  // |residual| < 2^17
  const int64_t w = std::clamp(weight, 0, kResidualFull);
  // The division truncates toward zero and is exact at full weight. The clip is needed even for a
  // y in range: at 24 bits y = -32768 with residual -128 gives -8388736, below the lowest value.
  return clampPcm(step * y + residual * w / kResidualFull, bits);
}

// The block functions: the kernel's vector loops (kernel_dispatch.h) for
// the leading frames or samples, which compute exactly the per-sample
// functions, then the per-sample functions themselves for the rest.

void floatViews(const float* left, const float* right, int16_t* views, float* kept, size_t frames) {
  for (size_t i = bestEdgeLoops().floatViews(left, right, views, kept, frames); i < frames; ++i) {
    views[2 * i] = sampleFromFloat(left[i]);
    views[2 * i + 1] = sampleFromFloat(right[i]);
    kept[2 * i] = keptFloat(left[i]);
    kept[2 * i + 1] = keptFloat(right[i]);
  }
}

void floatViewsInPlace(float* samples, int16_t* views, size_t count) {
  for (size_t i = bestEdgeLoops().floatViewsInPlace(samples, views, count); i < count; ++i) {
    views[i] = sampleFromFloat(samples[i]);
    samples[i] = keptFloat(samples[i]);
  }
}

void floatOutputs(const int16_t* y, const float* kept, int32_t weight, float* out, size_t count) {
  size_t i = 0;
  if (plainWeight(weight)) i = bestEdgeLoops().floatOutputs(y, kept, weight >= kResidualFull, out, count);
  for (; i < count; ++i) out[i] = floatOutput(y[i], sampleFromFloat(kept[i]), kept[i], weight);
}

void floatOutputsToChannels(const int16_t* y, const float* kept, int32_t weight, float* left, float* right,
                            size_t frames) {
  size_t f = 0;
  if (plainWeight(weight)) {
    f = bestEdgeLoops().floatOutputsToChannels(y, kept, weight >= kResidualFull, left, right, frames);
  }
  for (; f < frames; ++f) {
    left[f] = floatOutput(y[2 * f], sampleFromFloat(kept[2 * f]), kept[2 * f], weight);
    right[f] = floatOutput(y[2 * f + 1], sampleFromFloat(kept[2 * f + 1]), kept[2 * f + 1], weight);
  }
}

void floatViewsOnly(const float* left, const float* right, int16_t* views, size_t frames) {
  for (size_t f = bestEdgeLoops().floatViewsOnly(left, right, views, frames); f < frames; ++f) {
    views[2 * f] = sampleFromFloat(left[f]);
    views[2 * f + 1] = sampleFromFloat(right[f]);
  }
}

void floatOutputsFromChannels(const int16_t* y, const float* inLeft, const float* inRight, int32_t weight,
                              float* outLeft, float* outRight, size_t frames) {
  size_t f = 0;
  if (plainWeight(weight)) {
    f = bestEdgeLoops().floatOutputsFromChannels(y, inLeft, inRight, weight >= kResidualFull, outLeft, outRight,
                                                 frames);
  }
  for (; f < frames; ++f) {
    const float l = inLeft[f], r = inRight[f];
    outLeft[f] = floatOutput(y[2 * f], sampleFromFloat(l), keptFloat(l), weight);
    outRight[f] = floatOutput(y[2 * f + 1], sampleFromFloat(r), keptFloat(r), weight);
  }
}

void pcmViews(const int32_t* samples, int32_t bits, int16_t* views, size_t count) {
  // The vector loops convert through float, which holds a 24-bit sample
  // exactly but not a 32-bit one: wider samples take the integer rule.
  const size_t done = bits == 24 ? bestEdgeLoops().pcmViews(samples, pcmScale(bits), views, count) : 0;
  for (size_t i = done; i < count; ++i) {
    views[i] = sampleFromPcm(samples[i], bits);
  }
}

bool floatViewsPlain(const float* left, const float* right, int16_t* views, int16_t* copy, size_t frames) {
  bool plain = true;
  for (size_t f = bestEdgeLoops().floatViewsPlain(left, right, views, copy, frames, plain); f < frames; ++f) {
    copy[2 * f] = views[2 * f] = sampleFromFloat(left[f]);
    copy[2 * f + 1] = views[2 * f + 1] = sampleFromFloat(right[f]);
    plain = plain && std::isfinite(left[f]) && std::isfinite(right[f]);
  }
  return plain;
}

void floatOutputsOfViews(const int16_t* y, const int16_t* q, const float* inLeft, const float* inRight, float* outLeft,
                         float* outRight, size_t frames) {
  for (size_t f = bestEdgeLoops().floatOutputsOfViews(y, q, inLeft, inRight, outLeft, outRight, frames); f < frames;
       ++f) {
    const float l = inLeft[f], r = inRight[f];
    outLeft[f] = floatOutput(y[2 * f], q[2 * f], l, kResidualFull);
    outRight[f] = floatOutput(y[2 * f + 1], q[2 * f + 1], r, kResidualFull);
  }
}

void floatOutputsOfKept(const int16_t* y, const int16_t* q, const float* kept, float* out, size_t count) {
  for (size_t i = bestEdgeLoops().floatOutputsOfKept(y, q, kept, out, count); i < count; ++i) {
    out[i] = floatOutput(y[i], q[i], kept[i], kResidualFull);
  }
}

void pcmOutputsOfViews(const int16_t* y, const int16_t* q, int32_t* samples, int32_t bits, size_t count) {
  const size_t done = bits == 24 ? bestEdgeLoops().pcmOutputsOfViews24(y, q, samples, count) : 0;
  for (size_t i = done; i < count; ++i) samples[i] = pcmOutput(y[i], q[i], samples[i], bits, kResidualFull);
}

void pcmOutputs(const int16_t* y, int32_t* samples, int32_t bits, int32_t weight, size_t count) {
  size_t i = 0;
  if (bits == 24 && plainWeight(weight)) i = bestEdgeLoops().pcmOutputs24(y, samples, weight >= kResidualFull, count);
  for (; i < count; ++i) samples[i] = pcmOutput(y[i], sampleFromPcm(samples[i], bits), samples[i], bits, weight);
}

namespace {

// The fused block functions run where the kernel enhanceFrames runs would:
// a kernel of the table's and a state that fits it. Shorter blocks than
// the kernel's own shortest give the same bits, if not the best speed.
bool fusedEdgesApply(const EnhancerState& state, const EffectSettings& settings) {
  return bestEdgeLoops().enhanceFloats != nullptr && stateFitsKernels(state, settings);
}

}  // namespace

bool enhanceFloatsInPlace(EnhancerState& state, const EffectSettings& settings, float* samples, int32_t frames) {
  if (!fusedEdgesApply(state, settings)) return false;
  if (frames > 0) bestEdgeLoops().enhanceFloats(state, settings, samples, frames);
  return true;
}

bool enhancePcm24InPlace(EnhancerState& state, const EffectSettings& settings, int32_t* samples, int32_t frames) {
  if (!fusedEdgesApply(state, settings)) return false;
  if (frames > 0) bestEdgeLoops().enhancePcm24(state, settings, samples, frames);
  return true;
}

}  // namespace luminaural
