// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The stream's wide edges: float and 24/32-bit PCM in, the chain on the
// 16-bit view, and out the chain's output plus what the view dropped. Held
// to the per-frame reference on views computed here independently, and the
// vector edges to their per-sample definition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "enhancer/edge_loops.h"
#include "enhancer/enhancer_stream.h"
#include "tests/signals.h"

namespace luminaural {
namespace {

using testing::Noise;
using testing::Samples;

constexpr int32_t kFrames = 24000;

int32_t between(Noise& noise, int32_t lo, int32_t hi) {
  return static_cast<int32_t>(noise.between(static_cast<uint32_t>(lo), static_cast<uint32_t>(hi)));
}

// The view of a float, from its exact double value: nearest, ties to even,
// clipped, NaN as 0.
int16_t viewOf(float x) {
  if (std::isnan(x)) return 0;
  const double scaled = std::clamp(static_cast<double>(x) * 32768.0, -32768.0, 32767.0);
  return static_cast<int16_t>(std::nearbyint(scaled));
}

// The view of a 24-bit sample in integers: x / 256 to nearest, ties to even.
int16_t viewOf24(int32_t x) {
  const int32_t floor = (x - ((x % 256 + 256) % 256)) / 256;
  const int32_t rest = x - 256 * floor;
  int32_t q = floor + (rest > 128 || (rest == 128 && floor % 2 != 0) ? 1 : 0);
  return static_cast<int16_t>(std::min(q, 32767));
}

// The same rule for 32 bits, from its definition: x / 65536 lies between
// floor and floor + 1; the nearer one, the even one at a half, clipped.
int16_t viewOf32(int32_t x) {
  const int64_t floor = (int64_t{x} - ((int64_t{x} % 65536 + 65536) % 65536)) / 65536;
  const int64_t rest = int64_t{x} - 65536 * floor;
  const int64_t q = floor + (rest > 32768 || (rest == 32768 && floor % 2 != 0) ? 1 : 0);
  return static_cast<int16_t>(std::min<int64_t>(q, 32767));
}

StreamControls controlsFor(StreamMode mode) {
  return {kDefaultHarmonicLevel, mode == StreamMode::kListen, mode == StreamMode::kBypass};
}

// The chain's output on the views in a mode: the reference, or the views
// themselves in bypass.
Samples chainOutput(const Samples& views, StreamMode mode) {
  if (mode == StreamMode::kBypass) return views;
  return testing::referenceOutput(views, kDefaultHarmonicLevel,
                                  mode == StreamMode::kListen ? MixOutput::kAddedOnly : MixOutput::kEnhanced);
}

// Music-like floats with detail below the 16-bit step, stretches beyond
// full scale (peaks near +6 dBFS), a tail at -120 dBFS, and a few
// non-finite values.
std::vector<float> wideFloats() {
  const Samples base = testing::musicalSignal(kFrames, 5);
  Noise noise(77);
  std::vector<float> x(base.size());
  for (size_t i = 0; i < x.size(); ++i) {
    const double fine = static_cast<double>(between(noise, -1000, 1000)) / 1000.0 / 32768.0;
    double v = static_cast<double>(base[i]) / 32768.0 + fine;
    if (i / 2 >= 6000 && i / 2 < 9000) v *= 8.0;  // beyond full scale
    if (i / 2 >= 20000) v = 1e-6 * std::sin(static_cast<double>(i / 2) * 0.05);
    x[i] = static_cast<float>(v);
  }
  x[2 * 100] = std::numeric_limits<float>::quiet_NaN();
  x[2 * 101 + 1] = std::numeric_limits<float>::infinity();
  return x;
}

std::vector<int32_t> widePcm(int32_t bits) {
  const Samples base = testing::musicalSignal(kFrames, 6);
  Noise noise(78);
  const int64_t step = int64_t{1} << (bits - 16), top = (int64_t{1} << (bits - 1)) - 1;
  std::vector<int32_t> x(base.size());
  for (size_t i = 0; i < x.size(); ++i) {
    int64_t v = base[i] * step + between(noise, -static_cast<int32_t>(step), static_cast<int32_t>(step) - 1);
    if (i / 2 >= 6000 && i / 2 < 9000) v *= 8;  // driven into the rails
    x[i] = static_cast<int32_t>(std::clamp(v, -top - 1, top));
  }
  return x;
}

// Block sizes a host might send, the crossfade's 128 and the chunk's 1024
// crossed among them.
template <typename Run>
void inBlocks(size_t frames, Run run) {
  Noise sizes(4);
  for (size_t at = 0; at < frames;) {
    const size_t n = std::min<size_t>(sizes.between(1, 1500), frames - at);
    run(at, n);
    at += n;
  }
}

TEST(WideEdges, FloatsKeepWhatTheViewDrops) {
  const std::vector<float> x = wideFloats();
  Samples views(x.size());
  for (size_t i = 0; i < x.size(); ++i) views[i] = viewOf(x[i]);
  for (const StreamMode mode : {StreamMode::kEnhanced, StreamMode::kListen, StreamMode::kBypass}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const Samples y = chainOutput(views, mode);
    // Over two channels apart, over two channels crossed (each output on
    // the other's input), and interleaved in place.
    EnhancerStream apart(controlsFor(mode)), crossed(controlsFor(mode)), interleaved(controlsFor(mode));
    std::vector<float> left(kFrames), right(kFrames), outLeft(kFrames), outRight(kFrames), inPlace = x;
    for (size_t f = 0; f < kFrames; ++f) {
      left[f] = x[2 * f];
      right[f] = x[2 * f + 1];
    }
    std::vector<float> crossLeft = left, crossRight = right;
    inBlocks(kFrames, [&](size_t at, size_t n) {
      apart.processFloat(left.data() + at, right.data() + at, outLeft.data() + at, outRight.data() + at,
                         static_cast<uint32_t>(n));
      crossed.processFloat(crossLeft.data() + at, crossRight.data() + at, crossRight.data() + at, crossLeft.data() + at,
                           static_cast<uint32_t>(n));
      interleaved.processFloat(inPlace.data() + 2 * at, static_cast<int32_t>(n));
    });
    size_t beyondFullScale = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      const float out = i % 2 ? outRight[i / 2] : outLeft[i / 2];
      const float cross = i % 2 ? crossLeft[i / 2] : crossRight[i / 2];
      ASSERT_EQ(std::memcmp(&out, &inPlace[i], sizeof out), 0) << i;
      ASSERT_EQ(std::memcmp(&out, &cross, sizeof out), 0) << i;
      const double added = static_cast<double>(y[i] - views[i]) / 32768.0;
      float expected;
      if (mode == StreamMode::kListen) {
        expected = static_cast<float>(y[i]) / 32768.0f;
      } else if (!std::isfinite(x[i])) {
        expected = static_cast<float>(y[i]) / 32768.0f;  // read as its view, which has no residual
      } else {
        // out - in is the added part: the exact sum, rounded once.
        expected = static_cast<float>(static_cast<double>(x[i]) + added);
        if (std::fabs(x[i]) > 1.0f) ++beyondFullScale;
      }
      ASSERT_EQ(out, expected) << "sample " << i << " in " << x[i] << " view " << views[i] << " y " << y[i];
      if (mode == StreamMode::kBypass && std::isfinite(x[i])) {
        ASSERT_EQ(out, x[i]) << i;
      }
    }
    if (mode != StreamMode::kListen) {
      EXPECT_GT(beyondFullScale, 500u);
    }
  }
}

TEST(WideEdges, QuietAndLoudFloatsPassUnclipped) {
  // A sine at -120 dBFS comes out unchanged (the chain sees silence), and
  // one peaking at +6 dBFS keeps its peaks, in every mode that hears the
  // dry signal.
  for (const double amplitude : {1e-6, 2.0}) {
    std::vector<float> x(2 * 8000);
    for (size_t i = 0; i < x.size(); ++i) {
      x[i] = static_cast<float>(amplitude * std::sin(static_cast<double>(i / 2) * 0.031 + (i % 2) * 0.5));
    }
    EnhancerStream stream;
    std::vector<float> out = x;
    stream.processFloat(out.data(), 8000);
    float peak = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      peak = std::max(peak, std::fabs(out[i]));
      if (amplitude < 1) {
        ASSERT_EQ(out[i], x[i]) << i;
      }
    }
    EXPECT_GT(peak, 0.99f * static_cast<float>(amplitude)) << amplitude;
  }
}

