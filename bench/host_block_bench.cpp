// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// What a DAW host's block costs through the plug-in core: the stream's own
// float entry point, the host-block driver with no editor open, and the
// driver measuring for an open editor's meters. Prints frames per second
// relative to the stream alone, at 44.1 and 96 kHz.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "daw_core/host_block.h"
#include "enhancer/enhancer_stream.h"
#include "tests/test_signals.h"

namespace luminaural {
namespace {

// Times 512-frame blocks through three paths over the same looped music, then prints each driver
// path's speed as a ratio to the bare stream's. Path and rate go in as benchmark arguments and
// come back as the last two parts of each run's name, which the reporter parses into a table by
// rate, then path. The table fills as runs are reported and is printed at the end.
constexpr uint32_t kBlock = 512;
// The values are also the indexes into kPathNames and the keys of the reporter's rows, so enum and
// names must keep one order.
enum Path : int64_t { kStream = 0, kClosed = 1, kMetering = 2 };
const char* const kPathNames[] = {"stream", "driver, editor closed", "driver, meters measured"};

// A few seconds of music, looped block by block, as floats.
struct Music {
  std::vector<float> left, right;
  Music() {
    const signals::Samples s = signals::musicalSignal(44100 * 4);
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
      left.push_back(static_cast<float>(s[i]) / 32768.0f);
      right.push_back(static_cast<float>(s[i + 1]) / 32768.0f);
    }
  }
};
// Built on the first call, which runPath makes before its timed loop, then shared by every run.
const Music& music() {
  static const Music m;
  return m;
}

void runPath(benchmark::State& bench) {
  const auto path = static_cast<Path>(bench.range(0));
  const auto rate = static_cast<double>(bench.range(1));
  const Music& m = music();
  // Kept apart from the input, so the shared music stays unchanged from loop to loop.
  std::vector<float> out[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
  EnhancerStream stream;
  stream.setSampleRate(rate);
  daw::HostBlockDriver driver;
  driver.setSampleRate(rate);
  if (path == kMetering) driver.meters().setWanted(true);
  size_t at = 0;
  for (auto _ : bench) {
    // Wraps before a block would run past the end; a last stretch shorter than 512 frames is never
    // played.
    if (at + kBlock > m.left.size()) at = 0;
    const float* in[2] = {m.left.data() + at, m.right.data() + at};
    float* o[2] = {out[0].data(), out[1].data()};
    if (path == kStream) {
      stream.processFloat(in[0], in[1], o[0], o[1], kBlock);
    } else {
      driver.process(in, o, kBlock);
    }
    benchmark::DoNotOptimize(out[0].data());
    at += kBlock;
  }
  // Taken after the loop, so reading the peak is not timed.
  if (path == kMetering) benchmark::DoNotOptimize(driver.meters().takePeak(0));
  bench.SetItemsProcessed(static_cast<int64_t>(bench.iterations() * kBlock));
}
BENCHMARK(runPath)->ArgsProduct({{kStream, kClosed, kMetering}, {44100, 96000}});

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::optional<double> fps = bench::framesPerSecond(run);
      if (!fps) continue;
      // "runPath/1/44100".
      const std::string name = run.run_name.str();
      // In "runPath/1/44100" the slashes are at 9 and 7, giving rate 44100 and path 1.
      const size_t rateAt = name.rfind('/');
      const size_t pathAt = name.rfind('/', rateAt - 1);
      rates_[std::stoll(name.substr(rateAt + 1))][std::stoll(name.substr(pathAt + 1, rateAt - pathAt - 1))] = *fps;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%6s %14s", "rate", "stream f/s");
    for (int p = 1; p < 3; ++p) std::printf(" %24s", kPathNames[p]);
    std::printf("   (x stream)\n");
    for (const auto& [rate, row] : rates_) {
      const auto base = row.find(kStream);
      // A rate whose stream run was filtered out has nothing to divide by.
      if (base == row.end()) continue;
      std::printf("%6lld %14.0f", static_cast<long long>(rate), base->second);
      bench::printRatios(row, {int64_t{kClosed}, int64_t{kMetering}}, base->second, 24, 3);
    }
  }

 private:
  std::map<int64_t, std::map<int64_t, double>> rates_;
};

}  // namespace
}  // namespace luminaural

int main(int argc, char** argv) {
  return luminaural::bench::runReported<luminaural::RatioReporter>(argc, argv);
}
