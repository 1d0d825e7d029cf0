// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Copying an input's metadata to a rendered output with TagLib: every text
// tag through TagLib's property maps, and the embedded pictures where both
// formats carry them. The output's audio is never touched: TagLib rewrites
// only the metadata blocks, chunks or headers around it.
#pragma once

#include <string>
#include <vector>

namespace luminaural::cli {

struct TagCopy {
  // Tags and pictures of the input that the output could not take (as
  // TagLib names them, such as "ARTIST" or "PRIV", and "2 pictures"), to be
  // reported, never silently lost.
  std::vector<std::string> dropped;
  // Set when the output could not be saved; the output is then unusable.
  std::string error;
};

// What the outputs name as their encoder.
extern const char kEncoderName[];

// Copies the metadata of `input` into the finished audio file at `written`,
// whose format is the one `outputName`'s extension names (`written` may be a
// temporary file with another name). ReplayGain values (REPLAYGAIN_*, R128_*)
// are copied only when `keepReplayGain`. The input's encoder tags (ENCODER,
// TSSE and their settings) are not: an output that holds tags names
// kEncoderName as its encoder instead, whatever the input had. Safe to call
// from several threads at once.
TagCopy copyTags(const std::string& input, const std::string& written, const std::string& outputName,
                 bool keepReplayGain);

// "ARTIST, TITLE and 1 picture": the dropped list for a message.
std::string describeDropped(const std::vector<std::string>& dropped);

}  // namespace luminaural::cli
