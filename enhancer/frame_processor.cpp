// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "enhancer/frame_processor.h"

#include "enhancer/fixed_point.h"

namespace luminaural {

// Computes the enhancement one frame at a time with plain integer arithmetic. For a frame, both
// channels pass through chained scaled differences; the third feeds the shifter, while the first
// drives a swing tracker and its raw step a level meter. The two meter levels set a gain, which
// weights the shifted signal before it is added to the dry sample. Histories, trackers, meters and
// shifter live in the caller's state, so frames must arrive in stream order.
void initEffectSettings(EffectSettings& settings) {
  // Computed by the compiler, in single precision, at every optimisation
  // level: the player's start-up stores two integers and never meets the
  // floating-point unit (this file is built for processors without SSE).
  constexpr EffectSettings kFixed = effectSettingsFor(kDefaultHarmonicLevel);
  static_assert(kFixed.gainDivisor == 15121);
  settings = kFixed;
}

int32_t scaleStep(int32_t x) {
  // Division truncates toward zero: 1000 gives 867. Past the wrap the sign flips: 40000 becomes
  // -2019767296, then -30819.
  return wrappingMultiply(x, 56880) / 65536;
}

int32_t swingUpdate(SwingTracker& tracker, int32_t s) {
  // A sample above a sixteenth of the peak replaces it, even when smaller: with peak 1600, s = 101
  // sets 101, which decays to 98.
  if (16 * s > tracker.peak) {
    tracker.peak = s;
  } else if (16 * s < tracker.trough) {
    tracker.trough = s;
  }
  tracker.peak = tracker.peak * 1000 / 1024;
  tracker.trough = tracker.trough * 1000 / 1024;
  return tracker.peak - tracker.trough;
}

namespace {

int32_t meterStep(int32_t level, int32_t value) {
  // Dividing before adding means magnitudes below 8 contribute nothing. From level 0, a value of
  // 800 gives 100 * 120 / 128 = 93.
  return (level + magnitude(value) / 8) * 120 / 128;
}

}  // namespace

void meterUpdate(LevelMeter& meter, int32_t left, int32_t right) {
  meter.levelLeft = meterStep(meter.levelLeft, left);
  meter.levelRight = meterStep(meter.levelRight, right);
}

int32_t harmonicGain(int32_t envelopeLevel, int32_t stepLevel) {
  const int32_t e = clampTo(envelopeLevel, 0, 8192);
  const int32_t s = clampTo(stepLevel, 0, 8192);
  // The clamped envelope keeps the divisor at 300 or more. Both levels at 0 give 2048000 / 300 =
  // 6826; envelope 8192 with step 0 gives 241.
  return clampTo(s + (s + 500) * 4096 / (e + 300), 0, 16384);
}

int16_t mixAndClip(int32_t dry, int32_t gain, int32_t shifted, int32_t gainDivisor) {
  // Multiplying first keeps precision: 6826 * 1000 / 15121 adds 451.
  return clipToInt16(dry + gain * shifted / gainDivisor);
}

namespace {

// The three scaled differences of one channel for the current input sample.
struct Cascade {
  int32_t step;  // raw first difference, before scaling
  int32_t d1;
  int32_t d2;
  int32_t d3;
};

Cascade differenceCascade(const ChannelHistory& history, int32_t sample) {
  Cascade c;
  c.step = sample - history.previousSample;
  c.d1 = scaleStep(c.step);
  c.d2 = scaleStep(c.d1 - history.previousFirstDifference);
  c.d3 = scaleStep(c.d2 - history.previousSecondDifference);
  return c;
}

void remember(ChannelHistory& history, int32_t sample, const Cascade& c) {
  history.previousSample = sample;
  history.previousFirstDifference = c.d1;
  history.previousSecondDifference = c.d2;
}

}  // namespace

void enhanceFramesReference(EnhancerState& state, const EffectSettings& settings, int16_t* samples, int32_t frameCount,
                            MixOutput output) {
  const bool withDry = output == MixOutput::kEnhanced;
  // Walk by pointer: 2 * frameCount would overflow an int for large blocks.
  int16_t* frame = samples;
  for (int32_t i = 0; i < frameCount; ++i, frame += 2) {
    const int32_t left = frame[0];
    const int32_t right = frame[1];
    const Cascade cl = differenceCascade(state.historyLeft, left);
    const Cascade cr = differenceCascade(state.historyRight, right);

    const StereoPair shifted = shiftFrame(state.shifter, cl.d3, cr.d3);

    // Needs the previous frame's first difference, so remember() must run later.
    const int32_t swingLeft = swingUpdate(state.trackerLeft, cl.d1 + state.historyLeft.previousFirstDifference);
    const int32_t swingRight = swingUpdate(state.trackerRight, cr.d1 + state.historyRight.previousFirstDifference);
    // Meters advance before the gains are read, so a frame's gain already reflects that frame.
    meterUpdate(state.envelopeMeter, swingLeft, swingRight);
    meterUpdate(state.stepMeter, cl.step, cr.step);

    const int32_t gainLeft = harmonicGain(state.envelopeMeter.levelLeft, state.stepMeter.levelLeft);
    const int32_t gainRight = harmonicGain(state.envelopeMeter.levelRight, state.stepMeter.levelRight);

    remember(state.historyLeft, left, cl);
    remember(state.historyRight, right, cr);

    frame[0] = mixAndClip(withDry ? left : 0, gainLeft, shifted.left, settings.gainDivisor);
    frame[1] = mixAndClip(withDry ? right : 0, gainRight, shifted.right, settings.gainDivisor);
  }
}

}  // namespace luminaural
