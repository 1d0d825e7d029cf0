// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The harmonic shifter's positions, phase, storage and interpolation.
#include <gtest/gtest.h>

#include "enhancer/harmonic_shifter.h"

namespace luminaural {
namespace {

struct Positions {
  int32_t write, read, phase;
  bool operator==(const Positions&) const = default;
};

Positions positionsOf(const HarmonicShifter& s) {
  return {s.writePosition, s.readPosition, s.phase};
}

TEST(HarmonicShifter, FirstCallsFromLoadWriteAndReadWhereExpected) {
  HarmonicShifter s;
  EXPECT_EQ(positionsOf(s), (Positions{294, 294, 0}));

  // The first call reads entries 296..299 (weights 1 and 2 on frames 148 and
  // 149), which the ring does not hold yet: plant values there to see them.
  s.ring[296] = 400;
  s.ring[297] = -400;
  s.ring[298] = 800;
  s.ring[299] = -800;
  EXPECT_EQ(shiftFrame(s, 11, -11), (StereoPair{500, -500}));
  EXPECT_EQ(s.ring[294], 11);
  EXPECT_EQ(s.ring[295], -11);
  EXPECT_EQ(positionsOf(s), (Positions{296, 0, 1}));

  // The second writes 296 and 297, then reads entries 0..3 with weights 2, 1.
  s.ring[0] = 100;
  s.ring[1] = -100;
  s.ring[2] = 40;
  s.ring[3] = -40;
  EXPECT_EQ(shiftFrame(s, 22, -22), (StereoPair{60, -60}));
  EXPECT_EQ(s.ring[296], 22);
  EXPECT_EQ(s.ring[297], -22);
  EXPECT_EQ(positionsOf(s), (Positions{298, 0, 0}));
}

TEST(HarmonicShifter, ReadsNothingOfAConstantInputUntilTheHundredthCall) {
  HarmonicShifter s;
  for (int call = 1; call <= 99; ++call) {
    ASSERT_EQ(shiftFrame(s, 1000, -1000), (StereoPair{0, 0})) << "call " << call;
  }
  EXPECT_EQ(shiftFrame(s, 1000, -1000), (StereoPair{750, -750}));
}

TEST(HarmonicShifter, ReturnsToItsLoadPositionsEvery300Calls) {
  HarmonicShifter s;
  for (int round = 1; round <= 3; ++round) {
    for (int call = 0; call < 300; ++call) {
      shiftFrame(s, call, -call);
      ASSERT_EQ(s.writePosition % 2, 0);
      ASSERT_EQ(s.readPosition % 6, 0);
      ASSERT_LE(s.readPosition, kRingLength - 6);
    }
    EXPECT_EQ(positionsOf(s), (Positions{294, 294, 0})) << "after " << 300 * round << " calls";
  }
}

TEST(HarmonicShifter, StoresTheLow16BitsOfOutOfRangeValues) {
  HarmonicShifter s;
  shiftFrame(s, 40000, -40000);
  EXPECT_EQ(s.ring[294], -25536);
  EXPECT_EQ(s.ring[295], 25536);
  shiftFrame(s, 65536 + 7, -65536 - 7);
  EXPECT_EQ(s.ring[296], 7);
  EXPECT_EQ(s.ring[297], -7);
}

TEST(HarmonicShifter, InterpolationTruncatesTowardZero) {
  struct Case {
    int32_t phase;
    int16_t a, b;  // entries at r and r + 2 (phase 1), or r + 2 and r + 4 (phase 0)
    int32_t expected;
  };
  const Case cases[] = {
      {0, -1, -1, 0},   // -3 / 4
      {0, 1, 1, 0},     // 3 / 4
      {0, -2, -1, -1},  // -4 / 4
      {1, -1, -1, 0},   // 2 * -1 + -1
      {1, -1, -2, -1},  // -4 / 4
      {1, -32767, -32767, -24575},
      {0, 32767, 32767, 24575},
  };
  for (const Case& c : cases) {
    HarmonicShifter s;
    s.writePosition = 100;  // well away from the entries read
    s.readPosition = 0;
    s.phase = c.phase;
    const int first = c.phase == 0 ? 2 : 0;
    s.ring[first] = c.a;
    s.ring[first + 2] = c.b;
    s.ring[first + 1] = static_cast<int16_t>(-c.a);
    s.ring[first + 3] = static_cast<int16_t>(-c.b);
    const StereoPair out = shiftFrame(s, 0, 0);
    EXPECT_EQ(out.left, c.expected) << "phase " << c.phase << ", " << c.a << ", " << c.b;
    EXPECT_EQ(out.right, -c.expected) << "phase " << c.phase << ", " << -c.a << ", " << -c.b;
  }
}

}  // namespace
}  // namespace luminaural
