// Compiled once per instruction set, into the namespace LUMINAURAL_KERNEL
// names: baseline (SSE2, the build's minimum on x86) and avx2.
//
// A block is cut into chunks of kChunk frames. Per chunk:
//   1. the difference cascade, the tracker inputs and the step magnitudes,
//      from the inputs and the histories alone: no recurrence, so plain loops
//      over arrays that the compiler turns into vector code;
//   2. the swing trackers and level meters, the only true recurrences, both
//      channels and both meters of a frame in one four-lane vector; they
//      leave the scalar units idle, so the harmonic shifter (a
//      300-call cycle of fixed loads and stores) runs in the same loop;
//   3. the gain law, the mix and the clip, again plain loops.
// All scratch is on the stack; nothing is allocated.
#include <cstddef>
#include <cstdint>

#include "enhancer/fast_kernel.h"
#include "enhancer/kernel_math.h"

#if defined(__SSE4_1__)
#include <smmintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#else
#error "the block kernels need SSE2; elsewhere enhanceFrames runs the per-frame reference"
#endif

// GCC would pack the shifter's two channels into vector registers, where
// they compete with the recurrences; clang leaves them scalar by itself.
#if defined(__GNUC__) && !defined(__clang__)
#define KEEP_SCALAR __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define KEEP_SCALAR
#endif

#ifndef LUMINAURAL_KERNEL
#error "compile with LUMINAURAL_KERNEL set to the kernel's namespace"
#endif

namespace luminaural::kernels::LUMINAURAL_KERNEL {

namespace {

constexpr int32_t kChunk = 256;
constexpr int32_t kLanes = 2 * kChunk;  // interleaved left, right

// Scratch for one chunk. Arrays with a two-entry head hold the previous
// frame's values of both channels at [0] and [1].
struct Chunk {
  alignas(32) int32_t x[kLanes + 2];       // input samples
  alignas(32) int32_t d1[kLanes + 2];      // first scaled differences
  alignas(32) int32_t d2[kLanes + 2];      // second
  alignas(32) int32_t d3[kLanes];          // third: the shifter's input
  alignas(32) int32_t swingIn[kLanes];     // d1 + previous d1, the trackers' input
  alignas(32) int32_t stepEighth[kLanes];  // |raw first difference| / 8
  alignas(32) int32_t shifted[kLanes];     // the shifter's output
  alignas(32) int32_t envelope[kLanes];    // envelope meter levels after the frame
  alignas(32) int32_t step[kLanes];        // step meter levels after the frame
};

void cascade(Chunk& c, const int16_t* in, int32_t lanes) {
  for (int32_t j = 0; j < lanes; ++j) c.x[j + 2] = in[j];
  for (int32_t j = 0; j < lanes; ++j) {
    const int32_t raw = c.x[j + 2] - c.x[j];
    c.d1[j + 2] = scaledDifference(raw);
    c.stepEighth[j] = magnitude(raw) / 8;
  }
  for (int32_t j = 0; j < lanes; ++j) {
    c.d2[j + 2] = scaledDifference(c.d1[j + 2] - c.d1[j]);
    c.swingIn[j] = c.d1[j + 2] + c.d1[j];
  }
  for (int32_t j = 0; j < lanes; ++j) c.d3[j] = scaledDifference(c.d2[j + 2] - c.d2[j]);
}

// The harmonic shifter's positions in registers for a run of calls.
struct ShifterCursor {
  explicit ShifterCursor(HarmonicShifter& shifter)
      : ring(shifter.ring), w(shifter.writePosition), r(shifter.readPosition), phase(shifter.phase) {}
  void store(HarmonicShifter& shifter) const {
    shifter.writePosition = w;
    shifter.readPosition = r;
    shifter.phase = phase;
  }
  int16_t* ring;
  int32_t w, r, phase;
};

// One shifter call: stores a frame of third differences (they lie in the
// 16-bit range, so exactly), then reads the interpolated frame.
inline void shiftOne(ShifterCursor& s, const int32_t* in, int32_t* out) {
  s.ring[s.w] = static_cast<int16_t>(in[0]);
  s.ring[s.w + 1] = static_cast<int16_t>(in[1]);
  s.w = (s.w + 2 == kRingLength) ? 0 : s.w + 2;
  const int16_t* at = s.ring + s.r;
  if (s.phase == 0) {
    out[0] = (at[2] + 2 * at[4]) / 4;
    out[1] = (at[3] + 2 * at[5]) / 4;
    s.r = (s.r + 6 == kRingLength) ? 0 : s.r + 6;
  } else {
    out[0] = (2 * at[0] + at[2]) / 4;
    out[1] = (2 * at[1] + at[3]) / 4;
  }
  s.phase ^= 1;
}

// x * 1000 and x * 120 for 0 <= x < 2^21, as shifts in two levels (the
// decay sits on the recurrence, so its latency is what counts; compilers
// turn a multiply by these constants into a longer chain of shifts).
inline __m128i times1000(__m128i x) {
  return _mm_sub_epi32(_mm_slli_epi32(x, 10), _mm_add_epi32(_mm_slli_epi32(x, 4), _mm_slli_epi32(x, 3)));
}
inline __m128i times120(__m128i x) {
  return _mm_sub_epi32(_mm_slli_epi32(x, 7), _mm_slli_epi32(x, 3));
}

// Lanes: [left, right, left, right]. The trackers run as [peakL, peakR,
// -troughL, -troughR] against [s, s, -s, -s], so one compare serves both:
// with peak >= 0 >= trough, "16s > peak" and "16s < trough" exclude each
// other, and every lane stays >= 0, where truncating division is a shift.
// The meters run as [envelopeL, envelopeR, stepL, stepR].
// The recurrences occupy the vector units and leave the scalar ones idle:
// the harmonic shifter's scalar work rides along (kept scalar on purpose,
// so it does not compete for the vector units).
KEEP_SCALAR void trackMeterAndShift(Chunk& c, EnhancerState& state, int32_t frames) {
  ShifterCursor cursor{state.shifter};
  __m128i tracker = _mm_setr_epi32(state.trackerLeft.peak, state.trackerRight.peak, -state.trackerLeft.trough,
                                   -state.trackerRight.trough);
  __m128i meter = _mm_setr_epi32(state.envelopeMeter.levelLeft, state.envelopeMeter.levelRight,
                                 state.stepMeter.levelLeft, state.stepMeter.levelRight);
  const __m128i lowHalf = _mm_setr_epi32(-1, -1, 0, 0);
  const __m128i flip = _mm_setr_epi32(0, 0, -1, -1);
  for (int32_t i = 0; i < frames; ++i) {
    // [sL, sR, sL, sR] with the upper half negated: (v ^ -1) + 1 = -v.
    const __m128i pair = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c.swingIn + 2 * i));
    const __m128i both = _mm_unpacklo_epi64(pair, pair);
    const __m128i s = _mm_sub_epi32(_mm_xor_si128(both, flip), flip);
    const __m128i take = _mm_cmpgt_epi32(_mm_slli_epi32(s, 4), tracker);
#if defined(__SSE4_1__)
    tracker = _mm_blendv_epi8(tracker, s, take);
#else
    tracker = _mm_or_si128(_mm_and_si128(take, s), _mm_andnot_si128(take, tracker));
#endif
    tracker = _mm_srli_epi32(times1000(tracker), 10);
    // swing = peak - trough = peak + (-trough), in both halves.
    const __m128i swing = _mm_add_epi32(tracker, _mm_shuffle_epi32(tracker, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128i stepPart = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c.stepEighth + 2 * i));
    const __m128i input = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(swing, 3), lowHalf),
                                       _mm_unpacklo_epi64(_mm_setzero_si128(), stepPart));
    meter = _mm_srli_epi32(times120(_mm_add_epi32(meter, input)), 7);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(c.envelope + 2 * i), meter);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(c.step + 2 * i), _mm_unpackhi_epi64(meter, meter));

    shiftOne(cursor, c.d3 + 2 * i, c.shifted + 2 * i);
  }
  cursor.store(state.shifter);
  alignas(16) int32_t t[4], m[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(t), tracker);
  _mm_store_si128(reinterpret_cast<__m128i*>(m), meter);
  state.trackerLeft = {t[0], -t[2]};
  state.trackerRight = {t[1], -t[3]};
  state.envelopeMeter = {m[0], m[1]};
  state.stepMeter = {m[2], m[3]};
}

