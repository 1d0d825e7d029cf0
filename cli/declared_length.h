// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// What a file says of its own length, read from its header or its last
// page, to hold a decode to: libsndfile reports the length a PCM file holds
// (not the one its header states) and an Ogg stream's last granule
// whatever page that is, so a cut file would pass as complete.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <optional>
#include <string>

namespace luminaural::cli {

struct DeclaredLength {
  // Frames the file states it holds; -1 where it states none that can be
  // trusted: a streaming writer's placeholder (SoX, FFmpeg and libsndfile
  // writing to a pipe leave 0, 0xFFFFFFFF, 0x7FFFF000, -1 and the like),
  // a format whose header we do not read, or an input that is not a file.
  int64_t frames = -1;
  // The file ends before its stream does: an Ogg stream whose last page is
  // cut or does not carry the end-of-stream flag, a PCM container whose data
  // chunk runs past the end of the file.
  bool cut = false;
};

// For the file at `path`, opened by libsndfile as `info`. FLAC states its
// length in STREAMINFO (0: unknown), which libsndfile passes on; MPEG is
// judged on its own (mpegDeclaresItsLength).
DeclaredLength declaredLengthOf(const std::string& path, const SF_INFO& info);

// Why a RIFF WAVE file must not be handed to libsndfile, if it must not:
// libsndfile 1.2.0 reads the sizes in a LIST chunk as signed, and some
// sizes of 2 GB or more (which no LIST or entry of a real file states, as
// streaming writers leave their placeholders only in the data chunk) send
// its reader round the same bytes for ever. Read before opening; empty for
// any other file.
std::optional<std::string> riffListDamage(const std::string& path);

}  // namespace luminaural::cli
