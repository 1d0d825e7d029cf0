// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "cli/audio_file.h"

#include <dlfcn.h>
#include <mpg123.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "enhancer/enhancer_stream.h"

// libsndfile decodes MPEG through libmpg123, whose handles print their
// complaints about a file (a frame it skipped, a tag in an encoding it does
// not know, a length header that does not match) straight to standard
// error: mixed into our own lines, in its own form, deaf to --quiet.
// libsndfile gives no way to reach the handle it makes, so the program
// stands in for libmpg123's constructor (the dynamic linker binds
// libsndfile's call to this definition): the handle is made by the library
// as before, then set quiet. What matters of a damaged file reaches the user
// as our own error or warning, from what decodes (render_file.cpp).
extern "C" __attribute__((visibility("default"))) mpg123_handle* mpg123_new(const char* decoder, int* error) {
  using Constructor = mpg123_handle* (*)(const char*, int*);
  static const Constructor library = reinterpret_cast<Constructor>(dlsym(RTLD_NEXT, "mpg123_new"));
  if (!library) {
    if (error) *error = MPG123_ERR;
    return nullptr;
  }
  mpg123_handle* handle = library(decoder, error);
  if (handle) mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
  return handle;
}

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

// Every file name extension the renderer knows, once: the libsndfile major
// format that reads it and, where we write that extension, the output
// format (16-bit PCM where the container has a bit depth, the codec's own
// otherwise). libsndfile names one extension per format (and "m1a" for
// MPEG, "oga" for Ogg); users' files carry the aliases too. Two are left out
// on purpose: "raw" (nothing in such a file says how to read it) and "mpc",
// which libsndfile reads as Akai MPC 2000 samples but in a music library is
// Musepack, a codec it does not read.
struct FileKind {
  const char* extension;
  int major;
  int output;  // 0: read only
};

