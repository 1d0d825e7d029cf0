// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// What the DAW formats' fuzz harnesses share: the rates they make instances
// at, a host's channels and the samples in them, and the checks of what a
// plug-in reports against the model's controls and latency.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "enhancer/enhancer_stream.h"
#include "fuzz/fuzz_input.h"
#include "hosts/daw/checks.h"

namespace luminaural::fuzz {

// The harness's own failure, with its name in front; each harness defines it.
[[noreturn]] void harnessFailed(const std::string& what);

inline constexpr double kRates[] = {44100, 48000, 96000, 192000, 384000};

// A channel of exactly `frames` samples on the heap, so any access past it
// is caught.
using Channel = std::unique_ptr<float[]>;
inline Channel channel(uint32_t frames) {
  return Channel(new float[frames]);
}

// A sample as a host may hand it over: 0 a 16-bit sample, 1 any float's
// bits, 2 a 16-bit sample off the grid by a fraction (for the rounding).
inline float hostSample(Bytes& in, uint8_t encoding) {
  if (encoding == 0) return floatFromSample(static_cast<int16_t>(in.word()));
  if (encoding == 1) return in.floatBits();
  return (static_cast<float>(static_cast<int16_t>(in.word())) + static_cast<float>(in.byte()) / 256.0f) / 32768.0f;
}

// Both channels, frame by frame, in one encoding the input picks.
inline void fillChannels(Bytes& in, float* left, float* right, uint32_t frames) {
  const uint8_t encoding = in.byte() % 3;
  for (uint32_t i = 0; i < frames; ++i) {
    left[i] = hostSample(in, encoding);
    right[i] = hostSample(in, encoding);
  }
}

inline void checkSameControls(const StreamControls& got, const StreamControls& expected, const char* when) {
  if (got == expected) return;
  const auto text = [](const StreamControls& c) {
    return std::to_string(c.harmonicLevel) + "/" + std::to_string(c.listen) + "/" + std::to_string(c.bypass);
  };
  harnessFailed(std::string("the controls ") + when + " are " + text(got) + ", expected " + text(expected));
}

// The plug-in's own report of its controls, in plain values; each must be
// in range.
inline StreamControls readBack(dawhost::Instance& instance) {
  const double level = instance.parameterValue(dawhost::kHarmonics);
  const double listen = instance.parameterValue(dawhost::kListen);
  const double bypass = instance.parameterValue(dawhost::kBypass);
  if (!(level >= 0 && level <= 100 && level == std::floor(level))) {
    harnessFailed("a level out of range: " + std::to_string(level));
  }
  if (!(listen == 0 || listen == 1) || !(bypass == 0 || bypass == 1)) harnessFailed("a switch neither off nor on");
  return {static_cast<int32_t>(level), listen == 1, bypass == 1};
}

inline void checkControls(dawhost::Instance& instance, const StreamControls& expected, const char* when) {
  checkSameControls(readBack(instance), expected, when);
}

inline void checkLatency(int64_t reported, const EnhancerStream& model) {
  if (reported != model.latency()) {
    harnessFailed("the plug-in reports a latency of " + std::to_string(reported) + ", the stream's is " +
                  std::to_string(model.latency()));
  }
}

}  // namespace luminaural::fuzz
