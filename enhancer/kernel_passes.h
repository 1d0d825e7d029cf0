// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The block kernels' passes, written once over the vector layer's names.
// Not a header to share: each instruction set's kernel file (kernel_sse2.cpp,
// kernel_avx2.cpp) includes its vector layer and then this, once, with
// LUMINAURAL_KERNEL naming its namespace, and is compiled with that
// instruction set's flags; nothing else includes it.
//
// A block is cut into chunks of kChunk frames. Per chunk:
//   1. the difference cascade, the tracker inputs and the step magnitudes,
//      from the inputs and the histories alone: no recurrence, so vector
//      loops (in 16-bit lanes for SSE2, see Lane);
//   2. the harmonic shifter, over a linear copy of the ring's last 150
//      frames followed by this chunk's third differences: between the
//      points where the read position laps the write position, each pair of
//      calls reads four consecutive frames, three frames on from the last
//      pair, so whole runs of calls are vector loads;
//   3. the swing trackers and level meters, the only true recurrences, both
//      channels and both meters of a frame in one four-lane vector each,
//      with decays chosen for a short dependency chain;
//   4. the gain law, the mix and the clip, in explicit vectors (16-bit
//      products, saturating packs for the clamps and the clip).
// All scratch is on the stack; nothing is allocated.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "enhancer/fast_kernel.h"
#include "enhancer/kernel_math.h"

// The including file has defined LUMINAURAL_KERNEL and included its
// vector layer (kernel_sse2.h or kernel_avx2.h: the same names in both).
#ifndef LUMINAURAL_KERNEL
#error "include this from an instruction set's kernel file, after its vector layer"
#endif

namespace luminaural::kernels::LUMINAURAL_KERNEL {

namespace {

constexpr int32_t kChunk = kKernelChunkFrames;
constexpr int32_t kLanes = 2 * kChunk;  // interleaved left, right
constexpr int32_t kRingFrames = kRingLength / 2;

// The cascade's lanes. Samples and scaled differences all fit 16 bits; with
// AVX2's 32-bit multiply the cascade is cheapest in 32-bit lanes, without
// it in 16-bit lanes, which need a few more steps for the 17-bit
// differences between them (scaledDifference16).
#if defined(__AVX2__)
using Lane = int32_t;
#else
using Lane = int16_t;
#endif

// Scratch for one chunk. Arrays with a two-entry head hold the previous
// frame's values of both channels at [0] and [1].
struct Chunk {
  alignas(32) Lane x[kLanes + 2];   // input samples
  alignas(32) Lane d1[kLanes + 2];  // first scaled differences
  alignas(32) Lane d2[kLanes + 2];  // second
  // Third differences, the shifter's input, in the order they were written:
  // the last kRingFrames frames before this chunk, then the chunk's own.
  alignas(32) int32_t thirds[2 * kRingFrames + kLanes];
  alignas(32) int32_t swingIn[kLanes];     // d1 + previous d1, the trackers' input
  alignas(32) int32_t stepEighth[kLanes];  // |raw first difference| / 8
  alignas(32) int32_t shifted[kLanes];     // the shifter's output
  alignas(32) int32_t envelope[kLanes];    // envelope meter levels after the frame
  alignas(32) int32_t step[kLanes];        // step meter levels after the frame

