// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// One stream of the effect as every host but the player sees it: its own
// state from load, the settings of its harmonic level, and two switches,
// Listen and Bypass, that crossfade when they change while audio runs.
// The renderer and every plug-in format go through this type, so the
// controls, the float edges and restarts behave the same everywhere.
//
// Controls:
//   - Harmonics: an integer level in [0, 100], default 28 (the player's
//     fixed level, so a default stream gives the player's bytes). A change
//     takes effect at the next block, without smoothing: the level only
//     changes the gain divisor, never the state.
//   - Listen: the output is only what the effect adds, per channel
//     clip16(gain * shifted / gainDivisor), without the dry sample.
//   - Bypass: the output is the input, bit for bit. Bypass wins over Listen.
// The chain runs on the input in every mode, so the state is always the one
// the enhanced stream would have: after a switch the output continues
// exactly as if the stream had never left the new mode.
//
// Crossfade. When the mode (enhanced, listen or bypass) changes between
// blocks, the first kCrossfadeFrames frames after the change blend the old
// mode's output `a` into the new one's `b`, per sample:
//
//   out(i) = a(i) + ((b(i) - a(i)) * (i + 1)) / kCrossfadeFrames
//
// for i = 0 .. kCrossfadeFrames - 1 counted from the first frame after the
// change, the division truncating toward zero, so the last faded frame is
// exactly b. A change that arrives while a fade runs waits until that fade
// has ended (at most kCrossfadeFrames frames), so every fade runs between
// two plain modes. After restart() the first block takes the controls as
// they are then, without a fade: a stream's starting values apply from its
// first frame.
//
// Song position. The output depends on every frame since the stream
// started, and hosts run plug-ins while stopped, jump the transport (locate,
// loop, a new export) and may skip processing while stopped. So the stream
// keeps the song frame it expects next: 0 after restart(), advanced by
// every frame it processes, playing or not. followTransport() before a
// host block (or before any piece of one) compares a playing transport's
// position with it and restarts the stream there when they differ. The
// output at a song position then depends only on the audio from where
// playback started, in any host; a block without transport information is
// simply not compared.
//
// Threads: one thread at a time; a host that sets controls from another
// thread hands them over itself. Nothing here allocates, locks or does I/O;
// only processBlocks() spreads work, over threads its caller lends.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "enhancer/frame_processor.h"
#include "enhancer/rate_view.h"
#include "enhancer/residual_edges.h"
#include "enhancer/speculative.h"
#include "enhancer/view_span.h"

namespace luminaural {

inline constexpr int32_t kMinHarmonicLevel = 0;
inline constexpr int32_t kMaxHarmonicLevel = 100;

// 128 frames: 2.9 ms at 44.1 kHz, 2.7 ms at 48 kHz. Long enough that a
// switch does not click, short enough to feel immediate.
inline constexpr int32_t kCrossfadeFrames = 128;

// A host's level value as the stream's integer level: rounded to nearest
// (halves away from zero) and clamped to [0, 100]; NaN gives the default.
int32_t harmonicLevelFrom(double value);
// A host's switch value: above zero is on (so NaN is off).
inline bool switchFrom(double value) {
  return value > 0.0;
}
// An integer level clamped to [0, 100].
int32_t clampHarmonicLevel(int64_t level);

// The float edges of the plug-in formats. The chain sees each float x as
// sampleFromFloat(x) (residual_edges.h): round to nearest of x * 32768
// (halves to even, as lrintf rounds), clipped to 16 bits, NaN as 0. A float
// that came from a 16-bit sample n as n / 32768 gives n back exactly, and
// its output is the chain's n' as floatFromSample(n'). Every other float
// keeps what that view drops (see processFloat).
inline float floatFromSample(int16_t n) {
  return static_cast<float>(n) / 32768.0f;
}

struct StreamControls {
  int32_t harmonicLevel = kDefaultHarmonicLevel;
  bool listen = false;
  bool bypass = false;

  bool operator==(const StreamControls&) const = default;
};

// Controls handed from any thread (a host's parameter, automation and state
// calls) to the audio thread, in one atomic word: nothing locks, and each
// setter changes one control and keeps the others, whichever threads race.
class SharedControls {
 public:
  explicit SharedControls(const StreamControls& controls = {}) : word_(pack(controls)) {}

