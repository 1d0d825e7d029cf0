// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "enhancer/enhancer_stream.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "enhancer/fixed_point.h"

namespace luminaural {

int32_t clampHarmonicLevel(int64_t level) {
  return static_cast<int32_t>(std::clamp<int64_t>(level, kMinHarmonicLevel, kMaxHarmonicLevel));
}

int32_t harmonicLevelFrom(double value) {
  if (std::isnan(value)) return kDefaultHarmonicLevel;
  // Clamp first, so the rounding never meets a value outside a long.
  return static_cast<int32_t>(std::lround(std::clamp(value, double{kMinHarmonicLevel}, double{kMaxHarmonicLevel})));
}

StreamMode modeOf(const StreamControls& controls) {
  if (controls.bypass) return StreamMode::kBypass;
  return controls.listen ? StreamMode::kListen : StreamMode::kEnhanced;
}

namespace {

MixOutput mixOutputFor(StreamMode mode) {
  return mode == StreamMode::kListen ? MixOutput::kAddedOnly : MixOutput::kEnhanced;
}

}  // namespace

EnhancerStream::EnhancerStream(const StreamControls& controls)
    : settings_(effectSettingsFor(kDefaultHarmonicLevel)), mode_(StreamMode::kEnhanced) {
  setControls(controls);
}

void EnhancerStream::restart() {
  state_ = EnhancerState{};
  fadeDone_ = kCrossfadeFrames;
  fresh_ = true;
  expectedSongFrame_ = 0;
  if (viewStages_ > 0) viewPath_.restart(viewStages_);
}

void EnhancerStream::setSampleRate(double sampleRate) {
  sampleRate_ = sampleRate;
  viewStages_ = nativeRate_ ? 0 : viewStagesFor(sampleRate_);
  restart();
}

void EnhancerStream::setNativeRate(bool on) {
  nativeRate_ = on;
  setSampleRate(sampleRate_);
}

bool EnhancerStream::followTransport(bool playing, int64_t songFrame) {
  if (!playing || songFrame == expectedSongFrame_) return false;
  restart();
  expectedSongFrame_ = songFrame;
  return true;
}

void EnhancerStream::setControls(const StreamControls& controls) {
  requested_ = controls;
  requested_.harmonicLevel = clampHarmonicLevel(controls.harmonicLevel);
}

void EnhancerStream::setHarmonicLevel(int32_t level) {
  requested_.harmonicLevel = clampHarmonicLevel(level);
}

void EnhancerStream::setListen(bool on) {
  requested_.listen = on;
}

void EnhancerStream::setBypass(bool on) {
  requested_.bypass = on;
}

void EnhancerStream::beginBlock() {
  // The divisor is derived once per level, not per block.
  if (settings_.harmonicLevel != requested_.harmonicLevel) settings_ = effectSettingsFor(requested_.harmonicLevel);
  const StreamMode wanted = modeOf(requested_);
  if (fresh_) {
    mode_ = wanted;
    fresh_ = false;
  } else if (wanted != mode_ && !fading()) {
    fadeFrom_ = mode_;
    mode_ = wanted;
    fadeDone_ = 0;
  }
}

bool EnhancerStream::fusesEdges() const {
  // The fused edges are the enhanced chain's at full weight, on the views
  // at the source rate: no fade, no bypass, no Listen, no rate view.
  return viewStages_ == 0 && !fading() && mode_ == StreamMode::kEnhanced;
}

int32_t EnhancerStream::steadyWeight() const {
  return mode_ == StreamMode::kListen ? 0 : kResidualFull;
}

int32_t EnhancerStream::fadeWeight(int32_t at) const {
  // The fade's own form over the two modes' weights, which are 0 or full.
  const int32_t a = fadeFrom_ == StreamMode::kListen ? 0 : kResidualFull;
  const int32_t b = steadyWeight();
  return a + (b - a) * (fadeDone_ + at + 1) / kCrossfadeFrames;
}

void EnhancerStream::process(int16_t* samples, int32_t frameCount) {
  if (frameCount <= 0) return;
  beginBlock();
  expectedSongFrame_ += frameCount;
  if (viewStages_ > 0) {
    // The samples are their own views and take their outputs in place:
    // the view reads all of a chunk before it writes any of it.
    for (int32_t done = 0; done < frameCount;) {
      const int32_t frames = std::min(frameCount - done, kChunkFrames);
      runViewChunk(samples + 2 * static_cast<size_t>(done), frames, nullptr, nullptr, 0);
      done += frames;
    }
    return;
  }
  for (int32_t done = 0; done < frameCount;) {
    const int32_t frames = std::min(frameCount - done, kChunkFrames);
    processChunk(samples, frames);
    samples += 2 * frames;
    done += frames;
  }
}

template <typename Output>
void EnhancerStream::runViews(int32_t frames, float* keptFloat, int32_t* keptPcm, int32_t pcmBits, Output output) {
  if (viewStages_ > 0) {
    runViewChunk(block_, frames, keptFloat, keptPcm, pcmBits);
    // Runs of one weight, so the edges work in whole vectors.
    for (int32_t first = 0; first < frames;) {
      const int32_t end = first + runOfSame(delayedWeights_ + first, frames - first);
      output(delayedWeights_[first], first, end - first);
      first = end;
    }
    return;
  }
  // The weights belong to the fade as it stands before the chunk runs.
  const int32_t faded = fadeFramesIn(frames);
  int32_t fadeWeights[kCrossfadeFrames];
  for (int32_t i = 0; i < faded; ++i) fadeWeights[i] = fadeWeight(i);
  const int32_t steady = steadyWeight();
  processChunk(block_, frames);
  for (int32_t i = 0; i < faded; ++i) output(fadeWeights[i], i, 1);
  if (frames > faded) output(steady, faded, frames - faded);
}

void EnhancerStream::runViewChunk(int16_t* block, int32_t frames, float* keptFloat, int32_t* keptPcm, int32_t pcmBits) {
  const int16_t* view = nullptr;
  const int32_t viewFrames = viewPath_.down(block, frames, view);
  // The chain on the view, with its modes and fades counted in view frames.
  const int32_t faded = fadeFramesIn(viewFrames);
  for (int32_t i = 0; i < viewFrames; ++i) {
    viewFrameWeights_[i] = static_cast<uint8_t>(i < faded ? fadeWeight(i) : steadyWeight());
  }
  std::memcpy(viewOut_, view, sizeof(int16_t) * 2 * static_cast<size_t>(viewFrames));
  processChunk(viewOut_, viewFrames);
  viewPath_.up(viewOut_, viewFrameWeights_, block, frames, keptFloat, keptPcm, pcmBits, delayedWeights_);
}

namespace {

// Whether [a, a + n) and [b, b + n) share a sample.
bool overlap(const float* a, const float* b, uint32_t n) {
  const auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  const uintptr_t bytes = sizeof(float) * n;
  return x < y + bytes && y < x + bytes;
}

}  // namespace

void EnhancerStream::processFloat(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                  uint32_t frameCount) {
  if (frameCount == 0) return;
  beginBlock();
  expectedSongFrame_ += frameCount;
  // Each output on its own input (in place) or apart: the outputs can be
  // computed from the inputs themselves, each sample read before it is
  // written. Any other overlap goes through copies of the inputs.
  // Above 50 kHz the inputs go through the delay line, so they are copied.
  const bool direct = viewStages_ == 0 && (outLeft == inLeft || !overlap(outLeft, inLeft, frameCount)) &&
                      (outRight == inRight || !overlap(outRight, inRight, frameCount)) &&
                      !overlap(outLeft, inRight, frameCount) && !overlap(outRight, inLeft, frameCount);
  for (uint32_t done = 0; done < frameCount;) {
    const uint32_t frames = std::min(frameCount - done, static_cast<uint32_t>(kChunkFrames));
    // Finite inputs at full weight take their outputs from the views kept.
    bool plain = false;
    if (direct) {
      plain = floatViewsPlain(inLeft + done, inRight + done, block_, heard_, frames);
    } else {
      floatViews(inLeft + done, inRight + done, block_, kept_, frames);
    }
    runViews(static_cast<int32_t>(frames), direct ? nullptr : kept_, nullptr, 0,
             [&](int32_t weight, int32_t first, int32_t n) {
               const size_t at = 2 * static_cast<size_t>(first);
               const uint32_t from = done + static_cast<uint32_t>(first);
               if (plain && weight >= kResidualFull) {
                 floatOutputsOfViews(block_ + at, heard_ + at, inLeft + from, inRight + from, outLeft + from,
                                     outRight + from, static_cast<size_t>(n));
               } else if (direct) {
                 floatOutputsFromChannels(block_ + at, inLeft + from, inRight + from, weight, outLeft + from,
                                          outRight + from, static_cast<size_t>(n));
               } else {
                 floatOutputsToChannels(block_ + at, kept_ + at, weight, outLeft + from, outRight + from,
                                        static_cast<size_t>(n));
               }
             });
    done += frames;
  }
}

namespace {

// The interleaved edges' views and outputs, for interleavedBlock() and
// wideBlocks().
struct FloatEdge {
  // The chain and the full-weight edges in one pass, where they fuse.
  bool enhance(EnhancerState& state, const EffectSettings& settings, float* samples, int32_t frames) const {
    return enhanceFloatsInPlace(state, settings, samples, frames);
  }
  void views(float* samples, int16_t* v, size_t count) const { floatViewsInPlace(samples, v, count); }
  void outputs(const int16_t* y, float* samples, int32_t weight, size_t count) const {
    floatOutputs(y, samples, weight, samples, count);
  }
  // At full weight, from the views q kept.
  void outputsOfViews(const int16_t* y, const int16_t* q, float* samples, size_t count) const {
    floatOutputsOfKept(y, q, samples, samples, count);
  }
};
struct PcmEdge {
  int32_t bits;
  bool enhance(EnhancerState& state, const EffectSettings& settings, int32_t* samples, int32_t frames) const {
    return bits == 24 && enhancePcm24InPlace(state, settings, samples, frames);
  }
  void views(const int32_t* samples, int16_t* v, size_t count) const { pcmViews(samples, bits, v, count); }
  void outputs(const int16_t* y, int32_t* samples, int32_t weight, size_t count) const {
    pcmOutputs(y, samples, bits, weight, count);
  }
  void outputsOfViews(const int16_t* y, const int16_t* q, int32_t* samples, size_t count) const {
    pcmOutputsOfViews(y, q, samples, bits, count);
  }
};

// What the view's delay line keeps of a block, by the edge's kind: the
// floats themselves, or the PCM integers with their width.
struct Kept {
  float* floats;
  int32_t* pcm;
  int32_t bits;
};
template <typename Sample, typename Edge>
Kept keptOf(Sample* samples, const Edge& edge) {
  if constexpr (std::is_same_v<Sample, float>) {
    return {samples, nullptr, 0};
  } else {
    return {nullptr, samples, edge.bits};
  }
}

}  // namespace

template <typename Sample, typename Edge>
void EnhancerStream::interleavedBlock(Sample* samples, int32_t frameCount, const Edge& edge, int16_t* views,
                                      int16_t* chained) {
  if (frameCount <= 0) return;
  beginBlock();
  expectedSongFrame_ += frameCount;
  for (int32_t done = 0; done < frameCount;) {
    const int32_t frames = std::min(frameCount - done, kChunkFrames);
    const size_t from = 2 * static_cast<size_t>(done);
    Sample* chunk = samples + from;
    if (!views && !chained && fusesEdges() && edge.enhance(state_, settings_, chunk, frames)) {
      done += frames;
      continue;
    }
    edge.views(chunk, block_, 2 * static_cast<size_t>(frames));
    if (views) std::memcpy(views + from, block_, sizeof(int16_t) * 2 * static_cast<size_t>(frames));
    // At the source rate the outputs line up with the views: full-weight
    // ones take them from a copy instead of computing them again.
    const int16_t* heard = nullptr;
    if (viewStages_ == 0) {
      std::memcpy(heard_, block_, sizeof(int16_t) * 2 * static_cast<size_t>(frames));
      heard = heard_;
    }
    const Kept kept = keptOf(chunk, edge);
    runViews(frames, kept.floats, kept.pcm, kept.bits, [&](int32_t weight, int32_t first, int32_t n) {
      const size_t at = 2 * static_cast<size_t>(first);
      if (chained) std::memcpy(chained + from + at, block_ + at, sizeof(int16_t) * 2 * static_cast<size_t>(n));
      if (heard && weight >= kResidualFull) {
        edge.outputsOfViews(block_ + at, heard + at, chunk + at, 2 * static_cast<size_t>(n));
      } else {
        edge.outputs(block_ + at, chunk + at, weight, 2 * static_cast<size_t>(n));
      }
    });
    done += frames;
  }
}

void EnhancerStream::processFloat(float* samples, int32_t frameCount) {
  interleavedBlock(samples, frameCount, FloatEdge{}, nullptr, nullptr);
}

void EnhancerStream::processPcm(int32_t* samples, int32_t frameCount, int32_t bits) {
  interleavedBlock(samples, frameCount, PcmEdge{bits}, nullptr, nullptr);
}

bool EnhancerStream::blocksAreSteady() const {
  return !fading() && (fresh_ || modeOf(requested_) == mode_);
}

bool EnhancerStream::spansApply(int64_t frameCount, const ViewSpanRoom* room) const {
  // A span must outlast the delay line; without a room the view's filters
  // run from block to block, on one thread.
  return viewStages_ > 0 && room != nullptr && room->capacity() > 0 && frameCount >= latency();
}

template <typename Output>
void EnhancerStream::viewSpans(const int16_t* source, int16_t* block, int64_t frameCount, int32_t blockFrames,
                               TaskRunner& runner, SpeculationCounts* counts, ViewSpanRoom& room, float* keptFloat,
                               int32_t* keptPcm, int32_t pcmBits, Output output) {
  beginBlock();
  expectedSongFrame_ += frameCount;
  // Spans of about equal length: each at least half the room, so longer
  // than the delay line, or the whole buffer.
  const int64_t spans = (frameCount + room.capacity() - 1) / room.capacity();
  // Blocks only bound the chain's calls here: no control changes within.
  const int32_t viewBlock = std::max(1, blockFrames >> viewStages_);
  for (int64_t i = 0; i < spans; ++i) {
    const int64_t first = frameCount * i / spans;
    const auto frames = static_cast<int32_t>(frameCount * (i + 1) / spans - first);
    const size_t at = 2 * static_cast<size_t>(first);
    const int16_t* view = nullptr;
    int16_t* chainOut = nullptr;
    const int32_t viewFrames = viewPath_.downSpan(source + at, frames, room, runner, view, chainOut);
    // Bypass: the chain follows the view, whose own frames go back up.
    enhanceBlocksSpeculatively(state_, settings_, view, chainOut, viewFrames, viewBlock, mixOutputFor(mode_), runner,
                               counts);
    if (mode_ == StreamMode::kBypass) {
      std::memcpy(chainOut, view, sizeof(int16_t) * 2 * static_cast<size_t>(viewFrames));
    }
    struct Context {
      Output* output;
      int64_t spanFirst;
    } context{&output, first};
    const SpanOutput then{[](void* c, int32_t from, int32_t to, const uint8_t* weights) {
                            const Context& span = *static_cast<const Context*>(c);
                            (*span.output)(span.spanFirst, from, to, weights);
                          },
                          &context};
    viewPath_.upSpan(chainOut, steadyWeight(), source + at, block + at, frames, keptFloat ? keptFloat + at : nullptr,
                     keptPcm ? keptPcm + at : nullptr, pcmBits, room, runner, then);
  }
}

template <typename Sample, typename Edge>
void EnhancerStream::wideBlocks(Sample* samples, int64_t frameCount, const Edge& edge, int32_t blockFrames,
                                TaskRunner& runner, int16_t* views, int16_t* chained, SpeculationCounts* counts,
                                ViewSpanRoom* room) {
  if (frameCount <= 0) return;
  blockFrames = std::max(blockFrames, 1);
  const size_t count = 2 * static_cast<size_t>(frameCount);
  if (blocksAreSteady() && spansApply(frameCount, room)) {
    forViewSegments(runner, frameCount, [&](int64_t first, int64_t end) {
      const size_t at = 2 * static_cast<size_t>(first);
      edge.views(samples + at, views + at, 2 * static_cast<size_t>(end - first));
    });
    const Kept kept = keptOf(samples, edge);
    viewSpans(views, chained, frameCount, blockFrames, runner, counts, *room, kept.floats, kept.pcm, kept.bits,
              [&](int64_t spanFirst, int32_t first, int32_t end, const uint8_t* weights) {
                // In runs of one weight: only the first latency() frames
                // after a fade can differ.
                for (int32_t i = first; i < end;) {
                  int32_t next = i + 1;
                  while (next < end && weights[next] == weights[i]) ++next;
                  const size_t at = 2 * static_cast<size_t>(spanFirst + i);
                  edge.outputs(chained + at, samples + at, weights[i], 2 * static_cast<size_t>(next - i));
                  i = next;
                }
              });
    return;
  }
  if (!blocksAreSteady() || viewStages_ > 0) {
    for (int64_t at = 0; at < frameCount; at += blockFrames) {
      const size_t from = 2 * static_cast<size_t>(at);
      interleavedBlock(samples + from, static_cast<int32_t>(std::min<int64_t>(blockFrames, frameCount - at)), edge,
                       views + from, chained + from);
    }
    return;
  }
  // One mode throughout, so one weight: the views, the chain over all the
  // blocks at once, the outputs.
  edge.views(samples, views, count);
  processBlocks(views, chained, frameCount, blockFrames, runner, counts);
  if (steadyWeight() >= kResidualFull) {
    edge.outputsOfViews(chained, views, samples, count);
  } else {
    edge.outputs(chained, samples, steadyWeight(), count);
  }
}

void EnhancerStream::processPcmBlocks(int32_t* samples, int64_t frameCount, int32_t bits, int32_t blockFrames,
                                      TaskRunner& runner, int16_t* views, int16_t* chained, SpeculationCounts* counts,
                                      ViewSpanRoom* room) {
  wideBlocks(samples, frameCount, PcmEdge{bits}, blockFrames, runner, views, chained, counts, room);
}

void EnhancerStream::processFloatBlocks(float* samples, int64_t frameCount, int32_t blockFrames, TaskRunner& runner,
                                        int16_t* views, int16_t* chained, SpeculationCounts* counts,
                                        ViewSpanRoom* room) {
  wideBlocks(samples, frameCount, FloatEdge{}, blockFrames, runner, views, chained, counts, room);
}

void EnhancerStream::processBlocks(const int16_t* input, int16_t* output, int64_t frameCount, int32_t blockFrames,
                                   TaskRunner& runner, SpeculationCounts* counts, ViewSpanRoom* room) {
  if (frameCount <= 0) return;
  blockFrames = std::max(blockFrames, 1);
  const size_t bytes = sizeof(int16_t) * 2 * static_cast<size_t>(frameCount);
  if (blocksAreSteady() && spansApply(frameCount, room)) {
    viewSpans(input, output, frameCount, blockFrames, runner, counts, *room, nullptr, nullptr, 0,
              [](int64_t, int32_t, int32_t, const uint8_t*) {});
    return;
  }
  if (!blocksAreSteady() || viewStages_ > 0) {
    std::memcpy(output, input, bytes);
    for (int64_t at = 0; at < frameCount; at += blockFrames) {
      process(output + 2 * static_cast<size_t>(at),
              static_cast<int32_t>(std::min<int64_t>(blockFrames, frameCount - at)));
    }
    return;
  }
  beginBlock();
  expectedSongFrame_ += frameCount;
  // Bypass: the chain's output lands in `output` and is then replaced by
  // the input, bit for bit.
  enhanceBlocksSpeculatively(state_, settings_, input, output, frameCount, blockFrames, mixOutputFor(mode_), runner,
                             counts);
  if (mode_ == StreamMode::kBypass) std::memcpy(output, input, bytes);
}

void EnhancerStream::processChunk(int16_t* samples, int32_t frames) {
  if (fading()) {
    const int32_t faded = std::min(frames, kCrossfadeFrames - fadeDone_);
    runFade(samples, faded);
    samples += 2 * faded;
    frames -= faded;
  }
  if (frames > 0) runSteady(samples, frames, mode_);
}

void EnhancerStream::runSteady(int16_t* samples, int32_t frames, StreamMode mode) {
  if (mode == StreamMode::kBypass) {
    // The chain still follows the input, on a copy the caller never sees.
    std::memcpy(dry_, samples, sizeof(int16_t) * 2 * static_cast<size_t>(frames));
    enhanceFrames(state_, settings_, dry_, frames);
    return;
  }
  enhanceFrames(state_, settings_, samples, frames, mixOutputFor(mode));
}

void EnhancerStream::runFade(int16_t* samples, int32_t frames) {
  // The old mode's output from a copy of the state, the new one's from the
  // state itself: both start where the stream is, and only the new one
  // carries on.
  std::memcpy(other_, samples, sizeof(int16_t) * 2 * static_cast<size_t>(frames));
  if (fadeFrom_ != StreamMode::kBypass) {
    EnhancerState old = state_;
    enhanceFrames(old, settings_, other_, frames, mixOutputFor(fadeFrom_));
  }
  runSteady(samples, frames, mode_);
  for (int32_t i = 0; i < frames; ++i) {
    const int32_t weight = fadeDone_ + i + 1;  // 1 .. kCrossfadeFrames
    for (int32_t ch = 0; ch < 2; ++ch) {
      const int32_t a = other_[2 * i + ch];
      const int32_t b = samples[2 * i + ch];
      // |b - a| <= 65535, so the product stays below 2^23; the result lies
      // between a and b.
      samples[2 * i + ch] = static_cast<int16_t>(a + (b - a) * weight / kCrossfadeFrames);
    }
  }
  fadeDone_ += frames;
}

}  // namespace luminaural
