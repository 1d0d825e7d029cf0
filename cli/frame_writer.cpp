// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "cli/frame_writer.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace luminaural::cli {

namespace {

// Passes rendered 16-bit frames to libsndfile by one of three routes, which the constructor picks
// from the output's own rate and format. A resampler, when there is one, takes precedence;
// otherwise MP3 gets scaled floats and the rest gets the shorts untouched. The float routes share
// one scratch buffer, resized on each call. Frames the resampler holds back reach the file only
// through finish().
soxr_t asSoxr(void* p) {
  return static_cast<soxr_t>(p);
}

// The most frames the resampler gives back a call. Its output buffer never
// grows past it, whatever the ratio: an Opus output is 48 kHz even from a
// file that claims 1 Hz, whose every frame becomes 48,000.
constexpr size_t kMaxResampledFrames = 16384;

}  // namespace

FrameWriter::FrameWriter(SNDFILE* out, int channels, int32_t renderRate) : out_(out), channels_(channels) {
  SF_INFO info{};
  sf_command(out, SFC_GET_CURRENT_SF_INFO, &info, sizeof info);
  asFloat_ = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
  // Leaves resampler_ null, which is how write() and finish() know that no conversion is needed.
  if (info.samplerate <= 0 || info.samplerate == renderRate) return;
  ratio_ = static_cast<double>(info.samplerate) / renderRate;
  soxr_error_t failure = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  resampler_ =
      soxr_create(renderRate, info.samplerate, static_cast<unsigned>(channels), &failure, &io, &quality, &runtime);
  if (failure) {
    error_ = std::string("cannot resample to ") + std::to_string(info.samplerate) + " Hz: " + failure;
    // With resampler_ null, write() would pass frames on at the wrong rate, so callers must check
    // ready() first.
    resampler_ = nullptr;
  }
}

FrameWriter::~FrameWriter() {
  if (resampler_) soxr_delete(asSoxr(resampler_));
}

bool FrameWriter::writeFloats(const float* frames, size_t count) {
  return count == 0 || sf_writef_float(out_, frames, static_cast<sf_count_t>(count)) == static_cast<sf_count_t>(count);
}

// Runs `count` frames (none, with frames null, at the end) through the
// resampler and writes everything it gives back.
bool FrameWriter::drain(const int16_t* frames, size_t count) {
  const size_t room =
      std::min(static_cast<size_t>(std::ceil(static_cast<double>(count) * ratio_)) + 1024, kMaxResampledFrames);
  floats_.resize(room * static_cast<size_t>(channels_));
  size_t used = 0;
  for (;;) {
    size_t taken = 0, made = 0;
    const int16_t* in = frames ? frames + used * static_cast<size_t>(channels_) : nullptr;
    const soxr_error_t failure =
        soxr_process(asSoxr(resampler_), in, frames ? count - used : 0, &taken, floats_.data(), room, &made);
    if (failure) {
      error_ = std::string("resampling failed: ") + failure;
      return false;
    }
    used += taken;
    if (!writeFloats(floats_.data(), made)) return false;
    // Done once the input is taken and the output did not fill up (the
    // resampler may hold more than one call gives back).
    if ((!frames || used == count) && made < room) return true;
  }
}

bool FrameWriter::write(const int16_t* frames, int64_t count) {
  if (count <= 0) return true;
  const auto n = static_cast<size_t>(count);
  if (resampler_) return drain(frames, n);
  if (!asFloat_) return sf_writef_short(out_, frames, count) == count;
  floats_.resize(n * static_cast<size_t>(channels_));
  for (size_t i = 0; i < floats_.size(); ++i) floats_[i] = static_cast<float>(frames[i]) / 32768.0f;
  return writeFloats(floats_.data(), n);
}

bool FrameWriter::finish() {
  return !resampler_ || drain(nullptr, 0);
}

}  // namespace luminaural::cli
