// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The AVX2 kernel's vector layer: VecI is __m256i, kVecLanes 32-bit lanes,
// the cascade in 32-bit lanes (AVX2 multiplies 32 bits at once).
//
// Internal linkage, in the namespace of the kernel that includes it: each
// kernel's translation unit has its own copy, compiled for its own
// instruction set. Only kernel_avx2.cpp, edges_avx2.cpp and halfband_avx2.cpp
// include this.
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

// The wide edges' floats (edge_passes.h): VecF holds kVecLanes of them.
using VecF = __m256;
inline VecF loadF(const float* p) {
  return _mm256_loadu_ps(p);
}
inline void storeF(float* p, VecF v) {
  _mm256_storeu_ps(p, v);
}
inline VecF splatF(float v) {
  return _mm256_set1_ps(v);
}
inline VecF addF(VecF a, VecF b) {
  return _mm256_add_ps(a, b);
}
inline VecF mulF(VecF a, VecF b) {
  return _mm256_mul_ps(a, b);
}
inline VecF minF(VecF a, VecF b) {
  return _mm256_min_ps(a, b);
}
inline VecF maxF(VecF a, VecF b) {
  return _mm256_max_ps(a, b);
}
// All ones where x is not NaN.
inline VecF orderedF(VecF x) {
  return _mm256_cmp_ps(x, x, _CMP_ORD_Q);
}
// All ones where x is finite.
inline VecF finiteF(VecF x) {
  const VecF magnitude = _mm256_and_ps(x, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)));
  return _mm256_cmp_ps(magnitude, _mm256_set1_ps(__builtin_inff()), _CMP_LT_OQ);
}
inline VecF maskF(VecF x, VecF mask) {
  return _mm256_and_ps(x, mask);
}
inline VecF selectF(VecF mask, VecF ifSet, VecF ifClear) {
  return _mm256_blendv_ps(ifClear, ifSet, mask);
}
// To nearest, halves to even (the default rounding mode); out of range
// (and NaN) gives INT32_MIN.
inline VecI roundF(VecF x) {
  return _mm256_cvtps_epi32(x);
}
inline VecF toF(VecI a) {
  return _mm256_cvtepi32_ps(a);
}
// 2 kVecLanes samples from p, sign-extended, in order.
inline void loadWidened(const int16_t* p, VecI& lo, VecI& hi) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  lo = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(v));
  hi = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(v, 1));
}
// The frames' views of two channels (left0 the first kVecLanes frames,
// left1 the next), saturated to 16 bits and stored interleaved, left first.
inline void storeInterleaved16(int16_t* out, VecI left0, VecI left1, VecI right0, VecI right1) {
  // The packs work within 128-bit halves: L0-3 R0-3 | L4-7 R4-7 as 16-bit
  // lanes, which the byte shuffle turns into L0 R0 L1 R1 ... in each half.
  const __m256i interleave = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3,
                                              10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm256_shuffle_epi8(_mm256_packs_epi32(left0, right0), interleave));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16),
                      _mm256_shuffle_epi8(_mm256_packs_epi32(left1, right1), interleave));
}
// kVecLanes frames of two channels stored interleaved, left first.
inline void storeInterleavedF(float* out, VecF left, VecF right) {
  const VecF low = _mm256_unpacklo_ps(left, right), high = _mm256_unpackhi_ps(left, right);
  storeF(out, _mm256_permute2f128_ps(low, high, 0x20));
  storeF(out + 8, _mm256_permute2f128_ps(low, high, 0x31));
}
// 2 kVecLanes interleaved samples (a, then b) as their two channels.
inline void deinterleaveF(VecF a, VecF b, VecF& left, VecF& right) {
  // Per half: L0 L1 L4 L5 | L2 L3 L6 L7, put in order by 64-bit pieces.
  const VecF l = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
  const VecF r = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
  left = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(l), _MM_SHUFFLE(3, 1, 2, 0)));
  right = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(r), _MM_SHUFFLE(3, 1, 2, 0)));
}
// kVecLanes interleaved 16-bit frames, one per 32-bit lane: the left
// samples and the right ones, sign-extended.
inline void loadFrames(const int16_t* p, VecI& left, VecI& right) {
  const VecI frames = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  left = _mm256_srai_epi32(_mm256_slli_epi32(frames, 16), 16);
  right = _mm256_srai_epi32(frames, 16);
}
template <int kBits>
inline VecI shiftLeft(VecI a) {
  return _mm256_slli_epi32(a, kBits);
}
// a limited to [lo, hi] in each 32-bit lane.
inline VecI clampV(VecI a, int32_t lo, int32_t hi) {
  return _mm256_max_epi32(_mm256_min_epi32(a, splat(hi)), splat(lo));
}

