// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The half-band stages of halfband_kernel.h, written once over the vector
// layer of the block kernels: each instruction set's file
// (halfband_sse2.cpp, halfband_avx2.cpp) includes its layer, then this,
// into the namespace LUMINAURAL_KERNEL names, compiled with its own flags.
// Each call works through passes of up to kPass frames on a linear copy of
// the stage's history and its inputs, and leaves the ring, its position and
// the parity as the reference does.
//
// Decimating. The kept output at input n reads, through the odd offsets
// from its centre n - c, the inputs of n's own parity, and at the centre
// one of the other parity. So the inputs are split into those two phases,
// E (the output's parity) and O, and output r of a pass is
//   acc = 2^19 O[r - P] + sum_p t[p] (E[r - P - p] + E[r - P + p + 1])
// over the P tap pairs: polyphase, the zero taps never touched, and the two
// inputs of a symmetric pair side by side in one 32-bit lane, multiplied by
// the same tap in one 16-bit product pair (productOf16), a vector of output
// frames at a time. The taps (below 2^19) do not all fit 16 bits, so the
// large ones are cut into t = 256 th + tl, tl in [-128, 127], and the small
// ones taken whole as tl (th = 0): with A = sum th (..) and B = sum tl (..),
// acc + 2^19 = 256 N + (B mod 256) for N = A + floor(B / 256) + 2^11 (O + 1),
// and as the remainder is below 256 the rounded output
// floor((acc + 2^19) / 2^20) is floor(N / 2^12). Every sum stays inside 32
// bits for any 16-bit input: each pair sums to at most 2^16 in magnitude,
// the taps taken whole are chosen so that sum |tl| <= 32767, so |B| < 2^31,
// and over the sharpest filter sum |th| = 2841, so |A| < 2^28 and
// |N| < 2^28 + 2^23 + 2^26.
//
// Interpolating. Even output 2p is floor((acc + 2^18) / 2^19) for
//   acc = sum_q t[q] (e[p - P + 1 + q] + e[p - P - q]),
// odd output 2p + 1 is e[p - P + 1]. A pass whose inputs (and the history
// it reads) are all 16-bit samples, as the view's added part nearly always
// is, takes the decimator's 16-bit products over the same pieces, the same
// bounds holding: acc + 2^18 = 256 N + (B mod 256) for
// N = A + floor(B / 256) + 2^10, so the output is floor(N / 2^11). Any other
// pass runs in doubles: with |e| < 2^30, every pair sum, product and partial sum
// is an integer below 727066 * 2^31 < 2^51 (727066 is the sharpest filter's
// sum |t|), which a double holds exactly, so the order of the additions does
// not matter; adding 2^18 and scaling by 2^-19 are exact too, and the floor
// of the result fits 32 bits while |e| <= kInterpolateInputLimit.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "enhancer/halfband_kernel.h"
#include "enhancer/interpolated_frames.h"

#ifndef LUMINAURAL_KERNEL
#error "include the instruction set's vector layer first, with LUMINAURAL_KERNEL defined"
#endif