  int32_t* chunkThirds() { return thirds + 2 * kRingFrames; }
};

// The cascade from lane `from` on, as plain loops (the compiler vectorises
// them where it can).
void cascadeLanes(Chunk& c, const int16_t* in, int32_t from, int32_t lanes) {
  int32_t* d3 = c.chunkThirds();
  for (int32_t j = from; j < lanes; ++j) c.x[j + 2] = in[j];
  for (int32_t j = from; j < lanes; ++j) {
    const int32_t raw = c.x[j + 2] - c.x[j];
    c.d1[j + 2] = static_cast<Lane>(scaledDifference(raw));
    c.stepEighth[j] = magnitude(raw) / 8;
  }
  for (int32_t j = from; j < lanes; ++j) {
    c.d2[j + 2] = static_cast<Lane>(scaledDifference(c.d1[j + 2] - c.d1[j]));
    c.swingIn[j] = c.d1[j + 2] + c.d1[j];
  }
  for (int32_t j = from; j < lanes; ++j) d3[j] = scaledDifference(c.d2[j + 2] - c.d2[j]);
}

#if defined(__AVX2__)
void cascade(Chunk& c, const int16_t* in, int32_t lanes) {
  cascadeLanes(c, in, 0, lanes);
}
#else
// Whole vectors first, the lanes left over as plain loops; each difference
// reads the lanes one frame back from the array.
void cascade(Chunk& c, const int16_t* in, int32_t lanes) {
  constexpr int32_t kStep = 2 * kVecLanes;  // 16-bit lanes in a vector
  int32_t* d3 = c.chunkThirds();
  const int32_t whole = lanes - lanes % kStep;
  std::memcpy(c.x + 2, in, sizeof(int16_t) * static_cast<size_t>(whole));
  for (int32_t j = 0; j < whole; j += kStep) {
    const VecI x = load16(c.x + j + 2), before = load16(c.x + j);
    store16(c.d1 + j + 2, scaledDifference16(x, before));
    storeUnsigned(c.stepEighth + j, stepEighth16(x, before));
  }
  for (int32_t j = 0; j < whole; j += kStep) {
    const VecI d1 = load16(c.d1 + j + 2), before = load16(c.d1 + j);
    store16(c.d2 + j + 2, scaledDifference16(d1, before));
    storeWidened(c.swingIn + j, lowSum(d1, before), highSum(d1, before));
  }
  for (int32_t j = 0; j < whole; j += kStep) {
    storeSigned(d3 + j, scaledDifference16(load16(c.d2 + j + 2), load16(c.d2 + j)));
  }
  cascadeLanes(c, in, whole, lanes);
}
#endif

// The ring in time order, oldest first, and back: the frame at slot
// writePosition / 2 is the oldest, the one just before it the newest.
void unrollRing(const HarmonicShifter& shifter, int32_t* thirds) {
  const int32_t oldest = shifter.writePosition;
  for (int32_t j = oldest; j < kRingLength; ++j) thirds[j - oldest] = shifter.ring[j];
  for (int32_t j = 0; j < oldest; ++j) thirds[kRingLength - oldest + j] = shifter.ring[j];
}
// Only the `written` newest frames (at most kRingFrames) have changed since
// unrollRing; the older slots still hold what they held, so a short block
// writes back only its own frames. `newestEnd` is one past the newest
// frame's values; shifter.writePosition is already past it.
void rollRing(const int32_t* newestEnd, int32_t written, HarmonicShifter& shifter) {
  const int32_t lanes = 2 * (written < kRingFrames ? written : kRingFrames);
  const int32_t end = shifter.writePosition == 0 ? kRingLength : shifter.writePosition;
  const int32_t* from = newestEnd - lanes;
  // The frames run up to slot `end` and wrap around behind slot 0.
  const int32_t wrapped = lanes > end ? lanes - end : 0;
  for (int32_t j = 0; j < wrapped; ++j) shifter.ring[kRingLength - wrapped + j] = static_cast<int16_t>(from[j]);
  for (int32_t j = wrapped; j < lanes; ++j) shifter.ring[end - lanes + j] = static_cast<int16_t>(from[j]);
}

// (x / 4) truncating toward zero in each lane.
inline __m128i quarter(__m128i x) {
  return _mm_srai_epi32(_mm_add_epi32(x, _mm_srli_epi32(_mm_srai_epi32(x, 31), 30)), 2);
}

// Outputs of call pairs (a phase-0 call, then a phase-1 call) whose reads
// all lie behind the write position: the pair starting at frame f of
// `thirds` gives (f + 2 (f+1)) / 4 and (2 (f+2) + (f+3)) / 4, and the next
// pair starts at f + 3.
void shiftPairRun(const int32_t* from, int32_t* out, int32_t pairs) {
  int32_t p = 0;
#if defined(__AVX2__)
  for (; p + 2 <= pairs; p += 2, from += 12, out += 8) {
    const __m256i ab =
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(from + 6), reinterpret_cast<const __m128i*>(from));
    const __m256i cd =
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(from + 10), reinterpret_cast<const __m128i*>(from + 4));
    const __m256i ac = _mm256_unpacklo_epi64(ab, cd);
    const __m256i bd = _mm256_unpackhi_epi64(ab, cd);
    const __m256i bc = _mm256_blend_epi32(ac, bd, 0x33);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), quarter(_mm256_add_epi32(_mm256_add_epi32(ac, bd), bc)));
  }
