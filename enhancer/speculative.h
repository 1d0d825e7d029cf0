// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Running one long stretch of a stream on several threads at once, with
// the same bytes and the same state as running it in order.
//
// Most of the chain's memory is short: the histories hold the last three
// inputs, the shifter's ring the last 150 frames, and the meters and swing
// trackers decay geometrically. So a segment's starting state can usually
// be guessed: take the load state, give its shifter the read and write
// positions and phase the true stream will have (they depend only on the
// frame count), and run it over the kSpeculationWarmUpFrames frames of
// input before the segment. Every segment but the first starts from such a
// guess, all of them at once; afterwards, in order, each guess is compared
// with the state the previous segment truly ended in, and a segment whose
// guess was wrong is computed again from the true state. The result is
// exact by that check, whatever the signal; only the speed depends on how
// often the guess holds.
//
// It does not always hold: the meters and trackers truncate as they decay,
// so a steady signal can hold them at more than one level, and two states
// that differ at the start of a steady stretch can stay apart until the
// signal changes. A warm-up that starts inside such a stretch then fails
// however long it is.
//
// Nothing here makes threads: the caller lends a TaskRunner. Nothing
// allocates, locks or does I/O.
#pragma once

#include <cstdint>

#include "enhancer/frame_processor.h"

namespace luminaural {

// Frames of real input a guessed state runs over before its segment starts.
// Measured on segments of about 65536 frames: on music every guess holds
// from 384 frames on; on the worst-case test stream (full-scale squares and
// noise in 3000-frame sections, a quarter of them silence) 13% fail at
// 384, 8% at 1536 and none from 3072, once the warm-up reaches back past a
// whole section; steady squares fail at any length. A warm-up costs its
// length once per segment, a failure a whole segment more, so music, the
// case that matters, sets the length.
inline constexpr int32_t kSpeculationWarmUpFrames = 384;

// Runs task(context, i) once for every i in [0, count) and returns when all
// have finished. An implementation may run them at once on several threads.
class TaskRunner {
 public:
  virtual void run(int count, void (*task)(void* context, int index), void* context) = 0;
  // How many tasks it runs at once (1: one after another).
  virtual int concurrency() const = 0;

 protected:
  ~TaskRunner() = default;
};

// A TaskRunner that runs the tasks in order on the calling thread.
class SerialRunner final : public TaskRunner {
 public:
  void run(int count, void (*task)(void* context, int index), void* context) override {
    for (int i = 0; i < count; ++i) task(context, i);
  }
  int concurrency() const override { return 1; }
};

// The guessed state frames after `from`: the load state with from's
// shifter positions and phase moved on by `frames` frames.
EnhancerState guessedStateAfter(const EnhancerState& from, int64_t frames);

// What a speculative run did, for tests and tools.
struct SpeculationCounts {
  int64_t segments = 0;    // started from a guess
  int64_t recomputed = 0;  // of those, computed again in order
};

// Runs input (frameCount interleaved stereo frames) through the chain into
// output, as consecutive enhanceFrames calls of blockFrames frames each
// (the last perhaps shorter) would, leaving `state` where they would. Up
// to runner.concurrency() segments of whole blocks (at most
// kMaxSpeculativeSegments, each at least kMinSpeculativeSegmentFrames
// long) run on the runner at once. input and output must not overlap.
void enhanceBlocksSpeculatively(EnhancerState& state, const EffectSettings& settings, const int16_t* input,
                                int16_t* output, int64_t frameCount, int32_t blockFrames, MixOutput mix,
                                TaskRunner& runner, SpeculationCounts* counts = nullptr);

// Shortest segment worth a guess: below it the warm-up costs more than the
// parallel run gains.
inline constexpr int64_t kMinSpeculativeSegmentFrames = 16 * kSpeculationWarmUpFrames;
inline constexpr int kMaxSpeculativeSegments = 16;

}  // namespace luminaural
