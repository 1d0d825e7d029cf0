// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Long runs split into segments that start from guessed states: the bytes
// and the final state must be the plain run's whatever the signal, the
// guesses must mostly hold where they are meant to (or the split gains
// nothing), and a wrong guess must be caught and recomputed.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "enhancer/enhancer_stream.h"
#include "enhancer/speculative.h"
#include "tests/signals.h"

namespace luminaural {
namespace {

using testing::Samples;

// Claims `threads` threads but runs the tasks in turn: the split and the
// checks are the same, and a failure is reproducible.
class InTurnRunner final : public TaskRunner {
 public:
  explicit InTurnRunner(int threads) : threads_(threads) {}
  void run(int count, void (*task)(void*, int), void* context) override {
    for (int i = count - 1; i >= 0; --i) task(context, i);  // later segments first: no order is relied on
  }
  int concurrency() const override { return threads_; }

 private:
  int threads_;
};

// A thread per task, for the real concurrency (and ThreadSanitizer).
class ThreadPerTask final : public TaskRunner {
 public:
  void run(int count, void (*task)(void*, int), void* context) override {
    std::vector<std::thread> threads;
    for (int i = 1; i < count; ++i) threads.emplace_back(task, context, i);
    task(context, 0);
    for (std::thread& t : threads) t.join();
  }
  int concurrency() const override { return 4; }
};

struct Signal {
  const char* name;
  Samples samples;
};

std::vector<Signal> signalsUnderTest() {
  constexpr std::size_t kFrames = 200000;
  return {{"worst case", testing::worstCaseStream(kFrames)},
          {"musical", testing::musicalSignal(kFrames)},
          {"alternating squares", testing::alternatingSquares(kFrames)}};
}

TEST(Speculation, GuessedPositionsAreTheTrueStreamsAfterAnyCount) {
  const Samples input = testing::worstCaseStream(1000);
  for (int64_t start : {0, 1, 7, 150}) {
    EnhancerState from;
    Samples head(input.begin(), input.begin() + 2 * start);
    enhanceFramesReference(from, effectSettingsFor(kDefaultHarmonicLevel), head.data(), static_cast<int32_t>(start));
    for (int64_t ahead :
         {int64_t{0}, int64_t{1}, int64_t{2}, int64_t{149}, int64_t{150}, int64_t{301}, int64_t{1} << 40}) {
      EnhancerState truth = from;
      const int64_t run = ahead % 900;  // the positions repeat every 150 frames
      Samples rest(input.begin(), input.begin() + 2 * run);
      enhanceFramesReference(truth, effectSettingsFor(kDefaultHarmonicLevel), rest.data(), static_cast<int32_t>(run));
      const EnhancerState guess = guessedStateAfter(from, ahead);
      EXPECT_EQ(guess.shifter.writePosition, truth.shifter.writePosition) << start << " + " << ahead;
      EXPECT_EQ(guess.shifter.readPosition, truth.shifter.readPosition) << start << " + " << ahead;
      EXPECT_EQ(guess.shifter.phase, truth.shifter.phase) << start << " + " << ahead;
    }
  }
}

TEST(Speculation, SplitRunsGiveThePlainBytesAndStateOnEverySignal) {
  InTurnRunner runner(4);
  for (const Signal& signal : signalsUnderTest()) {
    for (MixOutput mix : {MixOutput::kEnhanced, MixOutput::kAddedOnly}) {
      for (int32_t level : {0, 28, 100}) {
        for (int32_t blockFrames : {1, 576, 4096}) {
          SCOPED_TRACE(::testing::Message() << signal.name << ", level " << level << ", blocks of " << blockFrames
                                            << (mix == MixOutput::kAddedOnly ? ", added only" : ""));
          const EffectSettings settings = effectSettingsFor(level);
          // Start mid-stream, so the guesses' positions start from a
          // state that is not the load state.
          const std::size_t lead = 1234;
          EnhancerState plainState;
          Samples plain = signal.samples;
          enhanceFramesReference(plainState, settings, plain.data(), static_cast<int32_t>(plain.size() / 2), mix);

          Samples out(signal.samples.size());
          std::copy(plain.begin(), plain.begin() + 2 * lead, out.begin());
          EnhancerState headState;
          Samples head(signal.samples.begin(), signal.samples.begin() + 2 * lead);
          enhanceFramesReference(headState, settings, head.data(), static_cast<int32_t>(lead), mix);
          SpeculationCounts counts;
          enhanceBlocksSpeculatively(headState, settings, signal.samples.data() + 2 * lead, out.data() + 2 * lead,
                                     static_cast<int64_t>(signal.samples.size() / 2 - lead), blockFrames, mix, runner,
                                     &counts);
          EXPECT_EQ(counts.segments, 3);
          EXPECT_TRUE(testing::sameSamples(plain, out));
          EXPECT_TRUE(headState == plainState) << "the final state differs";
        }
      }
    }
  }
}

TEST(Speculation, GuessesHoldOnMusicAndWorstCaseAndWrongOnesAreRecomputed) {
  InTurnRunner runner(8);
  const EffectSettings settings = effectSettingsFor(kDefaultHarmonicLevel);
  for (const Signal& signal : signalsUnderTest()) {
    SpeculationCounts counts;
    EnhancerState state;
    // Many runs of 24576 frames (three segments of 8192), as a renderer's
    // buffers would come.
    constexpr std::size_t kRun = 24576;
    Samples out(2 * (signal.samples.size() / 2 / kRun * kRun));
    for (std::size_t at = 0; at < out.size() / 2; at += kRun) {
      enhanceBlocksSpeculatively(state, settings, signal.samples.data() + 2 * at, out.data() + 2 * at, kRun, 576,
                                 MixOutput::kEnhanced, runner, &counts);
    }
    SCOPED_TRACE(::testing::Message() << signal.name << ": " << counts.recomputed << " of " << counts.segments
                                      << " guesses failed");
    ASSERT_GT(counts.segments, 0);
    EXPECT_TRUE(testing::sameSamples(
        testing::referenceOutput(Samples(signal.samples.begin(), signal.samples.begin() + out.size())), out));
    if (std::string(signal.name) == "alternating squares") {
      EXPECT_GT(counts.recomputed, 0) << "the adversarial signal no longer defeats a guess; the recompute is untested";
    } else {
      EXPECT_LE(counts.recomputed * 4, counts.segments) << "more than a quarter of the guesses failed";
    }
  }
}

TEST(Speculation, OnThreadsTheBytesAreThePlainOnes) {
  ThreadPerTask runner;
  for (const Signal& signal : signalsUnderTest()) {
    SCOPED_TRACE(signal.name);
    EnhancerState plainState;
    const Samples plain = testing::referenceOutput(signal.samples, &plainState);
    EnhancerState state;
    Samples out(signal.samples.size());
    SpeculationCounts counts;
    enhanceBlocksSpeculatively(state, effectSettingsFor(kDefaultHarmonicLevel), signal.samples.data(), out.data(),
                               static_cast<int64_t>(out.size() / 2), 576, MixOutput::kEnhanced, runner, &counts);
    EXPECT_EQ(counts.segments, 3);
    EXPECT_TRUE(testing::sameSamples(plain, out));
    EXPECT_TRUE(state == plainState);
  }
}

TEST(Speculation, ShortRunsAndLongBlocksStayInOrder) {
  InTurnRunner runner(4);
  const Samples input = testing::worstCaseStream(3 * kMinSpeculativeSegmentFrames);
  const Samples plain = testing::referenceOutput(input);
  // Too short for two segments; a block longer than the run's quarters.
  for (auto [frames, blockFrames] : {std::pair<int64_t, int32_t>{kMinSpeculativeSegmentFrames + 5, 576},
                                     {3 * kMinSpeculativeSegmentFrames, 1 << 20}}) {
    SpeculationCounts counts;
    EnhancerState state;
    Samples out(2 * static_cast<std::size_t>(frames));
    enhanceBlocksSpeculatively(state, effectSettingsFor(kDefaultHarmonicLevel), input.data(), out.data(), frames,
                               blockFrames, MixOutput::kEnhanced, runner, &counts);
    EXPECT_EQ(counts.segments, 0) << frames;
    EXPECT_TRUE(testing::sameSamples(Samples(plain.begin(), plain.begin() + 2 * frames), out));
  }
}

// The stream's many-blocks entry against its own block-by-block process(),
// in every mode, and across a switch whose fade must not be skipped.
TEST(Speculation, StreamBlocksAtOnceMatchBlockByBlockInEveryModeAndAcrossFades) {
  InTurnRunner runner(4);
  const Samples input = testing::musicalSignal(100000);
  const std::size_t firstFrames = 40000;
  for (StreamControls first :
       {StreamControls{28, false, false}, StreamControls{60, true, false}, StreamControls{28, false, true}}) {
    for (StreamControls second :
         {StreamControls{28, false, false}, StreamControls{60, true, false}, StreamControls{28, false, true}}) {
      SCOPED_TRACE(::testing::Message() << "listen " << first.listen << " bypass " << first.bypass << " then listen "
                                        << second.listen << " bypass " << second.bypass);
      EnhancerStream byBlock(first);
      Samples expected = input;
      for (std::size_t at = 0; at < input.size() / 2; at += 576) {
        if (at == 576 * (firstFrames / 576)) byBlock.setControls(second);
        byBlock.process(expected.data() + 2 * at,
                        static_cast<int32_t>(std::min<std::size_t>(576, input.size() / 2 - at)));
      }
      EnhancerStream atOnce(first);
      Samples out(input.size());
      const std::size_t split = 576 * (firstFrames / 576);
      SpeculationCounts counts;
      atOnce.processBlocks(input.data(), out.data(), static_cast<int64_t>(split), 576, runner, &counts);
      atOnce.setControls(second);
      atOnce.processBlocks(input.data() + 2 * split, out.data() + 2 * split,
                           static_cast<int64_t>(input.size() / 2 - split), 576, runner, &counts);
      EXPECT_TRUE(testing::sameSamples(expected, out));
      EXPECT_TRUE(atOnce.state() == byBlock.state());
      // The first run always splits; the second only when no fade starts.
      EXPECT_EQ(counts.segments, modeOf(first) == modeOf(second) ? 6 : 3);
    }
  }
}

// The same for the wide edges: 24- and 32-bit PCM and floats with bits
// below the 16-bit step, at 44.1 kHz (where the chain runs at once over the
// runner) and at 96 kHz (block by block through the view), in every pair of
// modes. The lent buffers hold the views the chain heard and its output.
TEST(Speculation, WideStreamBlocksAtOnceMatchBlockByBlock) {
  InTurnRunner runner(4);
  const Samples base = testing::musicalSignal(60000);
  const std::size_t frames = base.size() / 2, split = 576 * (30000 / 576);
  const StreamControls modes[] = {{28, false, false}, {60, true, false}, {28, false, true}};
  for (const double rate : {44100.0, 96000.0}) {
    for (const int32_t bits : {24, 32, 0}) {  // 0: floats
      std::vector<int32_t> pcm(base.size());
      std::vector<float> floats(base.size());
      for (std::size_t i = 0; i < base.size(); ++i) {
        const int32_t fine = static_cast<int32_t>(i % 255) - 127;
        pcm[i] = bits == 32 ? base[i] * 65536 + fine * 257 : base[i] * 256 + fine;
        floats[i] = (static_cast<float>(base[i]) + static_cast<float>(fine) / 128.0f) / 32768.0f;
      }
      for (const StreamControls& first : modes) {
        for (const StreamControls& second : modes) {
          SCOPED_TRACE(::testing::Message()
                       << rate << " Hz, " << bits << " bits, listen " << first.listen << " bypass " << first.bypass
                       << " then listen " << second.listen << " bypass " << second.bypass);
          EnhancerStream byBlock(first), atOnce(first), sixteen(first);
          for (EnhancerStream* s : {&byBlock, &atOnce, &sixteen}) s->setSampleRate(rate);
          std::vector<int32_t> pcmExpected = pcm, pcmOut = pcm;
          std::vector<float> floatExpected = floats, floatOut = floats;
          Samples views(base.size()), chained(base.size()), sixteenOut(base.size());
          for (std::size_t at = 0; at < frames; at += 576) {
            if (at == split) byBlock.setControls(second);
            const auto n = static_cast<int32_t>(std::min<std::size_t>(576, frames - at));
            if (bits != 0) {
              byBlock.processPcm(pcmExpected.data() + 2 * at, n, bits);
            } else {
              byBlock.processFloat(floatExpected.data() + 2 * at, n);
            }
          }
          for (const auto& [from, count] : {std::pair{std::size_t{0}, split}, std::pair{split, frames - split}}) {
            if (from == split) atOnce.setControls(second);
            if (bits != 0) {
              atOnce.processPcmBlocks(pcmOut.data() + 2 * from, static_cast<int64_t>(count), bits, 576, runner,
                                      views.data() + 2 * from, chained.data() + 2 * from);
            } else {
              atOnce.processFloatBlocks(floatOut.data() + 2 * from, static_cast<int64_t>(count), 576, runner,
                                        views.data() + 2 * from, chained.data() + 2 * from);
            }
          }
          if (bits != 0) {
            ASSERT_EQ(pcmOut, pcmExpected);
          } else {
            ASSERT_EQ(0, std::memcmp(floatOut.data(), floatExpected.data(), sizeof(float) * floats.size()));
          }
          EXPECT_TRUE(atOnce.state() == byBlock.state());
          // The views are the input's; the chain's output is the 16-bit
          // stream's on them.
          for (std::size_t i = 0; i < base.size(); ++i) {
            const int16_t view = bits != 0 ? sampleFromPcm(pcm[i], bits) : sampleFromFloat(floats[i]);
            ASSERT_EQ(views[i], view) << i;
          }
          sixteenOut = views;
          for (std::size_t at = 0; at < frames; at += 576) {
            if (at == split) sixteen.setControls(second);
            sixteen.process(sixteenOut.data() + 2 * at, static_cast<int32_t>(std::min<std::size_t>(576, frames - at)));
          }
          EXPECT_TRUE(testing::sameSamples(sixteenOut, chained));
        }
      }
    }
  }
}

}  // namespace
}  // namespace luminaural
