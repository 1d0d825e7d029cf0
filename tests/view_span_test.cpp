// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The view above 50 kHz over a long buffer on several threads: each stage
// split into segments must give the one call's bytes and state from any
// state, and a stream's many-blocks entries must give the bytes of its
// block-by-block calls at every high rate, thread count and block size,
// across fades and restarts and buffers that cut segments at odd frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "enhancer/enhancer_stream.h"
#include "enhancer/view_span.h"
#include "tests/signals.h"

namespace luminaural {
namespace {

using testing::Samples;

// Claims `threads` threads and records how many tasks each batch had. It
// runs them in turn, last first (no order is relied on), or each on a
// thread of its own, for the real concurrency (and the sanitizers).
class RecordingRunner final : public TaskRunner {
 public:
  RecordingRunner(int threads, bool onThreads) : threads_(threads), onThreads_(onThreads) {}
  void run(int count, void (*task)(void*, int), void* context) override {
    batches.push_back(count);
    if (onThreads_) {
      std::vector<std::thread> threads;
      for (int i = 1; i < count; ++i) threads.emplace_back(task, context, i);
      task(context, 0);
      for (std::thread& t : threads) t.join();
      return;
    }
    for (int i = count - 1; i >= 0; --i) task(context, i);
  }
  int concurrency() const override { return threads_; }

  std::vector<int> batches;

