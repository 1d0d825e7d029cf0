// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "cli/declared_length.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace luminaural::cli {
namespace {

// A regular file read at offsets; a read past the end gives nothing.
class Bytes {
 public:
  // Without waiting: opening a FIFO to read would wait for a writer.
  explicit Bytes(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
    struct stat st {};
    if (fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = st.st_size;
  }
  ~Bytes() {
    if (fd_ >= 0) close(fd_);
  }
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;

  bool usable() const { return size_ > 0; }
  int64_t size() const { return size_; }
  // `count` bytes at `at`, if the file holds them all.
  std::optional<std::vector<unsigned char>> at(int64_t at, size_t count) const {
    if (at < 0 || at + static_cast<int64_t>(count) > size_) return std::nullopt;
    std::vector<unsigned char> b(count);
    size_t got = 0;
    while (got < count) {
      const ssize_t n = pread(fd_, b.data() + got, count - got, at + static_cast<int64_t>(got));
      if (n <= 0) return std::nullopt;
      got += static_cast<size_t>(n);
    }
    return b;
  }

 private:
  int fd_;
  int64_t size_ = 0;
};

uint64_t littleEndian(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

uint64_t bigEndian(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

// Where the samples start and how many bytes the header says they take.
struct DataChunk {
  int64_t offset = 0;
  uint64_t declared = 0;
  bool wide = false;  // a 64-bit size field (RF64, W64, CAF)
};

// Chunks are visited at most this many times: a damaged size can point
// back into the file, and a header is read only to judge the length.
constexpr int kMaxChunks = 4096;

std::optional<DataChunk> riffData(const Bytes& f, bool rf64) {
  std::optional<uint64_t> ds64;
  int64_t pos = 12;
  for (int n = 0; n < kMaxChunks; ++n) {
    const auto h = f.at(pos, 8);
    if (!h) return std::nullopt;
    const uint64_t size = littleEndian(h->data() + 4, 4);
    if (std::memcmp(h->data(), "ds64", 4) == 0) {
      if (const auto d = f.at(pos + 8, 16)) ds64 = littleEndian(d->data() + 8, 8);
    }
    if (std::memcmp(h->data(), "data", 4) == 0) {
      if (rf64 && size == 0xffffffffu) {
        if (!ds64) return std::nullopt;
        return DataChunk{pos + 8, *ds64, true};
      }
      return DataChunk{pos + 8, size, false};
    }
    pos += 8 + static_cast<int64_t>(size + (size & 1));
  }
  return std::nullopt;
}

std::optional<DataChunk> w64Data(const Bytes& f) {
  // Chunks are named by GUIDs; the data chunk's starts "data" and its size
  // counts its own 24-byte header. Chunks are padded to 8 bytes.
  static const unsigned char kData[16] = {'d',  'a',  't',  'a',  0xf3, 0xac, 0xd3, 0x11,
                                          0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};
  int64_t pos = 40;
  for (int n = 0; n < kMaxChunks; ++n) {
    const auto h = f.at(pos, 24);
    if (!h) return std::nullopt;
    const uint64_t size = littleEndian(h->data() + 16, 8);
    if (std::memcmp(h->data(), kData, 16) == 0) return DataChunk{pos + 24, size < 24 ? 0 : size - 24, true};
    if (size < 24 || size > static_cast<uint64_t>(f.size())) return std::nullopt;
    pos += static_cast<int64_t>((size + 7) & ~uint64_t{7});
  }
  return std::nullopt;
}

std::optional<DataChunk> aiffData(const Bytes& f) {
  int64_t pos = 12;
  for (int n = 0; n < kMaxChunks; ++n) {
    const auto h = f.at(pos, 16);
    if (!h) return std::nullopt;
    const uint64_t size = bigEndian(h->data() + 4, 4);
    if (std::memcmp(h->data(), "SSND", 4) == 0) {
      // The chunk holds an offset and a block size before the samples.
      const uint64_t skip = bigEndian(h->data() + 8, 4);
      if (size < 8 + skip) return DataChunk{pos + 16, 0, false};
      return DataChunk{pos + 16 + static_cast<int64_t>(skip), size - 8 - skip, false};
    }
    pos += 8 + static_cast<int64_t>(size + (size & 1));
  }
  return std::nullopt;
}

std::optional<DataChunk> auData(const Bytes& f, bool bigEndianFile) {
  const auto h = f.at(0, 12);
  if (!h) return std::nullopt;
  const auto read = [&](int at) {
    return bigEndianFile ? bigEndian(h->data() + at, 4) : littleEndian(h->data() + at, 4);
  };
  return DataChunk{static_cast<int64_t>(read(4)), read(8), false};
}

std::optional<DataChunk> cafData(const Bytes& f) {
  int64_t pos = 8;
  for (int n = 0; n < kMaxChunks; ++n) {
    const auto h = f.at(pos, 12);
    if (!h) return std::nullopt;
    const uint64_t size = bigEndian(h->data() + 4, 8);
    // The data chunk starts with a 4-byte edit count; -1 is CAF's own
    // "written as a stream, runs to the end of the file".
    if (std::memcmp(h->data(), "data", 4) == 0) return DataChunk{pos + 16, size < 4 ? 0 : size - 4, true};
    if (size > static_cast<uint64_t>(f.size())) return std::nullopt;
    pos += 12 + static_cast<int64_t>(size);
  }
  return std::nullopt;
}

// Whether a declared size is a streaming writer's placeholder rather than a
// length: 0 before data that is there, and values no file that size would
// carry: near or past 2^31 in a 32-bit field (SoX writes 0x7FFFF000 into a
// WAV, 0x7F000008 into an AIFF, FFmpeg 0xFFFFFFFF), negative or beyond any
// disk in a 64-bit one. A file cut short that truly held 2 GB of samples is
// then not noticed, the price of never calling a streamed file damaged.
bool isPlaceholder(const DataChunk& d, int64_t available) {
  if (d.declared == 0) return available > 0;
  if (!d.wide) return d.declared >= 0x7f000000u;
  return d.declared >= (uint64_t{1} << 62);
}

// Bytes a frame takes in a PCM container, 0 for encodings packed in blocks.
int bytesPerFrame(const SF_INFO& info) {
  int width = 0;
  switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
      width = 1;
      break;
    case SF_FORMAT_PCM_16:
      width = 2;
      break;
    case SF_FORMAT_PCM_24:
      width = 3;
      break;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
      width = 4;
      break;
    case SF_FORMAT_DOUBLE:
      width = 8;
      break;
    default:
      break;
  }
  return width * info.channels;
}

DeclaredLength pcmLength(const Bytes& f, const SF_INFO& info) {
  const auto magic = f.at(0, 4);
  if (!magic) return {};
  const auto is = [&](const char* m) { return std::memcmp(magic->data(), m, 4) == 0; };
  std::optional<DataChunk> data;
  switch (info.format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
      if (is("RIFF")) data = riffData(f, false);
      if (is("RF64") || is("BW64")) data = riffData(f, true);
      break;
    case SF_FORMAT_W64:
      if (is("riff")) data = w64Data(f);
      break;
    case SF_FORMAT_AIFF:
      if (is("FORM")) data = aiffData(f);
      break;
    case SF_FORMAT_AU:
      if (is(".snd")) data = auData(f, true);
      if (is("dns.")) data = auData(f, false);
      break;
    case SF_FORMAT_CAF:
      if (is("caff")) data = cafData(f);
      break;
    default:
      break;
  }
  const int frameBytes = bytesPerFrame(info);
  if (!data || frameBytes == 0) return {};
  const int64_t available = f.size() - data->offset;
  if (available < 0 || isPlaceholder(*data, available)) return {};
  DeclaredLength length;
  length.frames = static_cast<int64_t>(data->declared / static_cast<uint64_t>(frameBytes));
  length.cut = data->declared > static_cast<uint64_t>(available);
  return length;
}

// Ogg's page checksum: CRC-32 with the polynomial 0x04c11db7, unreflected,
// from 0, over the page with its checksum field as zeros.
uint32_t oggCrc(const unsigned char* page, size_t size) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  uint32_t crc = 0;
  for (size_t i = 0; i < size; ++i) {
    const unsigned char byte = (i >= 22 && i < 26) ? 0 : page[i];
    crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xff];
  }
  return crc;
}

// An Ogg stream ends with a page that carries the end-of-stream flag. The
// last intact page (found from the end: a page is at most 65307 bytes) must
// be that one; bytes after it are ignored once it is (a tag some program
// appended), and are a cut page when it is not.
DeclaredLength oggLength(const Bytes& f, const SF_INFO& info) {
  constexpr int64_t kMaxPage = 27 + 255 + 255 * 255;
  const int64_t start = std::max<int64_t>(0, f.size() - 2 * kMaxPage);
  const auto tail = f.at(start, static_cast<size_t>(f.size() - start));
  if (!tail) return {};
  const std::vector<unsigned char>& b = *tail;
  for (size_t i = b.size() >= 27 ? b.size() - 27 : 0;; --i) {
    if (std::memcmp(&b[i], "OggS", 4) == 0 && b[i + 4] == 0 && i + 27 <= b.size()) {
      const size_t segments = b[i + 26];
      if (i + 27 + segments <= b.size()) {
        size_t size = 27 + segments;
        for (size_t k = 0; k < segments; ++k) size += b[i + 27 + k];
        if (i + size <= b.size() && oggCrc(&b[i], size) == static_cast<uint32_t>(littleEndian(&b[i + 22], 4))) {
          DeclaredLength length;
          length.cut = (b[i + 5] & 0x04) == 0;
          if (!length.cut && info.frames > 0 && info.frames != SF_COUNT_MAX) length.frames = info.frames;
          return length;
        }
      }
    }
    if (i == 0) break;
  }
  return {-1, true};  // no intact page at the end
}

}  // namespace

