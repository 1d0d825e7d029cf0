// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Each instruction set's half-band stages, called themselves, against the
// plain definitions: every filter, random and extreme inputs over the
// stages' domains, blocks of every size around the vectors and passes,
// restarts and arbitrary states; outputs and states after every block. The
// interpolators' inputs include 16-bit ones, which take the 16-bit
// products, and runs that leave that range now and then. The delay line's
// step likewise, at every length and offset.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "enhancer/halfband_kernel.h"
#include "enhancer/kernel_dispatch.h"
#include "enhancer/rate_view.h"
#include "tests/signals.h"

namespace luminaural {
namespace {

#if LUMINAURAL_HAVE_KERNELS

struct Stages {
  EnhanceKernel kernel;
  int32_t (*decimate)(HalfBandDecimator&, const HalfBand&, const int16_t*, int32_t, int16_t*);
  void (*interpolate)(HalfBandInterpolator&, const HalfBand&, const int32_t*, int32_t, int32_t*, int32_t);
  void (*mixDelayed)(int16_t*, int16_t*, const int32_t*, int32_t);
};

const Stages kStages[] = {
    {EnhanceKernel::kSse2, kernels::sse2::decimate, kernels::sse2::interpolate, kernels::sse2::mixDelayed},
    {EnhanceKernel::kAvx2, kernels::avx2::decimate, kernels::avx2::interpolate, kernels::avx2::mixDelayed},
};

void PrintTo(const Stages& stages, std::ostream* os) {
  *os << kernelName(stages.kernel);
}

// The three filters: the 2x (31 pairs), 4x (7) and 8x (5).
const HalfBand kFilters[] = {halfBandFor(1, 0), halfBandFor(2, 0), halfBandFor(3, 0)};

class HalfBandKernel : public ::testing::TestWithParam<Stages> {
 protected:
  void SetUp() override {
    if (!kernelAvailable(GetParam().kernel)) GTEST_SKIP() << kernelName(GetParam().kernel) << " not on this processor";
  }
};

std::string nameOf(const ::testing::TestParamInfo<Stages>& info) {
  return kernelName(info.param.kernel);
}

// Block sizes: single frames, sizes around the vectors (4 and 8 frames of
// output, 2 and 4 of the interpolator's groups) and the 512-frame passes,
// and a random mix.
std::vector<std::vector<int32_t>> blockPatterns() {
  std::vector<std::vector<int32_t>> patterns = {{1},   {2},   {3},      {7, 1},    {9, 16, 17}, {31, 33},
                                                {511}, {512}, {513, 1}, {1024, 3}, {1537},      {6000}};
  testing::Noise noise(5);
  std::vector<int32_t> mixed;
  for (int i = 0; i < 40; ++i) mixed.push_back(static_cast<int32_t>(noise.between(0, 1100)));
  patterns.push_back(mixed);
  return patterns;
}

// Streams whose windows make a filter's largest sums: every tap meets a
// full-scale sample of its own sign (or, negated, of the opposite one),
// around every output of one parity in turn. The decimator's taps reach
// every second input around its centre, which is full scale too; the
// interpolator's reach consecutive inputs on both sides of a midpoint.
std::vector<int16_t> decimatorPeaks(const HalfBand& f, size_t frames, bool negated) {
  std::vector<int16_t> x(2 * frames, 0);
  const auto c = static_cast<size_t>(f.centre());
  for (size_t start = 0, n = 0; start + 2 * c + 1 <= frames; start += 2 * c + 2, ++n) {
    const bool up = (n % 2 == 0) != negated;
    const auto full = [&](bool positive) { return positive == up ? INT16_MAX : INT16_MIN; };
    for (size_t ch = 0; ch < 2; ++ch) {
      x[2 * (start + c) + ch] = full(true);
      for (int32_t p = 0; p < f.pairs; ++p) {
        const auto k = static_cast<size_t>(2 * p + 1);
        x[2 * (start + c - k) + ch] = x[2 * (start + c + k) + ch] = full(f.taps[p] > 0);
      }
    }
  }
  return x;
}

std::vector<int32_t> interpolatorPeaks(const HalfBand& f, size_t frames, int32_t limit, bool negated,
                                       int32_t lowest = 0) {
  if (lowest == 0) lowest = -limit;
  std::vector<int32_t> e(2 * frames, 0);
  const auto pairs = static_cast<size_t>(f.pairs);
  for (size_t start = 0, n = 0; start + 2 * pairs <= frames; start += 2 * pairs + 1, ++n) {
    const bool up = (n % 2 == 0) != negated;
    for (size_t ch = 0; ch < 2; ++ch) {
      for (size_t q = 0; q < pairs; ++q) {
        const int32_t v = (f.taps[q] > 0) == up ? limit : lowest;
        e[2 * (start + pairs - 1 - q) + ch] = e[2 * (start + pairs + q) + ch] = v;
      }
    }
  }
  return e;
}

template <typename T>
::testing::AssertionResult sameFrames(const T* expected, const T* actual, int32_t frames) {
  for (int32_t i = 0; i < 2 * frames; ++i) {
    if (expected[i] != actual[i]) {
      return ::testing::AssertionFailure() << "frame " << i / 2 << ", " << (i % 2 ? "right" : "left") << ": expected "
                                           << expected[i] << ", got " << actual[i];
    }
  }
  return ::testing::AssertionSuccess();
}

// A ring of arbitrary values (both copies alike, as the stages keep them),
// at an arbitrary slot.
template <typename State, typename Value>
State arbitraryState(testing::Noise& noise, Value draw) {
  State s;
  for (int32_t j = 0; j < kMaxHalfBandTaps; ++j) {
    for (int ch = 0; ch < 2; ++ch) s.history[ch][j] = s.history[ch][j + kMaxHalfBandTaps] = draw();
  }
  s.at = static_cast<int32_t>(noise.between(0, kMaxHalfBandTaps - 1));
  return s;
}

TEST_P(HalfBandKernel, DecimateIsTheReferenceForEveryInputAndBlock) {
  testing::Noise noise(17);
  const size_t frames = 6000;
  std::vector<std::vector<int16_t>> inputs;
  inputs.push_back(testing::worstCaseStream(frames, 3));
  inputs.emplace_back(2 * frames);
  for (int16_t& v : inputs.back()) v = noise.sample();
  inputs.emplace_back(2 * frames, INT16_MIN);
  inputs.emplace_back(2 * frames, INT16_MAX);
  for (const HalfBand& f : kFilters) {
    std::vector<std::vector<int16_t>> all = inputs;
    all.push_back(decimatorPeaks(f, frames, false));
    all.push_back(decimatorPeaks(f, frames, true));
    for (size_t which = 0; which < all.size(); ++which) {
      const std::vector<int16_t>& x = all[which];
      for (const std::vector<int32_t>& blocks : blockPatterns()) {
        for (const bool fromLoad : {true, false}) {
          HalfBandDecimator want =
              fromLoad ? HalfBandDecimator{} : arbitraryState<HalfBandDecimator>(noise, [&] { return noise.sample(); });
          if (!fromLoad) want.parity = static_cast<int32_t>(noise.between(0, 1));
          HalfBandDecimator got = want;
          std::vector<int16_t> a(x.size() + 2), b(x.size() + 2);
          for (size_t at = 0, k = 0; at < frames; ++k) {
            if (k == 5) want = got = HalfBandDecimator{};  // a restart
            const auto n =
                static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(blocks[k % blocks.size()]), frames - at));
            const int16_t* in = x.data() + 2 * at;
            const int32_t made = decimateReference(want, f, in, n, a.data());
            ASSERT_EQ(GetParam().decimate(got, f, in, n, b.data()), made);
            ASSERT_TRUE(sameFrames(a.data(), b.data(), made))
                << f.pairs << " pairs, input " << which << ", blocks from " << blocks[0] << ", block " << k;
            ASSERT_TRUE(got == want) << f.pairs << " pairs, input " << which << ", block " << k;
            at += static_cast<size_t>(n);
          }
        }
      }
    }
  }
}

