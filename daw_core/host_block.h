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
// after requestRestart() (activation, reset) and at the first block after a
// new rate. A host's transport restarts it by one rule, for every format
// (followTransport), written once here:
//   - A playing position other than the song frame the stream expects next
//     (0 at a start, advanced by every frame processed, playing or not) is
//     a jump: a start, a locate, a new export, a loop the host does not
//     state. The stream starts again there.
//   - A playing position equal to the last playing one the host reported
//     (no stop between) is a transport that is not moving: hosts that
//     render offline may report "playing at 0" with every block. It
//     restarts nothing after the first block.
//   - A loop the host states (its start and end with the position) wraps
//     where the song reaches its end, inside a block too: the stream starts
//     again at that frame, at the loop's start.
//   - No restart by transport loses a frame the host fed. Above 50 kHz the
//     stream delays its output by latency() frames; a restart replays the
//     last latency() frames fed since the stream's start (their output
//     was given already and is not given again), so what was in flight
//     still comes out, each frame once: bypassed, the output is exactly the
//     input delayed by the latency. A host that runs its latency's worth of
//     frames before reporting "playing at 0" (its pre-roll) thus gets those
//     frames back from the song's start, whether the stream counted them
//     or not.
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
  // kTransport: a loop the host states, [loopStart, loopEnd) in song
  // frames; the song wraps to loopStart where it reaches loopEnd.
  bool loop = false;
  double loopStart = 0, loopEnd = 0;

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
  static HostEvent transportLooping(uint32_t frame, bool playing, double songFrame, double loopStart, double loopEnd) {
    HostEvent e = transport(frame, playing, songFrame);
    e.loop = true;
    e.loopStart = loopStart;
    e.loopEnd = loopEnd;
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
    loopActive_ = false;
  }
  // A block without events.
  void process(const float* const in[2], float* const out[2], uint32_t frames) {
    process(in, out, frames, [](HostEvent&) { return false; });
  }

  // The stream, for what a format reads of it on the audio thread.
  const EnhancerStream& stream() const { return stream_; }

 private:
  static constexpr uint32_t kScratchFrames = 512;
  // The frames a restart may replay: the largest latency.
  static constexpr uint32_t kHeldFrames = static_cast<uint32_t>(kMaxViewLatency);

  void beginBlock();
  // The restart rule for a host's transport.
  void followTransport(const HostEvent& transport);
  // The stream afresh with `songFrame` expected next, after replaying the
  // frames it holds in flight.
  void restartAt(int64_t songFrame);
  // Frames [from, to) of the block, split where a stated loop wraps.
  void run(const float* const in[2], float* const out[2], uint32_t from, uint32_t to);
  void runPiece(const float* const in[2], float* const out[2], uint32_t from, uint32_t to);
  // Keeps the last frames fed, for a restart to replay.
  void hold(const float* left, const float* right, uint32_t frames);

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
  // The last playing position reported since the last stop, restart or
  // transport that said nowhere: the one a transport that is not moving
  // repeats.
  bool reportedPlaying_ = false;
  double reportedPosition_ = 0;
  // The loop the current block's transport states, in song frames.
  bool loopActive_ = false;
  int64_t loopStart_ = 0, loopEnd_ = 0;
  // The last frames fed since the stream's start, a ring: `held_` of them
  // (at most kHeldFrames), the next written at `heldAt_`.
  uint32_t held_ = 0, heldAt_ = 0;
  float heldFrames_[2][kHeldFrames] = {};
  float zeros_[kScratchFrames] = {};
  float scratch_[2][kScratchFrames] = {};
};

}  // namespace luminaural::daw