#endif
  for (; p < pairs; ++p, from += 6, out += 4) {
    const __m128i ab = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i cd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4));
    const __m128i ac = _mm_unpacklo_epi64(ab, cd);
    const __m128i bd = _mm_unpackhi_epi64(ab, cd);
    const __m128i bc = _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(ac), _mm_castsi128_pd(bd)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), quarter(_mm_add_epi32(_mm_add_epi32(ac, bd), bc)));
  }
}

// How many frames back from the newest (0 to 149) the ring slot `slot` was
// written, when the newest is at `newest`.
inline int32_t age(int32_t newest, int32_t slot) {
  const int32_t back = newest - slot;
  return back < 0 ? back + kRingFrames : back;
}

// The shifter over one chunk. Frame i of the chunk is frame kRingFrames + i
// of `thirds`; a ring slot written `age` calls before it holds that frame
// minus `age`. Runs of call pairs go to shiftPairRun; one call at a time only
// around the point where the read position laps the write position (once
// in 300 calls), where the chunk starts in phase 1, or for its last call.
//
// Inlined into each block function (the 16-bit one and the edges'), as it
// was when there was only one: a call per chunk measured slower for short
// blocks.
[[gnu::always_inline]] inline void shift(Chunk& c, HarmonicShifter& shifter, int32_t frames) {
  int32_t w = shifter.writePosition, r = shifter.readPosition, phase = shifter.phase;
  for (int32_t i = 0; i < frames;) {
    const int32_t newest = w / 2;
    if (phase == 0) {
      // The pair's first read is `back` frames old, the pair's last one
      // back - 2, and each later pair reads one frame closer.
      const int32_t back = age(newest, r / 2 + 1);
      const int32_t room = (frames - i) / 2;
      const int32_t pairs = back - 1 < room ? back - 1 : room;
      if (pairs > 0) {
        shiftPairRun(c.thirds + 2 * (kRingFrames + i - back), c.shifted + 2 * i, pairs);
        i += 2 * pairs;
        w = (w + 4 * pairs) % kRingLength;
        r = (r + 6 * pairs) % kRingLength;
        continue;
      }
    }
    const int32_t first = phase == 0 ? r / 2 + 1 : r / 2;
    const int32_t* a = c.thirds + 2 * (kRingFrames + i - age(newest, first));
    const int32_t* b = c.thirds + 2 * (kRingFrames + i - age(newest, first + 1));
    int32_t* out = c.shifted + 2 * i;
    for (int ch = 0; ch < 2; ++ch) {
      out[ch] = phase == 0 ? (a[ch] + 2 * b[ch]) / 4 : (2 * a[ch] + b[ch]) / 4;
    }
    if (phase == 0) r = (r + 6 == kRingLength) ? 0 : r + 6;
    w = (w + 2 == kRingLength) ? 0 : w + 2;
    phase ^= 1;
    ++i;
  }
  shifter.writePosition = w;
  shifter.readPosition = r;
  shifter.phase = phase;
}

