// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The AVX2 kernel's vector layer: VecI is __m256i, kVecLanes 32-bit lanes,
// the cascade in 32-bit lanes (AVX2 multiplies 32 bits at once).
//
// Internal linkage, in the namespace of the kernel that includes it: each
// kernel's translation unit has its own copy, compiled for its own
// instruction set. Only kernel_avx2.cpp and halfband_avx2.cpp include
// this.
#pragma once

#include <cstdint>

#include "enhancer/kernel_math.h"

#include <immintrin.h>

namespace luminaural::kernels::LUMINAURAL_KERNEL {
namespace {

using VecI = __m256i;
constexpr int32_t kVecLanes = 8;
inline VecI loadV(const int32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
inline void storeV(int32_t* p, VecI v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
inline VecI loadDry(const int32_t* p) {
  return loadV(p);
}
// Two vectors of levels (>= 0) from p on, limited to 8192.
inline void clampLevels(const int32_t* p, VecI& lo, VecI& hi) {
  lo = _mm256_min_epi32(loadV(p), _mm256_set1_epi32(8192));
  hi = _mm256_min_epi32(loadV(p + kVecLanes), _mm256_set1_epi32(8192));
}
inline VecI splat(int32_t v) {
  return _mm256_set1_epi32(v);
}
inline VecI add(VecI a, VecI b) {
  return _mm256_add_epi32(a, b);
}
inline VecI sub(VecI a, VecI b) {
  return _mm256_sub_epi32(a, b);
}
inline VecI greater(VecI a, VecI b) {
  return _mm256_cmpgt_epi32(a, b);
}
inline VecI signOf(VecI a) {
  return _mm256_srai_epi32(a, 31);
}
inline VecI times4096(VecI a) {
  return _mm256_slli_epi32(a, 12);
}
inline VecI productOf16(VecI a, VecI b) {
  return _mm256_madd_epi16(a, b);
}
inline VecI min16(VecI a, VecI b) {
  return _mm256_min_epi16(a, b);
}
inline void storeSamples(int16_t* out, VecI lo, VecI hi) {
  // packs works within 128-bit halves: put the four quarters back in order.
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8));
}
// trunc(min(n / d, limit)) in single precision, n and d >= 0.
inline VecI floatQuotient(VecI n, VecI d, float limit) {
  return _mm256_cvttps_epi32(
      _mm256_min_ps(_mm256_div_ps(_mm256_cvtepi32_ps(n), _mm256_cvtepi32_ps(d)), _mm256_set1_ps(limit)));
}
// trunc(p * k) and trunc(p / k) in double precision.
template <bool kDivide>
inline VecI doubleQuotient(VecI p, __m256d k) {
  __m256d lo = _mm256_cvtepi32_pd(_mm256_castsi256_si128(p));
  __m256d hi = _mm256_cvtepi32_pd(_mm256_extracti128_si256(p, 1));
  lo = kDivide ? _mm256_div_pd(lo, k) : _mm256_mul_pd(lo, k);
  hi = kDivide ? _mm256_div_pd(hi, k) : _mm256_mul_pd(hi, k);
  return _mm256_set_m128i(_mm256_cvttpd_epi32(hi), _mm256_cvttpd_epi32(lo));
}
using VecD = __m256d;
inline VecD splatD(double v) {
  return _mm256_set1_pd(v);
}
// p / kUsualDivisor by the magic multiply of kUsualMagic (kernel_math.h).
inline VecI usualQuotient(VecI p) {
  const VecI magic = _mm256_set1_epi32(static_cast<int32_t>(kUsualMagic));
  const VecI even = _mm256_mul_epi32(p, magic);                        // 64-bit products, lanes 0, 2, ...
  const VecI odd = _mm256_mul_epi32(_mm256_srli_epi64(p, 32), magic);  // lanes 1, 3, ...
  const VecI high = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
  return _mm256_add_epi32(_mm256_srai_epi32(high, kUsualMagicShift - 32), _mm256_srli_epi32(p, 31));
}
// (x / 4) truncating toward zero in each lane.
inline __m256i quarter(__m256i x) {
  return _mm256_srai_epi32(_mm256_add_epi32(x, _mm256_srli_epi32(_mm256_srai_epi32(x, 31), 30)), 2);
}

// The half-band stages (halfband_passes.h), as in the SSE2 layer. The
// pairs come from each 128-bit half on its own, and the pack that stores
// them works within the halves too, so the frames land in order.
constexpr int32_t kSampleFrames = 8;
inline VecI loadFrames(const int16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
inline VecI splat16(int16_t v) {
  return _mm256_set1_epi16(v);
}
inline VecI pairLow(VecI a, VecI b) {
  return _mm256_unpacklo_epi16(a, b);
}
inline VecI pairHigh(VecI a, VecI b) {
  return _mm256_unpackhi_epi16(a, b);
}
template <int kBits>
inline VecI floorShift(VecI a) {
  return _mm256_srai_epi32(a, kBits);
}
inline void storePaired16(int16_t* out, VecI lo, VecI hi) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_packs_epi32(lo, hi));
}
constexpr int32_t kDoubleFrames = 2;
inline VecD loadD(const double* p) {
  return _mm256_loadu_pd(p);
}
inline VecD addD(VecD a, VecD b) {
  return _mm256_add_pd(a, b);
}
inline VecD mulD(VecD a, VecD b) {
  return _mm256_mul_pd(a, b);
}
inline void storeEvenOdd(int32_t* out, VecD even, VecD odd) {
  const __m128i e = _mm256_cvttpd_epi32(_mm256_floor_pd(even)), o = _mm256_cvttpd_epi32(odd);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm256_set_m128i(_mm_unpackhi_epi64(e, o), _mm_unpacklo_epi64(e, o)));
}

}  // namespace
}  // namespace luminaural::kernels::LUMINAURAL_KERNEL