TEST(WideEdges, PcmKeepsWhatTheViewDrops) {
  for (const int32_t bits : {24, 32}) {
    const std::vector<int32_t> x = widePcm(bits);
    const int64_t step = int64_t{1} << (bits - 16), top = (int64_t{1} << (bits - 1)) - 1;
    Samples views(x.size());
    for (size_t i = 0; i < x.size(); ++i) views[i] = bits == 24 ? viewOf24(x[i]) : viewOf32(x[i]);
    for (const StreamMode mode : {StreamMode::kEnhanced, StreamMode::kListen, StreamMode::kBypass}) {
      SCOPED_TRACE(::testing::Message() << bits << " bits, mode " << static_cast<int>(mode));
      const Samples y = chainOutput(views, mode);
      EnhancerStream stream(controlsFor(mode));
      std::vector<int32_t> out = x;
      inBlocks(kFrames,
               [&](size_t at, size_t n) { stream.processPcm(out.data() + 2 * at, static_cast<int32_t>(n), bits); });
      size_t kept = 0;  // samples whose low bits the 16-bit output would have lost
      for (size_t i = 0; i < x.size(); ++i) {
        if (mode == StreamMode::kListen) {
          ASSERT_EQ(out[i], step * y[i]) << i;
          continue;
        }
        const int64_t exact = x[i] + step * (y[i] - views[i]);
        if (exact > top || exact < -top - 1) {
          ASSERT_EQ(out[i], exact > top ? top : -top - 1) << i;
        } else {
          ASSERT_EQ(out[i] - int64_t{x[i]}, step * (y[i] - views[i])) << i;
          if (out[i] != step * y[i]) ++kept;
        }
      }
      if (mode != StreamMode::kListen) {
        EXPECT_GT(kept, x.size() / 2);
      }
    }
  }
}

