// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "enhancer/enhancer_stream.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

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
  restartView();
}
void EnhancerStream::restartView() {
  viewPath_ = ViewPath{};
  std::fill(std::begin(viewPath_.views), std::end(viewPath_.views), int16_t{0});
  std::fill(std::begin(viewPath_.keptFloat), std::end(viewPath_.keptFloat), 0.0f);
  std::fill(std::begin(viewPath_.keptPcm), std::end(viewPath_.keptPcm), 0);
  std::fill(std::begin(viewPath_.weights), std::end(viewPath_.weights), static_cast<uint8_t>(kResidualFull));
  std::fill(std::begin(viewPath_.kinds), std::end(viewPath_.kinds), kKeptNone);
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

int32_t EnhancerStream::steadyWeight() const {
  return mode_ == StreamMode::kListen ? 0 : kResidualFull;
}

int32_t EnhancerStream::fadeWeight(int32_t at) const {
  // The fade's own form over the two modes' weights, which are 0 or full.
  const int32_t a = fadeFrom_ == StreamMode::kListen ? 0 : kResidualFull;
  const int32_t b = steadyWeight();
  return a + (b - a) * (fadeDone_ + at + 1) / kCrossfadeFrames;
}

void EnhancerStream::process(int16_t* samples, int32_t frameCount, uint8_t* weights) {
  if (frameCount <= 0) return;
  beginBlock();
  expectedSongFrame_ += frameCount;
  if (viewStages_ > 0) {
    for (int32_t done = 0; done < frameCount;) {
      const int32_t frames = std::min(frameCount - done, kChunkFrames);
      int16_t* chunk = samples + 2 * static_cast<size_t>(done);
      std::memcpy(block_, chunk, sizeof(int16_t) * 2 * static_cast<size_t>(frames));
      runViews(frames, nullptr, nullptr, 0, [&](int32_t weight, int32_t first, int32_t n) {
        std::memcpy(chunk + 2 * first, block_ + 2 * first, sizeof(int16_t) * 2 * static_cast<size_t>(n));
        if (weights) std::fill(weights + done + first, weights + done + first + n, static_cast<uint8_t>(weight));
      });
      done += frames;
    }
    return;
  }
  for (int32_t done = 0; done < frameCount;) {
    const int32_t frames = std::min(frameCount - done, kChunkFrames);
    if (weights) {
      const int32_t faded = fadeFramesIn(frames);
      for (int32_t i = 0; i < faded; ++i) weights[done + i] = static_cast<uint8_t>(fadeWeight(i));
      std::fill(weights + done + faded, weights + done + frames, static_cast<uint8_t>(steadyWeight()));
    }
    processChunk(samples, frames);
    samples += 2 * frames;
    done += frames;
  }
}

template <typename Output>
void EnhancerStream::runViews(int32_t frames, float* keptFloat, int32_t* keptPcm, int32_t pcmBits, Output output) {
  if (viewStages_ > 0) {
    runViewChunk(frames, keptFloat, keptPcm, pcmBits);
    // Runs of one weight, so the edges work in whole vectors.
    for (int32_t first = 0; first < frames;) {
      int32_t end = first + 1;
      while (end < frames && delayedWeights_[end] == delayedWeights_[first]) ++end;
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

void EnhancerStream::runViewChunk(int32_t frames, float* keptFloat, int32_t* keptPcm, int32_t pcmBits) {
  ViewPath& p = viewPath_;
  // Down: each stage keeps the frames of even index.
  const int16_t* from = block_;
  int32_t counts[kMaxViewStages + 1] = {frames};
  for (int32_t j = 0; j < viewStages_; ++j) {
    counts[j + 1] = decimate(p.down[j], halfBandFor(viewStages_, j), from, counts[j], levels_[j]);
    from = levels_[j];
  }
  const int32_t viewFrames = counts[viewStages_];
  const int16_t* view = levels_[viewStages_ - 1];

  // The chain on the view, with its modes and fades counted in view frames.
  const int32_t faded = fadeFramesIn(viewFrames);
  for (int32_t i = 0; i < viewFrames; ++i) {
    viewFrameWeights_[i] = static_cast<uint8_t>(i < faded ? fadeWeight(i) : steadyWeight());
  }
  std::memcpy(viewOut_, view, sizeof(int16_t) * 2 * static_cast<size_t>(viewFrames));
  processChunk(viewOut_, viewFrames);

  // What it adds: its output less the dry view at the frame's weight (so
  // y - v enhanced, y in Listen, 0 in Bypass), truncated as the fades are.
  // Outside a fade all view frames have one weight.
  const bool oneWeight = std::all_of(viewFrameWeights_, viewFrameWeights_ + viewFrames,
                                     [&](uint8_t w) { return w == viewFrameWeights_[0]; });
  int32_t* up = added_[0];
  if (oneWeight && viewFrames > 0 && viewFrameWeights_[0] == kResidualFull) {
    for (int32_t i = 0; i < 2 * viewFrames; ++i) up[i] = viewOut_[i] - view[i];
  } else {
    for (int32_t i = 0; i < 2 * viewFrames; ++i) {
      up[i] = viewOut_[i] - viewFrameWeights_[i / 2] * view[i] / kResidualFull;
    }
  }
  // Up again, stage by stage, to exactly as many frames as went down.
  for (int32_t j = viewStages_ - 1; j >= 0; --j) {
    int32_t* wide = up == added_[0] ? added_[1] : added_[0];
    interpolate(p.up[j], halfBandFor(viewStages_, j), up, counts[j + 1], wide, counts[j]);
    up = wide;
  }

  // The source through its delay line, and the output on it: the delayed
  // view at its weight plus the added part, clipped as the chain clips. The
  // decimation has read all of block_ already; each frame's view is read
  // before its output is written over it.
  const int32_t delay = latency();
  // The frame count is never negative, so its low bits are its remainder
  // (a mask, not a 64-bit division per frame).
  const int64_t viewFrameMask = (int64_t{1} << viewStages_) - 1;
  const uint8_t kind = keptFloat ? kKeptFloat : keptPcm ? static_cast<uint8_t>(pcmBits) : kKeptNone;
  // Each source frame's weight: a view frame is made from the source frame
  // of its index times 2^k on, so that frame and the ones up to the next
  // share its weight.
  uint8_t incoming[kChunkFrames];
  if (oneWeight && (viewFrames == 0 || viewFrameWeights_[0] == p.weight)) {
    std::memset(incoming, p.weight, static_cast<size_t>(frames));
  } else {
    int32_t nextViewFrame = 0;
    for (int32_t i = 0; i < frames; ++i) {
      if (((p.frame + i) & viewFrameMask) == 0) p.weight = viewFrameWeights_[nextViewFrame++];
      incoming[i] = static_cast<uint8_t>(p.weight);
    }
  }
  p.frame += frames;
  // In runs that are contiguous both in the chunk and in the delay line.
  for (int32_t i = 0; i < frames;) {
    const int32_t at = p.at;
    const int32_t n = std::min(frames - i, delay - at);
    const auto bytes = static_cast<size_t>(n);
    std::memcpy(delayedWeights_ + i, p.weights + at, bytes);
    std::memcpy(p.weights + at, incoming + i, bytes);
    // The kept samples, read while the line still holds the delayed views:
    // a frame that came in a block of another kind leaves as its view.
    for (int32_t f = 0; (keptFloat || keptPcm) && f < n; ++f) {
      const bool sameKind = p.kinds[at + f] == kind;
      for (int32_t ch = 0; ch < 2; ++ch) {
        const size_t s = 2 * static_cast<size_t>(i + f) + static_cast<size_t>(ch);
        const size_t d = 2 * static_cast<size_t>(at + f) + static_cast<size_t>(ch);
        if (keptFloat) {
          const float kept = p.keptFloat[d];
          p.keptFloat[d] = keptFloat[s];
          keptFloat[s] = sameKind ? kept : static_cast<float>(p.views[d]) / 32768.0f;
        } else {
          const int32_t kept = p.keptPcm[d];
          p.keptPcm[d] = keptPcm[s];
          // A view times 2^8 or 2^16 fits 32 bits.
          keptPcm[s] = sameKind ? kept : p.views[d] * (int32_t{1} << (pcmBits - 16));
        }
      }
    }
    std::memset(p.kinds + at, kind, bytes);
    // The views through the line, and the output: the delayed view at its
    // weight plus the added part, clipped as the chain clips. Outside a
    // fade every weight of a run is the same, mostly full.
    int16_t* out = block_ + 2 * i;
    int16_t* line = p.views + 2 * at;
    const int32_t* added = up + 2 * i;
    const uint8_t* weight = delayedWeights_ + i;
    if (std::all_of(weight, weight + n, [](uint8_t w) { return w == kResidualFull; })) {
      for (int32_t k = 0; k < 2 * n; ++k) {
        const int16_t delayed = line[k];
        line[k] = out[k];
        out[k] = clipToInt16(delayed + added[k]);
      }
    } else {
      for (int32_t k = 0; k < 2 * n; ++k) {
        const int16_t delayed = line[k];
        line[k] = out[k];
        out[k] = clipToInt16(weight[k / 2] * delayed / kResidualFull + added[k]);
      }
    }
    p.at = at + n == delay ? 0 : at + n;
    i += n;
  }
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
    if (direct) {
      floatViewsOnly(inLeft + done, inRight + done, block_, frames);
    } else {
      floatViews(inLeft + done, inRight + done, block_, kept_, frames);
    }
    runViews(static_cast<int32_t>(frames), direct ? nullptr : kept_, nullptr, 0, [&](int32_t weight, int32_t first, int32_t n) {
      const size_t at = 2 * static_cast<size_t>(first);
      const uint32_t from = done + static_cast<uint32_t>(first);
      if (direct) {
        floatOutputsFromChannels(block_ + at, inLeft + from, inRight + from, weight, outLeft + from, outRight + from,
                                 static_cast<size_t>(n));
      } else {
        floatOutputsToChannels(block_ + at, kept_ + at, weight, outLeft + from, outRight + from,
                               static_cast<size_t>(n));
      }
    });
    done += frames;
  }
}

void EnhancerStream::processFloat(float* samples, int32_t frameCount) {
  if (frameCount <= 0) return;
  beginBlock();
  expectedSongFrame_ += frameCount;
  for (int32_t done = 0; done < frameCount;) {
    const int32_t frames = std::min(frameCount - done, kChunkFrames);
    float* chunk = samples + 2 * static_cast<size_t>(done);
    floatViewsInPlace(chunk, block_, 2 * static_cast<size_t>(frames));
    runViews(frames, chunk, nullptr, 0, [&](int32_t weight, int32_t first, int32_t n) {
      const size_t at = 2 * static_cast<size_t>(first);
      floatOutputs(block_ + at, chunk + at, weight, chunk + at, 2 * static_cast<size_t>(n));
    });
    done += frames;
  }
}

void EnhancerStream::processPcm(int32_t* samples, int32_t frameCount, int32_t bits) {
  if (frameCount <= 0) return;
  beginBlock();
  expectedSongFrame_ += frameCount;
  for (int32_t done = 0; done < frameCount;) {
    const int32_t frames = std::min(frameCount - done, kChunkFrames);
    int32_t* chunk = samples + 2 * static_cast<size_t>(done);
    pcmViews(chunk, bits, block_, 2 * static_cast<size_t>(frames));
    runViews(frames, nullptr, chunk, bits, [&](int32_t weight, int32_t first, int32_t n) {
      const size_t at = 2 * static_cast<size_t>(first);
      pcmOutputs(block_ + at, chunk + at, bits, weight, 2 * static_cast<size_t>(n));
    });
    done += frames;
  }
}

void EnhancerStream::processBlocks(const int16_t* input, int16_t* output, int64_t frameCount, int32_t blockFrames,
                                   TaskRunner& runner, SpeculationCounts* counts, uint8_t* weights) {
  if (frameCount <= 0) return;
  blockFrames = std::max(blockFrames, 1);
  const size_t bytes = sizeof(int16_t) * 2 * static_cast<size_t>(frameCount);
  // Steady: every block would begin without starting a fade and run one
  // mode throughout, so the blocks are the chain's alone.
  // Above 50 kHz the view's filters run from block to block, one thread.
  const bool steady = !fading() && (fresh_ || modeOf(requested_) == mode_) && viewStages_ == 0;
  if (!steady) {
    std::memcpy(output, input, bytes);
    for (int64_t at = 0; at < frameCount; at += blockFrames) {
      process(output + 2 * static_cast<size_t>(at),
              static_cast<int32_t>(std::min<int64_t>(blockFrames, frameCount - at)),
              weights ? weights + at : nullptr);
    }
    return;
  }
  beginBlock();
  expectedSongFrame_ += frameCount;
  if (weights) std::fill(weights, weights + frameCount, static_cast<uint8_t>(steadyWeight()));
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
