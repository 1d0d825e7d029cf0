// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "enhancer/residual_edges.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "enhancer/kernel_dispatch.h"
#if defined(LUMINAURAL_HAVE_KERNELS)
#include "enhancer/residual_avx2.h"
#endif

namespace luminaural {

namespace {

constexpr float kToFloat = 1.0f / 32768.0f;  // a power of two: scaling by it is exact

// 2^(16 - bits) as a float: the view's scale for a PCM depth.
float pcmScale(int32_t bits) {
  return std::ldexp(1.0f, 16 - bits);
}

int64_t pcmStep(int32_t bits) {
  return int64_t{1} << (bits - 16);
}

int32_t clampPcm(int64_t value, int32_t bits) {
  const int64_t top = (int64_t{1} << (bits - 1)) - 1;
  return static_cast<int32_t>(std::clamp(value, -top - 1, top));
}

bool gBaselineOnly = false;

// Whether the AVX2 loops run (resolved once, with the chain's kernel); unused
// where no vector loop is compiled.
[[maybe_unused]] bool wide() {
#if defined(LUMINAURAL_HAVE_KERNELS)
  return !gBaselineOnly && bestKernel() == EnhanceKernel::kAvx2;
#else
  return false;
#endif
}

}  // namespace

void useBaselineEdgesOnly(bool on) {
  gBaselineOnly = on;
}

int16_t sampleFromFloat(float x) {
  if (std::isnan(x)) return 0;  // silence is the only sane reading of a corrupt value
  // Clip in float first: lrintf of a huge value is undefined.
  const float scaled = std::clamp(x * 32768.0f, -32768.0f, 32767.0f);
  return static_cast<int16_t>(std::lrintf(scaled));
}

float keptFloat(float x) {
  return std::isfinite(x) ? x : static_cast<float>(sampleFromFloat(x)) * kToFloat;
}

float floatOutput(int16_t y, int16_t q, float x, int32_t weight) {
  if (weight >= kResidualFull) return x + static_cast<float>(y - q) * kToFloat;
  const float chain = static_cast<float>(y) * kToFloat;
  if (weight <= 0) return chain;
  const float residual = x - static_cast<float>(q) * kToFloat;
  const float weighted = residual * (static_cast<float>(weight) / static_cast<float>(kResidualFull));
  return chain + weighted;
}

int16_t sampleFromPcm(int32_t x, int32_t bits) {
  const float scaled = std::clamp(static_cast<float>(x) * pcmScale(bits), -32768.0f, 32767.0f);
  return static_cast<int16_t>(std::lrintf(scaled));
}

int32_t pcmOutput(int16_t y, int16_t q, int32_t x, int32_t bits, int32_t weight) {
  const int64_t step = pcmStep(bits);
  const int64_t residual = x - step * q;  // |residual| < 2^17
  const int64_t w = std::clamp(weight, 0, kResidualFull);
  return clampPcm(step * y + residual * w / kResidualFull, bits);
}

// The vector loops below compute exactly the per-sample functions: the same
// IEEE operations in the same order (the conversions round to nearest even
// in the default rounding mode, which nothing here changes), the same
// clamps; the tails run the functions themselves.

void floatViews(const float* left, const float* right, int16_t* views, float* kept, size_t frames) {
  size_t i = 0;
#if defined(LUMINAURAL_HAVE_KERNELS)
  if (wide()) i = edges_avx2::floatViews(left, right, views, kept, frames);
#endif
#if defined(__SSE2__)
  const __m128 scale = _mm_set1_ps(32768.0f), lowest = _mm_set1_ps(-32768.0f), highest = _mm_set1_ps(32767.0f);
  const __m128 toFloat = _mm_set1_ps(kToFloat), infinity = _mm_set1_ps(INFINITY);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  // Four samples: their views as 32-bit integers, and the kept samples.
  const auto view = [&](const float* p, __m128& keep) {
    const __m128 x = _mm_loadu_ps(p);
    const __m128 clipped = _mm_min_ps(_mm_max_ps(_mm_mul_ps(x, scale), lowest), highest);
    const __m128i q = _mm_cvtps_epi32(_mm_and_ps(clipped, _mm_cmpord_ps(x, x)));
    const __m128 finite = _mm_cmplt_ps(_mm_and_ps(x, magnitude), infinity);
    keep = _mm_or_ps(_mm_and_ps(finite, x), _mm_andnot_ps(finite, _mm_mul_ps(_mm_cvtepi32_ps(q), toFloat)));
    return q;
  };
  for (; i + 8 <= frames; i += 8) {
    __m128 l0, l1, r0, r1;
    const __m128i ql = _mm_packs_epi32(view(left + i, l0), view(left + i + 4, l1));
    const __m128i qr = _mm_packs_epi32(view(right + i, r0), view(right + i + 4, r1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(views + 2 * i), _mm_unpacklo_epi16(ql, qr));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(views + 2 * i + 8), _mm_unpackhi_epi16(ql, qr));
    _mm_storeu_ps(kept + 2 * i, _mm_unpacklo_ps(l0, r0));
    _mm_storeu_ps(kept + 2 * i + 4, _mm_unpackhi_ps(l0, r0));
    _mm_storeu_ps(kept + 2 * i + 8, _mm_unpacklo_ps(l1, r1));
    _mm_storeu_ps(kept + 2 * i + 12, _mm_unpackhi_ps(l1, r1));
  }
#endif
  for (; i < frames; ++i) {
    views[2 * i] = sampleFromFloat(left[i]);
    views[2 * i + 1] = sampleFromFloat(right[i]);
    kept[2 * i] = keptFloat(left[i]);
    kept[2 * i + 1] = keptFloat(right[i]);
  }
}

void floatViewsInPlace(float* samples, int16_t* views, size_t count) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128 scale = _mm_set1_ps(32768.0f), lowest = _mm_set1_ps(-32768.0f), highest = _mm_set1_ps(32767.0f);
  const __m128 toFloat = _mm_set1_ps(kToFloat), infinity = _mm_set1_ps(INFINITY);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const auto view = [&](float* p) {
    const __m128 x = _mm_loadu_ps(p);
    const __m128 clipped = _mm_min_ps(_mm_max_ps(_mm_mul_ps(x, scale), lowest), highest);
    const __m128i q = _mm_cvtps_epi32(_mm_and_ps(clipped, _mm_cmpord_ps(x, x)));
    const __m128 finite = _mm_cmplt_ps(_mm_and_ps(x, magnitude), infinity);
    _mm_storeu_ps(p, _mm_or_ps(_mm_and_ps(finite, x), _mm_andnot_ps(finite, _mm_mul_ps(_mm_cvtepi32_ps(q), toFloat))));
    return q;
  };
  for (; i + 8 <= count; i += 8) {
    const __m128i low = view(samples + i);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(views + i), _mm_packs_epi32(low, view(samples + i + 4)));
  }
