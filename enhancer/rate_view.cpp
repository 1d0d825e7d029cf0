// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "enhancer/rate_view.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "enhancer/fixed_point.h"
#include "enhancer/interpolated_frames.h"

namespace luminaural {

namespace {

constexpr int64_t kHalf = int64_t{1} << (kHalfBandShift - 1);
constexpr int64_t kOne = int64_t{1} << kHalfBandShift;

// floor(acc / 2^kHalfBandShift) after adding one half: the nearest integer,
// halves up (toward +infinity, so -2.5 gives -2). Written as a division, so
// no shift of a negative value is involved.
int64_t roundHalfUp(int64_t acc) {
  const int64_t a = acc + kHalf;
  const int64_t q = a / kOne;
  return (a % kOne != 0 && a < 0) ? q - 1 : q;
}

// Each of a[k] and b[k] takes the other's value (the two never overlap).
template <typename T>
void swapSamples(T* __restrict a, T* __restrict b, size_t count) {
  for (size_t k = 0; k < count; ++k) {
    const T kept = b[k];
    b[k] = a[k];
    a[k] = kept;
  }
}

}  // namespace

int32_t viewStagesFor(double sampleRate) {
  int32_t stages = 0;
  while (stages < kMaxViewStages && sampleRate > kViewAboveRate) {
    sampleRate /= 2;
    ++stages;
  }
  return stages;
}

int32_t decimateReference(HalfBandDecimator& s, const HalfBand& f, const int16_t* in, int32_t frames, int16_t* out) {
  const int32_t c = f.centre();
  int32_t made = 0;
  for (int32_t i = 0; i < frames; ++i) {
    for (int ch = 0; ch < 2; ++ch) {
      s.history[ch][s.at] = in[2 * i + ch];
      s.history[ch][s.at + kMaxHalfBandTaps] = in[2 * i + ch];
    }
    const int32_t newest = s.at + kMaxHalfBandTaps;  // the input just taken, in the upper copy
    s.at = s.at + 1 == kMaxHalfBandTaps ? 0 : s.at + 1;
    const bool keep = s.parity == 0;
    s.parity ^= 1;
    if (!keep) continue;
    for (int ch = 0; ch < 2; ++ch) {
      // x[n - c] is the centre; the odd offsets around it reach back to
      // x[n - 2c] and up to x[n], the newest.
      const int16_t* x = s.history[ch] + newest - c;
      int64_t acc = kHalf * x[0];
      for (int32_t p = 0; p < f.pairs; ++p) {
        const int32_t k = 2 * p + 1;
        acc += int64_t{f.taps[p]} * (x[-k] + x[k]);
      }
      // |acc| < 2^36, so the rounded value fits 32 bits before the clip.
      out[2 * made + ch] = clipToInt16(static_cast<int32_t>(roundHalfUp(acc)));
    }
    ++made;
  }
  return made;
}

void interpolateReference(HalfBandInterpolator& s, const HalfBand& f, const int32_t* in, int32_t inFrames, int32_t* out,
                          int32_t outFrames) {
  const int32_t c = f.centre();
  // Synchronous callers leave at most one frame over, which waits in `s`.
  InterpolatedFrames sink(s, out, outFrames);
  for (int32_t i = 0; i < inFrames; ++i) {
    for (int ch = 0; ch < 2; ++ch) {
      s.history[ch][s.at] = in[2 * i + ch];
      s.history[ch][s.at + kMaxHalfBandTaps] = in[2 * i + ch];
    }
    const int32_t newest = s.at + kMaxHalfBandTaps;
    s.at = s.at + 1 == kMaxHalfBandTaps ? 0 : s.at + 1;
    // With e[p] just taken, output 2p sums the odd taps over e[p] back to
    // e[p - pairs * 2 + 1]; output 2p + 1 is e[p - (c - 1) / 2] exactly.
    int32_t even[2], odd[2];
    for (int ch = 0; ch < 2; ++ch) {
      const int32_t* e = s.history[ch] + newest;
      int64_t acc = 0;
      for (int32_t p = 0; p < f.pairs; ++p) {
        // Offsets c -/+ (2p + 1) from output 2p reach inputs p - (c - 2p - 1) / 2
        // and p - (c + 2p + 1) / 2.
        acc += int64_t{f.taps[p]} * (e[-(c - 2 * p - 1) / 2] + e[-(c + 2 * p + 1) / 2]);
      }
      even[ch] = static_cast<int32_t>(roundHalfUp(2 * acc));
      odd[ch] = e[-(c - 1) / 2];
    }
    sink.put(even);
    sink.put(odd);
  }
}

void mixDelayedReference(int16_t* line, int16_t* out, const int32_t* added, int32_t samples) {
  for (int32_t k = 0; k < samples; ++k) {
    const int16_t delayed = line[k];
    line[k] = out[k];
    out[k] = clipToInt16(delayed + added[k]);
  }
}

void ViewPath::restart(int32_t stages) {
  stages_ = std::clamp(stages, 1, kMaxViewStages);
  for (HalfBandDecimator& d : down_) d = HalfBandDecimator{};
  for (HalfBandInterpolator& u : up_) u = HalfBandInterpolator{};
  frame_ = 0;
  weight_ = kResidualFull;
  std::fill(std::begin(views_), std::end(views_), int16_t{0});
  std::fill(std::begin(keptFloat_), std::end(keptFloat_), 0.0f);
  std::fill(std::begin(keptPcm_), std::end(keptPcm_), 0);
  std::fill(std::begin(weights_), std::end(weights_), static_cast<uint8_t>(kResidualFull));
  std::fill(std::begin(kinds_), std::end(kinds_), kKeptNone);
  at_ = 0;
  steadyFrames_ = viewLatency(stages_);
  steadyKind_ = kKeptNone;
}

int32_t ViewPath::down(const int16_t* source, int32_t frames, const int16_t*& view) {
  // Each stage keeps the frames of even index.
  const int16_t* from = source;
  counts_[0] = frames;
  for (int32_t j = 0; j < stages_; ++j) {
    counts_[j + 1] = decimate(down_[j], halfBandFor(stages_, j), from, counts_[j], levels_[j]);
    from = levels_[j];
  }
  view = from;
  return counts_[stages_];
}

void ViewPath::up(const int16_t* chained, const uint8_t* viewWeights, int16_t* block, int32_t frames, float* keptFloat,
                  int32_t* keptPcm, int32_t pcmBits, uint8_t* delayedWeights) {
  const int32_t viewFrames = counts_[stages_];
  const int16_t* view = levels_[stages_ - 1];
  // What the chain adds: its output less the dry view at the frame's
  // weight (so y - v enhanced, y in Listen, 0 in Bypass), truncated as the
  // fades are.
  // Outside a fade all view frames have one weight.
  const bool oneWeight = viewFrames == 0 || runOfSame(viewWeights, viewFrames) == viewFrames;
  int32_t* up = added_[0];
  if (oneWeight && viewFrames > 0 && viewWeights[0] == kResidualFull) {
    for (int32_t i = 0; i < 2 * viewFrames; ++i) up[i] = chained[i] - view[i];
  } else {
    for (int32_t i = 0; i < 2 * viewFrames; ++i) up[i] = chained[i] - viewWeights[i / 2] * view[i] / kResidualFull;
  }
  // Up again, stage by stage, to exactly as many frames as went down.
  for (int32_t j = stages_ - 1; j >= 0; --j) {
    int32_t* wide = up == added_[0] ? added_[1] : added_[0];
    interpolate(up_[j], halfBandFor(stages_, j), up, counts_[j + 1], wide, counts_[j]);
    up = wide;
  }

  // The source through its delay line, and the output on it. The
  // decimation has read all of `block` already; each frame's view is read
  // before its output is written over it.
  const int32_t delay = viewLatency(stages_);
  // The frame count is never negative, so its low bits are its remainder
  // (a mask, not a 64-bit division per frame).
  const int64_t viewFrameMask = (int64_t{1} << stages_) - 1;
  const uint8_t kind = keptFloat ? kKeptFloat : keptPcm ? static_cast<uint8_t>(pcmBits) : kKeptNone;
  // Each source frame's weight: a view frame is made from the source frame
  // of its index times 2^k on, so that frame and the ones up to the next
  // share its weight.
  uint8_t incoming[kMaxChunkFrames];
  const bool oneIncoming = oneWeight && (viewFrames == 0 || viewWeights[0] == weight_);
  // Every frame in and every delayed one at full weight, all of this kind:
  // the line's weights and kinds stay as they are.
  const bool allFull = oneIncoming && weight_ == kResidualFull;
  const bool steady = allFull && kind == steadyKind_ && steadyFrames_ >= delay;
  if (steady) {
    std::memset(delayedWeights, kResidualFull, static_cast<size_t>(frames));
  } else if (oneIncoming) {
    std::memset(incoming, weight_, static_cast<size_t>(frames));
  } else {
    int32_t nextViewFrame = 0;
    for (int32_t i = 0; i < frames; ++i) {
      if (((frame_ + i) & viewFrameMask) == 0) weight_ = viewWeights[nextViewFrame++];
      incoming[i] = static_cast<uint8_t>(weight_);
    }
  }
  frame_ += frames;
  if (allFull) {
    steadyFrames_ = std::min(delay, (kind == steadyKind_ ? steadyFrames_ : 0) + frames);
    steadyKind_ = kind;
  } else {
    steadyFrames_ = 0;
  }
  if (steady) {
    for (int32_t i = 0; i < frames;) {
      const int32_t at = at_;
      const int32_t n = std::min(frames - i, delay - at);
      const size_t from = 2 * static_cast<size_t>(i), to = 2 * static_cast<size_t>(at),
                   count = 2 * static_cast<size_t>(n);
      if (keptFloat) swapSamples(keptFloat + from, keptFloat_ + to, count);
      if (keptPcm) swapSamples(keptPcm + from, keptPcm_ + to, count);
      mixDelayed(views_ + to, block + from, up + from, 2 * n);
      at_ = at + n == delay ? 0 : at + n;
      i += n;
    }
    return;
  }
  // In runs that are contiguous both in the chunk and in the delay line.
  for (int32_t i = 0; i < frames;) {
    const int32_t at = at_;
    const int32_t n = std::min(frames - i, delay - at);
    const auto bytes = static_cast<size_t>(n);
    std::memcpy(delayedWeights + i, weights_ + at, bytes);
    std::memcpy(weights_ + at, incoming + i, bytes);
    // The kept samples, read while the line still holds the delayed views:
    // a frame that came in a block of another kind leaves as its view.
    const bool allSameKind = kinds_[at] == kind && runOfSame(kinds_ + at, n) == n;
    const size_t from = 2 * static_cast<size_t>(i), to = 2 * static_cast<size_t>(at);
    // Mostly every frame of the run came as this block's do: the kept
    // samples and the line's change places.
    if (allSameKind && keptFloat) swapSamples(keptFloat + from, keptFloat_ + to, 2 * bytes);
    if (allSameKind && keptPcm) swapSamples(keptPcm + from, keptPcm_ + to, 2 * bytes);
    for (int32_t f = 0; !allSameKind && (keptFloat || keptPcm) && f < n; ++f) {
      const bool sameKind = kinds_[at + f] == kind;
      for (int32_t ch = 0; ch < 2; ++ch) {
        const size_t s = 2 * static_cast<size_t>(i + f) + static_cast<size_t>(ch);
        const size_t d = 2 * static_cast<size_t>(at + f) + static_cast<size_t>(ch);
        if (keptFloat) {
          const float kept = keptFloat_[d];
          keptFloat_[d] = keptFloat[s];
          keptFloat[s] = sameKind ? kept : static_cast<float>(views_[d]) / 32768.0f;
        } else {
          const int32_t kept = keptPcm_[d];
          keptPcm_[d] = keptPcm[s];
          // A view times 2^8 or 2^16 fits 32 bits.
          keptPcm[s] = sameKind ? kept : views_[d] * (int32_t{1} << (pcmBits - 16));
        }
      }
    }
    std::memset(kinds_ + at, kind, bytes);
    // The views through the line, and the output: the delayed view at its
    // weight plus the added part, clipped as the chain clips. Outside a
    // fade every weight of a run is the same, mostly full.
    int16_t* out = block + 2 * i;
    int16_t* line = views_ + 2 * at;
    const int32_t* added = up + 2 * i;
    const uint8_t* weight = delayedWeights + i;
    if (weight[0] == kResidualFull && runOfSame(weight, n) == n) {
      mixDelayed(line, out, added, 2 * n);
    } else {
      for (int32_t k = 0; k < 2 * n; ++k) {
        const int16_t delayed = line[k];
        line[k] = out[k];
        out[k] = clipToInt16(weight[k / 2] * delayed / kResidualFull + added[k]);
      }
    }
    at_ = at + n == delay ? 0 : at + n;
    i += n;
  }
}

}  // namespace luminaural
