// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The CLAP plug-in's reading of a host's song position: contiguous blocks
// never look like a jump, on either timeline, at the usual rates, however
// a host rounds to CLAP's fixed point, over a whole long song; a jump of a
// single frame is seen.
#include <gtest/gtest.h>

#include <cstdint>

#include "clap/clap_transport.h"
#include "hosts/daw/clap_adapter.h"

namespace luminaural::clap {
namespace {

// A playing host's transport at a song frame, rounded to CLAP's fixed
// point down (-1), to nearest (0) or up (1), as hosts may round.
clap_event_transport_t at(int64_t frame, int64_t rate, bool beats, int rounding) {
  return dawhost::clapTransport({true, frame, beats, rounding}, static_cast<double>(rate));
}

TEST(ClapTransport, ContiguousBlocksOverTenHoursNeverJump) {
  for (int64_t rate : {44100, 48000}) {
    for (int variant = 0; variant < 4; ++variant) {
      const bool beats = variant == 3;
      const int rounding = beats ? 0 : variant - 1;
      uint32_t lcg = static_cast<uint32_t>(rate) + static_cast<uint32_t>(variant);
      int64_t expected = 0, mismatches = 0;
      for (; expected < rate * 3600 * 10;) {
        int64_t songFrame = -1;
        ASSERT_TRUE(
            transportSongFrame(at(expected, rate, beats, rounding), static_cast<double>(rate), expected, songFrame));
        if (songFrame != expected) ++mismatches;
        lcg = lcg * 1664525u + 1013904223u;
        expected += 1 + (lcg >> 8) % 8192;
      }
      EXPECT_EQ(mismatches, 0) << rate << " Hz, variant " << variant;
    }
  }
}

TEST(ClapTransport, AJumpOfOneFrameIsSeen) {
  for (int64_t rate : {44100, 48000}) {
    for (int64_t frame : {int64_t{0}, int64_t{1}, rate * 3600 * 10 - 1}) {
      for (int variant = 0; variant < 4; ++variant) {
        const bool beats = variant == 3;
        const int rounding = beats ? 0 : variant - 1;
        for (int64_t expected : {frame - 1, frame + 1}) {
          int64_t songFrame = -1;
          ASSERT_TRUE(
              transportSongFrame(at(frame, rate, beats, rounding), static_cast<double>(rate), expected, songFrame));
          EXPECT_EQ(songFrame, frame) << rate << " Hz, frame " << frame << ", variant " << variant;
        }
      }
    }
  }
}

TEST(ClapTransport, NoTimelineNoPositionAndPreRollIsNotPlaying) {
  clap_event_transport_t t = {};
  t.flags = CLAP_TRANSPORT_IS_PLAYING | CLAP_TRANSPORT_HAS_BEATS_TIMELINE;  // beats without a tempo
  int64_t songFrame = 0;
  EXPECT_FALSE(transportSongFrame(t, 44100, 0, songFrame));
  t.flags = CLAP_TRANSPORT_IS_PLAYING | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
  EXPECT_FALSE(transportSongFrame(t, 0, 0, songFrame));
  EXPECT_TRUE(transportPlaying(t));
  t.flags |= CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL;
  EXPECT_FALSE(transportPlaying(t));
}

}  // namespace
}  // namespace luminaural::clap