// 32-bit samples at and around half steps, where a float (24 bits) would
// round the sample itself first: exact halves with even and odd quotients,
// one above and one below, small and large, and the rails.
TEST(WideEdges, ThirtyTwoBitViewsRoundHalvesToEvenExactly) {
  const int32_t kHalf = 32768;
  const int32_t bases[] = {0, 65536, 2 * 65536, 1 << 30, (1 << 30) + 65536, 2147418112, -65536, -(1 << 30)};
  std::vector<int32_t> x = {INT32_MIN,     INT32_MIN + 1,     INT32_MAX,
                            INT32_MAX - 1, INT32_MAX - kHalf, INT32_MAX - kHalf - 1};
  for (const int32_t base : bases) {
    for (const int32_t d : {-1, 0, 1}) {
      x.push_back(base + kHalf + d);
      x.push_back(-base - kHalf + d);
    }
  }
  const struct {
    int32_t x;
    int16_t q;
  } known[] = {
      {kHalf, 0},
      {kHalf + 1, 1},
      {3 * kHalf, 2},
      {3 * kHalf - 1, 1},
      {-kHalf, 0},
      {-kHalf - 1, -1},
      {-3 * kHalf, -2},
      {-3 * kHalf + 1, -1},
      {(1 << 30) + kHalf + 1, 16385},
      {(1 << 30) + kHalf, 16384},
      {(1 << 30) + 3 * kHalf - 1, 16385},
      {-(1 << 30) - kHalf - 1, -16385},
      {INT32_MIN, -32768},
      {INT32_MAX, 32767},
      {2147450880, 32767},
  };
  for (const auto& k : known) {
    EXPECT_EQ(viewOf32(k.x), k.q) << k.x;
    x.push_back(k.x);
  }
  for (const int32_t v : x) EXPECT_EQ(sampleFromPcm(v, 32), viewOf32(v)) << v;
  // The block form, long enough for any vector loop.
  std::vector<int32_t> many;
  for (int r = 0; r < 8; ++r) many.insert(many.end(), x.begin(), x.end());
  if (many.size() % 2) many.push_back(0);
  std::vector<int16_t> views(many.size());
  pcmViews(many.data(), 32, views.data(), many.size());
  for (size_t i = 0; i < many.size(); ++i) ASSERT_EQ(views[i], viewOf32(many[i])) << many[i];
}

TEST(WideEdges, ACrossfadeCarriesTheResidualWithoutAStep) {
  // A level beyond full scale: the chain sees it clipped, so in Listen the
  // output settles at 0 and enhanced at the input; a switch must glide
  // between them in the fade's 128 steps, not jump by the residual.
  constexpr float kLevel = 1.5f;
  const size_t settle = 4000;
  for (const bool toListen : {false, true}) {
    EnhancerStream stream({kDefaultHarmonicLevel, !toListen, false});
    std::vector<float> x(2 * (settle + 400), kLevel);
    stream.processFloat(x.data(), static_cast<int32_t>(settle));
    stream.setListen(toListen);
    stream.processFloat(x.data() + 2 * settle, 400);
    const float from = toListen ? kLevel : 0.0f, to = toListen ? 0.0f : kLevel;
    ASSERT_EQ(x[2 * settle - 1], from);
    // Per frame the fade may move by (to - from) / 128, plus a step of the
    // 16-bit view's own fade for its truncation.
    const float bound = std::fabs(to - from) / 128.0f + 1.0f / 32768.0f;
    for (size_t f = settle; f < settle + 400; ++f) {
      for (size_t ch = 0; ch < 2; ++ch) {
        const float step = std::fabs(x[2 * f + ch] - x[2 * (f - 1) + ch]);
        ASSERT_LE(step, bound) << "frame " << f - settle << " after the switch";
      }
    }
    EXPECT_EQ(x[2 * (settle + 127)], to);
    EXPECT_EQ(x[2 * (settle + 399) + 1], to);
  }
}

TEST(WideEdges, A24BitCrossfadeWeighsTheResidualLikeTheDrySignal) {
  // 24-bit samples whose residual is under one 16-bit step: no bound on
  // the output's steps can see it, so every sample of the fade is held to
  // its definition: 256 y + (residual * w) / 128, with y the 16-bit
  // stream's faded output and w the documented fade over the two modes'
  // weights (0 in Listen, 128 otherwise), w = a + ((b - a) * (i + 1)) / 128.
  constexpr int32_t kFade = 128, kSwitch = 3000, kTotal = kSwitch + 400;
  const std::vector<int32_t> all = widePcm(24);
  std::vector<int32_t> x(all.begin(), all.begin() + 2 * kTotal);
  Samples views(x.size());
  for (size_t i = 0; i < x.size(); ++i) views[i] = viewOf24(x[i]);
  const StreamMode modes[] = {StreamMode::kEnhanced, StreamMode::kListen, StreamMode::kBypass};
  for (const StreamMode from : modes) {
    for (const StreamMode to : modes) {
      if (from == to) continue;
      SCOPED_TRACE(::testing::Message() << static_cast<int>(from) << " to " << static_cast<int>(to));
      EnhancerStream wide(controlsFor(from)), sixteen(controlsFor(from));
      std::vector<int32_t> out = x;
      Samples y = views;
      for (const auto& [at, n] : {std::pair{0, kSwitch}, std::pair{kSwitch, 50}, std::pair{kSwitch + 50, 350}}) {
        if (at == kSwitch) {
          wide.setControls(controlsFor(to));
          sixteen.setControls(controlsFor(to));
        }
        wide.processPcm(out.data() + 2 * at, n, 24);
        sixteen.process(y.data() + 2 * at, n);
      }
      const int32_t a = from == StreamMode::kListen ? 0 : 128, b = to == StreamMode::kListen ? 0 : 128;
      size_t weighted = 0;  // fade samples whose residual lands at a weight between 0 and full
      for (size_t i = 2 * kSwitch; i < x.size(); ++i) {
        const auto frame = static_cast<int32_t>(i / 2) - kSwitch;
        const int32_t w = frame < kFade ? a + (b - a) * (frame + 1) / 128 : b;
        const int32_t residual = x[i] - 256 * views[i];
        ASSERT_LT(std::abs(residual), 256) << i;
        const int64_t expected = std::clamp<int64_t>(256 * y[i] + residual * w / 128, -(1 << 23), (1 << 23) - 1);
        ASSERT_EQ(out[i], expected) << "frame " << frame << " of the fade, weight " << w << ", residual " << residual;
        if (w > 0 && w < 128 && residual * w / 128 != 0 && residual * w / 128 != residual) ++weighted;
      }
      if (a != b) {
        EXPECT_GT(weighted, 100u);
      }
    }
  }
}

