// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The same IEEE operations and clamps as the baseline loops of
// residual_edges.cpp, eight lanes at a time.
#include "enhancer/residual_avx2.h"

#include <immintrin.h>

namespace luminaural::edges_avx2 {

namespace {

// The views of eight floats as 32-bit lanes (NaN as 0), and the kept
// samples (non-finite ones as their views / 32768).
inline __m256i view8(__m256 x, __m256& keep) {
  const __m256 clipped = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(x, _mm256_set1_ps(32768.0f)),
                                                     _mm256_set1_ps(-32768.0f)),
                                       _mm256_set1_ps(32767.0f));
  const __m256i q = _mm256_cvtps_epi32(_mm256_and_ps(clipped, _mm256_cmp_ps(x, x, _CMP_ORD_Q)));
  const __m256 magnitude = _mm256_and_ps(x, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)));
  const __m256 finite = _mm256_cmp_ps(magnitude, _mm256_set1_ps(__builtin_inff()), _CMP_LT_OQ);
  keep = _mm256_blendv_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(q), _mm256_set1_ps(1.0f / 32768.0f)), x, finite);
  return q;
}

// The views of eight kept (finite) floats.
inline __m256i keptViews8(__m256 x) {
  const __m256 scaled = _mm256_mul_ps(x, _mm256_set1_ps(32768.0f));
  return _mm256_cvtps_epi32(
      _mm256_min_ps(_mm256_max_ps(scaled, _mm256_set1_ps(-32768.0f)), _mm256_set1_ps(32767.0f)));
}

inline __m256i pcmView8(__m256i x) {
  const __m256 scaled = _mm256_mul_ps(_mm256_cvtepi32_ps(x), _mm256_set1_ps(1.0f / 256.0f));
  return _mm256_cvtps_epi32(
      _mm256_min_ps(_mm256_max_ps(scaled, _mm256_set1_ps(-32768.0f)), _mm256_set1_ps(32767.0f)));
}

}  // namespace

size_t floatViews(const float* left, const float* right, int16_t* views, float* kept, size_t frames) {
  // Within each 128-bit half, L0 L1 L2 L3 R0 R1 R2 R3 as 16-bit lanes to L0 R0 L1 R1 ...
  const __m256i interleave = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3,
                                              10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
  size_t f = 0;
  for (; f + 8 <= frames; f += 8) {
    __m256 l, r;
    const __m256i ql = view8(_mm256_loadu_ps(left + f), l);
    const __m256i qr = view8(_mm256_loadu_ps(right + f), r);
    // Halves: frames 0-3 and 4-7, each left then right, then interleaved.
    const __m256i q = _mm256_shuffle_epi8(_mm256_packs_epi32(ql, qr), interleave);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(views + 2 * f), q);
    const __m256 low = _mm256_unpacklo_ps(l, r), high = _mm256_unpackhi_ps(l, r);
    _mm256_storeu_ps(kept + 2 * f, _mm256_permute2f128_ps(low, high, 0x20));
    _mm256_storeu_ps(kept + 2 * f + 8, _mm256_permute2f128_ps(low, high, 0x31));
  }
  return f;
}