  // The audio thread, once per block (or per piece of one).
  StreamControls load() const { return unpack(word_.load(std::memory_order_acquire)); }
  // Any thread.
  void store(const StreamControls& controls) { word_.store(pack(controls), std::memory_order_release); }
  void setHarmonicLevel(int32_t level) {
    update([level](StreamControls& c) { c.harmonicLevel = level; });
  }
  void setListen(bool on) {
    update([on](StreamControls& c) { c.listen = on; });
  }
  void setBypass(bool on) {
    update([on](StreamControls& c) { c.bypass = on; });
  }

 private:
  // The level in the low byte, then the switches.
  static constexpr uint32_t kListenBit = 1u << 8;
  static constexpr uint32_t kBypassBit = 1u << 9;
  static uint32_t pack(const StreamControls& c) {
    return static_cast<uint32_t>(clampHarmonicLevel(c.harmonicLevel)) | (c.listen ? kListenBit : 0u) |
           (c.bypass ? kBypassBit : 0u);
  }
  static StreamControls unpack(uint32_t word) {
    return {static_cast<int32_t>(word & 0xffu), (word & kListenBit) != 0, (word & kBypassBit) != 0};
  }
  template <typename Change>
  void update(Change change) {
    uint32_t word = word_.load(std::memory_order_relaxed);
    StreamControls c;
    do {
      c = unpack(word);
      change(c);
    } while (!word_.compare_exchange_weak(word, pack(c), std::memory_order_release, std::memory_order_relaxed));
  }

  std::atomic<uint32_t> word_;
};

// What a stream writes; the order matters to no one.
enum class StreamMode { kEnhanced, kListen, kBypass };
StreamMode modeOf(const StreamControls& controls);

class EnhancerStream {
 public:
  explicit EnhancerStream(const StreamControls& controls = {});

  // Back to the load state: the chain as the player's library has it when
  // loaded. The controls stay; the next block applies them without a fade.
  void restart();

  // The source's sample rate. Above 50 kHz the chain hears the audio as it
  // would at 44.1 or 48 kHz: it runs on the view of rate_view.h, what it
  // adds is interpolated back, and the output is the source delayed by
  // latency() frames plus that added part (Bypass: the delayed source).
  // At and below 50 kHz, or with setNativeRate(true), the chain runs at the
  // source rate as the player runs it, with no delay. A change restarts the
  // stream. Default: 44.1 kHz.
  void setSampleRate(double sampleRate);
  void setNativeRate(bool on);
  // Halvings to the view (0: none) and the frames the output is delayed by.
  int32_t viewStages() const { return viewStages_; }
  int32_t latency() const { return viewLatency(viewStages_); }
  // What latency() is once the stream has taken `sampleRate` (with the
  // native-rate switch as it is): for a host that asks for the latency on
  // its own thread before the audio thread hands the rate over.
  int32_t latencyAt(double sampleRate) const { return nativeRate_ ? 0 : viewLatency(viewStagesFor(sampleRate)); }

  // The host's transport for the frames about to be processed: when it is
  // playing at another frame than the one expected next, restarts the
  // stream (as restart()) with that frame expected. Returns whether it did.
  bool followTransport(bool playing, int64_t songFrame);
  // The song frame the stream expects next.
  int64_t expectedSongFrame() const { return expectedSongFrame_; }

  // Take effect at the next block. Levels are clamped to [0, 100].
  void setControls(const StreamControls& controls);
  void setHarmonicLevel(int32_t level);
  void setListen(bool on);
  void setBypass(bool on);
  const StreamControls& controls() const { return requested_; }

  // The settings the next block uses (for tools that report them).
  EffectSettings settings() const { return effectSettingsFor(requested_.harmonicLevel); }
  // True while a crossfade has frames left to run.
  bool fading() const { return fadeDone_ < kCrossfadeFrames; }
  const EnhancerState& state() const { return state_; }

  // frameCount interleaved stereo frames (left first), in place. A count of
  // 0 or less does nothing.
  void process(int16_t* samples, int32_t frameCount);

