// Audio files through libsndfile: decoding any format it reads to 16-bit
// samples, and writing 16-bit samples in the format an output name asks for.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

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
// The output format with its samples of that depth (formatHolds must hold).
int formatWithDepth(int format, Depth depth);
// What a source of `source` depth is written as by default: its own depth
// where the format holds it, otherwise 24-bit where it holds that (a float
// or 32-bit source in FLAC), otherwise 16-bit.
Depth defaultDepthFor(Depth source, int format);

// The extensions outputFormatFor knows, for messages.
const char* knownOutputExtensions();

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