// Lanes: [left, right, left, right]. The trackers run as [peakL, peakR,
// -troughL, -troughR] against [s, s, -s, -s] (trackerLanes), so one compare
// serves both: with peak >= 0 >= trough, "16s > peak" and "16s < trough"
// exclude each other, and every lane stays in [0, 65535], where the decay
// (p * 1000) / 1024 is one multiply-high: 1000/1024 is exactly 64000/65536,
// the high half of an unsigned 16-bit product (pmulhuw). Decaying both
// candidates, the old value and s, before choosing keeps the compare off the
// dependency chain, so each frame's chain is the tracker's multiply and the
// choice (chooseLanes: one blend with AVX, three logic steps without).
// The meters run as [envelopeL, envelopeR, stepL, stepR], each level held
// plus 15: (x * 120) / 128 for 0 <= x < 2^24 is x - ceil(x / 16), so with
// n = level + 15 and r = n + input, the next n is r - floor(r / 16): an
// add, a shift and a subtract on the chain, nothing beside it.
void trackAndMeterFrames(EnhancerState& state, const int32_t* swingIn, const int32_t* stepEighth, int32_t* envelope,
                         int32_t* step, int32_t frames) {
  __m128i tracker = _mm_setr_epi32(state.trackerLeft.peak, state.trackerRight.peak, -state.trackerLeft.trough,
                                   -state.trackerRight.trough);
  const __m128i fifteen = _mm_set1_epi32(15);
  __m128i meter = _mm_add_epi32(_mm_setr_epi32(state.envelopeMeter.levelLeft, state.envelopeMeter.levelRight,
                                               state.stepMeter.levelLeft, state.stepMeter.levelRight),
                                fifteen);
  const __m128i decay = _mm_set1_epi32(64000);  // 64000 in each low 16-bit half, 0 above
  // One frame: the meters' levels after it, plus 15.
  const auto frame = [&](int32_t i) {
    const __m128i s = trackerLanes(swingIn + 2 * i);
    // Where s < 0 its decay is meaningless, but the compare never takes it.
    const __m128i take = _mm_cmpgt_epi32(_mm_slli_epi32(s, 4), tracker);
    tracker = chooseLanes(take, _mm_mulhi_epu16(s, decay), _mm_mulhi_epu16(tracker, decay));
    // swing = peak - trough = peak + (-trough), in the lower half.
    const __m128i swing = _mm_add_epi32(tracker, _mm_shuffle_epi32(tracker, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128i steps = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(stepEighth + 2 * i));
    const __m128i raised = _mm_add_epi32(meter, _mm_unpacklo_epi64(_mm_srli_epi32(swing, 3), steps));
    meter = _mm_sub_epi32(raised, _mm_srli_epi32(raised, 4));
    return meter;
  };
  // Two frames at a time, so the stores come in whole vectors.
  int32_t i = 0;
  for (; i + 2 <= frames; i += 2) {
    const __m128i first = frame(i), second = frame(i + 1);
    storeLanes(envelope + 2 * i, _mm_sub_epi32(_mm_unpacklo_epi64(first, second), fifteen));
    storeLanes(step + 2 * i, _mm_sub_epi32(_mm_unpackhi_epi64(first, second), fifteen));
  }
  if (i < frames) {
    const __m128i last = _mm_sub_epi32(frame(i), fifteen);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(envelope + 2 * i), last);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(step + 2 * i), _mm_unpackhi_epi64(last, last));
  }
  alignas(16) int32_t t[4], m[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(t), tracker);
  _mm_store_si128(reinterpret_cast<__m128i*>(m), _mm_sub_epi32(meter, fifteen));
  state.trackerLeft = {t[0], -t[2]};
  state.trackerRight = {t[1], -t[3]};
  state.envelopeMeter = {m[0], m[1]};
  state.stepMeter = {m[2], m[3]};
}

// The gain law for levels already clamped to [0, 8192]. n = (s + 500) *
// 4096 and d = e + 300 are exact in single precision, and so is every
// integer up to the quotient, so the float quotient, rounded in whatever
// mode from the true n / d, never falls below the integer under it: at
// most one above the truncated quotient, which the remainder's sign puts
// right. The quotient is capped at kGainQuotientCap (standing for one at
// least kGainQuotientCap - 1, whose gain clamps to 16384 either way), so
// below the cap quotient times divisor is a 16-bit multiply.
inline VecI gainOf(VecI e, VecI s) {
  const VecI n = times4096(add(s, splat(500)));
  const VecI d = add(e, splat(300));
  const VecI q = floatQuotient(n, d, static_cast<float>(kGainQuotientCap));
  const VecI r = sub(n, productOf16(q, d));
  return min16(add(s, add(q, signOf(r))), splat(16384));  // r < 0: one less
}

// The gains of 2 kVecLanes lanes of levels (>= 0).
inline void gainsOf(const int32_t* envelope, const int32_t* step, VecI& lo, VecI& hi) {
  VecI eLo, eHi, sLo, sHi;
  clampLevels(envelope, eLo, eHi);
  clampLevels(step, sLo, sHi);
  lo = gainOf(eLo, sLo);
  hi = gainOf(eHi, sHi);
}