std::optional<std::string> riffListDamage(const std::string& path) {
  const Bytes f(path);
  const auto magic = f.at(0, 12);
  if (!magic || std::memcmp(magic->data(), "RIFF", 4) != 0 || std::memcmp(magic->data() + 8, "WAVE", 4) != 0) {
    return std::nullopt;
  }
  const auto impossible = [](uint64_t size) { return size >= 0x80000000u; };
  const auto damage = [](const char* what, uint64_t size) {
    return std::string("damaged: ") + what + " states " + std::to_string(size) + " bytes";
  };
  int64_t pos = 12;
  for (int n = 0; n < kMaxChunks; ++n) {
    const auto h = f.at(pos, 12);
    if (!h) break;
    const uint64_t size = littleEndian(h->data() + 4, 4);
    if (std::memcmp(h->data(), "LIST", 4) == 0) {
      if (impossible(size)) return damage("its LIST chunk", size);
      // The entries inside it, as far as the file holds them.
      const int64_t end = std::min(f.size(), pos + 8 + static_cast<int64_t>(size));
      int64_t at = pos + 12;
      for (int k = 0; k < kMaxChunks && at + 8 <= end; ++k) {
        const auto e = f.at(at, 8);
        if (!e) break;
        const uint64_t entry = littleEndian(e->data() + 4, 4);
        if (impossible(entry)) return damage("an entry of its LIST chunk", entry);
        at += 8 + static_cast<int64_t>(entry + (entry & 1));
      }
    }
    // A streaming writer's placeholder in the data chunk's size leads past
    // the end of the file, where the walk stops.
    pos += 8 + static_cast<int64_t>(size + (size & 1));
  }
  return std::nullopt;
}

DeclaredLength declaredLengthOf(const std::string& path, const SF_INFO& info) {
  const int major = info.format & SF_FORMAT_TYPEMASK;
  if (major == SF_FORMAT_FLAC) {
    // STREAMINFO's total, also through a pipe; 0 (a stream written live)
    // reaches us as none or as SF_COUNT_MAX.
    if (info.frames > 0 && info.frames != SF_COUNT_MAX) return {info.frames, false};
    return {};
  }
  const Bytes f(path);
  if (!f.usable()) return {};  // a pipe is read once, by the render
  if (major == SF_FORMAT_OGG) return oggLength(f, info);
  return pcmLength(f, info);
}

}  // namespace luminaural::cli
