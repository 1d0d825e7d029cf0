// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The 44.1/48 kHz view of audio at higher rates. Every time constant of the
// chain is counted in frames, so at 96 kHz it would isolate an octave
// higher and its meters would run twice as fast. Above 50 kHz the chain
// therefore runs on the audio halved in rate k times (88.2 and 96 kHz: once;
// 176.4 and 192: twice; 352.8 and 384: three times), through linear-phase
// half-band filters in integer arithmetic, and what it adds is interpolated
// back through the same filters in reverse order.
//
// Each stage is sample-synchronous: a block of n frames in gives n frames
// out, whatever n, and the whole path delays by a fixed whole number of
// frames (viewLatency), the filters' group delay. The source the output is
// built on is delayed by as much, so the added part lines up with it.
//
// Integer rules, the same on every build:
//   - a decimating stage keeps the inputs of even index (counted from the
//     stage's restart) as v[m] = clip16(round(sum h[k] x[2m - k])), the
//     inputs before the restart read as 0;
//   - an interpolating stage puts each input e[m] at index 2m of a stream
//     twice as fast with zeros between, and filters it with 2 h: its odd
//     outputs are e delayed exactly, its even ones round(sum 2 h[k] z[n - k]),
//     not clipped (the added part is clipped where it meets the source);
//   - round() is to nearest, halves up: floor((acc + 2^(s-1)) / 2^s) with
//     s = kHalfBandShift, accumulated in 64 bits.
// The taps are in halfband_taps.h, made by scripts/design-halfband.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "enhancer/halfband_taps.h"
#include "enhancer/residual_edges.h"

namespace luminaural {

class TaskRunner;
class ViewSpanRoom;
struct SpanOutput;

inline constexpr int32_t kMaxViewStages = 3;
// Rates above this get a view; at and below it the chain hears the source.
inline constexpr int32_t kViewAboveRate = 50000;

// The halvings for a rate: 0 at 50 kHz and below, then the fewest that
// bring it to 50 kHz or below, at most kMaxViewStages (rates above
// 400 kHz are left with a view above 50 kHz).
int32_t viewStagesFor(double sampleRate);

// One stage's filter: the taps at the odd offsets from the centre.
struct HalfBand {
  const int32_t* taps;
  int32_t pairs;  // taps on each side; the filter has 4 pairs - 1 taps
  constexpr int32_t centre() const { return 2 * pairs - 1; }
};

template <size_t N>
constexpr HalfBand halfBandOf(const int32_t (&taps)[N]) {
  return HalfBand{taps, static_cast<int32_t>(N)};
}

// The filter of stage j of `stages` (0 the outermost, at the source rate):
// the innermost lands on 44.1 or 48 kHz and needs the sharpest filter; each
// one further out has twice the room.
constexpr HalfBand halfBandFor(int32_t stages, int32_t stage) {
  const int32_t fromInnermost = stages - 1 - stage;
  return fromInnermost == 0   ? halfBandOf(kHalfBand2x)
         : fromInnermost == 1 ? halfBandOf(kHalfBand4x)
                              : halfBandOf(kHalfBand8x);
}

// The frames the view's round trip delays by at the source rate: 0, 122,
// 270 or 558 for 0 to 3 stages. Stage j runs at the source rate over 2^j,
// and each of its two filters delays by its centre there.
constexpr int32_t viewLatency(int32_t stages) {
  int32_t frames = 0;
  for (int32_t j = 0; j < stages; ++j) frames += 2 * halfBandFor(stages, j).centre() * (1 << j);
  return frames;
}
inline constexpr int32_t kMaxViewLatency = viewLatency(kMaxViewStages);

inline constexpr int32_t kMaxHalfBandTaps = 4 * static_cast<int32_t>(sizeof kHalfBand2x / sizeof kHalfBand2x[0]) - 1;

// A decimating stage's state, both channels. Load state: all zero.
struct HalfBandDecimator {
  // The last kMaxHalfBandTaps inputs, each written twice (at i and
  // i + kMaxHalfBandTaps), so every window is one contiguous run.
  int16_t history[2][2 * kMaxHalfBandTaps] = {};
  int32_t at = 0;      // slot of the next input
  int32_t parity = 0;  // index of the next input modulo 2