#endif
  for (; i < count; ++i) {
    views[i] = sampleFromFloat(samples[i]);
    samples[i] = keptFloat(samples[i]);
  }
}

#if defined(__SSE2__)
namespace {

// Eight 16-bit lanes as two vectors of four sign-extended 32-bit lanes.
inline void widen(__m128i v, __m128i& low, __m128i& high) {
  low = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
  high = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
}

// The views of four kept (so finite) floats, as 32-bit lanes.
inline __m128i keptViews(__m128 x) {
  const __m128 scaled = _mm_mul_ps(x, _mm_set1_ps(32768.0f));
  return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(scaled, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f)));
}

// floatOutput at full weight or 0 for eight interleaved samples, as two
// vectors of four.
template <bool kFull>
inline void floatOutputs8(const int16_t* y, const float* kept, __m128& low, __m128& high) {
  const __m128 toFloat = _mm_set1_ps(kToFloat);
  __m128i yl, yh;
  widen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y)), yl, yh);
  if constexpr (kFull) {
    const __m128 xl = _mm_loadu_ps(kept), xh = _mm_loadu_ps(kept + 4);
    low = _mm_add_ps(xl, _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(yl, keptViews(xl))), toFloat));
    high = _mm_add_ps(xh, _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(yh, keptViews(xh))), toFloat));
  } else {
    low = _mm_mul_ps(_mm_cvtepi32_ps(yl), toFloat);
    high = _mm_mul_ps(_mm_cvtepi32_ps(yh), toFloat);
  }
}

template <bool kFull>
size_t floatOutputsVector(const int16_t* y, const float* kept, float* out, size_t count) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m128 low, high;
    floatOutputs8<kFull>(y + i, kept + i, low, high);
    _mm_storeu_ps(out + i, low);
    _mm_storeu_ps(out + i + 4, high);
  }
  return i;
}

