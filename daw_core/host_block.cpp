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
  loopActive_ = false;
  if (!restartPending_.exchange(false, std::memory_order_acquire)) return;
  const double rate = sampleRate_.load(std::memory_order_relaxed);
  if (rate != streamRate_) {
    streamRate_ = rate;
    stream_.setSampleRate(rate);  // restarts it
  } else {
    stream_.restart();
  }
  // A new start: nothing fed before it is in flight, nothing reported holds.
  held_ = 0;
  reportedPlaying_ = false;
}

void HostBlockDriver::followTransport(const HostEvent& t) {
  loopActive_ = false;
  int64_t frame = 0;
  if (!t.playing || !songFrameNear(t.songFrame, stream_.expectedSongFrame(), frame)) {
    reportedPlaying_ = false;
    return;
  }
  // Exactly the position reported before: the host's clock is not moving.
  const bool moving = !(reportedPlaying_ && t.songFrame == reportedPosition_);
  reportedPlaying_ = true;
  reportedPosition_ = t.songFrame;
  if (t.loop) {
    int64_t start = 0, end = 0;
    if (songFrameNear(t.loopStart, frame, start) && songFrameNear(t.loopEnd, frame, end) && start < end) {
      loopActive_ = true;
      loopStart_ = start;
      loopEnd_ = end;
    }
  }
  if (moving && frame != stream_.expectedSongFrame()) restartAt(frame);
}

void HostBlockDriver::restartAt(int64_t songFrame) {
  const uint32_t replay = std::min(held_, static_cast<uint32_t>(stream_.latency()));
  stream_.restart();
  // songFrame is within 4e18 of 0 (songFrameNear), so this cannot wrap.
  stream_.followTransport(true, songFrame - replay);
  stream_.setControls(controls_.load());
  // The oldest `replay` frames of the ring, in at most two runs; their
  // output is not given again.
  const uint32_t first = (heldAt_ + kHeldFrames - replay) % kHeldFrames;
  for (uint32_t done = 0; done < replay;) {
    const uint32_t at = (first + done) % kHeldFrames;
    const uint32_t n = std::min({replay - done, kHeldFrames - at, kScratchFrames});
    stream_.processFloat(heldFrames_[0] + at, heldFrames_[1] + at, scratch_[0], scratch_[1], n);
    done += n;
  }
}

void HostBlockDriver::hold(const float* left, const float* right, uint32_t frames) {
  // Only the last kHeldFrames can be replayed.
  if (frames > kHeldFrames) {
    left += frames - kHeldFrames;
    right += frames - kHeldFrames;
    frames = kHeldFrames;
  }
  for (uint32_t done = 0; done < frames;) {
    const uint32_t n = std::min(frames - done, kHeldFrames - heldAt_);
    std::copy(left + done, left + done + n, heldFrames_[0] + heldAt_);
    std::copy(right + done, right + done + n, heldFrames_[1] + heldAt_);
    heldAt_ = (heldAt_ + n) % kHeldFrames;
    done += n;
  }
  held_ = std::min(kHeldFrames, held_ + frames);
}

void HostBlockDriver::run(const float* const in[2], float* const out[2], uint32_t from, uint32_t to) {
  if (to <= from) return;
  if (transportPending_) {
    followTransport(pendingTransport_);
    transportPending_ = false;
  }
  while (from < to) {
    uint32_t end = to;
    // Where a stated loop wraps inside these frames: the song reaches its
    // end there. Each wrap plays at least one frame (start < end), so a
    // block of n frames wraps at most n times.
    const int64_t expected = stream_.expectedSongFrame();
    const bool wraps = loopActive_ && expected < loopEnd_ && loopEnd_ - expected <= static_cast<int64_t>(to - from);
    if (wraps) end = from + static_cast<uint32_t>(loopEnd_ - expected);
    runPiece(in, out, from, end);
    if (wraps) restartAt(loopStart_);
    from = end;
  }
}

void HostBlockDriver::runPiece(const float* const in[2], float* const out[2], uint32_t from, uint32_t to) {
  if (to <= from) return;
  stream_.setControls(controls_.load());
  const bool haveIn = in && in[0] && in[1];
  const bool haveOut = out && out[0] && out[1];
  // Kept before processing: in place, the output overwrites the input.
  // Only a stream with a latency has frames in flight to replay.
  const bool holding = stream_.latency() > 0;
  if (haveIn && haveOut) {
    if (holding) hold(in[0] + from, in[1] + from, to - from);
    stream_.processFloat(in[0] + from, in[1] + from, out[0] + from, out[1] + from, to - from);
    return;
  }
  for (uint32_t at = from; at < to;) {
    const uint32_t n = std::min(kScratchFrames, to - at);
    const float* left = haveIn ? in[0] + at : zeros_;
    const float* right = haveIn ? in[1] + at : zeros_;
    if (holding) hold(left, right, n);
    stream_.processFloat(left, right, haveOut ? out[0] + at : scratch_[0], haveOut ? out[1] + at : scratch_[1], n);
    at += n;
  }
}

}  // namespace luminaural::daw