  bool operator==(const HalfBandDecimator&) const = default;
};

// An interpolating stage's state, both channels. Load state: all zero.
struct HalfBandInterpolator {
  int32_t history[2][2 * kMaxHalfBandTaps] = {};  // its inputs, as above
  int32_t at = 0;
  bool held = false;  // an output frame made but not yet due
  int32_t heldFrame[2] = {};

  bool operator==(const HalfBandInterpolator&) const = default;
};

// The stages, a call a block of frames: the vector ones of the kernel
// enhanceFrames runs (halfband_kernel.h) where there is one, otherwise the
// plain definitions, decimateReference and interpolateReference, a frame
// at a time, to which the vector ones are held. All give the same bytes
// and leave the same state.
int32_t decimateReference(HalfBandDecimator& state, const HalfBand& filter, const int16_t* in, int32_t frames,
                          int16_t* out);
void interpolateReference(HalfBandInterpolator& state, const HalfBand& filter, const int32_t* in, int32_t inFrames,
                          int32_t* out, int32_t outFrames);

// The delay line's step at full weight over `samples` interleaved samples:
// each out[k] becomes clip16(line[k] + added[k]), the output on the
// delayed view, and its own value takes line[k]'s place. |added[k]| stays
// below 2^29 (what the interpolators make from the chain's added part).
void mixDelayedReference(int16_t* line, int16_t* out, const int32_t* added, int32_t samples);
void mixDelayed(int16_t* line, int16_t* out, const int32_t* added, int32_t samples);

// Interleaved stereo `frames` in; returns the frames written to `out`
// (those of even index), at most (frames + 1) / 2.
int32_t decimate(HalfBandDecimator& state, const HalfBand& filter, const int16_t* in, int32_t frames, int16_t* out);

// Interleaved stereo `inFrames` in, exactly `outFrames` out: a frame made
// and not yet due is held for the next call. A caller keeps the stage
// synchronous by asking for as many frames as its decimating twin took.
void interpolate(HalfBandInterpolator& state, const HalfBand& filter, const int32_t* in, int32_t inFrames, int32_t* out,
                 int32_t outFrames);

// How many of the n >= 1 bytes from w on equal w[0]: eight at a time, as
// runs of one weight (a fade is the only place they change) or one kind of
// block are long.
inline int32_t runOfSame(const uint8_t* w, int32_t n) {
  const uint64_t same = uint64_t{w[0]} * 0x0101010101010101u;
  int32_t end = 1;
  for (uint64_t eight = 0; end + 8 <= n; end += 8) {
    std::memcpy(&eight, w + end, sizeof eight);
    if (eight != same) break;
  }
  while (end < n && w[end] == w[0]) ++end;
  return end;
}

// Everything of the view at rates above 50 kHz but the chain itself, for
// one stream (both channels): the stages down and up, and the source's
// delay line, which carries each frame's 16-bit view, its kept sample (a
// float or a PCM sample, if the frame came with one) and its residual
// weight for latency() frames, so the output is built on the source
// delayed as much as the added part is. A stream's audio thread calls it,
// a chunk at a time; nothing allocates.
//
// Per chunk: down() takes the chunk's source views to the view; the caller
// runs the chain on a copy of them, with the weight of each view frame;
// up() brings what the chain added back to the source rate and builds the
// chunk's output on the delayed source.
class ViewPath {
 public:
  // The most source frames one chunk may have.
  static constexpr int32_t kMaxChunkFrames = 1024;
  static constexpr int32_t kMaxViewFrames = kMaxChunkFrames / 2 + 1;

