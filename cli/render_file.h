// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// One audio file rendered to another, as the single-file form and every
// file of a collection do it: decode, run the stream, encode into a
// temporary file beside the output, copy the tags, rename into place.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "cli/audio_file.h"
#include "cli/renderer.h"
#include "enhancer/enhancer_stream.h"

namespace luminaural::cli {

// How a file is rendered, whichever form asked: one render's settings, the
// same for every file of a collection.
struct RenderSettings {
  StreamControls controls;
  int32_t blockFrames = 576;
  bool tags = true;
  bool replayGain = true;
  // A damaged or cut-short input renders what decodes, with a warning,
  // instead of failing.
  bool keepDamaged = false;
  int quality = kDefaultQuality;  // the lossy encoders' 0 to 10 (audio_file.h)
  // The depth to write; by default the source's where the format holds it
  // (defaultDepthFor).
  std::optional<Depth> bits = std::nullopt;
  // Above 50 kHz the effect hears a view at the rate halved to 50 kHz or
  // below (44.1/48 kHz from 88.2 to 384 kHz); this
  // keeps it at the source's rate instead.
  bool nativeRate = false;
};

struct FileRender {
  std::string input;
  std::string output;
  RenderSettings settings;
  // Whether a file at `output` may be replaced (--overwrite); without it
  // one that appears while the render runs is kept and the render fails.
  bool replace = false;
};

struct FileRenderHooks {
  // A warning's text (what follows "warning: "); the caller decides whether
  // to show it.
  std::function<void(const std::string&)> warn;
  // Frames of this file rendered so far, of `total`, after each buffer.
  std::function<void(int64_t done, int64_t total, int32_t sampleRate)> progress;
  // Runs once the input is open and the output format fits, just before
  // the output is created; false (with a reason) stops the render.
  std::function<bool(std::string& why)> beforeOutput;
  // In a continuous render, the inputs after this one in order (0 the
  // next; nullptr past the last). Above 50 kHz the view's filters end this
  // song on the stereo audio that follows at the same rate, as in one
  // joined file, instead of on silence.
  std::function<const std::string*(size_t)> following;
};

// What a finished file reports.
struct FileRendered {
  int64_t frames = 0;
  int64_t clipped = 0;
  // Samples beyond full scale (a float source above 0 dBFS, a lossy
  // decoder's overshoot) clipped to fit an integer output.
  int64_t sourceClipped = 0;
  int32_t sampleRate = 0;
  int32_t outputRate = 0;  // differs from sampleRate when the output was resampled
  Depth source = Depth::k16;
  Depth written = Depth::k16;
  int32_t effectRate = 0;  // the rate the effect heard: sampleRate, or its view's above 50 kHz
};

// Renders r.input to r.output. Through `shared` when given and the file is
// stereo (a continuous render carries its stream from file to file);
// otherwise on a fresh stream, over `runner`'s threads when one is given.
// Returns the failure as "FILE: reason".
std::optional<std::string> renderAudioFile(const FileRender& r, Renderer* shared, TaskRunner* runner,
                                           const FileRenderHooks& hooks, FileRendered* rendered = nullptr);

}  // namespace luminaural::cli
