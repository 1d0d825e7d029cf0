// The frame processor: per channel, three cascaded scaled differences isolate
// the high-frequency part, the harmonic shifter replays it a fifth higher, a
// gain that follows two level meters weights it, and the sum with the dry
// sample is clipped back to 16 bits.
//
// Everything here is plain data and plain functions: the caller owns the
// state, so any number of independent streams can run side by side. Nothing
// allocates, locks or touches the host.
#pragma once

#include <cstdint>

#include "enhancer/harmonic_shifter.h"

namespace luminaural {

// Fixed for the life of the effect; the inner loop only reads them.
struct EffectSettings {
  int32_t harmonicLevel;
  int32_t gainDivisor;  // always >= 1 once set

  bool operator==(const EffectSettings&) const = default;
};

// What one channel remembers of the previous frame. The input samples, not
// the enhanced ones, enter here, so the enhancement never feeds back.
struct ChannelHistory {
  int32_t previousSample = 0;
  int32_t previousFirstDifference = 0;
  int32_t previousSecondDifference = 0;

  bool operator==(const ChannelHistory&) const = default;
};

// Decaying extremes of the summed first differences. From the load state
// peak stays >= 0 and trough <= 0.
struct SwingTracker {
  int32_t peak = 0;
  int32_t trough = 0;

  bool operator==(const SwingTracker&) const = default;
};

// A leaky average of magnitudes, one level per channel. Levels stay >= 0.
struct LevelMeter {
  int32_t levelLeft = 0;
  int32_t levelRight = 0;

  bool operator==(const LevelMeter&) const = default;
};

// All running state of one stream. `EnhancerState{}` is the load state.
struct EnhancerState {
  ChannelHistory historyLeft;
  ChannelHistory historyRight;
  SwingTracker trackerLeft;
  SwingTracker trackerRight;
  LevelMeter envelopeMeter;
  LevelMeter stepMeter;
  HarmonicShifter shifter;

  bool operator==(const EnhancerState&) const = default;
};

// The settings for a harmonic level. The one floating-point computation of
// the effect; constexpr so a host can hold valid settings from load on.
constexpr EffectSettings effectSettingsFor(int32_t harmonicLevel) {
  const float divisor =
      163840.0f / static_cast<float>(harmonicLevel + 1) + static_cast<float>(102 - harmonicLevel) * 128.0f;
  return EffectSettings{harmonicLevel, static_cast<int32_t>(divisor)};
}

inline constexpr int32_t kHarmonicLevel = 28;

// What enhanceFrames writes back: the dry sample plus the added part (the
// effect), or the added part alone, clip16(gain * shifted / gainDivisor)
// (for listening to what the effect adds). The state evolves the same way
// in both.
enum class MixOutput { kEnhanced, kAddedOnly };

// Sets the fixed settings: harmonic level 28, gain divisor 15121.
void initEffectSettings(EffectSettings& settings);

// Enhances frameCount interleaved stereo frames (left first) in place, in
// order, carrying state from one call to the next. A count of 0 or less does
// nothing. The result does not depend on how a stream is split into blocks.
// Runs the fastest kernel this processor has, or the per-frame code for
// blocks too short to gain from a kernel; every path gives the same bytes
// and leaves the same state.
void enhanceFrames(EnhancerState& state, const EffectSettings& settings, int16_t* samples, int32_t frameCount,
                   MixOutput output = MixOutput::kEnhanced);

// The straightforward per-frame computation, one frame after another: the
// definition the kernels are held to.
void enhanceFramesReference(EnhancerState& state, const EffectSettings& settings, int16_t* samples, int32_t frameCount,
                            MixOutput output = MixOutput::kEnhanced);

// The interchangeable implementations of enhanceFrames. kBaseline is the
// block kernel for the build's baseline instruction set (SSE2 on x86).
enum class EnhanceKernel { kReference, kBaseline, kAvx2 };

bool kernelAvailable(EnhanceKernel kernel);  // on this processor
EnhanceKernel bestKernel();
const char* kernelName(EnhanceKernel kernel);

// enhanceFrames with a chosen kernel (an unavailable one falls back to the
// baseline), for tests and benchmarks.
void enhanceFramesWith(EnhanceKernel kernel, EnhancerState& state, const EffectSettings& settings, int16_t* samples,
                       int32_t frameCount, MixOutput output = MixOutput::kEnhanced);

// The building blocks of one frame, exposed for tests and tools.

// (x * 56880) / 65536 with a wrapping product; the result lies in
// [-32768, 32767]. The product wraps once |x| >= 37755, by design.
int32_t scaleStep(int32_t x);

// Tracks s and returns the swing peak - trough. Requires |s|, |peak| and
// |trough| below 2^21, so the decay product fits (the chain feeds |s| <= 65536).
int32_t swingUpdate(SwingTracker& tracker, int32_t s);

// Feeds one magnitude per channel into the meter. Requires |left|, |right|
// and the levels below 2^24, so the decay product fits.
void meterUpdate(LevelMeter& meter, int32_t left, int32_t right);

// The gain for a channel's envelope and step levels, in [241, 16384].
int32_t harmonicGain(int32_t envelopeLevel, int32_t stepLevel);

// dry + (gain * shifted) / gainDivisor, clipped to 16 bits. Requires
// |gain * shifted| < 2^31 (true for gain <= 16384, |shifted| <= 24576).
int16_t mixAndClip(int32_t dry, int32_t gain, int32_t shifted, int32_t gainDivisor);

}  // namespace luminaural
