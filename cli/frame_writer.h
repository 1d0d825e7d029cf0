// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// How rendered 16-bit frames reach the encoder. Most formats take them as
// they are. MP3 takes them as floats (n / 32768, the same values): the
// encoder's 16-bit stereo path in libsndfile 1.2.0 garbles the audio it
// hands to LAME. An output at another rate than the render (Opus, which
// has no 44.1 kHz) gets them resampled with libsoxr, as floats, so the
// resampler's overshoot is not clipped to 16 bits before the encoder.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace luminaural::cli {

class FrameWriter {
 public:
  // Frames of `channels` channels rendered at `renderRate`, for `out`
  // (whose own rate and format say what it needs).
  FrameWriter(SNDFILE* out, int channels, int32_t renderRate);
  ~FrameWriter();
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  // False when the resampler could not be set up (error() says why).
  bool ready() const { return error_.empty(); }
  bool resamples() const { return resampler_ != nullptr; }

  // False on a failed write (the encoder's error is sf_strerror(out)) or a
  // resampler error (error()).
  bool write(const int16_t* frames, int64_t count);
  // Writes what the resampler still holds; call once, after the last write.
  bool finish();
  const std::string& error() const { return error_; }

 private:
  bool writeFloats(const float* frames, size_t count);
  bool drain(const int16_t* frames, size_t count);

  SNDFILE* out_;
  int channels_;
  bool asFloat_ = false;
  void* resampler_ = nullptr;  // soxr_t
  double ratio_ = 1;
  std::vector<float> floats_;
  std::string error_;
};

}  // namespace luminaural::cli
