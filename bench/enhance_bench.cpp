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
  }

 private:
  std::map<std::tuple<int, int64_t>, std::map<std::string, double>> rates_;
};

}  // namespace
}  // namespace luminaural

int main(int argc, char** argv) {
  return luminaural::bench::runReported<luminaural::RatioReporter>(argc, argv);
}
