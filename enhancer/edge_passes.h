// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The wide edges' vector loops (residual_edges.h), written once over the
// vector layer's names and compiled into each kernel after its passes, so
// the kernel table hands out the edges with the chain. Each loop does the
// leading frames or samples it can in whole steps of two vectors and
// returns how many; the per-sample functions do the rest, which give the
// same bits.
//
// The same IEEE operations in the same order as the per-sample functions:
// the conversions round to nearest even in the default rounding mode,
// which nothing here changes, and the clamps are the same.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "enhancer/fast_kernel.h"
#include "enhancer/residual_edges.h"

#ifndef LUMINAURAL_KERNEL
#error "include this after a kernel's vector layer, with LUMINAURAL_KERNEL naming its namespace"
#endif

namespace luminaural::kernels::LUMINAURAL_KERNEL::edges {

namespace {

constexpr size_t kLanes = static_cast<size_t>(kVecLanes);
constexpr float kToFloat = 1.0f / 32768.0f;  // a power of two: scaling by it is exact

// The views of kVecLanes floats as 32-bit lanes (round to nearest of
// x * 32768, clipped, NaN as 0), and the kept samples (non-finite ones as
// their views / 32768).
inline VecI floatView(VecF x, VecF& keep) {
  const VecF clipped = minF(maxF(mulF(x, splatF(32768.0f)), splatF(-32768.0f)), splatF(32767.0f));
  const VecI q = roundF(maskF(clipped, orderedF(x)));
  keep = selectF(finiteF(x), x, mulF(toF(q), splatF(kToFloat)));
  return q;
}

// The views alone, for a 16-bit store that saturates: NaN meets the
// minimum as 32767 and the mask makes it 0; below -32768 (and -infinity)
// the conversion gives INT32_MIN, which the store saturates to -32768.
inline VecI savedView(VecF x) {
  return roundF(maskF(minF(mulF(x, splatF(32768.0f)), splatF(32767.0f)), orderedF(x)));
}

// The views of kept (so finite) floats.
inline VecI keptView(VecF x) {
  return roundF(minF(maxF(mulF(x, splatF(32768.0f)), splatF(-32768.0f)), splatF(32767.0f)));
}

// floatOutput at full weight (y - q added to the kept sample) or at 0 (the
// chain's output alone).
inline VecF floatOutputOf(VecI y, VecF kept, bool full) {
  if (!full) return mulF(toF(y), splatF(kToFloat));
  return addF(kept, mulF(toF(sub(y, keptView(kept))), splatF(kToFloat)));
}

// The views of `bits`-bit integers, scale = 2^(16 - bits).
inline VecI pcmView(VecI x, float scale) {
  return roundF(minF(maxF(mulF(toF(x), splatF(scale)), splatF(-32768.0f)), splatF(32767.0f)));
}

// The same for a 16-bit store that saturates, which is the clamp: at a
// scale of at most 2^-8 every int32 converts (|x * scale| < 2^23), and
// rounding and clamping to integer bounds commute.
inline VecI pcmStoredView(VecI x, float scale) {
  return roundF(mulF(toF(x), splatF(scale)));
}

// The fused edges: the same instruction set's kernel (enhanceChunks) asks
// for each chunk's views just before its first pass reads them and hands
// over its outputs just after its mix, so the views, the chain's outputs
// and the samples are still in L1. (Outputs written within the mix's own
// vector loop measured slower: that loop has no room left. Two float
// channels measured no faster fused than in their separate passes, which
// they keep.) The outputs are the full-weight ones of the loops below,
// given the views, where the chunk's samples are all finite, and
// floatOutput's where not.
constexpr int32_t kChunkLanes = 2 * kKernelChunkFrames;

}  // namespace

size_t pcmViews(const int32_t* samples, float scale, int16_t* views, size_t count);
size_t floatOutputsOfKept(const int16_t* y, const int16_t* q, const float* kept, float* out, size_t count);
size_t pcmOutputsOfViews24(const int16_t* y, const int16_t* q, int32_t* samples, size_t count);

namespace {

// A chunk's views and the chain's outputs of them.
class ChunkViews : public ChunkEdge {
 public:
  int16_t* outputs() final { return chained; }

 protected:
  ~ChunkViews() = default;

