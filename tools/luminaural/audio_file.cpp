/*
 * Maps between file names, libsndfile formats and sample depths, and turns decoded floats into
 * 16-bit samples. An output name first gives a base format, marked as 16-bit PCM where the
 * container has a bit depth. formatHolds and defaultDepthFor judge that base format, and
 * formatWithDepth then replaces its sample type, so the depth has to be chosen before the format
 * is rewritten. SoundFile owns a handle and keeps the error of a failed close for later reading.
 */
#include "tools/luminaural/audio_file.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "enhancer/enhancer_stream.h"

namespace luminaural::cli {

int16_t decodeSample(float x) {
  return sampleFromFloat(x);
}

void decodeSamples(const float* in, int16_t* out, size_t count) {
  size_t i = 0;
#if defined(__SSE2__)
  // Scale (exact: a power of two), clip in float, NaN to 0, then convert
  // with the current rounding mode and pack (the values already fit).
  const __m128 scale = _mm_set1_ps(32768.0f), lowest = _mm_set1_ps(-32768.0f), highest = _mm_set1_ps(32767.0f);
  // Clipping has to come before the conversion: an integer conversion out of range yields the most
  // negative value, so a loud positive peak would turn into -32768. For x = 1.0 the scaled 32768
  // is clipped to 32767. The ordered compare gives an all-zero mask for NaN, which makes that lane
  // 0.
  const auto convert = [&](const float* p) {
    const __m128 x = _mm_loadu_ps(p);
    const __m128 clipped = _mm_min_ps(_mm_max_ps(_mm_mul_ps(x, scale), lowest), highest);
    return _mm_cvtps_epi32(_mm_and_ps(clipped, _mm_cmpord_ps(x, x)));
  };
  // Eight samples go per round and the scalar loop takes the rest: for 19 samples, two rounds
  // cover 16 and the loop does 3. Loads and stores are unaligned, so the buffers need no special
  // alignment.
  for (; i + 8 <= count; i += 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(convert(in + i), convert(in + i + 4)));
  }
#endif
  for (; i < count; ++i) out[i] = decodeSample(in[i]);
}

namespace {

struct OutputKind {
  const char* extension;
  int format;
};

// Extensions are in lower case, because the lookup lowers the name before comparing.
// knownOutputExtensions repeats this list by hand, so change both together.
constexpr OutputKind kOutputKinds[] = {
    {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},   {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},   {"oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},    {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16}, {"aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    {"au", SF_FORMAT_AU | SF_FORMAT_PCM_16},     {"caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16},
    {"w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16},   {"rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
};

}  // namespace

std::optional<int> outputFormatFor(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: "mix.d/take" has no extension. A name ending
  // in a dot gives an empty extension, which matches no entry.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
  std::string extension = path.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const OutputKind& kind : kOutputKinds) {
    if (extension == kind.extension) return kind.format;
  }
  return std::nullopt;
}

const char* depthName(Depth depth) {
  switch (depth) {
    case Depth::k24:
      return "24-bit";
    case Depth::k32:
      return "32-bit";
    case Depth::kFloat:
      return "float";
    case Depth::k16:
      break;
  }
  return "16-bit";
}

std::optional<Depth> depthFromName(const std::string& name) {
  if (name == "16") return Depth::k16;
  if (name == "24") return Depth::k24;
  if (name == "32") return Depth::k32;
  if (name == "float") return Depth::kFloat;
  return std::nullopt;
}

Depth sourceDepthOf(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
      return Depth::k24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_ALAC_32:
      return Depth::k32;
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
      return Depth::kFloat;
    default:
      return Depth::k16;
  }
}

bool formatHolds(int format, Depth depth) {
  if (depth == Depth::k16) return true;
  // This relies on the format coming straight from outputFormatFor. One already changed to 24-bit
  // PCM would be taken for a lossy codec here.
  if ((format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16) return false;  // a lossy codec
  if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) return depth == Depth::k24;
  return true;
}

int formatWithDepth(int format, Depth depth) {
  const int container = format & SF_FORMAT_TYPEMASK;
  switch (depth) {
    case Depth::k24:
      return container | SF_FORMAT_PCM_24;
    case Depth::k32:
      return container | SF_FORMAT_PCM_32;
    case Depth::kFloat:
      return container | SF_FORMAT_FLOAT;
    case Depth::k16:
      break;
  }
  // 16 bits returns the format untouched, so a codec such as Vorbis keeps its own sample type.
  return format;
}

Depth defaultDepthFor(Depth source, int format) {
  if (formatHolds(format, source)) return source;
  // A float source for FLAC ends up as 24-bit here, while one for Ogg fails both tests and falls
  // to 16-bit.
  if (source != Depth::k16 && formatHolds(format, Depth::k24)) return Depth::k24;
  return Depth::k16;
}

const char* knownOutputExtensions() {
  return "wav, flac, ogg, oga, opus, mp3, aiff, aif, au, caf, w64, rf64";
}

bool SoundFile::close() {
  // Closing again repeats the first outcome, so the destructor may follow an explicit close.
  if (!handle_) return closeError_.empty();
  const int rc = sf_close(handle_);
  handle_ = nullptr;
  // The handle is gone by now, so the message is looked up from the returned code and kept.
  if (rc != 0) closeError_ = sf_error_number(rc);
  return rc == 0;
}

std::string SoundFile::error() const {
  if (!closeError_.empty()) return closeError_;
  return sf_strerror(handle_);
}

}  // namespace luminaural::cli