template <typename Divide>
void mixWith(const Chunk& c, int16_t* out, int32_t lanes, Divide divide) {
  for (int32_t j = 0; j < lanes; ++j) {
    // Levels are >= 0 here, so only the upper clamps can bite.
    const int32_t e = c.envelope[j] < 8192 ? c.envelope[j] : 8192;
    const int32_t s = c.step[j] < 8192 ? c.step[j] : 8192;
#if defined(__SSE4_1__)
    int32_t gain = s + gainQuotient((s + 500) * 4096, e + 300);
#else
    int32_t gain = s + gainQuotientByDouble((s + 500) * 4096, e + 300);
#endif
    gain = gain < 16384 ? gain : 16384;
    out[j] = clipToInt16(c.x[j + 2] + divide(gain * c.shifted[j]));
  }
}

void mix(const Chunk& c, int16_t* out, int32_t lanes, int32_t divisor) {
  if (divisor == kUsualDivisor) {
#if defined(__SSE4_1__)
    // A constant divisor: the language's own truncating division, which
    // compilers turn into multiplies and shifts.
    mixWith(c, out, lanes, [](int32_t p) { return p / kUsualDivisor; });
#else
    // SSE2 has no 32-bit multiply-high for that; a double multiply is cheap.
    mixWith(c, out, lanes, [](int32_t p) { return usualMixQuotientByReciprocal(p); });
#endif
  } else {
    const auto d = static_cast<double>(divisor);
    mixWith(c, out, lanes, [d](int32_t p) { return mixQuotient(p, d); });
  }
}

}  // namespace

void enhance(EnhancerState& state, const EffectSettings& settings, int16_t* samples, int32_t frameCount) {
  Chunk c;
  ChannelHistory* history[2] = {&state.historyLeft, &state.historyRight};
  for (int ch = 0; ch < 2; ++ch) {
    c.x[ch] = history[ch]->previousSample;
    c.d1[ch] = history[ch]->previousFirstDifference;
    c.d2[ch] = history[ch]->previousSecondDifference;
  }
  int16_t* block = samples;
  for (int32_t done = 0; done < frameCount;) {
    const int32_t frames = frameCount - done < kChunk ? frameCount - done : kChunk;
    const int32_t lanes = 2 * frames;
    cascade(c, block, lanes);
    trackMeterAndShift(c, state, frames);
    mix(c, block, lanes, settings.gainDivisor);
    // The chunk's last frame is the next chunk's history.
    for (int ch = 0; ch < 2; ++ch) {
      c.x[ch] = c.x[lanes + ch];
      c.d1[ch] = c.d1[lanes + ch];
      c.d2[ch] = c.d2[lanes + ch];
    }
    block += lanes;
    done += frames;
  }
  for (int ch = 0; ch < 2; ++ch) {
    history[ch]->previousSample = c.x[ch];
    history[ch]->previousFirstDifference = c.d1[ch];
    history[ch]->previousSecondDifference = c.d2[ch];
  }
}

}  // namespace luminaural::kernels::LUMINAURAL_KERNEL
