// The block kernels against the per-frame reference: every arithmetic
// shortcut over its whole domain, and whole streams block by block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "enhancer/fast_kernel.h"
#include "enhancer/frame_processor.h"
#include "enhancer/kernel_math.h"
#include "tests/signals.h"

namespace luminaural {
namespace {

using testing::Samples;

constexpr EffectSettings kSettings = effectSettingsFor(kHarmonicLevel);

TEST(KernelMath, FloatGainMatchesTheGainLawForEveryClampedLevelPair) {
  for (int32_t e = 0; e <= 8192; ++e) {
    for (int32_t s = 0; s <= 8192; ++s) {
      const int32_t expected = harmonicGain(e, s);
      if (kernels::gainByFloat(e, s) != expected) {
        FAIL() << "e = " << e << ", s = " << s << ": got " << kernels::gainByFloat(e, s) << ", not " << expected;
      }
    }
  }
}

TEST(KernelMath, MixQuotientTruncatesEveryProductThatCanReachTheMix) {
  // |gain| <= 16384 and |shifted| <= 24576.
  const int32_t d = kSettings.gainDivisor;
  const auto divisor = static_cast<double>(d);
  const int32_t limit = 16384 * 24576;
  for (int32_t p = 0; p <= limit; ++p) {
    const int32_t q = kernels::mixQuotient(p, divisor);
    const int32_t qn = kernels::mixQuotient(-p, divisor);
    if (q * d > p || p - q * d >= d || qn != -q) FAIL() << "p = " << p << ": got " << q << " and " << qn;
    if (kernels::usualMixQuotientByReciprocal(p) != q || kernels::usualMixQuotientByReciprocal(-p) != -q) {
      FAIL() << "p = " << p << ": the reciprocal gives " << kernels::usualMixQuotientByReciprocal(p);
    }
    if (kernels::usualMixQuotientByMagic(p) != q || kernels::usualMixQuotientByMagic(-p) != -q) {
      FAIL() << "p = " << p << ": the magic multiply gives " << kernels::usualMixQuotientByMagic(p) << " and "
             << kernels::usualMixQuotientByMagic(-p);
    }
  }
  ASSERT_EQ(kernels::kUsualDivisor, d);
  EXPECT_EQ(kernels::mixQuotient(-15120, divisor), 0);
  EXPECT_EQ(kernels::mixQuotient(-15121, divisor), -1);
}

TEST(KernelMath, ScaledDifferenceMatchesScaleStepOnItsDomain) {
  for (int32_t x = -65536; x <= 65536; ++x) {
    ASSERT_EQ(kernels::scaledDifference(x), scaleStep(x)) << "x = " << x;
  }
}

TEST(KernelMath, DecaysMatchTheirDefinitionsOnTheirDomains) {
  // Tracker lanes hold peak and -trough, in [0, 65535].
  for (int32_t p = 0; p <= 65535; ++p) ASSERT_EQ(kernels::trackerDecay(p), (p * 1000) / 1024) << "p = " << p;
  // Meter level plus input, up to the kernels' precondition 2^22 plus
  // the largest input (a swing of 2 * 65534, over 8).
  for (int32_t x = 0; x <= (1 << 22) + 16384; ++x) ASSERT_EQ(kernels::meterDecay(x), (x * 120) / 128) << "x = " << x;
}

#if LUMINAURAL_HAVE_KERNELS
TEST(KernelMath, SixteenBitScaledDifferenceMatchesScaleStepForEveryDifference) {
  // The baseline cascade forms scaleStep(a - b) from 16-bit a and b in
  // 16-bit lanes.
  // Every difference, each from a pair at one end of the range and from a
  // pair around zero.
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
  kernels::baseline::scaledDifferences(a.data(), b.data(), out.data(), static_cast<int32_t>(a.size()));
  for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(out[i], scaleStep(a[i] - b[i])) << a[i] << " - " << b[i];
}
#endif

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

TEST(Kernels, MatchTheReferenceBlockByBlockOnWorstCaseStreams) {
  constexpr size_t kFrames = 400000;
  const Samples input = differentialStream(kFrames);
  for (EnhanceKernel kernel : {EnhanceKernel::kBaseline, EnhanceKernel::kAvx2}) {
    if (!kernelAvailable(kernel)) {
      std::printf("(%s kernel not available on this processor)\n", kernelName(kernel));
      continue;
    }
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
      enhanceFramesWith(kernel, kernelState, kSettings, viaKernel.data() + 2 * at, static_cast<int32_t>(n));
      enhanceFramesReference(referenceState, kSettings, viaReference.data() + 2 * at, static_cast<int32_t>(n));
      ASSERT_TRUE(sameBlock(viaReference, viaKernel, at, n)) << kernelName(kernel) << ", block of " << n;
      ASSERT_EQ(kernelState, referenceState) << kernelName(kernel) << ", after the block at frame " << at;
      at += n;
    }
  }
}

TEST(Kernels, MatchTheReferenceWithOtherGainDivisors) {
  // The usual divisor has a path of its own; every other one takes the
  // general division.
  const Samples input = differentialStream(60000);
  for (EnhanceKernel kernel : {EnhanceKernel::kBaseline, EnhanceKernel::kAvx2}) {
    if (!kernelAvailable(kernel)) continue;
    for (int32_t divisor : {1, 3, 1000, 15120, 15122, 1 << 20}) {
      const EffectSettings settings{kHarmonicLevel, divisor};
      Samples viaKernel = input, viaReference = input;
      EnhancerState kernelState, referenceState;
      enhanceFramesWith(kernel, kernelState, settings, viaKernel.data(), 60000);
      enhanceFramesReference(referenceState, settings, viaReference.data(), 60000);
      EXPECT_TRUE(sameBlock(viaReference, viaKernel, 0, 60000)) << kernelName(kernel) << ", divisor " << divisor;
      EXPECT_EQ(kernelState, referenceState) << kernelName(kernel) << ", divisor " << divisor;
    }
  }
}

TEST(Kernels, ListenWritesOnlyTheAddedPartAndEvolvesTheSameState) {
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
    for (EnhanceKernel kernel : {EnhanceKernel::kBaseline, EnhanceKernel::kAvx2}) {
      if (!kernelAvailable(kernel)) continue;
      Samples viaKernel = input;
      EnhancerState kernelState;
      testing::Noise sizes(static_cast<uint32_t>(level) + 11);
      for (size_t at = 0; at < 60000;) {
        const size_t n = std::min<size_t>(sizes.between(0, 1500), 60000 - at);
        enhanceFramesWith(kernel, kernelState, settings, viaKernel.data() + 2 * at, static_cast<int32_t>(n),
                          MixOutput::kAddedOnly);
        at += n;
      }
      EXPECT_TRUE(sameBlock(viaReference, viaKernel, 0, 60000)) << kernelName(kernel) << ", level " << level;
      EXPECT_EQ(kernelState, referenceState) << kernelName(kernel) << ", level " << level;
    }
  }
}