TEST_P(HalfBandKernel, InterpolateIsTheReferenceOverItsDomainForEveryBlock) {
  constexpr int32_t kLimit = kernels::kInterpolateInputLimit;
  testing::Noise noise(23);
  const auto wide = [&] { return static_cast<int32_t>(noise.next() % (2u * kLimit + 1)) - kLimit; };
  const size_t frames = 3000;
  std::vector<std::vector<int32_t>> inputs;
  inputs.emplace_back(2 * frames);
  for (int32_t& v : inputs.back()) v = wide();
  {
    // What the view feeds the innermost stage: differences of 16-bit samples.
    const testing::Samples w = testing::worstCaseStream(frames, 4);
    inputs.emplace_back(w.size());
    for (size_t i = 0; i < w.size(); ++i) inputs.back()[i] = 2 * int32_t{w[i]} + (i % 3 == 0 ? 1 : 0);
  }
  inputs.emplace_back(2 * frames, -kLimit);
  inputs.emplace_back(2 * frames, kLimit);
  // Inputs that are 16-bit samples, which take 16-bit products: random,
  // at either end of the range, and mostly so with a wider sample now and
  // then, so calls and passes change between the two forms.
  inputs.emplace_back(2 * frames);
  for (int32_t& v : inputs.back()) v = noise.sample();
  inputs.emplace_back(2 * frames, INT16_MIN);
  inputs.emplace_back(2 * frames, INT16_MAX);
  inputs.emplace_back(2 * frames);
  for (size_t i = 0; i < inputs.back().size(); ++i) {
    inputs.back()[i] = i % 1500 == 700 ? (i % 2 ? INT16_MIN - 1 : INT16_MAX + 1) : noise.sample();
  }
  for (const HalfBand& f : kFilters) {
    std::vector<std::vector<int32_t>> all = inputs;
    all.push_back(interpolatorPeaks(f, frames, kLimit, false));
    all.push_back(interpolatorPeaks(f, frames, kLimit, true));
    all.push_back(interpolatorPeaks(f, frames, INT16_MAX, false, INT16_MIN));
    all.push_back(interpolatorPeaks(f, frames, INT16_MAX, true, INT16_MIN));
    for (size_t which = 0; which < all.size(); ++which) {
      const std::vector<int32_t>& e = all[which];
      for (const std::vector<int32_t>& blocks : blockPatterns()) {
        for (const bool synchronous : {true, false}) {
          HalfBandInterpolator want =
              synchronous ? HalfBandInterpolator{} : arbitraryState<HalfBandInterpolator>(noise, wide);
          if (!synchronous) {
            want.held = noise.between(0, 1) == 1;
            want.heldFrame[0] = wide();
            want.heldFrame[1] = wide();
          }
          HalfBandInterpolator got = want;
          std::vector<int32_t> a(4 * frames + 8, 7), b(4 * frames + 8, 7);
          // Synchronous: as the view calls it, the frames its decimating twin
          // took (a block of m source frames made (m + 1 - parity) / 2 inputs);
          // otherwise any count of inputs and outputs, which drops or holds
          // frames alike.
          int32_t parity = 0;
          for (size_t at = 0, k = 0; at < frames; ++k) {
            if (k == 5) {  // a restart
              want = got = HalfBandInterpolator{};
              parity = 0;
            }
            const int32_t m = blocks[k % blocks.size()];
            const int32_t wanted = synchronous ? (m + 1 - parity) / 2 : m;
            const auto n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(wanted), frames - at));
            const int32_t outFrames =
                synchronous ? m : static_cast<int32_t>(noise.between(0, static_cast<uint32_t>(2 * n + 1)));
            parity ^= m & 1;
            const int32_t* in = e.data() + 2 * at;
            interpolateReference(want, f, in, n, a.data(), outFrames);
            GetParam().interpolate(got, f, in, n, b.data(), outFrames);
            ASSERT_TRUE(sameFrames(a.data(), b.data(), outFrames + 1))
                << f.pairs << " pairs, input " << which << ", blocks from " << blocks[0] << ", block " << k;
            ASSERT_TRUE(got == want) << f.pairs << " pairs, input " << which << ", block " << k;
            at += static_cast<size_t>(n);
          }
        }
      }
    }
  }
}