// Frames [0, lanes) of the chunk: gain, mix, clip. Levels are >= 0 here,
// so only the upper clamps can bite (clampLevels); the final clip is the
// saturating pack of storeSamples. Every product fits 16 x 16 bits: the
// gain is at most 16384 and a shifted value at most 24576 in size. With
// kListen the dry sample is left out, so only the added part is written.
template <bool kListen, typename Divide>
inline void mixVector(const int32_t* envelope, const int32_t* step, const int32_t* shifted, const Lane* dry,
                      int16_t* out, Divide divide) {
  VecI gainLo, gainHi;
  gainsOf(envelope, step, gainLo, gainHi);
  VecI lo = divide(productOf16(gainLo, loadV(shifted)));
  VecI hi = divide(productOf16(gainHi, loadV(shifted + kVecLanes)));
  if constexpr (!kListen) {
    lo = add(loadDry(dry), lo);
    hi = add(loadDry(dry + kVecLanes), hi);
  }
  storeSamples(out, lo, hi);
}

template <bool kListen, typename Divide>
void mixWith(const Chunk& c, int16_t* out, int32_t lanes, Divide divide) {
  constexpr int32_t kStep = 2 * kVecLanes;
  int32_t j = 0;
  for (; j + kStep <= lanes; j += kStep) {
    mixVector<kListen>(c.envelope + j, c.step + j, c.shifted + j, c.x + j + 2, out + j, divide);
  }
  if (j == lanes) return;
  // The lanes left over, padded with zeros (levels, shifted values and dry
  // samples of 0 give an output of 0, which is not kept) to one more
  // vector: the gain law costs a short block far more lane by lane.
  const int32_t rest = lanes - j;
  alignas(32) int32_t envelope[kStep] = {}, step[kStep] = {}, shifted[kStep] = {};
  alignas(32) Lane dry[kStep] = {};
  alignas(32) int16_t mixed[kStep];
  std::memcpy(envelope, c.envelope + j, sizeof(int32_t) * static_cast<size_t>(rest));
  std::memcpy(step, c.step + j, sizeof(int32_t) * static_cast<size_t>(rest));
  std::memcpy(shifted, c.shifted + j, sizeof(int32_t) * static_cast<size_t>(rest));
  std::memcpy(dry, c.x + j + 2, sizeof(Lane) * static_cast<size_t>(rest));
  mixVector<kListen>(envelope, step, shifted, dry, mixed, divide);
  std::memcpy(out + j, mixed, sizeof(int16_t) * static_cast<size_t>(rest));
}

// Calls run(divide) with the vector division by `divisor`: the usual
// divisor's own quotient (usualQuotient), or the double division, whose
// rounding error stays far below the 1/divisor gap to the next integer for
// every |p| < 2^29, so truncating the double is exact.
template <typename Run>
void withDivision(int32_t divisor, Run run) {
  if (divisor == kUsualDivisor) {
    run([](VecI p) { return usualQuotient(p); });
  } else {
    const VecD d = splatD(static_cast<double>(divisor));
    run([d](VecI p) { return doubleQuotient<true>(p, d); });
  }
}

template <bool kListen>
void mix(const Chunk& c, int16_t* out, int32_t lanes, int32_t divisor) {
  withDivision(divisor, [&](auto divide) { mixWith<kListen>(c, out, lanes, divide); });
}

}  // namespace

void trackAndMeter(EnhancerState& state, const int32_t* swingIn, const int32_t* stepEighth, int32_t* envelope,
                   int32_t* step, int32_t frames) {
  trackAndMeterFrames(state, swingIn, stepEighth, envelope, step, frames);
}

void gains(const int32_t* envelope, const int32_t* step, int32_t* out, int32_t count) {
  constexpr int32_t kStep = 2 * kVecLanes;
  for (int32_t j = 0; j < count; j += kStep) {
    // The last vector padded with zeros, as the mix pads its own.
    alignas(32) int32_t e[kStep] = {}, s[kStep] = {}, g[kStep];
    const int32_t n = count - j < kStep ? count - j : kStep;
    std::memcpy(e, envelope + j, sizeof(int32_t) * static_cast<size_t>(n));
    std::memcpy(s, step + j, sizeof(int32_t) * static_cast<size_t>(n));
    VecI lo, hi;
    gainsOf(e, s, lo, hi);
    storeV(g, lo);
    storeV(g + kVecLanes, hi);
    std::memcpy(out + j, g, sizeof(int32_t) * static_cast<size_t>(n));
  }
}