// All ones in each lane where roundF met NaN or a value outside int32
// (it gives INT32_MIN there, as for -2^31 itself).
inline VecI unconverted(VecI a) {
  return _mm256_cmpeq_epi32(a, _mm256_set1_epi32(INT32_MIN));
}
inline VecI orV(VecI a, VecI b) {
  return _mm256_or_si256(a, b);
}
inline bool anyLane(VecI mask) {
  return _mm256_movemask_epi8(mask) != 0;
}
// y - q of kVecLanes interleaved 16-bit samples' pairs (y, q) multiplied
// by (1, -1) and summed, within each 128-bit half: samples 0-3 and 8-11 in
// `first`, 4-7 and 12-15 in `second`.
inline void pairDifferences(const int16_t* y, const int16_t* q, VecI& first, VecI& second) {
  const VecI a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
  const VecI b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
  const VecI plusMinus = _mm256_set1_epi32(static_cast<int32_t>(0xFFFF0001u));
  first = _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), plusMinus);
  second = _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), plusMinus);
}
// y - q of 2 kVecLanes interleaved 16-bit samples each, in order.
inline void differences(const int16_t* y, const int16_t* q, VecI& lo, VecI& hi) {
  VecI first, second;
  pairDifferences(y, q, first, second);
  lo = _mm256_permute2x128_si256(first, second, 0x20);
  hi = _mm256_permute2x128_si256(first, second, 0x31);
}
// The same for kVecLanes interleaved frames, as floats split by channel:
// frames 0, 1, 4, 5 in `first` and 2, 3, 6, 7 in `second`, so the
// shuffles that pick each channel leave the frames in order.
inline void channelDifferences(const int16_t* y, const int16_t* q, VecF& left, VecF& right) {
  VecI first, second;
  pairDifferences(y, q, first, second);
  const VecF a = toF(first), b = toF(second);
  left = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
  right = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
}

// The half-band stages (halfband_passes.h), as in the SSE2 layer. The
// pairs come from each 128-bit half on its own, and the pack that stores
// them works within the halves too, so the frames land in order.
constexpr int32_t kSampleFrames = 8;
inline VecI loadFrames(const int16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
inline void storeFrames(int16_t* p, VecI v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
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
// 2 kVecLanes stereo 16-bit frames from p, one 32-bit word each: those of
// even index to `even`, the others to `odd` (moved as words, never read as
// numbers).
inline void splitFrames(const int16_t* p, int16_t* even, int16_t* odd) {
  VecF e, o;
  deinterleaveF(_mm256_castsi256_ps(loadFrames(p)), _mm256_castsi256_ps(loadFrames(p + 2 * kVecLanes)), e, o);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(even), _mm256_castps_si256(e));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(odd), _mm256_castps_si256(o));
}
// 2 kSampleFrames frames: the even outputs (lo the first half, hi the
// second, in order) each followed by its odd one, from the 16-bit frames at
// `odd`, sign-extended.
inline void storeEvenOdd16(int32_t* out, VecI lo, VecI hi, const int16_t* odd) {
  VecI oLo, oHi;
  loadWidened(odd, oLo, oHi);
  const VecI f0 = _mm256_unpacklo_epi64(lo, oLo), f1 = _mm256_unpackhi_epi64(lo, oLo);  // 0 | 2, 1 | 3
  const VecI f2 = _mm256_unpacklo_epi64(hi, oHi), f3 = _mm256_unpackhi_epi64(hi, oHi);  // 4 | 6, 5 | 7
  storeV(out, _mm256_permute2x128_si256(f0, f1, 0x20));
  storeV(out + 8, _mm256_permute2x128_si256(f0, f1, 0x31));
  storeV(out + 16, _mm256_permute2x128_si256(f2, f3, 0x20));
  storeV(out + 24, _mm256_permute2x128_si256(f2, f3, 0x31));
}
// kSampleFrames frames from p (and one more read) as each channel's
// neighbours, (x[m], x[m + 1]) a 32-bit lane, in order.
inline void pairFrames(const int16_t* p, int16_t* pairs) {
  const VecI x = loadFrames(p), y = loadFrames(p + 2);
  const VecI lo = _mm256_unpacklo_epi16(x, y), hi = _mm256_unpackhi_epi16(x, y);  // 0 1 | 4 5, 2 3 | 6 7
  storeFrames(pairs, _mm256_permute2x128_si256(lo, hi, 0x20));
  storeFrames(pairs + 16, _mm256_permute2x128_si256(lo, hi, 0x31));
}

// The tracker pass's 128-bit lanes (kernel_passes.h). The frame's tracker
// inputs [sL, sR] at p as [sL, sR, -sL, -sR]: a load that repeats them and
// one sign step.
inline __m128i trackerLanes(const int32_t* p) {
  const __m128i pair = _mm_castpd_si128(_mm_loaddup_pd(reinterpret_cast<const double*>(p)));
  return _mm_sign_epi32(pair, _mm_setr_epi32(1, 1, -1, -1));
}
// ifSet where mask is all ones, ifClear where it is 0, in one blend.
inline __m128i chooseLanes(__m128i mask, __m128i ifSet, __m128i ifClear) {
  return _mm_blendv_epi8(ifClear, ifSet, mask);
}
inline void storeLanes(int32_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

}  // namespace
}  // namespace luminaural::kernels::LUMINAURAL_KERNEL
