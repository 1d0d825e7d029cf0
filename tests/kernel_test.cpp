// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The block kernels against the per-frame reference: every arithmetic
// shortcut over its whole domain, and whole streams block by block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <vector>

#include "enhancer/fast_kernel.h"
#include "enhancer/frame_processor.h"
#include "enhancer/kernel_dispatch.h"
#include "enhancer/kernel_math.h"
#include "tests/signals.h"

namespace luminaural {
namespace {

using testing::Samples;

constexpr EffectSettings kSettings = effectSettingsFor(kDefaultHarmonicLevel);

#if LUMINAURAL_HAVE_KERNELS
// Each kernel's vector passes, called themselves (not a model of them) and
// held to the per-frame definitions over the whole domain the chain feeds
// them, one instruction set at a time.
struct Passes {
  EnhanceKernel kernel;
  void (*gains)(const int32_t*, const int32_t*, int32_t*, int32_t);
  void (*mixQuotients)(const int32_t*, int32_t*, int32_t, int32_t);
  void (*trackAndMeter)(EnhancerState&, const int32_t*, const int32_t*, int32_t*, int32_t*, int32_t);
  void (*cascade)(ChannelHistory&, ChannelHistory&, const int16_t*, int32_t, int32_t*, int32_t*, int32_t*);
  void (*shiftPairs)(const int32_t*, int32_t*, int32_t);
  void (*mix)(const int32_t*, const int32_t*, const int32_t*, const int16_t*, int16_t*, int32_t, int32_t, MixOutput);
  void (*writeRing)(HarmonicShifter&, const int32_t*, int32_t);
  void (*scaledDifferences)(const int16_t*, const int16_t*, int16_t*, int32_t);
};

#define LUMINAURAL_PASSES_OF(kernel, ns)                                                                     \
  Passes {                                                                                                   \
    kernel, kernels::ns::gains, kernels::ns::mixQuotients, kernels::ns::trackAndMeter, kernels::ns::cascade, \
        kernels::ns::shiftPairs, kernels::ns::mix, kernels::ns::writeRing, kernels::ns::scaledDifferences    \
  }
const Passes kPasses[] = {
    LUMINAURAL_PASSES_OF(EnhanceKernel::kSse2, sse2),
    LUMINAURAL_PASSES_OF(EnhanceKernel::kAvx2, avx2),
};
#undef LUMINAURAL_PASSES_OF

void PrintTo(const Passes& passes, std::ostream* os) {
  *os << kernelName(passes.kernel);
}

class KernelPasses : public ::testing::TestWithParam<Passes> {
 protected:
  void SetUp() override {
    if (!kernelAvailable(GetParam().kernel)) GTEST_SKIP() << "no " << kernelName(GetParam().kernel) << " here";
  }
  const Passes& k = GetParam();
};

INSTANTIATE_TEST_SUITE_P(Each, KernelPasses, ::testing::ValuesIn(kPasses),
                         [](const ::testing::TestParamInfo<Passes>& p) { return kernelName(p.param.kernel); });

TEST_P(KernelPasses, GainsFollowTheGainLawForEveryLevelPair) {
  // Every pair of clamped levels, and levels beyond the clamp up to the
  // meters' bound; rows of an odd length, so the padded last vector counts.
  std::vector<int32_t> levels;
  for (int32_t v = 0; v <= 8192; ++v) levels.push_back(v);
  for (int32_t v : {8193, 9000, 65535, 1 << 20, 1 << 22}) levels.push_back(v);
  const auto count = static_cast<int32_t>(levels.size());
  std::vector<int32_t> envelope(levels.size()), out(levels.size());
  for (int32_t e : levels) {
    std::fill(envelope.begin(), envelope.end(), e);
    k.gains(envelope.data(), levels.data(), out.data(), count);
    for (size_t i = 0; i < levels.size(); ++i) {
      if (out[i] != harmonicGain(e, levels[i])) {
        FAIL() << kernelName(k.kernel) << ": e = " << e << ", s = " << levels[i] << ": got " << out[i] << ", not "
               << harmonicGain(e, levels[i]);
      }
    }
  }
}

TEST_P(KernelPasses, MixQuotientsTruncateEveryProductThatCanReachTheMix) {
  // |gain| <= 16384 and |shifted| <= 24576. The usual divisor has a path
  // of its own; its neighbour takes the general division.
  constexpr int32_t kLimit = 16384 * 24576;
  constexpr int32_t kRow = 65536 + 3;
  std::vector<int32_t> products(kRow), out(kRow);
  for (const int32_t d : {kernels::kUsualDivisor, kernels::kUsualDivisor + 1}) {
    for (int64_t from = -kLimit; from <= kLimit; from += kRow) {
      const auto n = static_cast<int32_t>(std::min<int64_t>(kRow, kLimit - from + 1));
      for (int32_t i = 0; i < n; ++i) products[static_cast<size_t>(i)] = static_cast<int32_t>(from + i);
      k.mixQuotients(products.data(), out.data(), n, d);
      for (int32_t i = 0; i < n; ++i) {
        const int32_t p = products[static_cast<size_t>(i)];
        if (out[static_cast<size_t>(i)] != p / d) {
          FAIL() << kernelName(k.kernel) << ": " << p << " / " << d << " gave " << out[static_cast<size_t>(i)];
        }
      }
    }
  }
  // Other divisors on the products around each multiple's edges.
  for (const int32_t d : {1, 3, 1000, 15120, 1 << 20}) {
    std::vector<int32_t> edges;
    testing::Noise noise(static_cast<uint32_t>(d));
    for (int i = 0; i < 20000; ++i) {
      const int32_t q = static_cast<int32_t>(noise.between(0, static_cast<uint32_t>(kLimit / d)));
      for (int32_t delta : {-1, 0, 1}) {
        const int64_t p = int64_t{q} * d + delta;
        if (p <= kLimit) edges.push_back(static_cast<int32_t>((i % 2 ? -1 : 1) * p));
      }
    }
    out.resize(edges.size());
    k.mixQuotients(edges.data(), out.data(), static_cast<int32_t>(edges.size()), d);
    for (size_t i = 0; i < edges.size(); ++i) {
      ASSERT_EQ(out[i], edges[i] / d) << kernelName(k.kernel) << ": " << edges[i] << " / " << d;
    }
  }
}

// The trackers and meters of the reference over interleaved inputs.
void trackAndMeterReference(EnhancerState& s, const int32_t* swingIn, const int32_t* stepEighth, int32_t* envelope,
                            int32_t* step, int32_t frames) {
  for (int32_t i = 0; i < frames; ++i) {
    const int32_t swingLeft = swingUpdate(s.trackerLeft, swingIn[2 * i]);
    const int32_t swingRight = swingUpdate(s.trackerRight, swingIn[2 * i + 1]);
    meterUpdate(s.envelopeMeter, swingLeft, swingRight);
    meterUpdate(s.stepMeter, 8 * stepEighth[2 * i], 8 * stepEighth[2 * i + 1]);
    envelope[2 * i] = s.envelopeMeter.levelLeft;
    envelope[2 * i + 1] = s.envelopeMeter.levelRight;
    step[2 * i] = s.stepMeter.levelLeft;
    step[2 * i + 1] = s.stepMeter.levelRight;
  }
}

TEST_P(KernelPasses, TrackersAndMetersFollowTheirDefinitions) {
  int32_t e[2], s[2], eRef[2], sRef[2];
  const int32_t still[2] = {0, 0};
  // One frame from every tracker value the kernels allow ([0, 65535] for
  // peaks and minus troughs) and every meter level up to their bound plus
  // the largest input, so each decay meets its whole domain.
  for (int32_t x = 0; x <= (1 << 22) + 16384; x += 2) {
    EnhancerState state;
    const int32_t t = x % 65536;
    state.trackerLeft = {t, -(65535 - t)};
    state.trackerRight = {65535 - t, -t};
    state.envelopeMeter = {x, x + 1};
    state.stepMeter = {x + 1, x};
    EnhancerState reference = state;
    k.trackAndMeter(state, still, still, e, s, 1);
    trackAndMeterReference(reference, still, still, eRef, sRef, 1);
    if (!(state == reference) || e[0] != eRef[0] || e[1] != eRef[1] || s[0] != sRef[0] || s[1] != sRef[1]) {
      FAIL() << kernelName(k.kernel) << ": from tracker " << t << " and levels " << x;
    }
  }
  // Long runs of inputs in the chain's whole range: the tracked sums of
  // two scaled differences and step magnitudes over 8, at every length.
  testing::Noise noise(41);
  EnhancerState state, reference;
  for (int32_t frames = 0; frames < 700; ++frames) {
    std::vector<int32_t> swingIn(2 * static_cast<size_t>(frames)), stepEighth(swingIn.size());
    for (size_t i = 0; i < swingIn.size(); ++i) {
      swingIn[i] = static_cast<int32_t>(noise.between(0, 2 * 65534)) - 65534;
      stepEighth[i] = static_cast<int32_t>(noise.between(0, 8191));
    }
    std::vector<int32_t> env(swingIn.size()), stp(swingIn.size()), envRef(swingIn.size()), stpRef(swingIn.size());
    k.trackAndMeter(state, swingIn.data(), stepEighth.data(), env.data(), stp.data(), frames);
    trackAndMeterReference(reference, swingIn.data(), stepEighth.data(), envRef.data(), stpRef.data(), frames);
    ASSERT_EQ(state, reference) << kernelName(k.kernel) << ", " << frames << " frames";
    ASSERT_EQ(env, envRef) << kernelName(k.kernel) << ", " << frames << " frames";
    ASSERT_EQ(stp, stpRef) << kernelName(k.kernel) << ", " << frames << " frames";
  }
}

TEST_P(KernelPasses, ScaledDifferencesMatchScaleStepForEveryDifference) {
  // The cascade forms scaleStep(a - b) from 16-bit a and b (SSE2 in 16-bit
  // lanes). Every difference, each from a pair at one end of the
  // range and from a pair around zero.
  std::vector<int16_t> a, b;
  for (int32_t x = -65535; x <= 65535; ++x) {
    const int32_t atEnd = x >= 0 ? INT16_MIN : INT16_MAX;
    const int32_t nearZero = -((x + 1) / 2);
    for (const int32_t second : {atEnd, nearZero}) {
      ASSERT_TRUE(second + x >= INT16_MIN && second + x <= INT16_MAX);
      a.push_back(static_cast<int16_t>(second + x));
      b.push_back(static_cast<int16_t>(second));
    }
  }
  std::vector<int16_t> out(a.size());
  k.scaledDifferences(a.data(), b.data(), out.data(), static_cast<int32_t>(a.size()));
  for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(out[i], scaleStep(a[i] - b[i])) << a[i] << " - " << b[i];
}

// 16-bit values biased to the ends of the range, to zero and to the small
// values whose quarters and eighths truncate.
int32_t edgy16(testing::Noise& noise) {
  const uint32_t roll = noise.next() >> 29;
  const auto any = static_cast<int32_t>(noise.sample());
  if (roll == 0) return noise.next() & 0x10000 ? INT16_MAX : INT16_MIN;
  if (roll == 1) return static_cast<int32_t>(noise.between(0, 14)) - 7;
  if (roll == 2) return any < 0 ? INT16_MIN + (any & 7) : INT16_MAX - (any & 7);
  return any;
}

TEST_P(KernelPasses, CascadeFollowsTheScaledDifferencesAtEveryLength) {
  // Inputs and histories anywhere in the 16-bit range (the full-scale jumps
  // make the 17-bit differences the 16-bit lanes must handle), blocks of
  // every length across the chunk's 256 frames, the histories carried on.
  testing::Noise noise(91);
  ChannelHistory left{edgy16(noise), edgy16(noise), edgy16(noise)};
  ChannelHistory right{edgy16(noise), edgy16(noise), edgy16(noise)};
  for (int32_t frames = 0; frames <= 600; frames += frames < 40 ? 1 : 23) {
    std::vector<int16_t> in(2 * static_cast<size_t>(frames));
    for (auto& v : in) v = static_cast<int16_t>(edgy16(noise));
    std::vector<int32_t> thirds(in.size()), swingIn(in.size()), stepEighth(in.size());
    ChannelHistory expected[2] = {left, right};
    k.cascade(left, right, in.data(), frames, thirds.data(), swingIn.data(), stepEighth.data());
    for (size_t i = 0; i < in.size(); ++i) {
      ChannelHistory& h = expected[i % 2];
      const int32_t raw = in[i] - h.previousSample;
      const int32_t d1 = scaleStep(raw), d2 = scaleStep(d1 - h.previousFirstDifference);
      const int32_t d3 = scaleStep(d2 - h.previousSecondDifference);
      ASSERT_EQ(thirds[i], d3) << kernelName(k.kernel) << ", " << frames << " frames, lane " << i;
      ASSERT_EQ(swingIn[i], d1 + h.previousFirstDifference) << frames << " frames, lane " << i;
      ASSERT_EQ(stepEighth[i], (raw < 0 ? -raw : raw) / 8) << frames << " frames, lane " << i;
      h = {in[i], d1, d2};
    }
    ASSERT_EQ(left, expected[0]) << frames << " frames";
    ASSERT_EQ(right, expected[1]) << frames << " frames";
  }
}

TEST_P(KernelPasses, ShifterPairsGiveTheTwoCallsOfEachPair) {
  // Third differences over the 16-bit range; the quarters truncate toward
  // zero, which the small negative values show. Every pair count to 40,
  // so the vector runs and their tails both count.
  testing::Noise noise(92);
  for (int32_t pairs = 0; pairs <= 40; ++pairs) {
    std::vector<int32_t> thirds(2 * (3 * static_cast<size_t>(pairs) + 1));
    for (auto& v : thirds) v = edgy16(noise);
    std::vector<int32_t> out(4 * static_cast<size_t>(pairs), 12345);
    k.shiftPairs(thirds.data(), out.data(), pairs);
    for (int32_t p = 0; p < pairs; ++p) {
      for (int32_t ch = 0; ch < 2; ++ch) {
        const auto t = [&](int32_t frame) { return thirds[static_cast<size_t>(2 * (3 * p + frame) + ch)]; };
        ASSERT_EQ(out[static_cast<size_t>(4 * p + ch)], (t(0) + 2 * t(1)) / 4) << pairs << " pairs, pair " << p;
        ASSERT_EQ(out[static_cast<size_t>(4 * p + 2 + ch)], (2 * t(2) + t(3)) / 4) << pairs << " pairs, pair " << p;
      }
    }
  }
}

TEST_P(KernelPasses, MixClipsAndPacksAsTheReference) {
  // Levels up to the meters' bound (past the gain law's clamp), shifted
  // values up to 24576 in size and dry samples at the rails, so sums clip
  // both ways; lane counts across the 16-lane vectors and the chunk's 512.
  testing::Noise noise(93);
  for (const int32_t divisor : {kernels::kUsualDivisor, 1, 3, 15120, 1 << 20}) {
    for (const int32_t lanes : {0, 1, 2, 15, 16, 17, 33, 511, 512, 513, 1100}) {
      const auto n = static_cast<size_t>(lanes);
      std::vector<int32_t> envelope(n), step(n), shifted(n);
      std::vector<int16_t> dry(n);
      for (size_t i = 0; i < n; ++i) {
        const uint32_t roll = noise.next() >> 30;
        envelope[i] = roll == 0 ? 0 : static_cast<int32_t>(noise.between(0, roll == 1 ? 9000 : 1 << 22));
        step[i] = roll == 3 ? 0 : static_cast<int32_t>(noise.between(0, roll == 2 ? 9000 : 1 << 22));
        shifted[i] =
            roll == 1 ? (noise.next() & 1 ? 24576 : -24576) : static_cast<int32_t>(noise.between(0, 49152)) - 24576;
        dry[i] = static_cast<int16_t>(edgy16(noise));
      }
      for (const MixOutput output : {MixOutput::kEnhanced, MixOutput::kAddedOnly}) {
        std::vector<int16_t> out(n);
        k.mix(envelope.data(), step.data(), shifted.data(), dry.data(), out.data(), lanes, divisor, output);
        for (size_t i = 0; i < n; ++i) {
          const int32_t withDry = output == MixOutput::kEnhanced ? dry[i] : 0;
          ASSERT_EQ(out[i], mixAndClip(withDry, harmonicGain(envelope[i], step[i]), shifted[i], divisor))
              << kernelName(k.kernel) << ", divisor " << divisor << ", " << lanes << " lanes, lane " << i;
        }
      }
    }
  }
}

TEST_P(KernelPasses, TheRingRollsBackAsTheShifterWritesIt) {
  // From every write position, runs short (a block of a few frames writes
  // back only its own) and longer than the ring's 150 frames and the
  // chunk's 256.
  testing::Noise noise(94);
  for (int32_t position = 0; position < kRingLength; position += 2) {
    for (const int32_t frames : {0, 1, 2, 7, 149, 150, 151, 256, 257, 700}) {
      HarmonicShifter shifter;
      for (auto& v : shifter.ring) v = noise.sample();
      shifter.writePosition = position;
      shifter.readPosition = 6 * static_cast<int32_t>(noise.between(0, 49));
      shifter.phase = static_cast<int32_t>(noise.between(0, 1));
      std::vector<int32_t> thirds(2 * static_cast<size_t>(frames));
      for (auto& v : thirds) v = edgy16(noise);
      HarmonicShifter expected = shifter;
      for (int32_t i = 0; i < frames; ++i) {
        const int32_t w = expected.writePosition;
        expected.ring[w] = static_cast<int16_t>(thirds[2 * static_cast<size_t>(i)]);
        expected.ring[w + 1] = static_cast<int16_t>(thirds[2 * static_cast<size_t>(i) + 1]);
        expected.writePosition = w + 2 == kRingLength ? 0 : w + 2;
      }
      k.writeRing(shifter, thirds.data(), frames);
      ASSERT_EQ(shifter, expected) << kernelName(k.kernel) << ": from " << position << ", " << frames << " frames";
    }
  }
}
#endif

// The choice is the processor's flags and the limit alone: every flag set
// a processor can report (none, SSE2, SSE2 and AVX2) under each limit.
TEST(KernelChoice, FollowsTheProcessorsFlagsAndNeverExceedsThem) {
  using K = EnhanceKernel;
#if LUMINAURAL_HAVE_KERNELS
  constexpr K sse2 = K::kSse2, avx2 = K::kAvx2;
#else
  constexpr K sse2 = K::kReference, avx2 = K::kReference;  // no kernels built in
#endif
  constexpr CpuFeatures none{}, onlySse2{true, false}, withAvx2{true, true};
  const struct {
    CpuFeatures features;
    const char* limit;
    K expected;
  } cases[] = {
      {none, nullptr, K::kReference},
      {onlySse2, nullptr, sse2},
      {withAvx2, nullptr, avx2},
      {withAvx2, "avx2", avx2},
      {withAvx2, "sse2", sse2},
      {withAvx2, "reference", K::kReference},
      {onlySse2, "reference", K::kReference},
      // A limit never raises the choice past the flags.
      {onlySse2, "avx2", sse2},
      {none, "sse2", K::kReference},
      {none, "avx2", K::kReference},
      // Any other text is no limit.
      {withAvx2, "", avx2},
      {withAvx2, "SSE2", avx2},
      {onlySse2, "none", sse2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kernelFor(c.features, c.limit), c.expected)
        << "sse2 " << c.features.sse2 << ", avx2 " << c.features.avx2 << ", limit " << (c.limit ? c.limit : "(none)");
  }
  // This processor's own flags, as the library chose from them at load.
  EXPECT_EQ(bestKernel(), kernelFor(processorFeatures(), std::getenv("LUMINAURAL_KERNEL")));
#if defined(__x86_64__)
  EXPECT_TRUE(processorFeatures().sse2) << "every x86-64 processor has SSE2: the flags are not being read";
#endif
}

// Full-scale squares with jumps, noise, near-Nyquist sines and silence.
Samples differentialStream(size_t frames) {
  Samples s = testing::worstCaseStream(frames, 77);
  for (size_t i = 0; i < frames; ++i) {
    if ((i / 7000) % 5 == 4) {  // every fifth stretch: sines just below half the rate
      s[2 * i] = static_cast<int16_t>(std::lrint(32767.0 * std::sin(3.1 * static_cast<double>(i))));
      s[2 * i + 1] = static_cast<int16_t>(std::lrint(-32767.0 * std::sin(3.13 * static_cast<double>(i))));
    }
  }
  return s;
}

::testing::AssertionResult sameBlock(const Samples& expected, const Samples& actual, size_t at, size_t frames) {
  for (size_t i = 0; i < 2 * frames; ++i) {
    if (expected[2 * at + i] != actual[2 * at + i]) {
      return ::testing::AssertionFailure()
             << "first difference at frame " << at + i / 2 << ", " << (i % 2 ? "right" : "left")
             << " channel: reference " << expected[2 * at + i] << ", kernel " << actual[2 * at + i];
    }
  }
  return ::testing::AssertionSuccess();
}

// The whole kernels, one instruction set at a time.
class Kernels : public ::testing::TestWithParam<EnhanceKernel> {
 protected:
  void SetUp() override {
    if (!kernelAvailable(kernel)) GTEST_SKIP() << "no " << kernelName(kernel) << " here";
  }
  const EnhanceKernel kernel = GetParam();
};

INSTANTIATE_TEST_SUITE_P(Each, Kernels, ::testing::Values(EnhanceKernel::kSse2, EnhanceKernel::kAvx2),
                         [](const ::testing::TestParamInfo<EnhanceKernel>& p) { return kernelName(p.param); });

TEST_P(Kernels, MatchTheReferenceBlockByBlockOnWorstCaseStreams) {
  constexpr size_t kFrames = 400000;
  const Samples input = differentialStream(kFrames);
  Samples viaKernel = input, viaReference = input;
  EnhancerState kernelState, referenceState;
  testing::Noise sizes(5);
  for (size_t at = 0; at < kFrames;) {
    // Every length from 0 up, biased towards short and odd ones.
    const uint32_t roll = sizes.next() >> 28;
    const size_t wanted = roll < 4    ? sizes.between(0, 7)
                          : roll < 12 ? sizes.between(8, 700)
                                      : sizes.between(701, 20000);
    const size_t n = std::min(wanted, kFrames - at);
    ASSERT_EQ(enhanceFramesWith(kernel, kernelState, kSettings, viaKernel.data() + 2 * at, static_cast<int32_t>(n)),
              kernel);
    ASSERT_TRUE(stateFitsKernels(kernelState, kSettings)) << "after the block at frame " << at;
    enhanceFramesReference(referenceState, kSettings, viaReference.data() + 2 * at, static_cast<int32_t>(n));
    ASSERT_TRUE(sameBlock(viaReference, viaKernel, at, n)) << kernelName(kernel) << ", block of " << n;
    ASSERT_EQ(kernelState, referenceState) << kernelName(kernel) << ", after the block at frame " << at;
    at += n;
  }
}

#if LUMINAURAL_HAVE_KERNELS
// An edge over a separate input and output, which checks what the kernel
// asks of it: chunks in order, none longer than kKernelChunkFrames, each
// chunk's outputs written before next() and its samples not read after
// (next() scribbles over both buffers).
class SeparateEdge final : public kernels::ChunkEdge {
 public:
  SeparateEdge(const Samples& in, Samples& out) : in_(in), out_(out) {}