// Floats of every kind: near the 16-bit grid with halves, any bits (NaN,
// infinities, huge, subnormal), and large values beyond full scale.
std::vector<float> floatsOfEveryKind(Noise& noise) {
  std::vector<float> floats(4099);
  for (size_t i = 0; i < floats.size(); ++i) {
    switch (i % 3) {
      case 0:
        floats[i] = static_cast<float>(between(noise, -40000, 40000)) / 32768.0f +
                    static_cast<float>(between(noise, 0, 2)) / 65536.0f;
        break;
      case 1: {
        const uint32_t bits = noise.next();
        std::memcpy(&floats[i], &bits, sizeof bits);
        break;
      }
      default:
        floats[i] = static_cast<float>(between(noise, -30000, 30000)) * 0.37f;
    }
  }
  // And the values at the edges of each rule: signed zeros, subnormals,
  // the largest finite floats beside the infinities, NaN, and halves at
  // and around the 16-bit limits.
  constexpr float kInf = std::numeric_limits<float>::infinity(), kMax = std::numeric_limits<float>::max();
  const float edges[] = {0.0f,         -0.0f,        1e-45f,        -1e-45f,          kMax,
                         -kMax,        kInf,         -kInf,         std::nanf(""),    3.2e38f,
                         -3.2e38f,     1.0f,         -1.0f,         32767.5f / 32768, -32768.5f / 32768,
                         0.5f / 32768, 1.5f / 32768, -0.5f / 32768, 32766.5f / 32768, -32767.5f / 32768};
  for (size_t i = 0; i < std::size(edges); ++i) {
    floats[7 * i] = edges[i];
    floats[7 * i + 2000] = edges[i];
  }
  return floats;
}

