// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The half-band stages of the 44.1/48 kHz view: their integer rules, their
// delay, their response, and the same bytes in any blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "enhancer/enhancer_stream.h"
#include "enhancer/fixed_point.h"
#include "enhancer/frame_processor.h"
#include "enhancer/rate_view.h"
#include "enhancer/residual_edges.h"
#include "tests/signals.h"

namespace luminaural {
namespace {

TEST(RateView, StagesAndLatencyFollowTheRate) {
  struct Case {
    double rate;
    int32_t stages;
  };
  const Case cases[] = {{8000, 0},   {44100, 0},  {48000, 0},  {50000, 0},  {50001, 1},  {88200, 1}, {96000, 1},
                        {100000, 1}, {176400, 2}, {192000, 2}, {352800, 3}, {384000, 3}, {768000, 3}};
  for (const Case& c : cases) EXPECT_EQ(viewStagesFor(c.rate), c.stages) << c.rate;
  EXPECT_EQ(viewLatency(0), 0);
  EXPECT_EQ(viewLatency(1), 122);
  EXPECT_EQ(viewLatency(2), 270);
  EXPECT_EQ(viewLatency(3), 558);
}

// The filter of one stage as a plain table of its 4 pairs - 1 taps.
std::vector<int64_t> wholeFilter(const HalfBand& f) {
  std::vector<int64_t> h(static_cast<size_t>(4 * f.pairs - 1), 0);
  const auto c = static_cast<size_t>(f.centre());
  h[c] = int64_t{1} << (kHalfBandShift - 1);
  for (int32_t p = 0; p < f.pairs; ++p) {
    h[c - static_cast<size_t>(2 * p + 1)] = f.taps[p];
    h[c + static_cast<size_t>(2 * p + 1)] = f.taps[p];
  }
  return h;
}

int64_t nearest(int64_t acc) {  // halves up, by the plain definition
  return static_cast<int64_t>(
      std::floor(static_cast<double>(acc) / static_cast<double>(int64_t{1} << kHalfBandShift) + 0.5));
}

TEST(RateView, StagesFollowTheirIntegerDefinitions) {
  for (int32_t stages = 1; stages <= kMaxViewStages; ++stages) {
    for (int32_t stage = 0; stage < stages; ++stage) {
      const HalfBand f = halfBandFor(stages, stage);
      const std::vector<int64_t> h = wholeFilter(f);
      int64_t oddSum = 0;
      for (int32_t p = 0; p < f.pairs; ++p) oddSum += f.taps[p];
      EXPECT_EQ(2 * oddSum, int64_t{1} << (kHalfBandShift - 1)) << "the odd taps sum to one half";

      // Decimation: v[m] = clip16(round(sum h[k] x[2m - k])), x before 0 read as 0.
      const testing::Samples x = testing::worstCaseStream(3000, 61 + static_cast<uint32_t>(stage));
      HalfBandDecimator d;
      std::vector<int16_t> v(x.size());
      const int32_t made = decimate(d, f, x.data(), 3000, v.data());
      ASSERT_EQ(made, 1500);
      for (int32_t m = 0; m < made; ++m) {
        for (int ch = 0; ch < 2; ++ch) {
          int64_t acc = 0;
          for (size_t k = 0; k < h.size(); ++k) {
            const int64_t n = 2 * m - static_cast<int64_t>(k);
            if (n >= 0) acc += h[k] * x[static_cast<size_t>(2 * n + ch)];
          }
          const int64_t expected = std::clamp<int64_t>(nearest(acc), INT16_MIN, INT16_MAX);
          ASSERT_EQ(v[static_cast<size_t>(2 * m + ch)], expected)
              << "stage " << stage << " of " << stages << ", m " << m;
        }
      }

      // Interpolation: e at even indices, zeros between, filtered with 2 h.
      std::vector<int32_t> e(1000 * 2), w(2000 * 2);
      testing::Noise noise(7);
      for (int32_t& s : e) s = static_cast<int32_t>(noise.between(0, 2 * 65535)) - 65535;
      HalfBandInterpolator in;
      interpolate(in, f, e.data(), 1000, w.data(), 2000);
      for (int32_t n = 0; n < 2000; ++n) {
        for (int ch = 0; ch < 2; ++ch) {
          int64_t acc = 0;
          for (size_t k = 0; k < h.size(); ++k) {
            const int64_t z = n - static_cast<int64_t>(k);
            if (z >= 0 && z % 2 == 0) acc += 2 * h[k] * e[static_cast<size_t>(z + ch)];
          }
          ASSERT_EQ(w[static_cast<size_t>(2 * n + ch)], nearest(acc)) << "stage " << stage << ", n " << n;
        }
      }
    }
  }
}

// The whole round trip of `stages`, in blocks of the given sizes, as the
// stream runs it: down stage by stage, `inner` on the view, back up.
template <typename Inner>
std::vector<int32_t> roundTrip(int32_t stages, const testing::Samples& x, const std::vector<int32_t>& blocks,
                               Inner inner) {
  HalfBandDecimator down[kMaxViewStages];
  HalfBandInterpolator up[kMaxViewStages];
  std::vector<int32_t> out(x.size());
  size_t at = 0;
  for (size_t b = 0; at < x.size() / 2; ++b) {
    const auto n =
        static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(blocks[b % blocks.size()]), x.size() / 2 - at));
    std::vector<int16_t> level[kMaxViewStages + 1];
    int32_t frames[kMaxViewStages + 1];
    level[0].assign(x.begin() + static_cast<ptrdiff_t>(2 * at),
                    x.begin() + static_cast<ptrdiff_t>(2 * (at + static_cast<size_t>(n))));
    frames[0] = n;
    for (int32_t j = 0; j < stages; ++j) {
      level[j + 1].resize(static_cast<size_t>(2 * (frames[j] / 2 + 1)));
      frames[j + 1] = decimate(down[j], halfBandFor(stages, j), level[j].data(), frames[j], level[j + 1].data());
    }
    std::vector<int32_t> added(static_cast<size_t>(2 * frames[stages]));
    for (size_t i = 0; i < added.size(); ++i) added[i] = inner(level[stages][i]);
    for (int32_t j = stages - 1; j >= 0; --j) {
      std::vector<int32_t> wide(static_cast<size_t>(2 * frames[j]));
      interpolate(up[j], halfBandFor(stages, j), added.data(), frames[j + 1], wide.data(), frames[j]);
      added = std::move(wide);
    }
    std::copy(added.begin(), added.end(), out.begin() + static_cast<ptrdiff_t>(2 * at));
    at += static_cast<size_t>(n);
  }
  return out;
}

