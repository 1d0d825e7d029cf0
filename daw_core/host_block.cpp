// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "daw_core/host_block.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "daw_core/parameters.h"
#include "enhancer/frame_processor.h"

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
  if (meters_.wanted()) {
    runMetered(in, out, from, to);
    return;
  }
  metering_ = false;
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

void HostBlockDriver::runMetered(const float* const in[2], float* const out[2], uint32_t from, uint32_t to) {
  if (!metering_) {
    // The ring holds nothing of this stretch yet: the input before it reads
    // as silence.
    for (auto& channel : ring_) std::fill(std::begin(channel), std::end(channel), 0.0f);
    metering_ = true;
  }
  const bool haveIn = in && in[0] && in[1];
  const bool haveOut = out && out[0] && out[1];
  const auto delay = static_cast<uint32_t>(stream_.latency());
  // The ring in at most two stretches from `first`: contiguous loops, which
  // the compiler turns into copies and vector code.
  const auto stretches = [](uint32_t first, uint32_t n, auto&& each) {
    const uint32_t start = first % kRingFrames;
    const uint32_t head = std::min(n, kRingFrames - start);
    each(start, 0u, head);
    if (head < n) each(0u, head, n - head);
  };
  float peak[2] = {0.0f, 0.0f};
  for (uint32_t at = from; at < to;) {
    const uint32_t n = std::min(kScratchFrames, to - at);
    // Kept before processing: the output may be the input's buffer.
    for (int c = 0; c < 2; ++c) {
      stretches(ringAt_, n, [&](uint32_t r, uint32_t i, uint32_t len) {
        if (haveIn) {
          std::copy(in[c] + at + i, in[c] + at + i + len, ring_[c] + r);
        } else {
          std::fill(ring_[c] + r, ring_[c] + r + len, 0.0f);
        }
      });
    }
    float* const o[2] = {haveOut ? out[0] + at : scratch_[0], haveOut ? out[1] + at : scratch_[1]};
    stream_.processFloat(haveIn ? in[0] + at : zeros_, haveIn ? in[1] + at : zeros_, o[0], o[1], n);
    for (int c = 0; c < 2; ++c) {
      float p = peak[c];
      stretches(ringAt_ - delay, n, [&](uint32_t r, uint32_t i, uint32_t len) {
        const float* const dry = ring_[c] + r;
        const float* const wet = o[c] + i;
        // NaN compares false and is passed over.
        for (uint32_t k = 0; k < len; ++k) {
          const float added = std::fabs(wet[k] - dry[k]);
          p = added > p ? added : p;
        }
      });
      // An infinite input (which the stream reads as full scale) counts as
      // twice full scale.
      peak[c] = std::min(p, 2.0f);
    }
    ringAt_ += n;
    at += n;
  }
  // The weight the chain gives its shifted part, from its level meters.
  const EnhancerState& s = stream_.state();
  const bool adds = !stream_.controls().bypass;
  const auto divisor = static_cast<float>(stream_.settings().gainDivisor);
  const int32_t gains[2] = {harmonicGain(s.envelopeMeter.levelLeft, s.stepMeter.levelLeft),
                            harmonicGain(s.envelopeMeter.levelRight, s.stepMeter.levelRight)};
  for (int c = 0; c < 2; ++c) meters_.publish(c, peak[c], adds ? static_cast<float>(gains[c]) / divisor : 0.0f);
}

}  // namespace luminaural::daw