  // The load state for `stages` halvings (1 to kMaxViewStages): filters
  // silent, the delay line full of silent frames at full weight.
  void restart(int32_t stages);

  // The chunk's views at the source rate (interleaved, `frames` <=
  // kMaxChunkFrames) to the view; returns the view's frames and points
  // `view` at them (valid until the next call).
  int32_t down(const int16_t* source, int32_t frames, const int16_t*& view);

  // `chained`: the chain's output on the view of the last down(), and
  // `viewWeights` each view frame's residual weight (0 .. kResidualFull).
  // Writes into `block` (the same `frames` source views given to down())
  // the output for the source delayed by latency(): the delayed view at its
  // weight plus the added part, clipped as the chain clips; into
  // `delayedWeights` the delayed frames' weights. keptFloat or keptPcm (of
  // `pcmBits` bits), when given, are the chunk's kept samples and become
  // the delayed ones; a delayed frame that came in a block of another kind
  // has no residual here and leaves as its view.
  void up(const int16_t* chained, const uint8_t* viewWeights, int16_t* block, int32_t frames, float* keptFloat,
          int32_t* keptPcm, int32_t pcmBits, uint8_t* delayedWeights);

  // The same over a span of many chunks at once (view_span.cpp), each stage
  // and the delay line split into segments on the runner's threads, through
  // `room`: the same bytes and the same state as down() and up() over the
  // span's frames in chunks. `frames` lies in [latency(), room.capacity()].
  // downSpan() points `view` at the view and `chainOut` at room for the
  // chain's output on it.
  int32_t downSpan(const int16_t* source, int32_t frames, ViewSpanRoom& room, TaskRunner& runner, const int16_t*& view,
                   int16_t*& chainOut);
  // `chained`: the chain's output on the view of the last downSpan(), every
  // view frame at `weight`. Unlike up(), the source views (those given to
  // downSpan(), left as they are) and the output `block` are apart. Each
  // segment of the output, once made with its kept samples delayed, goes
  // through `then` on its thread, with the delayed frames' weights.
  void upSpan(const int16_t* chained, int32_t weight, const int16_t* source, int16_t* block, int32_t frames,
              float* keptFloat, int32_t* keptPcm, int32_t pcmBits, ViewSpanRoom& room, TaskRunner& runner,
              const SpanOutput& then);

 private:
  static constexpr uint8_t kKeptNone = 0, kKeptFloat = 1;

  int32_t stages_ = 1;
  HalfBandDecimator down_[kMaxViewStages];
  HalfBandInterpolator up_[kMaxViewStages];
  int64_t frame_ = 0;               // source frames since the restart
  int32_t weight_ = kResidualFull;  // weight of the view frame the source is in
  // The source's delay line: latency() frames, the oldest at `at_`.
  int16_t views_[2 * kMaxViewLatency] = {};
  float keptFloat_[2 * kMaxViewLatency] = {};
  int32_t keptPcm_[2 * kMaxViewLatency] = {};
  uint8_t weights_[kMaxViewLatency] = {};
  // What kind of block each frame came in: kKeptNone (16-bit samples),
  // kKeptFloat, or the PCM's bits.
  uint8_t kinds_[kMaxViewLatency] = {};
  int32_t at_ = 0;
  // How many of the newest frames in the line came at full weight in blocks
  // of kind steadyKind_ (at most its length; after a span 0, a lower bound):
  // once it is the whole line, a chunk of that kind at full weight moves
  // neither weights nor kinds, as every delayed frame is full and alike.
  int32_t steadyFrames_ = 0;
  uint8_t steadyKind_ = kKeptNone;
  // Per chunk: its frames at each stage down, and the added part on its way up.
  int32_t counts_[kMaxViewStages + 1] = {};
  int16_t levels_[kMaxViewStages][2 * kMaxViewFrames] = {};
  int32_t added_[2][2 * kMaxChunkFrames] = {};
};

}  // namespace luminaural