 private:
  int threads_;
  bool onThreads_;
};

// The batch a stage's run of `frames` should be split into.
std::vector<int> expectedBatches(int threads, int32_t frames) {
  const int count = std::min({threads, kMaxViewSegments, frames / kMinViewSegmentFrames});
  return count > 1 ? std::vector<int>{count} : std::vector<int>{};
}

TEST(ViewSpan, StagesSplitOnTheRunnerGiveTheOneCallsBytesAndState) {
  const Samples x = testing::worstCaseStream(60000, 5);
  std::vector<int32_t> e(x.size());
  testing::Noise noise(3);
  for (int32_t& s : e) s = static_cast<int32_t>(noise.between(0, 1 << 21)) - (1 << 20);
  for (int32_t stages = 1; stages <= kMaxViewStages; ++stages) {
    for (int32_t stage = 0; stage < stages; ++stage) {
      const HalfBand f = halfBandFor(stages, stage);
      // Leads set the parity, the ring's position and (3 frames in, one
      // frame short) a held interpolator frame.
      for (int32_t lead : {0, 3}) {
        for (int32_t frames : {3 * kMinViewSegmentFrames + 1, 50001}) {
          for (int threads : {1, 2, 3, 16}) {
            SCOPED_TRACE(::testing::Message() << "stage " << stage << " of " << stages << ", " << lead << " + "
                                              << frames << " frames, " << threads << " threads");
            HalfBandDecimator down;
            std::vector<int16_t> scratch(x.size());
            decimate(down, f, x.data(), lead, scratch.data());
            HalfBandDecimator plain = down, split = down;
            const int16_t* in = x.data() + 2 * lead;
            std::vector<int16_t> plainOut(x.size()), splitOut(x.size());
            RecordingRunner runner(threads, false);
            const int32_t made = decimate(plain, f, in, frames, plainOut.data());
            ASSERT_EQ(decimateOnRunner(split, f, in, frames, splitOut.data(), runner), made);
            EXPECT_EQ(plainOut, splitOut);
            EXPECT_TRUE(split == plain);
            EXPECT_EQ(runner.batches, expectedBatches(threads, frames));

            HalfBandInterpolator up;
            std::vector<int32_t> wide(2 * x.size());
            interpolate(up, f, e.data(), lead, wide.data(), 2 * lead - (lead > 0 ? 1 : 0));
            ASSERT_EQ(up.held, lead > 0);
            const int32_t* from = e.data() + 2 * lead;
            const int32_t held = up.held ? 1 : 0;
            // Taking the held frame or not, holding one or not; and a call
            // that is not synchronous, which runs whole.
            for (int32_t outFrames : {held + 2 * frames, held + 2 * frames - 1, frames}) {
              HalfBandInterpolator plainUp = up, splitUp = up;
              std::vector<int32_t> plainWide(wide.size()), splitWide(wide.size());
              RecordingRunner upRunner(threads, false);
              interpolate(plainUp, f, from, frames, plainWide.data(), outFrames);
              interpolateOnRunner(splitUp, f, from, frames, splitWide.data(), outFrames, upRunner);
              EXPECT_EQ(plainWide, splitWide) << outFrames << " out";
              EXPECT_TRUE(splitUp == plainUp) << outFrames << " out";
              EXPECT_EQ(upRunner.batches, outFrames == frames ? std::vector<int>{} : expectedBatches(threads, frames))
                  << outFrames << " out";
            }
          }
        }
      }
    }
  }
}

// What a stream is fed: 16-bit samples, 24- or 32-bit PCM with bits below
// the 16-bit step, or such floats.
enum class Kind { kSixteen, kPcm24, kPcm32, kFloat };

const char* nameOf(Kind kind) {
  return kind == Kind::kSixteen ? "16-bit"
         : kind == Kind::kPcm24 ? "24-bit"
         : kind == Kind::kPcm32 ? "32-bit"
                                : "float";
}

// One buffer of the renderer's: the controls taken before it (a change
// starts a fade, so that buffer runs block by block and the delay line
// carries the fade's weights into the next), or a restart.
struct Step {
  int32_t frames;
  StreamControls controls;
  bool restart = false;
};

constexpr StreamControls kEnhanced{28, false, false}, kListen{60, true, false}, kBypass{28, false, true};

// Odd lengths, so spans and segments begin at odd frames; one shorter
// than any delay line, which runs block by block.
const Step kSteps[] = {{70001, kEnhanced}, {3001, kListen},          {40003, kListen}, {20000, kBypass},
                       {33333, kBypass},   {50001, kEnhanced, true}, {100, kEnhanced}, {29999, kEnhanced}};

struct Feed {
  Samples sixteen;
  std::vector<int32_t> pcm;
  std::vector<float> floats;
};

Feed feedFor(Kind kind, const Samples& base) {
  Feed feed;
  feed.sixteen = base;
  feed.pcm.resize(base.size());
  feed.floats.resize(base.size());
  for (size_t i = 0; i < base.size(); ++i) {
    const int32_t fine = static_cast<int32_t>(i % 255) - 127;
    feed.pcm[i] = kind == Kind::kPcm32 ? base[i] * 65536 + fine * 257 : base[i] * 256 + fine;
    feed.floats[i] = (static_cast<float>(base[i]) + static_cast<float>(fine) / 128.0f) / 32768.0f;
  }
  return feed;
}

bool sameFeed(Kind kind, const Feed& a, const Feed& b, size_t& first) {
  for (first = 0; first < a.sixteen.size(); ++first) {
    const bool same = kind == Kind::kSixteen ? a.sixteen[first] == b.sixteen[first]
                      : kind == Kind::kFloat ? std::memcmp(&a.floats[first], &b.floats[first], sizeof(float)) == 0
                                             : a.pcm[first] == b.pcm[first];
    if (!same) return false;
  }
  return true;
}

struct StreamCase {
  double rate;
  Kind kind;
  int32_t blockFrames;
  int threads;
  bool onThreads;
  int64_t room;  // frames reserved
};

void checkStream(const StreamCase& c, const Samples& base) {
  SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << nameOf(c.kind) << ", blocks of " << c.blockFrames << ", "
                                    << c.threads << (c.onThreads ? " threads" : " claimed threads") << ", room "
                                    << c.room);
  const Feed input = feedFor(c.kind, base);
  Feed expected = input, out = input;
  Samples views(base.size()), chained(base.size());
  EnhancerStream byBlock, atOnce, sixteen;
  for (EnhancerStream* s : {&byBlock, &atOnce, &sixteen}) s->setSampleRate(c.rate);
  RecordingRunner runner(c.threads, c.onThreads);
  ViewSpanRoom room;
  room.reserve(c.room);
  size_t at = 0;
  for (const Step& step : kSteps) {
    for (EnhancerStream* s : {&byBlock, &atOnce}) {
      if (step.restart) s->restart();
      s->setControls(step.controls);
    }
    const auto frames = static_cast<size_t>(step.frames);
    for (size_t b = at; b < at + frames; b += static_cast<size_t>(c.blockFrames)) {
      const auto n = static_cast<int32_t>(std::min(static_cast<size_t>(c.blockFrames), at + frames - b));
      switch (c.kind) {
        case Kind::kSixteen:
          byBlock.process(expected.sixteen.data() + 2 * b, n);
          break;
        case Kind::kFloat:
          byBlock.processFloat(expected.floats.data() + 2 * b, n);
          break;
        default:
          byBlock.processPcm(expected.pcm.data() + 2 * b, n, c.kind == Kind::kPcm24 ? 24 : 32);
      }
    }
    const size_t from = 2 * at;
    switch (c.kind) {
      case Kind::kSixteen:
        atOnce.processBlocks(input.sixteen.data() + from, out.sixteen.data() + from, step.frames, c.blockFrames, runner,
                             nullptr, &room);
        break;
      case Kind::kFloat:
        atOnce.processFloatBlocks(out.floats.data() + from, step.frames, c.blockFrames, runner, views.data() + from,
                                  chained.data() + from, nullptr, &room);
        break;
      default:
        atOnce.processPcmBlocks(out.pcm.data() + from, step.frames, c.kind == Kind::kPcm24 ? 24 : 32, c.blockFrames,
                                runner, views.data() + from, chained.data() + from, nullptr, &room);
    }
    at += frames;
  }
  size_t first = 0;
  EXPECT_TRUE(sameFeed(c.kind, expected, out, first))
      << "first difference at frame " << first / 2 << ", " << (first % 2 ? "right" : "left") << " channel";
  EXPECT_TRUE(atOnce.state() == byBlock.state()) << "the chain's final state differs";
  EXPECT_EQ(atOnce.expectedSongFrame(), byBlock.expectedSongFrame());
  // More than one thread: the view's stages did run split.
  if (c.threads > 1) {
    EXPECT_FALSE(runner.batches.empty());
  }
  if (c.kind == Kind::kSixteen) return;
  // The lent buffers: the views the chain heard, and the 16-bit stream's
  // output on them.
  Samples sixteenOut = views;
  at = 0;
  for (const Step& step : kSteps) {
    if (step.restart) sixteen.restart();
    sixteen.setControls(step.controls);
    const auto frames = static_cast<size_t>(step.frames);
    for (size_t b = at; b < at + frames; b += static_cast<size_t>(c.blockFrames)) {
      sixteen.process(sixteenOut.data() + 2 * b,
                      static_cast<int32_t>(std::min(static_cast<size_t>(c.blockFrames), at + frames - b)));
    }
    at += frames;
  }
  for (size_t i = 0; i < base.size(); ++i) {
    const int16_t view = c.kind == Kind::kFloat ? sampleFromFloat(input.floats[i])
                                                : sampleFromPcm(input.pcm[i], c.kind == Kind::kPcm24 ? 24 : 32);
    ASSERT_EQ(views[i], view) << "frame " << i / 2;
  }
  EXPECT_TRUE(testing::sameSamples(sixteenOut, chained));
}

TEST(ViewSpanStream, ManyBlocksOnThreadsAreTheBlockByBlockBytesAtEveryHighRate) {
  size_t frames = 0;
  for (const Step& step : kSteps) frames += static_cast<size_t>(step.frames);
  const Samples base = testing::musicalSignal(frames, 2, 96000);
  std::vector<StreamCase> cases;
  for (double rate : {88200.0, 96000.0, 176400.0, 192000.0}) {
    for (Kind kind : {Kind::kSixteen, Kind::kPcm24, Kind::kPcm32, Kind::kFloat}) {
      for (int threads : {1, 2, 3, 4, 8}) cases.push_back({rate, kind, 577, threads, false, 1 << 17});
    }
    // Blocks of one frame and longer than a span; a room that cuts every
    // buffer into several spans; real threads.
    cases.push_back({rate, Kind::kPcm24, 1, 3, false, 1 << 17});
    cases.push_back({rate, Kind::kFloat, 65536, 3, false, 1 << 17});
    cases.push_back({rate, Kind::kPcm24, 576, 4, false, 20000});
    cases.push_back({rate, Kind::kSixteen, 576, 4, true, 20000});
    cases.push_back({rate, Kind::kFloat, 576, 4, true, 1 << 17});
  }
  for (const StreamCase& c : cases) checkStream(c, base);
}

// Frames that entered the delay line in 16-bit blocks have no kept sample:
// a span of wide blocks after them lets them out as their views, not as
// the kept samples of wide frames the line held before them.
TEST(ViewSpanStream, FramesOfSixteenBitBlocksLeaveASpanAsTheirViews) {
  const Samples base = testing::musicalSignal(43000, 4, 96000);
  const size_t wideHead = 2000, sixteenHead = 1000, from = wideHead + sixteenHead;
  for (double rate : {96000.0, 192000.0}) {
    for (Kind kind : {Kind::kPcm24, Kind::kFloat}) {
      SCOPED_TRACE(::testing::Message() << rate << " Hz, " << nameOf(kind));
      const Feed input = feedFor(kind, base);
      Feed expected = input, out = input;
      const auto wideBlocks = [&](EnhancerStream& s, Feed& feed, size_t at, size_t frames) {
        for (size_t b = at; b < at + frames; b += 576) {
          const auto n = static_cast<int32_t>(std::min<size_t>(576, at + frames - b));
          if (kind == Kind::kFloat) {
            s.processFloat(feed.floats.data() + 2 * b, n);
          } else {
            s.processPcm(feed.pcm.data() + 2 * b, n, 24);
          }
        }
      };
      EnhancerStream byBlock, atOnce;
      for (auto [s, feed] : {std::pair{&byBlock, &expected}, std::pair{&atOnce, &out}}) {
        s->setSampleRate(rate);
        wideBlocks(*s, *feed, 0, wideHead);
        Samples sixteen(base.begin() + 2 * wideHead, base.begin() + 2 * from);
        s->process(sixteen.data(), static_cast<int32_t>(sixteenHead));
      }
      const size_t rest = base.size() / 2 - from;
      wideBlocks(byBlock, expected, from, rest);
      RecordingRunner runner(4, false);
      ViewSpanRoom room;
      room.reserve(static_cast<int64_t>(rest));
      Samples views(2 * rest), chained(2 * rest);
      if (kind == Kind::kFloat) {
        atOnce.processFloatBlocks(out.floats.data() + 2 * from, static_cast<int64_t>(rest), 576, runner, views.data(),
                                  chained.data(), nullptr, &room);
      } else {
        atOnce.processPcmBlocks(out.pcm.data() + 2 * from, static_cast<int64_t>(rest), 24, 576, runner, views.data(),
                                chained.data(), nullptr, &room);
      }
      ASSERT_FALSE(runner.batches.empty());
      size_t first = 0;
      EXPECT_TRUE(sameFeed(kind, expected, out, first)) << "first difference at frame " << first / 2;
    }
  }
}

}  // namespace
}  // namespace luminaural
