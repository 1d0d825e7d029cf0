// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "enhancer/speculative.h"

#include <algorithm>
#include <cstring>

namespace luminaural {

EnhancerState guessedStateAfter(const EnhancerState& from, int64_t frames) {
  EnhancerState guess{};
  const HarmonicShifter& s = from.shifter;
  // Every frame writes one stereo entry; every frame entered in phase 0
  // moves the read position on by three entries' worth (6).
  const int64_t reads = s.phase == 0 ? (frames + 1) / 2 : frames / 2;
  guess.shifter.writePosition =
      static_cast<int32_t>((s.writePosition + 2 * (frames % (kRingLength / 2))) % kRingLength);
  guess.shifter.readPosition = static_cast<int32_t>((s.readPosition + 6 * (reads % (kRingLength / 6))) % kRingLength);
  guess.shifter.phase = static_cast<int32_t>((s.phase + frames % 2) % 2);
  return guess;
}

namespace {

struct Segment {
  int64_t begin = 0;  // frames from the start of the run
  int64_t end = 0;
  EnhancerState guess;  // where the segment starts (the first: the true state)
  EnhancerState ended;  // where it ended from there
};

struct Run {
  const EffectSettings* settings;
  const int16_t* input;
  int16_t* output;
  int32_t blockFrames;
  MixOutput mix;
  Segment segments[kMaxSpeculativeSegments];
};

size_t samplesOf(int64_t frames) {
  return 2 * static_cast<size_t>(frames);
}

// The segment's blocks from `state` on, from input into output.
void runSegment(const Run& run, const Segment& segment, EnhancerState& state) {
  std::memcpy(run.output + samplesOf(segment.begin), run.input + samplesOf(segment.begin),
              sizeof(int16_t) * samplesOf(segment.end - segment.begin));
  for (int64_t at = segment.begin; at < segment.end;) {
    // Blocks are counted from the start of the run, so a segment that
    // starts on a block boundary splits its frames as the run would.
    const auto frames = static_cast<int32_t>(std::min<int64_t>(run.blockFrames, segment.end - at));
    enhanceFrames(state, *run.settings, run.output + samplesOf(at), frames, run.mix);
    at += frames;
  }
}

void runGuessed(void* context, int index) {
  Run& run = *static_cast<Run*>(context);
  Segment& segment = run.segments[index];
  if (index > 0) {
    // The warm-up's output is thrown away; only the state it reaches counts.
    int16_t warmUp[2 * kSpeculationWarmUpFrames];
    std::memcpy(warmUp, run.input + samplesOf(segment.begin - kSpeculationWarmUpFrames), sizeof(warmUp));
    enhanceFrames(segment.guess, *run.settings, warmUp, kSpeculationWarmUpFrames);
  }
  segment.ended = segment.guess;
  runSegment(run, segment, segment.ended);
}

}  // namespace

void enhanceBlocksSpeculatively(EnhancerState& state, const EffectSettings& settings, const int16_t* input,
                                int16_t* output, int64_t frameCount, int32_t blockFrames, MixOutput mix,
                                TaskRunner& runner, SpeculationCounts* counts) {
  if (frameCount <= 0) return;
  blockFrames = std::max(blockFrames, 1);
  Run run{&settings, input, output, blockFrames, mix, {}};
  const int64_t blocks = (frameCount + blockFrames - 1) / blockFrames;
  int64_t wanted = std::min<int64_t>(
      {runner.concurrency(), kMaxSpeculativeSegments, blocks, frameCount / kMinSpeculativeSegmentFrames});
  const int count = static_cast<int>(std::max<int64_t>(wanted, 1));
  for (int i = 0; i < count; ++i) {
    Segment& segment = run.segments[i];
    segment.begin = std::min(frameCount, blocks * i / count * blockFrames);
    segment.end = std::min(frameCount, blocks * (i + 1) / count * blockFrames);
  }
  // Long blocks can leave a segment too short to have its warm-up inside
  // the run (or empty): then the run goes in order.
  bool split = count > 1;
  for (int i = 1; i < count; ++i) {
    if (run.segments[i].begin < kSpeculationWarmUpFrames || run.segments[i].begin >= run.segments[i].end) split = false;
  }
  if (!split) {
    Segment whole;
    whole.end = frameCount;
    runSegment(run, whole, state);
    return;
  }
  run.segments[0].guess = state;
  for (int i = 1; i < count; ++i) {
    run.segments[i].guess = guessedStateAfter(state, run.segments[i].begin - kSpeculationWarmUpFrames);
  }
  runner.run(count, runGuessed, &run);

  EnhancerState truth = run.segments[0].ended;
  int64_t recomputed = 0;
  for (int i = 1; i < count; ++i) {
    Segment& segment = run.segments[i];
    if (segment.guess == truth) {
      truth = segment.ended;
    } else {
      runSegment(run, segment, truth);
      ++recomputed;
    }
  }
  state = truth;
  if (counts) {
    counts->segments += count - 1;
    counts->recomputed += recomputed;
  }
}

}  // namespace luminaural