constexpr FileKind kFileKinds[] = {
    {"wav", SF_FORMAT_WAV, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {"flac", SF_FORMAT_FLAC, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {"ogg", SF_FORMAT_OGG, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {"oga", SF_FORMAT_OGG, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {"opus", SF_FORMAT_OGG, SF_FORMAT_OGG | SF_FORMAT_OPUS},
    {"mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    {"aiff", SF_FORMAT_AIFF, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    {"aif", SF_FORMAT_AIFF, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    {"au", SF_FORMAT_AU, SF_FORMAT_AU | SF_FORMAT_PCM_16},
    {"caf", SF_FORMAT_CAF, SF_FORMAT_CAF | SF_FORMAT_PCM_16},
    {"w64", SF_FORMAT_W64, SF_FORMAT_W64 | SF_FORMAT_PCM_16},
    {"rf64", SF_FORMAT_RF64, SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
    {"wave", SF_FORMAT_WAV, 0},
    {"bwf", SF_FORMAT_WAV, 0},
    {"aifc", SF_FORMAT_AIFF, 0},
    {"snd", SF_FORMAT_AU, 0},
    {"m1a", SF_FORMAT_MPEG, 0},
    {"m2a", SF_FORMAT_MPEG, 0},
    {"mp1", SF_FORMAT_MPEG, 0},
    {"mp2", SF_FORMAT_MPEG, 0},
    {"mpa", SF_FORMAT_MPEG, 0},
    {"mpga", SF_FORMAT_MPEG, 0},
    {"avr", SF_FORMAT_AVR, 0},
    {"htk", SF_FORMAT_HTK, 0},
    {"iff", SF_FORMAT_SVX, 0},
    {"svx", SF_FORMAT_SVX, 0},
    {"8svx", SF_FORMAT_SVX, 0},
    {"mat", SF_FORMAT_MAT5, 0},
    {"paf", SF_FORMAT_PAF, 0},
    {"pvf", SF_FORMAT_PVF, 0},
    {"sd2", SF_FORMAT_SD2, 0},
    {"sds", SF_FORMAT_SDS, 0},
    {"sf", SF_FORMAT_IRCAM, 0},
    {"sph", SF_FORMAT_NIST, 0},
    {"nist", SF_FORMAT_NIST, 0},
    {"voc", SF_FORMAT_VOC, 0},
    {"wve", SF_FORMAT_WVE, 0},
    {"xi", SF_FORMAT_XI, 0},
};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The kind an extension names (case does not matter), if any.
const FileKind* kindOf(const std::string& extension) {
  const std::string e = lower(extension);
  for (const FileKind& kind : kFileKinds) {
    if (e == kind.extension) return &kind;
  }
  return nullptr;
}

// Whether this libsndfile reads the major format (a build may lack one).
bool libraryReads(int major) {
  static const std::vector<int> majors = [] {
    std::vector<int> v;
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
      SF_FORMAT_INFO info{};
      info.format = i;
      if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0) v.push_back(info.format);
    }
    return v;
  }();
  return std::find(majors.begin(), majors.end(), major) != majors.end();
}

}  // namespace

std::string extensionOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return lower(path.substr(dot + 1));
}

std::optional<int> outputFormatFor(const std::string& extension) {
  const FileKind* kind = kindOf(extension);
  if (!kind || kind->output == 0) return std::nullopt;
  return kind->output;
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
  if ((format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16) return false;  // a lossy codec
  if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) return depth == Depth::k24;
  return true;
}

std::optional<std::string> depthRefusal(int format, Depth depth) {
  if (formatHolds(format, depth)) return std::nullopt;
  return std::string("this format cannot hold ") + depthName(depth) + " samples" +
         ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC ? " (FLAC holds up to 24 bits)" : "");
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
  return format;
}

Depth defaultDepthFor(Depth source, int format) {
  if (formatHolds(format, source)) return source;
  if (source != Depth::k16 && formatHolds(format, Depth::k24)) return Depth::k24;
  return Depth::k16;
}

const char* knownOutputExtensions() {
  static const std::string list = [] {
    std::string s;
    for (const FileKind& kind : kFileKinds) {
      if (kind.output == 0) continue;
      if (!s.empty()) s += ", ";
      s += kind.extension;
    }
    return s;
  }();
  return list.c_str();
}

bool isAudioFileName(const std::string& path) {
  const FileKind* kind = kindOf(extensionOf(path));
  return kind && libraryReads(kind->major);
}

std::vector<std::string> audioFileExtensions() {
  std::vector<std::string> v;
  for (const FileKind& kind : kFileKinds) {
    if (libraryReads(kind.major)) v.push_back(kind.extension);
  }
  return v;
}

bool mpegDeclaresItsLength(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;  // a pipe is read once, by its render
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  // Past an ID3v2 tag at the start (its size is 28 bits, 7 to a byte; a
  // footer adds 10 bytes), the first frame.
  unsigned char tag[10] = {};
  long start = 0;
  if (std::fread(tag, 1, sizeof tag, f) == sizeof tag && std::memcmp(tag, "ID3", 3) == 0) {
    start = 10 + ((tag[6] & 0x7f) << 21 | (tag[7] & 0x7f) << 14 | (tag[8] & 0x7f) << 7 | (tag[9] & 0x7f)) +
            ((tag[5] & 0x10) ? 10 : 0);
  }
  std::vector<unsigned char> head(16384);
  size_t got = 0;
  if (std::fseek(f, start, SEEK_SET) == 0) got = std::fread(head.data(), 1, head.size(), f);
  std::fclose(f);
  for (size_t i = 0; i + 4 <= got; ++i) {
    if (head[i] != 0xff || (head[i + 1] & 0xe0) != 0xe0) continue;
    // The first frame header: MPEG version (3 is MPEG 1, 1 is reserved),
    // layer (1 is Layer III), channel mode (3 is mono). The Xing or Info
    // header follows the side information, whose size they set; VBRI sits
    // at a fixed place.
    const int version = (head[i + 1] >> 3) & 3, layer = (head[i + 1] >> 1) & 3;
    if (version == 1 || layer != 1) return false;
    const bool mono = ((head[i + 3] >> 6) & 3) == 3;
    const size_t xing = i + 4 + (version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    if (xing + 8 <= got && (std::memcmp(&head[xing], "Xing", 4) == 0 || std::memcmp(&head[xing], "Info", 4) == 0)) {
      return (head[xing + 7] & 1) != 0;  // the flag of the frame count
    }
    const size_t vbri = i + 4 + 32;
    return vbri + 4 <= got && std::memcmp(&head[vbri], "VBRI", 4) == 0;
  }
  return false;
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