bool sameBits(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Each kernel's edge loops called themselves, one instruction set at a
// time: whatever leading part each does must be the per-sample functions'
// bits, and it must be all but less than one step (two vectors of at most
// eight lanes) of the block.
class EdgeLoopsOf : public ::testing::TestWithParam<EnhanceKernel> {
 protected:
  void SetUp() override {
    if (!kernelAvailable(GetParam())) GTEST_SKIP() << "no " << kernelName(GetParam()) << " here";
  }
  const EdgeLoops& loops = edgeLoops(GetParam());
};

INSTANTIATE_TEST_SUITE_P(Each, EdgeLoopsOf, ::testing::Values(EnhanceKernel::kSse2, EnhanceKernel::kAvx2),
                         [](const ::testing::TestParamInfo<EnhanceKernel>& p) { return kernelName(p.param); });

TEST_P(EdgeLoopsOf, EachLoopGivesThePerSampleBits) {
  Noise noise(13);
  const std::vector<float> floats = floatsOfEveryKind(noise);
  std::vector<int16_t> y(floats.size());
  for (auto& v : y) v = static_cast<int16_t>(between(noise, -32768, 32767));
  const auto wholeSteps = [](size_t done, size_t of) { return done <= of && done + 16 > of; };
  for (const size_t count : {floats.size(), size_t{64}, size_t{37}, size_t{7}}) {
    SCOPED_TRACE(::testing::Message() << count << " samples");
    const size_t f = count / 2;
    std::vector<float> left(f), right(f), kept(2 * f),
        inPlace(floats.begin(), floats.begin() + static_cast<ptrdiff_t>(count));
    for (size_t i = 0; i < f; ++i) {
      left[i] = floats[2 * i];
      right[i] = floats[2 * i + 1];
    }
    std::vector<int16_t> views(2 * f), viewsOnly(2 * f), viewsInPlace(count);
    size_t n = loops.floatViews(left.data(), right.data(), views.data(), kept.data(), f);
    ASSERT_TRUE(wholeSteps(n, f)) << n;
    for (size_t i = 0; i < 2 * n; ++i) {
      ASSERT_EQ(views[i], sampleFromFloat(floats[i])) << floats[i];
      ASSERT_TRUE(sameBits(kept[i], keptFloat(floats[i]))) << floats[i];
    }
    n = loops.floatViewsOnly(left.data(), right.data(), viewsOnly.data(), f);
    ASSERT_TRUE(wholeSteps(n, f)) << n;
    for (size_t i = 0; i < 2 * n; ++i) ASSERT_EQ(viewsOnly[i], sampleFromFloat(floats[i])) << floats[i];
    n = loops.floatViewsInPlace(inPlace.data(), viewsInPlace.data(), count);
    ASSERT_TRUE(wholeSteps(n, count)) << n;
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(viewsInPlace[i], sampleFromFloat(floats[i])) << floats[i];
      ASSERT_TRUE(sameBits(inPlace[i], keptFloat(floats[i]))) << floats[i];
    }
    for (size_t i = 0; i < 2 * f; ++i) kept[i] = keptFloat(floats[i]);
    for (const bool full : {true, false}) {
      const int32_t w = full ? kResidualFull : 0;
      const auto expected = [&](size_t i) {
        return floatOutput(y[i], sampleFromFloat(floats[i]), keptFloat(floats[i]), w);
      };
      std::vector<float> out(count), outLeft(f), outRight(f);
      n = loops.floatOutputs(y.data(), kept.data(), full, out.data(), 2 * f);
      ASSERT_TRUE(wholeSteps(n, 2 * f)) << n;
      for (size_t i = 0; i < n; ++i) ASSERT_TRUE(sameBits(out[i], expected(i))) << i << ", weight " << w;
      n = loops.floatOutputsToChannels(y.data(), kept.data(), full, outLeft.data(), outRight.data(), f);
      ASSERT_TRUE(wholeSteps(n, f)) << n;
      for (size_t i = 0; i < 2 * n; ++i) {
        ASSERT_TRUE(sameBits(i % 2 ? outRight[i / 2] : outLeft[i / 2], expected(i))) << i << ", weight " << w;
      }
      n = loops.floatOutputsFromChannels(y.data(), left.data(), right.data(), full, outLeft.data(), outRight.data(), f);
      ASSERT_TRUE(wholeSteps(n, f)) << n;
      for (size_t i = 0; i < 2 * n; ++i) {
        ASSERT_TRUE(sameBits(i % 2 ? outRight[i / 2] : outLeft[i / 2], expected(i))) << i << ", weight " << w;
      }
    }
    // The loops given the views as well: the views with their plain flag,
    // the full-weight outputs of kept samples, and of finite channels (the
    // same floats with every non-finite one replaced by its kept value).
    std::vector<int16_t> viewsPlain(2 * f), copy(2 * f), q(2 * f);
    bool plain = true;
    n = loops.floatViewsPlain(left.data(), right.data(), viewsPlain.data(), copy.data(), f, plain);
    ASSERT_TRUE(wholeSteps(n, f)) << n;
    bool anyNonFinite = false;
    for (size_t i = 0; i < 2 * n; ++i) {
      ASSERT_EQ(viewsPlain[i], sampleFromFloat(floats[i])) << floats[i];
      ASSERT_EQ(copy[i], viewsPlain[i]) << floats[i];
      anyNonFinite = anyNonFinite || !std::isfinite(floats[i]);
    }
    if (anyNonFinite) {
      EXPECT_FALSE(plain);
    }
    for (size_t i = 0; i < 2 * f; ++i) q[i] = sampleFromFloat(floats[i]);
    std::vector<float> out(2 * f), finiteLeft(f), finiteRight(f), outLeft(f), outRight(f);
    n = loops.floatOutputsOfKept(y.data(), q.data(), kept.data(), out.data(), 2 * f);
    ASSERT_TRUE(wholeSteps(n, 2 * f)) << n;
    for (size_t i = 0; i < n; ++i) {
      ASSERT_TRUE(sameBits(out[i], floatOutput(y[i], q[i], kept[i], kResidualFull))) << i;
    }
    for (size_t i = 0; i < f; ++i) {
      finiteLeft[i] = kept[2 * i];
      finiteRight[i] = kept[2 * i + 1];
    }
    plain = true;
    loops.floatViewsPlain(finiteLeft.data(), finiteRight.data(), viewsPlain.data(), copy.data(), f, plain);
    bool anyHuge = false;
    for (size_t i = 0; i < 2 * n; ++i) anyHuge = anyHuge || std::fabs(kept[i]) >= 65536.0f;
    if (!anyHuge) {
      EXPECT_TRUE(plain);
    }
    n = loops.floatOutputsOfViews(y.data(), q.data(), finiteLeft.data(), finiteRight.data(), outLeft.data(),
                                  outRight.data(), f);
    ASSERT_TRUE(wholeSteps(n, f)) << n;
    for (size_t i = 0; i < 2 * n; ++i) {
      ASSERT_TRUE(sameBits(i % 2 ? outRight[i / 2] : outLeft[i / 2], floatOutput(y[i], q[i], kept[i], kResidualFull)))
          << i;
    }
  }
  // A plain block stays plain, one bad sample anywhere in a step is seen.
  {
    std::vector<float> left(64, 0.5f), right(64, -0.25f);
    std::vector<int16_t> views(128), copy(128);
    bool plain = true;
    ASSERT_EQ(loops.floatViewsPlain(left.data(), right.data(), views.data(), copy.data(), 64, plain), 64u);
    EXPECT_TRUE(plain);
    constexpr float kInf = std::numeric_limits<float>::infinity();
    for (const float bad : {std::nanf(""), kInf, -kInf, 65536.0f, -70000.0f}) {
      for (const size_t at : {size_t{0}, size_t{13}, size_t{63}}) {
        std::vector<float> l = left;
        l[at] = bad;
        plain = true;
        loops.floatViewsPlain(l.data(), right.data(), views.data(), copy.data(), 64, plain);
        EXPECT_FALSE(plain) << bad << " at " << at;
        EXPECT_EQ(views[2 * at], sampleFromFloat(bad)) << bad;
        plain = true;
        loops.floatViewsPlain(right.data(), l.data(), views.data(), copy.data(), 64, plain);
        EXPECT_FALSE(plain) << bad << " at " << at << " on the right";
      }
    }
  }
  // PCM: every 24-bit value's view, random 24-bit ones, and the 24-bit
  // outputs at full weight and 0 over samples that clamp. The view loop
  // converts through float, so it serves 24-bit samples only.
  std::vector<int32_t> all(1 << 24);
  for (int32_t v = 0; v < (1 << 24); ++v) all[static_cast<size_t>(v)] = v - (1 << 23);
  std::vector<int16_t> allViews(all.size());
  ASSERT_EQ(loops.pcmViews(all.data(), 1.0f / 256.0f, allViews.data(), all.size()), all.size());
  for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(allViews[i], viewOf24(all[i])) << all[i];
  std::vector<int32_t> x(1001);
  for (auto& v : x) v = static_cast<int32_t>(noise.next()) / 256;
  // Where 256 y + the residual falls below the 24-bit range (y at -32768
  // under a residual of -127) and the other rail.
  for (size_t i = 0; i < 40; ++i) {
    x[3 * i] = i % 2 ? -8388479 - static_cast<int32_t>(i / 4) : 8388607 - static_cast<int32_t>(i);
    y[3 * i] = i % 2 ? int16_t{-32768} : int16_t{32767};
  }
  std::vector<int16_t> views(x.size());
  size_t n = loops.pcmViews(x.data(), 1.0f / 256.0f, views.data(), x.size());
  ASSERT_TRUE(wholeSteps(n, x.size())) << n;
  for (size_t i = 0; i < n; ++i) ASSERT_EQ(views[i], sampleFromPcm(x[i], 24)) << x[i];
  for (size_t i = 0; i < x.size(); ++i) views[i] = sampleFromPcm(x[i], 24);
  for (const bool full : {true, false}) {
    std::vector<int32_t> out = x;
    n = loops.pcmOutputs24(y.data(), out.data(), full, out.size());
    ASSERT_TRUE(wholeSteps(n, x.size())) << n;
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(out[i], pcmOutput(y[i], views[i], x[i], 24, full ? kResidualFull : 0)) << i << ", full " << full;
    }
  }
  // Given the views: the 24-bit samples above, then any int32 at all
  // (with the rails), whose sums must not wrap.
  for (const bool any : {false, true}) {
    if (any) {
      for (auto& v : x) v = static_cast<int32_t>(noise.next());
      x[1] = INT32_MAX;
      x[2] = INT32_MIN;
      y[1] = -32768;
      y[2] = 32767;
    }
    for (size_t i = 0; i < x.size(); ++i) views[i] = sampleFromPcm(x[i], 24);
    std::vector<int32_t> out = x;
    n = loops.pcmOutputsOfViews24(y.data(), views.data(), out.data(), out.size());
    ASSERT_TRUE(wholeSteps(n, x.size())) << n;
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(out[i], pcmOutput(y[i], views[i], x[i], 24, kResidualFull)) << i << ", any int32 " << any;
    }
  }
}

