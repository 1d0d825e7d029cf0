// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The C interface the page's WebAssembly module exports: one EnhancerStream
// per handle, with the block buffers it reads and writes in the module's
// memory, so JavaScript fills them through typed-array views and calls one
// function per block. Every function only forwards to the stream.
//
// Who calls: the page's AudioWorklet (the live path, one render quantum of
// 128 frames per call, on the audio thread) and its download Worker (the
// whole file in 576-frame blocks, as the renderer feeds the stream). Each
// of them instantiates the module on its own, so a handle never crosses
// threads. Nothing here allocates after luminaural_new().
#include <cstdint>
#include <new>

#include "enhancer/enhancer_stream.h"
#include "enhancer/residual_edges.h"

namespace {

// Frames a buffer holds: a render quantum is 128 frames, the renderer's
// blocks 576; a longer request is refused rather than split, so every call
// is one block of the stream.
constexpr int32_t kWebBlockFrames = 4096;

struct WebStream {
  luminaural::EnhancerStream stream;
  float left[kWebBlockFrames];
  float right[kWebBlockFrames];
  int16_t samples[2 * kWebBlockFrames];  // interleaved, left first
  int32_t pcm[2 * kWebBlockFrames];      // interleaved 24- or 32-bit samples, right-justified
};

bool fits(int32_t frames) {
  return frames > 0 && frames <= kWebBlockFrames;
}

}  // namespace

#define LUMINAURAL_EXPORT extern "C" __attribute__((used, visibility("default")))

// A stream at `sampleRate` (above 50 kHz through the 44.1/48 kHz view unless
// nativeRate), with the default controls; null when memory runs out.
LUMINAURAL_EXPORT WebStream* luminaural_new(double sampleRate, int32_t nativeRate) {
  auto* s = new (std::nothrow) WebStream;
  if (s == nullptr) return nullptr;
  s->stream.setNativeRate(nativeRate != 0);
  s->stream.setSampleRate(sampleRate);
  return s;
}

LUMINAURAL_EXPORT void luminaural_delete(WebStream* s) {
  delete s;
}

LUMINAURAL_EXPORT int32_t luminaural_block_frames() {
  return kWebBlockFrames;
}
LUMINAURAL_EXPORT float* luminaural_left(WebStream* s) {
  return s->left;
}
LUMINAURAL_EXPORT float* luminaural_right(WebStream* s) {
  return s->right;
}
LUMINAURAL_EXPORT int16_t* luminaural_samples(WebStream* s) {
  return s->samples;
}
LUMINAURAL_EXPORT int32_t* luminaural_pcm(WebStream* s) {
  return s->pcm;
}

// The three controls, taking effect at the next block (a change of mode
// crossfades over luminaural_crossfade_frames() frames). The level is
// clamped to [0, 100]; a switch is on when non-zero.
LUMINAURAL_EXPORT void luminaural_set_controls(WebStream* s, int32_t harmonicLevel, int32_t listen, int32_t bypass) {
  s->stream.setControls({harmonicLevel, listen != 0, bypass != 0});
}
LUMINAURAL_EXPORT int32_t luminaural_default_harmonic_level() {
  return luminaural::kDefaultHarmonicLevel;
}
LUMINAURAL_EXPORT int32_t luminaural_crossfade_frames() {
  return luminaural::kCrossfadeFrames;
}
LUMINAURAL_EXPORT int32_t luminaural_fading(WebStream* s) {
  return s->stream.fading() ? 1 : 0;
}

// Back to the load state, as a transport locate restarts it in the plug-ins.
LUMINAURAL_EXPORT void luminaural_restart(WebStream* s) {
  s->stream.restart();
}

// Halvings to the view (0 at 50 kHz and below) and the frames the output
// lags the input by (0, or 122, 270, 558).
LUMINAURAL_EXPORT int32_t luminaural_view_stages(WebStream* s) {
  return s->stream.viewStages();
}
LUMINAURAL_EXPORT int32_t luminaural_latency(WebStream* s) {
  return s->stream.latency();
}

// The 16-bit views of `frames` frames of the float channels into the
// interleaved 16-bit buffer: round to nearest of x * 32768, halves to even,
// clipped, NaN as 0 (the renderer's decode of every float source).
LUMINAURAL_EXPORT int32_t luminaural_views(WebStream* s, int32_t frames) {
  if (!fits(frames)) return 0;
  for (int32_t i = 0; i < frames; ++i) {
    s->samples[2 * i] = luminaural::sampleFromFloat(s->left[i]);
    s->samples[2 * i + 1] = luminaural::sampleFromFloat(s->right[i]);
  }
  return frames;
}

// One block through the stream, in place; each returns the frames done
// (0 for a count outside 1 .. luminaural_block_frames(), leaving the
// buffers and the stream as they were).
// 16-bit interleaved samples: the player's and the renderer's bytes.
LUMINAURAL_EXPORT int32_t luminaural_process(WebStream* s, int32_t frames) {
  if (!fits(frames)) return 0;
  s->stream.process(s->samples, frames);
  return frames;
}
// The float channels: the chain on their 16-bit views, with what the views
// dropped kept (weighted by the mode, as the plug-ins' float edges do).
LUMINAURAL_EXPORT int32_t luminaural_process_float(WebStream* s, int32_t frames) {
  if (!fits(frames)) return 0;
  s->stream.processFloat(s->left, s->right, s->left, s->right, static_cast<uint32_t>(frames));
  return frames;
}
// Interleaved `bits`-bit integer samples (24 or 32), as the renderer runs
// deeper PCM sources; 0 for any other depth.
LUMINAURAL_EXPORT int32_t luminaural_process_pcm(WebStream* s, int32_t frames, int32_t bits) {
  if (!fits(frames) || (bits != 24 && bits != 32)) return 0;
  s->stream.processPcm(s->pcm, frames, bits);
  return frames;
}
