// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The stream every host but the player goes through: its controls, its
// crossfades and its float edges, held to plain models built from the
// per-frame reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "enhancer/enhancer_stream.h"
#include "tests/signals.h"

namespace luminaural {
namespace {

using testing::Samples;

// Feeds generated signals through an EnhancerStream in blocks of varied sizes and compares the
// samples with an expected stream computed apart from it. The helpers build that expectation from
// whole-stream reference runs, one per mode, and splice two of them together where a switch fades.
// This works because the chain's state moves on the same way in every mode. Control changes act on
// the next block that has frames, so the frame at which a test makes one decides where the model's
// fade starts. Processing overwrites its buffer, so the tests copy the input first.
constexpr int32_t kFrames = 20000;

// Runs the whole input from the load state at one fixed level, so it can only model streams whose
// level never changes; the level-change test steps the reference itself.
Samples referenceWith(const Samples& input, int32_t level, MixOutput output = MixOutput::kEnhanced) {
  return testing::referenceOutput(input, level, output);
}

// Feeds the stream consecutive blocks of `blockFrames`, calling `before`
// with the frame index ahead of each block.
template <typename Before>
Samples runInBlocks(EnhancerStream& stream, const Samples& input, size_t blockFrames, Before before) {
  Samples out = input;
  const size_t frames = input.size() / 2;
  // blockFrames must be above zero, or `at` would never advance.
  for (size_t at = 0; at < frames; at += blockFrames) {
    before(at);
    // The last block is cut to what remains: 20000 frames in blocks of 576 end with one of 416.
    const size_t n = std::min(blockFrames, frames - at);
    stream.process(out.data() + 2 * at, static_cast<int32_t>(n));
  }
  return out;
}

TEST(StreamControls, HostValuesBecomeLevelsAndSwitches) {
  // Halves round up (27.5 gives 28, 27.49 gives 27), values outside 0..100 clamp, and NaN gives
  // the default level. The 1e300 and infinity rows need the range handled before any conversion to
  // an integer, which C++ leaves undefined for doubles that do not fit.
  const struct {
    double value;
    int32_t level;
  } levels[] = {
      {28, 28},
      {0, 0},
      {100, 100},
      {-1, 0},
      {101, 100},
      {-1e300, 0},
      {1e300, 100},
      {27.5, 28},
      {27.49, 27},
      {72.6, 73},
      {0.49, 0},
      {99.5, 100},
      {std::numeric_limits<double>::infinity(), 100},
      {std::numeric_limits<double>::quiet_NaN(), kDefaultHarmonicLevel},
  };
  for (const auto& c : levels) EXPECT_EQ(harmonicLevelFrom(c.value), c.level) << c.value;
  EXPECT_EQ(clampHarmonicLevel(INT64_MIN), 0);
  // Catches narrowing ahead of the clamp: the low 32 bits of INT64_MAX read as -1, which would
  // clamp to 0 instead of 100.
  EXPECT_EQ(clampHarmonicLevel(INT64_MAX), 100);
  EXPECT_EQ(clampHarmonicLevel(55), 55);

  EXPECT_TRUE(switchFrom(1.0));
  // Anything above zero is on, so there is no threshold at one half; negative values and NaN are
  // off.
  EXPECT_TRUE(switchFrom(0.001));
  EXPECT_FALSE(switchFrom(0.0));
  EXPECT_FALSE(switchFrom(-1.0));
  EXPECT_FALSE(switchFrom(std::numeric_limits<double>::quiet_NaN()));

  EnhancerStream stream;
  stream.setHarmonicLevel(-7);
  EXPECT_EQ(stream.controls().harmonicLevel, 0);
  // The setters clamp too, and the derived settings must follow the clamped level: 250 is stored
  // as 100.
  stream.setControls({250, true, false});
  EXPECT_EQ(stream.controls(), (StreamControls{100, true, false}));
  EXPECT_EQ(stream.settings(), effectSettingsFor(100));
}

TEST(StreamControls, FloatEdgesRoundClipAndRoundTrip) {
  // The counter is wider than 16 bits because an int16_t can never exceed INT16_MAX, so the loop
  // would not end.
  for (int32_t n = INT16_MIN; n <= INT16_MAX; ++n) {
    ASSERT_EQ(sampleFromFloat(floatFromSample(static_cast<int16_t>(n))), n) << n;
  }
  // The scale is 32768, so -1.0 lands exactly on INT16_MIN while 1.0 would be 32768, one too many,
  // and clips to 32767. The 1.6 rows tell rounding to nearest (2) from truncation (1).
  const struct {
    float x;
    int16_t n;
  } cases[] = {
      {0.0f, 0},
      {1.0f, INT16_MAX},
      {-1.0f, INT16_MIN},
      {2.5f, INT16_MAX},
      {-7.0f, INT16_MIN},
      {std::numeric_limits<float>::infinity(), INT16_MAX},
      {-std::numeric_limits<float>::infinity(), INT16_MIN},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {1.4f / 32768.0f, 1},
      {1.6f / 32768.0f, 2},
      {-1.6f / 32768.0f, -2},
  };
  for (const auto& c : cases) EXPECT_EQ(sampleFromFloat(c.x), c.n) << c.x;
}

TEST(Stream, EveryLevelGivesTheFrameProcessorsBytesInAnyBlocks) {
  const Samples input = testing::worstCaseStream(kFrames, 81);
  for (int32_t level : {0, 1, 27, 28, 29, 73, 100}) {
    EnhancerStream stream({level, false, false});
    Samples out = input;
    testing::Noise sizes(static_cast<uint32_t>(level) + 5);
    for (size_t at = 0; at < kFrames;) {
      // A draw of 0 makes an empty block, which must change nothing; `at` then stays put and the
      // loop draws again.
      const size_t n = std::min<size_t>(sizes.between(0, 3000), kFrames - at);
      stream.process(out.data() + 2 * at, static_cast<int32_t>(n));
      at += n;
    }
    EXPECT_TRUE(testing::sameSamples(referenceWith(input, level), out)) << "level " << level;
  }
  // The default is the player's stream.
  EnhancerStream stream;
  Samples out = input;
  stream.process(out.data(), kFrames);
  // This overload takes its settings from initEffectSettings, not from effectSettingsFor, so it
  // ties the stream's default controls to the load settings.
  EXPECT_TRUE(testing::sameSamples(testing::referenceOutput(input), out));
}

TEST(Stream, LevelChangesTakeEffectAtTheNextBlockWithoutSmoothing) {
  const Samples input = testing::worstCaseStream(kFrames, 82);
  // The repeated 73 covers setting a level that is already in force.
  const int32_t levels[] = {28, 0, 100, 73, 73, 5, 28};
  // Divides kFrames exactly, so the model below can step whole blocks without trimming the last.
  const size_t block = 1000;
  EnhancerStream stream;
  size_t k = 0;
  // The callback runs once per block, so block b gets levels[b % 7], the same index the model
  // uses.
  const Samples out = runInBlocks(stream, input, block, [&](size_t) { stream.setHarmonicLevel(levels[k++ % 7]); });

  // One state lives through all the level changes: a new level swaps the settings but must not
  // reset the chain's history.
  EnhancerState state;
  Samples expected = input;
  for (size_t at = 0, b = 0; at < kFrames; at += block, ++b) {
    enhanceFramesReference(state, effectSettingsFor(levels[b % 7]), expected.data() + 2 * at,
                           static_cast<int32_t>(block));
  }
  EXPECT_TRUE(testing::sameSamples(expected, out));
  EXPECT_EQ(stream.state(), state);
}

TEST(Stream, ListenAndBypassFromTheStartNeedNoFadeAndKeepTheChainRunning) {
  const Samples input = testing::worstCaseStream(kFrames, 83);
  EnhancerState enhancedState;
  Samples enhanced = input;
  enhanceFramesReference(enhancedState, effectSettingsFor(73), enhanced.data(), kFrames);

  EnhancerStream listen({73, true, false});
  Samples out = input;
  listen.process(out.data(), kFrames);
  EXPECT_TRUE(testing::sameSamples(referenceWith(input, 73, MixOutput::kAddedOnly), out));
  // The samples written differ from the enhanced ones, yet the chain must end in the same state;
  // otherwise a later switch back would not meet the enhanced stream.
  EXPECT_EQ(listen.state(), enhancedState);

  // Bypass wins when both switches are on.
  for (const bool listenToo : {false, true}) {
    EnhancerStream bypass({73, listenToo, true});
    out = input;
    bypass.process(out.data(), kFrames);
    EXPECT_TRUE(testing::sameSamples(input, out));
    EXPECT_EQ(bypass.state(), enhancedState);
  }
}

// What each plain mode writes for the whole stream.
struct ModeOutputs {
  Samples enhanced, listen, bypass;
  // Returns a reference into this struct, so it must not outlive it.
  const Samples& of(StreamMode m) const {
    return m == StreamMode::kEnhanced ? enhanced : (m == StreamMode::kListen ? listen : bypass);
  }
};

ModeOutputs modeOutputs(const Samples& input, int32_t level) {
  return {referenceWith(input, level), referenceWith(input, level, MixOutput::kAddedOnly), input};
}

StreamControls controlsFor(StreamMode m, int32_t level = kDefaultHarmonicLevel) {
  return {level, m == StreamMode::kListen, m == StreamMode::kBypass};
}

// The documented fade, with its own numbers (not the stream's constant, so
// a changed length shows): a + ((b - a) * (i + 1)) / 128 for the 128 frames
// from `start`, with a and b the plain outputs.
void applyFade(Samples& expected, const ModeOutputs& o, StreamMode from, StreamMode to, size_t start) {
  const size_t frames = expected.size() / 2;
  // Frames before `start` keep what the caller put there, and everything from it to the end is
  // rewritten. Several fades must therefore be applied in order of time.
  for (size_t f = start; f < frames; ++f) {
    for (size_t ch = 0; ch < 2; ++ch) {
      const size_t j = 2 * f + ch;
      const int32_t a = o.of(from)[j], b = o.of(to)[j];
      const auto i = static_cast<int32_t>(f - start);
      // The first frame already moves by 1/128 and the last, i = 127, reaches b exactly. With a =
      // 1000 and b = 2000, i = 0 gives 1000 + 1000 / 128 = 1007 and i = 63 gives 1500. The product
      // needs 32 bits: it can reach 65535 * 128.
      expected[j] = static_cast<int16_t>(i < 128 ? a + (b - a) * (i + 1) / 128 : b);
    }
  }
}

TEST(Stream, SwitchesCrossfadeByTheDocumentedFormula) {
  const Samples input = testing::worstCaseStream(kFrames, 84);
  const ModeOutputs outputs = modeOutputs(input, kDefaultHarmonicLevel);
  const StreamMode modes[] = {StreamMode::kEnhanced, StreamMode::kListen, StreamMode::kBypass};
  for (StreamMode from : modes) {
    for (StreamMode to : modes) {
      if (from == to) continue;
      // Blocks of 1, 7 and 100 spread the 128-frame fade over several calls; 576 and 4096 hold it
      // within one.
      for (size_t block : {1, 7, 100, 576, 4096}) {
        EnhancerStream stream(controlsFor(from));
        size_t switchedAt = 0;
        const Samples out = runInBlocks(stream, input, block, [&](size_t at) {
          // Switches at the first block start from 9000 on, which depends on the size: 9002 for
          // blocks of 7, 9216 for 576, 12288 for 4096. Zero in switchedAt means not switched yet.
          if (at >= 9000 && switchedAt == 0) {
            stream.setControls(controlsFor(to));
            switchedAt = at;
          }
        });
        Samples expected = outputs.of(from);
        applyFade(expected, outputs, from, to, switchedAt);
        EXPECT_TRUE(testing::sameSamples(expected, out))
            << static_cast<int>(from) << " to " << static_cast<int>(to) << ", blocks of " << block;
      }
    }
  }
}

TEST(Stream, ASwitchDuringAFadeWaitsForItsEnd) {
  const Samples input = testing::worstCaseStream(kFrames, 85);
  const ModeOutputs outputs = modeOutputs(input, kDefaultHarmonicLevel);
  const size_t block = 10;
  EnhancerStream stream;
  const Samples out = runInBlocks(stream, input, block, [&](size_t at) {
    if (at == 5000) stream.setListen(true);
    // Frame 5050 is inside the first fade. Listen stays on, but bypass outranks it once the switch
    // is taken up.
    if (at == 5050) stream.setBypass(true);
  });
  // The first fade ends with frame 5127, inside the block from 5120, so the
  // second starts with the block at 5130.
  Samples expected = outputs.enhanced;
  applyFade(expected, outputs, StreamMode::kEnhanced, StreamMode::kListen, 5000);
  // Overwrites the tail left by the first fade; frames 5128 and 5129 stay plain listen output.
  applyFade(expected, outputs, StreamMode::kListen, StreamMode::kBypass, 5130);
  EXPECT_TRUE(testing::sameSamples(expected, out));
}

TEST(Stream, RestartsAndEmptyBlocks) {
  const Samples input = testing::worstCaseStream(6000, 86);
  const ModeOutputs outputs = modeOutputs(input, kDefaultHarmonicLevel);

  // A restart brings back the load state; controls changed before the
  // first block apply from its first frame, with no fade, and an empty
  // block in between neither starts the stream nor changes its state.
  EnhancerStream stream;
  Samples scratch = input;
  stream.process(scratch.data(), 3333);
  stream.restart();
  EXPECT_EQ(stream.state(), EnhancerState{});
  stream.setListen(true);
  stream.process(scratch.data(), 0);
  // A count of zero or less must return before the buffer is touched, hence the null pointer.
  stream.process(nullptr, -4);
  EXPECT_EQ(stream.state(), EnhancerState{});
  Samples out = input;
  stream.process(out.data(), 6000);
  EXPECT_TRUE(testing::sameSamples(outputs.listen, out));
  EXPECT_FALSE(stream.fading());

  // Without a restart, an empty block leaves a pending switch pending: the
  // fade starts with the next block that has frames.
  EnhancerStream running;
  out = input;
  running.process(out.data(), 2000);
  running.setBypass(true);
  // The offset counts samples, two per frame, so 4000 is frame 2000.
  running.process(out.data() + 4000, 0);
  EXPECT_FALSE(running.fading());
  running.process(out.data() + 4000, 4000);
  Samples expected = outputs.enhanced;
  applyFade(expected, outputs, StreamMode::kEnhanced, StreamMode::kBypass, 2000);
  EXPECT_TRUE(testing::sameSamples(expected, out));
}

TEST(Stream, FloatBuffersInPlaceAndApartGiveTheSixteenBitOutput) {
  const Samples input = testing::worstCaseStream(kFrames, 87);
  EnhancerStream reference({100, false, false});
  Samples expected = input;
  reference.process(expected.data(), kFrames);

  std::vector<float> left(kFrames), right(kFrames), outLeft(kFrames), outRight(kFrames);
  for (size_t i = 0; i < kFrames; ++i) {
    left[i] = floatFromSample(input[2 * i]);
    right[i] = floatFromSample(input[2 * i + 1]);
  }
  EnhancerStream apart({100, false, false}), inPlace({100, false, false});
  testing::Noise sizes(9);
  for (size_t at = 0; at < kFrames;) {
    const auto n = static_cast<uint32_t>(std::min<size_t>(sizes.between(0, 2500), kFrames - at));
    apart.processFloat(left.data() + at, right.data() + at, outLeft.data() + at, outRight.data() + at, n);
    at += n;
  }
  // Must come after the loop above, since it overwrites the inputs that loop reads. Input and
  // output are the same buffers here, so a sample has to be read before its place is written.
  inPlace.processFloat(left.data(), right.data(), left.data(), right.data(), kFrames);
  for (const auto& [l, r] : {std::pair{&outLeft, &outRight}, std::pair{&left, &right}}) {
    Samples got(2 * kFrames);
    for (size_t i = 0; i < kFrames; ++i) {
      // Every 16-bit value survives the trip through float, so converting back adds no difference
      // of its own.
      got[2 * i] = sampleFromFloat((*l)[i]);
      got[2 * i + 1] = sampleFromFloat((*r)[i]);
    }
    EXPECT_TRUE(testing::sameSamples(expected, got)) << (l == &left ? "in place" : "apart");
  }
}

// Host blocks with their transport; the output must be that of a fresh
// stream from every point where the transport says playback started anew,
// and one stream throughout everywhere else.
TEST(Stream, RestartsWhereAPlayingTransportIsNotWhereTheStreamExpects) {
  struct Block {
    bool known;  // the host reports a transport
    bool playing;
    int64_t songFrame;
    int32_t frames;
    bool restarts;
  };
  struct Case {
    const char* name;
    std::vector<Block> blocks;
  };
  // In the first case two stopped blocks move the expected position to 1400, so playing from 0 is
  // a restart and 900 then follows on. In the loop case the stream expects 0 but hears 4000, runs
  // on to 4800, then restarts at 4000 and again at 9000. In the last, the stopped block's 64 is
  // ignored and 500 matches.
  const Case cases[] = {
      {"stopped, then playing from where it stood",
       {{true, false, 0, 700, false},
        {true, false, 0, 700, false},
        {true, true, 0, 900, true},
        {true, true, 900, 900, false}}},
      {"playing from 0 again after the end, no stopped block between",
       {{true, true, 0, 1000, false},
        {true, true, 1000, 1000, false},
        {true, true, 0, 1000, true},
        {true, true, 1000, 500, false}}},
      {"a loop jump back, and a locate forward",
       {{true, true, 4000, 800, true},
        {true, true, 4800, 800, false},
        {true, true, 4000, 800, true},
        {true, true, 9000, 300, true}}},
      {"a first block without transport, then playing contiguously",
       {{false, false, 0, 576, false}, {true, true, 576, 576, false}, {true, true, 1152, 576, false}}},
      {"stopped blocks ahead of the position keep advancing",
       {{true, false, 64, 500, false}, {true, true, 500, 500, false}, {true, false, 1000, 300, false}}},
  };
  for (const Case& c : cases) {
    int64_t total = 0;
    for (const Block& b : c.blocks) total += b.frames;
    const Samples input = testing::worstCaseStream(static_cast<int32_t>(total), 88);

    EnhancerStream stream;
    Samples got = input;
    Samples expected = input;
    EnhancerStream model;
    size_t at = 0;
    int64_t songFrame = 0;  // where the stream should be next
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      const Block& b = c.blocks[i];
      // Without a transport the stream is not asked at all, but its expected position still
      // advances by the block's frames.
      const bool restarted = b.known && stream.followTransport(b.playing, b.songFrame);
      EXPECT_EQ(restarted, b.restarts) << c.name << ", block " << i;
      // The model never sees the transport: only the table decides when it starts afresh.
      if (b.restarts) model = EnhancerStream{};
      stream.process(got.data() + 2 * at, b.frames);
      model.process(expected.data() + 2 * at, b.frames);
      at += static_cast<size_t>(b.frames);
      // A restart adopts the host's position; otherwise the count goes on from its own, whatever a
      // stopped block reports.
      songFrame = (b.restarts ? b.songFrame : songFrame) + b.frames;
      EXPECT_EQ(stream.expectedSongFrame(), songFrame) << c.name << ", block " << i;
    }
    EXPECT_TRUE(testing::sameSamples(expected, got)) << c.name;
  }

  // Activation: a restart expects song frame 0 again.
  EnhancerStream stream;
  Samples scratch(2 * 100);
  stream.process(scratch.data(), 100);
  EXPECT_EQ(stream.expectedSongFrame(), 100);
  stream.restart();
  EXPECT_EQ(stream.expectedSongFrame(), 0);
  // Playing from 0 is what a restarted stream expects, so it counts as contiguous.
  EXPECT_FALSE(stream.followTransport(true, 0));
}

}  // namespace
}  // namespace luminaural
