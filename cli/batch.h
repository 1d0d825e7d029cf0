// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Rendering a collection: many inputs (files, or folders searched
// recursively) into a folder that mirrors them, on several threads. Each
// file renders on a fresh stream, exactly as a single render would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <optional>

#include "enhancer/enhancer_stream.h"
#include "cli/audio_file.h"

namespace luminaural::cli {

struct BatchOptions {
  std::vector<std::string> inputs;
  std::string outputDir;
  // The output extension; empty for each input's own where it can be
  // written, FLAC otherwise.
  std::string format;
  int jobs = 1;
  bool overwrite = false;
  bool quiet = false;
  bool tags = true;
  bool replayGain = true;
  int quality = -1;  // the lossy encoders' 0 to 10; -1: each format's default
  // One stream through the inputs in the order given, as a player plays a
  // playlist: each song starts in the state the previous one left.
  bool continuous = false;
  // Render what decodes of a damaged or cut-short input, with a warning,
  // instead of failing it.
  bool keepDamaged = false;
  bool nativeRate = false;  // FileRender::nativeRate
  // Name every file a folder scan leaves out, not just the first few.
  bool verbose = false;
  int32_t blockFrames = 576;
  StreamControls controls;
  // The depth to write; by default each source's where the format holds it.
  std::optional<Depth> bits;
};

// Renders everything, reporting on standard error; returns the exit status
// (0, 1 if any file failed, 2 for unusable options). Call
// removePendingOutputOnSignals first.
int runBatch(const BatchOptions& options);

}  // namespace luminaural::cli
