// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Frames per second of each implementation of enhanceFrames and of a plain
// memcpy of the same block, on worst-case audio, with each one's speed as a
// multiple of the per-frame reference printed at the end; then the stream
// over 16-bit, planar float, interleaved float and 24-bit buffers, cold and
// warm, with the wide edges' speed as a multiple of the 16-bit stream's.
//
//   build/default/bin/enhance_bench [--benchmark_repetitions=5 ...]
//
// Names are implementation/block frames/harmonic level. "shipped" is
// enhanceFrames itself, as every host calls it (which picks the kernel, and
// the per-frame code where that is faster); the others are forced. The
// sweep runs every block size a host may plausibly send at the player's
// level 28, and the usual sizes again at level 73, whose gain divisor takes
// the mix's general quotient.
//
// On x86 it then gives each kernel's cost in core cycles per frame: the
// whole kernel, its tracker and meter pass alone, and the trackers'
// loop-carried step alone (the recurrence no implementation of the chain
// with these instructions can beat), with the kernel and the pass as
// multiples of that step. The core clock comes from a chain of dependent
// adds timed in the same run (one cycle each), so no performance counter
// is needed and a virtual machine's clock is measured, not assumed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "bench/ratio_report.h"
#include "enhancer/enhancer_stream.h"
#include "enhancer/frame_processor.h"
#include "enhancer/kernel_dispatch.h"
#include "tests/test_signals.h"

#if LUMINAURAL_HAVE_KERNELS
#include <immintrin.h>

#include "enhancer/fast_kernel.h"
#endif

