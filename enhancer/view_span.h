// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The view above 50 kHz (rate_view.h) over a long buffer at once, on
// threads a caller lends: the renderer's buffers of many blocks.
//
// The half-band stages have no recurrence: each output depends only on the
// last few dozen inputs, which the stage's ring holds. So a stage's run
// over a buffer splits into segments, each started from the state the run
// would have reached there (the ring filled with the inputs just before
// the segment, the parity and the held frame as they would be), that
// together give exactly the run's bytes and leave its state, in any order
// and on any threads. The source's delay line is a copy with a fixed lag,
// split the same way. Only the chain between the stages has a recurrence;
// it goes through enhanceBlocksSpeculatively (speculative.h).
//
// Nothing here makes threads, locks or does I/O, and nothing allocates but
// ViewSpanRoom::reserve(), which its owner calls outside the audio path.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "enhancer/rate_view.h"
#include "enhancer/speculative.h"

namespace luminaural {

// Shortest segment a stage's run is split into: below it, filling a
// segment's ring and handing it to a thread cost more than the thread
// gains.
inline constexpr int32_t kMinViewSegmentFrames = 4096;
inline constexpr int kMaxViewSegments = 16;

// Segments for a run of `frames` on the runner: one per thread, each at
// least kMinViewSegmentFrames long (1: the run as it is).
inline int viewSegmentsFor(int64_t frames, const TaskRunner& runner) {
  const int64_t count = std::min<int64_t>({runner.concurrency(), kMaxViewSegments, frames / kMinViewSegmentFrames});
  return static_cast<int>(std::max<int64_t>(count, 1));
}

// Segment i of `count` over `frames` begins here; the last ends at `frames`.
inline int64_t viewSegmentBegin(int64_t frames, int i, int count) {
  return frames * i / count;
}

// task(i) for every i in [0, count) on the runner.
template <typename Task>
void runOnRunner(TaskRunner& runner, int count, Task& task) {
  runner.run(
      count, [](void* context, int index) { (*static_cast<Task*>(context))(index); }, &task);
}

// each(first, end) over the segments of [0, frames), on the runner: for
// work on frames that depend on nothing but themselves.
template <typename Each>
void forViewSegments(TaskRunner& runner, int64_t frames, const Each& each) {
  const int count = viewSegmentsFor(frames, runner);
  auto task = [&](int i) { each(viewSegmentBegin(frames, i, count), viewSegmentBegin(frames, i + 1, count)); };
  runOnRunner(runner, count, task);
}

// What a span's output frames [first, end) go through once they are made
// and their kept samples delayed (the edges' outputs), on the thread that
// made them: weights[i] is frame i's residual weight.
struct SpanOutput {
  void (*run)(void* context, int32_t first, int32_t end, const uint8_t* weights) = nullptr;
  void* context = nullptr;
};

// decimate() and interpolate() over a whole buffer, in up to
// runner.concurrency() segments at once: the same output and the same
// state as one call. interpolateOnRunner splits only a synchronous call
// (outFrames twice inFrames, with the held frame before and perhaps one
// held after, as the view calls it); any other runs as one call.
int32_t decimateOnRunner(HalfBandDecimator& state, const HalfBand& filter, const int16_t* in, int32_t frames,
                         int16_t* out, TaskRunner& runner);
void interpolateOnRunner(HalfBandInterpolator& state, const HalfBand& filter, const int32_t* in, int32_t inFrames,
                         int32_t* out, int32_t outFrames, TaskRunner& runner);

// The buffers a span of source frames goes through on its way down to the
// view and back (ViewPath::downSpan and upSpan): lent by the caller of a
// stream's many-blocks entries and reused from buffer to buffer.
class ViewSpanRoom {
 public:
  // The shortest room reserve() makes: every span is then longer than the
  // longest delay line (kMaxViewLatency), however a buffer is cut.
  static constexpr int32_t kMinFrames = 8192;
  static constexpr int32_t kMaxFrames = 1 << 24;

  // Room for spans of up to `frames` source frames (clamped to
  // [kMinFrames, kMaxFrames]); never shrinks. Allocates.
  void reserve(int64_t frames);
  int32_t capacity() const { return capacity_; }

 private:
  friend class ViewPath;

  int32_t capacity_ = 0;
  std::vector<int16_t> levels_[kMaxViewStages];  // each stage's output on the way down
  std::vector<int16_t> chained_;                 // the chain's output on the view
  // The added part on its way up: level j (j halvings from the source) in
  // added_[j % 2], so the source rate's lands in the larger one.
  std::vector<int32_t> added_[2];
  // The delayed frames' residual weights: the line's, then the span's own
  // (the latter also the line's next contents).
  std::vector<uint8_t> weights_;
  // The kept samples a segment's frames are delayed onto: the line's for
  // the first, the `delay` before it for each other one.
  std::vector<float> keptFloat_;
  std::vector<int32_t> keptPcm_;
};

}  // namespace luminaural