  const int16_t* samples(int32_t lanes) override {
    EXPECT_TRUE(lanes > 0 && lanes <= 2 * kernels::kKernelChunkFrames && lanes % 2 == 0) << lanes;
    EXPECT_FALSE(asked_) << "samples() twice without next()";
    asked_ = true;
    std::copy_n(in_.begin() + static_cast<ptrdiff_t>(at_), lanes, samples_);
    return samples_;
  }
  int16_t* outputs() override { return outputs_; }
  void next(int32_t lanes) override {
    EXPECT_TRUE(asked_) << "next() before samples()";
    asked_ = false;
    std::copy_n(outputs_, lanes, out_.begin() + static_cast<ptrdiff_t>(at_));
    std::fill(std::begin(samples_), std::end(samples_), int16_t{0x5A5A});
    std::fill(std::begin(outputs_), std::end(outputs_), int16_t{-0x5A5B});
    at_ += static_cast<size_t>(lanes);
  }
  size_t lanes() const { return at_; }

 private:
  const Samples& in_;
  Samples& out_;
  size_t at_ = 0;
  bool asked_ = false;
  int16_t samples_[2 * kernels::kKernelChunkFrames];
  int16_t outputs_[2 * kernels::kKernelChunkFrames];
};

void enhanceChunksWith(EnhanceKernel kernel, EnhancerState& state, const EffectSettings& settings,
                       kernels::ChunkEdge& edge, int32_t frames, MixOutput output) {
  if (kernel == EnhanceKernel::kSse2) {
    kernels::sse2::enhanceChunks(state, settings, edge, frames, output);
  } else {
    kernels::avx2::enhanceChunks(state, settings, edge, frames, output);
  }
}

TEST_P(Kernels, OverAnEdgeMatchTheReferenceChunkByChunk) {
  constexpr size_t kFrames = 60000;
  const Samples input = differentialStream(kFrames);
  for (const MixOutput output : {MixOutput::kEnhanced, MixOutput::kAddedOnly}) {
    Samples viaEdge(input.size()), viaReference = input;
    EnhancerState edgeState, referenceState;
    SeparateEdge edge(input, viaEdge);
    testing::Noise sizes(8);
    for (size_t at = 0; at < kFrames;) {
      const size_t n = std::min<size_t>(sizes.next() % 4 ? sizes.between(1, 600) : 256, kFrames - at);
      enhanceChunksWith(kernel, edgeState, kSettings, edge, static_cast<int32_t>(n), output);
      ASSERT_EQ(edge.lanes(), 2 * (at + n)) << "block at frame " << at;
      enhanceFramesReference(referenceState, kSettings, viaReference.data() + 2 * at, static_cast<int32_t>(n), output);
      ASSERT_TRUE(sameBlock(viaReference, viaEdge, at, n)) << kernelName(kernel) << ", block of " << n;
      ASSERT_EQ(edgeState, referenceState) << kernelName(kernel) << ", after the block at frame " << at;
      at += n;
    }
  }
}
#endif

TEST_P(Kernels, MatchTheReferenceWithOtherGainDivisors) {
  // The usual divisor has a path of its own; every other one takes the
  // general division.
  const Samples input = differentialStream(60000);
  for (int32_t divisor : {1, 3, 1000, 15120, 15122, 1 << 20}) {
    const EffectSettings settings{kDefaultHarmonicLevel, divisor};
    Samples viaKernel = input, viaReference = input;
    EnhancerState kernelState, referenceState;
    ASSERT_EQ(enhanceFramesWith(kernel, kernelState, settings, viaKernel.data(), 60000), kernel);
    EXPECT_TRUE(stateFitsKernels(kernelState, settings));
    enhanceFramesReference(referenceState, settings, viaReference.data(), 60000);
    EXPECT_TRUE(sameBlock(viaReference, viaKernel, 0, 60000)) << kernelName(kernel) << ", divisor " << divisor;
    EXPECT_EQ(kernelState, referenceState) << kernelName(kernel) << ", divisor " << divisor;
  }
}

TEST_P(Kernels, ListenWritesOnlyTheAddedPartAndEvolvesTheSameState) {
  // From the load state an impulse of (8000, -8000) comes back as itself
  // in its first frame and with the shifted echo in the 100th to 102nd;
  // without the dry sample only the echo is left.
  Samples impulse = testing::constantFrames(200, 0, 0);
  impulse[0] = 8000;
  impulse[1] = -8000;
  EnhancerState state;
  enhanceFramesReference(state, kSettings, impulse.data(), 200, MixOutput::kAddedOnly);
  Samples expected = testing::constantFrames(200, 0, 0);
  const int16_t echo[] = {-43, 43, 134, -134, -91, 91};
  std::copy(std::begin(echo), std::end(echo), expected.begin() + 2 * 99);
  EXPECT_TRUE(testing::sameSamples(expected, impulse));

  const Samples input = differentialStream(60000);
  for (int32_t level : {0, 28, 100}) {
    const EffectSettings settings = effectSettingsFor(level);
    Samples enhanced = input, viaReference = input;
    EnhancerState enhancedState, referenceState;
    enhanceFramesReference(enhancedState, settings, enhanced.data(), 60000);
    enhanceFramesReference(referenceState, settings, viaReference.data(), 60000, MixOutput::kAddedOnly);
    EXPECT_EQ(referenceState, enhancedState) << "level " << level;
    Samples viaKernel = input;
    EnhancerState kernelState;
    testing::Noise sizes(static_cast<uint32_t>(level) + 11);
    for (size_t at = 0; at < 60000;) {
      const size_t n = std::min<size_t>(sizes.between(0, 1500), 60000 - at);
      ASSERT_EQ(enhanceFramesWith(kernel, kernelState, settings, viaKernel.data() + 2 * at, static_cast<int32_t>(n),
                                  MixOutput::kAddedOnly),
                kernel);
      ASSERT_TRUE(stateFitsKernels(kernelState, settings));
      at += n;
    }
    EXPECT_TRUE(sameBlock(viaReference, viaKernel, 0, 60000)) << kernelName(kernel) << ", level " << level;
    EXPECT_EQ(kernelState, referenceState) << kernelName(kernel) << ", level " << level;
  }
}

TEST(KernelFallback, StateOutsideTheirPreconditionsFallsBackToTheReference) {
  // Unreachable from the load state, but a caller may hand it over.
  std::vector<EnhancerState> odd(4);
  odd[0].trackerLeft.peak = -500;
  odd[1].trackerRight.trough = -70000;  // beyond the 16-bit decay
  odd[2].stepMeter.levelRight = -3;
  odd[3].historyLeft.previousFirstDifference = 40000;  // beyond the 16-bit cascade
  const Samples input = testing::worstCaseStream(5000, 78);
  for (EnhanceKernel kernel : {EnhanceKernel::kSse2, EnhanceKernel::kAvx2}) {
    for (size_t n = 0; n < odd.size(); ++n) {
      EnhancerState a = odd[n], b = odd[n];
      Samples viaKernel = input, viaReference = input;
      EXPECT_EQ(enhanceFramesWith(kernel, a, kSettings, viaKernel.data(), 5000), EnhanceKernel::kReference);
      enhanceFramesReference(b, kSettings, viaReference.data(), 5000);
      EXPECT_TRUE(testing::sameSamples(viaReference, viaKernel)) << kernelName(kernel) << ", state " << n;
      EXPECT_EQ(a, b) << kernelName(kernel) << ", state " << n;
    }
  }
}

}  // namespace
}  // namespace luminaural
