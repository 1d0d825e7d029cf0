// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// What the editor shows of the effect at work, handed from the audio thread
// to the editor's: per channel the peak of what the stream added since the
// editor last looked, and the effect's gain at the end of the last block.
//
// Threads. The audio thread writes in its process call, and only while an
// editor has asked for the values (setWanted), so a plug-in without an open
// editor does no metering at all. The editor's thread (the host's timer)
// takes the peaks, which resets them. Everything is one lock-free atomic
// per value: no lock, no allocation, no system call on either side.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

namespace luminaural::daw {

// Where a format hands the values over as numbers in dB (LV2's output
// ports): silence, and a gain of nothing (Bypass), read as this floor.
inline constexpr float kMeterFloorDb = -120.0f;
inline float meterDecibels(float linear) {
  return linear > 0 ? std::fmax(20.0f * std::log10(linear), kMeterFloorDb) : kMeterFloorDb;
}
inline float meterLinear(float decibels) {
  return decibels > kMeterFloorDb ? std::pow(10.0f, decibels / 20.0f) : 0.0f;
}

class MeterValues {
 public:
  // Editor thread: whether the audio thread should measure. Several editors
  // of one instance (a host may open two views) each count.
  void setWanted(bool wanted) { wanted_.fetch_add(wanted ? 1 : -1, std::memory_order_relaxed); }
  bool wanted() const { return wanted_.load(std::memory_order_relaxed) > 0; }

  // Audio thread: a block's peak of |added| (full scale 1.0) per channel,
  // kept as the larger of it and what the editor has not taken yet, and
  // the effect's gain (the weight of the shifted part, 0 when the effect
  // adds nothing: Bypass).
  void publish(int channel, float peak, float gain) {
    std::atomic<float>& p = peak_[channel & 1];
    float was = p.load(std::memory_order_relaxed);
    // One competitor at most (the editor's take), so this ends.
    while (peak > was && !p.compare_exchange_weak(was, peak, std::memory_order_relaxed)) {
    }
    gain_[channel & 1].store(gain, std::memory_order_relaxed);
    blocks_.fetch_add(1, std::memory_order_release);
  }

  // Editor thread: the peak since the last take (0 for none), and the gain.
  float takePeak(int channel) { return peak_[channel & 1].exchange(0.0f, std::memory_order_relaxed); }
  float gain(int channel) const { return gain_[channel & 1].load(std::memory_order_relaxed); }
  // Grows with every block measured: the editor tells a silent stream from
  // one that no longer runs.
  uint32_t blocks() const { return blocks_.load(std::memory_order_acquire); }

 private:
  static_assert(std::atomic<float>::is_always_lock_free, "meter values must cross threads without a lock");
  std::atomic<int> wanted_{0};
  std::atomic<float> peak_[2] = {};
  std::atomic<float> gain_[2] = {};
  std::atomic<uint32_t> blocks_{0};
};

}  // namespace luminaural::daw