namespace luminaural {
namespace {

constexpr int32_t kShipped = -1;  // enhanceFrames, not a forced kernel

// Each iteration processes the next block of a long stream, so the state
// and the data stay realistic; the stream wraps around.
void runKernel(benchmark::State& bench, int32_t kernelOrShipped) {
  const auto blockFrames = static_cast<size_t>(bench.range(0));
  const EffectSettings settings = effectSettingsFor(static_cast<int32_t>(bench.range(1)));
  const auto kernel = static_cast<EnhanceKernel>(kernelOrShipped);
  if (kernelOrShipped != kShipped && !kernelAvailable(kernel)) {
    bench.SkipWithError("not available on this processor");
    return;
  }
  const signals::Samples source = signals::worstCaseStream(1 << 20, 9);
  signals::Samples work = source;
  EnhancerState state;
  size_t at = 0;
  for (auto _ : bench) {
    if (at + blockFrames > source.size() / 2) {
      bench.PauseTiming();
      at = 0;
      work = source;
      bench.ResumeTiming();
    }
    if (kernelOrShipped == kShipped) {
      enhanceFrames(state, settings, work.data() + 2 * at, static_cast<int32_t>(blockFrames));
    } else {
      enhanceFramesWith(kernel, state, settings, work.data() + 2 * at, static_cast<int32_t>(blockFrames));
    }
    benchmark::DoNotOptimize(work.data());
    at += blockFrames;
  }
  bench.SetItemsProcessed(static_cast<int64_t>(bench.iterations() * blockFrames));
}

// The stream as a host drives it, over the same audio as 16-bit samples,
// as two float channels with detail below the 16-bit step (apart from
// their outputs, as a DAW hands them over), as those floats interleaved in
// one buffer (in place), and as 24-bit PCM with its low bits set.
enum class StreamEdge { kSixteen, kFloat, kFloatInterleaved, kPcm24 };

// Cold: each block is the next stretch of a long buffer, processed where
// it lies, so its samples come from further out in the caches. Warm: the
// host's own block buffers, the same every block (as a DAW reuses them),
// with the next stretch of the source copied in before each call; that
// copy is part of every edge's time.
enum class Buffers { kCold, kWarm };

void runStream(benchmark::State& bench, StreamEdge edge, Buffers buffers) {
  const auto blockFrames = static_cast<size_t>(bench.range(0));
  const signals::Samples source = signals::worstCaseStream(1 << 14, 9);
  const size_t frames = source.size() / 2;
  std::vector<float> left(frames), right(frames), interleaved(source.size());
  std::vector<int32_t> pcm(source.size());
  for (size_t i = 0; i < frames; ++i) {
    left[i] = (static_cast<float>(source[2 * i]) + 0.25f) / 32768.0f;
    right[i] = (static_cast<float>(source[2 * i + 1]) - 0.375f) / 32768.0f;
    interleaved[2 * i] = left[i];
    interleaved[2 * i + 1] = right[i];
  }
  for (size_t i = 0; i < source.size(); ++i) pcm[i] = source[i] * 256 + static_cast<int32_t>(i % 200) - 100;
  // What the cold runs process in place, restored when the stream wraps.
  std::vector<int16_t> sixteen = source;
  std::vector<float> inPlace = interleaved;
  std::vector<int32_t> pcmInPlace = pcm;
  std::vector<float> outLeft(frames), outRight(frames);
  // The warm runs' host buffers.
  std::vector<int16_t> host16(2 * blockFrames);
  std::vector<float> hostLeft(blockFrames), hostRight(blockFrames), hostOutLeft(blockFrames), hostOutRight(blockFrames),
      hostInterleaved(2 * blockFrames);
  std::vector<int32_t> hostPcm(2 * blockFrames);
  const auto copy = [](const auto& from, size_t at, size_t count, auto& to) {
    std::memcpy(to.data(), from.data() + at, sizeof(from[0]) * count);
  };
  const bool warm = buffers == Buffers::kWarm;
  EnhancerStream stream;
  size_t at = 0;
  for (auto _ : bench) {
    if (at + blockFrames > frames) {
      at = 0;
      if (!warm) {
        bench.PauseTiming();
        sixteen = source;
        inPlace = interleaved;
        pcmInPlace = pcm;
        bench.ResumeTiming();
      }
    }
    const auto n = static_cast<int32_t>(blockFrames);
    switch (edge) {
      case StreamEdge::kSixteen:
        if (warm) copy(source, 2 * at, 2 * blockFrames, host16);
        stream.process(warm ? host16.data() : sixteen.data() + 2 * at, n);
        benchmark::DoNotOptimize(warm ? host16.data() : sixteen.data());
        break;
      case StreamEdge::kFloat:
        if (warm) {
          copy(left, at, blockFrames, hostLeft);
          copy(right, at, blockFrames, hostRight);
          stream.processFloat(hostLeft.data(), hostRight.data(), hostOutLeft.data(), hostOutRight.data(),
                              static_cast<uint32_t>(n));
        } else {
          stream.processFloat(left.data() + at, right.data() + at, outLeft.data() + at, outRight.data() + at,
                              static_cast<uint32_t>(n));
        }
        benchmark::DoNotOptimize(warm ? hostOutLeft.data() : outLeft.data());
        benchmark::DoNotOptimize(warm ? hostOutRight.data() : outRight.data());
        break;
      case StreamEdge::kFloatInterleaved:
        if (warm) copy(interleaved, 2 * at, 2 * blockFrames, hostInterleaved);
        stream.processFloat(warm ? hostInterleaved.data() : inPlace.data() + 2 * at, n);
        benchmark::DoNotOptimize(warm ? hostInterleaved.data() : inPlace.data());
        break;
      case StreamEdge::kPcm24:
        if (warm) copy(pcm, 2 * at, 2 * blockFrames, hostPcm);
        stream.processPcm(warm ? hostPcm.data() : pcmInPlace.data() + 2 * at, n, 24);
        benchmark::DoNotOptimize(warm ? hostPcm.data() : pcmInPlace.data());
        break;
    }
    benchmark::ClobberMemory();
    at += blockFrames;
  }
  bench.SetItemsProcessed(static_cast<int64_t>(bench.iterations() * blockFrames));
}

void streamSizes(benchmark::internal::Benchmark* b) {
  for (int64_t frames : {64, 576, 4096}) b->Args({frames, kDefaultHarmonicLevel});
}

void runMemcpy(benchmark::State& bench) {
  const auto blockFrames = static_cast<size_t>(bench.range(0));
  std::vector<int16_t> from = signals::worstCaseStream(blockFrames, 9), to(from.size());
  for (auto _ : bench) {
    std::memcpy(to.data(), from.data(), 2 * from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  bench.SetItemsProcessed(static_cast<int64_t>(bench.iterations() * blockFrames));
}

// 1 to 65536 frames: every power of two, the player's 576, and a few sizes
// between powers where the chunking or a threshold could show.
void sweep(benchmark::internal::Benchmark* b) {
  for (int64_t frames :
       {1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 24, 32, 48, 64, 128, 256, 257, 576, 1024, 4096, 16384, 65536}) {
    b->Args({frames, kDefaultHarmonicLevel});
  }
  for (int64_t frames : {16, 576, 65536}) b->Args({frames, 73});
}

BENCHMARK_CAPTURE(runKernel, reference, static_cast<int32_t>(EnhanceKernel::kReference))->Apply(sweep);
BENCHMARK_CAPTURE(runKernel, sse2, static_cast<int32_t>(EnhanceKernel::kSse2))->Apply(sweep);
BENCHMARK_CAPTURE(runKernel, avx2, static_cast<int32_t>(EnhanceKernel::kAvx2))->Apply(sweep);
BENCHMARK_CAPTURE(runKernel, shipped, kShipped)->Apply(sweep);
BENCHMARK_CAPTURE(runStream, stream16, StreamEdge::kSixteen, Buffers::kCold)->Apply(streamSizes);
BENCHMARK_CAPTURE(runStream, streamFloat, StreamEdge::kFloat, Buffers::kCold)->Apply(streamSizes);
BENCHMARK_CAPTURE(runStream, streamInterleaved, StreamEdge::kFloatInterleaved, Buffers::kCold)->Apply(streamSizes);
BENCHMARK_CAPTURE(runStream, streamPcm24, StreamEdge::kPcm24, Buffers::kCold)->Apply(streamSizes);
BENCHMARK_CAPTURE(runStream, warm16, StreamEdge::kSixteen, Buffers::kWarm)->Apply(streamSizes);
BENCHMARK_CAPTURE(runStream, warmFloat, StreamEdge::kFloat, Buffers::kWarm)->Apply(streamSizes);
BENCHMARK_CAPTURE(runStream, warmInterleaved, StreamEdge::kFloatInterleaved, Buffers::kWarm)->Apply(streamSizes);
BENCHMARK_CAPTURE(runStream, warmPcm24, StreamEdge::kPcm24, Buffers::kWarm)->Apply(streamSizes);
BENCHMARK(runMemcpy)->Args({576, kDefaultHarmonicLevel})->Args({65536, kDefaultHarmonicLevel});

#if LUMINAURAL_HAVE_KERNELS
// Adds per second of a chain of dependent adds: each waits for the one
// before, one cycle on every x86 core, so this is the core clock while
// the benchmarks run. The loop's own count runs beside the chain.
void runClock(benchmark::State& bench) {
  uint32_t x = 0;
  constexpr int kRounds = 100;
  for (auto _ : bench) {
    for (int i = 0; i < kRounds; ++i) {
      asm volatile(
          "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
          "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0"
          : "+r"(x));
    }
  }
  benchmark::DoNotOptimize(x);
  bench.SetItemsProcessed(static_cast<int64_t>(bench.iterations()) * kRounds * 10);
}

// The tracker inputs and step magnitudes of worst-case audio, 576 frames at
// a time, as the cascade gives them to the tracker and meter pass.
struct TrackerInputs {
  static constexpr int32_t kFrames = 576;
  static constexpr int32_t kBlocks = 64;
  std::vector<int32_t> swingIn, stepEighth;
  TrackerInputs() : swingIn(2 * kFrames * kBlocks), stepEighth(swingIn.size()) {
    const signals::Samples audio = signals::worstCaseStream(kFrames * kBlocks, 9);
    std::vector<int32_t> thirds(swingIn.size());
    ChannelHistory left, right;
    kernels::sse2::cascade(left, right, audio.data(), kFrames * kBlocks, thirds.data(), swingIn.data(),
                           stepEighth.data());
  }
};

// A kernel's tracker and meter pass alone, over 576-frame blocks.
void runTrackAndMeter(benchmark::State& bench, EnhanceKernel kernel) {
  if (!kernelAvailable(kernel)) {
    bench.SkipWithError("not available on this processor");
    return;
  }
  const auto pass = kernel == EnhanceKernel::kAvx2 ? kernels::avx2::trackAndMeter : kernels::sse2::trackAndMeter;
  const TrackerInputs in;
  std::vector<int32_t> envelope(2 * TrackerInputs::kFrames), step(envelope.size());
  EnhancerState state;
  int32_t block = 0;
  for (auto _ : bench) {
    const size_t at = 2 * static_cast<size_t>(block) * TrackerInputs::kFrames;
    pass(state, in.swingIn.data() + at, in.stepEighth.data() + at, envelope.data(), step.data(),
         TrackerInputs::kFrames);
    benchmark::DoNotOptimize(envelope.data());
    benchmark::DoNotOptimize(step.data());
    block = (block + 1) % TrackerInputs::kBlocks;
  }
  bench.SetItemsProcessed(static_cast<int64_t>(bench.iterations()) * TrackerInputs::kFrames);
}

// The trackers' loop-carried step and nothing else, as each kernel chains
// it, over [peakL, peakR, -troughL, -troughR] lanes (see the tracker pass
// in kernel_passes.h): the decay's multiply-high, then the choice between
// the decayed tracker and the decayed input, made by the compare beside
// the multiply. SSE2 chooses with and, and-not and or; AVX2 with one blend.
// The inputs come ready (16 s and the decayed s, four lanes a frame), so
// only the chain is timed.
struct ChainInputs {
  std::vector<int32_t> sixteen, decayed;
  ChainInputs() {
    const TrackerInputs in;
    for (size_t i = 0; i < in.swingIn.size(); i += 2) {
      const int32_t s[4] = {in.swingIn[i], in.swingIn[i + 1], -in.swingIn[i], -in.swingIn[i + 1]};
      for (int32_t v : s) {
        sixteen.push_back(16 * v);
        decayed.push_back(v < 0 ? 0 : v * 1000 / 1024);
      }
    }
  }
};

// One loop for each, so each is compiled whole for its instruction set.
#define LUMINAURAL_CHAIN_LOOP(choose)                                                                        \
  __m128i tracker = _mm_setzero_si128();                                                                     \
  const __m128i decay = _mm_set1_epi32(64000);                                                               \
  int32_t block = 0;                                                                                         \
  for (auto _ : bench) {                                                                                     \
    const size_t at = 4 * static_cast<size_t>(block) * TrackerInputs::kFrames;                               \
    for (int32_t i = 0; i < 4 * TrackerInputs::kFrames; i += 4) {                                            \
      const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.sixteen.data() + at + i)); \
      const __m128i decayed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.decayed.data() + at + i)); \
      const __m128i take = _mm_cmpgt_epi32(sixteen, tracker);                                                \
      const __m128i kept = _mm_mulhi_epu16(tracker, decay);                                                  \
      tracker = choose;                                                                                      \
    }                                                                                                        \
    benchmark::DoNotOptimize(tracker);                                                                       \
    block = (block + 1) % TrackerInputs::kBlocks;                                                            \
  }                                                                                                          \
  bench.SetItemsProcessed(static_cast<int64_t>(bench.iterations()) * TrackerInputs::kFrames)

