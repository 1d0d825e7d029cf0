// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Rendering a collection: many inputs (files, or folders searched
// recursively) into a folder that mirrors them, on several threads. Each
// file renders on a fresh stream, exactly as a single render would.
#pragma once

#include <string>
#include <vector>

#include "cli/render_file.h"

namespace luminaural::cli {

struct BatchOptions {
  std::vector<std::string> inputs;
  std::string outputDir;
  // The output extension (its dot may be written too); empty for each
  // input's own where it can be written, FLAC otherwise.
  std::string format;
  int jobs = 0;  // 0: one per core
  bool overwrite = false;
  bool quiet = false;
  // One stream through the inputs in the order given, as a player plays a
  // playlist: each song starts in the state the previous one left.
  bool continuous = false;
  // Name every file a folder scan leaves out, not just the first few.
  bool verbose = false;
  // Every file's, as a single render's.
  RenderSettings render;
};

// Renders everything, reporting on standard error; returns the exit status
// (0, 1 if any file failed, 2 for unusable options). Call
// removePendingOutputOnSignals first.
int runBatch(const BatchOptions& options);

}  // namespace luminaural::cli
