// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Generated signals for tests, benchmarks and test hosts: deterministic, and
// built to reach every corner of the chain's arithmetic.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace luminaural::signals {

using Samples = std::vector<int16_t>;

// Interleaved stereo frames, all (left, right).
inline Samples constantFrames(std::size_t frames, int16_t left, int16_t right) {
  Samples s(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    s[2 * i] = left;
    s[2 * i + 1] = right;
  }
  return s;
}

// Deterministic noise over the whole 16-bit range (a 32-bit LCG), also a
// source of reproducible choices.
class Noise {
 public:
  explicit Noise(uint32_t seed) : state_(seed) {}
  uint32_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_;
  }
  int16_t sample() { return static_cast<int16_t>(next() >> 16); }
  // Uniform enough in [lo, hi] for choosing block sizes.
  uint32_t between(uint32_t lo, uint32_t hi) { return lo + (next() >> 8) % (hi - lo + 1); }

 private:
  uint32_t state_;
};

// The worst the chain can meet: full-scale squares that jump between -32768
// and 32767 (several periods, channels out of step), full-scale noise, and
// stretches of silence between them.
inline Samples worstCaseStream(std::size_t frames, uint32_t seed = 1) {
  Samples s(2 * frames);
  Noise noise(seed);
  const std::size_t periods[] = {2, 3, 8, 37, 150};
  for (std::size_t i = 0; i < frames; ++i) {
    const std::size_t section = (i / 3000) % 4;
    const std::size_t period = periods[(i / 12000) % 5];
    const int16_t square = ((i / period) % 2) ? INT16_MAX : INT16_MIN;
    int16_t left = 0, right = 0;
    if (section == 0) {
      left = square;
      right = (((i + 1) / period) % 2) ? INT16_MIN : INT16_MAX;
    } else if (section == 1) {
      left = noise.sample();
      right = noise.sample();
    } else if (section == 3) {
      left = square;
      right = noise.sample();
    }
    s[2 * i] = left;
    s[2 * i + 1] = right;
  }
  return s;
}

// Something like music: a sustained chord (a few partials each), a kick-like
// thump and hi-hat-like noise bursts on a beat, left and right mixed
// differently. Deterministic for a given seed on one build.
inline Samples musicalSignal(std::size_t frames, uint32_t seed = 1, int rate = 44100) {
  Samples s(2 * frames);
  Noise noise(seed);
  const double chord[] = {220.0, 277.18, 329.63, 440.0};
  const double twoPi = 6.283185307179586;
  const std::size_t beat = static_cast<std::size_t>(rate) / 4;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    double tone = 0;
    for (double f : chord) tone += std::sin(twoPi * f * t) + 0.3 * std::sin(twoPi * 3 * f * t);
    const double sinceBeat = static_cast<double>(i % beat) / rate;
    const double kick = std::exp(-sinceBeat * 30) * std::sin(twoPi * 60 * sinceBeat);
    const double hat = ((i / beat) % 2 ? std::exp(-sinceBeat * 80) : 0.0) * (noise.sample() / 32768.0);
    const double left = 2200 * tone + 9000 * kick + 6000 * hat;
    const double right = 1800 * tone + 9000 * kick - 4000 * hat;
    s[2 * i] = static_cast<int16_t>(std::lround(left));
    s[2 * i + 1] = static_cast<int16_t>(std::lround(right));
  }
  return s;
}

// Full-scale and eighth-scale squares in alternating stretches of 3000
// frames: the meters remember a loud stretch through a quiet one long past
// any warm-up, so most guesses of a state made that far ahead fail, and about half of the failures would
// change the output if they were let through.
inline Samples alternatingSquares(std::size_t frames) {
  Samples s(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const int32_t amplitude = (i / 3000) % 2 ? 4096 : 32767;
    const auto v = static_cast<int16_t>((i / 4) % 2 ? amplitude : -amplitude);
    s[2 * i] = v;
    s[2 * i + 1] = static_cast<int16_t>(-v);
  }
  return s;
}

}  // namespace luminaural::signals
