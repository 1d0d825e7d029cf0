// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The editor's meters: what the host-block driver measures of what the
// stream adds, and how the editor's meters move over time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "daw_core/host_block.h"
#include "editor/meter_ballistics.h"
#include "tests/test_signals.h"

namespace luminaural {
namespace {

struct Floats {
  std::vector<float> left, right;
};
Floats floatsOf(const signals::Samples& s) {
  Floats f;
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    f.left.push_back(static_cast<float>(s[i]) / 32768.0f);
    f.right.push_back(static_cast<float>(s[i + 1]) / 32768.0f);
  }
  return f;
}

// The driver over music in blocks of `block`, in place, returning the
// largest peak it published per channel and the output.
struct Metered {
  float peak[2] = {0, 0};
  float gain[2] = {0, 0};
  Floats out;
};
Metered meter(double rate, const StreamControls& controls, uint32_t block, bool wanted = true) {
  daw::HostBlockDriver driver;
  driver.setSampleRate(rate);
  driver.controls().store(controls);
  if (wanted) driver.meters().setWanted(true);
  Metered m;
  m.out = floatsOf(signals::musicalSignal(20000, 3, static_cast<int>(rate)));
  for (size_t at = 0; at < m.out.left.size(); at += block) {
    const auto n = static_cast<uint32_t>(std::min<size_t>(block, m.out.left.size() - at));
    float* io[2] = {m.out.left.data() + at, m.out.right.data() + at};
    driver.process(io, io, n);
    for (int c = 0; c < 2; ++c) m.peak[c] = std::max(m.peak[c], driver.meters().takePeak(c));
  }
  for (int c = 0; c < 2; ++c) m.gain[c] = driver.meters().gain(c);
  return m;
}

// The peak is the largest |output - input| (the input delayed by the
// latency), in any block size, in place; metering changes no output bit;
// Bypass adds nothing (at 96 kHz too, where the output is the delayed
// input: the delay must line up to the frame) and has no gain.
TEST(Meters, PeakOfWhatTheStreamAdds) {
  struct Case {
    double rate;
    bool bypass;
    uint32_t block;
  };
  for (const Case& k : {Case{44100, false, 512}, Case{44100, false, 1500}, Case{96000, false, 700},
                        Case{44100, true, 512}, Case{96000, true, 333}, Case{192000, true, 4096}}) {
    SCOPED_TRACE(testing::Message() << k.rate << " Hz, bypass " << k.bypass << ", blocks of " << k.block);
    StreamControls c;
    c.bypass = k.bypass;
    const Metered m = meter(k.rate, c, k.block);
    const Metered plain = meter(k.rate, c, k.block, false);
    EXPECT_EQ(m.out.left, plain.out.left);
    EXPECT_EQ(m.out.right, plain.out.right);
    const Floats in = floatsOf(signals::musicalSignal(20000, 3, static_cast<int>(k.rate)));
    daw::HostBlockDriver probe;
    probe.setSampleRate(k.rate);
    const size_t delay = probe.latency();
    const std::vector<float>* outs[2] = {&m.out.left, &m.out.right};
    const std::vector<float>* ins[2] = {&in.left, &in.right};
    for (int ch = 0; ch < 2; ++ch) {
      float expected = 0;
      for (size_t i = 0; i < outs[ch]->size(); ++i) {
        const float dry = i >= delay ? (*ins[ch])[i - delay] : 0.0f;
        expected = std::max(expected, std::fabs((*outs[ch])[i] - dry));
      }
      EXPECT_EQ(m.peak[ch], expected);
      if (k.bypass) {
        EXPECT_EQ(m.peak[ch], 0.0f);
        EXPECT_EQ(m.gain[ch], 0.0f);
      } else {
        EXPECT_GT(m.peak[ch], 0.0005f);  // music at 96 kHz adds about -58 dBFS here
        EXPECT_GT(m.gain[ch], 0.0f);
      }
    }
  }
}

// Rises at once, falls by e in 50 ms, holds its peak 1.5 s then follows
// the level down, and is silence (-inf) once below -120 dBFS.
TEST(Meters, Ballistics) {
  editor::MeterBallistics b;
  EXPECT_EQ(editor::MeterBallistics::decibels(b.level()), -INFINITY);
  b.advance(0.5, 0.03);
  EXPECT_EQ(b.level(), 0.5);
  EXPECT_EQ(b.hold(), 0.5);
  b.advance(0, 0.05);
  EXPECT_NEAR(b.level(), 0.5 / M_E, 1e-12);
  EXPECT_EQ(b.hold(), 0.5);
  for (int i = 0; i < 28; ++i) b.advance(0, 0.05);  // 1.45 s after the peak
  EXPECT_EQ(b.hold(), 0.5);
  b.advance(0, 0.05);  // 1.5 s
  EXPECT_EQ(b.hold(), b.level());
  EXPECT_LT(b.hold(), 0.5);
  b.advance(0, 0.1);
  EXPECT_EQ(b.level(), 0);
  EXPECT_EQ(b.hold(), 0);
  EXPECT_EQ(editor::MeterBallistics::decibels(b.level()), -INFINITY);
  // A timer that stalls: the time passed still counts, and a NaN peak or
  // a negative time changes nothing.
  b.advance(0.25, 0);
  b.advance(NAN, -1);
  EXPECT_EQ(b.level(), 0.25);
  b.advance(0, 10);
  EXPECT_EQ(b.level(), 0);
}

}  // namespace
}  // namespace luminaural