void mixQuotients(const int32_t* products, int32_t* out, int32_t count, int32_t divisor) {
  withDivision(divisor, [&](auto divide) {
    int32_t j = 0;
    for (; j + kVecLanes <= count; j += kVecLanes) storeV(out + j, divide(loadV(products + j)));
    if (j == count) return;
    alignas(32) int32_t p[kVecLanes] = {}, q[kVecLanes];
    std::memcpy(p, products + j, sizeof(int32_t) * static_cast<size_t>(count - j));
    storeV(q, divide(loadV(p)));
    std::memcpy(out + j, q, sizeof(int32_t) * static_cast<size_t>(count - j));
  });
}

void scaledDifferences(const int16_t* a, const int16_t* b, int16_t* out, int32_t count) {
  int32_t j = 0;
#if !defined(__AVX2__)
  // The SSE2 cascade's 16-bit form, whole vectors first.
  constexpr int32_t kStep = 2 * kVecLanes;
  for (; j + kStep <= count; j += kStep) store16(out + j, scaledDifference16(load16(a + j), load16(b + j)));
#endif
  // The cascade's plain loops (AVX2's in 32-bit lanes, which the compiler
  // vectorises), on lanes of its own type.
  for (; j < count; ++j) {
    const Lane x = a[j], y = b[j];
    out[j] = static_cast<int16_t>(static_cast<Lane>(scaledDifference(x - y)));
  }
}

void cascade(ChannelHistory& left, ChannelHistory& right, const int16_t* in, int32_t frames, int32_t* thirds,
             int32_t* swingIn, int32_t* stepEighth) {
  Chunk c;
  ChannelHistory* history[2] = {&left, &right};
  for (int ch = 0; ch < 2; ++ch) {
    c.x[ch] = static_cast<Lane>(history[ch]->previousSample);
    c.d1[ch] = static_cast<Lane>(history[ch]->previousFirstDifference);
    c.d2[ch] = static_cast<Lane>(history[ch]->previousSecondDifference);
  }
  for (int32_t done = 0; done < frames;) {
    const int32_t n = frames - done < kChunk ? frames - done : kChunk;
    const int32_t lanes = 2 * n;
    const size_t at = 2 * static_cast<size_t>(done), bytes = sizeof(int32_t) * static_cast<size_t>(lanes);
    cascade(c, in + at, lanes);
    std::memcpy(thirds + at, c.chunkThirds(), bytes);
    std::memcpy(swingIn + at, c.swingIn, bytes);
    std::memcpy(stepEighth + at, c.stepEighth, bytes);
    for (int ch = 0; ch < 2; ++ch) {
      c.x[ch] = c.x[lanes + ch];
      c.d1[ch] = c.d1[lanes + ch];
      c.d2[ch] = c.d2[lanes + ch];
    }
    done += n;
  }
  for (int ch = 0; ch < 2; ++ch) {
    history[ch]->previousSample = c.x[ch];
    history[ch]->previousFirstDifference = c.d1[ch];
    history[ch]->previousSecondDifference = c.d2[ch];
  }
}

void shiftPairs(const int32_t* thirds, int32_t* out, int32_t pairs) {
  shiftPairRun(thirds, out, pairs);
}

void mix(const int32_t* envelope, const int32_t* step, const int32_t* shifted, const int16_t* dry, int16_t* out,
         int32_t lanes, int32_t divisor, MixOutput output) {
  Chunk c;
  for (int32_t done = 0; done < lanes;) {
    const int32_t n = lanes - done < kLanes ? lanes - done : kLanes;
    const size_t bytes = sizeof(int32_t) * static_cast<size_t>(n);
    std::memcpy(c.envelope, envelope + done, bytes);
    std::memcpy(c.step, step + done, bytes);
    std::memcpy(c.shifted, shifted + done, bytes);
    for (int32_t j = 0; j < n; ++j) c.x[j + 2] = dry[done + j];
    if (output == MixOutput::kAddedOnly) {
      mix<true>(c, out + done, n, divisor);
    } else {
      mix<false>(c, out + done, n, divisor);
    }
    done += n;
  }
}