// The fused edges of each instruction set (the chain at full weight with
// the views taken and the outputs written chunk by chunk) against the
// views, the reference chain and the outputs one after the other, sample
// by sample. Interleaved floats: finite ones near and beyond full scale
// with subnormals and halves (whose chunks take the vector outputs), the
// same with a non-finite or huge sample in some chunks, and floats of
// every kind. 24-bit PCM with its rails and samples outside 24 bits.
// Blocks across the kernel's 256-frame chunks, one stream after another.
TEST_P(EdgeLoopsOf, FusedEdgesGiveTheViewsChainAndOutputsOneAfterTheOther) {
  Noise noise(21);
  constexpr size_t kLength = 6000;
  const Samples music = testing::musicalSignal(kLength, 3);
  std::vector<float> finite(2 * kLength);
  for (size_t i = 0; i < finite.size(); ++i) {
    const float fine = static_cast<float>(between(noise, -512, 512)) / (512.0f * 32768.0f);
    finite[i] = static_cast<float>(music[i]) / 32768.0f * ((i / 2000) % 3 == 1 ? 7.5f : 1.0f) + fine;
    if (i % 97 == 0) finite[i] = static_cast<float>(between(noise, -20, 20)) * 1e-40f;          // subnormal
    if (i % 89 == 0) finite[i] = static_cast<float>(between(noise, -65535, 65535)) / 65536.0f;  // halves
  }
  std::vector<float> someBad = finite;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const float bad[] = {std::nanf(""), kInf, -kInf, 65536.0f, -1e30f};
  for (size_t k = 0; k < 12; ++k) someBad[k * 1013 + 5] = bad[k % std::size(bad)];
  std::vector<float> anyBits = floatsOfEveryKind(noise);
  anyBits.resize(2 * kLength);
  for (size_t i = 4099; i < anyBits.size(); ++i) anyBits[i] = anyBits[i - 4099];
  const size_t blocks[] = {1, 7, 255, 256, 257, 600, 512, 2049, 63};
  constexpr EffectSettings kSettings = effectSettingsFor(kDefaultHarmonicLevel);
  // The views, the chain on them, and each output from them.
  const auto separately = [&](EnhancerState& state, const float* x, size_t count, std::vector<float>& out) {
    Samples y(count);
    for (size_t i = 0; i < count; ++i) y[i] = sampleFromFloat(x[i]);
    const Samples q = y;
    enhanceFramesWith(EnhanceKernel::kReference, state, kSettings, y.data(), static_cast<int32_t>(count / 2));
    out.resize(count);
    for (size_t i = 0; i < count; ++i) out[i] = floatOutput(y[i], q[i], keptFloat(x[i]), kResidualFull);
  };
  for (const std::vector<float>* floats : {&finite, &someBad, &anyBits}) {
    const size_t signal = static_cast<size_t>(floats == &finite ? 0 : floats == &someBad ? 1 : 2);
    SCOPED_TRACE(::testing::Message() << "signal " << signal);
    EnhancerState expectedState, interleavedState;
    size_t at = 0;
    for (size_t b = 0; at < kLength; ++b) {
      const size_t n = std::min(blocks[b % std::size(blocks)], kLength - at);
      const float* x = floats->data() + 2 * at;
      std::vector<float> expected;
      separately(expectedState, x, 2 * n, expected);
      std::vector<float> interleaved(x, x + 2 * n);
      loops.enhanceFloats(interleavedState, kSettings, interleaved.data(), static_cast<int32_t>(n));
      for (size_t i = 0; i < 2 * n; ++i) {
        ASSERT_TRUE(sameBits(interleaved[i], expected[i])) << "frame " << at + i / 2 << ", " << x[i];
      }
      ASSERT_EQ(interleavedState, expectedState) << "after frame " << at + n;
      at += n;
    }
  }
  // 24 bits: music with its low bits, driven into the rails, the rails
  // themselves and, now and then, any int32 at all.
  const std::vector<int32_t> pcm = [&] {
    std::vector<int32_t> x = widePcm(24);
    x.resize(2 * kLength);
    for (size_t i = 0; i < x.size(); i += 37) x[i] = i % 2 ? -(1 << 23) : (1 << 23) - 1;
    for (size_t i = 5; i < x.size(); i += 401) x[i] = static_cast<int32_t>(noise.next());
    x[11] = INT32_MAX;
    x[12] = INT32_MIN;
    return x;
  }();
  EnhancerState expectedState, fusedState;
  size_t at = 0;
  for (size_t b = 0; at < kLength; ++b) {
    const size_t n = std::min(blocks[b % std::size(blocks)], kLength - at);
    const int32_t* x = pcm.data() + 2 * at;
    Samples y(2 * n);
    for (size_t i = 0; i < 2 * n; ++i) y[i] = sampleFromPcm(x[i], 24);
    const Samples q = y;
    enhanceFramesWith(EnhanceKernel::kReference, expectedState, kSettings, y.data(), static_cast<int32_t>(n));
    std::vector<int32_t> fused(x, x + 2 * n);
    loops.enhancePcm24(fusedState, kSettings, fused.data(), static_cast<int32_t>(n));
    for (size_t i = 0; i < 2 * n; ++i) {
      ASSERT_EQ(fused[i], pcmOutput(y[i], q[i], x[i], 24, kResidualFull)) << "frame " << at + i / 2 << ", " << x[i];
    }
    ASSERT_EQ(fusedState, expectedState) << "after frame " << at + n;
    at += n;
  }
}