void sse2Chain(benchmark::State& bench, const ChainInputs& in) {
  LUMINAURAL_CHAIN_LOOP(_mm_or_si128(_mm_and_si128(take, decayed), _mm_andnot_si128(take, kept)));
}

__attribute__((target("avx2"))) void avx2Chain(benchmark::State& bench, const ChainInputs& in) {
  LUMINAURAL_CHAIN_LOOP(_mm_blendv_epi8(kept, decayed, take));
}
#undef LUMINAURAL_CHAIN_LOOP

void runRecurrence(benchmark::State& bench, EnhanceKernel kernel) {
  if (!kernelAvailable(kernel)) {
    bench.SkipWithError("not available on this processor");
    return;
  }
  const ChainInputs in;
  if (kernel == EnhanceKernel::kAvx2) {
    avx2Chain(bench, in);
  } else {
    sse2Chain(bench, in);
  }
}

BENCHMARK(runClock);
BENCHMARK_CAPTURE(runTrackAndMeter, stage_sse2, EnhanceKernel::kSse2)->Args({576, kDefaultHarmonicLevel});
BENCHMARK_CAPTURE(runTrackAndMeter, stage_avx2, EnhanceKernel::kAvx2)->Args({576, kDefaultHarmonicLevel});
BENCHMARK_CAPTURE(runRecurrence, chain_sse2, EnhanceKernel::kSse2)->Args({576, kDefaultHarmonicLevel});
BENCHMARK_CAPTURE(runRecurrence, chain_avx2, EnhanceKernel::kAvx2)->Args({576, kDefaultHarmonicLevel});
#endif