TEST(RateView, RoundTripIsTheSameInAnyBlocksAndDelaysByItsLatency) {
  for (int32_t stages = 1; stages <= kMaxViewStages; ++stages) {
    const double rate = 44100.0 * (1 << stages);
    // A 1 kHz tone on the left, 5 kHz on the right: deep in the passband.
    const size_t frames = 20000;
    testing::Samples x(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / rate;
      x[2 * i] = static_cast<int16_t>(std::lrint(12000 * std::sin(2 * M_PI * 1000 * t)));
      x[2 * i + 1] = static_cast<int16_t>(std::lrint(12000 * std::sin(2 * M_PI * 5000 * t)));
    }
    const auto same = [](int16_t v) { return int32_t{v}; };
    const std::vector<int32_t> whole = roundTrip(stages, x, {static_cast<int32_t>(frames)}, same);
    for (const std::vector<int32_t>& blocks :
         {std::vector<int32_t>{1}, std::vector<int32_t>{7, 1, 2, 577}, std::vector<int32_t>{4096, 3, 1024}}) {
      EXPECT_EQ(roundTrip(stages, x, blocks, same), whole) << stages << " stages, blocks from " << blocks[0];
    }
    // Past the filters' start, the tones come back delayed by exactly the
    // latency, within the passband ripple and the roundings.
    const auto latency = static_cast<size_t>(viewLatency(stages));
    int32_t worst = 0;
    for (size_t i = 2000; i < frames; ++i) {
      for (int ch = 0; ch < 2; ++ch) {
        worst = std::max(
            worst, std::abs(whole[2 * i + static_cast<size_t>(ch)] - x[2 * (i - latency) + static_cast<size_t>(ch)]));
      }
    }
    EXPECT_LE(worst, 3) << stages << " stages";
  }
}

TEST(RateView, RejectsWhatWouldFoldIntoTheAudibleBand) {
  // At 88.2 kHz a full-scale tone at 24.5 kHz would fold to 19.6 kHz at
  // 44.1: after the stage it is at least 90 dB down, below one step.
  for (const double tone : {24500.0, 30000.0, 40000.0}) {
    const size_t frames = 8000;
    testing::Samples x(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
      x[2 * i] = x[2 * i + 1] =
          static_cast<int16_t>(std::lrint(32000 * std::sin(2 * M_PI * tone * static_cast<double>(i) / 88200)));
    }
    HalfBandDecimator d;
    std::vector<int16_t> v(x.size());
    const int32_t made = decimate(d, halfBandFor(1, 0), x.data(), static_cast<int32_t>(frames), v.data());
    int32_t peak = 0;
    for (int32_t m = 200; m < made; ++m) peak = std::max(peak, std::abs(int32_t{v[static_cast<size_t>(2 * m)]}));
    EXPECT_LE(peak, 1) << tone << " Hz";
  }
}