template <bool kFull>
size_t floatOutputsToChannelsVector(const int16_t* y, const float* kept, float* left, float* right, size_t frames) {
  size_t f = 0;
  for (; f + 4 <= frames; f += 4) {
    __m128 low, high;  // frames f, f + 1 and f + 2, f + 3, left first
    floatOutputs8<kFull>(y + 2 * f, kept + 2 * f, low, high);
    _mm_storeu_ps(left + f, _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(right + f, _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  return f;
}

}  // namespace
#endif

void floatOutputs(const int16_t* y, const float* kept, int32_t weight, float* out, size_t count) {
  size_t i = 0;
#if defined(__SSE2__)
  if (weight >= kResidualFull) {
    i = floatOutputsVector<true>(y, kept, out, count);
  } else if (weight <= 0) {
    i = floatOutputsVector<false>(y, kept, out, count);
  }
#endif
  for (; i < count; ++i) out[i] = floatOutput(y[i], sampleFromFloat(kept[i]), kept[i], weight);
}

void floatOutputsToChannels(const int16_t* y, const float* kept, int32_t weight, float* left, float* right,
                            size_t frames) {
  size_t f = 0;
#if defined(LUMINAURAL_HAVE_KERNELS)
  if (wide() && (weight >= kResidualFull || weight <= 0)) {
    f = edges_avx2::floatOutputsToChannels(y, kept, weight >= kResidualFull, left, right, frames);
  }
#endif
#if defined(__SSE2__)
  if (weight >= kResidualFull) {
    f += floatOutputsToChannelsVector<true>(y + 2 * f, kept + 2 * f, left + f, right + f, frames - f);
  } else if (weight <= 0) {
    f += floatOutputsToChannelsVector<false>(y + 2 * f, kept + 2 * f, left + f, right + f, frames - f);
  }
#endif
  for (; f < frames; ++f) {
    left[f] = floatOutput(y[2 * f], sampleFromFloat(kept[2 * f]), kept[2 * f], weight);
    right[f] = floatOutput(y[2 * f + 1], sampleFromFloat(kept[2 * f + 1]), kept[2 * f + 1], weight);
  }
}

void floatViewsOnly(const float* left, const float* right, int16_t* views, size_t frames) {
  size_t f = 0;
#if defined(LUMINAURAL_HAVE_KERNELS)
  if (wide()) f = edges_avx2::floatViewsOnly(left, right, views, frames);
#endif
#if defined(__SSE2__)
  const __m128 scale = _mm_set1_ps(32768.0f), highest = _mm_set1_ps(32767.0f);
  // NaN: min gives 32767, the mask 0. Below -32768 (and -infinity) the
  // conversion gives INT32_MIN, which the pack saturates to -32768.
  const auto view = [&](const float* p) {
    const __m128 x = _mm_loadu_ps(p);
    return _mm_cvtps_epi32(_mm_and_ps(_mm_min_ps(_mm_mul_ps(x, scale), highest), _mm_cmpord_ps(x, x)));
  };
  for (; f + 8 <= frames; f += 8) {
    const __m128i ql = _mm_packs_epi32(view(left + f), view(left + f + 4));
    const __m128i qr = _mm_packs_epi32(view(right + f), view(right + f + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(views + 2 * f), _mm_unpacklo_epi16(ql, qr));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(views + 2 * f + 8), _mm_unpackhi_epi16(ql, qr));
  }
#endif
  for (; f < frames; ++f) {
    views[2 * f] = sampleFromFloat(left[f]);
    views[2 * f + 1] = sampleFromFloat(right[f]);
  }
}

void floatOutputsFromChannels(const int16_t* y, const float* inLeft, const float* inRight, int32_t weight,
                              float* outLeft, float* outRight, size_t frames) {
  size_t f = 0;
  [[maybe_unused]] const bool full = weight >= kResidualFull;  // unused without vectors
#if defined(LUMINAURAL_HAVE_KERNELS)
  if (wide() && (full || weight <= 0)) {
    f = edges_avx2::floatOutputsFromChannels(y, inLeft, inRight, full, outLeft, outRight, frames);
  }
#endif
#if defined(__SSE2__)
  if (full || weight <= 0) {
    const __m128 scale = _mm_set1_ps(32768.0f), lowest = _mm_set1_ps(-32768.0f), highest = _mm_set1_ps(32767.0f);
    const __m128 toFloat = _mm_set1_ps(kToFloat), infinity = _mm_set1_ps(INFINITY);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const auto output = [&](__m128 x, __m128i y4) {
      const __m128 chain = _mm_mul_ps(_mm_cvtepi32_ps(y4), toFloat);
      if (!full) return chain;
      const __m128 clipped = _mm_min_ps(_mm_max_ps(_mm_mul_ps(x, scale), lowest), highest);
      const __m128i q = _mm_cvtps_epi32(_mm_and_ps(clipped, _mm_cmpord_ps(x, x)));
      const __m128 finite = _mm_cmplt_ps(_mm_and_ps(x, magnitude), infinity);
      // A non-finite sample is kept as q / 32768, and q / 32768 + (y - q) / 32768 is y / 32768 exactly.
      const __m128 sum = _mm_add_ps(x, _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(y4, q)), toFloat));
      return _mm_or_ps(_mm_and_ps(finite, sum), _mm_andnot_ps(finite, chain));
    };
    for (; f + 4 <= frames; f += 4) {
      // Each 32-bit lane holds a frame: left in the low half, right in the high.
      const __m128i frame = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 2 * f));
      const __m128 l = output(_mm_loadu_ps(inLeft + f), _mm_srai_epi32(_mm_slli_epi32(frame, 16), 16));
      const __m128 r = output(_mm_loadu_ps(inRight + f), _mm_srai_epi32(frame, 16));
      _mm_storeu_ps(outLeft + f, l);
      _mm_storeu_ps(outRight + f, r);
    }
  }
