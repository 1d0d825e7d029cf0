// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The renderer's computing alone, without files: buffers of 24-bit PCM as
// a render hands them to the stream (processPcmBlocks over the renderer's
// buffer length, on its thread pool) at 48, 96 and 192 kHz and 1 to 4
// threads, in wall time. Prints, for each rate, the frames per second on
// one thread and the speed-up on more; and for each thread count the cost
// per second of audio at 96 and 192 kHz as a multiple of 48 kHz's.
//
//   build/default/bin/render_threads_bench [--benchmark_repetitions=7 --benchmark_enable_random_interleaving=true]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "cli/renderer.h"
#include "cli/thread_pool.h"
#include "enhancer/enhancer_stream.h"
#include "tests/test_signals.h"

namespace luminaural {
namespace {

void runBuffers(benchmark::State& bench) {
  const auto rate = static_cast<int32_t>(bench.range(0));
  const auto threads = static_cast<int>(bench.range(1));
  const int64_t frames = cli::ioFramesFor(576, 2);
  const signals::Samples source = signals::worstCaseStream(static_cast<size_t>(frames), 9);
  std::vector<int32_t> pcm(source.size()), buffer(source.size());
  for (size_t i = 0; i < source.size(); ++i) pcm[i] = source[i] * 256 + static_cast<int32_t>(i % 200) - 100;
  cli::ThreadPool pool(threads);
  cli::Renderer renderer(2, StreamControls{}, &pool);
  renderer.setSampleRate(rate, false);
  for (auto _ : bench) {
    bench.PauseTiming();
    buffer = pcm;
    bench.ResumeTiming();
    renderer.processPcmBlocks(buffer.data(), frames, 576, 24);
    benchmark::DoNotOptimize(buffer.data());
  }
  bench.SetItemsProcessed(bench.iterations() * frames);
}

BENCHMARK(runBuffers)
    ->ArgsProduct({{48000, 96000, 192000}, {1, 2, 3, 4}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

class ThreadsReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::optional<double> fps = bench::framesPerSecond(run);
      if (!fps) continue;
      // "runBuffers/96000/4/real_time"
      const std::string name = run.run_name.str();
      const size_t rateAt = name.find('/') + 1;
      const size_t threadsAt = name.find('/', rateAt) + 1;
      framesPerSecond_[std::stol(name.substr(rateAt))][std::stoi(name.substr(threadsAt))] = *fps;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-8s %16s %8s %8s %8s   (x 1 thread)\n", "rate", "1 thread f/s", "2", "3", "4");
    for (const auto& [rate, row] : framesPerSecond_) {
      const auto one = row.find(1);
      if (one == row.end()) continue;
      std::printf("%-8ld %16.0f", rate, one->second);
      bench::printRatios(row, {2, 3, 4}, one->second, 8, 2);
    }
    std::printf("\n%-8s %10s %10s   (cost per second of audio, x 48 kHz)\n", "threads", "96 kHz", "192 kHz");
    const auto base = framesPerSecond_.find(48000);
    if (base == framesPerSecond_.end()) return;
    for (const auto& [threads, fps48] : base->second) {
      std::printf("%-8d", threads);
      for (const long rate : {96000L, 192000L}) {
        const auto row = framesPerSecond_.find(rate);
        if (row == framesPerSecond_.end() || row->second.count(threads) == 0) {
          std::printf(" %10s", "-");
          continue;
        }
        // Seconds per second of audio: rate / (frames per second).
        std::printf(" %10.2f", (static_cast<double>(rate) / row->second.at(threads)) / (48000.0 / fps48));
      }
      std::printf("\n");
    }
  }

 private:
  std::map<long, std::map<int, double>> framesPerSecond_;
};

}  // namespace
}  // namespace luminaural

int main(int argc, char** argv) {
  return luminaural::bench::runReported<luminaural::ThreadsReporter>(argc, argv);
}
