// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Hosts as they really play, for the test hosts of every format: the
// transports a host reports block by block (a latency pre-roll before
// "playing at 0", a position frozen while playing, a loop wrapping inside a
// block, stated or not), the frames it feeds, and the stream those frames
// must give.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "enhancer/enhancer_stream.h"
#include "hosts/daw/checks.h"
#include "tests/test_signals.h"

namespace luminaural::dawhost {

inline constexpr double kHostRates[] = {44100, 96000, 192000};

// A stretch of blocks with one transport set at its start (which the host
// then advances, holds or loops as it says).
struct HostPhase {
  Transport transport;
  size_t frames;
  bool silent;  // idle silence, or the next frames of the signal
};

struct HostScenario {
  std::string name;
  std::vector<HostPhase> phases;
  // The fed frames (counted from activation) where the stream must start
  // again.
  std::vector<size_t> restarts;

  // What the host feeds: silence or the signal's frames in turn.
  signals::Samples fed(const signals::Samples& signal) const {
    signals::Samples out;
    size_t used = 0;
    for (const HostPhase& ph : phases) {
      if (ph.silent) {
        out.insert(out.end(), 2 * ph.frames, 0);
      } else {
        out.insert(out.end(), signal.begin() + static_cast<std::ptrdiff_t>(2 * used),
                   signal.begin() + static_cast<std::ptrdiff_t>(2 * (used + ph.frames)));
        used += ph.frames;
      }
    }
    return out;
  }
};

// The hosts' behaviours for a plug-in of `latency` frames, the song
// `songFrames` long, in blocks of `block`. Each starts with idle silence,
// stopped.
inline std::vector<HostScenario> hostScenarios(size_t latency, size_t songFrames, uint32_t block, bool statesLoops) {
  constexpr size_t kIdle = 700;
  const Transport stopped{true, false, 0};
  std::vector<HostScenario> out;
  // Ardour's LV2 and VST2 exports: the latency's worth of the song fed
  // stopped, then "playing at 0" from the frame after them. The restart
  // there replays the pre-roll.
  out.push_back({"a pre-roll of the latency, stopped, then playing at 0",
                 {{stopped, kIdle, true}, {stopped, latency, false}, {{true, true, 0}, songFrames, false}},
                 {kIdle + latency}});
  // The pre-roll reported as playing, from minus the latency on.
  out.push_back({"a pre-roll of the latency, playing from minus it",
                 {{stopped, kIdle, true}, {{true, true, -static_cast<int64_t>(latency)}, latency + songFrames, false}},
                 {kIdle}});
  // Audacity's LV2: "playing at 0" with every block.
  Transport frozen{true, true, 0};
  frozen.frozen = true;
  out.push_back({"playing, frozen at 0", {{stopped, kIdle, true}, {frozen, songFrames, false}}, {kIdle}});
  // Qtractor: a loop [1000, 2300) wrapping inside blocks. Unstated, the next
  // block's position is the first news of it; stated, the stream starts
  // again at the wrap's frame.
  for (const bool stated : {false, true}) {
    if (stated && !statesLoops) continue;
    Transport looping{true, true, 0};
    looping.loopStart = 1000;
    looping.loopEnd = 2300;
    looping.loopStated = stated;
    HostScenario s{stated ? "a loop wrapping inside a block, stated" : "a loop wrapping inside a block, not stated",
                   {{stopped, kIdle, true}, {looping, songFrames, false}},
                   {kIdle}};
    int64_t position = 0;
    for (size_t fed = 0; fed < songFrames; fed += block) {
      const size_t n = std::min<size_t>(block, songFrames - fed);
      const auto end = position + static_cast<int64_t>(n);
      if (position < looping.loopEnd && end >= looping.loopEnd) {
        const size_t wrap = fed + static_cast<size_t>(looping.loopEnd - position);
        if (stated && wrap < fed + n) {
          s.restarts.push_back(kIdle + wrap);
        } else if (fed + n < songFrames) {
          s.restarts.push_back(kIdle + fed + n);
        }
        position = looping.loopStart + (end - looping.loopEnd);
      } else {
        position = end;
      }
    }
    out.push_back(s);
  }
  return out;
}

// The stream a host's blocks must give: `fed`, every frame the host fed
// from activation on, through a stream at `rate` that starts again before
// each fed frame in `restarts` (ascending). A restart replays the latency's
// worth of frames fed before it (fewer where fewer were fed), whose output
// was given already.
inline signals::Samples playedStream(const signals::Samples& fed, double rate, const StreamControls& c,
                                     const std::vector<size_t>& restarts) {
  EnhancerStream stream(c);
  stream.setSampleRate(rate);
  const auto latency = static_cast<size_t>(stream.latency());
  const size_t total = fed.size() / 2;
  signals::Samples out(fed.size());
  size_t from = 0, replay = 0;
  for (size_t k = 0; k <= restarts.size(); ++k) {
    const size_t end = k < restarts.size() ? restarts[k] : total;
    signals::Samples piece(fed.begin() + static_cast<std::ptrdiff_t>(2 * (from - replay)),
                           fed.begin() + static_cast<std::ptrdiff_t>(2 * end));
    stream.process(piece.data(), static_cast<int32_t>(piece.size() / 2));
    std::copy(piece.begin() + static_cast<std::ptrdiff_t>(2 * replay), piece.end(),
              out.begin() + static_cast<std::ptrdiff_t>(2 * from));
    stream.restart();
    replay = std::min(latency, end);
    from = end;
  }
  return out;
}

// `fed` delayed by `latency` frames, silence first: a bypassed output.
inline signals::Samples delayedBy(const signals::Samples& fed, size_t latency) {
  signals::Samples out(2 * latency, 0);
  out.insert(out.end(), fed.begin(), fed.end() - static_cast<std::ptrdiff_t>(2 * latency));
  return out;
}

}  // namespace luminaural::dawhost