  alignas(32) int16_t views[kChunkLanes];
  alignas(32) int16_t chained[kChunkLanes];
};

// Interleaved floats, outputs in place.
class FloatsEdge final : public ChunkViews {
 public:
  explicit FloatsEdge(float* samples) : at_(samples) {}

  const int16_t* samples(int32_t lanes) override {
    const auto count = static_cast<size_t>(lanes);
    plain_ = true;
    size_t i = 0;
    for (; i + 2 * kLanes <= count; i += 2 * kLanes) {
      const VecF x0 = loadF(at_ + i), x1 = loadF(at_ + i + kLanes);
      VecI q0 = roundF(mulF(x0, splatF(32768.0f))), q1 = roundF(mulF(x1, splatF(32768.0f)));
      if (anyLane(orV(unconverted(q0), unconverted(q1)))) {
        plain_ = false;
        q0 = savedView(x0);
        q1 = savedView(x1);
      }
      storeSamples(views + i, q0, q1);
    }
    for (; i < count; ++i) {
      views[i] = sampleFromFloat(at_[i]);
      plain_ = plain_ && std::isfinite(at_[i]);
    }
    return views;
  }
  void next(int32_t lanes) override {
    const auto count = static_cast<size_t>(lanes);
    // Finite samples are their own kept ones.
    size_t i = plain_ ? floatOutputsOfKept(chained, views, at_, at_, count) : 0;
    for (; i < count; ++i) at_[i] = floatOutput(chained[i], views[i], keptFloat(at_[i]), kResidualFull);
    at_ += count;
  }

 private:
  float* at_;
  bool plain_ = true;
};

// Interleaved 24-bit samples in int32, outputs in place: any int32 takes
// the vector loops (pcmViews, pcmOutputsOfViews24).
class Pcm24Edge final : public ChunkViews {
 public:
  explicit Pcm24Edge(int32_t* samples) : at_(samples) {}

  const int16_t* samples(int32_t lanes) override {
    const auto count = static_cast<size_t>(lanes);
    for (size_t i = pcmViews(at_, 1.0f / 256.0f, views, count); i < count; ++i) views[i] = sampleFromPcm(at_[i], 24);
    return views;
  }
  void next(int32_t lanes) override {
    const auto count = static_cast<size_t>(lanes);
    for (size_t i = pcmOutputsOfViews24(chained, views, at_, count); i < count; ++i) {
      at_[i] = pcmOutput(chained[i], views[i], at_[i], 24, kResidualFull);
    }
    at_ += count;
  }

