// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The SSE2 kernel's vector layer: VecI is __m128i, kVecLanes 32-bit lanes
// or twice as many 16-bit ones; the cascade runs in 16-bit lanes, which
// take a few more steps for the 17-bit differences between them.
//
// Internal linkage, in the namespace of the kernel that includes it: each
// kernel's translation unit has its own copy, compiled for its own
// instruction set. Only kernel_sse2.cpp, edges_sse2.cpp and halfband_sse2.cpp
// include this.
#pragma once

#include <cstdint>

#include "enhancer/kernel_math.h"

#include <emmintrin.h>

#include <cmath>

namespace luminaural::kernels::LUMINAURAL_KERNEL {
namespace {

using VecI = __m128i;
constexpr int32_t kVecLanes = 4;
inline VecI load16(const int16_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
// kVecLanes samples widened with their sign, in order.
inline VecI loadDry(const int16_t* p) {
  const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
}
inline void store16(int16_t* p, VecI v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
inline VecI add16(VecI a, VecI b) {
  return _mm_add_epi16(a, b);
}
inline VecI sub16(VecI a, VecI b) {
  return _mm_sub_epi16(a, b);
}
inline VecI xor16(VecI a, VecI b) {
  return _mm_xor_si128(a, b);
}
inline VecI andNot(VecI mask, VecI b) {
  return _mm_andnot_si128(mask, b);
}
inline VecI greater16(VecI a, VecI b) {
  return _mm_cmpgt_epi16(a, b);
}
inline VecI equal16(VecI a, VecI b) {
  return _mm_cmpeq_epi16(a, b);
}
inline VecI zero() {
  return _mm_setzero_si128();
}
template <int kBits>
inline VecI shiftRight16(VecI a) {
  return _mm_srli_epi16(a, kBits);
}
template <int kBits>
inline VecI shiftRightSigned16(VecI a) {
  return _mm_srai_epi16(a, kBits);
}
inline VecI mulHigh16(VecI a, VecI b) {
  return _mm_mulhi_epi16(a, b);
}
inline VecI mulLow16(VecI a, VecI b) {
  return _mm_mullo_epi16(a, b);
}
inline VecI lowSigned(VecI a) {
  return _mm_srai_epi32(_mm_unpacklo_epi16(a, a), 16);
}
inline VecI highSigned(VecI a) {
  return _mm_srai_epi32(_mm_unpackhi_epi16(a, a), 16);
}
inline VecI lowSum(VecI a, VecI b) {
  return _mm_madd_epi16(_mm_unpacklo_epi16(a, b), _mm_set1_epi16(1));
}
inline VecI highSum(VecI a, VecI b) {
  return _mm_madd_epi16(_mm_unpackhi_epi16(a, b), _mm_set1_epi16(1));
}
inline VecI lowUnsigned(VecI a) {
  return _mm_unpacklo_epi16(a, _mm_setzero_si128());
}
inline VecI highUnsigned(VecI a) {
  return _mm_unpackhi_epi16(a, _mm_setzero_si128());
}
inline void storeWidened(int32_t* p, VecI lo, VecI hi) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), lo);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4), hi);
}
inline void storeSigned(int32_t* p, VecI a) {
  storeWidened(p, lowSigned(a), highSigned(a));
}
inline void storeUnsigned(int32_t* p, VecI a) {
  storeWidened(p, lowUnsigned(a), highUnsigned(a));
}
inline VecI loadV(const int32_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void storeV(int32_t* p, VecI v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
inline VecI splat(int32_t v) {
  return _mm_set1_epi32(v);
}
inline VecI splat16(int16_t v) {
  return _mm_set1_epi16(v);
}
inline VecI add(VecI a, VecI b) {
  return _mm_add_epi32(a, b);
}
inline VecI sub(VecI a, VecI b) {
  return _mm_sub_epi32(a, b);
}
inline VecI greater(VecI a, VecI b) {
  return _mm_cmpgt_epi32(a, b);
}
inline VecI signOf(VecI a) {
  return _mm_srai_epi32(a, 31);
}
inline VecI times4096(VecI a) {
  return _mm_slli_epi32(a, 12);
}
inline VecI productOf16(VecI a, VecI b) {
  return _mm_madd_epi16(a, b);
}
inline VecI min16(VecI a, VecI b) {
  return _mm_min_epi16(a, b);
}
inline VecI saturate16(VecI a, VecI b) {
  return _mm_packs_epi32(a, b);
}
inline VecI widenLow(VecI a) {
  return _mm_unpacklo_epi16(a, _mm_setzero_si128());
}
inline VecI widenHigh(VecI a) {
  return _mm_unpackhi_epi16(a, _mm_setzero_si128());
}
// SSE2 has no 32-bit minimum: saturate to 16 bits, take the 16-bit one,
// widen back.
inline void clampLevels(const int32_t* p, VecI& lo, VecI& hi) {
  const VecI both = min16(saturate16(loadV(p), loadV(p + kVecLanes)), splat16(8192));
  lo = widenLow(both);
  hi = widenHigh(both);
}
inline void storeSamples(int16_t* out, VecI lo, VecI hi) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(lo, hi));
}
inline VecI floatQuotient(VecI n, VecI d, float limit) {
  return _mm_cvttps_epi32(_mm_min_ps(_mm_div_ps(_mm_cvtepi32_ps(n), _mm_cvtepi32_ps(d)), _mm_set1_ps(limit)));
}
template <bool kDivide>
inline VecI doubleQuotient(VecI p, __m128d k) {
  __m128d lo = _mm_cvtepi32_pd(p);
  __m128d hi = _mm_cvtepi32_pd(_mm_shuffle_epi32(p, _MM_SHUFFLE(1, 0, 3, 2)));
  lo = kDivide ? _mm_div_pd(lo, k) : _mm_mul_pd(lo, k);
  hi = kDivide ? _mm_div_pd(hi, k) : _mm_mul_pd(hi, k);
  return _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi));
}
using VecD = __m128d;
inline VecD splatD(double v) {
  return _mm_set1_pd(v);
}
// p / kUsualDivisor truncating toward zero for |p| < 2^29, as a double
// multiply by its reciprocal (SSE2 has no signed 32-bit multiply):
// exact only because no product |p| < 2^29 lands on the wrong side of an
// integer, which the tests check for every one.
inline VecI usualQuotient(VecI p) {
  return doubleQuotient<false>(p, splatD(1.0 / kUsualDivisor));
}