  // The same over a host's float channels. Inputs and outputs may be the
  // same buffers. The chain runs on the 16-bit views and the output is
  // floatOutput() of residual_edges.h: the chain's output plus, weighted by
  // the mode, what the view dropped. So what passes untouched is everything
  // the chain does not change: in Bypass every finite float comes out bit
  // for bit; enhanced, the detail below the 16-bit step and the part beyond
  // full scale come out as they went in, and only the added harmonics (and
  // their clipping at the 16-bit view's limits) are new; in Listen only the
  // added part is written, as always. NaN is read as 0 and an infinity as
  // full scale, so neither reaches the output. Floats that came from 16-bit
  // samples give exactly the 16-bit output as n / 32768.
  void processFloat(const float* inLeft, const float* inRight, float* outLeft, float* outRight, uint32_t frameCount);
  // The same over interleaved stereo floats, in place.
  void processFloat(float* samples, int32_t frameCount);
  // The same over interleaved stereo integer PCM of `bits` bits (24 or 32,
  // each sample in an int32, in place): pcmOutput() of residual_edges.h.
  void processPcm(int32_t* samples, int32_t frameCount, int32_t bits);

  // frameCount frames from input into output (which must not overlap it),
  // written and leaving the stream exactly as consecutive process() calls
  // of blockFrames frames each (the last perhaps shorter) would. When no
  // crossfade runs or would start, the chain runs through
  // enhanceBlocksSpeculatively on the runner's threads; otherwise block by
  // block. Above 50 kHz the same holds where the caller lends `room` and
  // the buffer is at least latency() frames long: then the view's filters
  // run on the runner's threads too (view_span.h), in spans of up to the
  // room's capacity; without it, block by block. For a host that hands over
  // many blocks at once with the controls left as they are (the renderer);
  // a plug-in's process() stays on its own thread.
  void processBlocks(const int16_t* input, int16_t* output, int64_t frameCount, int32_t blockFrames, TaskRunner& runner,
                     SpeculationCounts* counts = nullptr, ViewSpanRoom* room = nullptr);

  // The same for a host of many blocks of wide samples at once (the
  // renderer): frameCount interleaved stereo frames of `bits`-bit PCM (24
  // or 32) or of floats, in place, written and leaving the stream exactly
  // as consecutive processPcm() or processFloat() calls of blockFrames
  // frames each would. The caller lends `views` and `chained`, 2 *
  // frameCount samples each: afterwards `views` holds the 16-bit views the
  // chain heard and `chained` the chain's 16-bit output (above 50 kHz for
  // the source delayed by latency()), for a caller that counts what the
  // effect clipped. Above 50 kHz `room` as for processBlocks().
  void processPcmBlocks(int32_t* samples, int64_t frameCount, int32_t bits, int32_t blockFrames, TaskRunner& runner,
                        int16_t* views, int16_t* chained, SpeculationCounts* counts = nullptr,
                        ViewSpanRoom* room = nullptr);
  void processFloatBlocks(float* samples, int64_t frameCount, int32_t blockFrames, TaskRunner& runner, int16_t* views,
                          int16_t* chained, SpeculationCounts* counts = nullptr, ViewSpanRoom* room = nullptr);

 private:
  // Frames handled at a time; the scratch lives in the stream, so process()
  // allocates nothing.
  static constexpr int32_t kChunkFrames = 1024;

