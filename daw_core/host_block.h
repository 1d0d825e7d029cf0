// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// A DAW host's block through the stream, for every format: the controls
// the host's threads set, the restart and the rate they ask for, and the
// block split at its events, each applied at its own frame.
//
// Threads. Parameters, restarts and the rate may come from any of the
// host's threads: the controls live in one atomic word (SharedControls),
// a restart and a new rate in atomics that the audio thread takes at the
// start of its next block. process() is the audio thread's alone, and
// allocates, locks and calls the system for nothing.
//
// Restarts. The stream starts again from its load state at the first block
// after requestRestart() (activation, reset), at the first block after a
// new rate, and where the host's transport says the song is playing
// somewhere else than where the stream expects it (followTransport): a
// start, a locate, a loop, a new export. That rule is written once, here.
#pragma once

#include <atomic>
#include <cstdint>

#include "enhancer/enhancer_stream.h"

namespace luminaural::daw {

// What a host tells within a block, at a frame of it.
struct HostEvent {
  // kOther: an event that is none of ours. It changes nothing, but marks
  // its frame: hosts send events in time order, so one after it is not
  // applied before that frame.
  enum class Kind : uint8_t { kParameter, kTransport, kOther };
  Kind kind = Kind::kParameter;
  uint32_t frame = 0;
  // kParameter: the parameter and its plain value (parameters.h).
  uint32_t id = 0;
  double plain = 0;
  // kTransport: whether the song plays, and the song frame it is at from
  // `frame` on (a host's seconds or beats give one between frames; NaN for
  // a transport that does not say, which is followed nowhere).
  bool playing = false;
  double songFrame = 0;

  static HostEvent parameter(uint32_t frame, uint32_t id, double plain) {
    HostEvent e;
    e.frame = frame;
    e.id = id;
    e.plain = plain;
    return e;
  }
  static HostEvent other(uint32_t frame) {
    HostEvent e;
    e.kind = Kind::kOther;
    e.frame = frame;
    return e;
  }
  static HostEvent transport(uint32_t frame, bool playing, double songFrame) {
    HostEvent e;
    e.kind = Kind::kTransport;
    e.frame = frame;
    e.playing = playing;
    e.songFrame = songFrame;
    return e;
  }
};

// A host's song position as a frame: within half a frame of the one the
// stream expects, that one (hosts round their seconds, so contiguous
// blocks never look like a jump); otherwise the nearest. False for a
// position no song reaches (NaN, or beyond 4e18 frames either way).
bool songFrameNear(double position, int64_t expected, int64_t& songFrame);

class HostBlockDriver {
 public:
  HostBlockDriver();

  // Any thread.
  SharedControls& controls() { return controls_; }
  StreamControls controlsNow() const { return controls_.load(); }
  void setParameter(uint32_t id, double plain);
  // The stream starts afresh at the next block.
  void requestRestart() { restartPending_.store(true, std::memory_order_release); }
  // The host's rate, which the stream takes (restarting) at its next
  // block; a rate the stream has already changes nothing. Returns whether
  // the latency changes with it. Rates that are not positive are refused
  // (false, nothing changes).
  bool setSampleRate(double sampleRate);
  double sampleRate() const { return sampleRate_.load(std::memory_order_relaxed); }
  // The frames the output is delayed by, at the rate last set.
  uint32_t latency() const { return latency_.load(std::memory_order_relaxed); }

  // Audio thread. One host block of `frames`: inputs to outputs (in place
  // or apart; a missing input reads as silence, a missing output is not
  // written), in pieces split at the events `next(HostEvent&)` hands over
  // in time order until it returns false. An event past the block's end,
  // or before the frame reached, applies at the frame reached. The last
  // transport given before a frame is the one followed there.
  template <class Next>
  void process(const float* const in[2], float* const out[2], uint32_t frames, Next&& next) {
    beginBlock();
    uint32_t done = 0;
    HostEvent e;
    while (next(e)) {
      const uint32_t at = e.frame < done ? done : (e.frame > frames ? frames : e.frame);
      run(in, out, done, at);
      done = at;
      if (e.kind == HostEvent::Kind::kTransport) {
        pendingTransport_ = e;
        transportPending_ = true;
      } else if (e.kind == HostEvent::Kind::kParameter) {
        setParameter(e.id, e.plain);
      }
    }
    run(in, out, done, frames);
    transportPending_ = false;
  }
  // A block without events.
  void process(const float* const in[2], float* const out[2], uint32_t frames) {
    process(in, out, frames, [](HostEvent&) { return false; });
  }

  // The stream, for what a format reads of it on the audio thread.
  const EnhancerStream& stream() const { return stream_; }

 private:
  static constexpr uint32_t kScratchFrames = 512;

  void beginBlock();
  // The restart rule for a host's transport.
  void followTransport(bool playing, double songFrame);
  // Frames [from, to) of the block.
  void run(const float* const in[2], float* const out[2], uint32_t from, uint32_t to);

  SharedControls controls_;
  std::atomic<bool> restartPending_{true};
  std::atomic<double> sampleRate_{44100};
  std::atomic<uint32_t> latency_{0};
  static_assert(std::atomic<double>::is_always_lock_free, "the rate must cross threads without a lock");

  // Audio thread only.
  EnhancerStream stream_;
  double streamRate_ = 44100;
  HostEvent pendingTransport_;
  bool transportPending_ = false;
  float zeros_[kScratchFrames] = {};
  float scratch_[2][kScratchFrames] = {};
};

}  // namespace luminaural::daw
