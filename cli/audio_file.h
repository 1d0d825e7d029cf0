// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Audio files through libsndfile: decoding any format it reads to 16-bit
// samples, and writing 16-bit samples in the format an output name asks for.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace luminaural::cli {

// One decoded sample, as the player would hand it on: round to nearest of
// x * 32768, clipped to 16 bits. Exact for 16-bit sources. Deliberately not
// libsndfile's own float-to-short path, which wraps decoded overshoot (a loud
// lossy file) and does not scale float files unless asked to.
int16_t decodeSample(float x);

// decodeSample over count samples, in vectors where the processor has them
// (the conversion rounds to nearest even, as lrintf does in the default
// rounding mode, which nothing here changes).
void decodeSamples(const float* in, int16_t* out, size_t count);

// A file name's extension: what follows the last dot of its last part, in
// lower case ("" for none). What every file name is judged by here.
std::string extensionOf(const std::string& path);

// The libsndfile format for an output extension (without the dot; case
// does not matter): 16-bit PCM where the container has a bit depth, the
// codec's own otherwise. Nothing for an extension we do not write.
std::optional<int> outputFormatFor(const std::string& extension);

// A sample depth: of a source, and of what is written.
enum class Depth { k16, k24, k32, kFloat };

// "16-bit", "24-bit", "32-bit", "float"; and a --bits value ("16", "24",
// "32", "float") as a depth.
const char* depthName(Depth depth);
std::optional<Depth> depthFromName(const std::string& name);

// A source's depth by its libsndfile format: 24-bit (20- and 24-bit PCM),
// 32-bit integer PCM, float (float and double) or 16-bit (16 bits and
// fewer, and every lossy or companded codec, which keep the 16-bit rule).
Depth sourceDepthOf(int format);

// Whether an output format (as outputFormatFor gives it) holds samples of a
// depth: the PCM containers hold every depth, FLAC 16 and 24 bits, the
// lossy codecs only what they are fed, 16 bits here.
bool formatHolds(int format, Depth depth);
// Why a format cannot hold a depth ("this format cannot hold 24-bit
// samples", with FLAC's limit named), or nothing when it can.
std::optional<std::string> depthRefusal(int format, Depth depth);
// The output format with its samples of that depth (formatHolds must hold).
int formatWithDepth(int format, Depth depth);
// What a source of `source` depth is written as by default: its own depth
// where the format holds it, otherwise 24-bit where it holds that (a float
// or 32-bit source in FLAC), otherwise 16-bit.
Depth defaultDepthFor(Depth source, int format);

// The extensions outputFormatFor knows, for messages.
const char* knownOutputExtensions();

// Whether a file name's extension (case does not matter) is one of a format
// this libsndfile reads: what a folder scan takes as audio.
bool isAudioFileName(const std::string& path);
// Those extensions, lower case.
std::vector<std::string> audioFileExtensions();

// Whether an MPEG audio file states its exact length: a Xing or Info
// header with a frame count, or a VBRI header, in its first frame (LAME and
// most encoders write one). Without one, the length libsndfile reports is
// libmpg123's estimate from the file's size.
bool mpegDeclaresItsLength(const std::string& path);
// The rate an output of `format` is written at, for audio rendered at
// `rate`: the same, except that Opus, which has only 48, 24, 16, 12 and
// 8 kHz, gets 48 kHz for any other rate.
int32_t outputRateFor(int format, int32_t rate);

// Whether libsndfile can write `info` (format, channels, rate). Beyond
// sf_format_check, MP3's rates are checked here: libsndfile 1.2.0 refuses
// the others only once opening, and leaks LAME's encoder as it does.
bool outputCanHold(const SF_INFO& info);

// The lossy encoders' quality, 0 (smallest) to 10 (best), one scale for
// every lossy format, given to libsndfile as its compression level
// (10 - Q) / 10: MP3 is LAME's VBR quality V(10 - Q) (Q 0: V9.999, LAME's
// smallest), Ogg Vorbis the encoder's quality Q (oggenc -q Q), Opus a
// target of 6 + 25 Q kb/s per channel.
inline constexpr int kMinQuality = 0;
inline constexpr int kMaxQuality = 10;
inline constexpr int kDefaultQuality = -1;  // each format's own default, below
// The default for a format (MP3 8: V2, about 190 kb/s for stereo; Vorbis
// 6: about 192 kb/s; Opus 3: 81 kb/s per channel), or kDefaultQuality for
// a format without a quality (PCM and FLAC).
int defaultQualityFor(int format);
// Sets `out`'s encoder to `quality` (kDefaultQuality: the format's
// default), before anything is written; false when the encoder refuses.
// Formats without a quality are left alone.
bool setQuality(SNDFILE* out, int format, int quality);

// An open libsndfile handle, closed on destruction.
class SoundFile {
 public:
  SoundFile() = default;
  explicit SoundFile(SNDFILE* handle) : handle_(handle) {}
  ~SoundFile() { close(); }
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;

  SNDFILE* get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  // Closes the file; false (with error() set) when libsndfile reports a
  // failure, such as data it could not flush.
  bool close();
  std::string error() const;

 private:
  SNDFILE* handle_ = nullptr;
  std::string closeError_;
};

}  // namespace luminaural::cli