  void beginBlock();  // applies the requested controls
  // Whether consecutive blocks from here on would each begin without
  // starting a fade and run one mode throughout: then a buffer of them is
  // the chain's alone (below 50 kHz), or the view's and the chain's.
  bool blocksAreSteady() const;
  // Whether such a buffer of frameCount frames runs through the view in
  // spans (above 50 kHz, with a room).
  bool spansApply(int64_t frameCount, const ViewSpanRoom* room) const;
  // processPcm() and the interleaved processFloat() over their edge's
  // views and outputs (enhancer_stream.cpp), also copying out the views
  // and the chain's output when `views` and `chained` are given.
  template <typename Sample, typename Edge>
  void interleavedBlock(Sample* samples, int32_t frameCount, const Edge& edge, int16_t* views, int16_t* chained);
  // processPcmBlocks and processFloatBlocks.
  template <typename Sample, typename Edge>
  void wideBlocks(Sample* samples, int64_t frameCount, const Edge& edge, int32_t blockFrames, TaskRunner& runner,
                  int16_t* views, int16_t* chained, SpeculationCounts* counts, ViewSpanRoom* room);
  // A steady buffer above 50 kHz in spans of the room: `source` (its 16-bit
  // views) down to the view, through the chain on the runner and back up
  // into `block`, with keptFloat or keptPcm (of pcmBits bits, or neither)
  // the kept samples delayed as the source is; after each span,
  // output(its first frame, its frames, the delayed frames' weights).
  template <typename Output>
  void viewSpans(const int16_t* source, int16_t* block, int64_t frameCount, int32_t blockFrames, TaskRunner& runner,
                 SpeculationCounts* counts, ViewSpanRoom& room, float* keptFloat, int32_t* keptPcm, int32_t pcmBits,
                 Output output);
  void processChunk(int16_t* samples, int32_t frames);
  void runSteady(int16_t* samples, int32_t frames, StreamMode mode);
  void runFade(int16_t* samples, int32_t frames);
  // The residual's weight outside a fade, and at frame `at` (0-based) of
  // the running fade.
  int32_t steadyWeight() const;
  int32_t fadeWeight(int32_t at) const;
  // Whether the next chunk may take the fused edges (residual_edges.h).
  bool fusesEdges() const;
  // Frames of the next `frames` that the running fade covers.
  int32_t fadeFramesIn(int32_t frames) const { return fading() ? std::min(frames, kCrossfadeFrames - fadeDone_) : 0; }
  // The chunk's views (in block_) through the chain, then
  // output(weight, firstFrame, frames) for each run of frames of one weight.
  // keptFloat or keptPcm: the chunk's kept samples, which a view at a
  // higher rate delays with the rest (or neither).
  template <typename Output>
  void runViews(int32_t frames, float* keptFloat, int32_t* keptPcm, int32_t pcmBits, Output output);

  // Above 50 kHz: the chunk's views (`block`, at the source rate: block_,
  // or the caller's 16-bit samples themselves) and its kept samples
  // (keptFloat or keptPcm, or neither) go down to the view, through the
  // chain and back up (rate_view.h). Afterwards `block` holds the chain's
  // output for the source delayed by latency(), the kept samples are the
  // delayed ones, and delayedWeights_ their weights.
  void runViewChunk(int16_t* block, int32_t frames, float* keptFloat, int32_t* keptPcm, int32_t pcmBits);

  double sampleRate_ = 44100.0;
  bool nativeRate_ = false;
  int32_t viewStages_ = 0;
  ViewPath viewPath_;
  static_assert(kChunkFrames <= ViewPath::kMaxChunkFrames);
  // Per chunk at the view: the chain's copy of the view, the view frames'
  // weights, and the delayed source frames' weights.
  int16_t viewOut_[2 * ViewPath::kMaxViewFrames];
  uint8_t viewFrameWeights_[ViewPath::kMaxViewFrames];
  uint8_t delayedWeights_[kChunkFrames];

  EnhancerState state_;
  EffectSettings settings_;
  StreamControls requested_;
  StreamMode mode_;  // what the stream writes outside a fade
  StreamMode fadeFrom_ = StreamMode::kEnhanced;
  int32_t fadeDone_ = kCrossfadeFrames;  // frames of the running fade already written
  bool fresh_ = true;                    // no block since the last restart
  int64_t expectedSongFrame_ = 0;        // advanced by every processed frame

  int16_t dry_[2 * kChunkFrames];    // bypass: the chain's own copy of the input
  int16_t other_[2 * kChunkFrames];  // a fade: the old mode's output
  int16_t block_[2 * kChunkFrames];  // the wide edges: the chunk's 16-bit views, then the chain's output
  float kept_[2 * kChunkFrames];     // processFloat over channels: the kept input samples
  // The wide edges at the source rate: a copy of the chunk's views, which
  // the chain overwrites in block_, so the outputs need not compute them
  // again.
  int16_t heard_[2 * kChunkFrames];
};

}  // namespace luminaural