// scaleStep(a - b) in each 16-bit lane, for 16-bit a and b. Write
// x = a - b = 65536 h + u, with u its low 16 bits (u' the same bits read as
// signed, u15 the top one) and h = -1 or 0. As 56880 = 65536 - 8656, the
// wrapped product x * 56880 is 65536 (u - 8656 (h + u15)) - 8656 u' modulo
// 2^32, so its high half is u - 8656 (h + u15) + mulhi(u', -8656) and its
// low half mullo(u', -8656); truncating toward zero then adds one to a
// negative high half whenever the low half is not 0.
inline VecI scaledDifference16(VecI a, VecI b) {
  const VecI multiplier = splat16(-8656);
  const VecI low = sub16(a, b);
  const VecI above = add16(shiftRight16<15>(low), greater16(b, a));
  const VecI high = sub16(add16(low, mulHigh16(low, multiplier)), mulLow16(above, splat16(8656)));
  const VecI inexact = andNot(equal16(mulLow16(low, multiplier), zero()), shiftRightSigned16<15>(high));
  return sub16(high, inexact);
}

// |a - b| / 8 in each 16-bit lane, for 16-bit a and b.
inline VecI stepEighth16(VecI a, VecI b) {
  const VecI negative = greater16(b, a);
  return shiftRight16<3>(sub16(xor16(sub16(a, b), negative), negative));
}

