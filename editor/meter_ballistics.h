// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// How the editor's meters move, on the editor's thread: the level rises at
// once to a new peak and falls with a time constant of 50 ms; the peak mark
// holds the highest level for 1.5 s, then follows the level down. Both are
// driven by the time that passed, so a host whose timer runs slow or late
// shows the same decay. Below -120 dBFS a level is silence (-inf).
#pragma once

#include <cmath>

namespace luminaural::editor {

class MeterBallistics {
 public:
  static constexpr double kFallSeconds = 0.050;
  static constexpr double kHoldSeconds = 1.5;
  static constexpr double kSilence = 1e-6;  // -120 dBFS

  // A peak (full scale 1.0) measured over the last `seconds`.
  void advance(double peak, double seconds) {
    if (!(seconds > 0)) seconds = 0;
    if (!(peak >= 0)) peak = 0;
    level_ *= std::exp(-seconds / kFallSeconds);
    if (peak > level_) level_ = peak;
    if (level_ < kSilence) level_ = 0;
    if (level_ >= hold_) {
      hold_ = level_;
      held_ = 0;
    } else if ((held_ += seconds) >= kHoldSeconds) {
      hold_ = level_;
    }
  }
  double level() const { return level_; }
  double hold() const { return hold_; }
  // dBFS, -inf at silence.
  static double decibels(double level) { return level > 0 ? 20.0 * std::log10(level) : -INFINITY; }

 private:
  double level_ = 0;
  double hold_ = 0;
  double held_ = 0;
};

}  // namespace luminaural::editor