size_t floatViewsOnly(const float* left, const float* right, int16_t* views, size_t frames) {
  const __m256i interleave = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3,
                                              10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
  const auto view = [](__m256 x) {
    const __m256 scaled = _mm256_min_ps(_mm256_mul_ps(x, _mm256_set1_ps(32768.0f)), _mm256_set1_ps(32767.0f));
    // NaN: min gives 32767, the mask 0. Below -32768 (and -infinity) the
    // conversion gives INT32_MIN, which the pack saturates to -32768.
    return _mm256_cvtps_epi32(_mm256_and_ps(scaled, _mm256_cmp_ps(x, x, _CMP_ORD_Q)));
  };
  size_t f = 0;
  for (; f + 8 <= frames; f += 8) {
    const __m256i q = _mm256_packs_epi32(view(_mm256_loadu_ps(left + f)), view(_mm256_loadu_ps(right + f)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(views + 2 * f), _mm256_shuffle_epi8(q, interleave));
  }
  return f;
}

size_t floatOutputsFromChannels(const int16_t* y, const float* inLeft, const float* inRight, bool full,
                                float* outLeft, float* outRight, size_t frames) {
  const __m256 toFloat = _mm256_set1_ps(1.0f / 32768.0f);
  // One channel's eight outputs from its chain outputs (32-bit lanes).
  const auto output = [&](__m256 x, __m256i y8) {
    const __m256 chain = _mm256_mul_ps(_mm256_cvtepi32_ps(y8), toFloat);
    if (!full) return chain;
    __m256 kept;
    const __m256i q = view8(x, kept);
    const __m256 magnitude = _mm256_and_ps(x, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)));
    const __m256 finite = _mm256_cmp_ps(magnitude, _mm256_set1_ps(__builtin_inff()), _CMP_LT_OQ);
    // A non-finite sample is kept as q / 32768, and q / 32768 + (y - q) / 32768 is y / 32768 exactly.
    const __m256 sum = _mm256_add_ps(x, _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(y8, q)), toFloat));
    return _mm256_blendv_ps(chain, sum, finite);
  };
  size_t f = 0;
  for (; f + 8 <= frames; f += 8) {
    // Each 32-bit lane holds a frame: left in the low half, right in the high.
    const __m256i frame = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + 2 * f));
    const __m256i yl = _mm256_srai_epi32(_mm256_slli_epi32(frame, 16), 16);
    const __m256i yr = _mm256_srai_epi32(frame, 16);
    const __m256 l = output(_mm256_loadu_ps(inLeft + f), yl);
    const __m256 r = output(_mm256_loadu_ps(inRight + f), yr);
    _mm256_storeu_ps(outLeft + f, l);
    _mm256_storeu_ps(outRight + f, r);
  }
  return f;
}

size_t floatOutputsToChannels(const int16_t* y, const float* kept, bool full, float* left, float* right,
                              size_t frames) {
  const __m256 toFloat = _mm256_set1_ps(1.0f / 32768.0f);
  size_t f = 0;
  for (; f + 8 <= frames; f += 8) {
    const __m256i y16 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + 2 * f));
    const __m256i y0 = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(y16));
    const __m256i y1 = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(y16, 1));
    __m256 o0, o1;  // samples 0-7 and 8-15, interleaved
    if (full) {
      const __m256 x0 = _mm256_loadu_ps(kept + 2 * f), x1 = _mm256_loadu_ps(kept + 2 * f + 8);
      o0 = _mm256_add_ps(x0, _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(y0, keptViews8(x0))), toFloat));
      o1 = _mm256_add_ps(x1, _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(y1, keptViews8(x1))), toFloat));
    } else {
      o0 = _mm256_mul_ps(_mm256_cvtepi32_ps(y0), toFloat);
      o1 = _mm256_mul_ps(_mm256_cvtepi32_ps(y1), toFloat);
    }
    // Per half: L0 L1 L4 L5 | L2 L3 L6 L7, put in order by 64-bit pieces.
    const __m256 l = _mm256_shuffle_ps(o0, o1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 r = _mm256_shuffle_ps(o0, o1, _MM_SHUFFLE(3, 1, 3, 1));
    _mm256_storeu_ps(left + f, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(l), _MM_SHUFFLE(3, 1, 2, 0))));
    _mm256_storeu_ps(right + f, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(r), _MM_SHUFFLE(3, 1, 2, 0))));
  }
  return f;
}

size_t pcmViews24(const int32_t* samples, int16_t* views, size_t count) {
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m256i q0 = pcmView8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + i)));
    const __m256i q1 = pcmView8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + i + 8)));
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(q0, q1), _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(views + i), packed);
  }
  return i;
}

size_t pcmOutputs24(const int16_t* y, int32_t* samples, bool full, size_t count) {
  const __m256i top = _mm256_set1_epi32((1 << 23) - 1), bottom = _mm256_set1_epi32(-(1 << 23));
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i y8 = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i)));
    auto* at = reinterpret_cast<__m256i*>(samples + i);
    if (!full) {
      _mm256_storeu_si256(at, _mm256_slli_epi32(y8, 8));
      continue;
    }
    const __m256i x = _mm256_loadu_si256(at);
    const __m256i out = _mm256_add_epi32(x, _mm256_slli_epi32(_mm256_sub_epi32(y8, pcmView8(x)), 8));
    _mm256_storeu_si256(at, _mm256_max_epi32(_mm256_min_epi32(out, top), bottom));
  }
  return i;
}

}  // namespace luminaural::edges_avx2
