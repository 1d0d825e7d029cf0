// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "enhancer/view_span.h"

#include <algorithm>
#include <cstring>

#include "enhancer/fixed_point.h"

namespace luminaural {

namespace {

// The header's, over a span's 32-bit frame counts.
int segmentsFor(int32_t frames, const TaskRunner& runner) {
  return viewSegmentsFor(frames, runner);
}

// Segment i of `count` over `frames`: [begin(i), begin(i + 1)).
int32_t segmentBegin(int32_t frames, int i, int count) {
  return static_cast<int32_t>(viewSegmentBegin(frames, i, count));
}

// A stage's ring after `frames` more inputs from `in`, as the stage itself
// leaves it: only the last kMaxHalfBandTaps stay, and the slot of the next
// input moves on by `frames` (modulo the ring).
template <typename T>
void advanceRing(T (&history)[2][2 * kMaxHalfBandTaps], int32_t& at, const T* in, int32_t frames) {
  const int32_t first = std::max(0, frames - kMaxHalfBandTaps);
  int32_t slot = (at + first % kMaxHalfBandTaps) % kMaxHalfBandTaps;
  for (int32_t i = first; i < frames; ++i) {
    for (int ch = 0; ch < 2; ++ch) history[ch][slot] = history[ch][slot + kMaxHalfBandTaps] = in[2 * i + ch];
    slot = slot + 1 == kMaxHalfBandTaps ? 0 : slot + 1;
  }
  at = slot;
}

struct NoFollowUp {
  void operator()(int32_t, int32_t) const {}
};

// interpolateOnRunner, calling after(first, end) on each segment's task
// once it has written output frames [first, end), while they are still in
// its cache.
template <typename After>
void interpolateSegments(HalfBandInterpolator& state, const HalfBand& filter, const int32_t* in, int32_t inFrames,
                         int32_t* out, int32_t outFrames, TaskRunner& runner, const After& after) {
  // The frame held from the last call comes out first, then two for each
  // input.
  const int32_t held = state.held && outFrames > 0 ? 1 : 0;
  const int32_t made = held + 2 * inFrames;
  const bool synchronous = outFrames == made || outFrames == made - 1;
  const int count = synchronous ? segmentsFor(inFrames, runner) : 1;
  if (count == 1) {
    interpolate(state, filter, in, inFrames, out, outFrames);
    after(0, outFrames);
    return;
  }
  struct Segment {
    HalfBandInterpolator state;
    int32_t begin, end;        // input frames
    int32_t outBegin, outEnd;  // output frames
  };
  Segment segments[kMaxViewSegments];
  for (int i = 0; i < count; ++i) {
    Segment& s = segments[i];
    s.begin = segmentBegin(inFrames, i, count);
    s.end = segmentBegin(inFrames, i + 1, count);
    s.outBegin = i == 0 ? 0 : held + 2 * s.begin;
    // The last one holds the frame over, if any.
    s.outEnd = i + 1 == count ? outFrames : held + 2 * s.end;
    s.state = state;
    if (i > 0) {
      // The held frame went out in the first segment; heldFrame stays what
      // the call would leave unless the last segment holds a new one.
      s.state.held = false;
      advanceRing(s.state.history, s.state.at, in, s.begin);
    }
  }
  auto task = [&](int i) {
    Segment& s = segments[i];
    interpolate(s.state, filter, in + 2 * static_cast<size_t>(s.begin), s.end - s.begin,
                out + 2 * static_cast<size_t>(s.outBegin), s.outEnd - s.outBegin);
    after(s.outBegin, s.outEnd);
  };
  runOnRunner(runner, count, task);
  state = segments[count - 1].state;
}

// The span's kept samples moved on by `delay` frames, `lookback` (the
// line's kept samples, then room for the `delay` before each other
// segment) in front, each segment then going through `then`. The samples
// before each segment are put aside first, so every segment moves only
// its own.
template <typename T>
void delayKept(T* kept, int32_t frames, int32_t delay, T* lookback, const uint8_t* weights, TaskRunner& runner,
               const SpanOutput& then) {
  const int count = segmentsFor(frames, runner);
  const size_t line = 2 * static_cast<size_t>(delay);
  for (int i = 1; i < count; ++i) {
    const auto begin = static_cast<size_t>(segmentBegin(frames, i, count));
    std::memcpy(lookback + line * static_cast<size_t>(i), kept + 2 * begin - line, sizeof(T) * line);
  }
  auto task = [&](int i) {
    const int32_t begin = segmentBegin(frames, i, count), end = segmentBegin(frames, i + 1, count);
    // Segments outlast the line: each is the whole span, or at least
    // kMinViewSegmentFrames long.
    T* at = kept + 2 * static_cast<size_t>(begin);
    std::memmove(at + line, at, sizeof(T) * 2 * static_cast<size_t>(end - begin - delay));
    std::memcpy(at, lookback + line * static_cast<size_t>(i), sizeof(T) * line);
    then.run(then.context, begin, end, weights);
  };
  runOnRunner(runner, count, task);
}

}  // namespace

int32_t decimateOnRunner(HalfBandDecimator& state, const HalfBand& filter, const int16_t* in, int32_t frames,
                         int16_t* out, TaskRunner& runner) {
  const int count = segmentsFor(frames, runner);
  if (count == 1) return decimate(state, filter, in, frames, out);
  struct Segment {
    HalfBandDecimator state;
    int32_t begin, end;
    int32_t outBegin;  // the outputs before it: the inputs of even index since the restart
    int32_t made;
  };
  Segment segments[kMaxViewSegments];
  for (int i = 0; i < count; ++i) {
    Segment& s = segments[i];
    s.begin = segmentBegin(frames, i, count);
    s.end = segmentBegin(frames, i + 1, count);
    s.outBegin = state.parity == 0 ? (s.begin + 1) / 2 : s.begin / 2;
    s.state = state;
    advanceRing(s.state.history, s.state.at, in, s.begin);
    s.state.parity ^= s.begin & 1;
  }
  auto task = [&](int i) {
    Segment& s = segments[i];
    s.made = decimate(s.state, filter, in + 2 * static_cast<size_t>(s.begin), s.end - s.begin,
                      out + 2 * static_cast<size_t>(s.outBegin));
  };
  runOnRunner(runner, count, task);
  state = segments[count - 1].state;
  return segments[count - 1].outBegin + segments[count - 1].made;
}

void interpolateOnRunner(HalfBandInterpolator& state, const HalfBand& filter, const int32_t* in, int32_t inFrames,
                         int32_t* out, int32_t outFrames, TaskRunner& runner) {
  interpolateSegments(state, filter, in, inFrames, out, outFrames, runner, NoFollowUp{});
}

void ViewSpanRoom::reserve(int64_t frames) {
  const auto wanted = static_cast<int32_t>(std::clamp<int64_t>(frames, kMinFrames, kMaxFrames));
  if (wanted <= capacity_) return;
  capacity_ = wanted;
  // A level j halvings down holds at most capacity / 2^j + 1 frames.
  const auto framesAt = [&](int32_t j) { return 2 * static_cast<size_t>((capacity_ >> j) + 2); };
  for (int32_t j = 0; j < kMaxViewStages; ++j) levels_[j].resize(framesAt(j + 1));
  chained_.resize(framesAt(1));
  added_[0].resize(framesAt(0));
  added_[1].resize(framesAt(1));
  weights_.resize(static_cast<size_t>(capacity_) + kMaxViewLatency);
  keptFloat_.resize(2 * static_cast<size_t>(kMaxViewLatency) * kMaxViewSegments);
  keptPcm_.resize(2 * static_cast<size_t>(kMaxViewLatency) * kMaxViewSegments);
}

int32_t ViewPath::downSpan(const int16_t* source, int32_t frames, ViewSpanRoom& room, TaskRunner& runner,
                           const int16_t*& view, int16_t*& chainOut) {
  const int16_t* from = source;
  counts_[0] = frames;
  for (int32_t j = 0; j < stages_; ++j) {
    int16_t* to = room.levels_[j].data();
    counts_[j + 1] = decimateOnRunner(down_[j], halfBandFor(stages_, j), from, counts_[j], to, runner);
    from = to;
  }
  view = from;
  chainOut = room.chained_.data();
  return counts_[stages_];
}

void ViewPath::upSpan(const int16_t* chained, int32_t weight, const int16_t* source, int16_t* block, int32_t frames,
                      float* keptFloat, int32_t* keptPcm, int32_t pcmBits, ViewSpanRoom& room, TaskRunner& runner,
                      const SpanOutput& then) {
  const int32_t k = stages_;
  const int32_t viewFrames = counts_[k];
  const int16_t* view = room.levels_[k - 1].data();
  // What the chain adds, as up() takes it at one weight.
  int32_t* top = room.added_[k % 2].data();
  forViewSegments(runner, viewFrames, [&](int64_t first, int64_t end) {
    const auto from = 2 * static_cast<size_t>(first), to = 2 * static_cast<size_t>(end);
    if (weight == kResidualFull) {
      for (size_t i = from; i < to; ++i) top[i] = chained[i] - view[i];
    } else {
      for (size_t i = from; i < to; ++i) top[i] = chained[i] - weight * view[i] / kResidualFull;
    }
  });
  for (int32_t j = k - 1; j >= 1; --j) {
    interpolateOnRunner(up_[j], halfBandFor(k, j), room.added_[(j + 1) % 2].data(), counts_[j + 1],
                        room.added_[j % 2].data(), counts_[j], runner);
  }

  // The weights of the frames the output is built on: the line's `delay`,
  // oldest first, then the span's own. A source frame takes the weight of
  // the view frame it belongs to, so those before the span's first view
  // frame keep the one before the span.
  const int32_t delay = viewLatency(k);
  uint8_t* weights = room.weights_.data();
  for (int32_t i = 0; i < delay; ++i) weights[i] = weights_[(at_ + i) % delay];
  const int64_t viewFrameMask = (int64_t{1} << k) - 1;
  const auto firstViewFrame = static_cast<int32_t>(std::min<int64_t>((-frame_) & viewFrameMask, frames));
  std::memset(weights + delay, weight_, static_cast<size_t>(firstViewFrame));
  std::memset(weights + delay + firstViewFrame, weight, static_cast<size_t>(frames - firstViewFrame));
  if (firstViewFrame < frames) weight_ = weight;
  frame_ += frames;

  // The outermost stage, each segment followed by the output over its
  // frames: the delayed view at its weight plus the added part, clipped as
  // the chain clips. A frame `delay` or more into the span is built on the
  // span's own source; the earlier ones on the line.
  int32_t* added = room.added_[0].data();
  const auto output = [&](int32_t first, int32_t end) {
    for (int32_t i = first; i < std::min(end, delay); ++i) {
      const int16_t* delayed = views_ + 2 * ((at_ + i) % delay);
      for (int32_t ch = 0; ch < 2; ++ch) {
        block[2 * i + ch] = clipToInt16(weights[i] * delayed[ch] / kResidualFull + added[2 * i + ch]);
      }
    }
    first = std::max(first, delay);
    if (first >= end) return;
    // Sample s is built on source sample s - 2 delay.
    const size_t from = 2 * static_cast<size_t>(first), to = 2 * static_cast<size_t>(end);
    const int16_t* delayed = source + (from - 2 * static_cast<size_t>(delay));
    int16_t* out = block + from;
    const int32_t* part = added + from;
    if (std::all_of(weights + first, weights + end, [](uint8_t w) { return w == kResidualFull; })) {
      for (size_t s = 0; s < to - from; ++s) out[s] = clipToInt16(delayed[s] + part[s]);
    } else {
      const uint8_t* w = weights + first;
      for (size_t s = 0; s < to - from; ++s) out[s] = clipToInt16(w[s / 2] * delayed[s] / kResidualFull + part[s]);
    }
  };
  interpolateSegments(up_[0], halfBandFor(k, 0), room.added_[1 % 2].data(), counts_[1], added, frames, runner, output);

  // The line takes the span's last `delay` frames: their views, weights
  // and kind, and their kept samples, for which the line's go to the room
  // (those of frames that came in a block of another kind as their views).
  const uint8_t kind = keptFloat ? kKeptFloat : keptPcm ? static_cast<uint8_t>(pcmBits) : kKeptNone;
  const auto tail = static_cast<size_t>(frames - delay);
  float* headFloat = room.keptFloat_.data();
  int32_t* headPcm = room.keptPcm_.data();
  for (int32_t f = 0; f < delay; ++f) {
    const auto slot = static_cast<size_t>((at_ + f) % delay);
    for (size_t ch = 0; ch < 2; ++ch) {
      const size_t d = 2 * slot + ch, s = 2 * (tail + static_cast<size_t>(f)) + ch, h = 2 * static_cast<size_t>(f) + ch;
      if (keptFloat) {
        headFloat[h] = kinds_[slot] == kind ? keptFloat_[d] : static_cast<float>(views_[d]) / 32768.0f;
        keptFloat_[d] = keptFloat[s];
      } else if (keptPcm) {
        // A view times 2^8 or 2^16 fits 32 bits.
        headPcm[h] = kinds_[slot] == kind ? keptPcm_[d] : views_[d] * (int32_t{1} << (pcmBits - 16));
        keptPcm_[d] = keptPcm[s];
      }
      views_[d] = source[s];
    }
    weights_[slot] = weights[frames + f];
    kinds_[slot] = kind;
  }
  // Chunks after the span count the line's steady frames afresh.
  steadyFrames_ = 0;
  if (keptFloat) {
    delayKept(keptFloat, frames, delay, headFloat, weights, runner, then);
  } else if (keptPcm) {
    delayKept(keptPcm, frames, delay, headPcm, weights, runner, then);
  } else {
    then.run(then.context, 0, frames, weights);
  }
}

}  // namespace luminaural