// Consecutive blocks of the given sizes (cycled) through a stream.
testing::Samples streamed(EnhancerStream& stream, testing::Samples samples, const std::vector<int32_t>& blocks) {
  const size_t frames = samples.size() / 2;
  for (size_t at = 0, b = 0; at < frames; ++b) {
    const auto n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(blocks[b % blocks.size()]), frames - at));
    stream.process(samples.data() + 2 * at, n);
    at += static_cast<size_t>(n);
  }
  return samples;
}

TEST(RateViewStream, AtHighRatesTheChainHearsTheViewAndTheSourceIsDelayed) {
  const size_t frames = 30000;
  const testing::Samples input = testing::worstCaseStream(frames, 71);
  for (const double rate : {96000.0, 192000.0, 384000.0}) {
    const int32_t stages = viewStagesFor(rate);
    const auto delay = static_cast<size_t>(viewLatency(stages));

    // The model: the view made stage by stage, the per-frame reference on
    // it, its added part back up, on the source delayed by the latency.
    HalfBandDecimator down[kMaxViewStages];
    std::vector<int16_t> level = input;
    std::vector<int32_t> counts = {static_cast<int32_t>(frames)};
    for (int32_t j = 0; j < stages; ++j) {
      std::vector<int16_t> next(static_cast<size_t>(2 * (counts.back() / 2 + 1)));
      counts.push_back(decimate(down[j], halfBandFor(stages, j), level.data(), counts.back(), next.data()));
      next.resize(static_cast<size_t>(2 * counts.back()));
      level = next;
    }
    for (const bool listen : {false, true}) {
      std::vector<int16_t> y = level;
      EnhancerState state;
      enhanceFramesReference(state, effectSettingsFor(kDefaultHarmonicLevel), y.data(), counts.back(),
                             listen ? MixOutput::kAddedOnly : MixOutput::kEnhanced);
      std::vector<int32_t> added(y.size());
      for (size_t i = 0; i < y.size(); ++i) added[i] = y[i] - (listen ? 0 : level[i]);
      HalfBandInterpolator ups[kMaxViewStages];
      for (int32_t j = stages - 1; j >= 0; --j) {
        std::vector<int32_t> wide(static_cast<size_t>(2 * counts[static_cast<size_t>(j)]));
        interpolate(ups[j], halfBandFor(stages, j), added.data(), counts[static_cast<size_t>(j) + 1], wide.data(),
                    counts[static_cast<size_t>(j)]);
        added = wide;
      }
      testing::Samples expected(input.size());
      for (size_t i = 0; i < input.size(); ++i) {
        const int32_t dry = listen || i < 2 * delay ? 0 : input[i - 2 * delay];
        expected[i] = clipToInt16(dry + added[i]);
      }

      EnhancerStream stream({kDefaultHarmonicLevel, listen, false});
      stream.setSampleRate(rate);
      EXPECT_EQ(stream.viewStages(), stages);
      EXPECT_EQ(stream.latency(), viewLatency(stages));
      for (const std::vector<int32_t>& blocks :
           {std::vector<int32_t>{static_cast<int32_t>(frames)}, std::vector<int32_t>{1, 576, 7, 4096, 3}}) {
        stream.restart();
        EXPECT_TRUE(testing::sameSamples(expected, streamed(stream, input, blocks)))
            << rate << " Hz, " << (listen ? "Listen" : "enhanced") << ", blocks from " << blocks[0];
      }
    }

    // Bypass is the source, delayed by the latency, bit for bit.
    EnhancerStream bypass({kDefaultHarmonicLevel, false, true});
    bypass.setSampleRate(rate);
    const testing::Samples out = streamed(bypass, input, {577});
    testing::Samples delayed(input.size(), 0);
    std::copy(input.begin(), input.end() - static_cast<ptrdiff_t>(2 * delay),
              delayed.begin() + static_cast<ptrdiff_t>(2 * delay));
    EXPECT_TRUE(testing::sameSamples(delayed, out)) << rate << " Hz, Bypass";
  }
}

