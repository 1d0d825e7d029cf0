#include "tools/luminaural/audio_file.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "enhancer/enhancer_stream.h"

namespace luminaural::cli {

int16_t decodeSample(float x) {
  return sampleFromFloat(x);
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
