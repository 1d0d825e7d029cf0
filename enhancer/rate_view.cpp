// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "enhancer/rate_view.h"

#include <cstring>

#include "enhancer/fixed_point.h"

namespace luminaural {

namespace {

constexpr int64_t kHalf = int64_t{1} << (kHalfBandShift - 1);
constexpr int64_t kOne = int64_t{1} << kHalfBandShift;

// floor(acc / 2^kHalfBandShift) after adding one half: the nearest integer,
// halves up. Written as a division, so no shift of a negative value is
// involved.
int64_t roundAway(int64_t acc) {
  const int64_t a = acc + kHalf;
  const int64_t q = a / kOne;
  return (a % kOne != 0 && a < 0) ? q - 1 : q;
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
      out[2 * made + ch] = clipToInt16(static_cast<int32_t>(roundAway(acc)));
    }
    ++made;
  }
  return made;
}

void interpolateReference(HalfBandInterpolator& s, const HalfBand& f, const int32_t* in, int32_t inFrames, int32_t* out,
                 int32_t outFrames) {
  const int32_t c = f.centre();
  int32_t written = 0;
  // Synchronous callers leave at most one frame over, which waits here.
  const auto emit = [&](const int32_t frame[2]) {
    if (written < outFrames) {
      out[2 * written] = frame[0];
      out[2 * written + 1] = frame[1];
      ++written;
    } else {
      s.heldFrame[0] = frame[0];
      s.heldFrame[1] = frame[1];
      s.held = true;
    }
  };
  if (s.held && outFrames > 0) {
    s.held = false;
    const int32_t frame[2] = {s.heldFrame[0], s.heldFrame[1]};
    emit(frame);
  }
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
      even[ch] = static_cast<int32_t>(roundAway(2 * acc));
      odd[ch] = e[-(c - 1) / 2];
    }
    emit(even);
    emit(odd);
  }
}

}  // namespace luminaural