// The wide edges' floats (edge_passes.h): VecF holds kVecLanes of them.
using VecF = __m128;
inline VecF loadF(const float* p) {
  return _mm_loadu_ps(p);
}
inline void storeF(float* p, VecF v) {
  _mm_storeu_ps(p, v);
}
inline VecF splatF(float v) {
  return _mm_set1_ps(v);
}
inline VecF addF(VecF a, VecF b) {
  return _mm_add_ps(a, b);
}
inline VecF mulF(VecF a, VecF b) {
  return _mm_mul_ps(a, b);
}
inline VecF minF(VecF a, VecF b) {
  return _mm_min_ps(a, b);
}
inline VecF maxF(VecF a, VecF b) {
  return _mm_max_ps(a, b);
}
// All ones where x is not NaN.
inline VecF orderedF(VecF x) {
  return _mm_cmpord_ps(x, x);
}
// All ones where x is finite.
inline VecF finiteF(VecF x) {
  return _mm_cmplt_ps(_mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))), _mm_set1_ps(INFINITY));
}
inline VecF maskF(VecF x, VecF mask) {
  return _mm_and_ps(x, mask);
}
inline VecF selectF(VecF mask, VecF ifSet, VecF ifClear) {
  return _mm_or_ps(_mm_and_ps(mask, ifSet), _mm_andnot_ps(mask, ifClear));
}
// To nearest, halves to even (the default rounding mode); out of range
// (and NaN) gives INT32_MIN.
inline VecI roundF(VecF x) {
  return _mm_cvtps_epi32(x);
}
inline VecF toF(VecI a) {
  return _mm_cvtepi32_ps(a);
}
// 2 kVecLanes samples from p, sign-extended, in order.
inline void loadWidened(const int16_t* p, VecI& lo, VecI& hi) {
  const VecI v = load16(p);
  lo = lowSigned(v);
  hi = highSigned(v);
}
// The frames' views of two channels (left0 the first kVecLanes frames,
// left1 the next), saturated to 16 bits and stored interleaved, left first.
inline void storeInterleaved16(int16_t* out, VecI left0, VecI left1, VecI right0, VecI right1) {
  const VecI l = saturate16(left0, left1), r = saturate16(right0, right1);
  store16(out, _mm_unpacklo_epi16(l, r));
  store16(out + 8, _mm_unpackhi_epi16(l, r));
}
// kVecLanes frames of two channels stored interleaved, left first.
inline void storeInterleavedF(float* out, VecF left, VecF right) {
  storeF(out, _mm_unpacklo_ps(left, right));
  storeF(out + 4, _mm_unpackhi_ps(left, right));
}
// 2 kVecLanes interleaved samples (a, then b) as their two channels.
inline void deinterleaveF(VecF a, VecF b, VecF& left, VecF& right) {
  left = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
  right = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
}
// kVecLanes interleaved 16-bit frames, one per 32-bit lane: the left
// samples and the right ones, sign-extended.
inline void loadFrames(const int16_t* p, VecI& left, VecI& right) {
  const VecI frames = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  left = _mm_srai_epi32(_mm_slli_epi32(frames, 16), 16);
  right = _mm_srai_epi32(frames, 16);
}
template <int kBits>
inline VecI shiftLeft(VecI a) {
  return _mm_slli_epi32(a, kBits);
}
// a limited to [lo, hi] in each 32-bit lane (SSE2 has no 32-bit minimum).
inline VecI clampV(VecI a, int32_t lo, int32_t hi) {
  const VecI top = splat(hi), bottom = splat(lo);
  const VecI over = greater(a, top), under = greater(bottom, a);
  a = _mm_or_si128(_mm_and_si128(over, top), _mm_andnot_si128(over, a));
  return _mm_or_si128(_mm_and_si128(under, bottom), _mm_andnot_si128(under, a));
}

// All ones in each lane where roundF met NaN or a value outside int32
// (it gives INT32_MIN there, as for -2^31 itself).
inline VecI unconverted(VecI a) {
  return _mm_cmpeq_epi32(a, _mm_set1_epi32(INT32_MIN));
}
inline VecI orV(VecI a, VecI b) {
  return _mm_or_si128(a, b);
}
inline bool anyLane(VecI mask) {
  return _mm_movemask_epi8(mask) != 0;
}
// y - q of 2 kVecLanes interleaved 16-bit samples each, in order: each
// pair (y, q) multiplied by (1, -1) and summed.
inline void differences(const int16_t* y, const int16_t* q, VecI& lo, VecI& hi) {
  const VecI a = load16(y), b = load16(q), plusMinus = _mm_set1_epi32(static_cast<int32_t>(0xFFFF0001u));
  lo = _mm_madd_epi16(_mm_unpacklo_epi16(a, b), plusMinus);
  hi = _mm_madd_epi16(_mm_unpackhi_epi16(a, b), plusMinus);
}
// The same for kVecLanes interleaved frames, as floats split by channel.
inline void channelDifferences(const int16_t* y, const int16_t* q, VecF& left, VecF& right) {
  VecI lo, hi;
  differences(y, q, lo, hi);
  deinterleaveF(toF(lo), toF(hi), left, right);
}