namespace luminaural::kernels::LUMINAURAL_KERNEL {

namespace {

constexpr int32_t kRing = kMaxHalfBandTaps;
constexpr int32_t kMaxPairs = (kMaxHalfBandTaps + 1) / 4;
// Frames per pass: more than any stage's history, so only a call's first
// pass reads the ring, and a whole number of interpolator groups.
constexpr int32_t kPass = 512;
// The decimator's passes: a whole chunk of the view's (ViewPath), so a call
// of one splits its history into the phases once.
constexpr int32_t kDecimatePass = 1024;
constexpr int32_t kMaxDecimateHistory = 4 * kMaxPairs - 2;     // twice the centre
constexpr int32_t kMaxInterpolateHistory = 2 * kMaxPairs - 1;  // one less than the taps it sums
// The interpolator's vectors of frames made at once: four independent
// chains of double additions hide their latency.
constexpr int32_t kUnroll = 4;
constexpr int32_t kGroup = kUnroll * kDoubleFrames;  // input frames a group takes
static_assert(kPass > kMaxDecimateHistory && kDecimatePass >= kPass && kDecimatePass % 2 == 0 && kPass % kGroup == 0);

// The newest `count` frames of a stage's ring, oldest first, interleaved:
// the input g frames back (g = 1 the newest) is at at + kRing - g in both
// channels' upper copies, so the run is contiguous.
template <typename T, typename Out>
void ringTail(const T (&history)[2][2 * kRing], int32_t at, int32_t count, Out* out) {
  const T* left = history[0] + at + kRing - count;
  const T* right = history[1] + at + kRing - count;
  for (int32_t k = 0; k < count; ++k) {
    out[2 * k] = left[k];
    out[2 * k + 1] = right[k];
  }
}

// The ring after `frames` more inputs: only the last kRing of them stay,
// written in runs that are contiguous in the ring, the upper copy after.
template <typename T>
void ringAppend(T (&history)[2][2 * kRing], int32_t& at, const T* in, int32_t frames) {
  int32_t i = std::max(0, frames - kRing);
  int32_t slot = (at + i % kRing) % kRing;
  while (i < frames) {
    const int32_t n = std::min(frames - i, kRing - slot);
    T* left = history[0] + slot;
    T* right = history[1] + slot;
    const T* from = in + 2 * i;
    for (int32_t k = 0; k < n; ++k) {
      left[k] = from[2 * k];
      right[k] = from[2 * k + 1];
    }
    std::memcpy(left + kRing, left, sizeof(T) * static_cast<size_t>(n));
    std::memcpy(right + kRing, right, sizeof(T) * static_cast<size_t>(n));
    slot = slot + n == kRing ? 0 : slot + n;
    i += n;
  }
  at = slot;
}

// A stereo frame of 16-bit samples as one word, for the phase split.
inline void copyFrame(int16_t* to, const int16_t* from) {
  std::memcpy(to, from, 2 * sizeof(int16_t));
}

// A filter's taps as the 16-bit products take them. Output r sums the 2P
// inputs x[r - P + 1 + i], i < 2P, each times c[i] = t[P - 1 - i] for
// i < P and t[i - P] above: lane pair j takes two neighbours,
// x[r - P + 1 + 2j] and the next, times c[2j] and c[2j + 1] in one 16-bit
// product pair (a word of two multipliers). The taps from `whole` on are
// small enough to multiply as they are, into B: the most, from the
// smallest up, that keep |B| within 32767 * 2^16 for 16-bit inputs. (The
// sharpest filter's last 18 taps, sum |t| = 24467, with the pieces tl of
// the 13 others; all but the 3 largest of 7 in the 4x; of 5 in the 8x, all
// but 2.) The others are cut into th and tl; a pair with either cut takes
// both words. Those pairs come first.
struct SplitTaps {
  int32_t pairs;
  int32_t cut;                // pairs [0, cut) take a high word and a low one, the rest a low one
  int32_t offset[kMaxPairs];  // each pair's first input from x[r - P + 1], in samples of the neighbours
  int32_t high[kMaxPairs];    // (th, th') in a word
  int32_t low[kMaxPairs];     // (tl, tl')
};

constexpr SplitTaps splitTaps(const HalfBand& f) {
  const auto abs = [](int32_t v) { return v < 0 ? -v : v; };
  const auto word = [](int32_t a, int32_t b) {
    return static_cast<int32_t>((static_cast<uint32_t>(a) & 0xffffu) | (static_cast<uint32_t>(b) & 0xffffu) << 16);
  };
  const auto pieceOf = [](int32_t t) { return ((t + 128) & 255) - 128; };  // t modulo 256, centred
  const int32_t pairs = f.pairs;
  int32_t bound = 0;  // sum of |multiplier| over B's products, one side
  for (int32_t p = 0; p < pairs; ++p) bound += abs(pieceOf(f.taps[p]));
  int32_t whole = pairs;
  while (whole > 0) {
    const int32_t t = f.taps[whole - 1];
    const int32_t wider = bound - abs(pieceOf(t)) + abs(t);
    if (abs(t) > INT16_MAX || wider > INT16_MAX) break;
    bound = wider;
    --whole;
  }
  const auto tapAt = [&](int32_t i) { return i < pairs ? pairs - 1 - i : i - pairs; };  // which t is c[i]
  const auto lowOf = [&](int32_t p) { return p < whole ? pieceOf(f.taps[p]) : f.taps[p]; };
  const auto highOf = [&](int32_t p) { return (f.taps[p] - lowOf(p)) / 256; };
  SplitTaps s{};
  s.pairs = pairs;
  int32_t k = 0;
  for (const bool cut : {true, false}) {
    for (int32_t j = 0; j < pairs; ++j) {
      const int32_t p = tapAt(2 * j), q = tapAt(2 * j + 1);
      if ((p < whole || q < whole) != cut) continue;
      s.offset[k] = 4 * 2 * j;
      s.high[k] = word(highOf(p), highOf(q));
      s.low[k] = word(lowOf(p), lowOf(q));
      ++k;
    }
    if (cut) s.cut = k;
  }
  return s;
}

// The view's filters split once, here; any other as it comes.
constexpr SplitTaps kSplit2x = splitTaps(halfBandOf(kHalfBand2x));
constexpr SplitTaps kSplit4x = splitTaps(halfBandOf(kHalfBand4x));
constexpr SplitTaps kSplit8x = splitTaps(halfBandOf(kHalfBand8x));

const SplitTaps& splitFor(const HalfBand& f, SplitTaps& other) {
  if (f.taps == kHalfBand2x && f.pairs == kSplit2x.pairs) return kSplit2x;
  if (f.taps == kHalfBand4x && f.pairs == kSplit4x.pairs) return kSplit4x;
  if (f.taps == kHalfBand8x && f.pairs == kSplit8x.pairs) return kSplit8x;
  other = splitTaps(f);
  return other;
}

// Each frame m of `frames` 16-bit interleaved frames (and one more read
// past them) as the neighbours (x[m], x[m + 1]) of each channel, a 32-bit
// lane each, in `pairs`: 4 samples a frame.
inline void neighbours(const int16_t* x, int32_t frames, int16_t* pairs) {
  for (int32_t m = 0; m < frames; m += kSampleFrames) pairFrames(x + 2 * m, pairs + 4 * m);
}

// For kRun consecutive outputs from r, two vectors of them, so each word
// is loaded once for both: A + floor(B / 256) of
//   sum_i c[i] x[r - P + 1 + i],
// `pairs` the neighbours (above) from x[r - P + 1]; lo[v] and hi[v] are
// vector v's outputs, half of them each, in order.
constexpr int32_t kRun = 2 * kSampleFrames;
static_assert(kPass % kRun == 0);
inline void pairSums(const SplitTaps& t, const int16_t* pairs, VecI (&lo)[2], VecI (&hi)[2]) {
  constexpr int32_t kHalf = 2 * kVecLanes;      // 16-bit samples in a vector: half the outputs' pairs
  constexpr int32_t kNext = 4 * kSampleFrames;  // the next vector's pairs
  const VecI none = splat(0);
  VecI a[4] = {none, none, none, none}, b[4] = {none, none, none, none};
  // Two pairs a turn: measurably faster than one or four.
#pragma GCC unroll 2
  for (int32_t k = 0; k < t.cut; ++k) {
    const VecI th = splat(t.high[k]), tl = splat(t.low[k]);
    const int16_t* x = pairs + t.offset[k];
    for (int32_t v = 0; v < 4; ++v) {
      const VecI l = loadFrames(x + (v / 2) * kNext + (v % 2) * kHalf);
      a[v] = add(a[v], productOf16(l, th));
      b[v] = add(b[v], productOf16(l, tl));
    }
  }
#pragma GCC unroll 2
  for (int32_t k = t.cut; k < t.pairs; ++k) {
    const VecI tl = splat(t.low[k]);
    const int16_t* x = pairs + t.offset[k];
    for (int32_t v = 0; v < 4; ++v) {
      b[v] = add(b[v], productOf16(loadFrames(x + (v / 2) * kNext + (v % 2) * kHalf), tl));
    }
  }
  for (int32_t v = 0; v < 2; ++v) {
    lo[v] = add(a[2 * v], floorShift<8>(b[2 * v]));
    hi[v] = add(a[2 * v + 1], floorShift<8>(b[2 * v + 1]));
  }
}

// `count` 32-bit samples narrowed to 16 bits into `to`, if every one fits;
// false (and `to` unspecified) if any does not.
inline bool narrowed(const int32_t* from, int32_t count, int16_t* to) {
  int32_t lowest = 0, highest = 0;
  for (int32_t k = 0; k < count; ++k) {
    lowest = std::min(lowest, from[k]);
    highest = std::max(highest, from[k]);
    to[k] = static_cast<int16_t>(from[k]);
  }
  return lowest >= INT16_MIN && highest <= INT16_MAX;
}

}  // namespace

int32_t decimate(HalfBandDecimator& s, const HalfBand& f, const int16_t* in, int32_t frames, int16_t* out) {
  if (frames <= 0) return 0;
  const int32_t pairs = f.pairs;
  const int32_t history = 4 * pairs - 2;
  SplitTaps other;
  const SplitTaps& taps = splitFor(f, other);
  const VecI one = splat(1);

  constexpr int32_t kLinear = kMaxDecimateHistory + kDecimatePass;  // the history and a pass
  // A phase, and the reach of a vector and its neighbours past it.
  constexpr int32_t kPhase = kLinear / 2 + 5 * kSampleFrames;
  alignas(32) int16_t first[2 * kMaxDecimateHistory];
  alignas(32) int16_t even[2 * kPhase];
  alignas(32) int16_t odd[2 * kPhase];
  alignas(32) int16_t evenPairs[4 * kPhase];
  alignas(32) int16_t last[2 * kRun];
  int32_t made = 0;
  for (int32_t i0 = 0; i0 < frames; i0 += kDecimatePass) {
    const int32_t n = std::min(kDecimatePass, frames - i0);
    // The kept outputs are the inputs of even index since the restart.
    const int32_t phase = s.parity;  // passes hold an even number of frames
    // Frames i0 - history on, split into the phases: in the call's first
    // pass the ring's, then the inputs (the history is of even length).
    int32_t evens = 0, odds = 0;
    const auto split = [&](const int16_t* x, int32_t count) {
      int32_t g = phase;
      for (; g + 2 * kVecLanes <= count; g += 2 * kVecLanes, evens += kVecLanes, odds += kVecLanes) {
        splitFrames(x + 2 * g, even + 2 * evens, odd + 2 * odds);
      }
      for (; g < count; g += 2) {
        copyFrame(even + 2 * evens++, x + 2 * g);
        if (g + 1 < count) copyFrame(odd + 2 * odds++, x + 2 * (g + 1));
      }
    };
    if (i0 == 0) {
      ringTail(s.history, s.at, history, first);
      split(first, history);
      // At phase 1 the ring's last frame of the kept phase is followed by
      // the first input, of the other.
      if (phase == 1) copyFrame(odd + 2 * odds++, in);
      split(in, n);
    } else {
      split(in + 2 * static_cast<ptrdiff_t>(i0 - history), history + n);
    }
    std::memset(even + 2 * evens, 0, sizeof(int16_t) * 2 * 5 * kSampleFrames);
    std::memset(odd + 2 * odds, 0, sizeof(int16_t) * 2 * kRun);
    neighbours(even, evens + kRun, evenPairs);

    // Output r reads back to E[r - 2P + 1]: the first output of the pass
    // is at the first input, r = history / 2.
    const int32_t count = (n - phase + 1) / 2;
    for (int32_t k = 0; k < count; k += kRun) {
      // From E[r - 2P + 1] for the run's first output r, and O[r - P]
      // at the centre, 2^11 (O + 1) of it.
      VecI nLo[2], nHi[2];
      pairSums(taps, evenPairs + 4 * k, nLo, nHi);
      int16_t* to = out + 2 * (made + k);
      const bool full = k + kRun <= count;
      for (int32_t v = 0; v < 2; ++v) {
        VecI cLo, cHi;
        loadWidened(odd + 2 * (history / 2 + k + v * kSampleFrames - pairs), cLo, cHi);
        storeSamples((full ? to : last) + 2 * v * kSampleFrames,
                     floorShift<12>(add(nLo[v], shiftLeft<11>(add(cLo, one)))),
                     floorShift<12>(add(nHi[v], shiftLeft<11>(add(cHi, one)))));
      }
      if (!full) std::memcpy(to, last, sizeof(int16_t) * 2 * static_cast<size_t>(count - k));
    }
    made += count;
  }
  s.parity ^= frames & 1;
  ringAppend(s.history, s.at, in, frames);
  return made;
}

void interpolate(HalfBandInterpolator& s, const HalfBand& f, const int32_t* in, int32_t inFrames, int32_t* out,
                 int32_t outFrames) {
  // Synchronous callers leave at most one frame over, which waits in `s`.
  InterpolatedFrames sink(s, out, outFrames);
  if (inFrames <= 0) return;
  const int32_t pairs = f.pairs;
  const int32_t history = 2 * pairs - 1;
  SplitTaps other;
  const SplitTaps& split = splitFor(f, other);
  double taps[kMaxPairs];
  for (int32_t q = 0; q < pairs; ++q) taps[q] = f.taps[q];
  const VecD half = splatD(1 << 18), scale = splatD(1.0 / (1 << 19)), none = splatD(0.0);
  const VecI halfN = splat(1 << 10);
  // The inputs whose two frames both fit go straight to `out`.
  const int32_t direct = std::min(inFrames, (outFrames - sink.written) / 2);

  constexpr int32_t kLinear = kMaxInterpolateHistory + kPass + kGroup;  // and a group's reach past the inputs
  constexpr int32_t kSpare = std::max(kGroup, kRun);
  alignas(32) int32_t tail[2 * kMaxInterpolateHistory];
  alignas(32) int16_t narrow[2 * (kMaxInterpolateHistory + kPass + 5 * kSampleFrames)];
  alignas(32) int16_t narrowPairs[4 * (kMaxInterpolateHistory + kPass + 4 * kSampleFrames)];
  alignas(32) double linear[2 * kLinear];
  alignas(32) int32_t spare[4 * kSpare];
  // A group of `frames` inputs from pass input i0 + k made into 2 frames
  // each at `to`: straight in `out`, or the spare then one by one.
  const auto deliver = [&](int32_t i0, int32_t k, int32_t frames, int32_t n, auto make) {
    const bool straight = i0 + k + frames <= direct;
    make(straight ? out + 2 * sink.written : spare);
    if (straight) {
      sink.written += 2 * frames;
    } else {
      for (int32_t m = 0; m < 2 * std::min(frames, n - k); ++m) sink.put(spare + 2 * m);
    }
  };
  for (int32_t i0 = 0; i0 < inFrames; i0 += kPass) {
    const int32_t n = std::min(kPass, inFrames - i0);
    const int32_t total = history + n;
    // Frames i0 - history on, in two runs: in the call's first pass the
    // ring's and the inputs, later ones all inputs.
    const int32_t* runs[2];
    int32_t lengths[2];
    if (i0 == 0) {
      ringTail(s.history, s.at, history, tail);
      runs[0] = tail, lengths[0] = history, runs[1] = in, lengths[1] = n;
    } else {
      runs[0] = in + 2 * static_cast<ptrdiff_t>(i0 - history), lengths[0] = total, runs[1] = in, lengths[1] = 0;
    }

    if (narrowed(runs[0], 2 * lengths[0], narrow) && narrowed(runs[1], 2 * lengths[1], narrow + 2 * lengths[0])) {
      // Every input of the pass is a 16-bit sample: the pairs of 16-bit
      // products, as the decimator's, with acc + 2^18 = 256 N + (B mod 256)
      // for N = A + floor(B / 256) + 2^10, so the even output is
      // floor(N / 2^11); the odd ones are inputs, widened back.
      std::memset(narrow + 2 * total, 0, sizeof(int16_t) * 2 * 5 * kSampleFrames);
      neighbours(narrow, total + kRun, narrowPairs);
      for (int32_t k = 0; k < n; k += kRun) {
        // From e[p - 2P + 1] of the run's first input p; the odd outputs
        // are e[p - P + 1] on.
        deliver(i0, k, kRun, n, [&](int32_t* to) {
          VecI nLo[2], nHi[2];
          pairSums(split, narrowPairs + 4 * k, nLo, nHi);
          for (int32_t v = 0; v < 2; ++v) {
            storeEvenOdd16(to + 4 * v * kSampleFrames, floorShift<11>(add(nLo[v], halfN)),
                           floorShift<11>(add(nHi[v], halfN)),
                           narrow + 2 * (history + k + v * kSampleFrames - pairs + 1));
          }
        });
      }
      continue;
    }

    for (int32_t k = 0; k < 2 * lengths[0]; ++k) linear[k] = runs[0][k];
    for (int32_t k = 0; k < 2 * lengths[1]; ++k) linear[2 * lengths[0] + k] = runs[1][k];
    std::fill(linear + 2 * total, linear + 2 * (total + kGroup), 0.0);
    for (int32_t k = 0; k < n; k += kGroup) {
      const double* e = linear + 2 * (history + k - pairs + 1);  // e[p - P + 1] of the group's first input
      VecD acc[kUnroll];
      for (VecD& a : acc) a = none;
      // Vector u sums, for each q, the frames q + u V on from e and
      // q + 1 - u V back from it (V frames a vector). Taking the q of one
      // residue modulo V at a time, the next q's vectors are this one's
      // moved along by one, so each step loads two vectors, not 2 kUnroll.
      constexpr int32_t kV = kDoubleFrames;
      for (int32_t r = 0; r < kV && r < pairs; ++r) {
        VecD later[kUnroll], earlier[kUnroll];
        for (int32_t u = 0; u < kUnroll; ++u) {
          later[u] = loadD(e + 2 * (r + u * kV));
          earlier[u] = loadD(e - 2 * (r + 1 - u * kV));
        }
        for (int32_t q = r; q < pairs; q += kV) {
          const VecD t = splatD(taps[q]);
          for (int32_t u = 0; u < kUnroll; ++u) acc[u] = addD(acc[u], mulD(addD(later[u], earlier[u]), t));
          if (q + kV >= pairs) break;
          for (int32_t u = 0; u + 1 < kUnroll; ++u) later[u] = later[u + 1];
          later[kUnroll - 1] = loadD(e + 2 * (q + kV + (kUnroll - 1) * kV));
          for (int32_t u = kUnroll - 1; u > 0; --u) earlier[u] = earlier[u - 1];
          earlier[0] = loadD(e - 2 * (q + kV + 1));
        }
      }
      deliver(i0, k, kGroup, n, [&](int32_t* to) {
        for (int32_t u = 0; u < kUnroll; ++u) {
          storeEvenOdd(to + 4 * u * kDoubleFrames, mulD(addD(acc[u], half), scale), loadD(e + 2 * u * kDoubleFrames));
        }
      });
    }
  }
  ringAppend(s.history, s.at, in, inFrames);
}

void mixDelayed(int16_t* line, int16_t* out, const int32_t* added, int32_t samples) {
  constexpr int32_t kStep = 2 * kVecLanes;  // 16-bit samples to a vector
  int32_t k = 0;
  for (; k + kStep <= samples; k += kStep) {
    VecI lo, hi;
    loadWidened(line + k, lo, hi);
    const VecI fresh = loadFrames(out + k);
    storeSamples(out + k, add(lo, loadV(added + k)), add(hi, loadV(added + k + kVecLanes)));
    storeFrames(line + k, fresh);
  }
  mixDelayedReference(line + k, out + k, added + k, samples - k);
}

}  // namespace luminaural::kernels::LUMINAURAL_KERNEL