 private:
  int32_t* at_;
};

}  // namespace

void enhanceFloats(EnhancerState& state, const EffectSettings& settings, float* samples, int32_t frames) {
  FloatsEdge edge(samples);
  kernels::LUMINAURAL_KERNEL::enhanceChunks(state, settings, edge, frames, MixOutput::kEnhanced);
}

void enhancePcm24(EnhancerState& state, const EffectSettings& settings, int32_t* samples, int32_t frames) {
  Pcm24Edge edge(samples);
  kernels::LUMINAURAL_KERNEL::enhanceChunks(state, settings, edge, frames, MixOutput::kEnhanced);
}

size_t floatViews(const float* left, const float* right, int16_t* views, float* kept, size_t frames) {
  size_t f = 0;
  for (; f + 2 * kLanes <= frames; f += 2 * kLanes) {
    VecF l0, l1, r0, r1;
    const VecI ql0 = floatView(loadF(left + f), l0), ql1 = floatView(loadF(left + f + kLanes), l1);
    const VecI qr0 = floatView(loadF(right + f), r0), qr1 = floatView(loadF(right + f + kLanes), r1);
    storeInterleaved16(views + 2 * f, ql0, ql1, qr0, qr1);
    storeInterleavedF(kept + 2 * f, l0, r0);
    storeInterleavedF(kept + 2 * f + 2 * kLanes, l1, r1);
  }
  return f;
}

size_t floatViewsInPlace(float* samples, int16_t* views, size_t count) {
  // Where roundF converts x * 32768 (as in floatViewsPlain), x is finite
  // and kept as it is: only steps with a lane it cannot convert take
  // floatView and store their kept samples.
  size_t i = 0;
  for (; i + 2 * kLanes <= count; i += 2 * kLanes) {
    const VecF x0 = loadF(samples + i), x1 = loadF(samples + i + kLanes);
    VecI q0 = roundF(mulF(x0, splatF(32768.0f))), q1 = roundF(mulF(x1, splatF(32768.0f)));
    if (anyLane(orV(unconverted(q0), unconverted(q1)))) {
      VecF k0, k1;
      q0 = floatView(x0, k0);
      q1 = floatView(x1, k1);
      storeF(samples + i, k0);
      storeF(samples + i + kLanes, k1);
    }
    storeSamples(views + i, q0, q1);
  }
  return i;
}

size_t floatViewsOnly(const float* left, const float* right, int16_t* views, size_t frames) {
  size_t f = 0;
  for (; f + 2 * kLanes <= frames; f += 2 * kLanes) {
    storeInterleaved16(views + 2 * f, savedView(loadF(left + f)), savedView(loadF(left + f + kLanes)),
                       savedView(loadF(right + f)), savedView(loadF(right + f + kLanes)));
  }
  return f;
}

size_t floatOutputs(const int16_t* y, const float* kept, bool full, float* out, size_t count) {
  size_t i = 0;
  for (; i + 2 * kLanes <= count; i += 2 * kLanes) {
    VecI lo, hi;
    loadWidened(y + i, lo, hi);
    storeF(out + i, floatOutputOf(lo, loadF(kept + i), full));
    storeF(out + i + kLanes, floatOutputOf(hi, loadF(kept + i + kLanes), full));
  }
  return i;
}

size_t floatOutputsToChannels(const int16_t* y, const float* kept, bool full, float* left, float* right,
                              size_t frames) {
  size_t f = 0;
  for (; f + kLanes <= frames; f += kLanes) {
    VecI lo, hi;
    loadWidened(y + 2 * f, lo, hi);
    VecF l, r;
    deinterleaveF(floatOutputOf(lo, loadF(kept + 2 * f), full), floatOutputOf(hi, loadF(kept + 2 * f + kLanes), full),
                  l, r);
    storeF(left + f, l);
    storeF(right + f, r);
  }
  return f;
}

size_t floatOutputsFromChannels(const int16_t* y, const float* inLeft, const float* inRight, bool full, float* outLeft,
                                float* outRight, size_t frames) {
  // One channel's outputs from its inputs themselves: a non-finite sample
  // is kept as q / 32768, and q / 32768 + (y - q) / 32768 is y / 32768
  // exactly, the chain's output.
  const auto output = [full](VecF x, VecI chained) {
    const VecF chain = mulF(toF(chained), splatF(kToFloat));
    if (!full) return chain;
    VecF kept;
    const VecI q = floatView(x, kept);
    return selectF(finiteF(x), addF(x, mulF(toF(sub(chained, q)), splatF(kToFloat))), chain);
  };
  size_t f = 0;
  for (; f + kLanes <= frames; f += kLanes) {
    VecI yl, yr;
    loadFrames(y + 2 * f, yl, yr);
    const VecF l = output(loadF(inLeft + f), yl);
    const VecF r = output(loadF(inRight + f), yr);
    storeF(outLeft + f, l);
    storeF(outRight + f, r);
  }
  return f;
}

size_t pcmViews(const int32_t* samples, float scale, int16_t* views, size_t count) {
  size_t i = 0;
  for (; i + 2 * kLanes <= count; i += 2 * kLanes) {
    storeSamples(views + i, pcmStoredView(loadV(samples + i), scale),
                 pcmStoredView(loadV(samples + i + kLanes), scale));
  }
  return i;
}

size_t pcmOutputs24(const int16_t* y, int32_t* samples, bool full, size_t count) {
  // x + 256 (y - q) stays below 2^25 in magnitude, and 256 y needs no clamp.
  const auto output = [](VecI x, VecI y16) {
    const VecI out = add(x, shiftLeft<8>(sub(y16, pcmView(x, 1.0f / 256.0f))));
    return clampV(out, -(1 << 23), (1 << 23) - 1);
  };
  size_t i = 0;
  for (; i + 2 * kLanes <= count; i += 2 * kLanes) {
    VecI lo, hi;
    loadWidened(y + i, lo, hi);
    int32_t* at = samples + i;
    if (full) {
      storeV(at, output(loadV(at), lo));
      storeV(at + kLanes, output(loadV(at + kLanes), hi));
    } else {
      storeV(at, shiftLeft<8>(lo));
      storeV(at + kLanes, shiftLeft<8>(hi));
    }
  }
  return i;
}

// The loops below take the views q the chain heard as well (a copy kept
// before the chain overwrote them), so the outputs need not compute them
// again.

size_t floatViewsPlain(const float* left, const float* right, int16_t* views, int16_t* copy, size_t frames,
                       bool& plain) {
  // roundF straight on x * 32768: wherever it converts, the saturating
  // store is the clamp (rounding and clamping to integer bounds commute).
  // Where it meets NaN, an infinity or a sample of 65536 or more in size
  // (INT32_MIN), the step takes savedView instead and is not plain. The
  // views go to both outputs.
  const VecF scale = splatF(32768.0f);
  size_t f = 0;
  for (; f + 2 * kLanes <= frames; f += 2 * kLanes) {
    const VecF xl0 = loadF(left + f), xl1 = loadF(left + f + kLanes);
    const VecF xr0 = loadF(right + f), xr1 = loadF(right + f + kLanes);
    VecI l0 = roundF(mulF(xl0, scale)), l1 = roundF(mulF(xl1, scale));
    VecI r0 = roundF(mulF(xr0, scale)), r1 = roundF(mulF(xr1, scale));
    if (anyLane(orV(orV(unconverted(l0), unconverted(l1)), orV(unconverted(r0), unconverted(r1))))) {
      plain = false;
      l0 = savedView(xl0);
      l1 = savedView(xl1);
      r0 = savedView(xr0);
      r1 = savedView(xr1);
    }
    storeInterleaved16(views + 2 * f, l0, l1, r0, r1);
    storeInterleaved16(copy + 2 * f, l0, l1, r0, r1);
  }
  return f;
}

size_t floatOutputsOfViews(const int16_t* y, const int16_t* q, const float* inLeft, const float* inRight,
                           float* outLeft, float* outRight, size_t frames) {
  // floatOutput at full weight of finite samples: x + (y - q) / 32768.
  size_t f = 0;
  for (; f + kLanes <= frames; f += kLanes) {
    VecF left, right;
    channelDifferences(y + 2 * f, q + 2 * f, left, right);
    const VecF l = addF(loadF(inLeft + f), mulF(left, splatF(kToFloat)));
    const VecF r = addF(loadF(inRight + f), mulF(right, splatF(kToFloat)));
    storeF(outLeft + f, l);
    storeF(outRight + f, r);
  }
  return f;
}

size_t floatOutputsOfKept(const int16_t* y, const int16_t* q, const float* kept, float* out, size_t count) {
  // floatOutput at full weight: the kept sample + (y - q) / 32768.
  size_t i = 0;
  for (; i + 2 * kLanes <= count; i += 2 * kLanes) {
    VecI lo, hi;
    differences(y + i, q + i, lo, hi);
    const VecF a = addF(loadF(kept + i), mulF(toF(lo), splatF(kToFloat)));
    const VecF b = addF(loadF(kept + i + kLanes), mulF(toF(hi), splatF(kToFloat)));
    storeF(out + i, a);
    storeF(out + i + kLanes, b);
  }
  return i;
}

size_t pcmOutputsOfViews24(const int16_t* y, const int16_t* q, int32_t* samples, size_t count) {
  // pcmOutput at full weight: x + 256 (y - q), clamped. No int32 sum
  // overflows: a sample of 2^23 or more has the view 32767, so y - q <= 0,
  // and one below -2^23 the view -32768, so y - q >= 0.
  size_t i = 0;
  for (; i + 2 * kLanes <= count; i += 2 * kLanes) {
    VecI lo, hi;
    differences(y + i, q + i, lo, hi);
    int32_t* at = samples + i;
    const VecI a = clampV(add(loadV(at), shiftLeft<8>(lo)), -(1 << 23), (1 << 23) - 1);
    const VecI b = clampV(add(loadV(at + kLanes), shiftLeft<8>(hi)), -(1 << 23), (1 << 23) - 1);
    storeV(at, a);
    storeV(at + kLanes, b);
  }
  return i;
}

}  // namespace luminaural::kernels::LUMINAURAL_KERNEL::edges
