// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The plug-in formats' restart rule, written plainly for the harnesses'
// models: a stream, every frame fed since its start (for a restart to
// replay), the last playing position a host reported, and the loop the
// current block's transport states.
//   - afresh on activation, a reset or a new rate (restart, setSampleRate);
//   - a playing position other than the expected song frame restarts the
//     stream there, unless it repeats the last playing position reported
//     (a transport that is not moving);
//   - a stated loop restarts it at the loop's start where the song reaches
//     the loop's end;
//   - every restart by transport first replays the last latency() frames
//     fed, their output dropped.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "daw_core/host_block.h"
#include "enhancer/enhancer_stream.h"

namespace luminaural::fuzz {

class RestartModel {
 public:
  void restart() {
    stream_.restart();
    forget();
  }
  void setSampleRate(double rate) {
    stream_.setSampleRate(rate);
    forget();
  }
  void setControls(const StreamControls& c) { stream_.setControls(c); }
  int32_t latency() const { return stream_.latency(); }
  int64_t expectedSongFrame() const { return stream_.expectedSongFrame(); }
  const EnhancerStream& stream() const { return stream_; }

  // A block starts: no loop is stated before its transport states one.
  void beginBlock() { loop_ = false; }
  // A transport, at the frame reached: the position as the format reads
  // it (NaN for none), and the loop it states, if any.
  void follow(bool playing, double position, bool loop = false, double loopStart = 0, double loopEnd = 0) {
    loop_ = false;
    int64_t frame = 0;
    if (!playing || !daw::songFrameNear(position, stream_.expectedSongFrame(), frame)) {
      reported_ = false;
      return;
    }
    const bool repeated = reported_ && position == reportedPosition_;
    reported_ = true;
    reportedPosition_ = position;
    int64_t start = 0, end = 0;
    if (loop && daw::songFrameNear(loopStart, frame, start) && daw::songFrameNear(loopEnd, frame, end) && start < end) {
      loop_ = true;
      loopStart_ = start;
      loopEnd_ = end;
    }
    if (!repeated && frame != stream_.expectedSongFrame()) restartAt(frame);
  }
  // Frames through the model, in place.
  void processFloat(float* left, float* right, uint32_t frames) {
    uint32_t done = 0;
    while (done < frames) {
      uint32_t n = frames - done;
      const int64_t expected = stream_.expectedSongFrame();
      const bool wraps = loop_ && expected < loopEnd_ && loopEnd_ - expected <= static_cast<int64_t>(n);
      if (wraps) n = static_cast<uint32_t>(loopEnd_ - expected);
      fed_[0].insert(fed_[0].end(), left + done, left + done + n);
      fed_[1].insert(fed_[1].end(), right + done, right + done + n);
      stream_.processFloat(left + done, right + done, left + done, right + done, n);
      if (wraps) restartAt(loopStart_);
      done += n;
    }
    // Only the last frames can ever be replayed.
    for (auto& f : fed_) {
      if (f.size() > 4096) f.erase(f.begin(), f.end() - 2048);
    }
  }

 private:
  void forget() {
    fed_[0].clear();
    fed_[1].clear();
    reported_ = false;
    loop_ = false;
  }
  void restartAt(int64_t frame) {
    const size_t replay = std::min(fed_[0].size(), static_cast<size_t>(stream_.latency()));
    std::vector<float> left(fed_[0].end() - static_cast<std::ptrdiff_t>(replay), fed_[0].end());
    std::vector<float> right(fed_[1].end() - static_cast<std::ptrdiff_t>(replay), fed_[1].end());
    stream_.restart();
    if (frame - static_cast<int64_t>(replay) != 0) stream_.followTransport(true, frame - static_cast<int64_t>(replay));
    if (replay > 0) {
      stream_.processFloat(left.data(), right.data(), left.data(), right.data(), static_cast<uint32_t>(replay));
    }
  }

  EnhancerStream stream_;
  std::vector<float> fed_[2];
  bool reported_ = false;
  double reportedPosition_ = 0;
  bool loop_ = false;
  int64_t loopStart_ = 0, loopEnd_ = 0;
};

}  // namespace luminaural::fuzz