// The fused edges run only where the kernel enhanceFrames runs would: not
// on the reference, nor on a state outside the kernels' preconditions,
// where they leave the samples and the state alone for the separate steps.
TEST(WideEdges, FusedEdgesDeclineWhereNoKernelWouldRun) {
  constexpr EffectSettings kSettings = effectSettingsFor(kDefaultHarmonicLevel);
  const bool kernel = bestKernel() != EnhanceKernel::kReference;
  EnhancerState outside;
  outside.trackerLeft.peak = 70000;
  for (EnhancerState state : {EnhancerState{}, outside}) {
    const bool fits = stateFitsKernels(state, kSettings);
    const EnhancerState before = state;
    std::vector<float> interleaved(600, 0.125f);
    std::vector<int32_t> pcm(600, 1 << 20);
    const auto unchanged = [&] {
      return state == before && interleaved == std::vector<float>(600, 0.125f) &&
             pcm == std::vector<int32_t>(600, 1 << 20);
    };
    EXPECT_EQ(enhanceFloatsInPlace(state, kSettings, interleaved.data(), 300), kernel && fits);
    EXPECT_EQ(enhancePcm24InPlace(state, kSettings, pcm.data(), 300), kernel && fits);
    EXPECT_EQ(unchanged(), !(kernel && fits)) << "fits " << fits;
  }
}

