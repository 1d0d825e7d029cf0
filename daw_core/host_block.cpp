// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "daw_core/host_block.h"

#include <algorithm>
#include <cmath>

#include "daw_core/parameters.h"

namespace luminaural::daw {

bool songFrameNear(double position, int64_t expected, int64_t& songFrame) {
  constexpr double kLimit = 4.0e18;
  if (!(position > -kLimit && position < kLimit)) return false;
  songFrame = std::fabs(position - static_cast<double>(expected)) < 0.5 ? expected : std::llround(position);
  return true;
}

HostBlockDriver::HostBlockDriver() {
  latency_.store(static_cast<uint32_t>(stream_.latency()), std::memory_order_relaxed);
}

void HostBlockDriver::setParameter(uint32_t id, double plain) {
  setPlainValue(controls_, id, plain);
}

bool HostBlockDriver::setSampleRate(double sampleRate) {
  if (!(sampleRate > 0) || sampleRate == sampleRate_.load(std::memory_order_relaxed)) return false;
  sampleRate_.store(sampleRate, std::memory_order_relaxed);
  requestRestart();
  // The stream's answer for the rate it is about to take; reading it here
  // touches nothing the audio thread writes.
  const auto latency = static_cast<uint32_t>(stream_.latencyAt(sampleRate));
  return latency_.exchange(latency, std::memory_order_relaxed) != latency;
}

void HostBlockDriver::beginBlock() {
  if (!restartPending_.exchange(false, std::memory_order_acquire)) return;
  const double rate = sampleRate_.load(std::memory_order_relaxed);
  if (rate != streamRate_) {
    streamRate_ = rate;
    stream_.setSampleRate(rate);  // restarts it
  } else {
    stream_.restart();
  }
}

void HostBlockDriver::followTransport(bool playing, double songFrame) {
  int64_t frame = 0;
  if (songFrameNear(songFrame, stream_.expectedSongFrame(), frame)) stream_.followTransport(playing, frame);
}

void HostBlockDriver::run(const float* const in[2], float* const out[2], uint32_t from, uint32_t to) {
  if (to <= from) return;
  if (transportPending_) {
    followTransport(pendingTransport_.playing, pendingTransport_.songFrame);
    transportPending_ = false;
  }
  stream_.setControls(controls_.load());
  const bool haveIn = in && in[0] && in[1];
  const bool haveOut = out && out[0] && out[1];
  if (haveIn && haveOut) {
    stream_.processFloat(in[0] + from, in[1] + from, out[0] + from, out[1] + from, to - from);
    return;
  }
  for (uint32_t at = from; at < to;) {
    const uint32_t n = std::min(kScratchFrames, to - at);
    stream_.processFloat(haveIn ? in[0] + at : zeros_, haveIn ? in[1] + at : zeros_,
                         haveOut ? out[0] + at : scratch_[0], haveOut ? out[1] + at : scratch_[1], n);
    at += n;
  }
}

}  // namespace luminaural::daw