void writeRing(HarmonicShifter& shifter, const int32_t* thirds, int32_t frames) {
  Chunk c;
  unrollRing(shifter, c.thirds);
  for (int32_t done = 0; done < frames;) {
    const int32_t n = frames - done < kChunk ? frames - done : kChunk;
    const int32_t lanes = 2 * n;
    std::memcpy(c.chunkThirds(), thirds + 2 * static_cast<size_t>(done), sizeof(int32_t) * static_cast<size_t>(lanes));
    shifter.writePosition = (shifter.writePosition + lanes) % kRingLength;
    done += n;
    if (done == frames) {
      rollRing(c.chunkThirds() + lanes, frames, shifter);
    } else {
      std::memmove(c.thirds, c.thirds + lanes, sizeof(int32_t) * kRingLength);
    }
  }
}

namespace {

// The 16-bit edge: each chunk's samples read from a block of interleaved
// frames and their outputs written over them.
struct Samples16 {
  int16_t* block;

  const int16_t* samples(int32_t) { return block; }
  int16_t* outputs() { return block; }
  void next(int32_t lanes) { block += lanes; }
};

// A wider edge (ChunkEdge, fast_kernel.h), called once per chunk.
struct WideEdge {
  ChunkEdge& edge;

  const int16_t* samples(int32_t lanes) { return edge.samples(lanes); }
  int16_t* outputs() { return edge.outputs(); }
  void next(int32_t lanes) { edge.next(lanes); }
};

// The block function over an edge, Samples16 or WideEdge, chunk by chunk:
// samples(lanes) gives the chunk's samples as 16-bit ones, the mix writes
// its outputs to outputs(), and next(lanes) takes them and moves on to the
// next chunk, while both are still in L1.
template <typename Edge>
void enhanceEdge(EnhancerState& state, const EffectSettings& settings, Edge& edge, int32_t frameCount,
                 MixOutput output) {
  Chunk c;
  ChannelHistory* history[2] = {&state.historyLeft, &state.historyRight};
  for (int ch = 0; ch < 2; ++ch) {
    // In the 16-bit range: stateFitsKernels checks.
    c.x[ch] = static_cast<Lane>(history[ch]->previousSample);
    c.d1[ch] = static_cast<Lane>(history[ch]->previousFirstDifference);
    c.d2[ch] = static_cast<Lane>(history[ch]->previousSecondDifference);
  }
  unrollRing(state.shifter, c.thirds);
  for (int32_t done = 0; done < frameCount;) {
    const int32_t frames = frameCount - done < kChunk ? frameCount - done : kChunk;
    const int32_t lanes = 2 * frames;
    cascade(c, edge.samples(lanes), lanes);
    shift(c, state.shifter, frames);
    trackAndMeterFrames(state, c.swingIn, c.stepEighth, c.envelope, c.step, frames);
    if (output == MixOutput::kAddedOnly) {
      mix<true>(c, edge.outputs(), lanes, settings.gainDivisor);
    } else {
      mix<false>(c, edge.outputs(), lanes, settings.gainDivisor);
    }
    edge.next(lanes);
    // The chunk's last frame is the next chunk's history, its last
    // kRingFrames third differences the next chunk's ring.
    for (int ch = 0; ch < 2; ++ch) {
      c.x[ch] = c.x[lanes + ch];
      c.d1[ch] = c.d1[lanes + ch];
      c.d2[ch] = c.d2[lanes + ch];
    }
    done += frames;
    if (done == frameCount) {
      rollRing(c.chunkThirds() + lanes, frameCount, state.shifter);
    } else {
      std::memmove(c.thirds, c.thirds + lanes, sizeof(int32_t) * kRingLength);
    }
  }
  for (int ch = 0; ch < 2; ++ch) {
    history[ch]->previousSample = c.x[ch];
    history[ch]->previousFirstDifference = c.d1[ch];
    history[ch]->previousSecondDifference = c.d2[ch];
  }
}

}  // namespace

void enhance(EnhancerState& state, const EffectSettings& settings, int16_t* samples, int32_t frameCount,
             MixOutput output) {
  Samples16 edge{samples};
  enhanceEdge(state, settings, edge, frameCount, output);
}

void enhanceChunks(EnhancerState& state, const EffectSettings& settings, ChunkEdge& edge, int32_t frameCount,
                   MixOutput output) {
  WideEdge wide{edge};
  enhanceEdge(state, settings, wide, frameCount, output);
}

}  // namespace luminaural::kernels::LUMINAURAL_KERNEL