// The block functions (on the loops of the kernel that runs, then the
// per-sample functions) at every weight.
TEST(WideEdges, BlocksEqualThePerSampleDefinition) {
  Noise noise(12);
  const std::vector<float> floats = floatsOfEveryKind(noise);
  std::vector<int16_t> y(floats.size());
  for (auto& v : y) v = static_cast<int16_t>(between(noise, -32768, 32767));
  for (const size_t count : {floats.size(), size_t{7}, size_t{16}, size_t{37}}) {
    const size_t f = count / 2;
    std::vector<int16_t> views(2 * f), viewsInPlace(count);
    std::vector<float> kept(2 * f), inPlace(floats.begin(), floats.begin() + static_cast<ptrdiff_t>(count));
    std::vector<float> left(f), right(f);
    for (size_t i = 0; i < f; ++i) {
      left[i] = floats[2 * i];
      right[i] = floats[2 * i + 1];
    }
    floatViews(left.data(), right.data(), views.data(), kept.data(), f);
    std::vector<int16_t> viewsOnly(2 * f);
    floatViewsOnly(left.data(), right.data(), viewsOnly.data(), f);
    ASSERT_EQ(viewsOnly, views);
    floatViewsInPlace(inPlace.data(), viewsInPlace.data(), count);
    for (size_t i = 0; i < count; ++i) {
      ASSERT_EQ(viewsInPlace[i], sampleFromFloat(floats[i])) << floats[i];
      ASSERT_EQ(viewsInPlace[i], viewOf(floats[i])) << floats[i];
      const float k = keptFloat(floats[i]);
      ASSERT_EQ(std::memcmp(&inPlace[i], &k, sizeof k), 0) << floats[i];
      if (i < 2 * f) {
        ASSERT_EQ(views[i], viewsInPlace[i]);
        ASSERT_EQ(std::memcmp(&kept[i], &k, sizeof k), 0);
      }
    }
    // Given the views: the flag, the outputs of the kept samples, and of
    // the channels once every sample is finite.
    std::vector<int16_t> viewsPlain(2 * f), copy(2 * f);
    bool anyNonFinite = false;
    for (size_t i = 0; i < 2 * f; ++i) anyNonFinite = anyNonFinite || !std::isfinite(floats[i]);
    const bool plain = floatViewsPlain(left.data(), right.data(), viewsPlain.data(), copy.data(), f);
    if (anyNonFinite) {
      ASSERT_FALSE(plain);
    }
    ASSERT_EQ(viewsPlain, views);
    ASSERT_EQ(copy, views);
    // Plain where every sample is finite and small, whether the loops or
    // the per-sample rest meet the one that is not.
    std::vector<float> small(f + 3, 0.25f), other(f + 3, -0.5f);
    std::vector<int16_t> smallViews(2 * (f + 3)), smallCopy(smallViews.size());
    ASSERT_TRUE(floatViewsPlain(small.data(), other.data(), smallViews.data(), smallCopy.data(), f + 3));
    for (const size_t at : {size_t{0}, f + 2}) {
      std::vector<float> bad = other;
      bad[at] = std::numeric_limits<float>::infinity();
      ASSERT_FALSE(floatViewsPlain(small.data(), bad.data(), smallViews.data(), smallCopy.data(), f + 3)) << at;
    }
    {
      std::vector<float> out(count), finiteLeft(f), finiteRight(f), outLeft(f), outRight(f);
      floatOutputsOfKept(y.data(), viewsInPlace.data(), inPlace.data(), out.data(), count);
      for (size_t i = 0; i < count; ++i) {
        ASSERT_TRUE(sameBits(out[i], floatOutput(y[i], viewsInPlace[i], inPlace[i], kResidualFull))) << i;
      }
      for (size_t i = 0; i < f; ++i) {
        finiteLeft[i] = kept[2 * i];
        finiteRight[i] = kept[2 * i + 1];
      }
      floatOutputsOfViews(y.data(), views.data(), finiteLeft.data(), finiteRight.data(), outLeft.data(),
                          outRight.data(), f);
      for (size_t i = 0; i < 2 * f; ++i) {
        const float got = i % 2 ? outRight[i / 2] : outLeft[i / 2];
        ASSERT_TRUE(sameBits(got, floatOutput(y[i], views[i], kept[i], kResidualFull))) << i;
      }
    }
    for (int32_t weight = 0; weight <= kResidualFull; weight += (weight == 0 ? 1 : 31)) {
      for (const int32_t w : {weight, kResidualFull}) {
        std::vector<float> out(count), outLeft(f), outRight(f), directLeft(f), directRight(f);
        floatOutputs(y.data(), inPlace.data(), w, out.data(), count);
        floatOutputsToChannels(y.data(), kept.data(), w, outLeft.data(), outRight.data(), f);
        floatOutputsFromChannels(y.data(), left.data(), right.data(), w, directLeft.data(), directRight.data(), f);
        for (size_t i = 0; i < count; ++i) {
          const float e = floatOutput(y[i], viewsInPlace[i], inPlace[i], w);
          ASSERT_EQ(std::memcmp(&out[i], &e, sizeof e), 0) << i;
          ASSERT_TRUE(std::isfinite(e));
          if (i < 2 * f) {
            const float got = i % 2 ? outRight[i / 2] : outLeft[i / 2];
            const float direct = i % 2 ? directRight[i / 2] : directLeft[i / 2];
            ASSERT_EQ(std::memcmp(&got, &e, sizeof e), 0) << i;
            ASSERT_EQ(std::memcmp(&direct, &e, sizeof e), 0) << i;
          }
        }
      }
    }
  }
  // PCM: every 24-bit value's view against integer rounding, and random
  // 24- and 32-bit samples through the outputs at every weight (and at full
  // weight from the views kept).
  std::vector<int32_t> all(1 << 24);
  for (int32_t v = 0; v < (1 << 24); ++v) all[static_cast<size_t>(v)] = v - (1 << 23);
  std::vector<int16_t> allViews(all.size());
  pcmViews(all.data(), 24, allViews.data(), all.size());
  for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(allViews[i], viewOf24(all[i])) << all[i];
  for (const int32_t bits : {24, 32}) {
    std::vector<int32_t> x(1001);
    for (auto& v : x) {
      v = static_cast<int32_t>(noise.next()) / (bits == 24 ? 256 : 1);
    }
    std::vector<int16_t> views(x.size());
    pcmViews(x.data(), bits, views.data(), x.size());
    for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(views[i], sampleFromPcm(x[i], bits));
    for (const int32_t w : {0, 1, 64, 127, kResidualFull}) {
      std::vector<int32_t> out = x;
      pcmOutputs(y.data(), out.data(), bits, w, out.size());
      for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(out[i], pcmOutput(y[i], views[i], x[i], bits, w)) << i;
    }
    std::vector<int32_t> out = x;
    pcmOutputsOfViews(y.data(), views.data(), out.data(), bits, out.size());
    for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(out[i], pcmOutput(y[i], views[i], x[i], bits, kResidualFull)) << i;
  }
}

}  // namespace
}  // namespace luminaural
