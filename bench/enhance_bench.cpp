// Frames per second of each implementation of enhanceFrames and of a plain
// memcpy of the same block, on worst-case audio, with each one's speed as a
// multiple of the per-frame reference printed at the end.
//
//   build/default/bin/enhance_bench [--benchmark_repetitions=5 ...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "enhancer/frame_processor.h"
#include "tools/test_signals.h"

namespace luminaural {
namespace {

constexpr EffectSettings kSettings = effectSettingsFor(kHarmonicLevel);

// Each iteration processes the next block of a long stream, so the state
// and the data stay realistic; the stream wraps around.
void runKernel(benchmark::State& bench, EnhanceKernel kernel) {
  const auto blockFrames = static_cast<size_t>(bench.range(0));
  if (!kernelAvailable(kernel)) {
    bench.SkipWithError("not available on this processor");
    return;
  }
  const signals::Samples source = signals::worstCaseStream(1 << 20, 9);
  signals::Samples work = source;
  EnhancerState state;
  size_t at = 0;
  for (auto _ : bench) {
    if (at + blockFrames > source.size() / 2) {
      at = 0;
      work = source;
    }
    enhanceFramesWith(kernel, state, kSettings, work.data() + 2 * at, static_cast<int32_t>(blockFrames));
    benchmark::DoNotOptimize(work.data());
    at += blockFrames;
  }
  bench.SetItemsProcessed(static_cast<int64_t>(bench.iterations() * blockFrames));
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

BENCHMARK_CAPTURE(runKernel, reference, EnhanceKernel::kReference)->Arg(576)->Arg(65536);
BENCHMARK_CAPTURE(runKernel, baseline, EnhanceKernel::kBaseline)->Arg(576)->Arg(65536);
BENCHMARK_CAPTURE(runKernel, avx2, EnhanceKernel::kAvx2)->Arg(576)->Arg(65536);
BENCHMARK(runMemcpy)->Arg(576)->Arg(65536);

// Prints the usual table, then frames per second relative to the reference
// at the same block size (medians when repetitions are asked for).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      const auto it = run.counters.find("items_per_second");
      if (it == run.counters.end()) continue;
      // "runKernel/baseline/576" or "runMemcpy/576", perhaps with a suffix.
      std::string name = run.run_name.str();
      rates_[name] = it->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-28s %14s %10s\n", "implementation/block", "frames/s", "x reference");
    for (const auto& [name, rate] : rates_) {
      const std::string block = name.substr(name.rfind('/') + 1);
      const auto ref = rates_.find("runKernel/reference/" + block);
      const double ratio = ref != rates_.end() ? rate / ref->second : 0.0;
      std::printf("%-28s %14.0f %10.2f\n", name.c_str(), rate, ratio);
    }
    std::printf("(kernel chosen on this processor: %s)\n", kernelName(bestKernel()));
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace
}  // namespace luminaural

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  luminaural::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