// Above 50 kHz the wide edges keep what the 16-bit view drops on the
// delayed source: out = y + w * (x - q), with y the 16-bit stream's output
// at that rate and x, q the source and its view `latency` frames earlier.
TEST(RateViewStream, AtHighRatesTheWideEdgesKeepTheDelayedResidual) {
  const size_t frames = 6000;
  const testing::Samples views = testing::worstCaseStream(frames, 17);
  // Sources whose views are exactly `views`: a fraction of a step below the
  // 16-bit step (floats), the low byte (24-bit PCM).
  std::vector<float> floats(views.size());
  std::vector<int32_t> pcm(views.size());
  for (size_t i = 0; i < views.size(); ++i) {
    const int32_t low = static_cast<int32_t>((i * 37) % 255) - 127;
    pcm[i] = 256 * views[i] + low;
    floats[i] = static_cast<float>(views[i]) / 32768.0f + static_cast<float>(low) / 8388608.0f;
    ASSERT_EQ(sampleFromFloat(floats[i]), views[i]);
    ASSERT_EQ(sampleFromPcm(pcm[i], 24), views[i]);
  }
  for (const double rate : {96000.0, 192000.0}) {
    for (const bool listen : {false, true}) {
      SCOPED_TRACE(::testing::Message() << rate << " Hz, " << (listen ? "Listen" : "enhanced"));
      EnhancerStream sixteen({kDefaultHarmonicLevel, listen, false}), wideFloat = sixteen, widePcm = sixteen;
      for (EnhancerStream* s : {&sixteen, &wideFloat, &widePcm}) s->setSampleRate(rate);
      const testing::Samples y = streamed(sixteen, views, {577});
      const auto delay = 2 * static_cast<size_t>(sixteen.latency());
      std::vector<float> outFloat = floats;
      std::vector<int32_t> outPcm = pcm;
      for (size_t at = 0; at < frames; at += 577) {
        const auto n = static_cast<int32_t>(std::min<size_t>(577, frames - at));
        wideFloat.processFloat(outFloat.data() + 2 * at, n);
        widePcm.processPcm(outPcm.data() + 2 * at, n, 24);
      }
      const int32_t weight = listen ? 0 : kResidualFull;
      for (size_t i = 0; i < views.size(); ++i) {
        const int16_t q = i < delay ? 0 : views[i - delay];
        const float x = i < delay ? 0.0f : floats[i - delay];
        const int32_t x24 = i < delay ? 0 : pcm[i - delay];
        ASSERT_EQ(outFloat[i], floatOutput(y[i], q, x, weight)) << i;
        ASSERT_EQ(outPcm[i], pcmOutput(y[i], q, x24, 24, weight)) << i;
      }
    }
  }
}

// Above 50 kHz a frame's kept sample waits in the delay line; a frame that
// came in a block of another kind (16-bit samples, floats, PCM of another
// depth) has no residual to carry, so it leaves as its own view.
TEST(RateViewStream, FramesOfAnotherKindOfBlockLeaveTheDelayLineAsTheirViews) {
  EnhancerStream stream({kDefaultHarmonicLevel, false, true});  // Bypass: the delayed source
  stream.setSampleRate(96000.0);
  const auto delay = static_cast<size_t>(stream.latency());
  const size_t frames = delay + 100;
  const float withResidual = 0.25f + 0.3f / 32768.0f;
  std::vector<float> floats(2 * frames, withResidual);
  stream.processFloat(floats.data(), static_cast<int32_t>(frames));
  testing::Samples sixteen(2 * frames, 1000);
  stream.process(sixteen.data(), static_cast<int32_t>(frames));
  std::vector<int32_t> pcm(2 * frames, 256 * 1234 + 77);
  stream.processPcm(pcm.data(), static_cast<int32_t>(frames), 24);
  std::vector<float> after(2 * frames, withResidual);
  stream.processFloat(after.data(), static_cast<int32_t>(frames));
  // Each block's first `delay` frames are the previous block's last ones.
  for (size_t i = 0; i < 2 * delay; ++i) {
    ASSERT_EQ(sixteen[i], 8192) << i;              // 0.25 as 16 bits: the float block's view
    ASSERT_EQ(pcm[i], 256 * 1000) << i;            // the 16-bit frames, at 24 bits
    ASSERT_EQ(after[i], 1234.0f / 32768.0f) << i;  // the PCM frames' view, as a float
  }
  for (size_t i = 2 * delay; i < 2 * frames; ++i) {
    ASSERT_EQ(pcm[i], 256 * 1234 + 77) << i;  // their own kind: bit for bit
    ASSERT_EQ(after[i], withResidual) << i;
  }
}

TEST(RateViewStream, AtAndBelow50kHzAndAtTheNativeRateNothingChanges) {
  const testing::Samples input = testing::worstCaseStream(20000, 72);
  EnhancerStream plain;
  const testing::Samples expected = streamed(plain, input, {576});
  for (const double rate : {8000.0, 44100.0, 48000.0, 50000.0}) {
    EnhancerStream stream;
    stream.setSampleRate(rate);
    EXPECT_EQ(stream.latency(), 0);
    EXPECT_TRUE(testing::sameSamples(expected, streamed(stream, input, {576}))) << rate;
  }
  EnhancerStream native;
  native.setNativeRate(true);
  native.setSampleRate(96000);
  EXPECT_EQ(native.latency(), 0);
  EXPECT_TRUE(testing::sameSamples(expected, streamed(native, input, {576})));
}

}  // namespace
}  // namespace luminaural
