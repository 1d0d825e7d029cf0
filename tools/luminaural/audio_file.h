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

// The libsndfile format for an output file name's extension (case does not
// matter): 16-bit PCM where the container has a bit depth, the codec's own
// otherwise. Nothing for an extension we do not write.
std::optional<int> outputFormatFor(const std::string& path);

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
