// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Writing test sound files with libsndfile.
#pragma once

#include <sndfile.h>

#include <string>
#include <vector>

namespace luminaural::testing {

// Writes interleaved float samples, unscaled, as a 32-bit float WAV.
inline bool writeFloatWav(const std::string& path, const std::vector<float>& samples, int channels, int rate = 44100) {
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = rate;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  const auto n = static_cast<sf_count_t>(samples.size());
  const bool ok = sf_write_float(f, samples.data(), n) == n;
  return sf_close(f) == 0 && ok;
}

}  // namespace luminaural::testing
