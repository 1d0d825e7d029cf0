// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// What a second of audio costs the stream at 48, 96 and 192 kHz, where the
// two higher rates run the chain on the 48 kHz view (rate_view.h), as a
// multiple of its cost at 48 kHz; then each half-band stage on its own, in
// frames per second of its input, by each implementation, and as a multiple
// of the plain reference.
//
//   build/default/bin/rate_bench [--benchmark_repetitions=7 --benchmark_enable_random_interleaving=true]
//
// Stream names are edge/rate/block frames: 16-bit samples (process) and
// 24-bit PCM with its low bits set (processPcm, what a 24-bit file's render
// and most DAW hosts at those rates call). The chain does the same work per
// second at every rate, so a ratio near 1 means the view costs little, and
// near 2 or 4 that it costs as much as the chain over the source's frames.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "enhancer/enhancer_stream.h"
#include "enhancer/halfband_kernel.h"
#include "enhancer/kernel_dispatch.h"
#include "enhancer/rate_view.h"
#include "tests/test_signals.h"

namespace luminaural {
namespace {

enum class Edge { kSixteen, kPcm24 };

// Each iteration processes the next block of a long stream, so the state,
// the filters' histories and the data stay realistic; the stream wraps
// around.
void runStream(benchmark::State& bench, Edge edge) {
  const auto rate = static_cast<double>(bench.range(0));
  const auto blockFrames = static_cast<size_t>(bench.range(1));
  const signals::Samples source = signals::worstCaseStream(1 << 16, 9);
  const size_t frames = source.size() / 2;
  const auto fill = [&](std::vector<int16_t>& sixteen, std::vector<int32_t>& pcm) {
    sixteen = source;
    for (size_t i = 0; i < source.size(); ++i) pcm[i] = source[i] * 256 + static_cast<int32_t>(i % 200) - 100;
  };
  std::vector<int16_t> sixteen;
  std::vector<int32_t> pcm(source.size());
  fill(sixteen, pcm);
  EnhancerStream stream;
  stream.setSampleRate(rate);
  size_t at = 0;
  for (auto _ : bench) {
    if (at + blockFrames > frames) {
      bench.PauseTiming();
      at = 0;
      fill(sixteen, pcm);
      bench.ResumeTiming();
    }
    const auto n = static_cast<int32_t>(blockFrames);
    if (edge == Edge::kSixteen) {
      stream.process(sixteen.data() + 2 * at, n);
      benchmark::DoNotOptimize(sixteen.data());
    } else {
      stream.processPcm(pcm.data() + 2 * at, n, 24);
      benchmark::DoNotOptimize(pcm.data());
    }
    at += blockFrames;
  }
  bench.SetItemsProcessed(static_cast<int64_t>(bench.iterations() * blockFrames));
}

void rates(benchmark::internal::Benchmark* b) {
  for (int64_t block : {576, 4096}) {
    for (int64_t rate : {48000, 96000, 192000}) b->Args({rate, block});
  }
}

// One stage's filter over blocks of 1024 input frames (512 for the
// interpolator, which makes 1024): the stage of 1 (the 2x filter, the
// sharpest), of 2 (4x) and of 3 (8x), by each implementation.
struct StageFunctions {
  EnhanceKernel kernel;
  int32_t (*decimate)(HalfBandDecimator&, const HalfBand&, const int16_t*, int32_t, int16_t*);
  void (*interpolate)(HalfBandInterpolator&, const HalfBand&, const int32_t*, int32_t, int32_t*, int32_t);
};

StageFunctions stageFunctions(EnhanceKernel kernel) {
#if LUMINAURAL_HAVE_KERNELS
  if (kernel == EnhanceKernel::kSse2) return {kernel, kernels::sse2::decimate, kernels::sse2::interpolate};
  if (kernel == EnhanceKernel::kAvx2) return {kernel, kernels::avx2::decimate, kernels::avx2::interpolate};
#endif
  return {kernel, decimateReference, interpolateReference};
}

bool available(benchmark::State& bench, EnhanceKernel kernel) {
  if (kernelAvailable(kernel)) return true;
  bench.SkipWithError("not available on this processor");
  return false;
}

void runDecimate(benchmark::State& bench, EnhanceKernel kernel) {
  if (!available(bench, kernel)) return;
  const StageFunctions stage = stageFunctions(kernel);
  const HalfBand filter = halfBandFor(static_cast<int32_t>(bench.range(0)), 0);
  const signals::Samples source = signals::worstCaseStream(1024, 11);
  std::vector<int16_t> out(source.size());
  HalfBandDecimator state;
  for (auto _ : bench) {
    benchmark::DoNotOptimize(stage.decimate(state, filter, source.data(), 1024, out.data()));
    benchmark::DoNotOptimize(out.data());
  }
  bench.SetItemsProcessed(static_cast<int64_t>(bench.iterations() * 1024));
}

void runInterpolate(benchmark::State& bench, EnhanceKernel kernel) {
  if (!available(bench, kernel)) return;
  const StageFunctions stage = stageFunctions(kernel);
  const HalfBand filter = halfBandFor(static_cast<int32_t>(bench.range(0)), 0);
  const signals::Samples source = signals::worstCaseStream(512, 12);
  std::vector<int32_t> in(source.begin(), source.end()), out(2 * 1024);
  HalfBandInterpolator state;
  for (auto _ : bench) {
    stage.interpolate(state, filter, in.data(), 512, out.data(), 1024);
    benchmark::DoNotOptimize(out.data());
  }
  bench.SetItemsProcessed(static_cast<int64_t>(bench.iterations() * 1024));
}

BENCHMARK_CAPTURE(runStream, stream16, Edge::kSixteen)->Apply(rates);
BENCHMARK_CAPTURE(runStream, streamPcm24, Edge::kPcm24)->Apply(rates);
BENCHMARK_CAPTURE(runDecimate, reference, EnhanceKernel::kReference)->DenseRange(1, kMaxViewStages);
BENCHMARK_CAPTURE(runDecimate, sse2, EnhanceKernel::kSse2)->DenseRange(1, kMaxViewStages);
BENCHMARK_CAPTURE(runDecimate, avx2, EnhanceKernel::kAvx2)->DenseRange(1, kMaxViewStages);
BENCHMARK_CAPTURE(runInterpolate, reference, EnhanceKernel::kReference)->DenseRange(1, kMaxViewStages);
BENCHMARK_CAPTURE(runInterpolate, sse2, EnhanceKernel::kSse2)->DenseRange(1, kMaxViewStages);
BENCHMARK_CAPTURE(runInterpolate, avx2, EnhanceKernel::kAvx2)->DenseRange(1, kMaxViewStages);

// Prints the usual table, then each stream's cost per second of audio as a
// multiple of the same edge's at 48 kHz and the same block size (medians
// when repetitions are asked for).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::optional<double> fps = bench::framesPerSecond(run);
      if (!fps) continue;
      // "runStream/stream16/96000/576"
      const std::string name = run.run_name.str();
      if (name.rfind("runDecimate/", 0) == 0 || name.rfind("runInterpolate/", 0) == 0) {
        // "runDecimate/avx2/1"
        const size_t stagesAt = name.rfind('/');
        const size_t kernelAt = name.find('/');
        stageRates_[{name.substr(3, kernelAt - 3), std::stol(name.substr(stagesAt + 1))}]
                   [name.substr(kernelAt + 1, stagesAt - kernelAt - 1)] = *fps;
        continue;
      }
      if (name.rfind("runStream/", 0) != 0) continue;
      const size_t blockAt = name.rfind('/');
      const size_t rateAt = name.rfind('/', blockAt - 1);
      const std::string edge = name.substr(10, rateAt - 10);
      const long rate = std::stol(name.substr(rateAt + 1, blockAt - rateAt - 1));
      const long block = std::stol(name.substr(blockAt + 1));
      framesPerSecond_[{edge, block}][rate] = *fps;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-12s %6s %16s %10s %10s   (cost per second of audio, x 48 kHz)\n", "edge", "frames",
                "48 kHz frames/s", "96 kHz", "192 kHz");
    for (const auto& [key, row] : framesPerSecond_) {
      const auto base = row.find(48000);
      if (base == row.end()) continue;
      std::printf("%-12s %6ld %16.0f", key.first.c_str(), key.second, base->second);
      for (const long rate : {96000L, 192000L}) {
        const auto it = row.find(rate);
        if (it == row.end()) {
          std::printf(" %10s", "-");
        } else {
          // Seconds per second of audio: rate / (frames per second).
          std::printf(" %10.2f", (static_cast<double>(rate) / it->second) / (48000.0 / base->second));
        }
      }
      std::printf("\n");
    }
    std::printf("\n%-12s %6s %16s %10s %10s   (x reference)\n", "stage", "pairs", "reference f/s", "sse2", "avx2");
    for (const auto& [key, row] : stageRates_) {
      const auto ref = row.find("reference");
      if (ref == row.end()) continue;
      std::printf("%-12s %6d %16.0f", key.first.c_str(), halfBandFor(static_cast<int32_t>(key.second), 0).pairs,
                  ref->second);
      bench::printRatios(row, {"sse2", "avx2"}, ref->second, 10, 2);
    }
  }

 private:
  std::map<std::pair<std::string, long>, std::map<std::string, double>> stageRates_;
  std::map<std::pair<std::string, long>, std::map<long, double>> framesPerSecond_;
};

}  // namespace
}  // namespace luminaural

int main(int argc, char** argv) {
  return luminaural::bench::runReported<luminaural::RatioReporter>(argc, argv);
}