// The delay line's step: both outputs (the line and the block) at every
// length around the vectors and from every alignment, on sums that clip
// either way and ones just inside the 16-bit range.
TEST_P(HalfBandKernel, MixDelayedIsTheReferenceAtEveryLengthAndOffset) {
  testing::Noise noise(29);
  constexpr int32_t kLimit = kernels::kInterpolateInputLimit;
  const size_t samples = 300;
  std::vector<int16_t> line(samples), block(samples);
  std::vector<int32_t> added(samples);
  for (size_t i = 0; i < samples; ++i) {
    line[i] = noise.sample();
    block[i] = noise.sample();
    switch (i % 5) {
      case 0:
        added[i] = static_cast<int32_t>(noise.next() % (2u * kLimit + 1)) - kLimit;
        break;
      case 1:
        added[i] = INT16_MAX - line[i] + (i % 2 ? 0 : 1);
        break;  // at the top, and one over
      case 2:
        added[i] = INT16_MIN - line[i] - (i % 2 ? 0 : 1);
        break;  // at the bottom, and one under
      default:
        added[i] = noise.sample() / 2;
        break;
    }
  }
  for (int32_t offset = 0; offset < 3; ++offset) {
    for (int32_t n = 0; n + offset <= 70; ++n) {
      std::vector<int16_t> wantLine = line, wantBlock = block, gotLine = line, gotBlock = block;
      mixDelayedReference(wantLine.data() + offset, wantBlock.data() + offset, added.data() + offset, n);
      GetParam().mixDelayed(gotLine.data() + offset, gotBlock.data() + offset, added.data() + offset, n);
      ASSERT_TRUE(sameFrames(wantBlock.data(), gotBlock.data(), static_cast<int32_t>(samples / 2)))
          << n << " samples from " << offset;
      ASSERT_TRUE(sameFrames(wantLine.data(), gotLine.data(), static_cast<int32_t>(samples / 2)))
          << n << " samples from " << offset;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EachInstructionSet, HalfBandKernel, ::testing::ValuesIn(kStages), nameOf);

#endif

}  // namespace
}  // namespace luminaural
