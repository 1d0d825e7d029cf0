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
  const auto convert = [&](const float* p) {
    const __m128 x = _mm_loadu_ps(p);
    const __m128 clipped = _mm_min_ps(_mm_max_ps(_mm_mul_ps(x, scale), lowest), highest);
    return _mm_cvtps_epi32(_mm_and_ps(clipped, _mm_cmpord_ps(x, x)));
  };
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
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
  std::string extension = path.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const OutputKind& kind : kOutputKinds) {
    if (extension == kind.extension) return kind.format;
  }
  return std::nullopt;
}

const char* knownOutputExtensions() {
  return "wav, flac, ogg, oga, opus, mp3, aiff, aif, au, caf, w64, rf64";
}

int32_t outputRateFor(int format, int32_t rate) {
  if ((format & SF_FORMAT_SUBMASK) != SF_FORMAT_OPUS) return rate;
  switch (rate) {
    case 8000:
    case 12000:
    case 16000:
    case 24000:
    case 48000:
      return rate;
    default:
      return 48000;
  }
}

bool outputCanHold(const SF_INFO& info) {
  if (!sf_format_check(&info)) return false;
  if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG) return true;
  for (int32_t rate : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}) {
    if (info.samplerate == rate) return true;
  }
  return false;
}

int defaultQualityFor(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_MPEG_LAYER_III:
      return 8;
    case SF_FORMAT_VORBIS:
      return 6;
    case SF_FORMAT_OPUS:
      return 3;
    default:
      return kDefaultQuality;
  }
}

bool setQuality(SNDFILE* out, int format, int quality) {
  const int fallback = defaultQualityFor(format);
  if (fallback == kDefaultQuality) return true;
  if (quality == kDefaultQuality) quality = fallback;
  double level = (kMaxQuality - quality) / 10.0;
  // LAME takes VBR qualities below 10 only (it clamps 10 to 9.999 and says
  // it failed).
  if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_MPEG_LAYER_III) level = std::min(level, 0.9999);
  return sf_command(out, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) == SF_TRUE;
}

bool SoundFile::close() {
  if (!handle_) return closeError_.empty();
  const int rc = sf_close(handle_);
  handle_ = nullptr;
  if (rc != 0) closeError_ = sf_error_number(rc);
  return rc == 0;
}

std::string SoundFile::error() const {
  if (!closeError_.empty()) return closeError_;
  return sf_strerror(handle_);
}

}  // namespace luminaural::cli
