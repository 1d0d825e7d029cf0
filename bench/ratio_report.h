// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// What the benchmarks' ratio tables share: which runs they take, a row of
// ratios, and a main() that reports through the table's reporter.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <optional>

namespace luminaural::bench {

// A run's frames per second, if it belongs in a table: one that ran, and
// with repetitions asked for, only their median.
inline std::optional<double> framesPerSecond(const benchmark::BenchmarkReporter::Run& run) {
  using Run = benchmark::BenchmarkReporter::Run;
  if (run.error_occurred) return std::nullopt;
  if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") return std::nullopt;
  const auto it = run.counters.find("items_per_second");
  if (it == run.counters.end()) return std::nullopt;
  return it->second.value;
}

// The rest of a table's row: each column's rate over `base`, or "-" for a
// column that was not run (a filter, or a kernel this processor lacks).
template <class Row, class Column>
void printRatios(const Row& row, std::initializer_list<Column> columns, double base, int width, int decimals) {
  for (const Column& column : columns) {
    const auto it = row.find(column);
    if (it == row.end()) {
      std::printf(" %*s", width, "-");
    } else {
      std::printf(" %*.*f", width, decimals, it->second / base);
    }
  }
  std::printf("\n");
}

// The benchmarks the command line asks for, reported by `Reporter`.
template <class Reporter>
int runReported(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace luminaural::bench