// Prints the usual table, then frames per second relative to the reference
// at the same block size and level (medians when repetitions are asked for).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::optional<double> fps = bench::framesPerSecond(run);
      if (!fps) continue;
      // "runKernel/sse2/576/28" or "runMemcpy/576/28".
      const std::string name = run.run_name.str();
      if (name == "runClock") {
        clockHz_ = *fps;
        continue;
      }
      const size_t levelAt = name.rfind('/');
      const size_t blockAt = name.rfind('/', levelAt - 1);
      const std::string what = name.substr(0, blockAt);
      const int64_t block = std::stoll(name.substr(blockAt + 1, levelAt - blockAt - 1));
      const int level = std::stoi(name.substr(levelAt + 1));
      rates_[{level, block}][what.substr(what.find('/') + 1)] = *fps;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const char* columns[] = {"reference", "sse2", "avx2", "shipped"};
    std::printf("\n%5s %7s %14s", "level", "frames", "reference f/s");
    for (int k = 1; k < 4; ++k) std::printf(" %10s", columns[k]);
    std::printf(" %10s   (x reference)\n", "memcpy");
    for (const auto& [key, row] : rates_) {
      const auto ref = row.find("reference");
      if (ref == row.end()) continue;
      std::printf("%5d %7lld %14.0f", std::get<0>(key), static_cast<long long>(std::get<1>(key)), ref->second);
      bench::printRatios(row, {"sse2", "avx2", "shipped", "runMemcpy"}, ref->second, 10, 2);
    }
    std::printf("(kernel chosen on this processor: %s)\n", kernelName(bestKernel()));
    // The wide edges against the 16-bit stream on the same buffers.
    for (const char* buffers : {"cold", "warm"}) {
      const std::string prefix = std::strcmp(buffers, "cold") == 0 ? "stream" : "warm";
      std::printf("\n%7s %14s %12s %12s %12s   (x 16-bit stream, %s buffers)\n", "frames", "16-bit f/s", "planar float",
                  "interleaved", "24-bit", buffers);
      for (const auto& [key, row] : rates_) {
        const auto sixteen = row.find(prefix + "16");
        if (sixteen == row.end()) continue;
        std::printf("%7lld %14.0f", static_cast<long long>(std::get<1>(key)), sixteen->second);
        bench::printRatios(row, {prefix + "Float", prefix + "Interleaved", prefix + "Pcm24"}, sixteen->second, 12, 2);
      }
    }
    printCycles();
  }

 private:
  // Core cycles per frame of each kernel (576 and 65536 frames), of its
  // tracker and meter pass and of its trackers' step alone (576 frames),
  // and the first two as multiples of the third.
  void printCycles() const {
    if (clockHz_ <= 0) return;
    const auto cycles = [&](int64_t frames, const std::string& column) -> double {
      const auto row = rates_.find({kDefaultHarmonicLevel, frames});
      if (row == rates_.end()) return 0;
      const auto it = row->second.find(column);
      return it == row->second.end() ? 0 : clockHz_ / it->second;
    };
    const auto cell = [](double v) {
      if (v > 0) {
        std::printf(" %10.2f", v);
      } else {
        std::printf(" %10s", "-");
      }
    };
    std::printf("\ncore cycles per frame, level %d, at %.2f GHz (timed as a chain of dependent adds)\n",
                kDefaultHarmonicLevel, clockHz_ / 1e9);
    std::printf("%6s %10s %10s %10s %10s %10s %10s   (x step)\n", "kernel", "65536", "576", "trk+meter", "step", "576",
                "trk+meter");
    for (const char* kernel : {"sse2", "avx2"}) {
      const std::string k = kernel;
      const double whole = cycles(576, k), stage = cycles(576, "stage_" + k), step = cycles(576, "chain_" + k);
      std::printf("%6s", kernel);
      cell(cycles(65536, k));
      cell(whole);
      cell(stage);
      cell(step);
      cell(step > 0 && whole > 0 ? whole / step : 0);
      cell(step > 0 && stage > 0 ? stage / step : 0);
      std::printf("\n");
    }
  }

  double clockHz_ = 0;
  std::map<std::tuple<int, int64_t>, std::map<std::string, double>> rates_;
};

}  // namespace
}  // namespace luminaural

int main(int argc, char** argv) {
  return luminaural::bench::runReported<luminaural::RatioReporter>(argc, argv);
}