// The half-band stages (halfband_passes.h). Interleaved stereo 16-bit
// frames, kSampleFrames to a vector; pairLow and pairHigh put one sample of
// a and the same one of b side by side in each 32-bit lane, for
// productOf16, and storePaired16 undoes their order.
constexpr int32_t kSampleFrames = 4;
inline VecI loadFrames(const int16_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void storeFrames(int16_t* p, VecI v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
inline VecI pairLow(VecI a, VecI b) {
  return _mm_unpacklo_epi16(a, b);
}
inline VecI pairHigh(VecI a, VecI b) {
  return _mm_unpackhi_epi16(a, b);
}
// floor(a / 2^kBits) in each 32-bit lane: an arithmetic shift floors.
template <int kBits>
inline VecI floorShift(VecI a) {
  return _mm_srai_epi32(a, kBits);
}
// Saturated to 16 bits.
inline void storePaired16(int16_t* out, VecI lo, VecI hi) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(lo, hi));
}
// kDoubleFrames stereo frames of doubles to a VecD.
constexpr int32_t kDoubleFrames = 1;
inline VecD loadD(const double* p) {
  return _mm_loadu_pd(p);
}
inline VecD addD(VecD a, VecD b) {
  return _mm_add_pd(a, b);
}
inline VecD mulD(VecD a, VecD b) {
  return _mm_mul_pd(a, b);
}
// Frame by frame, floor(even) and then odd, both as int32 (each lane an
// integer or, for even, a value whose floor fits 32 bits). SSE2 only
// truncates, so one comes off where truncation went up.
inline void storeEvenOdd(int32_t* out, VecD even, VecD odd) {
  const __m128d truncated = _mm_cvtepi32_pd(_mm_cvttpd_epi32(even));
  const __m128d floored = _mm_sub_pd(truncated, _mm_and_pd(_mm_cmplt_pd(even, truncated), _mm_set1_pd(1.0)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_unpacklo_epi64(_mm_cvttpd_epi32(floored), _mm_cvttpd_epi32(odd)));
}
// 2 kVecLanes stereo 16-bit frames from p, one 32-bit word each: those of
// even index to `even`, the others to `odd` (moved as words, never read as
// numbers).
inline void splitFrames(const int16_t* p, int16_t* even, int16_t* odd) {
  VecF e, o;
  deinterleaveF(_mm_castsi128_ps(loadFrames(p)), _mm_castsi128_ps(loadFrames(p + 2 * kVecLanes)), e, o);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(even), _mm_castps_si128(e));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(odd), _mm_castps_si128(o));
}
// 2 kSampleFrames frames: the even outputs (lo the first half, hi the
// second, in order) each followed by its odd one, from the 16-bit frames at
// `odd`, sign-extended.
inline void storeEvenOdd16(int32_t* out, VecI lo, VecI hi, const int16_t* odd) {
  const VecI o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(odd));
  const VecI o01 = _mm_srai_epi32(_mm_unpacklo_epi16(o, o), 16), o23 = _mm_srai_epi32(_mm_unpackhi_epi16(o, o), 16);
  storeV(out, _mm_unpacklo_epi64(lo, o01));
  storeV(out + 4, _mm_unpackhi_epi64(lo, o01));
  storeV(out + 8, _mm_unpacklo_epi64(hi, o23));
  storeV(out + 12, _mm_unpackhi_epi64(hi, o23));
}
// kSampleFrames frames from p (and one more read) as each channel's
// neighbours, (x[m], x[m + 1]) a 32-bit lane, in order.
inline void pairFrames(const int16_t* p, int16_t* pairs) {
  const VecI x = loadFrames(p), y = loadFrames(p + 2);
  storeFrames(pairs, _mm_unpacklo_epi16(x, y));
  storeFrames(pairs + 8, _mm_unpackhi_epi16(x, y));
}

// The tracker pass's 128-bit lanes (kernel_passes.h). The frame's tracker
// inputs [sL, sR] at p as [sL, sR, -sL, -sR]: the upper half negated as
// (v ^ -1) + 1 = -v.
inline __m128i trackerLanes(const int32_t* p) {
  const __m128i pair = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  const __m128i flip = _mm_setr_epi32(0, 0, -1, -1);
  return _mm_sub_epi32(_mm_xor_si128(_mm_unpacklo_epi64(pair, pair), flip), flip);
}
// ifSet where mask is all ones, ifClear where it is 0 (SSE2 has no blend).
inline __m128i chooseLanes(__m128i mask, __m128i ifSet, __m128i ifClear) {
  return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}
inline void storeLanes(int32_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

}  // namespace
}  // namespace luminaural::kernels::LUMINAURAL_KERNEL