TEST(Kernels, StateOutsideTheirPreconditionsFallsBackToTheReference) {
  // Unreachable from the load state, but a caller may hand it over.
  std::vector<EnhancerState> odd(4);
  odd[0].trackerLeft.peak = -500;
  odd[1].trackerRight.trough = -70000;  // beyond the 16-bit decay
  odd[2].stepMeter.levelRight = -3;
  odd[3].historyLeft.previousFirstDifference = 40000;  // beyond the 16-bit cascade
  const Samples input = testing::worstCaseStream(5000, 78);
  for (EnhanceKernel kernel : {EnhanceKernel::kBaseline, EnhanceKernel::kAvx2}) {
    for (size_t n = 0; n < odd.size(); ++n) {
      EnhancerState a = odd[n], b = odd[n];
      Samples viaKernel = input, viaReference = input;
      enhanceFramesWith(kernel, a, kSettings, viaKernel.data(), 5000);
      enhanceFramesReference(b, kSettings, viaReference.data(), 5000);
      EXPECT_TRUE(testing::sameSamples(viaReference, viaKernel)) << kernelName(kernel) << ", state " << n;
      EXPECT_EQ(a, b) << kernelName(kernel) << ", state " << n;
    }
  }
}

}  // namespace
}  // namespace luminaural