#endif
  for (; f < frames; ++f) {
    const float l = inLeft[f], r = inRight[f];
    outLeft[f] = floatOutput(y[2 * f], sampleFromFloat(l), keptFloat(l), weight);
    outRight[f] = floatOutput(y[2 * f + 1], sampleFromFloat(r), keptFloat(r), weight);
  }
}

void pcmViews(const int32_t* samples, int32_t bits, int16_t* views, size_t count) {
  size_t i = 0;
#if defined(LUMINAURAL_HAVE_KERNELS)
  if (bits == 24 && wide()) i = edges_avx2::pcmViews24(samples, views, count);
#endif
#if defined(__SSE2__)
  const __m128 scale = _mm_set1_ps(pcmScale(bits)), lowest = _mm_set1_ps(-32768.0f),
               highest = _mm_set1_ps(32767.0f);
  const auto view = [&](const int32_t* p) {
    const __m128 x = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_mul_ps(x, scale), lowest), highest));
  };
  for (; i + 8 <= count; i += 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(views + i), _mm_packs_epi32(view(samples + i), view(samples + i + 4)));
  }
#endif
  for (; i < count; ++i) views[i] = sampleFromPcm(samples[i], bits);
}

void pcmOutputs(const int16_t* y, int32_t* samples, int32_t bits, int32_t weight, size_t count) {
  size_t i = 0;
#if defined(LUMINAURAL_HAVE_KERNELS)
  if (bits == 24 && wide() && (weight >= kResidualFull || weight <= 0)) {
    i = edges_avx2::pcmOutputs24(y, samples, weight >= kResidualFull, count);
  }
#endif
#if defined(__SSE2__)
  // 24 bits in 32-bit lanes: x + 256 * (y - q) stays below 2^25 in
  // magnitude, and 256 * y needs no clamp.
  if (bits == 24 && (weight >= kResidualFull || weight <= 0)) {
    const __m128 scale = _mm_set1_ps(pcmScale(bits)), lowest = _mm_set1_ps(-32768.0f),
                 highest = _mm_set1_ps(32767.0f);
    const __m128i top = _mm_set1_epi32((1 << 23) - 1), bottom = _mm_set1_epi32(-(1 << 23));
    const auto clamp = [&](__m128i v) {
      const __m128i over = _mm_cmpgt_epi32(v, top), under = _mm_cmplt_epi32(v, bottom);
      v = _mm_or_si128(_mm_and_si128(over, top), _mm_andnot_si128(over, v));
      return _mm_or_si128(_mm_and_si128(under, bottom), _mm_andnot_si128(under, v));
    };
    const auto output = [&](__m128i* at, __m128i y4) {
      const __m128i x = _mm_loadu_si128(at);
      const __m128i q = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_cvtepi32_ps(x), scale), lowest), highest));
      _mm_storeu_si128(at, clamp(_mm_add_epi32(x, _mm_slli_epi32(_mm_sub_epi32(y4, q), 8))));
    };
    for (; i + 8 <= count; i += 8) {
      __m128i yl, yh;
      widen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i)), yl, yh);
      auto* at = reinterpret_cast<__m128i*>(samples + i);
      if (weight <= 0) {
        _mm_storeu_si128(at, _mm_slli_epi32(yl, 8));
        _mm_storeu_si128(at + 1, _mm_slli_epi32(yh, 8));
      } else {
        output(at, yl);
        output(at + 1, yh);
      }
    }
  }
#endif
  for (; i < count; ++i) samples[i] = pcmOutput(y[i], sampleFromPcm(samples[i], bits), samples[i], bits, weight);
}

}  // namespace luminaural
