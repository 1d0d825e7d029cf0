// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// A CLAP host's transport as the stream's song position: whether it plays,
// and at which frame.
#pragma once

#include <clap/events.h>
#include <clap/fixedpoint.h>

#include <cstdint>

#include "daw_core/host_block.h"

namespace luminaural::clap {

// Playing, and past any pre-roll: the song itself is running.
inline bool transportPlaying(const clap_event_transport_t& t) {
  return (t.flags & CLAP_TRANSPORT_IS_PLAYING) && !(t.flags & CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL);
}

// A time on the transport's timeline as frames (perhaps between two): its
// seconds, or, where it has none, its beats at its tempo. False where the
// transport has no timeline to tell.
inline bool transportFrames(const clap_event_transport_t& t, double sampleRate, clap_sectime seconds,
                            clap_beattime beats, double& frames) {
  if (!(sampleRate > 0)) return false;
  if (t.flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE) {
    frames = static_cast<double>(seconds) / static_cast<double>(CLAP_SECTIME_FACTOR) * sampleRate;
  } else if ((t.flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) && (t.flags & CLAP_TRANSPORT_HAS_TEMPO) && t.tempo > 0) {
    frames = static_cast<double>(beats) / static_cast<double>(CLAP_BEATTIME_FACTOR) * 60.0 / t.tempo * sampleRate;
  } else {
    return false;
  }
  return true;
}

// The song position a transport reports, in frames.
inline bool transportPosition(const clap_event_transport_t& t, double sampleRate, double& frames) {
  return transportFrames(t, sampleRate, t.song_pos_seconds, t.song_pos_beats, frames);
}

// The loop a transport states, [start, end) in frames, on the timeline of
// its position. False where no loop is active or it has no timeline.
inline bool transportLoop(const clap_event_transport_t& t, double sampleRate, double& start, double& end) {
  return (t.flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) &&
         transportFrames(t, sampleRate, t.loop_start_seconds, t.loop_start_beats, start) &&
         transportFrames(t, sampleRate, t.loop_end_seconds, t.loop_end_beats, end);
}

// The song frame a transport reports, with `expected` the frame the stream
// expects next. Hosts derive seconds from their sample position and round
// them to the fixed point, so a position within half a frame of `expected`
// is that frame (daw::songFrameNear): contiguous blocks never look like a
// jump, whatever the rounding, however far into the song. False where the
// transport has no timeline to tell, or one beyond any song.
inline bool transportSongFrame(const clap_event_transport_t& t, double sampleRate, int64_t expected,
                               int64_t& songFrame) {
  double frames = 0;
  return transportPosition(t, sampleRate, frames) && daw::songFrameNear(frames, expected, songFrame);
}

}  // namespace luminaural::clap
